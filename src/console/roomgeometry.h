#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QVector>

#include <optional>

// The arithmetic of the room plan, kept apart from the widgets so that every
// placement rule can be checked with plain numbers: the grid of automatic
// placements, the search for a free cell, and where a dragged tile lands.
// All coordinates are pixels of the room area (its top-left corner is 0, 0).
class RoomGeometry
{
public:
    // The grid of automatic placements.
    static constexpr int FirstCellX = 32;
    static constexpr int FirstCellY = 16;
    static constexpr int ColumnPitch = 192;
    static constexpr int RowPitch = 80;
    // A cell counts as free when this rectangle at its corner touches no tile.
    static constexpr int CellWidth = 160;
    static constexpr int CellHeight = 64;
    // Dragged tiles land on multiples of this.
    static constexpr int Snap = 16;
    // Stations are numbered 1..32, one bit each of the unit's 32-bit masks.
    static constexpr int MaxStations = 32;

    // Walks the cells of the automatic layout in order: left to right, then
    // down a row, and back to the top row once the room is full. The room's
    // size is passed at every step, so a room that changes size in between
    // is followed from that step on.
    class AutoLayoutCursor
    {
    public:
        QPoint cell() const { return {x, y}; }
        void advance(const QSize &room);

    private:
        int x = FirstCellX;
        int y = FirstCellY;
    };

    // The first free cell for a new tile, row by row from the top and left to
    // right, given the rectangles of the tiles already on the plan; none when
    // every cell that fits the room touches a tile.
    static std::optional<QPoint> firstFreeCell(const QSize &room, const QVector<QRect> &tiles);

    // Where a dragged tile goes: its position at the last step, the mouse's
    // local position now and at the press (in the dragged frame's coordinates),
    // the tile's and the room's sizes. The tile is kept inside the room and
    // then snapped; none when the room is too small to hold the tile.
    static std::optional<QPoint> dragTarget(const QPoint &tilePos, const QPointF &local,
                                            const QPointF &press, const QSize &tile,
                                            const QSize &room);

    // Rounds a non-negative coordinate to the nearest multiple of 16; a
    // remainder of 8 rounds up.
    static int snap(int coordinate);

    // A station number that fits the unit's masks.
    static bool isStationNumber(int port) { return port >= 1 && port <= MaxStations; }

    // The indexes (station number - 1) of the set bits, ascending.
    static QList<int> indexesOfMask(quint32 mask);
};
