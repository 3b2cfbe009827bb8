// The first run that follows a factory reset, or the unit's copy of an empty
// room, against the first run of a console started on an empty database: the
// same screens, one after another, the same lesson after them, and from
// every one of them a way on for whichever button the teacher presses.
#include "linktestsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/wizardcompleteform.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"
#include "ui_settingsmenu.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>

namespace {

// The window with the door through which an accepted copy of the unit's
// database reaches the start screen.
class FirstRunWindow : public MainWindow
{
public:
    using MainWindow::transferShowTeacherPage;
};

// How a room in use gives way to an empty one, or an empty room laid out in
// demo mode (no station found, none placed) leads into the first run again.
enum class Door {
    FactoryReset,
    UnitCopyWithoutStations,
    // Another console takes the unit over during a lesson, before the
    // unit's copy without stations arrives.
    TakeoverOverALesson,
    LogOutOfAnEmptyRoom,
    AddATeacherAfterAnEmptyRoom,
};

// The first run's screens in the order the teacher meets them; each step
// leads from the screen before to this one.
const char *const Screens[] = {
    "welcome",           "student interfaces", "troubleshooting",  "station setup",
    "headset selection", "room layout page",   "room layout view", "wizard complete",
};
constexpr int ScreenCount = int(sizeof Screens / sizeof *Screens);

} // namespace

Q_DECLARE_METATYPE(Door)

class TestFirstRunReset : public QObject
{
    Q_OBJECT

    FirstRunWindow *w = nullptr;
    LoginSplashForm *s = nullptr;
    QList<QStringList> firstStart; // the screens of the first start
    QStringList firstLesson;       // and the lecture after it

    QWidget *wizard() const { return w->roomLayoutWizardForm; }

    template<typename T = QAbstractButton>
    T *in(QObject *parent, const QString &name)
    {
        T *found = parent->findChild<T *>(name);
        if (!found)
            qWarning() << "no" << name;
        return found;
    }

    void press(QObject *parent, const char *name)
    {
        QAbstractButton *b = in(parent, QString::fromLatin1(name));
        QVERIFY2(b && b->isVisible() && b->isEnabled(), name);
        b->click();
    }

    // What the teacher sees of the window: the title and footer pages, the
    // popup and the wizard's page, every button that can be pressed, and the
    // students' states and selection marks on the tiles.
    QStringList screen() const
    {
        QStringList out;
        out << QStringLiteral("title ") + w->ui->titleStackedWidget->currentWidget()->objectName();
        out << QStringLiteral("footer ") + w->ui->footerStackedWidget->currentWidget()->objectName();
        out << QStringLiteral("start screen %1").arg(s->isVisible() ? "shown" : "hidden");
        if (w->shownPopup() && w->shownPopup()->isVisible())
            out << QStringLiteral("popup ") + w->shownPopup()->objectName();
        if (wizard()->isVisible())
            out << QStringLiteral("wizard page ")
                       + wizard()->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
                             ->currentWidget()
                             ->objectName();
        QStringList buttons;
        for (const QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled())
                buttons << QStringLiteral("button ") + b->objectName();
        std::sort(buttons.begin(), buttons.end());
        out += buttons;
        for (const StudentFrame *f : w->visibleStudentFrames())
            out << QStringLiteral("station %1.%2 status %3%4")
                       .arg(f->stationNumber)
                       .arg(f->subIndex)
                       .arg(f->status)
                       .arg(f->selectedMark ? " selected" : "");
        return out;
    }

