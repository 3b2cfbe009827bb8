// The room plan in the real window on a fresh database: refreshes, the
// automatic and newly-online placements, the layout copy, the two set-up
// views with their Done buttons, and the marks the link sets on the tiles.
#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/settings/settingsexpanded.h"
#include "stationrows.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using Row = StationRow;

namespace {

// The live store, noting each station it is asked to add while one of its
// station visits is still running. With rowsBeforeFailure set, a station
// visit breaks off after that many rows and reports the failure, as a read
// that meets a damaged page does.
class WatchedStore : public WelkoDatabase
{
public:
    // Counts addStudentBox calls made while at least one forEachStation is still running.
    int addedDuringVisit = 0;
    // −1 passes every row through; a value of zero or more lets only that many rows reach the
    // visitor.
    int rowsBeforeFailure = -1;

    bool forEachStation(int classId, const StationVisitor &visitor) override
    {
        // A depth counter rather than a flag, so that nested visits keep the count correct.
        ++visiting;
        int seen = 0;
        const bool ok = WelkoDatabase::forEachStation(classId, [&](const Station &s) {
            // seen counts every row the base store delivers, including those held back, so the
            // return value can tell that rows were cut off.
            if (rowsBeforeFailure < 0 || seen++ < rowsBeforeFailure)
                visitor(s);
        });
        --visiting;
        // A read fails when the base read failed or more rows arrived than the limit allows: two
        // stations with a limit of 1 give seen = 2 > 1, hence false. A class with no more rows
        // than the limit still reads as whole.
        return ok && (rowsBeforeFailure < 0 || seen <= rowsBeforeFailure);
    }
    void addStudentBox(int port, int x, int y, int classId) override
    {
        // Counted before forwarding, so the add still reaches the real store and the result can be
        // checked afterwards.
        if (visiting)
            ++addedDuringVisit;
        WelkoDatabase::addStudentBox(port, x, y, classId);
    }

private:
    int visiting = 0;
};

} // namespace

