// The lab modes in the real window: which mix the buttons select, what each
// mode button resets, omitted students across lecture, practice and group
// work, the student state list logged in and out, the looks per class type,
// and Clear Calls.
#include "labwindow.h"

#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "labcontrol/mixmaster.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlDriver>
#include <QTest>

#include <sqlite3.h>

// Drives the real main window, reached through a LabWindow harness, through its mode buttons and
// checks what each action leaves behind: checked buttons, shown pages, statuses, selections, icons
// and the state packet. Each test reads the packet sequence number before and after one action, so
// the difference tells how many packets that action sent. init resets the shared window to a
// four-station lecture before every test, and enter turns a named start state into the clicks that
// reach it. Small helpers turn labels and icons into images for pixel comparison and read single
// routing bits. ClassLookups counts class-row queries through an SQLite statement trace.
Q_DECLARE_METATYPE(StudentStateList)

namespace QTest {
// QCOMPARE prints both sides through this specialisation when two lists differ. Each entry shows
// station, state, subIndex, group, stateA and stateB in that order, for example {3,1,1,-1,1,2},
// and entries are joined by spaces.
template<>
char *toString(const StudentStateList &list)
{
    QStringList items;
    for (const StudentState &s : list)
        items << QStringLiteral("{%1,%2,%3,%4,%5,%6}")
                     .arg(s.station)
                     .arg(s.state)
                     .arg(s.subIndex)
                     .arg(s.group)
                     .arg(s.stateA)
                     .arg(s.stateB);
    // The string is copied with qstrdup because QTest frees the result with delete[], and the
    // qPrintable buffer dies at the end of this statement.
    return qstrdup(qPrintable(items.join(' ')));
}
} // namespace QTest

