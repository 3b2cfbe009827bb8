#pragma once

#include <QByteArray>
#include <QString>

// File handling around SQLite database files. A database file may have
// companions beside it (path-wal, path-shm, path-journal) that belong to it:
// a stale write-ahead log or journal next to another file would be replayed
// into that file, so they always move or go together with it.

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

// Creates an empty, uniquely named file in the folder of path; empty when the
// folder cannot take one.
QString createTemporaryBeside(const QString &path);

// Moves from onto to, replacing any file at to in one step.
bool replaceFile(const QString &from, const QString &to);

// Whether both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);
