// The performance button: releases with explicit timestamps go through the
// window's event filter; the 600 ms single-click wait runs on the real clock.
#include "labwindow.h"
#include "linktestsupport.h"

#include "console/studentframe.h"
#include "ui_mainwindow.h"

#include <QTest>
#include <QToolButton>

using Ints = QList<int>;

// Every slot drives the one LabWindow built in initTestCase, so each case must leave the
// performance settled and the click timer idle, which the trailing settle() calls check.
class TestPerformance : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    MainWindow *w = nullptr;

    QToolButton *button() { return w->ui->performanceButton; }

    // "R<ms>" releases with that timestamp, "W<ms>" lets real time pass.
    void play(const QString &script)
    {
        // Steps are split on spaces. The first letter picks the action and the rest is the number,
        // so "R1499" is a release stamped 1499 ms and "W700" is a real 700 ms wait.
        for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
            const ulong value = step.mid(1).toULong();
            if (step[0] == 'R')
                sendMouse(button(), QEvent::MouseButtonRelease, value);
            else if (step[0] == 'W')
                QTest::qWait(int(value));
            else
                QFAIL(qPrintable("bad step " + step));
        }
    }

    // The wait is 150 ms beyond the single-click delay, so a click that is still pending has fired
    // before any state is compared.
    void settle()
    {
        QTest::qWait(StudentFrame::SingleClickDelayMs + 150);
        QVERIFY(!windowTimer(w, "performanceClickTimer")->isActive());
    }

