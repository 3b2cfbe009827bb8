// The room plan against the simulated unit on another bench host: online and
// call marks on the tiles, stations that come online joining the plan, and
// new stations held back while a set-up view is shown.
#include "linktestsupport.h"
#include "storefixture.h"
#include "testsupport.h"

#include "app/consoleresources.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

namespace {

// The console's address, given to the simulated unit as its peer so that its datagrams come here.
const QString Console = QStringLiteral("192.0.2.1");
// The unit's address as a host-order IPv4 number, the form compared with the state packet's peer
// address once it is cast to quint32.
const quint32 UnitIp = QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address();

// Reads a mark off the whole-tile frame only; a property that was never set reads as false, so a
// fresh tile counts as unmarked.
bool mark(const StudentBox *box, const char *name)
{
    return box->ui->studentFrame->property(name).toBool();
}

} // namespace

class TestStationMarks : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    TuSim sim;
    int classId = 0;

    // Looks only at the boxes shown in the plan, so a station that has not joined yet gives
    // nullptr; the waits on boxOf(2) != nullptr depend on this.
    StudentBox *boxOf(int port)
    {
        for (StudentBox *b : w->visibleStationBoxes())
            if (b->stationNumber == port)
                return b;
        return nullptr;
    }

    // The class's stations as the database holds them, sorted so that comparisons with ascending
    // lists don't depend on the order the rows come back in.
    QList<int> ports()
    {
        QList<int> out;
        w->db->forEachStation(classId, [&](const Station &s) { out << s.port; });
        std::sort(out.begin(), out.end());
        return out;
    }

    // The unit's datagrams come twice a second; two of them have surely been
    // handled after this.
    void letTheUnitSpeak() { runEvents(1200); }

