#pragma once

#include <QMap>
#include <QStringList>
#include <QtGlobal>

struct sqlite3;

// The database file is shared with the Teacher Unit and kept by users as
// backups, so the statements below are a file format: change nothing in them
// without a new schema version and a conversion.

// The schema version, kept in the database's user version.
constexpr int USER_VERSION = 12;

// The statements that create a new database, in the order they must run
// (the trigger exists before the default class, so that class gets presets).
const QStringList &schemaStatements();

// For each older version, the statements that bring it to the next version.
extern const QMap<quint16, QStringList> databaseConversions;

// Brings the open database one version on, from fromVersion, with the new
// version written last, in one transaction: a step that fails leaves
// nothing of itself. SQLITE_OK, or SQLite's code for the statement that
// failed (error then holds its message); SQLITE_NOTFOUND when there is no
// conversion from that version.
int convertOneVersion(sqlite3 *db, quint16 fromVersion, QString *error = nullptr);
