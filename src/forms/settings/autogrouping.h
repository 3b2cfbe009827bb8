#pragma once

#include <QVector>

#include <functional>

// The arithmetic of the recall panel's automatic groups, apart from the
// widgets so that it can be checked on plain lists. Positions are those of
// the room plan's visible student frames, in their order.
class AutoGrouping
{
public:
    // At most this many groups are numbered (0 to 31).
    static constexpr int MaxGroups = 32;

    // Gives the next value of a pseudo-random sequence, 0 or more.
    using RandomSource = std::function<int()>;

    // The groups after cutting the positions into consecutive runs of
    // groupSize: run k gets group k when it is complete, and a trailing
    // incomplete run stays ungrouped (-1). Positions beyond the last
    // numbered group keep what current gives them. A size below 1 changes
    // nothing.
    static QVector<int> consecutiveGroups(const QVector<int> &current, int groupSize);

    // A shuffled order of count positions: starting from 0, 1, ..., count - 1,
    // for i from 1 to count - 1 the entries i and (next() mod (i + 1)) change
    // places. Draws count - 1 values, none for fewer than two positions.
    static QVector<int> shuffledOrder(int count, const RandomSource &next);

    // The groups of the positions for groups of groupSize, cut from the
    // positions in the given order (order[k] is the position that stands
    // k-th). With the identity order this is consecutiveGroups.
    static QVector<int> groupsInOrder(const QVector<int> &current, const QVector<int> &order,
                                      int groupSize);
};
