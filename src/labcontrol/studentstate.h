#pragma once

#include <QMetaType>
#include <QVector>
#include <QtGlobal>

// One student position as the mix model sees it. The status of the position
// itself is read from `state` for a whole station, from `stateA` for
// position a and from `stateB` for position b of a split station.
//
// Statuses: 0 none, 1 listen, 2 talk, 3 omitted. Groups: 0..31, -1 for none.
struct StudentState
{
    qint32 station = 0;   // 1..32, the station's port number
    qint32 state = 0;     // status of this position
    qint32 subIndex = 0;  // 0 whole station, 1 position a, 2 position b
    qint32 group = -1;
    qint32 stateA = 0;    // status of the station's position-a frame
    qint32 stateB = 0;    // status of the station's position-b frame

    friend bool operator==(const StudentState &l, const StudentState &r)
    {
        return l.station == r.station && l.state == r.state && l.subIndex == r.subIndex
            && l.group == r.group && l.stateA == r.stateA && l.stateB == r.stateB;
    }
    friend bool operator!=(const StudentState &l, const StudentState &r) { return !(l == r); }
};

Q_DECLARE_TYPEINFO(StudentState, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(StudentState)

// Ordered as the room plan shows the positions: box order, position a before
// position b of the same station.
using StudentStateList = QVector<StudentState>;
