#include "datastore/welkodatabase.h"

#include "datastore/databasepaths.h"
#include "datastore/databasefiles.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

#include <initializer_list>

namespace {

struct Binding
{
    const char *name;
    QVariant value;
};

// One prepared statement with its values bound and executed. Values only ever
// travel as bound parameters; a closed store fails every statement without
// touching Qt's SQL layer.
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &text, std::initializer_list<Binding> bindings = {})
        : q(db)
    {
        if (!db.isOpen()) {
            err = QStringLiteral("database is not open");
            return;
        }
        q.setForwardOnly(true);
        if (!q.prepare(text)) {
            err = q.lastError().text();
            return;
        }
        for (const Binding &b : bindings)
            q.bindValue(QLatin1String(b.name), b.value);
        ok = q.exec();
        if (!ok)
            err = q.lastError().text();
        else
            record = q.record();
    }

    bool succeeded() const { return ok; }
    QString error() const { return err; }
    // SQLite's result code of the failure; 0 where SQLite gave none.
    int errorCode() const { return ok ? 0 : q.lastError().nativeErrorCode().toInt(); }
    bool next() { return ok && q.next(); }
    QVariant lastInsertId() const { return ok ? q.lastInsertId() : QVariant(); }

    // Columns are read by name; a missing column reads like NULL.
    QVariant value(const char *column) const
    {
        const int i = record.indexOf(QLatin1String(column));
        return i < 0 ? QVariant() : q.value(i);
    }
    QVariant value(int column) const { return column < record.count() ? q.value(column) : QVariant(); }
    int intValue(const char *column) const { return value(column).toInt(); }
    QString stringValue(const char *column) const { return value(column).toString(); }

private:
    QSqlQuery q;
    QSqlRecord record;
    QString err;
    bool ok = false;
};

const char *const liveDatabaseConnection = "ondrix5-store";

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

WelkoDatabase::WelkoDatabase() = default;

// A connection may outlive its store in Qt's registry: its writes must not
// reach a store that is gone.
WelkoDatabase::~WelkoDatabase()
{
    if (sqlite3 *handle = nativeHandle())
        sqlite3_commit_hook(handle, nullptr, nullptr);
}

QString WelkoDatabase::connectionName()
{
    return QLatin1String(liveDatabaseConnection);
}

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

sqlite3 *WelkoDatabase::nativeHandle() const
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// ---------------------------------------------------------------------------
// Opening, versions, closing, backup and reset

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