private slots:
    void initTestCase()
    {
        // The LabWindow owns the MainWindow used here, and cleanupTestCase deletes only the
        // LabWindow.
        lab = new LabWindow;
        w = lab->w;
        lab->useClass({1, 2, 3, 4});
        w->show();
        w->activateWindow();
        // Later cases send clicks and a Space key to the real widgets, so the window must be shown
        // and active first.
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    void cleanupTestCase() { delete lab; }

    void init()
    {
        // The mode buttons case leaves the console in lecture or group with the performance button
        // hidden, so each case first returns to practice.
        QTest::mouseClick(w->ui->practiceModeButton, Qt::LeftButton);
        // Zero is the "no earlier release" value, as lastReleaseIsForgottenAfterADouble shows, so
        // no case pairs its first release with one left over from the previous case.
        w->setProperty("lastPerformanceButtonRelease", quint64(0));
        QVERIFY(!button()->isHidden());
    }

    // state is performanceState after settling, statuses the students afterwards, packets how far
    // the sequence moved, and practiceReset whether All Call was switched off.
    void releases_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("state");
        QTest::addColumn<Ints>("statuses");
        QTest::addColumn<int>("packets");
        QTest::addColumn<bool>("practiceReset");

        // Before each script one student talks and All Call is on; only
        // the practice reset takes them back.
        const Ints before{2, 0, 0, 0};
        QTest::newRow("double: listen, no single click after it")
            << "R1000 R1300" << 1 << Ints{1, 1, 1, 1} << 1 << false;
        // 1499 - 1000 = 499, below the 500 ms used in the next rows, so this pair is a double.
        QTest::newRow("releases 499 ms apart are a double") << "R1000 R1499" << 1 << Ints{1, 1, 1, 1} << 1 << false;
        QTest::newRow("two doubles: talk") << "R1000 R1300 R3000 R3200" << 2 << Ints{2, 2, 2, 2} << 2 << false;
        QTest::newRow("three doubles: off, without the practice reset")
            << "R1000 R1300 R3000 R3200 R5000 R5100" << 0 << Ints{0, 0, 0, 0} << 3 << false;
        QTest::newRow("double, then a single click ends it with the practice reset")
            << "R1000 R1300 R5000" << 0 << Ints{0, 0, 0, 0} << 3 << true;
        QTest::newRow("a third release right after a double is a single click")
            << "R1000 R1300 R1400" << 0 << Ints{0, 0, 0, 0} << 3 << true;
        QTest::newRow("single click with no performance running") << "R1000" << 0 << before << 1 << false;
        // 1500 - 1000 = 500 is not a double, yet only one packet is expected, because both
        // releases fall within one click delay.
        QTest::newRow("releases 500 ms apart: one single click, after the second")
            << "R1000 R1500" << 0 << before << 1 << false;
        // The 700 ms real wait lets the first click's 600 ms timer fire before the second release,
        // so each release becomes its own single click and sends its own packet.
        QTest::newRow("releases 600 ms apart: two single clicks") << "R1000 W700 R1600" << 0 << before << 2 << false;
        // The second stamp is earlier than the first, and such a pair is not treated as a double.
        QTest::newRow("a clock that went back: no double") << "R1000 R900" << 0 << before << 1 << false;
    }
    void releases()
    {
        QFETCH(QString, script);
        QFETCH(int, state);
        QFETCH(Ints, statuses);
        QFETCH(int, packets);
        QFETCH(bool, practiceReset);

        lab->setStatuses({2, 0, 0, 0});
        w->ui->allCallButton->setChecked(true);
        // The sequence is taken after the setup above, so the packet count covers only the script.
        // The quint32 subtraction stays correct even if the counter wraps.
        const quint32 before = lab->sequence();
        play(script);
        settle();

        QCOMPARE(w->performanceState, state);
        QCOMPARE(button()->isChecked(), state != 0);
        QCOMPARE(lab->statuses(), statuses);
        QCOMPARE(int(lab->sequence() - before), packets);
        QCOMPARE(w->ui->allCallButton->isChecked(), !practiceReset);
        // Whatever happened, the console is in practice or performing in it.
        QVERIFY(w->ui->practiceModeButton->isChecked());
        QVERIFY(sameMix(w->statePacket, lab->expectedMix(state ? 4 : 2)));
    }

    void lastReleaseIsForgottenAfterADouble()
    {
        play("R7000");
        // A lone release is remembered by its timestamp and starts the single-click timer.
        QCOMPARE(w->property("lastPerformanceButtonRelease").toULongLong(), 7000ull);
        QVERIFY(windowTimer(w, "performanceClickTimer")->isActive());
        play("R7200");
        // After 200 ms the pair is a double, so the stored time is cleared and the pending single
        // click is cancelled. This is why a third release in the releases rows does not make a
        // second double.
        QCOMPARE(w->property("lastPerformanceButtonRelease").toULongLong(), 0ull);
        QVERIFY(!windowTimer(w, "performanceClickTimer")->isActive());
        settle();
    }

    // The button's checked state follows the performance alone: presses,
    // double-click events and the keys that click a focused button are kept
    // from it.
    void theButtonNeverTogglesItself()
    {
        // One cycle turns the performance on, so the button starts checked and any self-toggle
        // would show up as unchecked.
        w->cyclePerformanceState();
        QVERIFY(button()->isChecked());
        // The press carries an explicit timestamp and must not leave the button in its pressed
        // look.
        sendMouse(button(), QEvent::MouseButtonPress, 100);
        QVERIFY(!button()->isDown());
        sendMouse(button(), QEvent::MouseButtonDblClick, 200);
        QVERIFY(button()->isChecked());

        // A full real click is only a release to the performance logic, so it starts a
        // single-click wait but does not change the checked state.
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(button()->isChecked());
        QTest::keyClick(button(), Qt::Key_Space);
        QVERIFY(button()->isChecked());
        settle();
    }

    void modeButtonsEndThePerformance_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("lecture") << "lecture";
        QTest::newRow("group") << "group";
    }
    void modeButtonsEndThePerformance()
    {
        QFETCH(QString, mode);
        // The performance is on before the mode changes, so the checks below show that the mode
        // button ended it.
        w->cyclePerformanceState();
        QTest::mouseClick(mode == "lecture" ? w->ui->lectureModeButton : w->ui->groupModeButton, Qt::LeftButton);
        QCOMPARE(w->performanceState, 0);
        QVERIFY(!button()->isChecked());
        QVERIFY(button()->isHidden());
        // The next double click starts again from off.
        QTest::mouseClick(w->ui->practiceModeButton, Qt::LeftButton);
        // 100 ms apart is a double, and landing on state 1 shows the cycle restarted from 0.
        play("R1000 R1100");
        QCOMPARE(w->performanceState, 1);
        settle();
    }
};

// The test drives widgets, so it needs the full application object rather than the guiless one.
QTEST_MAIN(TestPerformance)
#include "tst_performance.moc"
