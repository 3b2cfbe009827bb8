// A student frame's gestures and what they do in the lab modes. Releases carry
// explicit timestamps, so the double-click rule is tested on the numbers the
// frame sees; the long-press and single-click timers run on the real clock.
#include "app/consoleresources.h"
#include "console/groupcolors.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "handmouse.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

namespace {

// Sends one synthetic left-button event straight to the widget at local point (20, 20), stamped
// with the given timestamp, so the frame reads exactly the time the script chose.
void mouse(QWidget *target, QEvent::Type type, ulong timestamp)
{
    // A press reports the left button as still held and a release reports none, because a mouse
    // event carries the button state after the event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, QPointF(20, 20), target->mapToGlobal(QPoint(20, 20)), Qt::LeftButton, held,
                  Qt::NoModifier);
    e.setTimestamp(timestamp);
    QApplication::sendEvent(target, &e);
}

// Runs a gesture script: "P" presses, "R<ms>" releases with that timestamp,
// "W<ms>" lets that much real time pass.
void play(QWidget *target, const QString &script)
{
    for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
        // For "P" the number part is empty and parses to 0, which is not used.
        const ulong value = step.mid(1).toULong();
        switch (step[0].toLatin1()) {
        case 'P':
            // Presses are stamped 0; only release timestamps count for the double-click rule, and
            // long presses are timed on the real clock.
            mouse(target, QEvent::MouseButtonPress, 0);
            break;
        case 'R':
            mouse(target, QEvent::MouseButtonRelease, value);
            break;
        case 'W':
            // Waiting spins the event loop, so the frame's press and click timers can fire between
            // steps.
            QTest::qWait(int(value));
            break;
        default:
            // An unknown step letter fails the running test.
            QFAIL(qPrintable("bad step " + step));
        }
    }
}

} // namespace

class TestStudentFrame : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    int classId = 0;

    // Each state packet the window sends advances this sequence, so the difference before and
    // after a gesture counts the mixes it caused.
    quint32 sequence() const { return w->statePacket.sequence; }

    // Sets the checked mode buttons for a mode name; "performance" checks both the practice and
    // performance buttons.
    void setMode(const QString &mode)
    {
        w->ui->lectureModeButton->setChecked(mode == "lecture");
        w->ui->practiceModeButton->setChecked(mode == "practice" || mode == "performance");
        w->ui->groupModeButton->setChecked(mode == "group");
        w->ui->performanceButton->setChecked(mode == "performance");
    }

    // The frames are read again on each call because refreshing the stations can rebuild them, for
    // example after a split change.
    QVector<StudentFrame *> frames() { return w->visibleStudentFrames(); }

    // Split 0 gives one frame per box and split 1 gives two; the stations are refreshed so the new
    // layout's frames appear.
    void useClass(int split)
    {
        w->db->setClassSplit(classId, split);
        w->refreshStations();
    }