private slots:
    void initTestCase()
    {
        // The simulated unit runs on the other bench host, so exactly two are needed.
        QCOMPARE(testsupport::benchHostCount(), 2);
        initConsoleResources();
        w = new MainWindow;
        // Logged in as a class button does it: new stations join only in a
        // lesson, and the unit's copy is not asked for in one.
        w->hidePopup(w->loginSplash);
        w->ui->centralWidget->show();
        w->loginAsTeacher(1, 1, true);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(sim.start(2));
        QVERIFY(sim.command("peer " + Console));
        // Up to five seconds for the unit to be heard as the peer and for a pairing time to be
        // recorded, so every test starts against a paired unit.
        QVERIFY(waitUntil([&] { return quint32(w->statePacket.peerAddress) == UnitIp && w->heardFromUnit().lastPairingTime > 0; },
                          5000));
    }
    void cleanupTestCase()
    {
        sim.stop();
        delete w;
    }

    // Clears the unit's online and call masks and lets it report them, so no marks carry over;
    // then builds a class with stations 1, 3 and 32 in one row at y 16.
    void init()
    {
        QVERIFY(sim.command("online 0"));
        QVERIFY(sim.command("calling 0"));
        letTheUnitSpeak();
        classId = w->db->addClass("Marks", 1, "music", 0);
        w->db->addStudentBox(1, 32, 16, classId);
        w->db->addStudentBox(3, 128, 16, classId);
        w->db->addStudentBox(32, 608, 16, classId);
        // A login takes the online mask afresh.
        w->loginAsTeacher(1, classId, true);
        // A call mark stays until it is cleared, because the unit never takes it back, so it is
        // cleared here by hand.
        for (StudentBox *b : w->visibleStationBoxes())
            b->setStatusProperty("yellowStatus", false);
    }
    void cleanup()
    {
        // A test that stops inside a set-up view would otherwise leave the next test's newcomers
        // held back.
        w->leaveSetupModes();
        w->db->deleteClass(classId);
        // The test's class is gone, so the console goes back to class 1 and redraws its plan.
        w->activeClassId = 1;
        w->refreshStations();
    }

    void onlineAndCallMarks()
    {
        // Bits 0 and 31 are set, so stations 1 and 32 are online and station 3 is not; no call is
        // up yet, so the clear button stays hidden.
        QVERIFY(sim.command("online 0x80000001"));
        QVERIFY(waitUntil([&] { return mark(boxOf(1), "greenStatus"); }, 3000));
        QVERIFY(mark(boxOf(32), "greenStatus"));
        QVERIFY(!mark(boxOf(3), "greenStatus"));
        QVERIFY(w->ui->clearCallsButton->isHidden());

        // Bit 2 stands for station 3.
        QVERIFY(sim.command("calling 4"));
        QVERIFY(waitUntil([&] { return mark(boxOf(3), "yellowStatus"); }, 3000));
        QVERIFY(!w->ui->clearCallsButton->isHidden());
        // Every page of the tile carries the marks.
        QVERIFY(boxOf(3)->ui->studentBoxFrameSetupSplit_1->property("yellowStatus").toBool());

        // The unit never takes a call back; the teacher clears it.
        QVERIFY(sim.command("calling 0"));
        letTheUnitSpeak();
        QVERIFY(mark(boxOf(3), "yellowStatus"));

        // Only bit 0 is left, so station 32 loses its mark while station 1 keeps its own.
        QVERIFY(sim.command("online 1"));
        QVERIFY(waitUntil([&] { return !mark(boxOf(32), "greenStatus"); }, 3000));
        QVERIFY(mark(boxOf(1), "greenStatus"));
    }

    // A station that comes online joins the room plan, and the database with
    // it goes to the unit.
    void newlyOnlineStationsJoin()
    {
        sim.forget();
        // Bits 0, 1, 2 and 31: station 2 is online but has no tile yet, so it has to join.
        QVERIFY(sim.command("online 0x80000007"));
        QVERIFY(waitUntil([&] { return boxOf(2) != nullptr; }, 3000));
        QCOMPARE(ports(), (QList<int>{1, 2, 3, 32}));
        // The first free cell: station 1 covers the first, station 3 the
        // second.
        QCOMPARE(boxOf(2)->pos(), QPoint(416, 16));
        QVERIFY(waitUntil([&] { return mark(boxOf(2), "greenStatus"); }, 3000));
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000007u);

        const QJsonObject got = sim.waitFor(
            [](const QJsonObject &o) { return o.value("event") == "received" && o.value("name") == "backup.db"; },
            5000);
        QVERIFY(got.value("crcOk").toBool());
        const QString scratch = qEnvironmentVariable("TEST_TMPDIR");
        QVERIFY(!scratch.isEmpty());
        const QString wire = scratch + QStringLiteral("/received.bin");
        QVERIFY(sim.command("file save " + wire));
        const QString unitCopy = scratch + QStringLiteral("/unit.db");
        // The first eight bytes of what came over the wire are dropped, and the rest is opened as
        // the unit's copy of the database.
        QVERIFY(testsupport::writeFile(unitCopy, testsupport::readFile(wire).mid(8)));
        const Rows stations = sqlRows(unitCopy, QStringLiteral("SELECT port, x, y FROM station WHERE class = ? ORDER BY port"),
                                      {classId});
        // Rows are in port order 1, 2, 3, 32, so index 1 is the newcomer, stored at the cell it
        // was given on screen.
        QCOMPARE(stations.value(1), row({2, 416, 16}));
        QCOMPARE(stations.size(), 4);
    }

    // Group work goes on while a station comes online: the newcomer joins
    // ungrouped and nobody else leaves their group or its name.
    void groupsStayWhenAStationComesOnline()
    {
        // Group mode with the Duet preset puts stations 1 and 3 in group 0 and leaves station 32
        // ungrouped, as the checks below expect.
        QTest::mouseClick(w->ui->groupModeButton, Qt::LeftButton);
        QTest::mouseClick(w->ui->groupPresetRecallButton, Qt::LeftButton);
        QTest::mouseClick(w->groupPresetRecallForm->findChild<QPushButton *>(QStringLiteral("duetButton")),
                          Qt::LeftButton);
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Duet"));

        QVERIFY(sim.command("online 0x80000007"));
        QVERIFY(waitUntil([&] { return boxOf(2) != nullptr; }, 3000));
        QCOMPARE(boxOf(1)->ui->studentFrame->group, 0);
        QCOMPARE(boxOf(3)->ui->studentFrame->group, 0);
        QCOMPARE(boxOf(32)->ui->studentFrame->group, -1);
        QCOMPARE(boxOf(2)->ui->studentFrame->group, -1);
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Duet"));
        QVERIFY(w->ui->groupModeButton->isChecked());
        // Back to lecture mode, so the next test does not start in group mode.
        QTest::mouseClick(w->ui->lectureModeButton, Qt::LeftButton);
    }

    void heldBackWhileSettingUp_data()
    {
        QTest::addColumn<bool>("assignment");
        QTest::newRow("station assignment") << true;
        QTest::newRow("room layout") << false;
    }
    void heldBackWhileSettingUp()
    {
        QFETCH(bool, assignment);
        // Bits 0, 2 and 31 are stations 1, 3 and 32, which are all in the plan already, so nothing
        // joins and the mask is simply recorded.
        QVERIFY(sim.command("online 0x80000005"));
        letTheUnitSpeak();
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000005u);

        if (assignment) {
            w->enterStationAssignmentMode();
            QLineEdit *edit = boxOf(1)->ui->studentNameEdit;
            QTRY_VERIFY(edit->hasFocus());
            QTest::keyClicks(edit, "Typed, not saved");
        } else {
            w->enterRoomLayoutMode();
            boxOf(3)->move(400, 400);
        }

        // Station 2 comes online while the set-up view is open.
        QVERIFY(sim.command("online 0x80000007"));
        letTheUnitSpeak();
        QCOMPARE(ports(), (QList<int>{1, 3, 32}));
        // The held-back mask is not taken up, so joining happens later, when the view closes.
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000005u);
        if (assignment)
            QCOMPARE(boxOf(1)->ui->studentNameEdit->text(), QStringLiteral("Typed, not saved"));
        else
            QCOMPARE(boxOf(3)->pos(), QPoint(400, 400));

        // Leaving the view lets station 2 join, while the name typed in the assignment view is
        // saved and the tile moved in the layout view keeps its new place.
        QTest::mouseClick(assignment ? w->ui->stationAssignmentDoneButton : w->ui->roomLayoutDoneButton,
                          Qt::LeftButton);
        QVERIFY(waitUntil([&] { return boxOf(2) != nullptr; }, 3000));
        QCOMPARE(ports(), (QList<int>{1, 2, 3, 32}));
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000007u);
        if (assignment)
            QCOMPARE(boxOf(1)->ui->studentNameLabel->text(), QStringLiteral("Typed, not saved"));
        else
            QCOMPARE(boxOf(3)->pos(), QPoint(400, 400));
    }

    // When the unit goes quiet, both marks go and the clear-calls button hides; it takes longer
    // than the other waits, hence the seven-second limit.
    void silenceClearsTheMarks()
    {
        QVERIFY(sim.command("online 1"));
        QVERIFY(sim.command("calling 1"));
        QVERIFY(waitUntil([&] { return mark(boxOf(1), "yellowStatus"); }, 3000));
        QVERIFY(sim.command("silent on"));
        QVERIFY(waitUntil([&] { return !mark(boxOf(1), "greenStatus"); }, 7000));
        QVERIFY(!mark(boxOf(1), "yellowStatus"));
        QVERIFY(w->ui->clearCallsButton->isHidden());
        QVERIFY(sim.command("silent off"));
        QVERIFY(waitUntil([&] { return mark(boxOf(1), "greenStatus"); }, 3000));
    }
};

// QTEST_MAIN provides main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestStationMarks)
#include "tst_stationmarks.moc"
