// Opening the store's file: its connection, its schema version and the
// one conversion road (schema.h), taking a file the store cannot use out of
// the way, a new file's schema, and the commit hook that goes on once the
// store is open. The rest of WelkoDatabase is in welkodatabase.cpp.
#include "datastore/welkodatabase.h"

#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"
#include "datastore/storestatement.h"

#include <QDebug>
#include <QFileInfo>

#include <sqlite3.h>

using storesql::Statement;

namespace {

// Whether a statement failed because what the file holds does not fit it
// (not a database, damaged, tables of another shape), as opposed to the
// file not being read or written at that moment: a failing or full disk, a
// lock another program holds, a companion file SQLite could not make. Only
// the first says anything about the file; anything unknown is taken for the
// second.
bool failedOnContent(int code)
{
    switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_SCHEMA:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
        return true;
    default:
        return false;
    }
}

// Numbers every connection any store of the process opens, so that no two
// share a number, whichever store object made them.
quint64 connectionsOpened = 0;

} // namespace

bool WelkoDatabase::openConnection(const QString &path)
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    serial = ++connectionsOpened;
    return db.open();
}

int WelkoDatabase::readUserVersion()
{
    Statement s(db, QStringLiteral("PRAGMA USER_VERSION;"));
    return s.next() ? s.value(0).toInt() : 0;
}

WelkoDatabase::OpenStep WelkoDatabase::readVersion(int *version, QString *error)
{
    *version = 0;
    Statement s(db, QStringLiteral("PRAGMA USER_VERSION;"));
    if (s.next()) {
        *version = s.value(0).toInt() & 0xFFFF;
        return OpenStep::Done;
    }
    *error = s.succeeded() ? QStringLiteral("no version came back") : s.error();
    // A file that is no database reads as version 0, like a new one.
    return !s.succeeded() && failedOnContent(s.errorCode()) ? OpenStep::Unusable : OpenStep::Failed;
}

bool WelkoDatabase::setUserVersion(int version)
{
    // The one statement whose text carries a value: the pragma takes no
    // parameters, and the value is an integer the program itself supplies.
    Statement s(db, QStringLiteral("PRAGMA USER_VERSION = ") + QString::number(version));
    return s.succeeded();
}

bool WelkoDatabase::convertDatabase(int fromVersion)
{
    sqlite3 *handle = nativeHandle();
    return handle && convertToCurrentVersion(handle, fromVersion) == SQLITE_OK;
}

bool WelkoDatabase::initializeDatabase()
{
    qInfo() << "database initialization: initializing database";

    const QString path = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    bool existed = QFileInfo::exists(path);
    cleared = false;
    failure.clear();

    // Only a file that was read and found unusable is cleared or kept aside.
    // One that could not be read or written at this start (a failing or full
    // disk, a lock, a companion that could not be made) may hold the
    // teacher's data, and stays as it is for a later start.
    auto leaveUntouched = [&](const char *what, const QString &error) {
        qWarning().nospace() << "database initialization: could not " << what << " the database { " << path
                             << " }: " << error << ", leaving it untouched";
        failure = QStringLiteral("could not %1 it: %2").arg(QLatin1String(what), error);
        closeDatabase();
        return false;
    };

    if (!openConnection(path)) {
        qDebug() << "database initialization: failed to open existing database";
        return leaveUntouched("open", db.lastError().text());
    }

    const char *failedStep = "";
    QString error;
    switch (bringToCurrentVersion(&failedStep, &error)) {
    case OpenStep::Failed:
        return leaveUntouched(failedStep, error);
    case OpenStep::Unusable:
        if (!clearFile(path, existed)) {
            failure = QStringLiteral("could not move away a file it cannot use");
            return false;
        }
        cleared = existed;
        existed = false;
        break;
    case OpenStep::Done:
        break;
    }

    for (const char *tuning : {"PRAGMA SYNCHRONOUS = NORMAL;", "PRAGMA JOURNAL_MODE = WAL;",
                               "PRAGMA FOREIGN_KEYS = ON;", "PRAGMA AUTO_VACUUM = FULL;", "VACUUM;"})
        Statement(db, QLatin1String(tuning));

    if (!existed && !createSchema(path)) {
        failure = QStringLiteral("could not write a new database");
        return false;
    }
    // Only a file from outside can hold one; the store never makes one.
    missingStudentsReferredTo =
        Statement(db, QStringLiteral("SELECT 1 FROM station WHERE student_0 NOT IN (SELECT id FROM student) "
                                     "OR student_1 NOT IN (SELECT id FROM student) UNION ALL SELECT 1 FROM "
                                     "group_preset_student WHERE student NOT IN (SELECT id FROM student) LIMIT 1;"))
            .next();
    watchWrites();
    return true;
}

