#include "datastore/databasecandidate.h"

#include "datastore/databasefiles.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"

#include <QByteArrayList>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <initializer_list>
#include <limits>

namespace {

constexpr int databaseHeaderSize = 100;


// A file may carry a constraint or a generated column whose expression the
// checks work out on every row (the consistency check, a conversion's
// insert), at whatever cost the file chose: a second a row or more.
// Checking and rebuilding one copy gets this long; a copy that needs more is
// refused. (The console runs the checks in a program of its own, which it
// ends a little after this time, for a step that runs on between two asks
// of the clock: candidatejudge.h.)
int checkBudgetMs = 5000;

// The time one copy's check has had, shared by every connection that works
// on it, and whether one of its statements was stopped for building a value
// longer than the connections allow.
struct CheckClock
{
    QElapsedTimer started;
    bool ranOut = false;
    bool valueTooLong = false;
};

// The check that runs now (one at a time, on the calling thread): a statement
// that fails for a value too long notes it here, whatever the caller makes
// of the failure.
CheckClock *runningCheck = nullptr;

void noteFailure(int code)
{
    if (code == SQLITE_TOOBIG && runningCheck)
        runningCheck->valueTooLong = true;
}

int stopWhenOutOfTime(void *clock)
{
    auto *c = static_cast<CheckClock *>(clock);
    if (!c->ranOut && c->started.elapsed() > checkBudgetMs)
        c->ranOut = true;
    return c->ranOut ? 1 : 0;  // non-zero interrupts the statement
}

// SQLite asks the clock at every step of its statements, which stops a
// statement whose every row is costly once the time is out; no value it
// works out may be longer than any the file can hold, which keeps what one
// step can cost within bounds (a value that would be longer fails its
// statement, and refuses the copy).
void keepToTheClock(sqlite3 *db, CheckClock *clock)
{
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(largestCandidate));
    sqlite3_progress_handler(db, 1, &stopWhenOutOfTime, clock);
}

quint32 headerWord(const QByteArray &header, int at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | quint8(header.at(at + i));
    return value;
}

// The header's page size times its page count is the size of the whole
// database. A file that lost its tail still opens, and its quick check may
// even pass, until a read reaches the missing pages.
bool isWholeDatabase(const QByteArray &header, qint64 size)
{
    quint32 pageSize = headerWord(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = headerWord(header, 28, 4);
    return pages > 0 && qint64(pageSize) * pages == size;
}

// The schema version as the store reads it: the low 16 bits of the user
// version.
quint16 headerVersion(const QByteArray &header)
{
    return quint16(headerWord(header, 62, 2));
}

bool isOfAVersionTheStoreOpens(quint16 version)
{
    return version == schemaVersion() || hasConversionFrom(version);
}

QByteArray readHeader(const QString &path, qint64 *size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    *size = file.size();
    return file.read(databaseHeaderSize);
}

bool hasDatabaseSignature(const QByteArray &header)
{
    return header.size() == databaseHeaderSize && header.startsWith(QByteArray("SQLite format 3", 16));
}

// One statement's rows, column by column as text; ok is false when the
// statement could not run to its end.
QList<QStringList> rows(sqlite3 *db, const char *sql, std::initializer_list<QByteArray> values = {}, bool *ok = nullptr)
{
    QList<QStringList> out;
    sqlite3_stmt *q = nullptr;
    bool done = false;
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK) {
        int n = 0;
        for (const QByteArray &v : values)
            sqlite3_bind_text(q, ++n, v.constData(), v.size(), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(q); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, c)));
            out << row;
        }
        done = rc == SQLITE_DONE;
        if (!done)
            noteFailure(rc);
    }
    sqlite3_finalize(q);
    if (ok)
        *ok = done;
    return out;
}

bool run(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    const int code = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const bool ok = code == SQLITE_OK;
    if (!ok) {
        noteFailure(code);
        qWarning() << "database check:" << sql << "failed:" << error;
    }
    sqlite3_free(error);
    return ok;
}

