#pragma once

#include <QList>
#include <QMetaType>

class WelkoDatabase;

// A station of a class as the data store holds it: its port and where its
// tile sits. Tests compare lists of them with QCOMPARE.
struct StationRow
{
    int port, x, y;
    bool operator==(const StationRow &o) const { return port == o.port && x == o.x && y == o.y; }
};

// QCOMPARE's printout of a row.
char *toString(const StationRow &r);

Q_DECLARE_METATYPE(StationRow)

namespace testsupport {

// The class's stations in the order the store gives them.
QList<StationRow> stationRows(WelkoDatabase *db, int classId);

} // namespace testsupport
