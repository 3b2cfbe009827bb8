#pragma once

#include "datastore/records.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <utility>

// Row visitors are called synchronously, once per row and before the
// operation returns; callers collect what they need and act afterwards.
using TeacherVisitor = std::function<void(const Teacher &)>;
using ClassVisitor = std::function<void(const Class &)>;
using StudentVisitor = std::function<void(const Student &)>;
using StationVisitor = std::function<void(const Station &)>;
using StudentStationVisitor = std::function<void(const StudentStation &)>;
using GroupPresetVisitor = std::function<void(const GroupPreset &)>;
using GroupPresetStudentVisitor = std::function<void(const GroupPresetStudent &)>;
using StudentIdVisitor = std::function<void(int)>;

// A single-row lookup: found flag and the record (zero-valued when not found).
template <typename Record>
using Lookup = std::pair<bool, Record>;

// Everything the program keeps between runs goes through this interface.
// The order of the members is fixed; keep new members at the end.
class WelkoDatabaseInterface
{
public:
    virtual ~WelkoDatabaseInterface();

    virtual bool initializeDatabase() = 0;
    virtual void closeDatabase() = 0;
    virtual void backupDatabaseToFile(const QString &path) = 0;
    virtual bool factoryReset() = 0;
    virtual bool beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void addStudentBox(int port, int x, int y, int classId) = 0;
    virtual void setClassType(int classId, const QString &type) = 0;
    virtual void setClassSplit(int classId, int split) = 0;
    virtual void updateClassName(int classId, const QString &name) = 0;
    virtual void setTeacherGlobalPreset(int teacherId, bool value) = 0;
    virtual void updateTeacherName(int teacherId, const QString &name) = 0;
    virtual bool forEachClass(int teacherId, const ClassVisitor &visitor) = 0;
    virtual bool updateStudentName(int stationId, const QString &name) = 0;
    virtual bool updateStudentNames(int stationId, const QString &name0, const QString &name1) = 0;
    virtual Lookup<Class> getClass(int classId) = 0;
    virtual bool forEachStation(int classId, const StationVisitor &visitor) = 0;
    virtual Lookup<Teacher> getTeacher(int teacherId) = 0;
    virtual void addTeacher(const QString &name) = 0;
    virtual void deleteTeacher(int teacherId) = 0;
    virtual int addClass(const QString &name, int teacherId, const QString &type, int split) = 0;
    virtual void deleteClass(int classId) = 0;
    virtual int getDefaultClass(int teacherId) = 0;
    virtual bool forEachTeacher(const TeacherVisitor &visitor) = 0;
    virtual bool forEachStudent(int classId, const StudentVisitor &visitor) = 0;
    virtual bool forEachStudentStation(int classId, const StudentStationVisitor &visitor) = 0;
    virtual void updateStationCoordinates(int stationId, int x, int y) = 0;
    virtual int stationCount() = 0;
    virtual bool forEachGroupPreset(int classId, const GroupPresetVisitor &visitor) = 0;
    virtual bool forEachGroupPresetStudent(int studentId, int groupPresetId,
                                           const GroupPresetStudentVisitor &visitor) = 0;
    virtual Lookup<GroupPreset> getGroupPreset(int groupPresetId) = 0;
    virtual void deleteGroupPresetStudents(int groupPresetId) = 0;
    virtual void addGroupPresetStudent(int groupPresetId, int studentId, int index) = 0;
    virtual void updateGroupPresetName(int groupPresetId, const QString &name) = 0;
    virtual bool forEachGroupPresetForTeacher(int teacherId, int groupPresetId, int rowIndex,
                                              const GroupPresetVisitor &visitor) = 0;
    virtual void updateGroupPresetNameForTeacher(int teacherId, int rowIndex, const QString &name) = 0;
    virtual bool forEachStudentInterface(int classId, bool split, const StudentIdVisitor &visitor) = 0;
    virtual quint8 getMicrophoneGain() = 0;
    virtual void setMicrophoneGain(quint8 gain) = 0;
    // Names students of a class by their stations' ports, in the order
    // given, in one transaction (the class sheet import).
    virtual void nameStudentsAtPorts(int classId, const QVector<StudentNameAtPort> &names) = 0;
};
