/*
 * Wraps the store's single SQLite connection, registered in Qt's connection registry under a fixed
 * name, with methods that read and write teachers, classes, stations, students, group presets and
 * the global setting. Nearly every method runs one Statement with bound values and logs the error
 * on failure, leaving the caller with false, zero or an unset Lookup instead of an exception. The
 * forEach methods build each result row into a plain struct and hand it to a visitor. Multi-step
 * writes run inside a transaction, and a failed commit is rolled back so later writes do not join
 * it. Backup, that rollback and the destructor reach below Qt to the raw sqlite3 handle.
 */
#include "datastore/welkodatabase.h"

#include "datastore/databasepaths.h"
#include "datastore/databasefiles.h"
#include "datastore/filesteps.h"
#include "datastore/storestatement.h"

#include <QDebug>
#include <QSqlDriver>

#include <sqlite3.h>

using storesql::Statement;

namespace {

// Registry name of the live connection; connectionName() returns it as a QString.
const char *const liveDatabaseConnection = "ondrix5-store";

} // namespace

WelkoDatabase::WelkoDatabase() = default;

// A connection may outlive its store in Qt's registry: its writes must not
// reach a store that is gone.
WelkoDatabase::~WelkoDatabase()
{
    // nativeHandle() yields null once the connection is closed, so a closed store skips this;
    // passing a null callback to sqlite3_commit_hook removes any hook set on the handle.
    if (sqlite3 *handle = nativeHandle())
        sqlite3_commit_hook(handle, nullptr, nullptr);
}

QString WelkoDatabase::connectionName()
{
    return QLatin1String(liveDatabaseConnection);
}

sqlite3 *WelkoDatabase::nativeHandle() const
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver's handle comes as a QVariant; only one whose type name is "sqlite3*" holds a
    // SQLite pointer, so a connection on any other driver yields null instead of a misread
    // pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The QVariant stores the pointer itself, so its data is read as a pointer to a sqlite3
    // pointer and dereferenced once.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// ---------------------------------------------------------------------------
// Closing, backup and reset (opening is in storeopening.cpp)

