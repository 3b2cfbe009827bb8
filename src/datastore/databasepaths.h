#pragma once

#include <QString>

// Names of the files in the per-user data folder.
inline const char *const LIVE_DATABASE_FILE = "ondrix5.db";
inline const char *const EXPORT_DATABASE_FILE = "ondrix5-export.db";

// The path of fileName in the per-user application data folder; the folder
// (with any missing parent) is created when it does not exist yet.
QString databaseFilePath(const QString &fileName);
