#pragma once

#include <QString>
#include <QtGlobal>

// A database file from outside the program, a backup the user picks or a copy
// the Teacher Unit sends, on its way to the live file's place. It is checked,
// and converted where the store would convert it, only on a private copy in
// the data folder: the original is only read, byte by byte, so nothing is
// ever written beside it (a backup may sit in a read-only folder), and the
// live database is replaced only by a file the store opens as it is. Nothing
// the file brings is run: a trigger other than the store's own would run its
// SQL inside the store's statements (a rename, a new station, the
// conversion) and is refused. What is placed is a new store's database of
// the store's version holding the file's rows, whatever else the file
// declared (constraints, indexes, references, views, tables of its own).

enum class CandidateUse {
    Download,  // a copy from the unit: a whole, sound database of a version the store opens
    Restore,   // a backup: also every table and column the store reads, and a teacher
};

enum class CandidateCheck {
    Usable,          // the copy is of the store's version and may take the live name
    NotADatabase,    // no whole, sound SQLite database
    OtherVersion,    // a schema version the store would clear
    ForeignTrigger,  // a trigger the store does not create
    NotAsTheStoreReadsIt,  // a table or column the store reads is missing or is no table (a view, a virtual table), or no teacher
    NotConverted,    // the conversion to the store's version failed
    UnreadableRow,   // a value of the wrong type, an id the store cannot read, or a reference to a missing row that the store would follow
    NotWritten,      // the private copy could not be written or changed on the disk
    TookTooLong,     // checking and rebuilding it ran past the time a copy may take
    ValueTooLong,    // its checks built a value longer than any database of the lab's size holds
    NotChecked,      // the checks did not run to their end (candidatejudge.h: no program to run them, or one that failed on the copy)
};

const char *describeCandidateCheck(CandidateCheck check);

// Bigger than any database of the lab's size: a file, or a log beside it,
// beyond it is not read into memory at all.
constexpr qint64 largestCandidate = qint64(256) * 1024 * 1024;

// How long, in milliseconds, checking and rebuilding one copy may take
// before it is refused as TookTooLong (a few seconds); returns the previous
// value. Tests shorten it.
int setCandidateCheckBudget(int milliseconds);
int candidateCheckBudget();

// Checks the private copy at path, brings it to the store's schema version
// and then rebuilds it in place as a new store's database holding its rows
// (the columns the store has, read from its tables themselves). A row of a
// value the store cannot read, with an id outside 1 to the largest int, or
// referring to a row that is not there refuses it; a station whose student
// row is not there is kept, as the store reads it: a student without a
// name. A copy that is not usable
// is left for the caller to remove. Afterwards the copy is one file, without
// a log beside it.
CandidateCheck prepareCandidate(const QString &path, CandidateUse use);
