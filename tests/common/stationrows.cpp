/*
 * Turns a class's stations into rows that QCOMPARE can compare, and prints a row as, for example,
 * "(port 3 at 10, 20)".
 */
#include "stationrows.h"

#include "datastore/welkodatabase.h"

#include <QString>
#include <QTest>

char *toString(const StationRow &r)
{
    return QTest::toString(QStringLiteral("(port %1 at %2, %3)").arg(r.port).arg(r.x).arg(r.y));
}

namespace testsupport {

QList<StationRow> stationRows(WelkoDatabase *db, int classId)
{
    QList<StationRow> out;
    db->forEachStation(classId, [&](const Station &s) { out << StationRow{s.port, s.x, s.y}; });
    return out;
}

} // namespace testsupport