namespace {

// Labels are compared by pixel content. ReturnByValue selects the overload that returns the pixmap
// itself rather than a pointer to it.
QImage picture(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// Both icons are rendered at the same fixed size and mode, so they compare equal when the same
// image backs the requested state.
QImage iconPicture(const QIcon &icon, QIcon::State state)
{
    return icon.pixmap(QSize(40, 40), QIcon::Normal, state).toImage();
}

// A routing bit of the packet: source x of row r.
bool routed(const StatePacket::RoutingMatrix &m, int row, int source)
{
    // Each row packs 32 sources per word, so source 64 is bit 0 of word 2. The word is cast to
    // quint32 so the shift is unsigned.
    return (quint32(m[row][source / 32]) >> (source % 32)) & 1u;
}

// Counts the class look-ups the data store runs while it lives, from the
// statements its connection starts.
class ClassLookups
{
public:
    // The trace is installed only when the Qt driver's native handle is reported as "sqlite3*".
    // Otherwise handle stays null, watching() returns false, and the test fails instead of
    // counting zero.
    explicit ClassLookups(WelkoDatabase *db)
    {
        const QVariant h = db->database().driver()->handle();
        if (qstrcmp(h.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3 *const *>(h.constData());
        if (handle)
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &ClassLookups::started, this);
    }
    // The callback carries this as its context, so the trace must be removed before the object
    // goes away.
    ~ClassLookups()
    {
        if (handle)
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }
    // Copies are forbidden because a destroyed copy would remove the trace the original still
    // relies on.
    ClassLookups(const ClassLookups &) = delete;
    ClassLookups &operator=(const ClassLookups &) = delete;

    bool watching() const { return handle != nullptr; }
    // The test reads this directly. It grows only while the trace is installed.
    int count = 0;

private:
    // SQLITE_TRACE_STMT passes the statement's unexpanded SQL text as the last argument, each time
    // a statement starts running. Only text that begins with the class-by-id query is counted, and
    // SQLite ignores the returned 0.
    static int started(unsigned, void *self, void *, void *sql)
    {
        if (QByteArray(static_cast<const char *>(sql)).startsWith("SELECT * FROM class WHERE id"))
            ++static_cast<ClassLookups *>(self)->count;
        return 0;
    }

    sqlite3 *handle = nullptr;
};

} // namespace

// One LabWindow serves every test in this class. Tests must therefore leave the window usable,
// which is why some restore fields before they compare.
class TestLabModes : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    MainWindow *w = nullptr;
    // This hidden child is handed to showPopup so that modeButtons can check that a mode change
    // closes it.
    QWidget *popup = nullptr;

    Ui_MainWindow *ui() { return w->ui; }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The check states are set without a click, so no mode button's click handler resets anything.
    // The caller then remixes by hand to see which mix this raw combination of buttons selects.
    void checkButtons(bool lecture, bool practice, bool group, bool performance)
    {
        ui()->lectureModeButton->setChecked(lecture);
        ui()->practiceModeButton->setChecked(practice);
        ui()->groupModeButton->setChecked(group);
        ui()->performanceButton->setChecked(performance);
    }

    // A start state named as the teacher would have left it.
    void enter(const QString &state)
    {
        if (state == "lecture") {
            click(ui()->lectureModeButton);
        } else if (state == "practice") {
            click(ui()->practiceModeButton);
        } else if (state == "group") {
            click(ui()->groupModeButton);
        } else if (state == "performance") {
            click(ui()->practiceModeButton);
            w->cyclePerformanceState();
            w->cyclePerformanceState();
        } else {
            QFAIL(qPrintable("no such state " + state));
        }
    }

private slots:
    // The test waits for the window to be exposed so that later simulated mouse clicks reach
    // visible widgets.
    void initTestCase()
    {
        lab = new LabWindow;
        w = lab->w;
        popup = new QWidget(w);
        popup->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { delete lab; }

    // Runs before every test and every data row. forgetLesson clears what frames remember from
    // earlier tests, such as omitted students, so no row depends on the one before.
    void init()
    {
        lab->useClass({1, 2, 3, 4});
        click(ui()->lectureModeButton);
        for (StudentFrame *f : lab->frames())
            f->forgetLesson();
    }

    // The rows fix the precedence among the buttons: lecture wins over everything, practice and
    // performance win over group, a checked performance button in practice gives mode 4, and
    // nothing checked gives mode 0.
    void theButtonsChooseTheMix_data()
    {
        QTest::addColumn<bool>("lecture");
        QTest::addColumn<bool>("practice");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("performance");
        QTest::addColumn<int>("mode");

        QTest::newRow("lecture") << true << false << false << false << 1;
        QTest::newRow("practice") << false << true << false << false << 2;
        QTest::newRow("group") << false << false << true << false << 3;
        QTest::newRow("performance in practice") << false << true << false << true << 4;
        QTest::newRow("lecture beats a checked performance button") << true << false << false << true << 1;
        QTest::newRow("practice beats group") << false << true << true << false << 2;
        QTest::newRow("performance beats group") << false << false << true << true << 4;
        QTest::newRow("nothing checked") << false << false << false << false << 0;
    }
    void theButtonsChooseTheMix()
    {
        QFETCH(bool, lecture);
        QFETCH(bool, practice);
        QFETCH(bool, group);
        QFETCH(bool, performance);
        QFETCH(int, mode);

        // Statuses and groups under which every mode routes differently.
        lab->setStatuses({2, 1, 3, 0});
        lab->setGroups({5, 5, -1, -1});
        // All ten pairs of the five modes 0 to 4 are checked, so a wrong mode cannot pass by
        // producing the same routing as the right one.
        for (int a = 0; a <= 4; ++a)
            for (int b = a + 1; b <= 4; ++b)
                QVERIFY(!sameMix(lab->expectedMix(a), lab->expectedMix(b)));

        // The gain is set in the data store and must reach the packet whatever mode is chosen.
        w->db->setMicrophoneGain(7);
        checkButtons(lecture, practice, group, performance);
        const quint32 before = lab->sequence();
        w->mixStateChanged();
        // Exactly one packet is sent per remix.
        QCOMPARE(lab->sequence(), before + 1);
        QVERIFY(sameMix(w->statePacket, lab->expectedMix(mode)));
        QCOMPARE(int(w->statePacket.microphoneGain), 7);
    }

    // The rows include pressing the button of the mode already active, which must still reset
    // everything below.
    void modeButtons_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");

        QTest::newRow("lecture from practice") << "practice" << "lecture";
        QTest::newRow("lecture during a performance") << "performance" << "lecture";
        QTest::newRow("lecture from group") << "group" << "lecture";
        QTest::newRow("practice from lecture") << "lecture" << "practice";
        QTest::newRow("practice during a performance") << "performance" << "practice";
        QTest::newRow("practice again") << "practice" << "practice";
        QTest::newRow("group from lecture") << "lecture" << "group";
        QTest::newRow("group during a performance") << "performance" << "group";
        QTest::newRow("group again") << "group" << "group";
    }
    void modeButtons()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        enter(from);

        // What the teacher may have done meanwhile: switches, volumes,
        // statuses, a selection, a popup.
        ui()->allCallButton->setChecked(true);
        // Student Instruments is left in the opposite state to the one the target mode should end
        // with whenever the start is not lecture, so the check below catches a switch that is left
        // alone.
        ui()->studentInstrumentsButton->setChecked(from != "lecture");
        w->statePacket.roomVolume = 9;
        w->statePacket.recordVolume = 4;
        // During a performance the statuses stay as the performance set them.
        if (from != "performance")
            lab->setStatuses({2, 1, 0, 1});
        // A selection is only made in group work, where selecting frames brings up the group
        // action page.
        if (from == "group")
            lab->frames()[1]->setSelected(true);
        w->showPopup(popup);

        const bool lecture = button == "lecture", practice = button == "practice", group = button == "group";
        QToolButton *target = lecture ? ui()->lectureModeButton
                              : practice ? ui()->practiceModeButton
                                         : ui()->groupModeButton;
        const quint32 before = lab->sequence();
        click(target);

        QCOMPARE(ui()->lectureModeButton->isChecked(), lecture);
        QCOMPARE(ui()->practiceModeButton->isChecked(), practice);
        QCOMPARE(ui()->groupModeButton->isChecked(), group);
        // The preset frame shows only in group work, and the performance button shows only in
        // practice and is never left checked.
        QCOMPARE(ui()->groupPresetFrame->isHidden(), !group);
        QCOMPARE(ui()->performanceButton->isHidden(), !practice);
        QVERIFY(!ui()->performanceButton->isChecked());
        QCOMPARE(w->performanceState, 0);
        // Lecture shows the Student Instruments page, and every other mode shows the All Call
        // page.
        QCOMPARE(ui()->allCallStudentInstrumentsStack->currentWidget(),
                 lecture ? ui()->studentInstrumentsPage : ui()->allCallPage);
        QVERIFY(popup->isHidden());
        QVERIFY(!w->shownPopup());
        // Every mode button clears all statuses, even when it is the mode already active.
        QCOMPARE(lab->statuses(), (QList<int>{0, 0, 0, 0}));
        for (StudentFrame *f : lab->frames())
            QVERIFY(!f->property("selected").toBool());
        QCOMPARE(ui()->footerStackedWidget->currentWidget(), ui()->footerPlayPage);
        QCOMPARE(ui()->studentInstrumentsButton->isChecked(), lecture);
        QVERIFY(!ui()->allCallButton->isChecked());
        QCOMPARE(quint32(w->statePacket.roomVolume), 0u);
        QCOMPARE(quint32(w->statePacket.recordVolume), 0u);
        // One packet, and it carries the new mode.
        QCOMPARE(lab->sequence(), before + 1);
        // Lecture, practice and group map to mixes 1, 2 and 3, as in theButtonsChooseTheMix.
        QVERIFY(sameMix(w->statePacket, lab->expectedMix(lecture ? 1 : practice ? 2 : 3)));
    }

