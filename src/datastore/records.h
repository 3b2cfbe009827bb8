#pragma once

#include <QString>

// Plain copies of database rows. Every field is read from the column of the
// same meaning by name; a NULL column reads as 0, false or the empty string.

struct Teacher
{
    int id = 0;
    QString name;
    bool global_preset = false;
};

struct Class
{
    int id = 0;
    QString name;
    int split = 0;   // 1: every station serves two students (positions a and b)
    QString type;    // "music" or "language"
};

struct Student
{
    int id = 0;
    QString name;
    int class_id = 0;
};

struct Station
{
    int id = 0;
    int port = 0;       // the station's number on the Teacher Unit, 1 to 32
    int x = 0;          // top-left corner of the station box on the room plan
    int y = 0;
    int class_id = 0;
    int student_0 = 0;  // whole station, or position a of a split station
    int student_1 = 0;  // position b
};

// A row of the view station_student: a station with its two students' names.
struct StudentStation
{
    int id = 0;
    int port = 0;
    int x = 0;
    int y = 0;
    int class_id = 0;
    int student_0 = 0;
    int student_1 = 0;
    QString name_0;
    QString name_1;
};

struct GroupPreset
{
    int id = 0;
    QString name;
    int class_id = 0;
};

// A name for the student at one position of the station at a port of a
// class: position 0 is the whole station or position a, 1 position b. The
// port is given as text (a class sheet's cell) and compared as the column's
// integer.
struct StudentNameAtPort
{
    int position = 0;
    QString port;
    QString name;
};

// student comes before group_preset here, unlike the table's column order.
struct GroupPresetStudent
{
    int id = 0;
    int student = 0;
    int group_preset = 0;
    int index_ = 0;  // the group number saved for the student in the preset
};
