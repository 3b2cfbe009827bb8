// The main window as its constructor leaves it.
#include "linktestsupport.h"

#include "console/mainwindow.h"

#include "app/consoleresources.h"
#include "datastore/databasepaths.h"
#include "datastore/storewrites.h"
#include "forms/platformdialogs.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/volumemenu.h"
#include "labcontrol/mixmaster.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A form of the window that asks the store and the mix model as it goes, as
// any form may for as long as it lives.
class GoingForm : public QWidget
{
public:
    explicit GoingForm(MainWindow *w)
        : QWidget(w)
        , window(w)
    {
    }
    ~GoingForm() override
    {
        foundBoth = window->db && window->mixer;
        if (foundBoth) {
            storeWriteMark(*window->db);
            StatePacket packet;
            window->mixer->writeState(packet);
        }
    }
    static inline bool foundBoth = false;

private:
    MainWindow *window;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
    }

    void cleanupTestCase()
    {
        delete w;
    }

    void instanceIsTheWindow()
    {
        QCOMPARE(MainWindow::instance, w);
    }

    void initialPacket()
    {
        const StatePacket &p = w->statePacket;
        QCOMPARE(QByteArray(p.tag, 4), QByteArray("PVTC"));
        QCOMPARE(quint32(p.headsetVolume), 30u);
        QCOMPARE(quint32(p.fromConsole), 1u);
        QCOMPARE(quint32(p.takeoverRequest), 0u);
        QCOMPARE(quint32(p.peerAddress), 0u);
        QCOMPARE(quint32(p.reserved), 0u);
        QCOMPARE(quint32(p.roomVolume), 0u);
        QCOMPARE(quint32(p.recordVolume), 0u);
        QCOMPARE(int(p.soundSelect), 0);
        QCOMPARE(w->tuAddress(), QHostAddress(QHostAddress::AnyIPv4));
    }

    void linkMembers()
    {
        QVERIFY(windowTimer(w, "heartbeatTimer")->isActive());
        QCOMPARE(windowTimer(w, "heartbeatTimer")->interval(), 500);
        QVERIFY(!windowTimer(w, "heartbeatTimer")->isSingleShot());
        QVERIFY(windowTimer(w, "linkWatchdog"));
        QVERIFY(!windowTimer(w, "linkWatchdog")->isActive());
        QCOMPARE(windowTimer(w, "heartbeatTimer")->parent(), w);
        QCOMPARE(windowTimer(w, "linkWatchdog")->parent(), w);
        QVERIFY(!w->downloadPending());
        QVERIFY(!w->firmwareUploadRunning());
        QCOMPARE(w->stateSocket->localPort(), quint16(8080));
        QCOMPARE(w->stateSocket->state(), QAbstractSocket::BoundState);
        QCOMPARE(w->stateSocket->parent(), w);
        QCOMPARE(w->transferSocket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(w->transferSocket->parent(), w);
        QCOMPARE(w->heardFromUnit().lastPairingTime, 0);
        QCOMPARE(w->heardFromUnit().lastTuSequence, 0u);
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0u);
        QVERIFY(!w->inDemoMode());
        QVERIFY(!w->shownPopup());
        QCOMPARE(w->activeTeacherId, 1);
        QCOMPARE(w->activeClassId, 1);
        QCOMPARE(w->performanceState, 0);
        QVERIFY(windowTimer(w, "performanceClickTimer")->isSingleShot());
        QVERIFY(!windowTimer(w, "performanceClickTimer")->isActive());
        QCOMPARE(w->property("lastPerformanceButtonRelease"), QVariant(0));
    }

    void initialPages()
    {
        Ui_MainWindow *ui = w->ui;
        QCOMPARE(ui->footerStackedWidget->currentWidget(), ui->footerPlayPage);
        QCOMPARE(ui->allCallStudentInstrumentsStack->currentWidget(), ui->studentInstrumentsPage);
        QCOMPARE(ui->performanceStackedWidget->currentWidget(), ui->performancePage);
        QCOMPARE(ui->titleStackedWidget->currentWidget(), ui->titlePlayPage);
        QVERIFY(ui->performanceButton->isHidden());
        QVERIFY(ui->clearCallsButton->isHidden());
        QVERIFY(ui->groupPresetFrame->isHidden());
        QCOMPARE(ui->groupPresetNameLabel->text(), QString());
    }

    void groupActionButtonsLoseTheirTexts()
    {
        const auto buttons = w->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("groupActionButton_*")));
        QStringList names;
        for (QPushButton *b : buttons) {
            names << b->objectName();
            QCOMPARE(b->text(), QString());
        }
        QCOMPARE(names, (QStringList{"groupActionButton_00", "groupActionButton_01", "groupActionButton_02",
                                     "groupActionButton_04", "groupActionButton_05"}));
    }

    void centredOnTheScreenBeforeShrinking()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(w->size(), QSize(1024, 768));
        QCOMPARE(w->pos(), QPoint((screen.width() - 1024) / 2, (screen.height() - 768) / 2));
        QCOMPARE(w->minimumSize(), QSize(1024, 685));
        QCOMPARE(w->windowTitle(), QStringLiteral("TARVO ONDRIX5"));
    }

    void unpairedSendsNothingButCounts()
    {
        const quint32 before = w->statePacket.sequence;
        w->sendStatePacket();
        QCOMPARE(quint32(w->statePacket.sequence), before + 1);
        w->statePacket.sequence = 0xFFFFFFFFu;
        w->sendStatePacket();
        QCOMPARE(quint32(w->statePacket.sequence), 0u);
    }

    // Last, as the window goes: the forms torn down with it, shown ones
    // among them, and whatever is made after it find no window. The forms go
    // before the store and the mix model: the shown class settings panel
    // asks its store when it is hidden, which the base class's teardown
    // would do after the window freed the store (a crash), and a form going
    // finds both still there. A sanitizer build also tells a store never
    // freed.
    void instanceEndsWithTheWindow_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("volume menu") << QStringLiteral("volume menu");
        QTest::newRow("class settings panel") << QStringLiteral("class settings panel");
        QTest::newRow("a form asking the store and the mix model as it goes") << QStringLiteral("going form");
    }
    void instanceEndsWithTheWindow()
    {
        QFETCH(QString, shown);
        if (!w)
            w = new MainWindow;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        GoingForm::foundBoth = false;
        if (shown == QLatin1String("volume menu")) {
            w->showPopup(w->volumeMenu);
        } else if (shown == QLatin1String("class settings panel")) {
            w->showTeacherAndClassSettings();
            QVERIFY(w->settingsExpanded->isVisible());
        } else {
            (new GoingForm(w))->show();
        }
        delete w;
        w = nullptr;
        QCOMPARE(MainWindow::instance, nullptr);
        if (shown == QLatin1String("going form"))
            QVERIFY(GoingForm::foundBoth);
    }

    // A start that cannot open the database (a full disk, a file another
    // program holds) says so on the screen, with the file and why, before
    // the program ends: a teacher who starts the console from its shortcut
    // never sees its standard error.
    void aStartThatCannotOpenTheDatabaseSaysSo()
    {
        delete w;
        w = nullptr;
        const QString live = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        QVERIFY(QFileInfo(live).isFile());
        // The earlier windows' database keeps a log, which cannot be opened
        // with something in its place.
        QVERIFY(QDir().mkpath(live + QStringLiteral("-wal/in the way")));
        QStringList told;
        platformdialogs::tellProblem = [&told](QWidget *, const QString &title, const QString &text) {
            told << title << text;
        };
        int ended = -1;
        bool opened = true;
        {
            MainWindow failed;
            opened = failed.dataStoreOpened();
            // Only once the event loop runs.
            QVERIFY(told.isEmpty());
            QEventLoop loop;
            // Only a failing test waits this out.
            QTimer::singleShot(30000, &loop, [&loop] { loop.exit(-2); });
            ended = loop.exec();
        }
        platformdialogs::restoreDefaults();
        QVERIFY(QDir(live + QStringLiteral("-wal")).removeRecursively());
        QVERIFY(!opened);
        QCOMPARE(ended, 1);
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0), QStringLiteral("The Console Cannot Start"));
        QVERIFY2(told.at(1).contains(QDir::toNativeSeparators(live)), qPrintable(told.at(1)));
        QVERIFY2(told.at(1).contains(QStringLiteral("could not read it")), qPrintable(told.at(1)));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