    // The buttons the teacher can press now, in the window's child order.
    QList<QAbstractButton *> pressable() const
    {
        QList<QAbstractButton *> out;
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled())
                out << b;
        return out;
    }

    // The teacher can go on: the start screen, a popup with a button to
    // press, or the Done or settings button of the title bar and footer.
    QString wayForward() const
    {
        if (s->isVisible())
            return QStringLiteral("start screen");
        for (QWidget *popup : {w->shownPopup(), static_cast<QWidget *>(w->helpDialogForm)}) {
            if (!popup || !popup->isVisible() || !popup->isEnabled())
                continue;
            for (const QPushButton *b : popup->findChildren<QPushButton *>())
                if (b->isVisible() && b->isEnabled())
                    return popup->objectName();
        }
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(w->ui->roomLayoutDoneButton),
                                   static_cast<QAbstractButton *>(w->ui->stationAssignmentDoneButton),
                                   static_cast<QAbstractButton *>(w->ui->settingsButton)})
            if (b->isVisible() && b->isEnabled())
                return b->objectName();
        return QString();
    }

    // One step of the first run, from screen k - 1 to screen k.
    void step(int k)
    {
        switch (k) {
        case 1:
            press(wizard(), "welcomePageNextButton");
            break;
        case 2:
            press(wizard(), "studentInterfacesNoButton");
            break;
        case 3:
            in<QLineEdit>(wizard(), QStringLiteral("numberOfStudentsLineEdit"))->setText(QStringLiteral("3"));
            press(wizard(), "studentInterfacesTroubleshootingNextButton");
            break;
        case 4:
            press(wizard(), "individualStudentRadioButton");
            press(wizard(), "stationSetupsplitNextButton");
            break;
        case 5:
            press(wizard(), "vantryVB40RadioButton");
            press(wizard(), "microphoneSelectionNextButton");
            break;
        case 6:
            press(wizard(), "roomLayoutModeButton");
            break;
        case 7:
            press(w, "roomLayoutDoneButton");
            break;
        default:
            QFAIL("no such step");
        }
    }

    // Back to the start screen, whatever the last case left.
    void leaveWhatIsShown()
    {
        w->hideCurrentPopup();
        w->helpDialogForm->hide();
        w->setDemoMode(false);
        // The search page, where showing the start screen on an empty room
        // begins no first run.
        s->ui->stackedWidget->setCurrentWidget(s->ui->connectPage);
        if (!s->isVisible())
            w->logoutTeacher();
        QVERIFY(s->isVisible());
    }

    // The default room laid out, the teacher logged in from the start
    // screen.
    void logIntoTheRoom()
    {
        leaveWhatIsShown();
        if (w->db->stationCount() == 0)
            for (int port = 1; port <= 4; ++port)
                w->db->addStudentBox(port, 32 + 192 * (port - 1), 16, 1);
        s->ui->stackedWidget->setCurrentWidget(s->ui->teacherPage);
        press(s, "teacherLoginButton_00");
        press(s, "classLoginButton_00");
        QVERIFY(!s->isVisible());
        QVERIFY(w->visibleStudentFrames().size() >= 2);
    }

    // A class in use: one student talking and one left out of the lecture,
    // then logged out again through the settings.
    void useTheRoom()
    {
        logIntoTheRoom();
        if (QTest::currentTestFailed())
            return;
        const QVector<StudentFrame *> frames = w->visibleStudentFrames();
        frames[0]->setStatus(StudentFrame::Talk);
        frames[1]->setStatus(StudentFrame::Omitted);
        w->mixStateChanged();
        press(w, "settingsButton");
        press(w->settingsMenu, "logoutButton");
        QVERIFY(s->isVisible());
    }

    // Practice with one student talking and one selected, in the room-layout
    // view, when another console takes the unit over: its offer to take the
    // unit back ends the lesson.
    void takeOverALesson()
    {
        logIntoTheRoom();
        if (QTest::currentTestFailed())
            return;
        press(w, "practiceModeButton");
        const QVector<StudentFrame *> frames = w->visibleStudentFrames();
        frames[0]->setStatus(StudentFrame::Talk);
        frames[1]->setSelected(true);
        w->mixStateChanged();
        press(w, "settingsButton");
        press(w->settingsMenu, "roomLayoutButton");
        takeOverFromAnotherConsole(w);
        QVERIFY(s->isVisible());
        QCOMPARE(s->ui->stackedWidget->currentWidget(), s->ui->logoutOtherTeacherPage);
        QVERIFY(!wizard()->isVisible());
        QVERIFY(!w->setupViewShown());
        QCOMPARE(frames[0]->status, int(StudentFrame::None));
        QVERIFY(!frames[1]->selectedMark);
    }

    // From the completion card into the lesson: Teach a Class, then
    // Practice and Lecture.
    void teachAClass()
    {
        press(w->wizardCompleteForm, "cancelButton");
        press(w, "practiceModeButton");
        press(w, "lectureModeButton");
    }

    // The first run in demo mode finds no station, lays out none and ends on
    // the completion card.
    void layOutNoStation()
    {
        press(wizard(), "welcomePageNextButton");
        press(wizard(), "studentInterfacesYesButton");
        auto *individual = in(wizard(), QStringLiteral("individualStudentRadioButton"));
        QVERIFY(individual);
        QCOMPARE(individual->text(), QStringLiteral("0 individual student station(s)"));
        press(wizard(), "individualStudentRadioButton");
        press(wizard(), "stationSetupsplitNextButton");
        press(wizard(), "vantryVB40RadioButton");
        press(wizard(), "microphoneSelectionNextButton");
        press(wizard(), "roomLayoutModeButton");
        press(w, "roomLayoutDoneButton");
        QCOMPARE(w->db->stationCount(), 0);
        QVERIFY(w->wizardCompleteForm->isVisible());
    }

    // The room in use gives way to an empty one, and the first run begins.
    void emptyTheRoom(Door door)
    {
        if (door == Door::LogOutOfAnEmptyRoom || door == Door::AddATeacherAfterAnEmptyRoom) {
            emptyTheRoom(Door::FactoryReset);
            if (QTest::currentTestFailed())
                return;
            layOutNoStation();
            if (QTest::currentTestFailed())
                return;
            if (door == Door::LogOutOfAnEmptyRoom) {
                press(w->wizardCompleteForm, "cancelButton");
                press(w, "settingsButton");
                press(w->settingsMenu, "logoutButton");
            } else {
                press(w->wizardCompleteForm, "logOutButton");
            }
            QVERIFY(wizard()->isVisible());
            return;
        }
        if (door == Door::TakeoverOverALesson)
            takeOverALesson();
        else
            useTheRoom();
        if (QTest::currentTestFailed())
            return;
        if (door == Door::FactoryReset) {
            press(s, "aboutButton");
            press(s, "factoryResetButton");
            QWidget *confirm = s->findChild<QWidget *>(QStringLiteral("ConfirmFactoryResetForm"));
            in<QLineEdit>(confirm, QStringLiteral("factoryResetLineEdit"))->setText(QStringLiteral("YES"));
            press(confirm, "factoryResetButton");
            press(w->helpDialogForm, "okButton");
            press(s, "aboutDoneButton");
            QCOMPARE(s->ui->stackedWidget->currentWidget(), s->ui->connectPage);
            QCOMPARE(w->db->stationCount(), 0);
            press(s, "demoModeButton");
        } else {
            // The unit's copy holds the teachers and classes but no room.
            QSqlQuery q(w->db->database());
            QVERIFY(q.exec(QStringLiteral("DELETE FROM station;")));
            w->transferShowTeacherPage();
        }
        QVERIFY(wizard()->isVisible());
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Door>();
        initConsoleResources();
        w = new FirstRunWindow;
        s = w->loginSplash;
        QVERIFY(s);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The first start: a new database, then the first run through demo
        // mode, as the unit's first copy would begin it.
        QCOMPARE(w->db->stationCount(), 0);
        QCOMPARE(s->ui->stackedWidget->currentWidget(), s->ui->connectPage);
        press(s, "demoModeButton");
        for (int k = 0; k < ScreenCount; ++k) {
            if (k > 0)
                step(k);
            firstStart << screen();
            QVERIFY2(!wayForward().isEmpty(), Screens[k]);
        }
        // The first run's own screens: a blank footer under the wizard,
        // nothing to press but the wizard's buttons.
        QVERIFY(firstStart[0].contains(QStringLiteral("footer blankPage")));
        QVERIFY(firstStart[0].contains(QStringLiteral("title titleRoomSetupPage")));
        QVERIFY(firstStart[5].contains(QStringLiteral("station 2.0 status 0")));
        QVERIFY(firstStart[6].contains(QStringLiteral("button roomLayoutDoneButton")));
        teachAClass();
        firstLesson = screen();
        QVERIFY(firstLesson.contains(QStringLiteral("station 3.0 status 0")));
        w->setDemoMode(false);
    }

    void cleanupTestCase() { delete w; }

    // Screen by screen, the first run after a room was in use looks as it
    // does on a first start: the footer stays blank under the wizard, and no
    // student of the old room talks, is selected or is left out on the new
    // one, neither then nor in the lecture that follows.
    void theFirstRunLooksAsOnAFirstStart_data()
    {
        QTest::addColumn<Door>("door");
        QTest::newRow("factory reset") << Door::FactoryReset;
        QTest::newRow("the unit's copy without stations") << Door::UnitCopyWithoutStations;
        QTest::newRow("the unit's copy without stations after a takeover over a lesson")
            << Door::TakeoverOverALesson;
        QTest::newRow("log out of an empty room") << Door::LogOutOfAnEmptyRoom;
        QTest::newRow("add a teacher after an empty room") << Door::AddATeacherAfterAnEmptyRoom;
    }
    void theFirstRunLooksAsOnAFirstStart()
    {
        QFETCH(Door, door);
        emptyTheRoom(door);
        for (int k = 0; k < ScreenCount && !QTest::currentTestFailed(); ++k) {
            if (k > 0)
                step(k);
            QCOMPARE(screen(), firstStart.at(k));
        }
        if (!QTest::currentTestFailed()) {
            teachAClass();
            QCOMPARE(screen(), firstLesson);
        }
        w->setDemoMode(false);
    }

    // However a lesson ended, the next login shows the room as a login from
    // a plain logout does: no set-up view is left over (with its title, its
    // footer and tiles that move), nor a popup or a student's state.
    void theNextLessonLooksLikeAnyOther_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("road");
        for (const char *view : {"room layout", "station assignment", "class settings"})
            for (const char *road : {"pairing timeout", "takeover"})
                QTest::addRow("%s, %s", view, road) << QString::fromLatin1(view) << QString::fromLatin1(road);
    }
    void theNextLessonLooksLikeAnyOther()
    {
        QFETCH(QString, view);
        QFETCH(QString, road);
        logIntoTheRoom();
        if (QTest::currentTestFailed())
            return;
        const QStringList anyLogin = screen();

        press(w, "practiceModeButton");
        w->visibleStudentFrames().at(0)->setStatus(StudentFrame::Talk);
        w->mixStateChanged();
        if (view == QLatin1String("room layout")) {
            press(w, "settingsButton");
            press(w->settingsMenu, "roomLayoutButton");
        } else if (view == QLatin1String("station assignment")) {
            // The default teacher has no entry for it; the view is the same.
            w->enterStationAssignmentMode();
        } else {
            press(w, "settingsButton");
            press(w->settingsMenu, "teacherClassStudentButton");
        }
        if (road == QLatin1String("pairing timeout"))
            lapsePairing(w);
        else
            takeOverFromAnotherConsole(w);
        QVERIFY(s->isVisible());

        logIntoTheRoom();
        QCOMPARE(screen(), anyLogin);
        for (const StudentBox *box : w->visibleStationBoxes())
            QVERIFY(!box->movable);
    }

    // Every button of every screen of the first run after a factory reset,
    // or after an empty room was left, each pressed from a fresh start of
    // that first run, leaves the teacher a way on.
    void everyButtonLeavesAWayOn_data()
    {
        QTest::addColumn<Door>("door");
        QTest::addColumn<int>("screen");
        for (int k = 0; k < ScreenCount; ++k)
            QTest::newRow(Screens[k]) << Door::FactoryReset << k;
        for (int k = 0; k < ScreenCount; ++k)
            QTest::addRow("log out of an empty room: %s", Screens[k]) << Door::LogOutOfAnEmptyRoom << k;
        for (int k = 0; k < ScreenCount; ++k)
            QTest::addRow("add a teacher after an empty room: %s", Screens[k])
                << Door::AddATeacherAfterAnEmptyRoom << k;
    }
    void everyButtonLeavesAWayOn()
    {
        QFETCH(Door, door);
        QFETCH(int, screen);
        emptyTheRoom(door);
        for (int k = 1; k <= screen && !QTest::currentTestFailed(); ++k)
            step(k);
        const QList<QAbstractButton *> buttons = pressable();
        QVERIFY(!buttons.isEmpty());
        for (int i = 0; i < buttons.size() && !QTest::currentTestFailed(); ++i) {
            // The first button is pressed on the screen just reached.
            if (i > 0) {
                emptyTheRoom(door);
                for (int k = 1; k <= screen && !QTest::currentTestFailed(); ++k)
                    step(k);
                // The same screen shows the same buttons again.
                QCOMPARE(pressable(), buttons);
            }
            const QString name = buttons[i]->objectName();
            buttons[i]->click();
            QVERIFY2(!wayForward().isEmpty(), qPrintable(QStringLiteral("stranded after %1 on the %2 screen")
                                                            .arg(name, QLatin1String(Screens[screen]))));
        }
        w->setDemoMode(false);
    }
};

QTEST_MAIN(TestFirstRunReset)
#include "tst_firstrunreset.moc"