    // Omitting is a lecture matter: practice and group work remember who was
    // left out, and the next lecture leaves them out again.
    void omittedStudentsComeBackInTheNextLecture()
    {
        const auto frames = lab->frames();
        // Frames 0 and 3 are given status 3 and frame 1 status 2; only status 3 comes back in the
        // next lecture.
        lab->setStatuses({3, 2, 0, 3});
        w->mixStateChanged();

        click(ui()->practiceModeButton);
        QCOMPARE(lab->statuses(), (QList<int>{0, 0, 0, 0}));
        // A status set during practice is not carried back into the lecture.
        frames[2]->setStatus(1);

        click(ui()->groupModeButton);
        QCOMPARE(lab->statuses(), (QList<int>{0, 0, 0, 0}));

        click(ui()->lectureModeButton);
        QCOMPARE(lab->statuses(), (QList<int>{3, 0, 0, 3}));
        // Left out: the omitted student hears only itself.
        QVERIFY(!routed(w->statePacket.routingA, 0, 64));
        QVERIFY(routed(w->statePacket.routingA, 1, 64));

        // Still remembered through a performance and a second round.
        click(ui()->practiceModeButton);
        w->cyclePerformanceState();
        // The performance sets every status to 1, yet the remembered omissions survive it.
        QCOMPARE(lab->statuses(), (QList<int>{1, 1, 1, 1}));
        w->endPerformance();
        click(ui()->lectureModeButton);
        QCOMPARE(lab->statuses(), (QList<int>{3, 0, 0, 3}));

        // Taken back in the lecture, forgotten for good.
        frames[3]->setStatus(0);
        click(ui()->practiceModeButton);
        click(ui()->lectureModeButton);
        QCOMPARE(lab->statuses(), (QList<int>{3, 0, 0, 0}));
        // Once back in the lecture, no frame still reports being omitted, frame 0 included.
        for (StudentFrame *f : frames)
            QVERIFY(!f->wasOmitted());
    }

