#pragma once

#include "datastore/databasepaths.h"

#include <QString>

#include <functional>

class WelkoDatabase;

// Putting a backup file in the place of the live database. The file the user
// picks is outside input: it is only ever read byte by byte, and checked on a
// private copy in the data folder (databasecandidate.h), never attached to
// the live connection; no statement is built from anything in it.
namespace databaserestore {

// The rolling copy kept before a restore; its name lives with the data
// folder's other file names.
using ::BEFORE_RESTORE_DATABASE_FILE;

enum class Outcome {
    Restored,         // the copy is the live database now and the store is open on it
    Refused,          // the file is no sound backup the store reads as it is: nothing changed
    CopyFailed,       // no complete copy could be made: the live database is untouched and open
    Dropped,          // the copy passed, but was no longer wanted once checked: nothing changed
    NotReplaced,      // the live file could not give way: it is untouched and open again
    RolledBack,       // the copy did not open as it is: the previous database is back in place and open
    ReopenFailed,     // the store could not be opened on any database the teacher had
};

// Copies the file privately into the data folder beside the live database
// and checks the copy: a sound SQLite database of a schema version the store
// opens without clearing it (11 or 12; 11 is converted on the copy), with
// every table and column the store reads, at least one teacher, no trigger
// but the store's own, and rows the store reads as they are; the copy is
// rebuilt with the store's own schema. Then closes the store, keeps the live
// file as the rolling copy, moves the copy onto the live name and opens the
// store again; should the copy not open as it is, the file this restore kept
// goes back. The thread's events run while the copy is checked
// (candidatejudge.h): only a copy that stillWanted (asked once it is checked)
// still wants takes the live name.
// The live name always names one complete database, the old one or the copy.
Outcome install(const QString &path, WelkoDatabase &store, const std::function<bool()> &stillWanted = {});

} // namespace databaserestore
