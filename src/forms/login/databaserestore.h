#pragma once

#include "datastore/databasepaths.h"

#include <QString>

class WelkoDatabaseInterface;

// Putting a backup file in the place of the live database. The file the user
// picks is outside input: it is only ever read through SQLite on connections
// of its own (never attached to the live one), and no statement is built from
// anything in it.
namespace databaserestore {

// The name of the read-only connection the candidate is checked on.
inline const char *const ProbeConnection = "testDBValid";

// The rolling copy kept before a restore; its name lives with the data
// folder's other file names.
using ::BEFORE_RESTORE_DATABASE_FILE;

// Whether the file is a sound SQLite database of a schema version the store
// opens without clearing it (11 or 12), with every table and column the store
// reads, and at least one teacher. Checked on a read-only connection that is
// removed again before this returns; the file is not changed.
bool isRestorable(const QString &path);

enum class Outcome {
    Restored,         // the copy is the live database now and the store is open on it
    CopyFailed,       // no complete copy could be made: the live database is untouched and open
    NotReplaced,      // the live file could not give way: it is untouched and open again
    RolledBack,       // the copy did not open: the previous database is back in place and open
    ReopenFailed,     // the store could not be opened on any database
};

// Copies the file into the data folder beside the live database, closes the
// store, keeps the live file as the rolling copy, moves the copy onto the
// live name and opens the store again; should the copy not open, the kept
// file goes back. The live name always names one complete database, the old
// one or the copy.
Outcome install(const QString &path, WelkoDatabaseInterface &store);

} // namespace databaserestore
