// The arithmetic of duets, quartets and random duets on plain lists.
#include "forms/settings/autogrouping.h"

#include <QTest>

#include <algorithm>

using Ints = QVector<int>;

namespace {

// A source that hands out the given values in turn and counts its draws.
struct Scripted
{
    Ints values;
    int drawn = 0;
    AutoGrouping::RandomSource source()
    {
        // The lambda captures this, so the Scripted object must outlive every call to the source.
        // Each call counts one draw and returns the values in turn, wrapping round. std::max(1,
        // ...) avoids a remainder by zero when the list is empty, and value() then returns 0.
        return [this] { return values.value(drawn++ % std::max(1, values.size())); };
    }
};

Ints filled(int n, int value)
{
    return Ints(n, value);
}

// Each number from `from` up to from + n - 1 appears `repeat` times in a row, so ascending(0, 2,
// 2) gives 0, 0, 1, 1.
Ints ascending(int from, int n, int repeat)
{
    Ints out;
    for (int k = 0; k < n; ++k)
        for (int r = 0; r < repeat; ++r)
            out << from + k;
    return out;
}

} // namespace

class TestAutoGrouping : public QObject
{
    Q_OBJECT

private slots:
    void consecutive_data()
    {
        QTest::addColumn<Ints>("current");
        QTest::addColumn<int>("size");
        QTest::addColumn<Ints>("expected");

        // -1 marks a position that is in no group.
        const int _ = -1;
        QTest::newRow("duets of 5: the odd one out stays alone")
            << filled(5, _) << 2 << Ints{0, 0, 1, 1, _};
        QTest::newRow("quartets of 10") << filled(10, _) << 4 << Ints{0, 0, 0, 0, 1, 1, 1, 1, _, _};
        QTest::newRow("quartets of 3: no complete group") << filled(3, _) << 4 << Ints{_, _, _};
        QTest::newRow("nobody on the plan") << Ints{} << 2 << Ints{};
        QTest::newRow("one student, duets") << Ints{5} << 2 << Ints{_};
        // The old group numbers 7 and 3 are not kept; groups are numbered again from 0.
        QTest::newRow("old groups are replaced")
            << Ints{7, 7, 7, 3, 3} << 2 << Ints{0, 0, 1, 1, _};
        QTest::newRow("64 positions in duets: 32 groups, everybody reached")
            << filled(64, _) << 2 << ascending(0, 32, 2);
        // 21 threes cover 63 positions, so the 64th ends up in no group even though it started in
        // group 9.
        QTest::newRow("64 positions in threes: one left over")
            << filled(64, 9) << 3 << ascending(0, 21, 3) + Ints{_};
        // Never asked for by the panel; the cap on group numbers holds and
        // those beyond it keep their groups.
        QTest::newRow("runs of one stop after group 31")
            << filled(34, 5) << 1 << ascending(0, 32, 1) + Ints{5, 5};
        // A size below one leaves the input unchanged, including its -1 entries.
        QTest::newRow("a size below one changes nothing") << Ints{1, _, 2} << 0 << Ints{1, _, 2};
    }

    void consecutive()
    {
        QFETCH(Ints, current);
        QFETCH(int, size);
        QFETCH(Ints, expected);
        QCOMPARE(AutoGrouping::consecutiveGroups(current, size), expected);
    }

    void shuffle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<Ints>("values");
        QTest::addColumn<Ints>("order");
        QTest::addColumn<int>("draws");

        // Each draw picks a place among the first i + 1 by its remainder.
        QTest::newRow("zeros rotate the last to the front") << 4 << Ints{0} << Ints{3, 0, 1, 2} << 3;
        QTest::newRow("each picks itself: no change") << 4 << Ints{1, 2, 3} << Ints{0, 1, 2, 3} << 3;
        // 1000 leaves remainders 0, 1 and 0 for i = 1, 2 and 3. Those draws give 1, 0, then 1, 2,
        // 0, then 3, 2, 0, 1.
        QTest::newRow("large values by remainder") << 4 << Ints{1000} << Ints{3, 2, 0, 1} << 3;
        // With -1 each draw lands on its own place, so the order stays the identity.
        QTest::newRow("negative values stay in range") << 3 << Ints{-1} << Ints{0, 1, 2} << 2;
        QTest::newRow("one position: nothing drawn") << 1 << Ints{0} << Ints{0} << 0;
        QTest::newRow("none") << 0 << Ints{0} << Ints{} << 0;
    }

    void shuffle()
    {
        QFETCH(int, count);
        QFETCH(Ints, values);
        QFETCH(Ints, order);
        QFETCH(int, draws);
        Scripted random{values};
        QCOMPARE(AutoGrouping::shuffledOrder(count, random.source()), order);
        // For count positions there are count - 1 draws, and none when count is 0 or 1.
        QCOMPARE(random.drawn, draws);
    }

    void randomDuetsPairNeighboursOfTheShuffledOrder()
    {
        // Order 3, 0, 1, 2: positions 3 and 0 form duet 0, 1 and 2 duet 1.
        Scripted random{{0}};
        const Ints order = AutoGrouping::shuffledOrder(4, random.source());
        // Groups are read per position, so positions 0 and 3 both show duet 0.
        QCOMPARE(AutoGrouping::groupsInOrder(filled(4, -1), order, 2), (Ints{0, 1, 1, 0}));
    }

    void randomDuetsOfSixAreThreeDuets()
    {
        // Whatever values are drawn, the order must be a permutation of 0 to 5, and the duets must
        // form exactly three groups of two.
        for (int seed = 0; seed < 20; ++seed) {
            // Six positions take five draws, so each scripted value is used once.
            Scripted random{{seed * 7 + 3, seed, seed * 13 + 1, 5, seed * 2}};
            const Ints order = AutoGrouping::shuffledOrder(6, random.source());
            Ints sorted = order;
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(sorted, (Ints{0, 1, 2, 3, 4, 5}));
            Ints groups = AutoGrouping::groupsInOrder(filled(6, -1), order, 2);
            std::sort(groups.begin(), groups.end());
            QCOMPARE(groups, (Ints{0, 0, 1, 1, 2, 2}));
        }
    }

    void randomDuetOfOneIsUngrouped()
    {
        Scripted random{{4}};
        const Ints order = AutoGrouping::shuffledOrder(1, random.source());
        // A lone position has no partner in a duet, so it stays -1, and shuffling one position
        // draws nothing.
        QCOMPARE(AutoGrouping::groupsInOrder(Ints{6}, order, 2), Ints{-1});
        QCOMPARE(random.drawn, 0);
    }
};

// Only plain lists are checked, so no window system is needed.
QTEST_GUILESS_MAIN(TestAutoGrouping)
#include "tst_autogrouping.moc"