// Names in the statements below come from the store's own schema, never
// from the candidate.
QByteArray quoted(const QString &identifier)
{
    return '"' + identifier.toUtf8() + '"';
}

// A new store's database in memory, of the store's version, with none of
// its default rows and its triggers switched off (the store's own would add
// presets to every class copied into it); nullptr when it cannot be made.
sqlite3 *newStoreInMemory()
{
    sqlite3 *fresh = nullptr;
    if (sqlite3_open_v2(":memory:", &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(fresh);
        return nullptr;
    }
    sqlite3_db_config(fresh, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    bool ok = true;
    for (const QString &statement : schemaStatements())
        ok = ok && run(fresh, statement.toUtf8());
    bool read = false;
    const QList<QStringList> tables = rows(fresh, "SELECT name FROM main.sqlite_master WHERE type = 'table';", {}, &read);
    ok = ok && read;
    for (const QStringList &table : tables)
        ok = ok && run(fresh, "DELETE FROM main." + quoted(table.value(0)) + ';');
    if (ok && run(fresh, "PRAGMA main.user_version = " + QByteArray::number(schemaVersion()) + ';'))
        return fresh;
    sqlite3_close(fresh);
    return nullptr;
}

// The SQL text of every trigger a new store creates, as SQLite keeps it.
const QSet<QString> &storeTriggers()
{
    static const QSet<QString> triggers = [] {
        QSet<QString> texts;
        if (sqlite3 *fresh = newStoreInMemory()) {
            for (const QStringList &r : rows(fresh, "SELECT sql FROM sqlite_master WHERE type = 'trigger';"))
                texts.insert(r.value(0));
            sqlite3_close(fresh);
        }
        return texts;
    }();
    return triggers;
}

bool hasOnlyTheStoresTriggers(sqlite3 *db)
{
    bool ok = false;
    const QList<QStringList> found = rows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger';", {}, &ok);
    if (!ok)
        return false;
    for (const QStringList &trigger : found) {
        if (!storeTriggers().contains(trigger.value(1))) {
            qDebug() << "database check: the file carries a trigger of its own:" << trigger.value(0);
            return false;
        }
    }
    return true;
}

bool passesQuickCheck(sqlite3 *db)
{
    bool ok = false;
    const QList<QStringList> result = rows(db, "PRAGMA quick_check;", {}, &ok);
    if (ok && result.size() == 1 && result.first().value(0) == QLatin1String("ok"))
        return true;
    QStringList problems;
    for (const QStringList &r : result.mid(0, 3))
        problems << r.value(0);
    qDebug() << "database check: the file fails its consistency check:" << problems;
    return false;
}

// What the store reads: each table or view with the columns it takes from it.
struct Relation
{
    const char *name;
    const char *type;
    std::initializer_list<const char *> columns;
};

const Relation readByTheStore[] = {
    {"teacher", "table", {"id", "name", "global_preset"}},
    {"class", "table", {"id", "name", "teacher", "type", "split"}},
    {"student", "table", {"id", "name", "class"}},
    {"station", "table", {"id", "port", "x", "y", "class", "student_0", "student_1"}},
    {"group_preset", "table", {"id", "name", "class"}},
    {"group_preset_student", "table", {"id", "group_preset", "student", "index_"}},
    {"station_student", "view", {"station.id", "port", "x", "y", "class", "student_0", "student_1", "name_0", "name_1"}},
};

// The global setting comes with version 12; a file of version 11 is given it
// by the conversion, which needs no such table or one that takes the setting.
const Relation globalSettings{"globalsettings", "table", {"microphone_gain"}};

// Whether the file has the relation as the store needs it. It must be of the
// right kind: a view where a table belongs would run SQL that the file
// brought with it.
bool hasRelation(sqlite3 *db, const Relation &relation, bool *present = nullptr)
{
    const QByteArray name(relation.name);
    const QList<QStringList> type =
        rows(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE;", {name});
    if (present)
        *present = !type.isEmpty();
    if (type.size() != 1 || type.first().value(0) != QLatin1String(relation.type))
        return false;
    bool ok = false;
    QStringList columns;
    for (const QStringList &r : rows(db, "SELECT name FROM pragma_table_info(?1);", {name}, &ok))
        columns << r.value(0);
    if (!ok)
        return false;
    for (const char *column : relation.columns)
        if (!columns.contains(QLatin1String(column), Qt::CaseInsensitive))
            return false;
    return true;
}

bool isAsTheStoreReadsIt(sqlite3 *db, quint16 version)
{
    for (const Relation &relation : readByTheStore) {
        if (!hasRelation(db, relation)) {
            qDebug() << "database check: the file has no" << relation.type << relation.name
                     << "as the program reads it";
            return false;
        }
    }
    bool hasGlobalSettings = false;
    if (!hasRelation(db, globalSettings, &hasGlobalSettings) && (version == USER_VERSION || hasGlobalSettings)) {
        qDebug() << "database check: the file has no table globalsettings as the program reads it";
        return false;
    }
    if (rows(db, "SELECT id FROM teacher LIMIT 1;").isEmpty()) {
        qDebug() << "database check: the file holds no teacher";
        return false;
    }
    return true;
}

// The store's own conversions, on the store's one road.
bool convert(sqlite3 *db, quint16 version)
{
    QString error;
    const int code = convertToCurrentVersion(db, version, &error);
    if (code == SQLITE_OK)
        return true;
    noteFailure(code);
    qDebug() << "database check: the file could not be converted from version" << version << ":" << error;
    return false;
}

// Runs the checks that need SQLite on the copy, converting it when it is of
// an older version. The copy is opened for writing: reading a file that
// carries the write-ahead-log mark makes SQLite put its index beside it.
CandidateCheck checkWithSqlite(const QString &path, CandidateUse use, quint16 version, CheckClock *clock)
{
    if (!filesteps::begin(filesteps::Step::Write, path))
        return CandidateCheck::NotWritten;
    sqlite3 *db = nullptr;
    CandidateCheck verdict = CandidateCheck::Usable;
    if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        verdict = CandidateCheck::NotADatabase;
    } else {
        keepToTheClock(db, clock);
        // Whatever the file says, its triggers stay out of every statement
        // run here.
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        if (!passesQuickCheck(db))
            verdict = CandidateCheck::NotADatabase;
        else if (!hasOnlyTheStoresTriggers(db))
            verdict = CandidateCheck::ForeignTrigger;
        else if (use == CandidateUse::Restore && !isAsTheStoreReadsIt(db, version))
            verdict = CandidateCheck::NotAsTheStoreReadsIt;
        else if (!convert(db, version))
            verdict = CandidateCheck::NotConverted;
    }
    if (sqlite3_close(db) != SQLITE_OK && verdict == CandidateCheck::Usable)
        verdict = CandidateCheck::NotWritten;
    // On closing, SQLite folds its log into the file and removes it; what it
    // leaves must hold nothing.
    if (verdict == CandidateCheck::Usable && hasPendingLog(path))
        verdict = CandidateCheck::NotWritten;
    for (const char *companion : {"-shm", "-wal"})
        if (!removeFileIfPresent(path + QLatin1String(companion)) && verdict == CandidateCheck::Usable)
            verdict = CandidateCheck::NotWritten;
    return verdict;
}

// What the store reads an integer column into: an int. A larger value, or
// an id below 1 (0 reads as "none"), would be read as some other row.
constexpr qint64 smallestStoreInteger = std::numeric_limits<int>::min();
constexpr qint64 largestStoreInteger = std::numeric_limits<int>::max();

CandidateCheck failedStatement(sqlite3 *db)
{
    switch (sqlite3_errcode(db)) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return CandidateCheck::UnreadableRow;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return CandidateCheck::NotADatabase;
    default:
        return CandidateCheck::NotWritten;
    }
}

// Whether two names are one to SQLite, which folds only the ASCII letters.
bool sameNameNoCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const ushort x = a.at(i).unicode();
        const ushort y = b.at(i).unicode();
        if (x != y && (x >= 128 || y >= 128 || QChar::toLower(x) != QChar::toLower(y)))
            return false;
    }
    return true;
}

