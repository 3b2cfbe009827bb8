#pragma once

#include <QStringList>
#include <QtGlobal>

struct sqlite3;

// The database file is shared with the Teacher Unit and kept by users as
// backups, so the statements below are a file format: change nothing in them
// without a new schema version and a conversion. A new version is a new
// USER_VERSION, the conversion from the version before it (schema.cpp's
// shippedConversions) and the new store's statements (shippedStatements);
// the one conversion road below then takes the live file and every copy
// from outside to it alike.

// The schema version, kept in the database's user version.
constexpr int USER_VERSION = 12;

// The schema version the program makes, converts to and opens: USER_VERSION,
// unless a test added a version after it (schematest below).
int schemaVersion();

// The statements that create a new database, in the order they must run
// (the trigger exists before the default class, so that class gets presets).
const QStringList &schemaStatements();

// Whether a file of this version is converted: there is a conversion from
// it to the next version (and from that one on).
bool hasConversionFrom(int version);

// Brings the open database from fromVersion to schemaVersion(), one version
// at a time: each step's statements and its new version (written last) in
// one transaction, so a step that fails leaves nothing of itself, and the
// new version read back before the next step. For the live store and for a
// copy from outside alike. SQLITE_OK once the file is of schemaVersion();
// SQLITE_NOTFOUND, with nothing run, when there is no road from fromVersion
// (a version the program does not know, a newer one); otherwise SQLite's
// code for the statement that failed (a new version that did not stick
// gives SQLITE_ERROR), the file left at the last version reached, and error
// then says why.
int convertToCurrentVersion(sqlite3 *db, int fromVersion, QString *error = nullptr);

namespace schematest {

// For tests: a version after the current one, as a maintainer adds one:
// statements that bring the current version to it, which a new store also
// runs after its others. From then on the store and the checks of copies
// from outside make, convert to and open that version.
void addNextVersion(const QStringList &statements);
// For tests: back to USER_VERSION and its conversions.
void removeAddedVersions();

} // namespace schematest
