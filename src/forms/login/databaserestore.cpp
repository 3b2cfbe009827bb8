#include "forms/login/databaserestore.h"

#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabaseinterface.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

namespace databaserestore {

namespace {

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
// when the store converts the file, which needs no such table or one that
// takes the setting.
const Relation globalSettings{"globalsettings", "table", {"microphone_gain"}};

// Whether the probe sees the relation as the store needs it. It must be of
// the right kind: a view or a trigger where a table belongs would run SQL
// that the file brought with it.
bool hasRelation(const QSqlDatabase &probe, const Relation &relation, bool *present = nullptr)
{
    QSqlQuery type(probe);
    type.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name = :name COLLATE NOCASE;"));
    type.bindValue(QStringLiteral(":name"), QLatin1String(relation.name));
    const bool found = type.exec() && type.next();
    if (present)
        *present = found;
    if (!found || type.value(0).toString() != QLatin1String(relation.type))
        return false;

    QSqlQuery info(probe);
    info.prepare(QStringLiteral("SELECT name FROM pragma_table_info(:name);"));
    info.bindValue(QStringLiteral(":name"), QLatin1String(relation.name));
    if (!info.exec())
        return false;
    QStringList columns;
    while (info.next())
        columns << info.value(0).toString();
    for (const char *column : relation.columns)
        if (!columns.contains(QLatin1String(column), Qt::CaseInsensitive))
            return false;
    return true;
}

QVariant firstValue(const QSqlDatabase &probe, const QString &statement)
{
    QSqlQuery q(probe);
    return q.exec(statement) && q.next() ? q.value(0) : QVariant();
}

bool probe(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(ProbeConnection));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return false;

    // The store reads the low 16 bits and clears a file of any version it
    // cannot convert to its own.
    const int version = firstValue(db, QStringLiteral("PRAGMA user_version;")).toInt() & 0xFFFF;
    if (version != 11 && version != 12) {
        qDebug() << "restore: the file is of schema version" << version;
        return false;
    }

    QSqlQuery check(db);
    QStringList problems;
    if (check.exec(QStringLiteral("PRAGMA quick_check;")))
        while (check.next())
            problems << check.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")}) {
        qDebug() << "restore: the file fails its consistency check:" << problems.mid(0, 3);
        return false;
    }

    for (const Relation &relation : readByTheStore) {
        if (!hasRelation(db, relation)) {
            qDebug() << "restore: the file has no" << relation.type << relation.name << "as the program reads it";
            return false;
        }
    }
    bool hasGlobalSettings = false;
    if (!hasRelation(db, globalSettings, &hasGlobalSettings) && (version == 12 || hasGlobalSettings)) {
        qDebug() << "restore: the file has no table globalsettings as the program reads it";
        return false;
    }

    QSqlQuery teachers(db);
    if (teachers.exec(QStringLiteral("SELECT id FROM teacher;")) && teachers.next())
        return true;
    qDebug() << "restore: the file holds no teacher";
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    const QString kept = databaseFilePath(QLatin1String(BEFORE_RESTORE_DATABASE_FILE));
    qDebug() << path << target;

    // Read through SQLite rather than byte by byte: a file in write-ahead-log
    // mode keeps its latest changes beside it, and only SQLite reads the two
    // together. The copy is on the disk before the store lets go of anything.
    QString error;
    const QByteArray bytes = readDatabaseFile(path, &error);
    if (bytes.isEmpty()) {
        qWarning() << "restore: the file could not be read, the live database stays:" << error;
        return Outcome::CopyFailed;
    }
    const QString copy = writeBeside(target, bytes);
    if (copy.isEmpty()) {
        qWarning() << "restore: no copy could be made in the data folder, the live database stays";
        return Outcome::CopyFailed;
    }

    store.closeDatabase();
    if (placeDatabaseCopy(copy, target, kept) != CopyPlacement::Placed) {
        qWarning() << "restore: the live database could not give way {" << target << "}, it stays";
        return store.initializeDatabase() ? Outcome::NotReplaced : Outcome::ReopenFailed;
    }
    qDebug() << "copy successful";
    if (store.initializeDatabase())
        return Outcome::Restored;

    // Whatever the copy did to the store, the teacher's own database is kept
    // beside it and goes back.
    qWarning() << "restore: the restored database could not be opened, the previous one goes back {" << kept
               << "}";
    store.closeDatabase();
    const QByteArray previous = readAll(kept);
    if (!previous.isEmpty() && saveDatabaseFile(target, previous) && store.initializeDatabase())
        return Outcome::RolledBack;
    return Outcome::ReopenFailed;
}

} // namespace databaserestore
