// The start screen inside the real main window: the teacher and class lists
// as the store fills them, login, the page flow of demo mode, About and the
// licence, the first-run rule, the firmware update's watchdog, backup, the
// links, and the pages and labels that the link switches and writes.
#include "linktestsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/platformdialogs.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstring>

namespace {

// The program's first argument, which selects the factory MAC-address mode.
// The application keeps a pointer to it, so a test can switch the mode.
char modeArgument[16] = "--nomac";

void setMacMode(bool on)
{
    std::strcpy(modeArgument, on ? "--setmac" : "--nomac");
}

// Every log line, for counting what a click ran.
QStringList messages;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages << text;
    previousHandler(type, context, text);
}

int countMessages(const QString &text)
{
    return int(std::count(messages.cbegin(), messages.cend(), text));
}

// A unit at another bench address, which the window pairs with.
const quint32 UnitIp = QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address();
const quint32 OtherConsoleIp = QHostAddress(QStringLiteral("192.0.2.9")).toIPv4Address();
const quint32 Loopback = QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address();

struct SaveDialogCall
{
    QWidget *parent = nullptr;
    QString caption, folder, filter;
    int count = 0;
};

} // namespace

class TestSplashScreen : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    LoginSplashForm *s = nullptr;
    Ui::LoginSplashForm *ui = nullptr;
    QList<QUrl> openedUrls;
    quint32 unitSequence = 0;

    void sql(const QString &statement)
    {
        QSqlQuery q(w->db->database());
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }

    // The store holds exactly these teachers, in this order; their ids.
    QList<int> setTeachers(const QStringList &names)
    {
        sql(QStringLiteral("DELETE FROM teacher;"));
        for (const QString &name : names)
            w->db->addTeacher(name);
        QList<int> ids;
        w->db->forEachTeacher([&ids](const Teacher &t) { ids << t.id; });
        return ids;
    }

    QList<int> addClasses(int teacherId, int count)
    {
        QList<int> ids;
        for (int i = 0; i < count; ++i)
            ids << w->db->addClass(QStringLiteral("Class %1").arg(i + 1), teacherId, "music", 0);
        return ids;
    }

    // The room of the default class holds this many stations (teacher 1 and
    // class 1 are made again when a test has removed them).
    void setStations(int count)
    {
        sql(QStringLiteral("DELETE FROM station;"));
        if (count == 0)
            return;
        sql(QStringLiteral("INSERT OR IGNORE INTO teacher (id, name) VALUES (1, 'Default Teacher');"));
        sql(QStringLiteral("INSERT OR IGNORE INTO class (id, name, teacher) VALUES (1, 'Default Class', 1);"));
        for (int i = 0; i < count; ++i)
            w->db->addStudentBox(i + 1, 32, 16, 1);
    }

    QList<QPushButton *> shownButtons(const QString &pattern)
    {
        QList<QPushButton *> found = s->findChildren<QPushButton *>(QRegularExpression(pattern));
        std::sort(found.begin(), found.end(),
                  [](QPushButton *a, QPushButton *b) { return a->objectName() < b->objectName(); });
        QList<QPushButton *> shown;
        for (QPushButton *b : found)
            if (!b->isHidden())
                shown << b;
        return shown;
    }

    // Every way the teacher list gets refilled, more than once. The search
    // page keeps the show handler from starting a first run meanwhile.
    void refillTeachersRepeatedly()
    {
        ui->stackedWidget->setCurrentWidget(ui->connectPage);
        for (int i = 0; i < 3; ++i)
            emit w->teacherRefresh();
        s->hide();
        s->show();
        s->refreshTeachers();
    }

    // Takes the start screen to the class page of the teacher on `button`.
    void chooseTeacher(QPushButton *button)
    {
        ui->stackedWidget->setCurrentWidget(ui->teacherPage);
        button->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->classPage);
    }

    // Logged in to the default class, as its class button does it.
    void logIn()
    {
        w->hidePopup(s);
        w->ui->centralWidget->show();
        w->loginAsTeacher(1, 1, false);
    }

    bool firstRunBegan() const
    {
        return s->isHidden() && w->ui->titleStackedWidget->currentWidget() == w->ui->titleRoomSetupPage
            && w->ui->footerStackedWidget->currentWidget() == w->ui->blankPage;
    }

    // A state datagram of the unit that names `peer` as its partner; every
    // one carries a new sequence number, so the console adopts it.
    void unitSays(quint32 peer, const quint8 version[4] = nullptr)
    {
        StatePacket p;
        std::memcpy(p.tag, "PVTC", 4);
        p.fromConsole = 0;
        p.peerAddress = peer;
        p.sequence = ++unitSequence;
        if (version)
            std::memcpy(p.firmwareVersion, version, 4);
        w->handleStateDatagram(UnitIp, 8080, p.data(), StatePacket::Size);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QCoreApplication::arguments().value(1), QStringLiteral("--nomac"));
        QLoggingCategory::setFilterRules(QStringLiteral("forms.startscreen.debug=true"));
        previousHandler = qInstallMessageHandler(recordMessage);
        initConsoleResources();
        QCoreApplication::setApplicationVersion(QStringLiteral("106"));

        // No test may open a real dialog or hand a link to the desktop.
        platformdialogs::saveFileName = [](QWidget *, const QString &, const QString &, const QString &) {
            qWarning("unexpected save dialog");
            return QString();
        };
        platformdialogs::openUrl = [this](const QUrl &url) {
            openedUrls << url;
            return true;
        };

        w = new MainWindow;
        s = w->loginSplash;
        QVERIFY(s);
        ui = s->ui;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    void cleanupTestCase()
    {
        delete w;
        qInstallMessageHandler(previousHandler);
    }

    void init()
    {
        // Logged out, on the search page, with a laid-out room.
        setMacMode(false);
        w->setDemoMode(false);
        w->forgetTheUnit();
        w->abandonFirmwareUpload();
        w->ui->titleStackedWidget->setCurrentWidget(w->ui->titlePlayPage);
        w->ui->footerStackedWidget->setCurrentWidget(w->ui->footerPlayPage);
        ui->stackedWidget->setCurrentWidget(ui->connectPage);
        setStations(1);
        w->logoutTeacher();
        messages.clear();
        openedUrls.clear();
    }

    // The window makes the start screen once, shows it over everything and
    // hides the room plan behind it.
    void theWindowStartsLoggedOut()
    {
        QCOMPARE(s->parentWidget(), w);
        QVERIFY(s->isVisible());
        QVERIFY(!w->ui->centralWidget->isVisible());
        QCOMPARE(w->findChildren<LoginSplashForm *>().size(), 1);
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->connectPage);
        QCOMPARE(ui->welkoVersionLabel->text(), QStringLiteral("Welko Version: 106"));
        QVERIFY(s->dotsTimer->isActive());
    }

    // Teachers fill the buttons in store order; whatever refills the list and
    // however often, each shown button runs one handler, for its teacher.
    void teacherList_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no teacher") << 0;
        QTest::newRow("one teacher") << 1;
        QTest::newRow("five teachers") << 5;
        QTest::newRow("sixteen teachers") << 16;
    }
    void teacherList()
    {
        QFETCH(int, count);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("Teacher %1").arg(i + 1);
        const QList<int> ids = setTeachers(names);
        QCOMPARE(ids.size(), count);
        refillTeachersRepeatedly();

        const QList<QPushButton *> buttons = shownButtons(QStringLiteral("teacherLoginButton_*"));
        QCOMPARE(buttons.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(buttons[i]->objectName(), QStringLiteral("teacherLoginButton_%1").arg(i, 2, 10, QLatin1Char('0')));
            QCOMPARE(buttons[i]->text(), names[i]);
            QCOMPARE(buttons[i]->property("teacherid").toInt(), ids[i]);
        }
        for (int i = 0; i < count; ++i) {
            messages.clear();
            chooseTeacher(buttons[i]);
            QCOMPARE(countMessages(QStringLiteral("teacher chosen: %1").arg(ids[i])), 1);
            QCOMPARE(messages.filter(QStringLiteral("teacher chosen:")).size(), 1);
            QCOMPARE(ui->selectClassLabel->text(), QStringLiteral("Select a class for %1.").arg(names[i]));
        }

        // The page's own buttons stay whatever the list holds.
        ui->stackedWidget->setCurrentWidget(ui->teacherPage);
        QVERIFY(ui->addTeacherButton->isVisible());
        QVERIFY(ui->aboutButton->isVisible());
        QVERIFY(!ui->exitDemoModeButton->isVisible());
    }

    // A deleted teacher's button goes to the next teacher, and its click is
    // that teacher's alone.
    void teachersMoveUpAfterADeletion()
    {
        const QList<int> ids = setTeachers({"Ann", "Bob", "Cid", "Dee", "Eve"});
        refillTeachersRepeatedly();
        w->db->deleteTeacher(ids[1]);
        emit w->teacherRefresh();

        const QList<QPushButton *> buttons = shownButtons(QStringLiteral("teacherLoginButton_*"));
        QCOMPARE(buttons.size(), 4);
        QCOMPARE(buttons[1]->text(), QStringLiteral("Cid"));
        QCOMPARE(buttons[1]->property("teacherid").toInt(), ids[2]);
        chooseTeacher(buttons[1]);
        QCOMPARE(messages.filter(QStringLiteral("teacher chosen:")),
                 QStringList{QStringLiteral("teacher chosen: %1").arg(ids[2])});
    }

    // Names are shown as typed: "&" is no shortcut mark and markup stays text.
    void namesShowAsTyped()
    {
        const QList<int> ids = setTeachers({"Tom & Jerry", "<b>Bold</b>"});
        refillTeachersRepeatedly();
        const QList<QPushButton *> buttons = shownButtons(QStringLiteral("teacherLoginButton_*"));
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Tom && Jerry"));
        QCOMPARE(buttons[1]->text(), QStringLiteral("<b>Bold</b>"));

        w->db->addClass(QStringLiteral("Rock & Roll"), ids[0], "music", 0);
        chooseTeacher(buttons[0]);
        QCOMPARE(ui->selectClassLabel->text(), QStringLiteral("Select a class for Tom & Jerry."));
        QCOMPARE(shownButtons(QStringLiteral("classLoginButton_*")).value(0)->text(), QStringLiteral("Rock && Roll"));

        chooseTeacher(buttons[1]);
        QCOMPARE(ui->selectClassLabel->textFormat(), Qt::PlainText);
    }

    // A teacher's classes fill the class buttons; each logs in once, to its
    // class, after any number of refills.
    void classList_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no class") << 0;
        QTest::newRow("three classes") << 3;
        QTest::newRow("eight classes") << 8;
    }
    void classList()
    {
        QFETCH(int, count);
        const int teacher = setTeachers({"Default Teacher", "Ms Rowe"}).at(1);
        const QList<int> classes = addClasses(teacher, count);
        refillTeachersRepeatedly();
        QPushButton *teacherButton = ui->teacherLoginButton_01;

        chooseTeacher(teacherButton);
        for (int i = 0; i < 3; ++i)
            emit w->refreshClasses(teacher);
        chooseTeacher(teacherButton);

        const QList<QPushButton *> buttons = shownButtons(QStringLiteral("classLoginButton_*"));
        QCOMPARE(buttons.size(), count);
        QCOMPARE(ui->addFirstClassButton->isHidden(), count > 0);
        QVERIFY(!ui->addClassButton->isHidden());
        QVERIFY(!ui->backButton->isHidden());
        for (int i = 0; i < count; ++i)
            QCOMPARE(buttons[i]->text(), QStringLiteral("Class %1").arg(i + 1));

        for (int i = 0; i < count; ++i) {
            messages.clear();
            buttons[i]->click();
            QCOMPARE(messages.filter(QStringLiteral("loginAsTeacher: ")),
                     QStringList{QStringLiteral("loginAsTeacher: %1, class: %2").arg(teacher).arg(classes[i])});
            QCOMPARE(w->activeTeacherId, teacher);
            QCOMPARE(w->activeClassId, classes[i]);
            QVERIFY(s->isHidden());
            QVERIFY(w->ui->centralWidget->isVisible());
            QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);

            w->logoutTeacher();
            chooseTeacher(teacherButton);
        }
    }

    // The first class added shows at once and takes the place of "Add a Class".
    void firstClassReplacesAddFirstClass()
    {
        const int teacher = setTeachers({"Default Teacher", "Mr Lund"}).at(1);
        refillTeachersRepeatedly();
        chooseTeacher(ui->teacherLoginButton_01);
        QVERIFY(ui->addFirstClassButton->isVisible());
        QVERIFY(shownButtons(QStringLiteral("classLoginButton_*")).isEmpty());

        const int cls = w->db->addClass(QStringLiteral("Choir"), teacher, "music", 0);
        emit w->refreshClasses(teacher);
        QVERIFY(!ui->addFirstClassButton->isVisible());
        const QList<QPushButton *> buttons = shownButtons(QStringLiteral("classLoginButton_*"));
        QCOMPARE(buttons.size(), 1);
        buttons[0]->click();
        QCOMPARE(w->activeClassId, cls);
    }

    // Only the default teacher's exact name takes "Add a Class" away.
    void defaultTeacherAddsNoClasses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("exact") << "Default Teacher" << false;
        QTest::newRow("other case") << "default teacher" << true;
        QTest::newRow("another teacher") << "Ms Rowe" << true;
    }
    void defaultTeacherAddsNoClasses()
    {
        QFETCH(QString, name);
        QFETCH(bool, canAdd);
        setTeachers({name});
        refillTeachersRepeatedly();
        chooseTeacher(ui->teacherLoginButton_00);
        QCOMPARE(ui->addClassButton->isVisible(), canAdd);
        QVERIFY(ui->addFirstClassButton->isVisible());
        ui->backButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);
    }

    // Demo mode, About, the licence and Done, with the pages each step shows.
    void pageFlow()
    {
        setTeachers({"Default Teacher"});
        setStations(1);
        ui->firmwareUpdateProgressBar->setRange(0, 3);

        // Outside demo mode About returns to the search page.
        ui->firmwareUpdateProgressBar->setValue(2);
        ui->aboutButton2->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->aboutPage);
        QCOMPARE(ui->firmwareUpdateProgressBar->value(), 0);
        ui->aboutDoneButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->connectPage);

        // Demo mode shows the teachers, with a way out.
        ui->demoModeButton->click();
        QVERIFY(w->inDemoMode());
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);
        QVERIFY(ui->exitDemoModeButton->isVisible());
        QVERIFY(s->isVisible());

        // About and the licence, and back to the teachers in demo mode.
        ui->firmwareUpdateProgressBar->setValue(3);
        ui->aboutButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->aboutPage);
        QCOMPARE(ui->firmwareUpdateProgressBar->value(), 0);
        ui->licenseButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->licensePage);
        QTRY_VERIFY(ui->licenseDoneButton->hasFocus());
        ui->licenseDoneButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->aboutPage);
        ui->aboutDoneButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);

        // Leaving demo mode logs out and goes back to searching.
        messages.clear();
        ui->exitDemoModeButton->click();
        QVERIFY(!w->inDemoMode());
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->connectPage);
        QCOMPARE(countMessages(QStringLiteral("logoutTeacher")), 1);
        QVERIFY(s->isVisible());
        s->showEvent(nullptr);
        QVERIFY(!ui->exitDemoModeButton->isVisible());
    }

    // Logging out another console's teacher asks for the unit in the next
    // datagram and searches again.
    void logoutOtherTeacher()
    {
        ui->stackedWidget->setCurrentWidget(ui->logoutOtherTeacherPage);
        ui->logoutOtherTeacherButton->click();
        QCOMPARE(quint32(w->statePacket.takeoverRequest), 1u);
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->connectPage);
    }

    // The show handler starts the first run only on an empty room, away from
    // the search page, with no download pending and outside the factory
    // MAC-address mode.
    void firstRunRule_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("downloadPending");
        QTest::addColumn<int>("stations");
        QTest::addColumn<bool>("setMacMode");
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("teacher page, empty room") << "teacherPage" << false << 0 << false << true;
        QTest::newRow("About page, empty room") << "aboutPage" << false << 0 << false << true;
        QTest::newRow("search page, empty room") << "connectPage" << false << 0 << false << false;
        QTest::newRow("download pending") << "teacherPage" << true << 0 << false << false;
        QTest::newRow("one station") << "teacherPage" << false << 1 << false << false;
        QTest::newRow("set-MAC mode") << "teacherPage" << false << 0 << true << false;
        QTest::newRow("search page, laid out") << "connectPage" << false << 3 << false << false;
        // The database there is still the one to be replaced by the unit's.
        QTest::newRow("takeover page, empty room") << "logoutOtherTeacherPage" << false << 0 << false << false;
    }
    void firstRunRule()
    {
        QFETCH(QString, page);
        QFETCH(bool, downloadPending);
        QFETCH(int, stations);
        QFETCH(bool, setMacMode);
        QFETCH(bool, firstRun);

        setTeachers({"Default Teacher", "Ms Rowe"});
        w->activeTeacherId = 2;
        w->activeClassId = 7;
        setStations(stations);
        if (downloadPending) {
            // The unit named this console on the search page: its copy is
            // asked for, and asked again until it comes.
            ui->stackedWidget->setCurrentWidget(ui->connectPage);
            unitSays(Loopback);
            QVERIFY(w->downloadPending());
        }
        ::setMacMode(setMacMode);
        QCOMPARE(MainWindow::isSetMacMode(), setMacMode);
        ui->stackedWidget->setCurrentWidget(s->findChild<QWidget *>(page));

        s->showEvent(nullptr);
        QCOMPARE(firstRunBegan(), firstRun);
        QCOMPARE(w->ui->centralWidget->isVisible(), firstRun);
        if (firstRun) {
            QCOMPARE(w->activeTeacherId, 1);
            QCOMPARE(w->activeClassId, 1);
            QVERIFY(!w->shownPopup() || w->shownPopup() != s);
        }
    }

    // Demo mode on an empty room starts the first run as a download would.
    void demoModeOnAnEmptyRoomStartsTheFirstRun()
    {
        setStations(0);
        ui->demoModeButton->click();
        QVERIFY(w->inDemoMode());
        QVERIFY(firstRunBegan());
    }

    // The forms the start screen opens are found by their object names: the
    // add dialogs as popups marked as coming from the start screen, the
    // maintenance confirmations over it without touching the current popup,
    // and the room-layout wizard on its welcome page at the first run.
    void formsOpenedByName()
    {
        QWidget &addTeacher = *w->overlayNamed(QStringLiteral("LoginAddTeacherForm"));
        QWidget &addClass = *w->overlayNamed(QStringLiteral("LoginAddClassForm"));
        QWidget &reset = *s->findChild<QWidget *>(QStringLiteral("ConfirmFactoryResetForm"));
        QWidget &restore = *s->findChild<QWidget *>(QStringLiteral("ConfirmDatabaseRestoreForm"));
        QWidget &wizard = *w->roomLayoutWizardForm;
        auto *wizardPages = wizard.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(wizardPages);
        wizardPages->setCurrentIndex(wizardPages->count() - 1);
        auto *welcome = wizard.findChild<QWidget *>(QStringLiteral("welcomePage"));
        QVERIFY(welcome);
        for (QWidget *form : {&addTeacher, &addClass, &wizard, &reset, &restore})
            form->hide();

        const int teacher = setTeachers({"Default Teacher", "Ms Rowe"}).at(1);
        refillTeachersRepeatedly();
        ui->stackedWidget->setCurrentWidget(ui->teacherPage);
        ui->addTeacherButton->click();
        QCOMPARE(w->shownPopup(), &addTeacher);
        QVERIFY(addTeacher.isVisible());
        QCOMPARE(addTeacher.property("fromlogin"), QVariant(true));

        chooseTeacher(ui->teacherLoginButton_01);
        QCOMPARE(addClass.property("targetTeacherId"), QVariant(teacher));
        ui->addClassButton->click();
        QCOMPARE(w->shownPopup(), &addClass);
        QCOMPARE(addClass.property("fromlogin"), QVariant(true));
        QVERIFY(addTeacher.isHidden());
        ui->backButton->click();
        QVERIFY(addClass.isHidden());
        QVERIFY(!w->shownPopup());

        ui->stackedWidget->setCurrentWidget(ui->aboutPage);
        ui->factoryResetButton->click();
        QVERIFY(reset.isVisible());
        ui->systemRestoreButton->click();
        QVERIFY(restore.isVisible());
        QVERIFY(!w->shownPopup());
        reset.hide();
        restore.hide();

        setStations(0);
        ui->stackedWidget->setCurrentWidget(ui->teacherPage);
        s->showEvent(nullptr);
        QVERIFY(firstRunBegan());
        QCOMPARE(w->shownPopup(), &wizard);
        QVERIFY(wizard.isVisible());
        QCOMPARE(wizardPages->currentWidget(), welcome);
        w->hidePopup(&wizard);
    }

    // The update runs under a 3 s watchdog: one upload at a time, nothing
    // when the unit already runs the carried version, and a failure text
    // when the unit falls silent, after which the button works again.
    void firmwareUpdateWatchdog()
    {
        QVERIFY(!w->bundledFirmwareVersion.isEmpty());
        ui->firmwareVersionLabel->setText(QStringLiteral("Firmware version: ") + w->bundledFirmwareVersion);
        ui->firmwareUpdateLabel->setText(QStringLiteral("before"));
        ui->firmwareUpdateButton->click();
        QVERIFY(!w->firmwareUploadRunning());
        QCOMPARE(ui->firmwareUpdateLabel->text(), QStringLiteral("before"));

        ui->firmwareVersionLabel->setText(QStringLiteral("Firmware version: 0.0.0.1"));
        messages.clear();
        ui->firmwareUpdateButton->click();
        QCOMPARE(ui->firmwareUpdateLabel->text(), QStringLiteral("The firmware update is in progress..."));
        // Both versions are logged, as strings in double quotes.
        QCOMPARE(countMessages(QStringLiteral("\"%1\" \"Firmware version: 0.0.0.1\"")
                                   .arg(w->bundledFirmwareVersion)),
                 1);
        // The window's own watchdog.
        QPointer<QTimer> timer = w->findChild<QTimer *>(QStringLiteral("firmwareUploadWatchdog"));
        QVERIFY(timer);
        QVERIFY(w->firmwareUploadRunning());
        QCOMPARE(timer->parent(), w);
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(timer->isActive());

        ui->firmwareUpdateButton->click();
        QCOMPARE(w->findChildren<QTimer *>(QStringLiteral("firmwareUploadWatchdog")), QList<QTimer *>{timer.data()});

        QTRY_COMPARE_WITH_TIMEOUT(ui->firmwareUpdateLabel->text(),
                                  QStringLiteral("The firmware update failed. Restart the Teacher Unit and try again."),
                                  4000);
        QVERIFY(!w->firmwareUploadRunning());
        QTRY_VERIFY(!timer);

        ui->firmwareUpdateButton->click();
        QVERIFY(w->firmwareUploadRunning());
        QCOMPARE(ui->firmwareUpdateLabel->text(), QStringLiteral("The firmware update is in progress..."));
    }

    // Backup writes a copy of the live database where the user says; a
    // cancelled dialog writes nothing and says nothing.
    void backup_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("saved") << false;
        QTest::newRow("cancelled") << true;
    }
    void backup()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lesson-backup"));
        SaveDialogCall call;
        platformdialogs::saveFileName = [&](QWidget *parent, const QString &caption, const QString &folder,
                                            const QString &filter) {
            call = SaveDialogCall{parent, caption, folder, filter, call.count + 1};
            return cancel ? QString() : path;
        };
        ui->stackedWidget->setCurrentWidget(ui->aboutPage);
        const QString label = ui->firmwareUpdateLabel->text();
        ui->systemBackupButton->click();
        platformdialogs::saveFileName = nullptr;

        QCOMPARE(call.count, 1);
        QCOMPARE(call.parent, s);
        QCOMPARE(call.caption, QStringLiteral("Save Backup"));
        QVERIFY(call.folder.isEmpty());
        QVERIFY(call.filter.isEmpty());
        QCOMPARE(ui->firmwareUpdateLabel->text(), label);
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->aboutPage);
        if (cancel) {
            QVERIFY(QDir(dir.path()).isEmpty());
            return;
        }
        QFile copy(path); // no suffix is added
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.read(16), QByteArray("SQLite format 3\0", 16));
    }

    void links_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("url");
        QTest::newRow("updates") << "updateNotifyButton"
                                 << "mailto:updates@example.com?subject=Ondrix%20Software%20Updates";
        QTest::newRow("privacy") << "privacyPolicyButton" << "https://www.example.com/terms-of-use";
    }
    void links()
    {
        QFETCH(QString, button);
        QFETCH(QString, url);
        s->findChild<QPushButton *>(button)->click();
        QCOMPARE(openedUrls.size(), 1);
        QCOMPARE(QString::fromLatin1(openedUrls[0].toEncoded()), url);
        if (openedUrls[0].scheme() == QLatin1String("mailto")) {
            const QUrlQuery query(openedUrls[0]);
            QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
            QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                     QStringLiteral("Ondrix Software Updates"));
        }
    }

    // The unit's version decides the firmware labels, the update offer and
    // the About buttons' texts.
    void firmwareOfferFollowsTheUnit_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("older firmware") << true;
        QTest::newRow("carried firmware") << false;
    }
    void firmwareOfferFollowsTheUnit()
    {
        QFETCH(bool, older);
        const QStringList parts = w->bundledFirmwareVersion.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 4);
        quint8 version[4];
        for (int i = 0; i < 4; ++i)
            version[i] = quint8(parts[i].toInt());
        if (older) {
            QVERIFY(w->bundledFirmwareVersion != QLatin1String("0.0.0.0"));
            std::memset(version, 0, 4);
        }
        const QString unitVersion = QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);

        const bool buttonWasVisible = ui->firmwareUpdateButton->isVisible();
        messages.clear();
        unitSays(Loopback, version);
        QCOMPARE(quint32(w->statePacket.peerAddress), UnitIp);
        QCOMPARE(ui->firmwareVersionLabel->text(), QStringLiteral("Firmware version: ") + unitVersion);
        // The versions are strings, and log lines quote strings.
        QCOMPARE(countMessages(QStringLiteral("firmware version: \"%1\" bundled: \"%2\" update button visible: %3")
                                   .arg(unitVersion, w->bundledFirmwareVersion,
                                        buttonWasVisible ? QStringLiteral("true") : QStringLiteral("false"))),
                 1);
        QCOMPARE(ui->firmwareUpdateButton->isHidden(), !older);
        QCOMPARE(ui->firmwareUpdateProgressBar->isHidden(), !older);
        const QString about = older ? QStringLiteral("About (!)") : QStringLiteral("About");
        QCOMPARE(ui->aboutButton->text(), about);
        QCOMPARE(ui->aboutButton2->text(), about);
        QCOMPARE(ui->firmwareUpdateLabel->text(),
                 older ? QStringLiteral("Firmware update %1 is available. Select Perform Firmware Update below.")
                             .arg(w->bundledFirmwareVersion)
                       : QStringLiteral("The firmware is up to date."));

        // While the search page waits, the unit naming this console starts
        // the download of its database.
        QVERIFY(w->downloadPending());
        QCOMPARE(windowTimer(w, "importRetryTimer")->interval(), 5000);

        // An update click does nothing when the unit runs the carried version.
        ui->firmwareUpdateButton->click();
        QCOMPARE(w->firmwareUploadRunning(), older);
    }

    // A unit paired with another console brings the start screen back, on
    // its takeover page, over a logged-in window, and logs the teacher out;
    // not in demo mode. With nobody logged in it only offers the takeover:
    // the start screen's own cards and the add dialogs stay as they are.
    void anotherConsoleOwnsTheUnit_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("normal") << false << true;
        QTest::newRow("demo mode") << true << true;
        QTest::newRow("nobody logged in") << false << false;
    }
    void anotherConsoleOwnsTheUnit()
    {
        QFETCH(bool, demo);
        QFETCH(bool, loggedIn);
        w->setDemoMode(demo);
        ui->stackedWidget->setCurrentWidget(ui->teacherPage);
        const QList<QWidget *> cards{w->loginAddTeacherForm, s->factoryResetDialog, s->restoreDialog};
        if (loggedIn) {
            logIn();
        } else {
            ui->addTeacherButton->click();
            for (QWidget *card : cards)
                card->show();
        }
        const quint64 lesson = w->lessonSerial();
        messages.clear();
        unitSays(OtherConsoleIp);
        QCOMPARE(!s->isHidden(), !demo);
        QCOMPARE(ui->stackedWidget->currentWidget(), demo ? ui->teacherPage : ui->logoutOtherTeacherPage);
        const bool endsALesson = loggedIn && !demo;
        QCOMPARE(countMessages(QStringLiteral("logoutTeacher")), endsALesson ? 1 : 0);
        QCOMPARE(w->lessonSerial() != lesson, endsALesson);
        QVERIFY(!w->downloadPending());
        if (!loggedIn) {
            for (QWidget *card : cards)
                QVERIFY2(!card->isHidden(), qPrintable(card->objectName()));
            QCOMPARE(w->shownPopup(), w->loginAddTeacherForm);
            w->hideCurrentPopup();
            s->factoryResetDialog->hide();
            s->restoreDialog->hide();
        }
    }

    // Silence from the paired unit logs the teacher out to the search page,
    // except from the takeover page, and never in demo mode.
    void pairingTimeout_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("logged in") << false << "teacherPage" << "connectPage" << true;
        QTest::newRow("takeover page") << false << "logoutOtherTeacherPage" << "logoutOtherTeacherPage" << true;
        QTest::newRow("demo mode") << true << "teacherPage" << "teacherPage" << false;
    }
    void pairingTimeout()
    {
        QFETCH(bool, demo);
        QFETCH(QString, page);
        QFETCH(QString, after);
        QFETCH(bool, loggedOut);
        w->setDemoMode(demo);
        logIn();
        ui->stackedWidget->setCurrentWidget(s->findChild<QWidget *>(page));
        messages.clear();
        lapsePairing(w);
        QCOMPARE(quint32(w->statePacket.peerAddress), 0u);
        QCOMPARE(ui->stackedWidget->currentWidget()->objectName(), after);
        QCOMPARE(!s->isHidden(), loggedOut);
        QCOMPARE(countMessages(QStringLiteral("logoutTeacher")), loggedOut ? 1 : 0);
    }
};

int main(int argc, char **argv)
{
    // The application sees the program name and the mode argument; QtTest
    // gets the real command line.
    char *appArgv[] = {argv[0], modeArgument, nullptr};
    int appArgc = 2;
    QApplication app(appArgc, appArgv);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    TestSplashScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_splash_screen.moc"
