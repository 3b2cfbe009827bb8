// A process killed in the middle of a stream of committed writes must leave a
// sound database that holds every write it finished. The test runs itself as
// the writer (with --write-stream) and kills it with SIGKILL.

#include "storefixture.h"

#include "datastore/welkodatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const char *const writerOption = "--write-stream";
constexpr int membershipsPerStep = 4;

// Step i writes, alternately, a station through the store's own transaction,
// or four preset memberships and a station move in one caller transaction;
// it reports i on stdout once the commit has returned.
int writeStream(const char *dataHome)
{
    qputenv("XDG_DATA_HOME", dataHome);
    int argc = 1;
    char name[] = "writer";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5"));
    WelkoDatabase db;
    if (!db.initializeDatabase())
        return 2;
    for (int i = 1;; ++i) {
        if (i % 2) {
            db.addStudentBox(i % 32 + 1, i, i, 1);
        } else {
            if (!db.beginTransaction())
                return 3;
            for (int k = 0; k < membershipsPerStep; ++k)
                db.addGroupPresetStudent(1 + k, i, i);
            db.updateStationCoordinates(1, 1, i);  // station 1 keeps its x
            db.commitTransaction();
        }
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

} // namespace

class TestDatastoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5")); }

    void killedWriterLosesNothingCommitted_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("after the first commit") << 1;
        QTest::newRow("after 150 commits") << 150;
        QTest::newRow("after 1500 commits") << 1500;
    }
    void killedWriterLosesNothingCommitted()
    {
        QFETCH(int, killAfter);
        DataFolder folder;
        QVERIFY(folder.isValid());

        QProcess writer;
        writer.setStandardErrorFile(QProcess::nullDevice());
        writer.start(QCoreApplication::applicationFilePath(),
                     {QLatin1String(writerOption), folder.root()});
        QVERIFY(writer.waitForStarted());

        QList<int> reported;
        auto readReports = [&] {
            while (writer.canReadLine())
                reported << writer.readLine().trimmed().toInt();
        };
        QElapsedTimer clock;
        clock.start();
        while (reported.size() < killAfter && writer.state() == QProcess::Running && clock.elapsed() < 60000) {
            writer.waitForReadyRead(1000);
            readReports();
        }
        QCOMPARE(writer.state(), QProcess::Running);
        writer.kill();  // SIGKILL
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        readReports();
        QVERIFY(reported.size() >= killAfter);

        const QString live = folder.livePath();
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA foreign_key_check")), QVariant());

        QSet<int> stations, memberships;
        for (const QVariantList &r : sqlRows(live, QStringLiteral("SELECT x FROM station")))
            stations << r.value(0).toInt();
        for (const QVariantList &r : sqlRows(
                 live, QStringLiteral("SELECT index_, COUNT(*) FROM group_preset_student GROUP BY index_"))) {
            // A transaction is there whole or not at all.
            QCOMPARE(r.value(1).toInt(), membershipsPerStep);
            memberships << r.value(0).toInt();
        }
        for (int i : qAsConst(reported))
            QVERIFY2(i % 2 ? stations.contains(i) : memberships.contains(i), qPrintable(QString::number(i)));
        // Each station comes with its two students.
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT COUNT(*) FROM student")).toInt(), 2 * stations.size());

        // The store opens the file as it is and keeps every row.
        WelkoDatabase db;
        QVERIFY(db.initializeDatabase());
        QCOMPARE(db.stationCount(), stations.size());
        db.closeDatabase();
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], writerOption) == 0)
        return writeStream(argv[2]);
    QCoreApplication app(argc, argv);
    TestDatastoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastore_crash.moc"
