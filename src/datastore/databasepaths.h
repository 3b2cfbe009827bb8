#pragma once

#include <QString>
#include <QStringList>

// Names of the files in the per-user data folder.
inline const char *const LIVE_DATABASE_FILE = "ondrix5.db";
inline const char *const EXPORT_DATABASE_FILE = "ondrix5-export.db";
// Present while changes of the live file are owed to the Teacher Unit: made
// at the first write outside Demo Mode after the unit took a copy whole, when
// an export cannot make its copy, and when a copy starts going to the unit
// (it is owed until the last block is acknowledged); removed once the unit has taken a
// copy holding them all or they are given up. Its first line is "copy"
// while the export copy holds every owed change; otherwise a fresh copy is
// owed. A line "last-exchanged <SHA-256>" may follow (OwedCopy::owedMarker).
inline const char *const OWED_EXPORT_MARKER_FILE = "ondrix5-export-owed";
// Present while the unit never took changes of the live file and its copy is
// to replace it: made when owed changes are given up, removed once the unit's
// copy has replaced the live file (kept aside under a dated name) or the unit
// has taken a copy whole. Once the changes are kept aside it holds the dated
// file's name.
inline const char *const KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE = "ondrix5-keep-at-download";

// The rolling copy of the live database as it was before the last accepted
// download, kept in the data folder.
inline const char *const PREVIOUS_DATABASE_FILE = "ondrix5-before-download.db";

// The rolling copy of the live database as it was before the last restore,
// kept in the data folder.
inline const char *const BEFORE_RESTORE_DATABASE_FILE = "ondrix5-before-restore.db";

// The stem of the dated names ("ondrix5-from-unit-<date>-<time>.db") under
// which a copy from the Teacher Unit is kept for good, once per content, as
// it arrived (a copy cut short as the bytes that did): one that did not
// become the live database, and one an owed copy was about to replace.
inline const char *const UNIT_COPY_KEPT_FILE = "ondrix5-from-unit.db";

// The files of the data folder that are written through a temporary file
// beside them (filesteps::createBeside, filesteps::SaveFile) and renamed
// over: what a killed process leaves of those temporary files is removed at
// the next start (removeTemporaryLeftovers), for these names only. A file of the data folder
// that comes to be written that way gets its name added here.
QStringList replacedFileNames();

// The per-user application data folder, where every file of the program
// lives; it (with any missing parent) is created when it does not exist yet.
// When the platform names no such folder, or a relative one, it is
// ".local/share/<application>" in the home folder.
QString dataFolderPath();

// The path of fileName in the data folder (dataFolderPath).
QString databaseFilePath(const QString &fileName);
