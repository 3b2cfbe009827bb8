#pragma once

#include "datastore/welkodatabaseinterface.h"

#include <QSqlDatabase>

#include <functional>

struct sqlite3;

// The live database in the per-user data folder, on one SQLite connection.
// Single-threaded: only the GUI thread calls it, and every call is
// synchronous. Failures are logged and end in the operation's neutral result.
class WelkoDatabase : public WelkoDatabaseInterface
{
public:
    WelkoDatabase();
    ~WelkoDatabase() override;

    WelkoDatabase(const WelkoDatabase &) = delete;
    WelkoDatabase &operator=(const WelkoDatabase &) = delete;

    bool initializeDatabase() override;
    void closeDatabase() override;
    void backupDatabaseToFile(const QString &path) override;
    bool factoryReset() override;
    bool beginTransaction() override;
    void commitTransaction() override;
    void addStudentBox(int port, int x, int y, int classId) override;
    void setClassType(int classId, const QString &type) override;
    void setClassSplit(int classId, int split) override;
    void updateClassName(int classId, const QString &name) override;
    void setTeacherGlobalPreset(int teacherId, bool value) override;
    void updateTeacherName(int teacherId, const QString &name) override;
    bool forEachClass(int teacherId, const ClassVisitor &visitor) override;
    bool updateStudentName(int stationId, const QString &name) override;
    bool updateStudentNames(int stationId, const QString &name0, const QString &name1) override;
    Lookup<Class> getClass(int classId) override;
    bool forEachStation(int classId, const StationVisitor &visitor) override;
    Lookup<Teacher> getTeacher(int teacherId) override;
    void addTeacher(const QString &name) override;
    void deleteTeacher(int teacherId) override;
    int addClass(const QString &name, int teacherId, const QString &type, int split) override;
    void deleteClass(int classId) override;
    int getDefaultClass(int teacherId) override;
    bool forEachTeacher(const TeacherVisitor &visitor) override;
    bool forEachStudent(int classId, const StudentVisitor &visitor) override;
    bool forEachStudentStation(int classId, const StudentStationVisitor &visitor) override;
    void updateStationCoordinates(int stationId, int x, int y) override;
    int stationCount() override;
    bool forEachGroupPreset(int classId, const GroupPresetVisitor &visitor) override;
    bool forEachGroupPresetStudent(int studentId, int groupPresetId,
                                   const GroupPresetStudentVisitor &visitor) override;
    Lookup<GroupPreset> getGroupPreset(int groupPresetId) override;
    void deleteGroupPresetStudents(int groupPresetId) override;
    void addGroupPresetStudent(int groupPresetId, int studentId, int index) override;
    void updateGroupPresetName(int groupPresetId, const QString &name) override;
    bool forEachGroupPresetForTeacher(int teacherId, int groupPresetId, int rowIndex,
                                      const GroupPresetVisitor &visitor) override;
    void updateGroupPresetNameForTeacher(int teacherId, int rowIndex, const QString &name) override;
    bool forEachStudentInterface(int classId, bool split, const StudentIdVisitor &visitor) override;
    quint8 getMicrophoneGain() override;
    void setMicrophoneGain(quint8 gain) override;
    void nameStudentsAtPorts(int classId, const QVector<StudentNameAtPort> &names) override;

    // Schema version bookkeeping, used while opening.
    int readUserVersion();
    bool setUserVersion(int version);
    // Converts the open database from fromVersion to the current version.
    bool convertDatabase(int fromVersion);
    // Whether the last initializeDatabase took a file that was there away
    // and started from the default rows.
    bool clearedOnLastOpen() const { return cleared; }
    // Why the last initializeDatabase failed, in a few words; empty when it
    // did not.
    QString openFailure() const { return failure; }

    // The name of the store's connection in Qt's registry, and the
    // connection itself, for what asks whether it is open or counts its
    // writes (storewrites.h); statements go through the operations above.
    static QString connectionName();
    QSqlDatabase database() const { return db; }
    // Which connection the store has open: a new number each time it opens
    // one, for marks of its writes (storeWriteMark), whose count starts again
    // with every connection.
    quint64 connectionSerial() const { return serial; }

    // Called before every write of the store's connection is committed,
    // whichever road it took (an operation above, a transaction of the
    // caller's, statements run on database()); never for what opening the
    // store writes (a conversion, the schema of a new file). It runs inside
    // SQLite's commit, so it must not use the store. It answers whether the
    // write may be committed: when it says no, nothing of the write is
    // committed and the write fails as on a full disk. Empty for none.
    void setWriteObserver(std::function<bool()> observer) { writeObserver = std::move(observer); }

private:
    // How a step of opening that reads or writes the file came out: done;
    // the file was read and what it holds is unusable; or the file could not
    // be read or written at all (error then says why).
    enum class OpenStep { Done, Unusable, Failed };
    OpenStep readVersion(int *version, QString *error);
    // The parts of initializeDatabase.
    OpenStep bringToCurrentVersion(const char **failedStep, QString *error);
    bool clearFile(const QString &path, bool existed);
    bool createSchema(const QString &path);

    // From here on every commit of the open connection reaches the observer.
    void watchWrites();
    static int onCommit(void *store);

    bool openConnection(const QString &path);
    sqlite3 *nativeHandle() const;
    void rollBackAfterFailedCommit();

    QSqlDatabase db;
    bool cleared = false;
    QString failure;
    // Whether the open file has a station or a group preset membership
    // whose student row is not there.
    bool missingStudentsReferredTo = false;
    quint64 serial = 0;
    std::function<bool()> writeObserver;
};