// One shown MainWindow serves every test; cleanup() returns it to an empty default class between
// tests, so each test builds its own class with makeClass.
class TestRoomPlan : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    // Ids of the classes makeClass created, deleted again in cleanup().
    QList<int> classes;

    // Reads w->db on each call, so the store swap in copyLayoutAfterTheVisit is also seen by sql()
    // and rows().
    WelkoDatabase *db() { return w->db; }

    // Runs raw SQL on the window's connection and fails the test with the statement's text if it
    // does not execute.
    void sql(const QString &statement)
    {
        QSqlQuery q(db()->database());
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }

    // A class of the default teacher with stations at the given places; it is
    // made the current one.
    int makeClass(int split, const QList<Row> &stations)
    {
        // The name takes the count of classes made so far, so every class gets a different name;
        // teacher 1 is the default teacher.
        const int id = db()->addClass(QStringLiteral("Test %1").arg(classes.size()), 1, "music", split);
        classes << id;
        for (const Row &r : stations)
            db()->addStudentBox(r.port, r.x, r.y, id);
        // Only makes the class current; callers run refreshStations or a layout call themselves to
        // show it.
        w->activeClassId = id;
        return id;
    }

    QList<Row> rows(int classId)
    {
        return testsupport::stationRows(db(), classId);
    }

    // Each datagram the window sends raises this number, so tests count sends by its difference.
    quint32 sequence() const { return w->statePacket.sequence; }

    // Searches only the visible boxes, so a pooled box still holding an old station number is not
    // found; nullptr when no box is shown for the port.
    StudentBox *boxOf(int port)
    {
        for (StudentBox *b : w->visibleStationBoxes())
            if (b->stationNumber == port)
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
        w->show();
        w->activateWindow();
        // Later tests check keyboard focus in the name edits, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    void cleanupTestCase() { delete w; }

    void cleanup()
    {
        // Boxes are reused: no student's status may reach the next test.
        for (StudentBox *b : w->stationBoxes)
            for (StudentFrame *f : b->findChildren<StudentFrame *>())
                f->setStatus(StudentFrame::None);
        // Leaves the room-layout or assignment view before the data goes, so no view outlives its
        // class.
        w->leaveSetupModes();
        for (int id : classes)
            db()->deleteClass(id);
        classes.clear();
        // Class 1 is the default class whose stations the copy tests add; emptying it keeps one
        // test's rows out of the next.
        sql("DELETE FROM station WHERE class = 1;");
        sql("DELETE FROM student WHERE class = 1;");
        w->activeClassId = 1;
        w->statePacket.onlineMask = 0;
        // Refreshing the now empty default class hides every box again, which
        // startsWith32HiddenBoxes and the pool-order checks rely on.
        w->refreshStations();
    }

    void startsWith32HiddenBoxes()
    {
        // Before any refresh the window holds a pool of 32 boxes, hidden, on the only page and
        // with no station id.
        QCOMPARE(int(w->stationBoxes.size()), 32);
        for (StudentBox *b : w->stationBoxes) {
            QVERIFY(b->isHidden());
            QCOMPARE(b->parentWidget(), w->ui->onlyPage);
            QCOMPARE(b->stationId, 0);
        }
    }

    void refreshReusesBoxesInOrder()
    {
        QList<Row> ten;
        for (int p = 1; p <= 10; ++p)
            ten << Row{p, 32 * p, 16};
        makeClass(0, ten);
        w->refreshStations();
        QCOMPARE(w->visibleStationBoxes().size(), 10);

        // A second class with three stations shows whether a refresh takes boxes from the front of
        // the pool and hides the other seven.
        makeClass(0, {{4, 32, 16}, {9, 224, 16}, {2, 416, 96}});
        w->refreshStations();
        const QList<StudentBox *> shown = w->visibleStationBoxes();
        QCOMPARE(shown.size(), 3);
        auto it = w->stationBoxes.begin();
        // The three boxes shown are the first three of the pool, filled in the store's row order,
        // not by port.
        for (int i = 0; i < 3; ++i, ++it)
            QCOMPARE(shown[i], *it);
        QCOMPARE(shown[0]->stationNumber, 4);
        QCOMPARE(shown[1]->pos(), QPoint(224, 16));
        QCOMPARE(shown[2]->stationNumber, 2);
        QCOMPARE(shown[2]->pos(), QPoint(416, 96));
        QCOMPARE(int(w->stationBoxes.size()), 32);
    }

    void refreshAddsBoxesBeyond32()
    {
        QList<Row> many;
        // 34 rows with ports wrapping at 32, so the last two reuse ports 1 and 2; positions are 16
        // × (i mod 8) across and 80 × (i div 8) down.
        for (int i = 0; i < 34; ++i)
            many << Row{i % 32 + 1, 16 * (i % 8), 80 * (i / 8)};
        makeClass(0, many);
        w->refreshStations();
        // The pool grows by exactly the two boxes needed, and the added box sits on the same page
        // as the others.
        QCOMPARE(int(w->stationBoxes.size()), 34);
        QCOMPARE(w->visibleStationBoxes().size(), 34);
        QCOMPARE(w->stationBoxes.back()->parentWidget(), w->ui->onlyPage);
        w->refreshStations();
        // A second refresh of the same class reuses the grown pool instead of growing it again.
        QCOMPARE(int(w->stationBoxes.size()), 34);
    }

    void refreshSendsTwoDatagrams()
    {
        makeClass(0, {{1, 32, 16}});
        const quint32 before = sequence();
        w->refreshStations();
        // One refresh raises the sequence by 2, which means two datagrams go out.
        QCOMPARE(sequence(), before + 2);
    }

    void emptyClassKeepsTheSplitField()
    {
        makeClass(1, {{1, 32, 16}});
        w->refreshStations();
        QCOMPARE(quint32(w->statePacket.classSplit), 1u);
        makeClass(0, {});
        w->refreshStations();
        QVERIFY(w->visibleStationBoxes().isEmpty());
        // An empty class leaves the last split value in the state packet instead of resetting it.
        QCOMPARE(quint32(w->statePacket.classSplit), 1u);
    }

    void refreshFillsTheTile_data()
    {
        QTest::addColumn<int>("split");
        QTest::newRow("whole") << 0;
        QTest::newRow("split") << 1;
    }
    void refreshFillsTheTile()
    {
        QFETCH(int, split);
        const int id = makeClass(split, {{5, 224, 96}});
        int station = 0, s0 = 0, s1 = 0;
        // Fetches the id of the single station and of its two students, so the names can be set
        // and the frames' student ids checked.
        db()->forEachStation(id, [&](const Station &s) {
            station = s.id;
            s0 = s.student_0;
            s1 = s.student_1;
        });
        // The name holds an ampersand and markup, so the label comparisons below show it is
        // displayed as given rather than interpreted.
        db()->updateStudentNames(station, "Ana & <b>Bo</b>", "Cy");
        w->refreshStations();

        StudentBox *box = boxOf(5);
        QVERIFY(box);
        Ui::StudentBox *b = box->ui;
        QCOMPARE(box->stationId, station);
        QCOMPARE(box->split, bool(split));
        // Only the shown page depends on split; the checks below expect the labels and edits of
        // both the whole and the split pages filled whatever the split.
        QCOMPARE(b->stackedWidget->currentWidget(), split ? b->playPageSplit : b->playPage);
        QCOMPARE(quint32(w->statePacket.classSplit), quint32(split));
        QCOMPARE(b->portNumber->text(), QStringLiteral("5"));
        QCOMPARE(b->studentNumber->text(), QStringLiteral("5"));
        QCOMPARE(b->portNumberSplit_0->text(), QStringLiteral("5a"));
        QCOMPARE(b->portNumberSplit_1->text(), QStringLiteral("5b"));
        QCOMPARE(b->studentNameLabel->text(), QStringLiteral("Ana & <b>Bo</b>"));
        QCOMPARE(b->studentNameEditSplit_0->text(), QStringLiteral("Ana & <b>Bo</b>"));
        QCOMPARE(b->studentNameLabelSplit_1->text(), QStringLiteral("Cy"));
        QCOMPARE(b->studentNameEditSplit_1->text(), QStringLiteral("Cy"));
        QCOMPARE(b->studentFrame->studentId, s0);
        QCOMPARE(b->studentBoxFrameSplit_0->studentId, s0);
        QCOMPARE(b->studentBoxFrameSplit_1->studentId, s1);
        for (StudentFrame *f : {b->studentFrame, b->studentBoxFrameSplit_0, b->studentBoxFrameSplit_1})
            QCOMPARE(f->stationNumber, 5);
        QCOMPARE(box->pos(), QPoint(224, 96));
    }

    void refreshClearsGroupsOnly()
    {
        makeClass(0, {{1, 32, 16}});
        w->refreshStations();
        // One frame is given a group, a status and a status property, to see which of them a
        // refresh keeps.
        StudentFrame *f = boxOf(1)->ui->studentFrame;
        f->setGroup(4);
        f->setStatus(StudentFrame::Talk);
        boxOf(1)->setStatusProperty("greenStatus", true);
        w->refreshStations();
        // The refresh drops the group back to −1 but leaves the status and the greenStatus
        // property as they were.
        QCOMPARE(f->group, -1);
        QCOMPARE(f->status, int(StudentFrame::Talk));
        QCOMPARE(f->property("greenStatus").toBool(), true);
    }

    // Group work with two students selected, when the class changes between
    // whole and split stations (the class settings' split buttons): the
    // selected students go out of sight, and the selection goes with them,
    // with the footer's group actions, as their statuses do. Changed back,
    // nobody is selected again, and a new group takes only the students
    // selected since.
    void splitChangeEndsTheSelection_data()
    {
        QTest::addColumn<int>("split");
        QTest::newRow("whole, split and back") << 0;
        QTest::newRow("split, whole and back") << 1;
    }
    void splitChangeEndsTheSelection()
    {
        QFETCH(int, split);
        // Four whole or split stations, ports 3 to 6, in the top row.
        const int id = makeClass(split, {{3, 32, 16}, {4, 224, 16}, {5, 416, 16}, {6, 608, 16}});
        w->refreshStations();
        w->ui->groupModeButton->click();
        // The first two visible frames are selected before the split changes.
        QVector<StudentFrame *> frames = w->visibleStudentFrames();
        frames[0]->setSelected(true);
        frames[1]->setSelected(true);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->groupActionPage);

        // Changes the split to the other value and then back, checking after each change that no
        // frame is marked and that the footer has left the group actions.
        for (const int to : {1 - split, split}) {
            w->settingsExpanded->applyClassSplit(id, to);
            for (StudentBox *box : w->visibleStationBoxes())
                for (const StudentFrame *f : box->findChildren<StudentFrame *>())
                    QVERIFY2(!f->selectedMark, qPrintable(QStringLiteral("station %1").arg(box->stationNumber)));
            QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerPlayPage);
        }

        // Read again, because changing the split changes which frames are visible.
        frames = w->visibleStudentFrames();
        frames[2]->setSelected(true);
        frames[3]->setSelected(true);
        w->ui->groupActionGroupButton->click();
        QList<int> groups;
        for (const StudentFrame *f : w->visibleStudentFrames())
            groups << f->group;
        // The frames selected before the changes stay ungrouped, while the two selected afterwards
        // share one group that no other frame has.
        QCOMPARE(groups.mid(0, 2), (QList<int>{-1, -1}));
        QVERIFY(groups[2] != -1);
        QCOMPARE(groups[3], groups[2]);
        QCOMPARE(groups.count(groups[2]), 2);
    }

    void refreshSkipsPortsOutsideTheMasks()
    {
        // Ports 0, 33 and −1 lie outside 1 to 32; each is expected to give one warning, and only
        // port 7 gets a box.
        makeClass(0, {{0, 32, 16}, {7, 224, 16}, {33, 416, 16}, {-1, 608, 16}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refreshStations: skipping station .* port 0"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refreshStations: skipping station .* port 33"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refreshStations: skipping station .* port -1"));
        w->refreshStations();
        QCOMPARE(w->visibleStationBoxes().size(), 1);
        QCOMPARE(w->visibleStationBoxes().first()->stationNumber, 7);
    }

    void autoLayout_data()
    {
        // autoLayoutStations(count) adds the stations a class lacks: with a positive count,
        // stations 1 to count, capped at 32; with zero, those set in the online mask, bit i
        // meaning station i + 1; with a negative count, none.
        QTest::addColumn<QList<Row>>("existing");
        QTest::addColumn<quint32>("online");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<Row>>("added");

        QTest::newRow("a missing station takes its own cell")
            << QList<Row>{{1, 32, 16}, {3, 416, 16}} << 0u << 3 << QList<Row>{{2, 224, 16}};
        // Bits 1 and 6 stand for stations 2 and 7, which take the first two cells in that order.
        QTest::newRow("online stations when no count is given")
            << QList<Row>{} << ((1u << 1) | (1u << 6)) << 0 << QList<Row>{{2, 32, 16}, {7, 224, 16}};
        QTest::newRow("a negative count places nothing") << QList<Row>{} << 0xFFu << -1 << QList<Row>{};
        // Station 1 stays at (500, 300), and station 2 still lands on the second cell although the
        // first is free, so cells follow the cursor over the stations counted, not the free-cell
        // search.
        QTest::newRow("a station already shown keeps its place")
            << QList<Row>{{1, 500, 300}} << 0u << 2 << QList<Row>{{2, 224, 16}};
        QList<Row> all;
        const int xs[] = {32, 224, 416, 608, 800};
        for (int i = 0; i < 32; ++i)
            all << Row{i + 1, xs[i % 5], 16 + 80 * (i / 5)};
        QTest::newRow("32 stations fill seven rows") << QList<Row>{} << 0u << 32 << all;
        QTest::newRow("more than 32 stations do not exist") << QList<Row>{} << 0u << 40 << all;
    }
    void autoLayout()
    {
        QFETCH(QList<Row>, existing);
        QFETCH(quint32, online);
        QFETCH(int, count);
        QFETCH(QList<Row>, added);
        const int id = makeClass(0, existing);
        w->statePacket.onlineMask = online;
        const quint32 before = sequence();
        w->autoLayoutStations(count);
        // The store lists the existing rows first and the added ones after them in placement
        // order.
        QCOMPARE(rows(id), existing + added);
        QCOMPARE(w->visibleStationBoxes().size(), existing.size() + added.size());
        for (const Row &r : existing + added)
            QCOMPARE(boxOf(r.port)->pos(), QPoint(r.x, r.y));
        // A layout run raises the sequence by 4 even when it adds nothing.
        QCOMPARE(sequence(), before + 4);
    }

    void newlyOnline_data()
    {
        QTest::addColumn<QList<Row>>("existing");
        QTest::addColumn<quint32>("online");
        QTest::addColumn<QList<Row>>("added");
        // Mask 0b110 means stations 2 and 3 are online; each takes the first free cell not covered
        // by a tile, so they follow station 1.
        QTest::newRow("next to a box") << QList<Row>{{1, 32, 16}} << 0b110u
                                       << QList<Row>{{2, 224, 16}, {3, 416, 16}};
        // A box at (112, 48) blocks the first two cells, so station 2 goes to the third.
        QTest::newRow("a box between two cells") << QList<Row>{{1, 112, 48}} << 0b10u
                                                 << QList<Row>{{2, 416, 16}};
        QTest::newRow("online and shown is not added again") << QList<Row>{{1, 32, 16}} << 0b1u
                                                             << QList<Row>{};
        // The top bit alone is station 32, placed on the first cell of an empty room.
        QTest::newRow("station 32") << QList<Row>{} << 0x80000000u << QList<Row>{{32, 32, 16}};
    }
    void newlyOnline()
    {
        QFETCH(QList<Row>, existing);
        QFETCH(quint32, online);
        QFETCH(QList<Row>, added);
        const int id = makeClass(0, existing);
        w->refreshStations();
        w->statePacket.onlineMask = online;
        // Adds a station for each online bit that has no visible box, at the first free cell at
        // that moment.
        w->addNewlyOnlineStations();
        QCOMPARE(rows(id), existing + added);
        for (const Row &r : added)
            QCOMPARE(boxOf(r.port)->pos(), QPoint(r.x, r.y));
    }

    void newlyOnlineWithNoFreeCell()
    {
        // A tile on every cell of the grid leaves no place for station 32.
        QList<Row> grid;
        const int xs[] = {32, 224, 416, 608, 800};
        for (int i = 0; i < 40; ++i)
            grid << Row{i % 31 + 1, xs[i % 5], 16 + 80 * (i / 5)};
        const int id = makeClass(0, grid);
        w->refreshStations();
        w->statePacket.onlineMask = 0x80000000u;
        w->addNewlyOnlineStations();
        // With no free cell the online station is left out and nothing is written.
        QCOMPARE(rows(id).size(), 40);
    }

    void copyLayout()
    {
        // Stations of the default class 1, the source of the copy.
        db()->addStudentBox(3, 32, 16, 1);
        db()->addStudentBox(9, 224, 96, 1);
        const int id = makeClass(0, {});
        w->copyRoomLayoutFromDefaultClass(id);
        QCOMPARE(rows(id), (QList<Row>{{3, 32, 16}, {9, 224, 96}}));
        int students = 0;
        db()->forEachStudent(id, [&](const Student &s) {
            ++students;
            QVERIFY(s.name == "Student 3" || s.name == "Student 9");
        });
        // Two students for each copied station, each named after its station's port.
        QCOMPARE(students, 4);
    }

    // The stations are read whole before the first is added: nothing is
    // written while the store's query is open. A read that breaks off copies
    // none of them: part of the room would make the class look laid out for
    // good.
    void copyLayoutAfterTheVisit_data()
    {
        QTest::addColumn<int>("rowsBeforeFailure");
        QTest::addColumn<QList<Row>>("copied");
        QTest::newRow("whole read") << -1 << QList<Row>{{3, 32, 16}, {9, 224, 96}};
        QTest::newRow("read breaks off") << 1 << QList<Row>{};
    }
    void copyLayoutAfterTheVisit()
    {
        QFETCH(int, rowsBeforeFailure);
        QFETCH(QList<Row>, copied);
        db()->addStudentBox(3, 32, 16, 1);
        db()->addStudentBox(9, 224, 96, 1);
        const int id = makeClass(0, {});
        // The live store is closed and a WatchedStore opened in its place; after the copy the live
        // store is put back and reopened before the checks.
        WelkoDatabase *live = w->db;
        live->closeDatabase();
        WatchedStore watched;
        watched.rowsBeforeFailure = rowsBeforeFailure;
        QVERIFY(watched.initializeDatabase());
        w->db = &watched;
        if (copied.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^copyRoomLayoutFromDefaultClass: "));
        w->copyRoomLayoutFromDefaultClass(id);
        w->db = live;
        watched.closeDatabase();
        QVERIFY(live->initializeDatabase());
        // Zero means every add came after the station read had finished.
        QCOMPARE(watched.addedDuringVisit, 0);
        QCOMPARE(rows(id), copied);
        // A copy that breaks off leaves the class without students, as before it.
        QCOMPARE(w->classHasNoStudents(id), copied.isEmpty());
    }

    void copyLayoutOnlyIntoAnEmptyClass()
    {
        db()->addStudentBox(3, 32, 16, 1);
        const int id = makeClass(0, {});
        w->copyRoomLayoutFromDefaultClass(id);
        // The second copy finds the class already holding a station and adds nothing.
        w->copyRoomLayoutFromDefaultClass(id);
        QCOMPARE(rows(id).size(), 1);
    }

    void copyLayoutNotAfterAFailedRead()
    {
        db()->addStudentBox(3, 32, 16, 1);
        const int id = makeClass(0, {});
        // With the store closed the student read fails, which the copy treats as a reason to write
        // nothing.
        db()->closeDatabase();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed for each student"));
        w->copyRoomLayoutFromDefaultClass(id);
        QVERIFY(db()->initializeDatabase());
        QVERIFY(rows(id).isEmpty());
    }

    void copyLayoutSkipsPortsOutsideTheMasks()
    {
        // Port 40 lies outside the masks and is skipped with a warning; port 4 is copied with its
        // place.
        db()->addStudentBox(40, 32, 16, 1);
        db()->addStudentBox(4, 224, 16, 1);
        const int id = makeClass(0, {});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("copyRoomLayoutFromDefaultClass: skipping .* port 40"));
        w->copyRoomLayoutFromDefaultClass(id);
        QCOMPARE(rows(id), (QList<Row>{{4, 224, 16}}));
    }

    void roomLayoutView()
    {
        // The drop-down's entry, as the teacher reaches the view.
        QWidget *menu = w->findChild<QWidget *>("SettingsMenu", Qt::FindDirectChildrenOnly);
        QVERIFY(menu);
        w->showPopup(menu);
        QVERIFY(w->ui->settingsButton->isChecked());

        makeClass(1, {{1, 32, 16}, {2, 224, 16}});
        w->refreshStations();
        // Choosing the entry is expected to close the menu, uncheck the settings button and leave
        // no popup shown.
        menu->findChild<QPushButton *>("roomLayoutButton")->click();
        QVERIFY(menu->isHidden());
        QVERIFY(!w->ui->settingsButton->isChecked());
        QCOMPARE(w->shownPopup(), nullptr);
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleRoomSetupPage);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerRoomLayoutPage);
        QVERIFY(w->setupViewShown());
        // In the layout view each box can be moved and shows its split page with the port labels
        // and without the second student's icon, since the class is split.
        for (StudentBox *box : w->visibleStationBoxes()) {
            QVERIFY(box->isMovable());
            QVERIFY(!box->ui->portNumberSplit_0->isHidden());
            QVERIFY(box->ui->studentIconSplit_1->isHidden());
            QCOMPARE(box->ui->stackedWidget->currentWidget(), box->ui->playPageSplit);
        }

        // Drag station 2 down a row and confirm.
        StudentBox *box = boxOf(2);
        QWidget *frame = box->ui->studentFrameSplit;
        // Pressing at (10, 10) and moving to (10, 90) in frame coordinates drags down by 80
        // pixels, which snaps to exactly one row: 16 + 80 = 96.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 90), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &release);
        QCOMPARE(box->pos(), QPoint(224, 96));

        // Done writes the dragged places to the store and returns to the play view.
        QTest::mouseClick(w->ui->roomLayoutDoneButton, Qt::LeftButton);
        QCOMPARE(rows(classes.last()), (QList<Row>{{1, 32, 16}, {2, 224, 96}}));
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerPlayPage);
        QVERIFY(!w->setupViewShown());
        for (StudentBox *b : w->visibleStationBoxes()) {
            QVERIFY(!b->isMovable());
            QVERIFY(b->ui->portNumberSplit_0->isHidden());
            QVERIFY(!b->ui->studentIconSplit_1->isHidden());
            // An empty headphone picture here shows that no status is set on these frames.
            QVERIFY(b->ui->headphoneLabel->pixmap(Qt::ReturnByValue).isNull());
        }
    }

    void roomLayoutDoneFromTheWizard()
    {
        QWidget *complete = w->overlayNamed(QStringLiteral("WizardCompleteForm"));
        QVERIFY(complete);
        QVERIFY(complete->isHidden());
        makeClass(0, {{1, 32, 16}});
        w->refreshStations();

        // The cameFromWizard property set on the Done button makes Done show the wizard's closing
        // form and clear the property.
        w->ui->roomLayoutDoneButton->setProperty("cameFromWizard", true);
        w->enterRoomLayoutMode();
        QTest::mouseClick(w->ui->roomLayoutDoneButton, Qt::LeftButton);
        QVERIFY(complete->isVisible());
        QCOMPARE(w->shownPopup(), complete);
        QCOMPARE(w->ui->roomLayoutDoneButton->property("cameFromWizard").toBool(), false);

        w->hidePopup(complete);
        // A second pass without the property leaves the form hidden.
        w->enterRoomLayoutMode();
        QTest::mouseClick(w->ui->roomLayoutDoneButton, Qt::LeftButton);
        QVERIFY(complete->isHidden());
    }

    // Leaving a set-up view shows each whole station's status picture again:
    // a student who talks or listens goes on doing so.
    void statusPictureAfterASetupView_data()
    {
        QTest::addColumn<bool>("assignment");
        QTest::addColumn<int>("status");
        for (bool assignment : {false, true})
            for (int status : {0, 1, 2, 3})
                QTest::addRow("%s, status %d", assignment ? "station assignment" : "room layout", status)
                    << assignment << status;
    }
    void statusPictureAfterASetupView()
    {
        QFETCH(bool, assignment);
        QFETCH(int, status);
        makeClass(0, {{1, 32, 16}, {2, 224, 16}});
        w->refreshStations();
        // Only station 1 gets a status; station 2 keeps none, so its picture should stay empty.
        boxOf(1)->ui->studentFrame->setStatus(status);
        if (assignment)
            w->enterStationAssignmentMode();
        else
            w->enterRoomLayoutMode();
        QTest::mouseClick(assignment ? w->ui->stationAssignmentDoneButton : w->ui->roomLayoutDoneButton,
                          Qt::LeftButton);
        // After Done the headphone label of station 1 shows exactly the picture for its status
        // again.
        QCOMPARE(boxOf(1)->ui->headphoneLabel->pixmap(Qt::ReturnByValue).toImage(),
                 statusPicture(status).toImage());
        QVERIFY(boxOf(2)->ui->headphoneLabel->pixmap(Qt::ReturnByValue).isNull());
    }

    void stationAssignmentView_data()
    {
        QTest::addColumn<int>("split");
        QTest::newRow("whole") << 0;
        QTest::newRow("split") << 1;
    }
    void stationAssignmentView()
    {
        QFETCH(int, split);
        const int id = makeClass(split, {{1, 32, 16}, {2, 224, 16}});
        w->refreshStations();
        // The assignment view opens its first name edit with focus and the whole name selected,
        // and boxes cannot be moved in it.
        w->enterStationAssignmentMode();
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleStationAssignmentPage);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->stationAssignmentPage);
        QVERIFY(w->setupViewShown());

        const QList<StudentBox *> boxes = w->visibleStationBoxes();
        Ui::StudentBox *first = boxes[0]->ui;
        QLineEdit *firstEdit = split ? first->studentNameEditSplit_0 : first->studentNameEdit;
        QCOMPARE(first->stackedWidget->currentWidget(), split ? first->setupPageSplit : first->setupPage);
        QTRY_VERIFY(firstEdit->hasFocus());
        QCOMPARE(firstEdit->selectedText(), QStringLiteral("Student 1"));
        QCOMPARE(boxes[1]->ui->portNumberSetupSplit_1->text(), QStringLiteral("2b"));
        QVERIFY(!boxes[0]->isMovable());

        // Return walks the name edits box by box; the last one stays.
        QList<QLineEdit *> edits;
        for (StudentBox *b : boxes)
            edits += b->nameEdits();
        // One name edit per whole box and two per split box.
        QCOMPARE(edits.size(), split ? 4 : 2);
        // Only the first edits.size() entries are typed, so a whole class uses " Ana " and ""
        // alone.
        const QStringList typed{" Ana ", "", "Ö&", "Ö&"};
        for (int i = 0; i < edits.size(); ++i) {
            QTRY_VERIFY(edits[i]->hasFocus());
            edits[i]->selectAll();
            QTest::keyClick(edits[i], Qt::Key_Delete);
            QTest::keyClicks(edits[i], typed[i]);
            // Return moves the focus to the next edit, as the wait at the top of the next turn
            // checks.
            QTest::keyClick(edits[i], Qt::Key_Return);
        }
        QVERIFY(edits.last()->hasFocus());

        QTest::mouseClick(w->ui->stationAssignmentDoneButton, Qt::LeftButton);
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        QMap<int, QStringList> names;
        db()->forEachStudentStation(id, [&](const StudentStation &s) { names[s.port] = QStringList{s.name_0, s.name_1}; });
        if (split) {
            // The names are stored as typed, spaces and empty text kept.
            QCOMPARE(names[1], (QStringList{" Ana ", ""}));
            QCOMPARE(names[2], (QStringList{"Ö&", "Ö&"}));
            QCOMPARE(first->studentNameLabelSplit_0->text(), QStringLiteral(" Ana "));
        } else {
            // In a whole class only the first name is edited, so the second keeps its default
            // "Student N".
            QCOMPARE(names[1], (QStringList{" Ana ", "Student 1"}));
            QCOMPARE(names[2], (QStringList{"", "Student 2"}));
            QCOMPARE(first->studentNameLabel->text(), QStringLiteral(" Ana "));
        }
        QCOMPARE(first->stackedWidget->currentWidget(), split ? first->playPageSplit : first->playPage);
    }

    void callMarkShowsClearCalls()
    {
        makeClass(0, {{1, 32, 16}, {2, 224, 16}});
        w->refreshStations();
        QVERIFY(w->ui->clearCallsButton->isHidden());
        // Setting yellowStatus on one box shows the clear-calls button, and removing it hides the
        // button again.
        boxOf(1)->setStatusProperty("yellowStatus", true);
        QVERIFY(!w->ui->clearCallsButton->isHidden());
        boxOf(1)->setStatusProperty("yellowStatus", false);
        QVERIFY(w->ui->clearCallsButton->isHidden());
    }
};

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestRoomPlan)
#include "tst_roomplan.moc"
