#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QDateTime;

namespace filesteps {
class SaveFile;
}
struct sqlite3;

// File handling around SQLite database files. A database file may have
// companions beside it (path-wal, path-shm, path-journal) that belong to it:
// a stale write-ahead log or journal next to another file would be replayed
// into that file, so they always move or go together with it. Every change on
// disk goes through the steps of filesteps.h.

// The bytes SQLite needs to open the same file that Qt's file functions see.
QByteArray sqliteFileName(const QString &path);

// Removes path if anything is there; false when something stays.
bool removeFileIfPresent(const QString &path);

// Removes a database file and its companions; false when any of them stays.
// The companions go first, so a failure never leaves the file without them.
bool removeSqliteFiles(const QString &path);

// Takes the database file at path away so a new one can be made there. When
// keepData is set and the file holds anything, it is kept in the same folder
// under a new name with the time in it (companions renamed alongside);
// otherwise it is removed. False when anything is left at path.
bool takeAwayDatabaseFile(const QString &path, bool keepData);

// The name takeAwayDatabaseFile keeps a file under, unused at the time.
QString keptAsideName(const QString &path);
// Whether fileName, a bare name, is one that keptAsideName gives for path at
// any time: the one check of such a name, for any note that names one.
bool isKeptAsideName(const QString &fileName, const QString &path);

// With every connection to it closed: copies the database at path (its log
// folded in) to a new file under keptAsideName, leaving path as it is. The
// copy's name, or empty when nothing could be kept.
QString keepCopyAside(const QString &path);

// How much room bytes kept for good under one stem may take: what the
// stem's dated files may take together, the new one included, and the free
// space the disk must still have once the new one is written. A negative
// value bounds nothing.
struct KeepBound
{
    qint64 keptAtMost = -1;
    qint64 freeAtLeast = -1;
};

// What keepBytesOnce did with the bytes it was given.
struct KeptBytes
{
    // The dated file that holds them; empty when they could not be kept.
    QString path;
    // They were there already (kept by an earlier call, of this run or of
    // an earlier one) and nothing was written.
    bool earlier = false;
    enum class NotKept {
        No,         // kept (or there already)
        OverBound,  // the stem's dated files would take more than keptAtMost
        NoRoom,     // the disk would have less than freeAtLeast free
        NotWritten, // a file step failed
    };
    NotKept notKept = NotKept::No;
    // What the stem's dated files took, and the disk's free space (-1 when
    // the system does not say, or when not looked at), as keeping found them.
    qint64 keptTogether = 0;
    qint64 freeSpace = -1;
};

// Keeps bytes for good in the folder of stem, under stem's name with the
// date and time: "dir/name.db" keeps them as "dir/name-<yyyyMMdd>-<HHmmss>.db"
// ("-2", "-3", ... before the suffix when that second is taken). The file
// appears only whole: written beside, put on the disk and renamed (the steps
// of filesteps.h). Once per content: when a file of such a dated name
// already holds exactly these bytes, that file is named and nothing is
// written, so bytes that come again and again (a peer that keeps sending the
// same file) take the disk once. Within `bound`, so that bytes that differ
// each time never fill the disk: over it nothing is written (bytes kept
// earlier are named all the same). The free space is the file system's own
// (QStorageInfo), looked at each time.
KeptBytes keepBytesOnce(const QString &stem, const QByteArray &bytes, const KeepBound &bound = KeepBound());

// For tests: the clock that dated names (keptAsideName, keepBytesOnce) read
// their local date and time from; null for the system's.
using DatedNameClock = QDateTime (*)();
void setDatedNameClock(DatedNameClock clock);

// Whether both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);

// The whole database of an open connection as the bytes of one database
// file, read through SQLite so that what its log holds is in them. Empty when
// the copy fails (for one, while the connection has a write transaction
// open); error then says why.
QByteArray databaseBytes(sqlite3 *source, QString *error = nullptr);

// The main database of a connection to memory as the bytes of a database
// file; empty when they cannot be had.
QByteArray serializedDatabase(sqlite3 *memory);

// Whether a log or journal that may still hold pages of the database file
// at path lies beside it.
bool hasPendingLog(const QString &path);

// Writes bytes under path in one step: written beside, synced, every
// companion of path removed, renamed onto path. Whatever fails, path holds
// the old file or the new one, never a part of either.
bool saveDatabaseFile(const QString &path, const QByteArray &bytes);
// The same into a filesteps::SaveFile already opened on the path.
bool commitDatabaseFile(filesteps::SaveFile &file, const QByteArray &bytes);

// Removes what a killed process leaves in folder of the temporary files
// through which the files called names are replaced (filesteps::
// nameReplacedBy): those files, their companions, and the temporary files
// through which those companions were being written. Only names the program
// gives its own temporary files are touched, never another file of the
// folder, whatever the user called it. False when any of them stays.
bool removeTemporaryLeftovers(const QString &folder, const QStringList &names);

// Writes bytes to a new file beside path and syncs it; the new file's name,
// or empty (with nothing left behind) when that fails.
QString writeBeside(const QString &path, const QByteArray &bytes);

// Folds a log or journal that still holds pages of the database file at
// path into the file, so that the file alone is the whole database. False
// when one is still left beside it (hasPendingLog).
bool settleDatabaseFile(const QString &path);

enum class CopyPlacement {
    Placed,         // the copy is the live file; the previous one is kept
    NotKeptAside,   // the previous live file could not be kept: nothing changed
    NotReplaced,    // the copy could not take the live name: nothing changed
};

// With every connection to the live file closed: keeps the live database
// (its log folded in) as keptPath, replacing the previous rolling copy, then
// renames copy, a whole database file beside the live one, onto livePath.
// On failure the copy is removed and the live file stays as it was.
// keptLive tells whether a live file was there and kept as keptPath; when
// none was, keptPath may still hold an older copy that is not this one's.
CopyPlacement placeDatabaseCopy(const QString &copy, const QString &livePath, const QString &keptPath,
                                bool *keptLive = nullptr);
