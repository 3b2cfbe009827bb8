/*
 * Cuts a row of positions into numbered groups. The plain and the shuffled paths both end in
 * groupsInOrder and differ only in the order they give it.
 */
#include "forms/settings/autogrouping.h"

#include <algorithm>
#include <numeric>
#include <utility>

QVector<int> AutoGrouping::consecutiveGroups(const QVector<int> &current, int groupSize)
{
    QVector<int> order(current.size());
    // The identity order, so run k covers positions k*groupSize up to one before (k+1)*groupSize.
    std::iota(order.begin(), order.end(), 0);
    return groupsInOrder(current, order, groupSize);
}

QVector<int> AutoGrouping::shuffledOrder(int count, const RandomSource &next)
{
    // A negative count gives an empty order and draws nothing.
    QVector<int> order(std::max(count, 0));
    std::iota(order.begin(), order.end(), 0);
    for (int i = 1; i < order.size(); ++i) {
        // A source that strays below zero must not pick a place before the
        // list.
        const int r = next ? next() : 0;
        // C++ remainder keeps the sign: r = -4 at i = 2 gives -1, which the next step turns into
        // 2.
        int j = r % (i + 1);
        if (j < 0)
            j += i + 1;
        if (j != i)
            std::swap(order[i], order[j]);
    }
    return order;
}

QVector<int> AutoGrouping::groupsInOrder(const QVector<int> &current, const QVector<int> &order,
                                         int groupSize)
{
    QVector<int> groups = current;
    // Only as many positions are cut as both lists cover; the rest of current stays as it was.
    const int n = std::min(current.size(), order.size());
    if (groupSize < 1)
        return groups;
    for (int k = 0; k < MaxGroups; ++k) {
        const int start = k * groupSize;
        if (start >= n)
            break;
        const int end = start + groupSize; // one past the run
        // Example: five positions in twos give runs 0-1 group 0 and 2-3 group 1, while position
        // 4's run ends at 6, past 5, so it gets -1.
        const int group = end <= n ? k : -1;
        for (int p = start; p < end && p < n; ++p) {
            const int position = order[p];
            // An order entry outside current is skipped.
            if (position >= 0 && position < groups.size())
                groups[position] = group;
        }
        // The run that reaches n was the last; the loop also stops after MaxGroups runs.
        if (end >= n)
            break;
    }
    return groups;
}
