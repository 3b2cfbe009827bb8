// The logged-in teacher and class in the real window on a fresh database:
// login and logout, the teacher and class changes with the signals that keep
// the start screen's lists current, the pairing timeout's logout and the
// factory reset.
#include "linktestsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/editteachernameform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/stationassignmentwizard.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <cstring>

struct Place
{
    int port, x, y;
    bool operator==(const Place &o) const { return port == o.port && x == o.x && y == o.y; }
};
Q_DECLARE_METATYPE(Place)

namespace QTest {
template<>
char *toString(const Place &p)
{
    return QTest::toString(QStringLiteral("(port %1 at %2, %3)").arg(p.port).arg(p.x).arg(p.y));
}
} // namespace QTest

class TestSession : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;

    WelkoDatabase *db() { return w->db; }

    void sql(const QString &statement)
    {
        QSqlQuery q(db()->database());
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }

    QList<Place> places(int classId)
    {
        QList<Place> out;
        db()->forEachStation(classId, [&](const Station &s) { out << Place{s.port, s.x, s.y}; });
        return out;
    }

    QStringList teacherNames()
    {
        QStringList names;
        db()->forEachTeacher([&](const Teacher &t) { names << t.name; });
        return names;
    }

    int teacherNamed(const QString &name)
    {
        int id = 0;
        db()->forEachTeacher([&](const Teacher &t) {
            if (t.name == name)
                id = t.id;
        });
        return id;
    }

    int newTeacher(const QString &name)
    {
        db()->addTeacher(name);
        return teacherNamed(name);
    }

    QWidget *startScreen() { return w->loginSplash; }
    QWidget *wizard() { return w->stationAssignmentWizard; }

    QList<bool> callMarks()
    {
        QList<bool> marks;
        for (StudentBox *box : w->visibleStationBoxes())
            marks << box->ui->studentFrame->property("yellowStatus").toBool();
        return marks;
    }

    const QString dataFolder() { return QFileInfo(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))).path(); }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void cleanupTestCase() { delete w; }

    void cleanup()
    {
        QDir(dataFolder()).rmdir(QStringLiteral("ondrix5.db-journal"));
        if (!db()->database().isOpen())
            QVERIFY(db()->initializeDatabase());
        w->leaveSetupModes();
        w->hideCurrentPopup();
        startScreen()->hide();
        w->loginSplash->ui->stackedWidget->setCurrentWidget(w->loginSplash->ui->teacherPage);
        w->forgetTheUnit();
        db()->forEachTeacher([&](const Teacher &t) {
            if (t.id != 1)
                db()->deleteTeacher(t.id);
        });
        QList<int> extra;
        db()->forEachClass(1, [&](const Class &c) {
            if (c.id != 1)
                extra << c.id;
        });
        for (int id : extra)
            db()->deleteClass(id);
        sql("DELETE FROM station WHERE class = 1;");
        sql("DELETE FROM student WHERE class = 1;");
        w->setDemoMode(false);
        w->activeTeacherId = 1;
        w->activeClassId = 1;
        w->refreshStations();
        // A Log Out sends a copy, which no unit takes here.
        QFile::remove(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)));
        w->settleOwedCopy();
    }

    // ---- Teachers and classes -------------------------------------------

    void teacherChangesRefreshTheTeacherList()
    {
        QSignalSpy refresh(w, &MainWindow::teacherRefresh);
        w->addTeacher(QStringLiteral("Ms Ames"));
        QCOMPARE(refresh.count(), 1);
        const int id = teacherNamed(QStringLiteral("Ms Ames"));
        QVERIFY(id > 1);
        const int cls = db()->addClass(QStringLiteral("Choir"), id, QStringLiteral("music"), 0);

        w->deleteTeacher(id);
        QCOMPARE(refresh.count(), 2);
        QCOMPARE(teacherNames(), QStringList{QStringLiteral("Default Teacher")});
        QVERIFY(!db()->getClass(cls).first);
    }

    void refusedTeacherStillRefreshes()
    {
        for (int i = 2; i <= 16; ++i)
            db()->addTeacher(QStringLiteral("T%1").arg(i));
        QSignalSpy refresh(w, &MainWindow::teacherRefresh);
        w->addTeacher(QStringLiteral("Seventeenth"));
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(teacherNamed(QStringLiteral("Seventeenth")), 0);
    }

    void addClassReturnsItsId()
    {
        const int teacher = newTeacher(QStringLiteral("Mr Bell"));
        QSignalSpy classes(w, &MainWindow::refreshClasses);
        int last = 0;
        for (int i = 0; i < 8; ++i) {
            const int id = w->addClass(QStringLiteral("C%1").arg(i), teacher, QStringLiteral("language"), i % 2);
            QVERIFY(id > last);
            last = id;
        }
        QCOMPARE(db()->getClass(last).second.type, QStringLiteral("language"));
        QCOMPARE(w->addClass(QStringLiteral("Ninth"), teacher, QStringLiteral("music"), 0), 0);
        QCOMPARE(classes.count(), 9);
        for (const QList<QVariant> &signal : classes)
            QCOMPARE(signal.at(0).toInt(), teacher);
    }

    void renameClass_data()
    {
        QTest::addColumn<bool>("onRoomPlan");
        QTest::newRow("the class on the room plan") << true;
        QTest::newRow("another class") << false;
    }
    void renameClass()
    {
        QFETCH(bool, onRoomPlan);
        const int teacher = newTeacher(QStringLiteral("Ms Cole"));
        const int cls = db()->addClass(QStringLiteral("Old"), teacher, QStringLiteral("music"), 0);
        w->loginAsTeacher(1, 1, false);
        if (onRoomPlan)
            w->activeClassId = cls;
        QSignalSpy classes(w, &MainWindow::refreshClasses);

        w->renameClass(teacher, cls, QStringLiteral("New"));
        QCOMPARE(db()->getClass(cls).second.name, QStringLiteral("New"));
        QCOMPARE(w->ui->classNameLabel->text(), onRoomPlan ? QStringLiteral("New") : QStringLiteral("Default Class"));
        QCOMPARE(classes.count(), 1);
        QCOMPARE(classes.at(0).at(0).toInt(), teacher);
    }

    void deleteAnotherClass()
    {
        const int teacher = newTeacher(QStringLiteral("Mr Dunn"));
        const int kept = db()->addClass(QStringLiteral("Kept"), teacher, QStringLiteral("music"), 0);
        const int gone = db()->addClass(QStringLiteral("Gone"), teacher, QStringLiteral("music"), 0);
        db()->addStudentBox(1, 32, 16, kept);
        w->loginAsTeacher(teacher, kept, false);
        QSignalSpy classes(w, &MainWindow::refreshClasses);

        w->deleteClass(gone);
        QVERIFY(!db()->getClass(gone).first);
        QCOMPARE(w->currentTeacherId(), teacher);
        QCOMPARE(w->currentClassId(), kept);
        QCOMPARE(classes.count(), 1);
        QCOMPARE(classes.at(0).at(0).toInt(), teacher);
    }

    void deleteTheClassOnTheRoomPlan()
    {
        db()->addStudentBox(2, 224, 16, 1);
        const int teacher = newTeacher(QStringLiteral("Ms Eve"));
        const int cls = db()->addClass(QStringLiteral("Band"), teacher, QStringLiteral("music"), 0);
        db()->addStudentBox(9, 32, 96, cls);
        w->loginAsTeacher(teacher, cls, false);
        w->ui->practiceModeButton->click();
        QSignalSpy classes(w, &MainWindow::refreshClasses);

        w->deleteClass(cls);
        QCOMPARE(w->currentTeacherId(), 1);
        QCOMPARE(w->currentClassId(), db()->getDefaultClass(1));
        QCOMPARE(w->ui->teacherNameLabel->text(), QStringLiteral("Default Teacher"));
        QCOMPARE(w->ui->classNameLabel->text(), QStringLiteral("Default Class"));
        QVERIFY(w->ui->lectureModeButton->isChecked());
        QCOMPARE(w->visibleStationBoxes().size(), 1);
        QCOMPARE(w->visibleStationBoxes().at(0)->stationNumber, 2);
        QVERIFY(startScreen()->isHidden()); // still logged in
        QCOMPARE(classes.count(), 1);
        QCOMPARE(classes.at(0).at(0).toInt(), 1);
    }

    void currentStudents()
    {
        const int cls = db()->addClass(QStringLiteral("Trio"), 1, QStringLiteral("music"), 0);
        for (int port : {4, 1, 7})
            db()->addStudentBox(port, 32 * port, 16, cls);
        QList<int> stored;
        db()->forEachStudent(cls, [&](const Student &s) { stored << s.id; });

        w->activeClassId = cls;
        const QList<Student> students = w->currentStudents();
        QCOMPARE(students.size(), 6); // a station keeps rows for both halves
        QList<int> ids;
        for (const Student &s : students) {
            ids << s.id;
            QCOMPARE(s.class_id, cls);
        }
        QCOMPARE(ids, stored);

        w->activeClassId = 1;
        QVERIFY(w->currentStudents().isEmpty());
    }

    // ---- Login ----------------------------------------------------------

    void loginCopiesTheLayoutOnlyForANewClass_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("suppressWizard");
        QTest::addColumn<bool>("copies");
        QTest::newRow("class 1 without students") << "default" << false << false;
        QTest::newRow("new class of another teacher") << "new" << false << true;
        QTest::newRow("new class, wizard suppressed") << "new" << true << true;
        QTest::newRow("class with students") << "named" << false << false;
        QTest::newRow("class not in the store") << "missing" << false << false;
    }
    void loginCopiesTheLayoutOnlyForANewClass()
    {
        QFETCH(QString, target);
        QFETCH(bool, suppressWizard);
        QFETCH(bool, copies);

        const QList<Place> defaultRoom{{3, 32, 16}, {7, 416, 96}};
        if (target != QLatin1String("default"))
            for (const Place &p : defaultRoom)
                db()->addStudentBox(p.port, p.x, p.y, 1);
        const int teacher = newTeacher(QStringLiteral("Mr Ford"));
        int cls = 1;
        if (target == QLatin1String("new") || target == QLatin1String("named"))
            cls = db()->addClass(QStringLiteral("Strings"), teacher, QStringLiteral("music"), 0);
        if (target == QLatin1String("named"))
            db()->addStudentBox(12, 608, 176, cls);
        if (target == QLatin1String("missing"))
            cls = 9999;
        const QList<Place> before = places(cls);

        w->loginAsTeacher(target == QLatin1String("default") ? 1 : teacher, cls, suppressWizard);

        QCOMPARE(places(cls), copies ? defaultRoom : before);
        const bool wizardShown = copies && !suppressWizard;
        QCOMPARE(wizard()->isVisible(), wizardShown);
        QCOMPARE(w->shownPopup(), wizardShown ? wizard() : nullptr);
        QCOMPARE(w->visibleStationBoxes().size(), places(cls).size());
        if (target == QLatin1String("default"))
            QVERIFY(places(1).isEmpty());
    }

    void loginSetsTheScene()
    {
        const int teacher = newTeacher(QStringLiteral("Ms Gray"));
        const int cls = db()->addClass(QStringLiteral("Duo"), teacher, QStringLiteral("music"), 1);
        db()->addStudentBox(5, 32, 16, cls);
        db()->addStudentBox(6, 224, 16, cls);
        w->loginAsTeacher(teacher, cls, true);
        for (StudentBox *box : w->visibleStationBoxes())
            box->setStatusProperty("yellowStatus", true);
        for (StudentFrame *f : w->visibleStudentFrames())
            f->iconLabel->setPixmap(f->groupIcon);
        w->ui->practiceModeButton->click();
        w->ui->groupPresetNameLabel->setText(QStringLiteral("Preset 3"));
        // The unit names this console with stations 5 and 6 online.
        StatePacket unit;
        std::memcpy(unit.tag, "PVTC", 4);
        unit.peerAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        unit.sequence = w->heardFromUnit().lastTuSequence + 1;
        unit.onlineMask = 0x30;
        w->handleStateDatagram(QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address(), statelink::StatePort,
                               unit.data(), StatePacket::Size);
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x30u);

        w->loginAsTeacher(teacher, cls, false);
        QCOMPARE(w->currentTeacherId(), teacher);
        QCOMPARE(w->currentClassId(), cls);
        QCOMPARE(w->ui->teacherNameLabel->text(), QStringLiteral("Ms Gray"));
        QCOMPARE(w->ui->classNameLabel->text(), QStringLiteral("Duo"));
        QVERIFY(w->ui->lectureModeButton->isChecked());
        QVERIFY(!w->ui->practiceModeButton->isChecked());
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QString());
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0u);
        QCOMPARE(callMarks(), (QList<bool>{false, false}));
        QVERIFY(w->ui->clearCallsButton->isHidden());
        const QVector<StudentFrame *> frames = w->visibleStudentFrames();
        QCOMPARE(frames.size(), 4);
        for (StudentFrame *f : frames)
            QCOMPARE(f->iconLabel->pixmap(Qt::ReturnByValue).toImage(), f->defaultIcon.toImage());
    }

    void omissionsStayWithTheirClass_data()
    {
        QTest::addColumn<bool>("sameClass");
        QTest::addColumn<int>("expected");
        QTest::newRow("same class again") << true << int(StudentFrame::Omitted);
        QTest::newRow("another class") << false << int(StudentFrame::None);
    }
    void omissionsStayWithTheirClass()
    {
        // Omitted in practice, logged out, then logged in: the lecture that
        // login starts brings omissions back, but only to the same students.
        QFETCH(bool, sameClass);
        QFETCH(int, expected);
        const int teacher = newTeacher(QStringLiteral("Mr Lake"));
        const int first = db()->addClass(QStringLiteral("Winds"), teacher, QStringLiteral("music"), 0);
        const int second = db()->addClass(QStringLiteral("Brass"), teacher, QStringLiteral("music"), 0);
        for (int cls : {first, second}) {
            db()->addStudentBox(4, 32, 16, cls);
            db()->addStudentBox(5, 224, 16, cls);
        }
        w->loginAsTeacher(teacher, first, true);
        StudentFrame *omitted = w->visibleStudentFrames().first();
        omitted->setStatus(StudentFrame::Omitted);
        w->ui->practiceModeButton->click();

        w->loginAsTeacher(teacher, sameClass ? first : second, true);
        QCOMPARE(w->visibleStudentFrames().first()->status, expected);
    }

    void loginWithUnknownTeacherShowsNoName()
    {
        w->loginAsTeacher(4242, 1, false);
        QCOMPARE(w->ui->teacherNameLabel->text(), QString());
        QCOMPARE(w->ui->classNameLabel->text(), QStringLiteral("Default Class"));
        QCOMPARE(w->currentTeacherId(), 4242);
    }

    // The title bar's class drop-down logs in to a class without students:
    // the station-assignment wizard is the current popup, and whatever ends
    // the lesson takes it away, so that its buttons never act on the next
    // teacher's class.
    void wizardOfAClassChangeEndsWithTheLesson_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("Log Out") << "Log Out";
        QTest::newRow("pairing timeout") << "pairing timeout";
        QTest::newRow("another console taking the unit over") << "takeover";
        QTest::newRow("another login") << "another login";
    }
    void wizardOfAClassChangeEndsWithTheLesson()
    {
        QFETCH(QString, road);
        for (int port : {1, 2})
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, 1);
        const int teacher = newTeacher(QStringLiteral("Ms Zed"));
        const int named = db()->addClass(QStringLiteral("Choir"), teacher, QStringLiteral("music"), 0);
        db()->addStudentBox(1, 32, 16, named);
        db()->addClass(QStringLiteral("Empty"), teacher, QStringLiteral("music"), 0);
        w->loginAsTeacher(teacher, named, true);
        QStringList defaultNames;
        db()->forEachStudent(1, [&](const Student &st) { defaultNames << st.name; });

        w->ui->teacherChangeButton->click();
        QVERIFY(w->teacherChangeForm->isVisible());
        QPushButton *empty = nullptr;
        for (QPushButton *b : w->teacherChangeForm->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == QLatin1String("Empty"))
                empty = b;
        QVERIFY(empty);
        empty->click();
        QVERIFY(w->teacherChangeForm->isHidden());
        QVERIFY(wizard()->isVisible());
        QCOMPARE(w->shownPopup(), wizard());

        if (road == QLatin1String("Log Out")) {
            w->ui->settingsButton->click();
            QVERIFY(w->settingsMenu->isVisible());
            w->settingsMenu->findChild<QPushButton *>(QStringLiteral("logoutButton"))->click();
            QVERIFY(startScreen()->isVisible());
        } else if (road == QLatin1String("pairing timeout")) {
            lapsePairing(w);
            QVERIFY(startScreen()->isVisible());
        } else if (road == QLatin1String("takeover")) {
            takeOverFromAnotherConsole(w);
            QVERIFY(startScreen()->isVisible());
        } else {
            w->loginAsTeacher(1, 1, true);
        }
        QVERIFY(wizard()->isHidden());
        QVERIFY(!w->shownPopup());

        // The next teacher's room.
        startScreen()->hide();
        w->loginAsTeacher(1, 1, true);
        QVERIFY(wizard()->isHidden());
        QVERIFY(!w->shownPopup());
        QStringList namesNow;
        db()->forEachStudent(1, [&](const Student &st) { namesNow << st.name; });
        QCOMPARE(namesNow, defaultNames);
    }

    // ---- Logout ---------------------------------------------------------

    void logoutShowsTheStartScreen()
    {
        db()->addStudentBox(8, 32, 16, 1);
        w->loginAsTeacher(1, 1, false);
        w->enterRoomLayoutMode();
        w->statePacket.setSoundIndex(5);
        w->statePacket.setLocked(true);
        w->ui->groupPresetNameLabel->setText(QStringLiteral("Preset 1"));
        w->visibleStationBoxes().at(0)->setStatusProperty("yellowStatus", true);
        const quint32 sequence = w->statePacket.sequence;

        w->logoutTeacher();
        QCOMPARE(int(w->statePacket.soundSelect), 0);
        QVERIFY(w->ui->practiceModeButton->isChecked());
        QVERIFY(!w->ui->lectureModeButton->isChecked());
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QString());
        QCOMPARE(callMarks(), QList<bool>{false});
        QVERIFY(startScreen()->isVisible());
        QCOMPARE(w->children().last(), startScreen());
        QVERIFY(w->statePacket.sequence != sequence); // the mix went out again
        QVERIFY(!w->setupViewShown());
        // The labels and ids wait for the next login.
        QCOMPARE(w->ui->teacherNameLabel->text(), QStringLiteral("Default Teacher"));
        QCOMPARE(w->ui->classNameLabel->text(), QStringLiteral("Default Class"));
        QCOMPARE(w->currentTeacherId(), 1);
        QCOMPARE(w->currentClassId(), 1);
    }

    void pairingTimeoutLogsOut_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("paired") << false;
        QTest::newRow("demo mode") << true;
    }
    void pairingTimeoutLogsOut()
    {
        QFETCH(bool, demo);
        w->setDemoMode(demo);
        w->statePacket.setSoundIndex(3);
        lapsePairing(w);
        QCOMPARE(quint32(w->statePacket.peerAddress), 0u);
        QCOMPARE(startScreen()->isVisible(), !demo);
        QCOMPARE(w->statePacket.soundIndex(), demo ? 3 : 0);
        w->statePacket.setSoundIndex(0);
    }

    // Another console takes the unit over during a lesson: its offer to take
    // the unit back ends the lesson as a logout does (outside demo mode,
    // where the unit is not used), with the room-layout view it was in. The
    // unit is the other console's now: unlike the settings' Log Out, it is
    // sent no copy, and none is owed to it for later, which would go over
    // whatever the other console's teacher changes meanwhile.
    void takeoverLogsOut_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("paired") << false;
        QTest::newRow("demo mode") << true;
    }
    void takeoverLogsOut()
    {
        QFETCH(bool, demo);
        db()->addStudentBox(8, 32, 16, 1);
        w->loginAsTeacher(1, 1, false);
        w->enterRoomLayoutMode();
        w->statePacket.setSoundIndex(3);
        w->setDemoMode(demo);
        // The unit holds every change.
        w->settleOwedCopy();
        const quint64 lesson = w->lessonSerial();

        takeOverFromAnotherConsole(w);
        QCOMPARE(quint32(w->statePacket.peerAddress), 0u);
        QCOMPARE(startScreen()->isVisible(), !demo);
        QCOMPARE(w->lessonSerial() != lesson, !demo);
        QCOMPARE(w->statePacket.soundIndex(), demo ? 3 : 0);
        QCOMPARE(w->setupViewShown(), demo);
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(!QFile::exists(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE))));
        w->statePacket.setSoundIndex(0);
    }

    // A change is committed only once the marker saying it is owed to the
    // unit is on the disk: without it, a console killed before its copy
    // went would take the unit's copy over the change at the next start.
    // Where the marker cannot be written the change fails as on a full
    // disk, and nothing is owed of it. Demo Mode's changes are never owed
    // and need no marker.
    void noChangeWithoutItsOwedMarker_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("paired") << false;
        QTest::newRow("demo mode") << true;
    }
    void noChangeWithoutItsOwedMarker()
    {
        QFETCH(bool, demo);
        const QString marker = databaseFilePath(QLatin1String(OWED_EXPORT_MARKER_FILE));
        QVERIFY(!QFileInfo::exists(marker));
        w->setDemoMode(demo);
        // Something in the marker's place that no file can be written over.
        QVERIFY(QDir().mkpath(marker + QStringLiteral("/in the way")));
        db()->addTeacher(QStringLiteral("Ms Unnoted"));
        db()->addStudentBox(6, 32, 16, 1);
        QVERIFY(QDir(marker).removeRecursively());
        QCOMPARE(teacherNamed(QStringLiteral("Ms Unnoted")) != 0, demo);
        QCOMPARE(places(1).size(), demo ? 1 : 0);
        QVERIFY(!w->owedCopy().isOwed());

        db()->addTeacher(QStringLiteral("Ms Noted"));
        QVERIFY(teacherNamed(QStringLiteral("Ms Noted")) != 0);
        QCOMPARE(w->owedCopy().isOwed(), !demo);
        QCOMPARE(QFileInfo(marker).isFile(), !demo);
    }

    // The boxes are handed from class to class: a status left on a position
    // that the next class does not show (a whole station under a split
    // class, a station past its room) is not brought back on a later class,
    // where a student nobody chose would talk.
    void statusesStayWithTheirClass()
    {
        const int teacher = newTeacher(QStringLiteral("Ms Reed"));
        const int whole = db()->addClass(QStringLiteral("Whole"), teacher, QStringLiteral("music"), 0);
        const int split = db()->addClass(QStringLiteral("Split"), teacher, QStringLiteral("music"), 1);
        const int later = db()->addClass(QStringLiteral("Later"), teacher, QStringLiteral("music"), 0);
        for (int port = 1; port <= 4; ++port) {
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, whole);
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, later);
        }
        for (int port = 1; port <= 2; ++port)
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, split);
        w->loginAsTeacher(teacher, whole, true);
        w->ui->practiceModeButton->click();
        w->visibleStudentFrames().at(3)->setStatus(StudentFrame::Talk);
        w->mixStateChanged();
        QCOMPARE(quint32(w->statePacket.micMask0), 0x8u);

        w->loginAsTeacher(teacher, split, true);
        w->loginAsTeacher(teacher, later, true);
        QList<int> statuses;
        for (const StudentFrame *f : w->visibleStudentFrames())
            statuses << f->status;
        QCOMPARE(statuses, (QList<int>{0, 0, 0, 0}));
        QCOMPARE(quint32(w->statePacket.micMask0), 0u);
    }

    // Whatever ends a lesson hides the widget that had the keyboard, and Qt
    // hands it to the next button shown: the takeover page's Logout Other
    // Teacher, the search page's Demo Mode, a teacher button. The keys the
    // teacher goes on typing were meant for the lesson and choose nothing
    // there, least of all taking the unit back from the other console.
    void strayKeysChooseNothing_data()
    {
        QTest::addColumn<QString>("typing");
        QTest::addColumn<QString>("road");
        for (const char *road : {"Log Out", "pairing timeout", "takeover"})
            for (const char *typing : {"New Teacher card", "station assignment", "room-layout wizard's Next"})
                // The New Teacher card is the start screen's: no lesson is on to log out of.
                if (std::strcmp(road, "Log Out") != 0 || std::strcmp(typing, "New Teacher card") != 0)
                    QTest::addRow("%s, %s", typing, road) << typing << road;
    }
    void strayKeysChooseNothing()
    {
        QFETCH(QString, typing);
        QFETCH(QString, road);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (int port : {1, 2})
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, 1);
        Ui::LoginSplashForm *pages = w->loginSplash->ui;

        if (typing == QLatin1String("New Teacher card")) {
            w->logoutTeacher();
            pages->stackedWidget->setCurrentWidget(pages->teacherPage);
            pages->addTeacherButton->click();
            QTRY_VERIFY(w->loginAddTeacherForm->findChild<QLineEdit *>(QStringLiteral("teacherNameLineEdit"))->hasFocus());
        } else {
            loginThroughTheStartScreen();
            QVERIFY(startScreen()->isHidden());
            if (typing == QLatin1String("station assignment")) {
                w->enterStationAssignmentMode();
                QTRY_VERIFY(w->visibleStationBoxes().at(0)->ui->studentNameEdit->hasFocus());
            } else {
                w->roomLayoutWizardForm->openOnWelcomePage();
                auto *next = w->roomLayoutWizardForm->findChild<QPushButton *>(QStringLiteral("welcomePageNextButton"));
                next->setFocus();
                QTRY_VERIFY(next->hasFocus());
            }
        }
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ann"));
        const QStringList teachers = teacherNames();

        if (road == QLatin1String("Log Out"))
            w->logoutTeacher();
        else if (road == QLatin1String("pairing timeout"))
            lapsePairing(w);
        else
            takeOverFromAnotherConsole(w);
        QVERIFY(startScreen()->isVisible());
        const QWidget *page = pages->stackedWidget->currentWidget();
        // The teacher may look at another window before typing on: coming
        // back, the window gives the keyboard to whatever it last held, or
        // to its first button when it held nothing.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(w);

        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(w->windowHandle(), key);
            QCOMPARE(quint32(w->statePacket.takeoverRequest), 0u);
            QCOMPARE(pages->stackedWidget->currentWidget(), page);
            QVERIFY(!w->inDemoMode());
            QCOMPARE(teacherNames(), teachers);
        }
        // The teacher chooses on purpose: Tab still reaches the page's buttons.
        QTest::keyClick(w->windowHandle(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
        QVERIFY(page->isAncestorOf(QApplication::focusWidget()) || w->shownPopup());
    }

    // Logged in as the start screen does it, with the room plan shown.
    void loginThroughTheStartScreen()
    {
        Ui::LoginSplashForm *pages = w->loginSplash->ui;
        w->logoutTeacher();
        pages->stackedWidget->setCurrentWidget(pages->teacherPage);
        pages->teacherLoginButton_00->click();
        pages->classLoginButton_00->click();
    }

    // Opens a card as the teacher would, with what it needs around it; its
    // field.
    QLineEdit *openCard(const QString &card)
    {
        Ui::LoginSplashForm *pages = w->loginSplash->ui;
        auto field = [](QWidget *form, const char *name) { return form->findChild<QLineEdit *>(QLatin1String(name)); };
        auto button = [](QWidget *form, const char *name) { return form->findChild<QPushButton *>(QLatin1String(name)); };
        if (card == QLatin1String("New Teacher") || card == QLatin1String("New Class")
            || card == QLatin1String("Factory Reset")) {
            w->logoutTeacher();
            pages->stackedWidget->setCurrentWidget(pages->teacherPage);
            if (card == QLatin1String("New Teacher")) {
                pages->addTeacherButton->click();
                return field(w->loginAddTeacherForm, "teacherNameLineEdit");
            }
            if (card == QLatin1String("New Class")) {
                pages->teacherLoginButton_00->click();
                // The default teacher's page has no button for it; another
                // teacher's has.
                w->loginSplash->on_addClassButton_clicked();
                return field(w->loginAddClassForm, "classNameLineEdit");
            }
            pages->aboutButton->click();
            pages->factoryResetButton->click();
            return field(w->loginSplash->factoryResetDialog, "factoryResetLineEdit");
        }
        loginThroughTheStartScreen();
        if (card == QLatin1String("room-layout wizard")) {
            RoomLayoutWizardForm *wizard = w->roomLayoutWizardForm;
            wizard->openOnWelcomePage();
            button(wizard, "welcomePageNextButton")->click();
            // "Is this correct?" No: the page where the number is typed.
            button(wizard, "studentInterfacesNoButton")->click();
            return field(wizard, "numberOfStudentsLineEdit");
        }
        w->showTeacherAndClassSettings();
        if (card == QLatin1String("Edit Teacher Name")) {
            button(w->settingsExpanded, "teacherNameEditButton")->click();
            return field(w->settingsExpanded->editTeacherNameForm, "teacherNameLineEdit");
        }
        button(w->settingsExpanded, "classAddButton")->click();
        return field(w->loginAddClassForm, "classNameLineEdit");
    }

    // A card that the end of its lesson hid opens next as it did the first
    // time: a name typed then is not joined to one left behind ("Ann" and
    // "Ann" stored as "AnnAnn"), nor does a wizard keep the choices of a set-up
    // that never finished.
    void cardsLeftAtALessonsEndOpenAfresh_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("road");
        // The start screen's own: only silence from the unit logs out there.
        for (const char *card : {"New Teacher", "New Class", "Factory Reset"})
            QTest::addRow("%s, pairing timeout", card) << card << "pairing timeout";
        for (const char *road : {"Log Out", "pairing timeout", "takeover"})
            for (const char *card : {"New Class over the class settings", "Edit Teacher Name", "room-layout wizard"})
                QTest::addRow("%s, %s", card, road) << card << road;
    }
    void cardsLeftAtALessonsEndOpenAfresh()
    {
        QFETCH(QString, card);
        QFETCH(QString, road);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        db()->addStudentBox(1, 32, 16, 1);
        const bool wizard = card == QLatin1String("room-layout wizard");
        auto *individual = w->roomLayoutWizardForm->findChild<QAbstractButton *>(QStringLiteral("individualStudentRadioButton"));

        QLineEdit *field = openCard(card);
        QVERIFY(field && field->isVisible());
        const QString typed = wizard ? QStringLiteral("12") : QStringLiteral("Ann");
        // Whatever an earlier test left in it is no part of this one.
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);
        if (wizard)
            individual->click();

        if (road == QLatin1String("Log Out"))
            w->logoutTeacher();
        else if (road == QLatin1String("pairing timeout"))
            lapsePairing(w);
        else
            takeOverFromAnotherConsole(w);
        QVERIFY(startScreen()->isVisible());
        QVERIFY(!field->isVisible());
        w->loginSplash->ui->stackedWidget->setCurrentWidget(w->loginSplash->ui->teacherPage);

        QCOMPARE(openCard(card), field);
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), QString());
        if (wizard)
            QVERIFY(!individual->isChecked());
        if (card == QLatin1String("New Teacher")) {
            QTest::keyClicks(field, typed);
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(teacherNamed(typed) > 0);
        }
    }

    // ---- Factory reset --------------------------------------------------

    void factoryReset_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("demo mode") << true;
        QTest::newRow("paired") << false;
    }
    void factoryReset()
    {
        QFETCH(bool, demo);
        db()->addTeacher(QStringLiteral("Mr Hale"));
        w->setDemoMode(demo);
        QVERIFY(w->factoryReset());
        QVERIFY(db()->database().isOpen());
        QCOMPARE(teacherNames(), QStringList{QStringLiteral("Default Teacher")});
        QVERIFY(!w->inDemoMode());
        // A reset in demo mode sends no copy.
        const QString exportCopy = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
        if (demo) {
            QVERIFY(!QFile::exists(exportCopy));
        } else {
#ifdef Q_OS_UNIX
            // The copy is a file like any the user saves: what the umask allows.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(exportCopy).constData(), &info), 0);
            QCOMPARE(int(info.st_mode & 0777), int(0666 & ~mask));
#endif
        }
    }

    void failedFactoryResetEndsTheProgram()
    {
        db()->addTeacher(QStringLiteral("Ms Iris"));
        // A folder where the reset must remove a file makes the reset fail.
        QVERIFY(QDir(dataFolder()).mkpath(QStringLiteral("ondrix5.db-journal/keep")));
        w->setDemoMode(true);

        bool reset = true;
        QEventLoop loop;
        QTimer::singleShot(0, w, [this, &reset] { reset = w->factoryReset(); });
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!reset);
        // Nothing after the failure: demo mode is still on.
        QVERIFY(w->inDemoMode());
        QVERIFY(QDir(dataFolder()).rmdir(QStringLiteral("ondrix5.db-journal/keep")));
    }
};

QTEST_MAIN(TestSession)
#include "tst_session.moc"