// Copies the rows of one of the store's tables from the candidate, only the
// columns the store has, reading the candidate's table itself (no index,
// which need not agree with it, and no view). A table the candidate lacks
// gives no rows; a restore has refused one that lacks a table it reads.
// relations are the candidate's tables and views, each as its name and type.
CandidateCheck copyTable(sqlite3 *fresh, const QString &table, const QList<QStringList> &relations)
{
    const QByteArray name = table.toUtf8();
    bool ok = false;
    QList<QStringList> kind;
    for (const QStringList &relation : relations)
        if (sameNameNoCase(relation.value(0), table))
            kind << relation.mid(1);
    if (kind.isEmpty())
        return CandidateCheck::Usable;
    // A view or a virtual table runs code of the file's own when read.
    if (kind.size() != 1 || kind.first().value(0) != QLatin1String("table")) {
        qDebug() << "database check: the file's" << table << "is no plain table";
        return CandidateCheck::NotAsTheStoreReadsIt;
    }
    QStringList theirs;
    for (const QStringList &r : rows(fresh, "SELECT name FROM pragma_table_info(?1, 'candidate');", {name}, &ok))
        theirs << r.value(0);
    if (!ok)
        return CandidateCheck::NotADatabase;
    QString key;
    QByteArray columns;
    for (const QStringList &r : rows(fresh, "SELECT name, pk FROM pragma_table_info(?1, 'main');", {name})) {
        if (r.value(1) != QLatin1String("0"))
            key = r.value(0);
        if (theirs.contains(r.value(0), Qt::CaseInsensitive))
            columns += (columns.isEmpty() ? "" : ", ") + quoted(r.value(0));
    }
    const QByteArray source = " FROM candidate." + quoted(table) + " NOT INDEXED";
    if (!key.isEmpty()) {
        // A row without its id would be given a new one.
        if (!theirs.contains(key, Qt::CaseInsensitive)) {
            qDebug() << "database check: the file's" << table << "has no column" << key;
            return CandidateCheck::NotAsTheStoreReadsIt;
        }
        const QByteArray nullKey = "SELECT 1" + source + " WHERE " + quoted(key) + " IS NULL LIMIT 1;";
        const QList<QStringList> found = rows(fresh, nullKey.constData(), {}, &ok);
        if (!ok)
            return failedStatement(fresh);
        if (!found.isEmpty()) {
            qDebug() << "database check: the file's" << table << "has a row without an id";
            return CandidateCheck::UnreadableRow;
        }
    }
    if (columns.isEmpty())
        return CandidateCheck::Usable;
    if (!run(fresh, "INSERT INTO main." + quoted(table) + " (" + columns + ") SELECT " + columns + source + ';'))
        return failedStatement(fresh);
    return CandidateCheck::Usable;
}

