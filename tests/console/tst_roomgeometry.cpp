// The placement rules of the room plan in plain numbers: where a dragged tile
// lands, which cell the automatic layout takes next, and which cell a station
// that comes online gets.
#include "console/roomgeometry.h"

#include <QTest>

namespace {
// Room is the plan size most rows use; Tile is both the size handed to dragTarget and the
// rectangle of each placed tile in the free-cell rows.
const QSize Room(1024, 650);
const QSize Tile(162, 66);
} // namespace

// Only value arithmetic is checked here, so the suite runs without an application object (see
// QTEST_APPLESS_MAIN below).
class TestRoomGeometry : public QObject
{
    Q_OBJECT
private slots:
    void drag_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QPoint>("target");

        // Every drag row presses at this point, so the offset is move minus (50, 30). The rows
        // expect that offset truncated and added to start, clamped to the room less the tile, then
        // rounded to the nearest multiple of 16 with halves going up: 73 − 50 = 23, and 23 / 16 ≈
        // 1.44, which gives 16.
        const QPointF p(50, 30);
        QTest::newRow("23 snaps down to 16") << QPoint(0, 0) << p << QPointF(73, 30) << Room << true << QPoint(16, 0);
        QTest::newRow("24 snaps up to 32") << QPoint(0, 0) << p << QPointF(74, 30) << Room << true << QPoint(32, 0);
        QTest::newRow("7 down, 8 up") << QPoint(0, 0) << p << QPointF(57, 38) << Room << true << QPoint(0, 16);
        // 53.9 − 50 truncates to 3, so 100 + 3 = 103, and 103 / 16 ≈ 6.4 snaps down to 96 on both
        // axes.
        QTest::newRow("fractions truncate") << QPoint(100, 100) << p << QPointF(53.9, 33.9) << Room << true << QPoint(96, 96);
        // 16 + (−150) = −134 clamps to 0 before snapping.
        QTest::newRow("left of the plan") << QPoint(16, 16) << p << QPointF(-100, 30) << Room << true << QPoint(0, 16);
        QTest::newRow("above the plan") << QPoint(16, 16) << p << QPointF(50, -100) << Room << true << QPoint(16, 0);
        // 800 + 350 = 1150 clamps to 1024 − 162 = 862, and 862 / 16 ≈ 53.9 then rounds to 54 × 16
        // = 864, two pixels past the clamp.
        QTest::newRow("right edge clamps then snaps past it")
            << QPoint(800, 0) << p << QPointF(400, 30) << Room << true << QPoint(864, 0);
        // 560 + 270 = 830 clamps to 650 − 66 = 584, and 584 / 16 = 36.5 rounds up to 592.
        QTest::newRow("bottom edge clamps then snaps")
            << QPoint(0, 560) << p << QPointF(50, 300) << Room << true << QPoint(0, 592);
        // At 100 wide the plan is narrower than the 162-pixel tile, so no position fits and
        // dragTarget returns an empty optional.
        QTest::newRow("plan narrower than the tile")
            << QPoint(0, 0) << p << QPointF(60, 30) << QSize(100, 650) << false << QPoint();
        QTest::newRow("plan lower than the tile")
            << QPoint(0, 0) << p << QPointF(60, 30) << QSize(1024, 40) << false << QPoint();
        // With the plan equal to the tile, the largest position is (0, 0), so the (40, 30) offset
        // clamps back to the corner.
        QTest::newRow("plan exactly the tile's size")
            << QPoint(0, 0) << p << QPointF(90, 60) << Tile << true << QPoint(0, 0);
    }
    void drag()
    {
        QFETCH(QPoint, start);
        QFETCH(QPointF, press);
        QFETCH(QPointF, move);
        QFETCH(QSize, room);
        QFETCH(bool, moves);
        QFETCH(QPoint, target);
        // The moved point comes before the press point in dragTarget's arguments.
        const auto got = RoomGeometry::dragTarget(start, move, press, Tile, room);
        // The point is compared only when a target exists, because dereferencing an empty optional
        // is undefined.
        QCOMPARE(got.has_value(), moves);
        if (moves)
            QCOMPARE(*got, target);
    }

    void autoLayoutCells()
    {
        // A fresh cursor stands on (32, 16) before its first advance.
        RoomGeometry::AutoLayoutCursor c;
        QVector<QPoint> cells;
        for (int i = 0; i < 42; ++i) {
            cells.append(c.cell());
            c.advance(Room);
        }
        // Columns step by 192 and rows by 80: five columns fit 1024 pixels and eight rows fit 650,
        // so the cycle is 40 cells long.
        const int xs[] = {32, 224, 416, 608, 800};
        const int ys[] = {16, 96, 176, 256, 336, 416, 496, 576};
        for (int i = 0; i < 40; ++i)
            QCOMPARE(cells[i], QPoint(xs[i % 5], ys[i / 5]));
        // The 41st placement starts the top row again.
        QCOMPARE(cells[40], QPoint(32, 16));
        QCOMPARE(cells[41], QPoint(224, 16));
        // 32 stations fill seven rows, the last two in the row at 496.
        QCOMPARE(cells[30], QPoint(32, 496));
        QCOMPARE(cells[31], QPoint(224, 496));
    }

    void autoLayoutFollowsTheRoomSize()
    {
        // A room one cell wide puts every tile in a new row.
        RoomGeometry::AutoLayoutCursor c;
        // In a 300-wide room the column at 224 would end at 384, past the width, so the first
        // advance already moves to the next row.
        c.advance(QSize(300, 650));
        QCOMPARE(c.cell(), QPoint(32, 96));
        // A room one row high keeps starting over at the top.
        RoomGeometry::AutoLayoutCursor d;
        // In a room 100 high the row at 96 does not fit, so the fifth advance returns to the top
        // row instead of going down.
        for (int i = 0; i < 5; ++i)
            d.advance(QSize(1024, 100));
        QCOMPARE(d.cell(), QPoint(32, 16));
    }

    void freeCell_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QVector<QRect>>("tiles");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QPoint>("cell");

        // Each cell is tested as a 160 × 64 area from its corner, and any overlap with a tile
        // makes it taken; the first free cell is searched row by row, left to right.
        QTest::newRow("empty room") << Room << QVector<QRect>{} << true << QPoint(32, 16);
        QTest::newRow("first cell taken")
            << Room << QVector<QRect>{QRect(QPoint(32, 16), Tile)} << true << QPoint(224, 16);
        // The tile spans x 112–273 and y 48–113, overlapping the areas of the cells at x 32 and x
        // 224 in the top row, so the third cell is the first free one.
        QTest::newRow("a tile between two cells blocks both")
            << Room << QVector<QRect>{QRect(QPoint(112, 48), Tile)} << true << QPoint(416, 16);
        // The cell at (32, 16) covers up to x 191 and y 79 inclusive, so a rectangle starting
        // there overlaps it.
        QTest::newRow("touching by one pixel counts")
            << Room << QVector<QRect>{QRect(191, 79, 10, 10)} << true << QPoint(224, 16);
        QTest::newRow("a gap of one pixel does not")
            << Room << QVector<QRect>{QRect(192, 80, 10, 10)} << true << QPoint(32, 16);
        QVector<QRect> firstRow;
        for (int x : {32, 224, 416, 608, 800})
            firstRow.append(QRect(QPoint(x, 16), Tile));
        QTest::newRow("full row goes to the next") << Room << firstRow << true << QPoint(32, 96);
        // 16 + 64 = 80 is not below 80, so no row fits.
        QTest::newRow("room too low") << QSize(1024, 80) << QVector<QRect>{} << false << QPoint();
        // 32 + 160 = 192 is not below 192, so no column fits.
        QTest::newRow("room too narrow") << QSize(192, 650) << QVector<QRect>{} << false << QPoint();
        QTest::newRow("room covered") << Room << QVector<QRect>{QRect(0, 0, 1024, 650)} << false << QPoint();
        // Only cells that end inside the room are tried: x + 160 < W.
        QTest::newRow("last column must fit")
            << QSize(384, 650) << QVector<QRect>{QRect(QPoint(32, 16), Tile)} << true << QPoint(32, 96);
        QTest::newRow("last column just fits")
            << QSize(385, 650) << QVector<QRect>{QRect(QPoint(32, 16), Tile)} << true << QPoint(224, 16);
        // The 90-high rectangle blocks the top row, and the row at 96 would need 96 + 64 = 160 to
        // be below the height of 160.
        QTest::newRow("last row must fit")
            << QSize(1024, 160) << QVector<QRect>{QRect(0, 0, 1024, 90)} << false << QPoint();
        QTest::newRow("last row just fits")
            << QSize(1024, 161) << QVector<QRect>{QRect(0, 0, 1024, 90)} << true << QPoint(32, 96);
    }
    void freeCell()
    {
        QFETCH(QSize, room);
        QFETCH(QVector<QRect>, tiles);
        QFETCH(bool, found);
        QFETCH(QPoint, cell);
        const auto got = RoomGeometry::firstFreeCell(room, tiles);
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(*got, cell);
    }

    void freeCellsOfAFullPlan()
    {
        // Filling the room one station at a time takes the automatic layout's
        // 40 cells in its order, then finds none.
        QVector<QRect> tiles;
        RoomGeometry::AutoLayoutCursor c;
        // Each cell found is filled with a full tile before the next search, so every search has
        // to skip all cells taken so far.
        for (int i = 0; i < 40; ++i) {
            const auto got = RoomGeometry::firstFreeCell(Room, tiles);
            QVERIFY(got);
            QCOMPARE(*got, c.cell());
            c.advance(Room);
            tiles.append(QRect(*got, Tile));
        }
        // After 40 tiles every cell overlaps one, so the search reports none.
        QVERIFY(!RoomGeometry::firstFreeCell(Room, tiles));
    }

    void masks()
    {
        QCOMPARE(RoomGeometry::indexesOfMask(0), QList<int>{});
        // Bit i gives index i, counted from zero: 0x42 holds bits 1 and 6, and the top bit is 31.
        QCOMPARE(RoomGeometry::indexesOfMask(0x80000042u), (QList<int>{1, 6, 31}));
        // Only 1 to 32 count as station numbers, one for each bit of a 32-bit mask.
        QVERIFY(!RoomGeometry::isStationNumber(0));
        QVERIFY(RoomGeometry::isStationNumber(1));
        QVERIFY(RoomGeometry::isStationNumber(32));
        QVERIFY(!RoomGeometry::isStationNumber(33));
        QVERIFY(!RoomGeometry::isStationNumber(-1));
    }
};

QTEST_APPLESS_MAIN(TestRoomGeometry)
#include "tst_roomgeometry.moc"
