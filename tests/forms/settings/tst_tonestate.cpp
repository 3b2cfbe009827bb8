// The volume menu's header buttons as a state machine: every state under
// both presses, with and without the lock, against a recorded lab and
// recorded button looks.
#include "forms/settings/tonestate.h"

#include <QStringList>
#include <QTest>

namespace {

class RecordedLab : public ToneStateLab
{
public:
    // Stored lock that the states read and write; each test sets it before pressing.
    bool locked = false;
    // Counts calls to sendStatePacket, so a row can check how many datagrams a press would send.
    int sends = 0;
    bool isLocked() const override { return locked; }
    void setLocked(bool l) override { locked = l; }
    void sendStatePacket() override { ++sends; }
};

// Logs every look call in order as a word, so a row can compare the exact sequence of calls,
// repeats included.
class RecordedButton : public ToneStateButton
{
public:
    QStringList looks;
    void highlight() override { looks << QStringLiteral("highlight"); }
    void unhighlight() override { looks << QStringLiteral("unhighlight"); }
    void showLocked() override { looks << QStringLiteral("locked"); }
    void showUnlocked() override { looks << QStringLiteral("unlocked"); }
};

// Names a state by its dynamic type so table rows can give states as strings; any other type gives
// "none", which matches no row.
QString stateName(const TONE_STATE *s)
{
    if (dynamic_cast<const VOLUME_SELECTED_STATE *>(s))
        return QStringLiteral("volume");
    if (dynamic_cast<const TONE_UNLOCKED_STATE *>(s))
        return QStringLiteral("unlocked");
    if (dynamic_cast<const TONE_LOCKED_STATE *>(s))
        return QStringLiteral("locked");
    return QStringLiteral("none");
}

// Owns one lab and two buttons, and every state it makes points at these same objects, so effects
// of chained presses pile up in one place.
struct Rig
{
    RecordedLab lab;
    RecordedButton volume;
    RecordedButton sounds;

    // Any name other than "unlocked" or "locked" gives the volume page state.
    std::shared_ptr<TONE_STATE> make(const QString &name)
    {
        if (name == QLatin1String("unlocked"))
            return std::make_shared<TONE_UNLOCKED_STATE>(&lab, &volume, &sounds);
        if (name == QLatin1String("locked"))
            return std::make_shared<TONE_LOCKED_STATE>(&lab, &volume, &sounds);
        return std::make_shared<VOLUME_SELECTED_STATE>(&lab, &volume, &sounds);
    }
};

// Any button name other than "sounds" counts as a Volume press.
std::shared_ptr<TONE_STATE> press(const TONE_STATE &s, const QString &button)
{
    return button == QLatin1String("sounds") ? s.soundsPressed() : s.volumePressed();
}

} // namespace

class TestToneState : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("lockedAfter");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QStringList>("volumeLooks");
        QTest::addColumn<QStringList>("soundsLooks");

        // Shorthand for single-call look lists; "sounds" rows with more calls spell the list out.
        const QStringList hl{"highlight"}, unhl{"unhighlight"};
        // Volume pressed on the volume page shows the stored lock on Sounds.
        QTest::newRow("volume page, Volume, open") << "volume" << false << "volume" << "volume" << false << 0
                                                   << hl << QStringList{"unhighlight", "unlocked"};
        QTest::newRow("volume page, Volume, closed") << "volume" << true << "volume" << "volume" << true << 0
                                                     << hl << QStringList{"unhighlight", "locked"};
        // The first Sounds press only opens the page on the stored lock.
        QTest::newRow("volume page, Sounds, open") << "volume" << false << "sounds" << "unlocked" << false << 0
                                                   << unhl << hl;
        QTest::newRow("volume page, Sounds, closed") << "volume" << true << "sounds" << "locked" << true << 0
                                                     << unhl << hl;
        // Further Sounds presses toggle the lock and send.
        QTest::newRow("open, Sounds") << "unlocked" << false << "sounds" << "locked" << true << 1
                                      << QStringList{} << QStringList{"locked"};
        QTest::newRow("closed, Sounds") << "locked" << true << "sounds" << "unlocked" << false << 1
                                        << QStringList{} << QStringList{"unlocked"};
        // Back to the volume page, the lock untouched.
        QTest::newRow("open, Volume") << "unlocked" << false << "volume" << "volume" << false << 0 << hl << unhl;
        QTest::newRow("closed, Volume") << "locked" << true << "volume" << "volume" << true << 0 << hl << unhl;
    }

    void transitions()
    {
        QFETCH(QString, state);
        QFETCH(bool, locked);
        QFETCH(QString, button);
        QFETCH(QString, next);
        QFETCH(bool, lockedAfter);
        QFETCH(int, sends);
        QFETCH(QStringList, volumeLooks);
        QFETCH(QStringList, soundsLooks);

        // A fresh rig per row, so looks and sends start empty.
        Rig rig;
        // Set before making the state, so both the state and its press see the row's stored lock.
        rig.lab.locked = locked;
        const std::shared_ptr<TONE_STATE> from = rig.make(state);
        const std::shared_ptr<TONE_STATE> to = press(*from, button);

        QVERIFY(to);
        // A press builds a new state and leaves the old one in place.
        QVERIFY(to != from);
        // The returned pointer is the only owner of the new state.
        QCOMPARE(to.use_count(), 1L);
        QCOMPARE(stateName(to.get()), next);
        QCOMPARE(rig.lab.locked, lockedAfter);
        QCOMPARE(rig.lab.sends, sends);
        QCOMPARE(rig.volume.looks, volumeLooks);
        QCOMPARE(rig.sounds.looks, soundsLooks);
        // The pressed state keeps its own type after the press.
        QCOMPARE(stateName(from.get()), state);
    }

    // The next state acts on the same lab and buttons as the one before.
    void threeSoundsPressesFromVolumePage()
    {
        Rig rig;
        std::shared_ptr<TONE_STATE> s = rig.make(QStringLiteral("volume"));
        // The first press only opens the page, so no send yet.
        s = s->soundsPressed();
        QCOMPARE(rig.lab.sends, 0);
        s = s->soundsPressed();
        QVERIFY(rig.lab.locked);
        QCOMPARE(rig.lab.sends, 1);
        s = s->soundsPressed();
        QVERIFY(!rig.lab.locked);
        QCOMPARE(rig.lab.sends, 2);
        QCOMPARE(stateName(s.get()), QStringLiteral("unlocked"));
        // One highlight when the page opens, then one lock look per toggle; the volume button's
        // looks are not checked here.
        QCOMPARE(rig.sounds.looks, (QStringList{"highlight", "locked", "unlocked"}));
    }

    // A state is never changed by being pressed: pressing the same one again
    // gives the same answer.
    void statesDoNotChange()
    {
        Rig rig;
        const std::shared_ptr<TONE_STATE> open = rig.make(QStringLiteral("unlocked"));
        const std::shared_ptr<TONE_STATE> first = open->soundsPressed();
        // Reopen the lab so the second press starts from the same stored lock as the first.
        rig.lab.locked = false;
        const std::shared_ptr<TONE_STATE> second = open->soundsPressed();
        QCOMPARE(stateName(first.get()), QStringLiteral("locked"));
        QCOMPARE(stateName(second.get()), QStringLiteral("locked"));
        // The second press locked the lab again.
        QVERIFY(rig.lab.locked);
    }
};

QTEST_APPLESS_MAIN(TestToneState)
#include "tst_tonestate.moc"