// Whether every value of the table is one the store reads as it is: text
// in its text columns, an int in its integer ones, ids from 1 up.
bool holdsOnlyWhatTheStoreReads(sqlite3 *fresh, const QString &table)
{
    QByteArrayList fits;
    for (const QStringList &column : rows(fresh, "SELECT name, type, pk FROM pragma_table_info(?1, 'main');",
                                          {table.toUtf8()})) {
        const QByteArray c = quoted(column.value(0));
        if (column.value(2) != QLatin1String("0"))
            fits << "(typeof(" + c + ") = 'integer' AND " + c + " BETWEEN 1 AND "
                        + QByteArray::number(largestStoreInteger) + ')';
        else if (column.value(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            fits << '(' + c + " IS NULL OR (typeof(" + c + ") = 'integer' AND " + c + " BETWEEN "
                        + QByteArray::number(smallestStoreInteger) + " AND " + QByteArray::number(largestStoreInteger)
                        + "))";
        else if (column.value(1).compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0)
            fits << '(' + c + " IS NULL OR typeof(" + c + ") = 'text')";
    }
    if (fits.isEmpty())
        return true;
    bool ok = false;
    const QByteArray misfit = "SELECT 1 FROM main." + quoted(table) + " WHERE NOT (" + fits.join(" AND ") + ") LIMIT 1;";
    const QList<QStringList> found = rows(fresh, misfit.constData(), {}, &ok);
    if (ok && found.isEmpty())
        return true;
    qDebug() << "database check: the file's" << table << "holds a value the program cannot read as it is";
    return false;
}

// A reference to a row that is not there which the store reads as no row
// and never follows to write: a station whose student row is missing shows
// an empty name; renaming that student changes no row; and since
// addStudentBox never gives a new student an id a station still refers to,
// no later station's student ever takes that place. Every other reference
// to a missing row would be taken up by a row the store adds later, which
// then inherits what referred to it: addTeacher's new teacher the classes of
// a teacher that is not there (listed as the new teacher's, counted against
// the limit of eight classes, deleted with the new teacher), addClass's new
// class the students, stations and presets of a class that is not there (a
// room plan and students it never had, a preset ranked first so that the
// teacher-wide preset rename names the wrong presets), and the presets the
// schema's trigger adds the memberships of a preset that is not there.
struct Reference
{
    const char *table;
    const char *parent;
};
const Reference readAsNoRow[] = {{"station", "student"}};

bool holdsOnlyReferencesTheStoreFollowsSoundly(sqlite3 *fresh)
{
    bool ok = false;
    const QList<QStringList> broken = rows(fresh, "PRAGMA main.foreign_key_check;", {}, &ok);
    if (!ok)
        return false;
    for (const QStringList &row : broken) {
        bool readAsNone = false;
        for (const Reference &reference : readAsNoRow)
            readAsNone = readAsNone
                || (row.value(0) == QLatin1String(reference.table) && row.value(2) == QLatin1String(reference.parent));
        if (!readAsNone) {
            qDebug() << "database check: a row of the file's" << row.value(0) << "refers to a row of" << row.value(2)
                     << "that is not there";
            return false;
        }
    }
    return true;
}

// Makes the checked copy at path, of the store's version, into a new store's
// database holding the copy's rows. Whatever else the file declares (a
// constraint, an index, a reference that deletes in cascade, a view of other
// SQL, a table of its own) would act on the teacher's data inside the
// store's statements; none of it is carried over, and nothing of it runs
// here. A row the store cannot read, or that refers to a row that is not
// there where the store would follow the reference, refuses the copy.
CandidateCheck rebuildWithTheStoresSchema(const QString &path, CheckClock *clock)
{
    sqlite3 *fresh = newStoreInMemory();
    if (!fresh)
        return CandidateCheck::NotWritten;
    keepToTheClock(fresh, clock);
    CandidateCheck verdict = CandidateCheck::Usable;
    bool ok = false;
    QStringList tables;
    for (const QStringList &r : rows(fresh, "SELECT name FROM main.sqlite_master WHERE type = 'table' ORDER BY rowid;", {}, &ok))
        tables << r.value(0);
    if (!ok)
        verdict = CandidateCheck::NotWritten;
    // Attaching a file that carries the write-ahead-log mark puts SQLite's
    // files beside it.
    if (verdict == CandidateCheck::Usable && !filesteps::begin(filesteps::Step::Write, path))
        verdict = CandidateCheck::NotWritten;
    if (verdict == CandidateCheck::Usable) {
        rows(fresh, "ATTACH DATABASE ?1 AS candidate;", {sqliteFileName(path)}, &ok);
        if (!ok)
            verdict = CandidateCheck::NotADatabase;
    }
    // Listed once: a listing may compile the file's views anew.
    QList<QStringList> relations;
    if (verdict == CandidateCheck::Usable) {
        relations = rows(fresh, "SELECT name, type FROM pragma_table_list WHERE schema = 'candidate';", {}, &ok);
        if (!ok)
            verdict = CandidateCheck::NotADatabase;
    }
    for (const QString &table : tables) {
        if (verdict != CandidateCheck::Usable)
            break;
        verdict = copyTable(fresh, table, relations);
    }
    // The store reads and writes the one row of its setting; a file without
    // it gets the row a new store starts with.
    if (verdict == CandidateCheck::Usable && rows(fresh, "SELECT 1 FROM main.globalsettings LIMIT 1;").isEmpty()
        && !run(fresh, "INSERT INTO main.globalsettings DEFAULT VALUES;"))
        verdict = CandidateCheck::NotWritten;
    for (const QString &table : tables) {
        if (verdict != CandidateCheck::Usable)
            break;
        if (!holdsOnlyWhatTheStoreReads(fresh, table))
            verdict = CandidateCheck::UnreadableRow;
    }
    if (verdict == CandidateCheck::Usable && !holdsOnlyReferencesTheStoreFollowsSoundly(fresh))
        verdict = CandidateCheck::UnreadableRow;
    if (verdict == CandidateCheck::Usable && !run(fresh, "DETACH DATABASE candidate;"))
        verdict = CandidateCheck::NotWritten;
    QByteArray bytes;
    if (verdict == CandidateCheck::Usable) {
        bytes = serializedDatabase(fresh);
        if (bytes.isEmpty())
            verdict = CandidateCheck::NotWritten;
    }
    sqlite3_close(fresh);
    if (verdict == CandidateCheck::Usable && !saveDatabaseFile(path, bytes))
        verdict = CandidateCheck::NotWritten;
    return verdict;
}

} // namespace

const char *describeCandidateCheck(CandidateCheck check)
{
    switch (check) {
    case CandidateCheck::Usable: return "usable";
    case CandidateCheck::NotADatabase: return "not a whole, sound database";
    case CandidateCheck::OtherVersion: return "of a schema version the program would clear";
    case CandidateCheck::ForeignTrigger: return "carries a trigger the program does not create";
    case CandidateCheck::NotAsTheStoreReadsIt: return "lacks tables, columns or a teacher the program reads";
    case CandidateCheck::NotConverted: return "could not be converted to the program's schema version";
    case CandidateCheck::UnreadableRow:
        return "holds a value the program cannot read, or a row that refers to a row that is not there";
    case CandidateCheck::NotWritten: return "the private copy could not be written";
    case CandidateCheck::TookTooLong: return "takes too long to check";
    case CandidateCheck::ValueTooLong: return "builds a value longer than any database the program takes";
    case CandidateCheck::NotChecked: return "could not be checked";
    }
    return "?";
}

int setCandidateCheckBudget(int milliseconds)
{
    const int previous = checkBudgetMs;
    checkBudgetMs = milliseconds;
    return previous;
}

int candidateCheckBudget()
{
    return checkBudgetMs;
}

CandidateCheck prepareCandidate(const QString &path, CandidateUse use)
{
    qint64 size = 0;
    if (!hasDatabaseSignature(readHeader(path, &size)))
        return CandidateCheck::NotADatabase;
    if (hasPendingLog(path) && !settleDatabaseFile(path))
        return CandidateCheck::NotWritten;
    const QByteArray header = readHeader(path, &size);
    if (!hasDatabaseSignature(header) || !isWholeDatabase(header, size))
        return CandidateCheck::NotADatabase;
    const quint16 version = headerVersion(header);
    if (!isOfAVersionTheStoreOpens(version)) {
        qDebug() << "database check: the file is of schema version" << version;
        return CandidateCheck::OtherVersion;
    }
    CheckClock clock;
    clock.started.start();
    runningCheck = &clock;
    CandidateCheck verdict = checkWithSqlite(path, use, version, &clock);
    if (verdict == CandidateCheck::Usable)
        verdict = rebuildWithTheStoresSchema(path, &clock);
    runningCheck = nullptr;
    // Whatever the statement that was stopped made of it.
    if (clock.ranOut) {
        qDebug() << "database check: the file takes longer than" << checkBudgetMs << "ms to check";
        return CandidateCheck::TookTooLong;
    }
    if (clock.valueTooLong) {
        qDebug() << "database check: the file builds a value longer than" << largestCandidate << "bytes";
        return CandidateCheck::ValueTooLong;
    }
    return verdict;
}