void WelkoDatabase::closeDatabase()
{
    qDebug() << "closeDatabase()";
    // The name is taken first because the reset below leaves db with no name.
    const QString name = db.connectionName();
    db.close();
    // Qt removes a registered connection cleanly only once no QSqlDatabase still refers to it, so
    // db is emptied before removeDatabase; a store that never opened has an empty name and skips
    // the removal.
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

void WelkoDatabase::backupDatabaseToFile(const QString &path)
{
    qDebug().nospace() << "backupDatabaseToFile: " << path;

    // A closed store has no handle, so nothing is written and any existing file at path stays as
    // it was.
    sqlite3 *source = nativeHandle();
    if (!source) {
        qWarning() << "backupDatabaseToFile: no open database, nothing written to" << path;
        return;
    }
    // Writing the backup onto the live database's own file is refused before anything is opened.
    if (isSameFile(path, db.databaseName())) {
        qWarning() << "backupDatabaseToFile: refusing to copy the live database onto itself" << path;
        return;
    }

    // The copy is made in memory, written beside the target and only renamed
    // onto it once it is complete and on the disk, so the target name never
    // shows a half-written file.
    filesteps::SaveFile file(path);
    // If the SaveFile cannot be opened, the method returns before any bytes are copied.
    if (!filesteps::open(file)) {
        qDebug().nospace() << "Failed to open backup file: " << path;
        return;
    }
    QString error;
    // An empty byte array counts as a failed copy, with the reason left in error; the save is then
    // cancelled instead of committed.
    const QByteArray bytes = databaseBytes(source, &error);
    if (bytes.isEmpty()) {
        qWarning() << "backupDatabaseToFile: copy failed {" << path << "}:" << error;
        file.cancelWriting();
        return;
    }
    // Failure to move the copy into place is only logged, since the method returns nothing to its
    // caller.
    if (!commitDatabaseFile(file, bytes))
        qWarning() << "backupDatabaseToFile: could not move the copy into place {" << path << "}";
}

bool WelkoDatabase::factoryReset()
{
    qInfo() << "database: performing factory reset";
    // The connection is closed and removed from Qt's registry before the files are deleted; if
    // deleting fails, false is returned with the store left closed.
    closeDatabase();
    const QString path = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    if (!removeSqliteFiles(path)) {
        qWarning() << "database: factory reset could not remove the database file {" << path << "}";
        return false;
    }
    // The reset succeeds exactly when initializeDatabase() reports success for the fresh store.
    return initializeDatabase();
}

// ---------------------------------------------------------------------------
// Transactions

bool WelkoDatabase::beginTransaction()
{
    // db.transaction() starts a transaction on the connection; a false result is logged with Qt's
    // error text and returned.
    const bool started = db.transaction();
    if (!started)
        qWarning() << "failed to begin transaction:" << db.lastError().text();
    return started;
}

void WelkoDatabase::commitTransaction()
{
    // After a failed commit the transaction may still be open, so it is handed to
    // rollBackAfterFailedCommit instead of only being logged.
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
    // sqlite3_get_autocommit returns nonzero when no transaction is open, as when SQLite has
    // already rolled one back itself, so there is nothing left to end; a closed store also returns
    // here.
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
    // An id that matches no class is not an error: the UPDATE succeeds having changed no rows, and
    // nothing is logged.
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
    // The bool goes in as a bound value and is read back with toBool() by getTeacher and
    // forEachTeacher.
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
    // LIMIT 16 caps the visits at sixteen classes per call, in whatever order SQLite returns them,
    // as there is no ORDER BY; false comes only from a failed query, true even when the teacher
    // has no classes.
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
    // SELECT * works because Statement reads columns by name: any of id, name, split or type the
    // result lacks reads as 0 or empty. When the query runs but finds no row, the logged error is
    // empty and an unset Lookup is returned.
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
    // next() is false both when the query failed and when no teacher has this id, so both cases
    // return the same unset Lookup.
    if (s.next())
        return {true, Teacher{s.intValue("id"), s.stringValue("name"), s.value("global_preset").toBool()}};
    qDebug() << "failed to find teacher{" << teacherId << "}:" << s.error();
    return {false, Teacher{}};
}

void WelkoDatabase::addTeacher(const QString &name)
{
    Statement count(db, QStringLiteral("SELECT COUNT(id) AS count FROM teacher;"));
    // With 15 teachers the check passes and the insert makes 16; with 16 it is refused, so
    // forEachTeacher's LIMIT 16 sees them all. A count that cannot be read also refuses the
    // insert.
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
    // Refused once the teacher has 8 classes: with 7 the check passes (7 > 7 is false) and the
    // insert makes the eighth. A refused or failed insert returns 0.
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
    // Returns the id SQLite gave the new class row.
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
    // With no ORDER BY, the default is whichever of the teacher's classes SQLite returns first; 0
    // stands for none, both on failure and when the teacher has no class.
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
    // Same cap as the count check in addTeacher: at most sixteen teachers are visited.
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
    // Both students and the station go in one transaction, so the commit below publishes all three
    // rows together.
    db.transaction();
    // Both students of the box get the same placeholder name from the port, e.g. port 3 gives
    // "Student 3" twice.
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
    // With the flag set, candidates are one past the largest id and one past every id a seat or
    // membership refers to; those above the largest id that nothing refers to survive, and the
    // smallest wins. E.g. largest id 5, stations referring to 6 and 7, a membership to 9:
    // survivors 8 and 10, so 8. NULL references are filtered out because one NULL in a NOT IN list
    // makes it match nothing.
    Statement first(db, insertStudent, {{":name", name}, {":class", classId}});
    // lastInsertId() of a failed insert is an invalid QVariant, which reads here as 0.
    const int student0 = first.lastInsertId().toInt();
    // The second insert runs after the first row is in the table, so with the flag set its
    // subquery already sees the first new id as the largest and picks past it.
    Statement second(db, insertStudent, {{":name", name}, {":class", classId}});
    const int student1 = second.lastInsertId().toInt();
    // The station goes in last because it needs both new student ids for its two seats.
    Statement station(db,
                      QStringLiteral("INSERT INTO station (port, x, y, class, student_0, student_1) VALUES "
                                     "(:port, :x, :y, :class, :student_0, :student_1);"),
                      {{":port", port},
                       {":x", x},
                       {":y", y},
                       {":class", classId},
                       {":student_0", student0},
                       {":student_1", student1}});
    // A failed commit is ended through rollBackAfterFailedCommit, so none of the three rows stays
    // pending for later writes to join.
    if (!db.commit()) {
        qWarning() << "adding student box failed to execute transaction:" << db.lastError().text();
        rollBackAfterFailedCommit();
    }
}

bool WelkoDatabase::updateStudentName(int stationId, const QString &name)
{
    // Only the station's first seat, student_0, is renamed; the result is true whatever happened,
    // with failures only logged.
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
    // Each temporary Statement runs its update in its constructor and is destroyed at the end of
    // that statement, so both updates run in order inside the transaction; their results are not
    // read.
    Statement(db,
              QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_0 FROM station WHERE id = :id);"),
              {{":name", name0}, {":id", stationId}});
    // The second seat, student_1, gets name1 through the same subquery on the station.
    Statement(db,
              QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_1 FROM station WHERE id = :id);"),
              {{":name", name1}, {":id", stationId}});
    commitTransaction();
    return true;
}