private slots:
    // Builds one class with four boxes on ports 1 to 4, at x = 32, 224, 416 and 608 (32 + 192 per
    // port) and y = 16, then shows the window so grabs and mapped positions are real.
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
        classId = w->db->addClass("Gestures", 1, "music", 0);
        for (int port : {1, 2, 3, 4})
            w->db->addStudentBox(port, 32 + 192 * (port - 1), 16, classId);
        w->activeClassId = classId;
        w->refreshStations();
        // Logged in: the start screen no longer covers the room.
        if (w->loginSplash)
            w->loginSplash->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { delete w; }
    // Leaves room layout or any other setup mode a test entered, so the next test starts on the
    // normal view.
    void cleanup() { w->leaveSetupModes(); }

    // Returns every frame to a known start: timers stopped so a click pending from the previous
    // test cannot land now, no remembered release, status 0, unselected and in no group.
    void init()
    {
        useClass(0);
        setMode("lecture");
        w->ui->titleStackedWidget->setCurrentWidget(w->ui->titlePlayPage);
        for (StudentBox *b : w->visibleStationBoxes()) {
            b->setMovable(false);
            b->setStatusProperty("yellowStatus", false);
        }
        for (StudentFrame *f : frames()) {
            f->clickTimer.stop();
            f->pressTimer.stop();
            // With no remembered release, the first release is measured from 0, so the scripts
            // stamp it at 1000 or later to avoid a double.
            f->setProperty("lastRelease", quint64(0));
            f->setStatus(0);
            f->setSelected(false);
            f->setGroup(-1);
        }
    }

    // Each row gives the mode, the starting status, a gesture script, the status expected at the
    // end and the number of mixes expected.
    void gestures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mixes");

        QTest::newRow("single click clears talk") << "lecture" << 2 << "P R1000" << 0 << 1;
        QTest::newRow("single click keeps omitted") << "lecture" << 3 << "P R1000" << 3 << 1;
        // The rows put the double-click edge between 499 and 500 ms apart: 1499 - 1000 = 499 is a
        // double, 1500 - 1000 = 500 is not.
        QTest::newRow("releases 499 apart: double") << "lecture" << 0 << "P R1000 P R1499" << 2 << 1;
        // From listening a double click talks and a single click ends it.
        QTest::newRow("releases 500 apart: one single") << "lecture" << 1 << "P R1000 P R1500" << 0 << 1;
        // The real 700 ms wait lets the first single click fire before the second press, so two
        // mixes are sent.
        QTest::newRow("releases 600 apart: two singles") << "lecture" << 2 << "P R1000 W700 P R1600" << 0 << 2;
        // The first two releases, 1000 and 1200, make a double that talks and clear the remembered
        // release; 1300 is then measured from 0, not from 1200, so it is a single click that ends
        // the talk again.
        QTest::newRow("a third release starts over") << "lecture" << 0 << "P R1000 P R1200 P R1300" << 0 << 2;
        // A release earlier than the previous one never counts as a double.
        QTest::newRow("a clock going back is no double") << "lecture" << 2 << "P R1000 P R900" << 0 << 1;
        QTest::newRow("a first release at 499 ms of the input clock is a double") << "lecture" << 0 << "P R499" << 2 << 1;
        // A 400 ms hold passes as a long press, while the 100 ms hold two rows below does not.
        QTest::newRow("long press omits") << "lecture" << 0 << "P W400 R5000" << 3 << 2;
        QTest::newRow("long press brings back") << "lecture" << 3 << "P W400 R5000" << 0 << 2;
        QTest::newRow("long press leaves talk") << "lecture" << 2 << "P W400 R5000" << 0 << 2;
        QTest::newRow("a short press is no long press") << "lecture" << 0 << "P W100 R5000" << 0 << 1;
        // The second press restarts the gesture, so the 400 ms wait no longer makes a long press.
        QTest::newRow("a second press cancels the long press") << "lecture" << 0 << "P P W400 R5000" << 0 << 1;
        QTest::newRow("practice: double listens") << "practice" << 0 << "P R1000 P R1100" << 1 << 1;
        QTest::newRow("practice: double on listen talks") << "practice" << 1 << "P R1000 P R1100" << 2 << 1;
        QTest::newRow("practice: double on talk ends") << "practice" << 2 << "P R1000 P R1100" << 0 << 1;
        QTest::newRow("practice: long press does nothing") << "practice" << 0 << "P W400 R5000" << 0 << 1;
        QTest::newRow("omitted stays omitted") << "lecture" << 3 << "P R1000 P R1100" << 3 << 1;
        QTest::newRow("group: long press selects only") << "group" << 2 << "P W400 R5000" << 0 << 1;
    }
    void gestures()
    {
        QFETCH(QString, mode);
        QFETCH(int, start);
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(int, mixes);
        setMode(mode);
        StudentFrame *f = frames().first();
        f->setStatus(start);
        const quint32 before = sequence();
        play(f, script);
        // The wait outlasts the single-click delay, so a pending single click has acted before the
        // checks.
        QTest::qWait(StudentFrame::SingleClickDelayMs + 100);
        QCOMPARE(f->status, status);
        QCOMPARE(int(sequence() - before), mixes);
        // Selection is expected only in group mode, and only from the scripts that hold for 400
        // ms.
        QCOMPARE(f->property("selected").toBool(), mode == "group" && script.contains("W400"));
    }

    // After a double the frame forgets the release time and stops its click timer, so the second
    // release of the double cannot also act as a single click.
    void lastReleaseIsForgottenAfterADouble()
    {
        StudentFrame *f = frames().first();
        play(f, "P R7000");
        QCOMPARE(f->property("lastRelease").toULongLong(), 7000ull);
        play(f, "P R7100");
        QCOMPARE(f->property("lastRelease").toULongLong(), 0ull);
        QVERIFY(!f->clickTimer.isActive());
    }

    // While the box is movable a double changes nothing and sends no mix, but a long press still
    // omits, giving status 3.
    void doubleClickIsOffWhileMovable()
    {
        StudentFrame *f = frames().first();
        w->visibleStationBoxes().first()->setMovable(true);
        const quint32 before = sequence();
        play(f, "P R1000 P R1100");
        QCOMPARE(f->status, 0);
        QCOMPARE(sequence(), before);
        // Long presses and single clicks still act.
        play(f, "P W400 R5000");
        QCOMPARE(f->status, 3);
    }

    // Status is checked while the button is still held; the last release only ends the press.
    void longPressOnlyOnThePlayView()
    {
        StudentFrame *f = frames().first();
        w->ui->titleStackedWidget->setCurrentWidget(w->ui->titleRoomSetupPage);
        play(f, "P W400");
        QCOMPARE(f->status, 0);
        play(f, "R1000");
    }

    void practiceAttendsToOneStudent_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("others");
        QTest::newRow("practice") << "practice" << 0;
        QTest::newRow("group") << "group" << 0;
        QTest::newRow("performance") << "performance" << 1;
        QTest::newRow("lecture") << "lecture" << 1;
    }
    // After the double on the first frame, the practice and group rows expect the other listening
    // frames to drop to 0, while the performance and lecture rows expect them to stay at 1.
    void practiceAttendsToOneStudent()
    {
        QFETCH(QString, mode);
        QFETCH(int, others);
        setMode(mode);
        const auto all = frames();
        for (StudentFrame *f : all)
            f->setStatus(1);
        play(all[0], "P R1000 P R1100");
        QCOMPARE(all[0]->status, 2);
        for (int i = 1; i < all.size(); ++i)
            QCOMPARE(all[i]->status, others);
    }

    // A call stays while the called student is talked to and is cleared when the talk ends.
    void callingStudentIsTalkedTo()
    {
        setMode("practice");
        StudentBox *box = w->visibleStationBoxes().first();
        StudentFrame *f = box->ui->studentFrame;
        box->setStatusProperty("yellowStatus", true);
        play(f, "P R1000 P R1100");
        QCOMPARE(f->status, 2);
        QCOMPARE(f->property("yellowStatus").toBool(), true);
        // Ending the talk clears the call.
        play(f, "P R2000 P R2100");
        QCOMPARE(f->status, 0);
        QCOMPARE(f->property("yellowStatus").toBool(), false);
    }

    // The single click acts only after its delay, hence the retrying compare; once no call is left
    // the clear-calls button hides.
    void singleClickClearsTheCall()
    {
        StudentBox *box = w->visibleStationBoxes().first();
        box->setStatusProperty("yellowStatus", true);
        QVERIFY(!w->ui->clearCallsButton->isHidden());
        play(box->ui->studentFrame, "P R1000");
        QTRY_COMPARE(box->ui->studentFrame->property("yellowStatus").toBool(), false);
        QVERIFY(w->ui->clearCallsButton->isHidden());
    }

    // Frames 0 and 2 share group 6, so a double on frame 0 sets both to 1 and draws the same
    // picture; frame 3 in group 1 and frame 1 with no group stay at 0.
    void groupSharesTheStatus()
    {
        setMode("group");
        const auto all = frames();
        all[0]->setGroup(6);
        all[2]->setGroup(6);
        all[3]->setGroup(1);
        play(all[0], "P R1000 P R1100");
        QCOMPARE(all[0]->status, 1);
        QCOMPARE(all[2]->status, 1);
        QCOMPARE(all[2]->statusLabel->pixmap(Qt::ReturnByValue).toImage(),
                 all[0]->statusLabel->pixmap(Qt::ReturnByValue).toImage());
        QCOMPARE(all[1]->status, 0);
        QCOMPARE(all[3]->status, 0);
    }

    // The selected frames have groups 7, 3 and none; the checks expect a button for group 3, then
    // one for group 7, and none for the frame with no group.
    void selectionShowsTheGroupButtons()
    {
        setMode("group");
        const auto all = frames();
        all[1]->setGroup(3);
        all[3]->setGroup(7);
        all[3]->setSelected(true);
        all[1]->setSelected(true);
        all[0]->setSelected(true);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->groupActionPage);
        QPushButton *buttons[] = {w->ui->groupActionButton_00, w->ui->groupActionButton_01,
                                  w->ui->groupActionButton_02, w->ui->groupActionButton_04,
                                  w->ui->groupActionButton_05};
        QVERIFY(!buttons[0]->isHidden());
        QCOMPARE(buttons[0]->property("group").toInt(), 3);
        QCOMPARE(buttons[0]->property("color").value<QColor>(), QColor(0, 255, 255));
        QVERIFY(!buttons[1]->isHidden());
        QCOMPARE(buttons[1]->property("group").toInt(), 7);
        QCOMPARE(buttons[1]->property("color").value<QColor>(), QColor(255, 255, 0));
        for (int k = 2; k < 5; ++k)
            QVERIFY(buttons[k]->isHidden());
        QCOMPARE(all[1]->nameLabel->property("selected").toBool(), true);

        for (StudentFrame *f : {all[1], all[3]})
            f->setSelected(false);
        // With only the ungrouped frame selected the footer stays on the group page, but every
        // group button hides; deselecting it returns the footer to the play page.
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->groupActionPage);
        for (QPushButton *b : buttons)
            QVERIFY(b->isHidden());
        all[0]->setSelected(false);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerPlayPage);
    }

    // The name area at (80, 10) turns blue when selected and white when not.
    void selectionLooks()
    {
        StudentFrame *f = frames().first();
        f->setSelected(true);
        QCOMPARE(f->grab().toImage().pixelColor(80, 10), QColor(0x11, 0x6c, 0xd6));
        f->setSelected(false);
        QCOMPARE(f->grab().toImage().pixelColor(80, 10), QColor(Qt::white));
    }

    // In the room layout the teacher drags tiles by their students: a release
    // after the pointer went past the drag distance ends the drag and is no
    // click, so the talk and the call go on. Without such a move the release
    // still clicks, also after a long press.
    void dragIsNoClick_data()
    {
        QTest::addColumn<int>("split");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<int>("hold");
        QTest::addColumn<bool>("clicks");
        // The rows cover a drag on a whole box and on a half, a drag after a 400 ms hold, and two
        // cases that must stay clicks: a move of (3, 2) and a still long press.
        QTest::newRow("a drag") << 0 << QPoint(200, 80) << 0 << false;
        QTest::newRow("a drag by a half") << 1 << QPoint(200, 80) << 0 << false;
        QTest::newRow("a slow drag") << 0 << QPoint(0, 80) << 400 << false;
        QTest::newRow("a click") << 0 << QPoint(0, 0) << 0 << true;
        QTest::newRow("a tremble under the drag distance") << 0 << QPoint(3, 2) << 0 << true;
        QTest::newRow("a long press") << 0 << QPoint(0, 0) << 400 << true;
    }
    void dragIsNoClick()
    {
        QFETCH(int, split);
        QFETCH(QPoint, by);
        QFETCH(int, hold);
        QFETCH(bool, clicks);
        useClass(split);
        StudentBox *box = w->visibleStationBoxes().at(1);
        StudentFrame *f = split ? box->ui->studentBoxFrameSplit_0 : box->ui->studentFrame;
        f->setStatus(StudentFrame::Talk);
        box->setStatusProperty("yellowStatus", true);
        w->enterRoomLayoutMode();
        const QPoint start = box->pos();
        const quint32 before = sequence();

        QWidget *room = w->ui->onlyPage;
        const QPoint grip = f->mapTo(room, QPoint(20, 20));
        hand::press(room, grip, 1000);
        if (hold)
            QTest::qWait(hold);
        // Moves in four equal steps to the end point, e.g. a move of (200, 80) passes (50, 20),
        // (100, 40), (150, 60) and (200, 80).
        for (int i = 1; i <= 4; ++i)
            hand::moveTo(room, grip + by * i / 4, 1000 + i);
        // The release timestamp adds the hold time, so a held gesture ends later on the input
        // clock as well.
        hand::release(room, grip + by, 1100 + ulong(hold));
        QTest::qWait(StudentFrame::SingleClickDelayMs + 100);

        // A click must leave the box in place, end the talk, clear the call and send one mix; a
        // drag moves the box and keeps all three.
        QCOMPARE(box->pos() == start, clicks);
        QCOMPARE(f->status, clicks ? 0 : 2);
        QCOMPARE(f->property("yellowStatus").toBool(), !clicks);
        QCOMPARE(int(sequence() - before), clicks ? 1 : 0);
    }

    // The whole station's status picture lies over the student's frame;
    // clicks on it are the student's.
    void statusPictureTakesTheStudentsClicks()
    {
        setMode("practice");
        StudentBox *box = w->visibleStationBoxes().first();
        StudentFrame *f = box->ui->studentFrame;
        QWidget *picture = box->ui->headphoneLabel;
        const QPoint middle = picture->rect().center();

        hand::click(picture, middle, 1000);
        hand::click(picture, middle, 1200);
        QCOMPARE(f->status, 1);
        QCOMPARE(f->statusLabel->pixmap(Qt::ReturnByValue).toImage(), statusPicture(1).toImage());

        box->setStatusProperty("yellowStatus", true);
        hand::click(picture, middle, 5000);
        QTRY_COMPARE(f->status, 0);
        QCOMPARE(f->property("yellowStatus").toBool(), false);
    }

    // A split class shows two frames per box, eight in all, with sub-indexes 1 and 2 for the first
    // box's halves; a double on the second half talks only there.
    void splitHalvesActAlone()
    {
        useClass(1);
        const auto all = frames();
        QCOMPARE(all.size(), 8);
        QCOMPARE(all[0]->subIndex, 1);
        QCOMPARE(all[1]->subIndex, 2);
        play(all[1], "P R1000 P R1100");
        QCOMPARE(all[1]->status, 2);
        QCOMPARE(all[0]->status, 0);
    }
};

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestStudentFrame)
#include "tst_studentframe.moc"
