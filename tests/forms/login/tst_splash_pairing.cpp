// The start screen against the simulated unit on another bench host: pairing
// from the search page fetches the unit's database and ends on the teacher
// page with the unit's teachers (or, on an empty room, in the first run), and
// the firmware update runs from the About page to its end or its watchdog.
#include "linktestsupport.h"
#include "storefixture.h"
#include "testsupport.h"

#include "app/consoleresources.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString Console = QStringLiteral("192.0.2.1");
const quint32 UnitIp = QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address();

const QString CompleteText =
    QStringLiteral("The firmware update is complete. Reboot the Teacher Unit by toggling the power switch.");
const QString FailedText = QStringLiteral("The firmware update failed. Restart the Teacher Unit and try again.");

} // namespace

class TestSplashPairing : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    LoginSplashForm *s = nullptr;
    Ui::LoginSplashForm *ui = nullptr;
    TuSim sim;
    QString scratch;
    QString consoleCopy;

    QString livePath() const { return databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)); }

    QStringList shownTeachers() const
    {
        QList<QPushButton *> found = s->findChildren<QPushButton *>(QRegularExpression("teacherLoginButton_*"));
        std::sort(found.begin(), found.end(),
                  [](QPushButton *a, QPushButton *b) { return a->objectName() < b->objectName(); });
        QStringList names;
        for (QPushButton *b : found)
            if (!b->isHidden())
                names << b->text();
        return names;
    }

    // The console's own database as it was at the start, searching again.
    void restart()
    {
        w->db->closeDatabase();
        QVERIFY(removeSqliteFiles(livePath()));
        QVERIFY(QFile::copy(consoleCopy, livePath()));
        QVERIFY(w->db->initializeDatabase());
        w->forgetTheUnit();
        w->abandonFirmwareUpload();
        w->setDemoMode(false);
        w->ui->titleStackedWidget->setCurrentWidget(w->ui->titlePlayPage);
        ui->stackedWidget->setCurrentWidget(ui->connectPage);
        w->logoutTeacher();
    }

    // A copy of the console's database as the unit keeps it: other teachers,
    // and a room of `stations` stations.
    QString unitCopy(int stations)
    {
        const QString path = scratch + QStringLiteral("/unit-%1.db").arg(stations);
        QFile::remove(path);
        w->db->backupDatabaseToFile(path);
        QStringList statements{"UPDATE teacher SET name = 'Unit Teacher 1' WHERE id = 1",
                               "INSERT INTO teacher (name) VALUES ('Unit Teacher 2')",
                               "INSERT INTO teacher (name) VALUES ('Rock & Roll')", "DELETE FROM station"};
        for (int i = 0; i < stations; ++i)
            statements << QStringLiteral("INSERT INTO station (port, x, y, class) VALUES (%1, 32, 16, 1)").arg(i + 1);
        if (!sqlExec(path, statements))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(testsupport::benchHostCount(), 2);
        initConsoleResources();
        scratch = qEnvironmentVariable("TEST_TMPDIR");
        QVERIFY(!scratch.isEmpty());

        w = new MainWindow;
        s = w->loginSplash;
        ui = s->ui;
        w->db->addStudentBox(1, 32, 16, 1);
        consoleCopy = scratch + QStringLiteral("/console.db");
        w->db->backupDatabaseToFile(consoleCopy);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void init()
    {
        restart();
        QVERIFY(sim.start(2));
    }

    void cleanup()
    {
        sim.stop();
    }

    void cleanupTestCase()
    {
        delete w;
    }

    // The unit names this console while the search page shows: its copy
    // replaces the database and the teacher page shows its teachers; on an
    // empty room the first run begins instead.
    void pairingFromTheSearchPage_data()
    {
        QTest::addColumn<int>("stations");
        QTest::newRow("laid-out room") << 2;
        QTest::newRow("empty room") << 0;
    }
    void pairingFromTheSearchPage()
    {
        QFETCH(int, stations);
        const QString copy = unitCopy(stations);
        QVERIFY(!copy.isEmpty());
        QVERIFY(sim.command("file serve " + copy));
        QVERIFY(sim.command("peer " + Console));

        QVERIFY(waitUntil([&] { return quint32(w->statePacket.peerAddress) == UnitIp && !w->downloadPending()
                                       && w->db->stationCount() == stations; },
                          8000));
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);
        QCOMPARE(shownTeachers(), (QStringList{"Unit Teacher 1", "Unit Teacher 2", "Rock && Roll"}));
        QCOMPARE(quint32(w->statePacket.takeoverRequest), 0u);
        if (stations > 0) {
            QVERIFY(s->isVisible());
            QVERIFY(!w->ui->centralWidget->isVisible());
        } else {
            QVERIFY(s->isHidden());
            QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleRoomSetupPage);
            QCOMPARE(w->activeTeacherId, 1);
            QCOMPARE(w->activeClassId, 1);
        }

        // Away from the search page the link asks for no further copy.
        runEvents(1500);
        QVERIFY(!w->downloadPending());
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);
    }

    // The unit answers late: meanwhile the teacher chose Demo Mode, a
    // teacher and a class. Demo mode asks the unit no more, and the copy
    // that then completes under the logged-in teacher is dropped: the
    // database stays the console's and the room stays shown.
    void lateCopyAfterADemoLogin()
    {
        const QStringList before = shownTeachers();
        const QString copy = unitCopy(2);
        QVERIFY(!copy.isEmpty());
        QVERIFY(sim.command("file serve " + copy));
        QVERIFY(sim.command("file trace on"));
        QVERIFY(sim.command("file delay 2500"));
        QVERIFY(sim.command("peer " + Console));
        const auto readRequest = [](const QJsonObject &o) {
            return o.value("event") == "filerx" && o.value("op").toInt() == 1;
        };
        QVERIFY(!sim.waitFor(readRequest, 8000).isEmpty());
        QVERIFY(w->downloadPending());

        ui->demoModeButton->click();
        QVERIFY(!w->downloadPending());
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->teacherPage);
        ui->teacherLoginButton_00->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->classPage);
        ui->classLoginButton_00->click();
        QVERIFY(s->isHidden());
        QVERIFY(w->ui->centralWidget->isVisible());
        // Only the first answer comes late.
        QVERIFY(sim.command("file delay 0"));

        QVERIFY(!sim.waitFor([](const QJsonObject &o) { return o.value("event") == "served"; }, 8000).isEmpty());
        runEvents(500);
        QCOMPARE(w->transferSession.current(), TransferKind::None);
        QVERIFY(s->isHidden());
        QVERIFY(w->ui->centralWidget->isVisible());
        QCOMPARE(w->db->stationCount(), 1);
        s->refreshTeachers();
        QCOMPARE(shownTeachers(), before);
        QVERIFY(!w->downloadPending());
        QVERIFY(sim.waitFor(readRequest, 0).isEmpty());
    }

    // A unit with older firmware: About shows the offer, and the update runs
    // to its completion text with the progress bar full, or, when the unit
    // stops acknowledging, to the failure text after 3 s; either way the
    // button works again.
    void firmwareUpdate_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("completes") << false;
        QTest::newRow("stalls") << true;
    }
    void firmwareUpdate()
    {
        QFETCH(bool, stall);
        const QString copy = unitCopy(1);
        QVERIFY(sim.command("file serve " + copy));
        QVERIFY(sim.command("firmware 0.0.0.1"));
        QVERIFY(sim.command("peer " + Console));
        QVERIFY(waitUntil([&] { return ui->stackedWidget->currentWidget() == ui->teacherPage; }, 8000));
        QVERIFY(waitUntil([&] { return ui->aboutButton->text() == QLatin1String("About (!)"); }, 3000));

        ui->aboutButton->click();
        QCOMPARE(ui->stackedWidget->currentWidget(), ui->aboutPage);
        QVERIFY(ui->firmwareUpdateButton->isVisible());
        QVERIFY(ui->firmwareUpdateProgressBar->isVisible());
        QCOMPARE(ui->firmwareUpdateProgressBar->value(), 0);
        if (stall)
            QVERIFY(sim.command("file lose 2"));

        const QFileInfo image(QStringLiteral(":/res/firmware-tu.bin"));
        const int blocks = int(image.size() / 512);
        ui->firmwareUpdateButton->click();
        QVERIFY(w->firmwareUploadRunning());
        QCOMPARE(ui->firmwareUpdateProgressBar->maximum(), blocks);

        const QString expected = stall ? FailedText : CompleteText;
        QVERIFY(waitUntil([&] { return ui->firmwareUpdateLabel->text() == expected; }, 10000));
        QVERIFY(!w->firmwareUploadRunning());
        if (stall) {
            QVERIFY(ui->firmwareUpdateProgressBar->value() < blocks);
        } else {
            QCOMPARE(ui->firmwareUpdateProgressBar->value(), blocks);
            // The unit holds the whole image.
            const QJsonObject received = sim.waitFor(
                [](const QJsonObject &o) { return o.value("event") == "received" && o.value("initial") == "f"; },
                3000);
            QCOMPARE(received.value("length").toInt(), int(image.size()));
        }

        ui->firmwareUpdateButton->click();
        QVERIFY(w->firmwareUploadRunning());
    }
};

QTEST_MAIN(TestSplashPairing)
#include "tst_splash_pairing.moc"