void WelkoDatabase::closeDatabase()
{
    qDebug() << "closeDatabase()";
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

void WelkoDatabase::backupDatabaseToFile(const QString &path)
{
    qDebug().nospace() << "backupDatabaseToFile: " << path;

    sqlite3 *source = nativeHandle();
    if (!source) {
        qWarning() << "backupDatabaseToFile: no open database, nothing written to" << path;
        return;
    }
    if (isSameFile(path, db.databaseName())) {
        qWarning() << "backupDatabaseToFile: refusing to copy the live database onto itself" << path;
        return;
    }

    // The copy is made in memory, written beside the target and only renamed
    // onto it once it is complete and on the disk, so the target name never
    // shows a half-written file.
    filesteps::SaveFile file(path);
    if (!filesteps::open(file)) {
        qDebug().nospace() << "Failed to open backup file: " << path;
        return;
    }
    QString error;
    const QByteArray bytes = databaseBytes(source, &error);
    if (bytes.isEmpty()) {
        qWarning() << "backupDatabaseToFile: copy failed {" << path << "}:" << error;
        file.cancelWriting();
        return;
    }
    if (!commitDatabaseFile(file, bytes))
        qWarning() << "backupDatabaseToFile: could not move the copy into place {" << path << "}";
}

bool WelkoDatabase::factoryReset()
{
    qInfo() << "database: performing factory reset";
    closeDatabase();
    const QString path = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    if (!removeSqliteFiles(path)) {
        qWarning() << "database: factory reset could not remove the database file {" << path << "}";
        return false;
    }
    return initializeDatabase();
}

// ---------------------------------------------------------------------------
// Transactions

bool WelkoDatabase::beginTransaction()
{
    const bool started = db.transaction();
    if (!started)
        qWarning() << "failed to begin transaction:" << db.lastError().text();
    return started;
}

void WelkoDatabase::commitTransaction()
{
    if (!db.commit()) {
        qWarning() << "failed to commit transaction:" << db.lastError().text();
        rollBackAfterFailedCommit();
    }
}

// A failed COMMIT leaves the transaction open, and every later write would
// silently join it and be lost with it; end it here instead.
void WelkoDatabase::rollBackAfterFailedCommit()
{
    sqlite3 *handle = nativeHandle();
    if (!handle || sqlite3_get_autocommit(handle))
        return;
    if (db.rollback())
        qWarning() << "rolled back transaction after failed commit";
    else
        qWarning() << "failed to roll back transaction:" << db.lastError().text();
}

// ---------------------------------------------------------------------------
// Teachers and classes

void WelkoDatabase::setClassType(int classId, const QString &type)
{
    Statement s(db, QStringLiteral("UPDATE class SET type = :type WHERE id = :id;"),
                {{":type", type}, {":id", classId}});
    if (!s.succeeded())
        qWarning() << "failed to update class type {" << classId << "} type {" << type << "}:" << s.error();
}

void WelkoDatabase::setClassSplit(int classId, int split)
{
    Statement s(db, QStringLiteral("UPDATE class SET split = :split WHERE id = :id;"),
                {{":split", split}, {":id", classId}});
    if (!s.succeeded())
        qWarning() << "failed to update class split {" << classId << "} split{" << split << "}:" << s.error();
}

void WelkoDatabase::updateClassName(int classId, const QString &name)
{
    Statement s(db, QStringLiteral("UPDATE class SET name = :name WHERE id = :id;"),
                {{":name", name}, {":id", classId}});
    if (!s.succeeded())
        qWarning() << "updating class name failed: class{" << classId << "}, name{" << name << "}, error{"
                   << s.error() << "}";
}

void WelkoDatabase::setTeacherGlobalPreset(int teacherId, bool value)
{
    Statement s(db, QStringLiteral("UPDATE teacher SET global_preset = :global_preset WHERE id = :id;"),
                {{":global_preset", value}, {":id", teacherId}});
    if (!s.succeeded())
        qWarning() << "failed to update teacher global preset {" << teacherId << "global preset{" << value
                   << "}:" << s.error();
}

void WelkoDatabase::updateTeacherName(int teacherId, const QString &name)
{
    Statement s(db, QStringLiteral("UPDATE teacher SET name = :name WHERE id = :id;"),
                {{":name", name}, {":id", teacherId}});
    if (!s.succeeded())
        qWarning() << "failed to update teacher name {" << teacherId << "} name{" << name << "}:" << s.error();
}

bool WelkoDatabase::forEachClass(int teacherId, const ClassVisitor &visitor)
{
    Statement s(db, QStringLiteral("SELECT id, name, split, type FROM class WHERE teacher = :teacher LIMIT 16;"),
                {{":teacher", teacherId}});
    if (!s.succeeded()) {
        qWarning() << "for each class query failed: teacher{" << teacherId << "}," << s.error();
        return false;
    }
    while (s.next())
        visitor(Class{s.intValue("id"), s.stringValue("name"), s.intValue("split"), s.stringValue("type")});
    return true;
}

Lookup<Class> WelkoDatabase::getClass(int classId)
{
    Statement s(db, QStringLiteral("SELECT * FROM class WHERE id = :id;"), {{":id", classId}});
    if (s.next())
        return {true, Class{s.intValue("id"), s.stringValue("name"), s.intValue("split"), s.stringValue("type")}};
    qDebug() << "failed to retrieve class{" << classId << "}:" << s.error();
    return {false, Class{}};
}

Lookup<Teacher> WelkoDatabase::getTeacher(int teacherId)
{
    Statement s(db, QStringLiteral("SELECT id, name, global_preset FROM teacher WHERE id = :id;"),
                {{":id", teacherId}});
    if (s.next())
        return {true, Teacher{s.intValue("id"), s.stringValue("name"), s.value("global_preset").toBool()}};
    qDebug() << "failed to find teacher{" << teacherId << "}:" << s.error();
    return {false, Teacher{}};
}

void WelkoDatabase::addTeacher(const QString &name)
{
    Statement count(db, QStringLiteral("SELECT COUNT(id) AS count FROM teacher;"));
    if (!count.next() || count.intValue("count") > 15) {
        qDebug() << "cannot add teacher{" << name << "}, max teachers reached";
        return;
    }
    Statement s(db, QStringLiteral("INSERT INTO teacher (name) VALUES (:name);"), {{":name", name}});
    if (!s.succeeded())
        qWarning() << "failed to insert teacher {" << name << "}:" << s.error();
}

void WelkoDatabase::deleteTeacher(int teacherId)
{
    Statement s(db, QStringLiteral("DELETE FROM teacher WHERE id = :id;"), {{":id", teacherId}});
    if (!s.succeeded())
        qWarning() << "failed to delete teacher{" << teacherId << "}:" << s.error();
}

int WelkoDatabase::addClass(const QString &name, int teacherId, const QString &type, int split)
{
    Statement count(db, QStringLiteral("SELECT COUNT(id) AS count FROM class WHERE teacher = :teacher;"),
                    {{":teacher", teacherId}});
    if (!count.next() || count.intValue("count") > 7) {
        qDebug() << "cannot add class for teacher, max class count reached";
        return 0;
    }
    Statement s(db,
                QStringLiteral("INSERT INTO class (name, teacher, type, split) VALUES (:name, :teacher, :type, :split);"),
                {{":name", name}, {":teacher", teacherId}, {":type", type}, {":split", split}});
    if (!s.succeeded()) {
        qWarning() << "failed to insert class for teacher {" << teacherId << "} class {" << name << "}:"
                   << s.error();
        return 0;
    }
    return s.lastInsertId().toInt();
}

void WelkoDatabase::deleteClass(int classId)
{
    Statement s(db, QStringLiteral("DELETE FROM class WHERE id = :id;"), {{":id", classId}});
    if (!s.succeeded())
        qWarning() << "failed to delete class {" << classId << "}:" << s.error();
}

int WelkoDatabase::getDefaultClass(int teacherId)
{
    Statement s(db, QStringLiteral("SELECT id FROM class WHERE teacher = :teacher LIMIT 1;"),
                {{":teacher", teacherId}});
    if (!s.succeeded()) {
        qDebug() << "failed to find default class for teacher {" << teacherId << "}:" << s.error();
        return 0;
    }
    return s.next() ? s.intValue("id") : 0;
}

bool WelkoDatabase::forEachTeacher(const TeacherVisitor &visitor)
{
    Statement s(db, QStringLiteral("SELECT id, name, global_preset FROM teacher LIMIT 16;"));
    if (!s.succeeded()) {
        qWarning() << "failed for each teacher:" << s.error();
        return false;
    }
    while (s.next())
        visitor(Teacher{s.intValue("id"), s.stringValue("name"), s.value("global_preset").toBool()});
    return true;
}

// ---------------------------------------------------------------------------
// Stations and students

void WelkoDatabase::addStudentBox(int port, int x, int y, int classId)
{
    db.transaction();
    const QString name = QStringLiteral("Student %1").arg(port);
    // A station or a group preset membership whose student row is not there
    // (a copy from outside may hold one) would take a new student of that id
    // for its own: the station would show its name and go when the new
    // student's class is deleted, the preset would put it in a group it
    // never had. In a file with such a row the new id is the one SQLite
    // would give, one past the largest, passed on over every id a station
    // or a membership refers to.
    const QString insertStudent = missingStudentsReferredTo
        ? QStringLiteral(
            "INSERT INTO student (id, name, class) VALUES ((SELECT min(c) FROM (SELECT coalesce(max(id), 0) + 1 AS c "
            "FROM student UNION SELECT student_0 + 1 FROM station UNION SELECT student_1 + 1 FROM station "
            "UNION SELECT student + 1 FROM group_preset_student) "
            "WHERE c > (SELECT coalesce(max(id), 0) FROM student) "
            "AND c NOT IN (SELECT student_0 FROM station WHERE student_0 IS NOT NULL) "
            "AND c NOT IN (SELECT student_1 FROM station WHERE student_1 IS NOT NULL) "
            "AND c NOT IN (SELECT student FROM group_preset_student WHERE student IS NOT NULL)), :name, :class);")
        : QStringLiteral("INSERT INTO student (name, class) VALUES (:name, :class);");
    Statement first(db, insertStudent, {{":name", name}, {":class", classId}});
    const int student0 = first.lastInsertId().toInt();
    Statement second(db, insertStudent, {{":name", name}, {":class", classId}});
    const int student1 = second.lastInsertId().toInt();
    Statement station(db,
                      QStringLiteral("INSERT INTO station (port, x, y, class, student_0, student_1) VALUES "
                                     "(:port, :x, :y, :class, :student_0, :student_1);"),
                      {{":port", port},
                       {":x", x},
                       {":y", y},
                       {":class", classId},
                       {":student_0", student0},
                       {":student_1", student1}});
    if (!db.commit()) {
        qWarning() << "adding student box failed to execute transaction:" << db.lastError().text();
        rollBackAfterFailedCommit();
    }
}

bool WelkoDatabase::updateStudentName(int stationId, const QString &name)
{
    Statement s(db,
                QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_0 FROM station WHERE id = :id);"),
                {{":name", name}, {":id", stationId}});
    if (!s.succeeded())
        qWarning() << "failed to update student name{" << name << "}:" << s.error();
    return true;
}