bool WelkoDatabase::forEachStation(int classId, const StationVisitor &visitor)
{
    // Every station of the class is visited, with no row limit.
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
    // Columns are read by name, so only id, name and class are used whatever else the table holds.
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
    // Each row of station_student is read by name; its id comes from the column named
    // "station.id", and any column missing from the result reads as 0 or empty.
    Statement s(db, QStringLiteral("SELECT * FROM station_student WHERE class = :class;"), {{":class", classId}});
    if (!s.succeeded()) {
        qWarning() << "failed for each student station:" << s.error();
        return false;
    }
    while (s.next()) {
        const StudentStation row{s.intValue("station.id"), s.intValue("port"),      s.intValue("x"),
                                 s.intValue("y"),          s.intValue("class"),     s.intValue("student_0"),
                                 s.intValue("student_1"),  s.stringValue("name_0"), s.stringValue("name_1")};
        // Each row is logged in full before the visitor sees it.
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
    // Counts the stations of every class, not of one.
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
    // Plain QSqlQuery objects are used so each UPDATE is prepared once and then run again for
    // every name with fresh bindings.
    QSqlQuery first(db);
    QSqlQuery second(db);
    // Because of &&, a failed first prepare skips preparing the second.
    const bool prepared =
        first.prepare(QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_0 FROM station WHERE class = :class AND port = :port);"))
        && second.prepare(QStringLiteral("UPDATE student SET name = :name WHERE id = (SELECT student_1 FROM station WHERE class = :class AND port = :port);"));
    if (!prepared)
        qWarning() << "nameStudentsAtPorts:" << first.lastError().text() << second.lastError().text();
    for (const StudentNameAtPort &student : names) {
        // Without both statements prepared no name is written, yet the transaction begun above is
        // still committed.
        if (!prepared)
            break;
        // Position 0 names the first seat; any other position names the second. E.g. port 4 with
        // position 1 renames student_1 of the class's station on port 4.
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
    // A split class yields every student of the class; otherwise only each station's first seat,
    // student_0. Both forms name the column student so the loop reads one name.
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

// Reads the current row, so the caller must have moved onto one with next() first.
GroupPreset groupPresetFrom(const Statement &s)
{
    return GroupPreset{s.intValue("id"), s.stringValue("name"), s.intValue("class")};
}

} // namespace

bool WelkoDatabase::forEachGroupPreset(int classId, const GroupPresetVisitor &visitor)
{
    // Read through groupPresetFrom, which takes only id, name and class from SELECT *.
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
    // Rows must match both the student and the preset, so the visitor sees only this student's
    // memberships in this preset.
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
    // Removes every membership row of the preset in one statement.
    Statement s(db, QStringLiteral("DELETE FROM group_preset_student WHERE group_preset = :group_preset;"),
                {{":group_preset", groupPresetId}});
    if (!s.succeeded())
        qWarning() << "failed to delete group preset student:" << s.error();
}

void WelkoDatabase::addGroupPresetStudent(int groupPresetId, int studentId, int index)
{
    // The position is stored in the column index_, which forEachGroupPresetStudent reads back.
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
    // The correlated subquery counts the presets of the same class with an id up to this one,
    // giving each preset its 1-based place within its class by id. E.g. class 4 with presets 10,
    // 12 and 15: preset 12 has place 2. So rowIndex 2 picks the second preset of every class of
    // the teacher, except groupPresetId itself.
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
    // Uses the same per-class place as forEachGroupPresetForTeacher but excludes nothing: the
    // rowIndex-th preset of every class of the teacher is renamed, e.g. rowIndex 1 renames the
    // first preset by id in each class.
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
    // With no WHERE, the first row of globalsettings that SQLite returns is read.
    Statement s(db, QStringLiteral("SELECT microphone_gain FROM globalsettings;"));
    if (s.next())
        return quint8(s.intValue("microphone_gain") & 0xFF);
    qWarning() << "selecting global settings query failed:" << s.error();
    return 1;
}

void WelkoDatabase::setMicrophoneGain(quint8 gain)
{
    // With no WHERE every row of globalsettings is updated; the gain is bound as an int.
    Statement s(db, QStringLiteral("UPDATE globalsettings SET microphone_gain = :microphone_gain;"),
                {{":microphone_gain", int(gain)}});
    if (!s.succeeded())
        qWarning() << "failed to update glboal settings micGainSelection{" << int(gain) << "}:" << s.error();
}