    void groupIconsShowOnlyInGroupWork_data()
    {
        QTest::addColumn<int>("split");
        QTest::newRow("whole stations") << 0;
        QTest::newRow("split stations") << 1;
    }
    void groupIconsShowOnlyInGroupWork()
    {
        QFETCH(int, split);
        // Two split stations and four whole stations both give four frames, so the same indices
        // work for both rows.
        lab->useClass(split ? QList<int>{1, 2} : QList<int>{1, 2, 3, 4}, split);
        const auto frames = lab->frames();
        QCOMPARE(frames.size(), 4);
        lab->setGroups({4, -1, 4, -1});
        // Setting groups redraws the icon at once, even in the lecture that init left.
        const QImage grouped = picture(frames[0]->iconLabel);
        QVERIFY(grouped != frames[0]->defaultIcon.toImage());
        const QSize full = frames[0]->groupIcon.size();
        // Split frames get the group icon at half size, rounded. A 45 by 31 icon, for example,
        // would be expected at 23 by 16.
        QCOMPARE(grouped.size(), split ? QSize(qRound(full.width() / 2.0), qRound(full.height() / 2.0)) : full);

        // Entering lecture again, with lecture already active, also removes the group icons.
        for (const char *mode : {"lecture", "practice"}) {
            enter(mode);
            for (StudentFrame *f : frames)
                QCOMPARE(picture(f->iconLabel), f->defaultIcon.toImage());
        }
        click(ui()->groupModeButton);
        QCOMPARE(picture(frames[0]->iconLabel), grouped);
        QCOMPARE(picture(frames[2]->iconLabel), grouped);
        QCOMPARE(picture(frames[1]->iconLabel), frames[1]->defaultIcon.toImage());
        // The groups outlive every mode change.
        QCOMPARE(lab->groups(), (QList<int>{4, -1, 4, -1}));
    }

    void studentStateLoggedIn()
    {
        // Two split stations give four positions. stateA and stateB carry the statuses of the
        // station's two halves: 1 and 2 for station 3, 3 and 0 for station 7.
        lab->useClass({3, 7}, 1);
        lab->setStatuses({1, 2, 3, 0});
        lab->setGroups({-1, 6, 6, -1});
        QCOMPARE(w->currentStudentState(), (StudentStateList{{3, 1, 1, -1, 1, 2},
                                                             {3, 2, 2, 6, 1, 2},
                                                             {7, 3, 1, 6, 3, 0},
                                                             {7, 0, 2, -1, 3, 0}}));
        // The halves of a box are read whatever page it shows. (A box that
        // changes between whole and split clears all three statuses, so the
        // halves of the whole stations are given theirs here.)
        lab->useClass({3, 7}, 0);
        lab->setStatuses({2, 0});
        const QList<StudentBox *> boxes = w->visibleStationBoxes();
        QCOMPARE(boxes.size(), 2);
        boxes[0]->ui->studentBoxFrameSplit_0->setStatus(1);
        boxes[0]->ui->studentBoxFrameSplit_1->setStatus(2);
        boxes[1]->ui->studentBoxFrameSplit_0->setStatus(3);
        // Whole stations report subIndex 0 and take stateA and stateB from their split halves. The
        // second half of station 7 was never set, so it reads 0.
        QCOMPARE(w->currentStudentState(), (StudentStateList{{3, 2, 0, -1, 1, 2}, {7, 0, 0, -1, 3, 0}}));
    }

