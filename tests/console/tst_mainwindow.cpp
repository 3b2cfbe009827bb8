// The main window as its constructor leaves it.
#include "linktestsupport.h"

#include "console/mainwindow.h"

#include "app/consoleresources.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/volumemenu.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QUdpSocket>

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
    // among them, and whatever is made after it find no window. The class
    // settings panel holds the store, which the window frees (a sanitizer
    // build tells a store freed before the panel, and one never freed).
    void instanceEndsWithTheWindow_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("volume menu") << QStringLiteral("volume menu");
        QTest::newRow("class settings panel") << QStringLiteral("class settings panel");
    }
    void instanceEndsWithTheWindow()
    {
        QFETCH(QString, shown);
        if (!w)
            w = new MainWindow;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (shown == QLatin1String("volume menu")) {
            w->showPopup(w->volumeMenu);
        } else {
            w->showTeacherAndClassSettings();
            QVERIFY(w->settingsExpanded->isVisible());
        }
        delete w;
        w = nullptr;
        QCOMPARE(MainWindow::instance, nullptr);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