bool WelkoDatabase::updateStudentNames(int stationId, const QString &name0, const QString &name1)
{
    beginTransaction();
    Statement(db,
              QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_0 FROM station WHERE id = :id);"),
              {{":name", name0}, {":id", stationId}});
    Statement(db,
              QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_1 FROM station WHERE id = :id);"),
              {{":name", name1}, {":id", stationId}});
    commitTransaction();
    return true;
}

bool WelkoDatabase::forEachStation(int classId, const StationVisitor &visitor)
{
    Statement s(db,
                QStringLiteral("SELECT id, port, x, y, class, student_0, student_1 FROM station WHERE class = :class_id;"),
                {{":class_id", classId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each station:" << s.error();
        return false;
    }
    while (s.next())
        visitor(Station{s.intValue("id"), s.intValue("port"), s.intValue("x"), s.intValue("y"),
                        s.intValue("class"), s.intValue("student_0"), s.intValue("student_1")});
    return true;
}

bool WelkoDatabase::forEachStudent(int classId, const StudentVisitor &visitor)
{
    Statement s(db, QStringLiteral("SELECT * FROM student WHERE class = :class;"), {{":class", classId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each student:" << s.error();
        return false;
    }
    while (s.next())
        visitor(Student{s.intValue("id"), s.stringValue("name"), s.intValue("class")});
    return true;
}

bool WelkoDatabase::forEachStudentStation(int classId, const StudentStationVisitor &visitor)
{
    Statement s(db, QStringLiteral("SELECT * FROM station_student WHERE class = :class;"), {{":class", classId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each student station:" << s.error();
        return false;
    }
    while (s.next()) {
        const StudentStation row{s.intValue("station.id"), s.intValue("port"),      s.intValue("x"),
                                 s.intValue("y"),          s.intValue("class"),     s.intValue("student_0"),
                                 s.intValue("student_1"),  s.stringValue("name_0"), s.stringValue("name_1")};
        qDebug() << "Student Station:{"
                 << "Station {"
                 << "id:" << row.id << ", port:" << row.port << ", x:" << row.x << ", y:" << row.y
                 << ", class:" << row.class_id << ", student_0:" << row.student_0 << ", student_1:"
                 << row.student_1 << "}"
                 << ", name_0:" << row.name_0 << ", name_1:" << row.name_1 << "}";
        visitor(row);
    }
    return true;
}

void WelkoDatabase::updateStationCoordinates(int stationId, int x, int y)
{
    Statement s(db, QStringLiteral("UPDATE station SET x = :x, y = :y WHERE id = :id;"),
                {{":x", x}, {":y", y}, {":id", stationId}});
    if (!s.succeeded())
        qWarning() << "failed to update coordinates (" << x << "," << y << ") for station {" << stationId
                   << "}:" << s.error();
}

int WelkoDatabase::stationCount()
{
    Statement s(db, QStringLiteral("SELECT count(id) as numStations FROM station;"));
    if (!s.succeeded()) {
        qWarning() << "failed to get station count:" << s.error();
        return 0;
    }
    return s.next() ? s.intValue("numStations") : 0;
}

void WelkoDatabase::nameStudentsAtPorts(int classId, const QVector<StudentNameAtPort> &names)
{
    beginTransaction();
    QSqlQuery first(db);
    QSqlQuery second(db);
    const bool prepared =
        first.prepare(QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_0 FROM station WHERE class = :class AND port = :port);"))
        && second.prepare(QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_1 FROM station WHERE class = :class AND port = :port);"));
    if (!prepared)
        qWarning() << "nameStudentsAtPorts:" << first.lastError().text() << second.lastError().text();
    for (const StudentNameAtPort &student : names) {
        if (!prepared)
            break;
        QSqlQuery &update = student.position == 0 ? first : second;
        update.bindValue(QStringLiteral(":name"), student.name);
        update.bindValue(QStringLiteral(":class"), classId);
        update.bindValue(QStringLiteral(":port"), student.port);
        update.exec();
    }
    commitTransaction();
}

bool WelkoDatabase::forEachStudentInterface(int classId, bool split, const StudentIdVisitor &visitor)
{
    Statement s(db,
                split ? QStringLiteral("SELECT id AS student FROM student WHERE class = :class;")
                      : QStringLiteral("SELECT student_0 AS student FROM station WHERE class = :class;"),
                {{":class", classId}});
    if (!s.succeeded()) {
        qWarning() << "for each student interface in class failed:" << s.error();
        return false;
    }
    while (s.next())
        visitor(s.intValue("student"));
    return true;
}

// ---------------------------------------------------------------------------
// Group presets

namespace {

GroupPreset groupPresetFrom(const Statement &s)
{
    return GroupPreset{s.intValue("id"), s.stringValue("name"), s.intValue("class")};
}

} // namespace

bool WelkoDatabase::forEachGroupPreset(int classId, const GroupPresetVisitor &visitor)
{
    Statement s(db, QStringLiteral("SELECT * FROM group_preset WHERE class = :class;"), {{":class", classId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each group preset:" << s.error();
        return false;
    }
    while (s.next())
        visitor(groupPresetFrom(s));
    return true;
}

bool WelkoDatabase::forEachGroupPresetStudent(int studentId, int groupPresetId,
                                              const GroupPresetStudentVisitor &visitor)
{
    Statement s(db,
                QStringLiteral("SELECT * FROM group_preset_student WHERE student = :student AND group_preset = :group_preset;"),
                {{":student", studentId}, {":group_preset", groupPresetId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each group preset student:" << s.error();
        return false;
    }
    while (s.next())
        visitor(GroupPresetStudent{s.intValue("id"), s.intValue("student"), s.intValue("group_preset"),
                                   s.intValue("index_")});
    return true;
}

Lookup<GroupPreset> WelkoDatabase::getGroupPreset(int groupPresetId)
{
    Statement s(db, QStringLiteral("SELECT * FROM group_preset WHERE id = :id;"), {{":id", groupPresetId}});
    if (s.next())
        return {true, groupPresetFrom(s)};
    qDebug() << "failed to retrieve group preset {" << groupPresetId << "}:" << s.error();
    return {false, GroupPreset{}};
}

void WelkoDatabase::deleteGroupPresetStudents(int groupPresetId)
{
    Statement s(db, QStringLiteral("DELETE FROM group_preset_student WHERE group_preset = :group_preset;"),
                {{":group_preset", groupPresetId}});
    if (!s.succeeded())
        qWarning() << "failed to delete group preset student:" << s.error();
}

void WelkoDatabase::addGroupPresetStudent(int groupPresetId, int studentId, int index)
{
    Statement s(db,
                QStringLiteral("INSERT INTO group_preset_student (group_preset, student, index_) VALUES "
                               "(:group_preset, :student, :index_);"),
                {{":group_preset", groupPresetId}, {":student", studentId}, {":index_", index}});
    if (!s.succeeded())
        qWarning() << "failed to add group preset student:" << s.error();
}

void WelkoDatabase::updateGroupPresetName(int groupPresetId, const QString &name)
{
    Statement s(db, QStringLiteral("UPDATE group_preset SET name = :name WHERE id = :id;"),
                {{":name", name}, {":id", groupPresetId}});
    if (!s.succeeded())
        qWarning() << "failed to update group preset name:" << s.error();
}

bool WelkoDatabase::forEachGroupPresetForTeacher(int teacherId, int groupPresetId, int rowIndex,
                                                 const GroupPresetVisitor &visitor)
{
    Statement s(db,
                QStringLiteral("SELECT * FROM group_preset AS t2 JOIN (SELECT id AS class FROM class WHERE "
                               "teacher = :teacher) USING (class)WHERE (SELECT SUM(1) FROM group_preset AS t1 "
                               "WHERE t1.id <= t2.id AND t1.class = t2.class) = :row_index AND id != :group_preset;"),
                {{":teacher", teacherId}, {":row_index", rowIndex}, {":group_preset", groupPresetId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each group preset for teacher:" << s.error();
        return false;
    }
    while (s.next())
        visitor(groupPresetFrom(s));
    return true;
}

void WelkoDatabase::updateGroupPresetNameForTeacher(int teacherId, int rowIndex, const QString &name)
{
    Statement s(db,
                QStringLiteral("UPDATE group_preset SET name = :name WHERE id IN (  SELECT id  FROM group_preset "
                               "AS t2 JOIN     (SELECT id AS class FROM class WHERE teacher = :teacher) USING "
                               "(class)     WHERE (SELECT SUM(1) FROM group_preset AS t1 WHERE t1.id <= t2.id "
                               "AND t1.class = t2.class) = :row_index);"),
                {{":name", name}, {":teacher", teacherId}, {":row_index", rowIndex}});
    if (!s.succeeded())
        qWarning() << "failed to update group preset name for teacher:" << s.error();
}

// ---------------------------------------------------------------------------
// The global setting

quint8 WelkoDatabase::getMicrophoneGain()
{
    Statement s(db, QStringLiteral("SELECT microphone_gain FROM globalsettings;"));
    if (s.next())
        return quint8(s.intValue("microphone_gain") & 0xFF);
    qWarning() << "selecting global settings query failed:" << s.error();
    return 1;
}

void WelkoDatabase::setMicrophoneGain(quint8 gain)
{
    Statement s(db, QStringLiteral("UPDATE globalsettings SET microphone_gain = :microphone_gain;"),
                {{":microphone_gain", int(gain)}});
    if (!s.succeeded())
        qWarning() << "failed to update glboal settings micGainSelection{" << int(gain) << "}:" << s.error();
}