    void studentStateLoggedOut_data()
    {
        QTest::addColumn<int>("split");
        QTest::addColumn<bool>("classExists");
        QTest::addColumn<StudentStateList>("expected");

        QTest::newRow("split class")
            << 1 << true
            << StudentStateList{{3, 0, 1, -1, 0, 0}, {3, 0, 2, -1, 0, 0}, {7, 0, 1, -1, 0, 0}, {7, 0, 2, -1, 0, 0}};
        QTest::newRow("whole stations") << 0 << true << StudentStateList{{3, 0, 0, -1, 0, 0}, {7, 0, 0, -1, 0, 0}};
        QTest::newRow("no such class") << 0 << false << StudentStateList{};
    }
    void studentStateLoggedOut()
    {
        QFETCH(int, split);
        QFETCH(bool, classExists);
        QFETCH(StudentStateList, expected);

        lab->useClass({3, 7}, split);
        // What the teacher left on the frames does not count once logged out.
        lab->setStatuses({2, 1, 3, 2});
        lab->setGroups({5, 5, 5, 5});
        // An id that matches no class makes the state list come back empty.
        if (!classExists)
            w->activeClassId = 999999;

        lab->showStartScreen(true);
        if (!classExists)
            for (int twice = 0; twice < 2; ++twice)
                QTest::ignoreMessage(QtDebugMsg, "Current class is not valid while getting current student state");
        const StudentStateList list = w->currentStudentState();
        w->mixStateChanged();
        const StatePacket mixed = w->statePacket;
        lab->showStartScreen(false);
        // The start screen and the class id are restored before any comparison, so a failing check
        // does not leave the shared window logged out.
        w->activeClassId = lab->classId();

        QCOMPARE(list, expected);
        // The logged-out mix: nobody hears the teacher, the teacher hears
        // nobody, every position hears itself.
        MIX_MASTER reference;
        // The reference mixer, fed the expected list, produces the packet the logged-out window
        // should match.
        reference.adjustAudioMode(true, expected, 1, true, false);
        StatePacket p;
        reference.writeState(p);
        QVERIFY(sameMix(mixed, p));
        QCOMPARE(int(mixed.teacherTalk), 0);
    }

    void classTypeDressesTheButtons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("classExists");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<QString>("practiceOff");
        QTest::addColumn<QString>("instrumentsOn");

