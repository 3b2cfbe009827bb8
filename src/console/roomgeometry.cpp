#include "console/roomgeometry.h"

#include <algorithm>
#include <cmath>

void RoomGeometry::AutoLayoutCursor::advance(const QSize &room)
{
    // 351 = one more pitch plus a cell's width: the next cell would not end
    // inside the room, so start a new row.
    if (x + 351 > room.width() - 1) {
        y += RowPitch;
        x = FirstCellX;
    } else {
        x += ColumnPitch;
    }
    // A row whose tiles would reach past the bottom starts over at the top;
    // the tiles placed there may cover earlier ones.
    if (y + 63 > room.height() - 1)
        y = FirstCellY;
}

std::optional<QPoint> RoomGeometry::firstFreeCell(const QSize &room, const QVector<QRect> &tiles)
{
    const int w = room.width();
    const int h = room.height();
    if (h <= RowPitch)
        return std::nullopt;
    for (int y = FirstCellY;; y += RowPitch) {
        if (w > ColumnPitch) {
            for (int x = FirstCellX;; x += ColumnPitch) {
                const QRect cell(x, y, CellWidth, CellHeight);
                const bool taken = std::any_of(tiles.begin(), tiles.end(),
                                               [&](const QRect &t) { return t.intersects(cell); });
                if (!taken)
                    return QPoint(x, y);
                // The next cell must end left of the right edge.
                if (!(x + ColumnPitch + CellWidth < w))
                    break;
            }
        }
        // The next row must end above the bottom edge.
        if (!(y + RowPitch + CellHeight < h))
            return std::nullopt;
    }
}

std::optional<QPoint> RoomGeometry::dragTarget(const QPoint &tilePos, const QPointF &local,
                                               const QPointF &press, const QSize &tile,
                                               const QSize &room)
{
    // The sum is truncated toward zero, not rounded: a tile follows the mouse
    // only once it has moved a whole pixel.
    int x = int(std::trunc(tilePos.x() + (local.x() - press.x())));
    int y = int(std::trunc(tilePos.y() + (local.y() - press.y())));
    x = std::max(x, 0);
    y = std::max(y, 0);
    x = std::min(x, room.width() - tile.width());
    y = std::min(y, room.height() - tile.height());
    if (x < 0 || y < 0)
        return std::nullopt;
    // Snapping after the clamp lets a tile at the right or bottom edge stand
    // up to half a step past it, which keeps the edge cells reachable.
    return QPoint(snap(x), snap(y));
}

int RoomGeometry::snap(int coordinate)
{
    const int r = coordinate % Snap;
    return r <= 7 ? coordinate - r : coordinate + (Snap - r);
}

QList<int> RoomGeometry::indexesOfMask(quint32 mask)
{
    QList<int> out;
    for (int i = 0; i < MaxStations; ++i)
        if (mask & (quint32(1) << i))
            out.append(i);
    return out;
}
