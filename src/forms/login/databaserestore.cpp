#include "forms/login/databaserestore.h"

#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabaseinterface.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sqlite3.h>

namespace databaserestore {

namespace {

// Whether the probe connection sees a real table named teacher. A view or a
// trigger of that name would run SQL that the file brought with it.
bool hasTeacherTable(const QSqlDatabase &probe)
{
    QSqlQuery q(probe);
    return q.exec(QStringLiteral("SELECT type FROM sqlite_master WHERE name = 'teacher';")) && q.next()
        && q.value(0).toString() == QLatin1String("table");
}

bool probe(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(ProbeConnection));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return false;
    if (!hasTeacherTable(db))
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT id FROM teacher;")) && q.next();
}

// A page-by-page copy through SQLite rather than of the bytes: a file in
// write-ahead-log mode keeps its latest changes beside it, and only SQLite
// reads the two together.
bool copyDatabase(const QString &from, const QString &to)
{
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    bool copied = false;
    if (sqlite3_open_v2(sqliteFileName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open_v2(sqliteFileName(to).constData(), &target, SQLITE_OPEN_READWRITE, nullptr)
               == SQLITE_OK) {
        if (sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main")) {
            const int step = sqlite3_backup_step(backup, -1);
            copied = sqlite3_backup_finish(backup) == SQLITE_OK && step == SQLITE_DONE;
        }
        if (!copied)
            qWarning() << "restore: copy failed {" << from << "}:" << sqlite3_errmsg(target);
    } else {
        qWarning() << "restore: could not open the files for the copy {" << from << "}";
    }
    if (sqlite3_close(target) != SQLITE_OK)
        copied = false;
    sqlite3_close(source);
    return copied;
}

bool hasData(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

} // namespace

bool isRestorable(const QString &path)
{
    // A connection of that name left from an earlier check would be reused
    // with its old file.
    if (QSqlDatabase::contains(QLatin1String(ProbeConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(ProbeConnection));
    const bool valid = QFileInfo(path).isFile() && probe(path);
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(ProbeConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(ProbeConnection));
    return valid;
}

Outcome install(const QString &path, WelkoDatabaseInterface &store)
{
    const QString target = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    qDebug() << path << target;

    const QString copy = createTemporaryBeside(target);
    if (copy.isEmpty() || !copyDatabase(path, copy)) {
        qWarning() << "restore: no copy could be made in the data folder, the live database stays";
        if (!copy.isEmpty())
            removeSqliteFiles(copy);
        return Outcome::CopyFailed;
    }

    store.closeDatabase();

    // Closing the last connection folds the log into the file and removes
    // it. A log that is still there holds changes of the live file; it must
    // neither be lost nor be replayed into the copy, so the live file stays.
    const bool logLeft = hasData(target + QLatin1String("-wal")) || hasData(target + QLatin1String("-journal"));
    const bool cleared = !logLeft && removeFileIfPresent(target + QLatin1String("-shm"))
        && removeFileIfPresent(target + QLatin1String("-wal"))
        && removeFileIfPresent(target + QLatin1String("-journal"));
    if (!cleared || !replaceFile(copy, target)) {
        qWarning() << "restore: the live database could not give way {" << target << "}, it stays";
        removeSqliteFiles(copy);
        return store.initializeDatabase() ? Outcome::NotReplaced : Outcome::ReopenFailed;
    }
    qDebug() << "copy successful";

    return store.initializeDatabase() ? Outcome::Restored : Outcome::ReopenFailed;
}

} // namespace databaserestore