        // Only the exact, case-sensitive type "music" gets the instruments look. "Music" and a
        // missing class both fall back to the stations look.
        QTest::newRow("music") << "music" << true << "Student Instruments" << QSize(40, 27)
                               << ":/res/practice-icon-off.png" << ":/res/student-instruments-on.png";
        QTest::newRow("language") << "language" << true << "Student Stations" << QSize(25, 25)
                                  << ":/res/practice-language-off.png" << ":/res/volume-on.png";
        QTest::newRow("a type of neither kind") << "Music" << true << "Student Stations" << QSize(25, 25)
                                                << ":/res/practice-language-off.png" << ":/res/volume-on.png";
        QTest::newRow("no such class") << "music" << false << "Student Stations" << QSize(25, 25)
                                       << ":/res/practice-language-off.png" << ":/res/volume-on.png";
    }
    void classTypeDressesTheButtons()
    {
        QFETCH(QString, type);
        QFETCH(bool, classExists);
        QFETCH(QString, text);
        QFETCH(QSize, iconSize);
        QFETCH(QString, practiceOff);
        QFETCH(QString, instrumentsOn);

        lab->useClass({1}, 0, type);
        if (!classExists)
            w->activeClassId = 999999;
        w->updateModeButtonsForClassType();
        // The real id is restored at once so that later calls find the class.
        w->activeClassId = lab->classId();

        QCOMPARE(ui()->studentInstrumentsButton->text(), text);
        QCOMPARE(ui()->studentInstrumentsButton->iconSize(), iconSize);
        // The practice button keeps one icon size whatever the class type.
        QCOMPARE(ui()->practiceModeButton->iconSize(), QSize(40, 27));
        QCOMPARE(iconPicture(ui()->practiceModeButton->icon(), QIcon::Off), iconPicture(QIcon(practiceOff), QIcon::Off));
        // An icon built from a single file serves that file for every state, so its Off image is
        // the expected On image of the button.
        QCOMPARE(iconPicture(ui()->studentInstrumentsButton->icon(), QIcon::On),
                 iconPicture(QIcon(instrumentsOn), QIcon::Off));

        // And back.
        w->db->setClassType(lab->classId(), QStringLiteral("music"));
        w->updateModeButtonsForClassType();
        QCOMPARE(ui()->studentInstrumentsButton->text(), QStringLiteral("Student Instruments"));
        QCOMPARE(ui()->studentInstrumentsButton->iconSize(), QSize(40, 27));
    }

    void buttonColour()
    {
        QPushButton button;
        // The helper writes both a style sheet and a "color" property, and each is checked in its
        // exact form.
        setButtonColor(&button, QColor(255, 212, 129));
        QCOMPARE(button.styleSheet(), QStringLiteral("QPushButton { background-color: rgb(255, 212, 129); }"));
        QCOMPARE(button.property("color").value<QColor>(), QColor(255, 212, 129));
    }

    void clearCalls()
    {
        const auto boxes = w->visibleStationBoxes();
        // Boxes 0 and 2 of init's four stations raise a call, which makes Clear Calls appear.
        boxes[0]->setStatusProperty("yellowStatus", true);
        boxes[2]->setStatusProperty("yellowStatus", true);
        QVERIFY(!ui()->clearCallsButton->isHidden());
        const quint32 before = lab->sequence();
        click(ui()->clearCallsButton);
        for (StudentBox *b : boxes)
            QVERIFY(!b->ui->studentFrame->property("yellowStatus").toBool());
        QVERIFY(ui()->clearCallsButton->isHidden());
        // Clearing the calls sends exactly one packet, and the button hides again.
        QCOMPARE(lab->sequence(), before + 1);
    }

    void switchesRemix_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("All Call in practice") << "practice";
        QTest::newRow("Student Instruments in lecture") << "lecture";
    }
    void switchesRemix()
    {
        QFETCH(QString, mode);
        enter(mode);
        QToolButton *button = mode == "practice" ? ui()->allCallButton : ui()->studentInstrumentsButton;
        const bool was = button->isChecked();
        const quint32 before = lab->sequence();
        click(button);
        QCOMPARE(button->isChecked(), !was);
        QCOMPARE(lab->sequence(), before + 1);
        // Toggling a switch remixes, but the mix stays that of the current mode.
        QVERIFY(sameMix(w->statePacket, lab->expectedMix(mode == "practice" ? 2 : 1)));
    }

    void clearFrameSelection()
    {
        click(ui()->groupModeButton);
        const auto frames = lab->frames();
        frames[0]->setSelected(true);
        frames[3]->setSelected(true);
        // Selecting frames in group work shows the group action page.
        QCOMPARE(ui()->footerStackedWidget->currentWidget(), ui()->groupActionPage);
        const quint32 before = lab->sequence();
        w->clearFrameSelection();
        for (StudentFrame *f : frames)
            QVERIFY(!f->property("selected").toBool());
        QCOMPARE(ui()->footerStackedWidget->currentWidget(), ui()->footerPlayPage);
        // Clearing a selection only changes the footer and sends no packet.
        QCOMPARE(lab->sequence(), before);
    }

    // What clears every frame's selection (a mode button, the performance
    // button, cancelling a group action) asks the data store for the class
    // once, not once more for every frame: with 32 split stations that was
    // some 64 look-ups per press.
    void aModeChangeLooksTheClassUpOnce_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("change");
        QTest::newRow("lecture from group") << "group" << "lecture";
        QTest::newRow("practice from lecture") << "lecture" << "practice";
        QTest::newRow("group from practice") << "practice" << "group";
        QTest::newRow("selection cleared") << "group" << "clear";
        QTest::newRow("group action cancelled") << "group" << "cancel";
        QTest::newRow("performance button") << "practice" << "performance";
    }
    void aModeChangeLooksTheClassUpOnce()
    {
        QFETCH(QString, from);
        QFETCH(QString, change);
        // Eight split stations give 16 frames, the case where a lookup per frame would be most
        // costly.
        lab->useClass({1, 2, 3, 4, 5, 6, 7, 8}, 1);
        enter(from);
        const auto frames = lab->frames();
        QCOMPARE(frames.size(), 16);
        if (from == "group") {
            frames[2]->setSelected(true);
            frames[9]->setSelected(true);
        }

        // The trace starts only after setup, so only the lookups made by the change itself are
        // counted.
        ClassLookups lookups(w->db);
        QVERIFY(lookups.watching());
        if (change == "clear")
            w->clearFrameSelection();
        else if (change == "cancel")
            click(ui()->groupActionCancelButton);
        else if (change == "performance")
            w->cyclePerformanceState();
        else
            enter(change);
        QVERIFY2(lookups.count == 1, qPrintable(QStringLiteral("%1 look-ups").arg(lookups.count)));
        for (StudentFrame *f : frames)
            QVERIFY(!f->property("selected").toBool());
        QCOMPARE(ui()->footerStackedWidget->currentWidget(), ui()->footerPlayPage);
        // Ending the performance leaves the shared window out of it for the next test.
        if (change == "performance")
            w->endPerformance();
    }
};

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestLabModes)
#include "tst_modes.moc"
