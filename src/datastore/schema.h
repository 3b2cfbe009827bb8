#pragma once

#include <QMap>
#include <QStringList>
#include <QtGlobal>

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