// Reads the open file's version and converts an older one to the current
// version. Unusable when the file is to be cleared: no database, a version
// the store does not convert, a conversion that failed on what the file
// holds. Failed, with the step that failed and why, when the file could not
// be read or written at all.
WelkoDatabase::OpenStep WelkoDatabase::bringToCurrentVersion(const char **failedStep, QString *error)
{
    int version = 0;
    switch (readVersion(&version, error)) {
    case OpenStep::Failed:
        *failedStep = "read";
        return OpenStep::Failed;
    case OpenStep::Unusable:
        return OpenStep::Unusable;
    case OpenStep::Done:
        break;
    }
    qDebug() << "database initialization: found user_version" << version << ", expected" << schemaVersion();
    if (version == schemaVersion())
        return OpenStep::Done;
    sqlite3 *handle = nativeHandle();
    if (!handle) {
        *error = QStringLiteral("database is not open");
        *failedStep = "convert";
        return OpenStep::Failed;
    }
    const int code = convertToCurrentVersion(handle, version, error);
    if (code == SQLITE_OK)
        return OpenStep::Done;
    if (code == SQLITE_NOTFOUND || failedOnContent(code)) {
        qDebug().nospace() << "database initialization: cannot convert the database from version " << version;
        return OpenStep::Unusable;
    }
    *failedStep = "convert";
    return OpenStep::Failed;
}

// Takes the file away (kept aside when it was there before this start and
// can hold the user's data) and opens a new one in its place.
bool WelkoDatabase::clearFile(const QString &path, bool existed)
{
    qDebug() << "database initialization: user version mismatch, clearing existing data";
    closeDatabase();
    if (!takeAwayDatabaseFile(path, existed)) {
        qWarning() << "database initialization: could not take the old database file away {" << path
                   << "}, leaving it untouched";
        return false;
    }
    if (!openConnection(path))
        qDebug() << "database initialization: failed to open new database";
    return true;
}

// The schema of a new file, its version last. Each of the two writes
// passes the failure seam first, as a write to the disk.
bool WelkoDatabase::createSchema(const QString &path)
{
    bool created = filesteps::begin(filesteps::Step::Write, path);
    if (!created)
        qWarning() << "database initialization: failed to create initial schema: the disk took no write";
    for (const QString &text : schemaStatements()) {
        if (!created)
            break;
        Statement s(db, text);
        if (!s.succeeded()) {
            qWarning() << "database initialization: failed to create initial schema:" << s.error();
            qDebug() << text;
            created = false;
        }
    }
    // Without its version the next start would take the new store for one
    // of another version and set it aside.
    if (created && (!filesteps::begin(filesteps::Step::Write, path) || !setUserVersion(schemaVersion()))) {
        qWarning() << "database initialization: failed to write the schema version of the new database";
        created = false;
    }
    if (created)
        return true;
    // The file is this start's own and holds nothing yet: the next start
    // makes it anew instead of keeping a half-made one aside.
    closeDatabase();
    if (!removeSqliteFiles(path))
        qWarning() << "database initialization: could not remove the half-made database {" << path << "}";
    return false;
}

// Opening writes (a conversion, VACUUM, a new file's schema) are no change
// of the teacher's, so the hook goes on only once the store is open.
void WelkoDatabase::watchWrites()
{
    if (sqlite3 *handle = nativeHandle())
        sqlite3_commit_hook(handle, &WelkoDatabase::onCommit, this);
}

int WelkoDatabase::onCommit(void *store)
{
    const auto *self = static_cast<const WelkoDatabase *>(store);
    if (self->writeObserver && !self->writeObserver())
        return 1; // SQLite rolls the write back, and its statement or COMMIT fails
    return 0;     // the commit goes on
}
