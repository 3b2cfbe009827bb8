// The console's file transfer against the simulated unit on another bench
// host: the window's own transfer socket and data store, the unit's file
// channel on port 69 scripted line by line. What the unit is owed of the
// database, and consoles killed on the way, are tst_owedexport's.
#include "transfertest.h"

#include <QApplication>
#include <QScopeGuard>

using namespace transfertest;

namespace {

enum class Outcome {
    Placed,   // accepted, and the copy is the live database now
    Refused,  // the download ends, but the copy is no database to place: the live one
              // stays, and the copy as it arrived is kept in the data folder
    NotWhole, // the download ends short of its length field: the live one stays,
              // and nothing arrived whole to keep
    Rejected, // the check failed: nothing changes, the retry goes on
    Ignored,  // the console never took the answers as the unit's
};

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestFileTransfer : public transfertest::TransferTest
{
    Q_OBJECT

private slots:
    void download_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<Outcome>("outcome");

        const QString raw1016 = scratch + QStringLiteral("/raw1016.bin");
        const QString raw1000 = scratch + QStringLiteral("/raw1000.bin");
        const QString raw100 = scratch + QStringLiteral("/raw100.bin");

        // The unit pads its copy to whole blocks and ends it with an empty
        // DATA, or sends the rest in the final shorter DATA; the CRC field
        // holds the CRC or the sentinel. The unit's copy is a whole number of
        // blocks, so unpadded its last 8 bytes travel in the final DATA.
        QTest::newRow("padded") << QStringList() << unitCopy << Outcome::Placed;
        QTest::newRow("padded with the sentinel") << QStringList{"file sentinel on"} << unitCopy << Outcome::Placed;
        QTest::newRow("unpadded with a correct CRC") << QStringList{"file end unpadded"} << unitCopy
                                                     << Outcome::Placed;
        QTest::newRow("unpadded with the sentinel") << QStringList{"file end sentinel"} << unitCopy
                                                    << Outcome::Placed;
        // Fewer bytes than its length field under the sentinel: what arrived
        // is the copy, placed when it is the whole database, refused (and
        // kept) when it is not.
        QTest::newRow("sentinel, the length field counting more") << QStringList{"file end sentinel", "file claim 600"}
                                                                  << unitCopy << Outcome::Placed;
        QTest::newRow("sentinel but cut short") << QStringList{"file end sentinel", "file cut 8"} << unitCopy
                                                << Outcome::Refused;
        // Without it: never placed, and the search page is left as for a
        // copy that is no database.
        QTest::newRow("CRC but cut short") << QStringList{"file end unpadded", "file cut 100"} << unitCopy
                                           << Outcome::NotWhole;
        QTest::newRow("a repeated block") << QStringList{"file repeat 2"} << unitCopy << Outcome::Placed;
        QTest::newRow("a wrong CRC") << QStringList{"file corrupt on"} << unitCopy << Outcome::Rejected;

        // Copies that pass the check but are no database.
        // 1016 bytes and the header fill exactly two blocks.
        QTest::newRow("two full blocks, then an empty DATA") << QStringList() << raw1016 << Outcome::Refused;
        QTest::newRow("unpadded, sentinel, no database") << QStringList{"file end sentinel"} << raw1000
                                                         << Outcome::Refused;
        QTest::newRow("shorter than a block") << QStringList{"file end unpadded"} << raw100 << Outcome::Refused;
        // Whole databases that the store must not take as they are.
        QTest::newRow("a trigger of its own") << QStringList() << scratch + QStringLiteral("/unit-trigger.db")
                                              << Outcome::Refused;
        QTest::newRow("station root page claims 0xFFFF cells")
            << QStringList() << scratch + QStringLiteral("/unit-damaged.db") << Outcome::Refused;
        QTest::newRow("version 11 whose conversion fails") << QStringList() << scratch + QStringLiteral("/unit-v11.db")
                                                           << Outcome::Refused;
        QTest::newRow("answers from another port") << QStringList{"file from port 6969"} << unitCopy
                                                   << Outcome::Ignored;
        QTest::newRow("answers from another host") << QStringList{"file from host " + UnitAlias} << unitCopy
                                                   << Outcome::Ignored;
    }

    void download()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, copy);
        QFETCH(Outcome, outcome);

        QVERIFY(sim.command("file serve " + copy));
        QByteArray sent = readFile(copy);
        for (const QString &c : commands) {
            QVERIFY(sim.command(c));
            if (c.startsWith(QLatin1String("file cut ")))
                sent.chop(c.mid(9).toInt());
        }
        forgetEvents();
        const QStringList dated = datedFiles();
        const QStringList unitCopies = unitCopiesKept();
        static QStringList keptIn;
        keptIn.clear();
        static QtMessageHandler previousHandler;
        previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            static const QRegularExpression kept(QStringLiteral("the unit's copy is kept in \"([^\"]*)\""));
            const QRegularExpressionMatch m = kept.match(text);
            if (type == QtWarningMsg && m.hasMatch())
                keptIn << m.captured(1);
            previousHandler(type, context, text);
        });
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });

        w->startDownload();
        QVERIFY(w->downloadPending());
        if (outcome == Outcome::Ignored) {
            QVERIFY(!waitEvent("filerx").isEmpty());
            pump(800);
            QCOMPARE(received(4), 0);
            QCOMPARE(w->transferSession.current(), TransferKind::Download);
        } else {
            const QJsonObject served = waitEvent("served");
            QVERIFY(served.value("complete").toBool());
            QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
            // Every whole block was acknowledged (a repeated one twice), none
            // of the final one.
            const int repeated = commands.filter(QStringLiteral("file repeat")).size();
            QCOMPARE(received(4), served.value("blocks").toInt() - 1 + repeated);
        }
        QCOMPARE(w->quits, 0);

        const bool accepted = outcome == Outcome::Placed || outcome == Outcome::Refused || outcome == Outcome::NotWhole;
        QCOMPARE(w->teacherPages, accepted ? 1 : 0);
        QCOMPARE(w->teacherRefreshes, accepted ? 1 : 0);
        QCOMPARE(!w->downloadPending(), accepted);
        if (!accepted)
            QVERIFY(windowTimer(w, "importRetryTimer")->isActive());

        if (outcome == Outcome::Placed) {
            QCOMPARE(teacherNames(), unitNames);
            QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
            // All of it: a database without its tail reads until it fails.
            QCOMPARE(sqlValue(livePath(), QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
            QCOMPARE(dumpTables(livePath()), dumpTables(unitCopy));
        } else {
            QCOMPARE(teacherNames(), consoleNames);
        }
        // A refused copy is kept as it arrived, once: a row that served the
        // same bytes before finds them kept already.
        if (outcome == Outcome::Refused) {
            QCOMPARE(keptIn.size(), 1);
            const QString named = QFileInfo(keptIn.constFirst()).fileName();
            QVERIFY(unitCopiesKept().contains(named));
            QCOMPARE(unitCopiesKept().size() - unitCopies.size(), unitCopies.contains(named) ? 0 : 1);
            QCOMPARE(readFile(inDataFolder(named)), sent);
        } else {
            QCOMPARE(keptIn, QStringList());
            QCOMPARE(unitCopiesKept(), unitCopies);
        }
        // Nothing was owed: the rolling copy is all that is kept. Opening
        // the store on the unit's copy is no change of the teacher's.
        QCOMPARE(datedFiles(), dated);
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(!QFile::exists(markerPath()));
        // Nothing half-written stays in the data folder.
        const QStringList files = QDir(QFileInfo(livePath()).absolutePath()).entryList(QDir::Files);
        for (const QString &f : files)
            QVERIFY2(!f.endsWith(QLatin1String(".tmp")), qPrintable(f));
    }

    // The unit's copy passed every check, yet the store opens it only by
    // clearing it to the default rows: the console's database goes back,
    // rather than default rows that the next export would send over the
    // unit's copy.
    void placedCopyClearedOnOpeningGivesWayToTheConsolesDatabase()
    {
        ClearingStoreInPlace swapped(w->db);
        QVERIFY(swapped.holding());
        forgetEvents();
        w->startDownload();
        const bool served = waitServed();
        const bool shown = waitUntil([&] { return w->teacherPages == 1; }, Room);
        const QStringList names = teacherNames();
        QVERIFY(swapped.giveBack());

        QVERIFY(served);
        QVERIFY(shown);
        QCOMPARE(swapped.clearing.clearingOpens, 0);
        QCOMPARE(w->quits, 0);
        QCOMPARE(names, consoleNames);
        QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
    }

    void rejectedDownloadKeepsDatabaseAndRetriesAfterFiveSeconds()
    {
        QVERIFY(sim.command("file corrupt on"));
        forgetEvents();
        QElapsedTimer clock;
        clock.start();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(w->teacherPages, 0);
        QVERIFY(w->downloadPending() && windowTimer(w, "importRetryTimer")->isActive());
        QCOMPARE(windowTimer(w, "importRetryTimer")->interval(), 5000);

        QVERIFY(sim.command("file corrupt off"));
        const QJsonObject again = waitEvent(
            [](const QJsonObject &o) { return o.value("event") == "filerx" && o.value("op").toInt() == 1; }, Room);
        QVERIFY(!again.isEmpty());
        const qint64 after = clock.elapsed();
        // Not before the period is over; a busy machine may come later.
        QVERIFY2(after >= 4500, qPrintable(QString::number(after)));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QVERIFY(!w->downloadPending());
    }

    // The unit answers after a teacher has logged in (the start screen is
    // hidden), or after Demo Mode was chosen, which runs without the unit:
    // the copy is dropped, the store in use is not swapped under the session,
    // and nobody asks for it again.
    void copyCompletingWhileLoggedInIsDropped_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("demo");
        QTest::newRow("logged in") << true << false;
        QTest::newRow("logged in to the demo") << true << true;
        QTest::newRow("demo mode, still on the start screen") << false << true;
    }
    void copyCompletingWhileLoggedInIsDropped()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, demo);
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        w->startScreenVisible = !loggedIn;
        w->setDemoMode(demo);
        // As the Demo Mode button does.
        if (demo)
            w->stopDatabaseDownloadRetry();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(w->teacherRefreshes, 0);
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(w->quits, 0);
        QVERIFY(!w->downloadPending());
    }

    // A read request while a database upload runs (a restore's export, say)
    // waits for it: cut, it would leave the unit with its older copy, which
    // the download would then bring back over the restored one.
    void readRequestWaitsForARunningDatabaseUpload()
    {
        const QByteArray file = pattern(3000, 11);
        const QString path = scratch + QStringLiteral("/upload.bin");
        QVERIFY(writeFile(path, file));
        QVERIFY(sim.command("file delay 150"));
        forgetEvents();

        // Two looks while the upload moves: each after the unit has taken
        // a block more.
        const auto dataBlock = [](int block) {
            return [block](const QJsonObject &o) {
                return o.value("event") == "filerx" && o.value("op").toInt() == 3 && o.value("block").toInt() == block;
            };
        };
        w->exportFileToTU(QStringLiteral("backup.db"), path, true);
        QVERIFY(!waitEvent(dataBlock(1), Room).isEmpty());
        w->importDatabaseFromTU();
        QVERIFY(!waitEvent(dataBlock(3), Room).isEmpty());
        w->importDatabaseFromTU();
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("ended").toString(), QStringLiteral("short"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(file));
        QCOMPARE(received(1), 0);

        // Once it has ended, the next request goes out.
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QVERIFY(sim.command("file delay 0"));
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
        QCOMPARE(received(1), 1);
    }

    // A unit that answers each block late needs longer for its copy than
    // the retry timer's period: a retry that started the copy over whenever
    // it came would never let it arrive. The retries come by hand here, each
    // after the copy has brought new blocks, as the timer's would on a unit
    // that slow, whatever the machine's speed.
    void slowCopyIsPlaced()
    {
        const QString copy = grownUnitCopy(QStringLiteral("unit-33k.db"), 20000);
        QVERIFY(!copy.isEmpty());
        QVERIFY(QFileInfo(copy).size() >= 33 * 1024);
        QVERIFY(sim.command("file serve " + copy));
        QVERIFY(sim.command("file delay 20"));
        forgetEvents();

        w->startDownload();
        QVERIFY(w->downloadPending());
        windowTimer(w, "importRetryTimer")->stop();
        int retries = 0;
        for (int ack = 10; ack < 60 && w->teacherPages == 0; ack += 10) {
            QVERIFY(!waitEvent(
                         [ack](const QJsonObject &o) {
                             return o.value("event") == "filerx" && o.value("op").toInt() == 4
                                 && o.value("block").toInt() == ack;
                         },
                         Room)
                         .isEmpty());
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
            ++retries;
        }
        QCOMPARE(retries, 5);
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 1);
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(dumpTables(livePath()), dumpTables(copy));
        QVERIFY(!w->downloadPending());
    }

    // A copy that stops part-way (a block lost, the unit waiting for its
    // ACK) is asked for again once a whole retry period has brought no new
    // block; the period in which it stopped had brought some.
    void stalledCopyIsAskedForAgainAndPlaced()
    {
        QVERIFY(sim.command("file lose 5"));
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        windowTimer(w, "importRetryTimer")->stop(); // its ticks come by hand here
        QVERIFY(!waitEvent("filelost").isEmpty());
        pump(500);
        // Nobody resends: the download waits for the retry timer.
        QCOMPARE(w->transferSession.current(), TransferKind::Download);
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(received(4), 4);

        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        pump(500);
        QCOMPARE(received(1), 1);
        QCOMPARE(w->teacherPages, 0);

        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QCOMPARE(teacherNames(), unitNames);
    }

    // A copy of more than 65535 blocks: the block numbers go on from 0 after
    // 65535 on both sides, and the copy comes in whole, however many retry
    // periods it takes. Where the wrap breaks, the copy is asked for again
    // (it stalls at the wrap, or it ends and is refused), and the test fails
    // then rather than wait for the copy that never comes.
    void copyPastBlock65535IsPlaced()
    {
        const int ballast = 65536 * transferBlockSize;
        const QString copy = grownUnitCopy(QStringLiteral("unit-33m.db"), ballast);
        QVERIFY(!copy.isEmpty());
        QVERIFY(QFileInfo(copy).size() + 8 > qint64(65536) * transferBlockSize);
        // A report for each of 65536 datagrams would only slow both sides.
        QVERIFY(sim.command("file trace off"));
        QVERIFY(sim.command("file serve " + copy));
        forgetEvents();

        // A copy asked for again or placed ends the wait, so the limit only
        // stops a console that hangs, and it leaves room: the copy is placed
        // in some 9 s of plain work, and took 41 s to 82 s under the address
        // sanitizer beside four busy loops.
        constexpr int CopyRoom = 360000;
        QElapsedTimer clock;
        clock.start();
        w->startDownload();
        QJsonObject served;      // the unit's report of the copy it sent whole
        bool askedAgain = false; // a copy cut by a new request, or a new request once it ended
        bool ended = false;
        const bool placed = waitServing(
            [&] {
                const auto isServed = [](const QJsonObject &o) { return o.value("event") == "served"; };
                for (QJsonObject o; !(o = sim.waitFor(isServed, -1)).isEmpty();) {
                    if (!served.isEmpty() || !o.value("complete").toBool())
                        askedAgain = true;
                    else
                        served = o;
                }
                ended = ended || w->transferSession.current() == TransferKind::None;
                if (ended && w->teacherPages == 0 && w->transferSession.current() == TransferKind::Download)
                    askedAgain = true;
                return w->teacherPages == 1 || askedAgain;
            },
            CopyRoom);
        QVERIFY2(!askedAgain, "the copy was asked for again: the blocks past 65535 did not come in");
        QVERIFY(placed);
        qInfo() << "placed in" << clock.elapsed() << "ms";
        QCOMPARE(teacherNames(), unitNames);
        const QString blob = QStringLiteral("SELECT name FROM student WHERE length(name) > 1000");
        const QByteArray arrived = sqlValue(livePath(), blob).toByteArray();
        QCOMPARE(arrived.size(), ballast);
        QVERIFY(arrived == sqlValue(copy, blob).toByteArray());
        // Sent once, to its last block.
        if (served.isEmpty())
            served = waitEvent("served");
        QVERIFY(served.value("complete").toBool());
        QVERIFY(served.value("blocks").toInt() > 65536);
    }

    void unpairedConsoleSendsNoRequest()
    {
        w->statePacket.peerAddress = 0;
        w->importDatabaseFromTU();
        w->exportFileToTU(QStringLiteral("backup.db"), scratch + QStringLiteral("/raw1000.bin"), true);
        pump(500);
        QCOMPARE(received(1) + received(2), 0);
    }

    // The link asks for the unit's copy when the unit names this console on
    // the search page; the accepted copy replaces the database, the store
    // opens again and the teacher page follows.
    void pairingFromTheSearchPageDownloadsTheUnitsCopy()
    {
        w->statePacket.peerAddress = 0;
        w->linkClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage::Connect;
        QVERIFY(sim.command("silent off"));
        QVERIFY(sim.command("peer " + Console));
        forgetEvents();

        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(quint32(w->statePacket.peerAddress), UnitIp);
        QCOMPARE(w->teacherRefreshes, 1);
        QVERIFY(!w->downloadPending());
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
        QCOMPARE(w->quits, 0);

        // On the teacher page the link asks no more; nothing was owed.
        pump(1500);
        QCOMPARE(received(1), 1);
        QCOMPARE(received(2), 0);
        QCOMPARE(w->teacherPages, 1);
    }

    // A unit that serves a copy larger than the console takes is refused as
    // soon as the transfer says so, at its first block: the console keeps its
    // database, says so once, and goes on to the teacher page as after a
    // copy cut short, without asking for it again.
    void copyTooLargeIsRefusedOnce()
    {
        // A sparse file: the unit reads it whole, the disk holds nothing.
        const QString huge = scratch + QStringLiteral("/unit-huge.bin");
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.resize(qint64(64) * 1024 * 1024 - 7)); // 1 byte over with its header
        }
        QVERIFY(sim.command("file serve " + huge));
        QFile::remove(huge);
        const QStringList dated = datedFiles();
        QTest::ignoreMessage(QtWarningMsg, "importDatabaseFromTU: the unit's copy is larger than 67108864 bytes "
                                           "(length field 67108865), keeping the database as it is");
        forgetEvents();
        w->startDownload();
        QVERIFY(waitServing([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(w->teacherRefreshes, 1);
        QVERIFY(!w->downloadPending());
        QCOMPARE(w->transferSession.current(), TransferKind::None);
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(datedFiles(), dated);
        pump(500);
        QCOMPARE(received(1), 1);
        QCOMPARE(received(4), 0);
        QCOMPARE(w->teacherPages, 1);
        QCOMPARE(w->quits, 0);
    }

    void exportHeader_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("ended"); // how the unit saw the upload end
        QTest::newRow("empty file") << 0 << "short";
        QTest::newRow("1000 bytes: length 1008") << 1000 << "short";
        QTest::newRow("two whole blocks") << 1016 << "length";
        QTest::newRow("a block and a bit") << 1024 << "short";
        QTest::newRow("ten blocks and a bit") << 5000 << "short";
    }

    void exportHeader()
    {
        QFETCH(int, size);
        QFETCH(QString, ended);
        const QByteArray file = pattern(size, quint32(size));
        const QString path = scratch + QStringLiteral("/upload.bin");
        QVERIFY(writeFile(path, file));

        w->exportFileToTU(QStringLiteral("backup.db"), path, true);
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QCOMPARE(got.value("length").toInt(), size + 8);
        QCOMPARE(got.value("headerLength").toInt(), size + 8);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(file));
        QCOMPARE(got.value("blocks").toInt(), (size + 8 + 511) / 512);
        QCOMPARE(got.value("duplicates").toInt(), 0);
        QCOMPARE(got.value("ended").toString(), ended);
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        // A database upload shows nothing on the start screen.
        QCOMPARE(w->progress, QList<int>());
        QCOMPARE(w->labels, QStringList());
    }

    void exportDatabaseArrivesWithCorrectHeader()
    {
        w->exportDatabaseToTU();
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
    }

    void exportSendsNothingInDemoModeOrWhenTheBackupFails()
    {
        QVERIFY(writeFile(exportPath(), "stale copy"));
        w->setDemoMode(true);
        w->exportDatabaseToTU();
        pump(400);
        QCOMPARE(received(2), 0);
        QCOMPARE(readFile(exportPath()), QByteArray("stale copy"));

        // No open store, so no backup: the old copy must not go out instead.
        w->setDemoMode(false);
        w->db->closeDatabase();
        w->exportDatabaseToTU();
        pump(400);
        QCOMPARE(received(2), 0);
        QVERIFY(!QFile::exists(exportPath()));
        QVERIFY(w->db->initializeDatabase());
    }

    void firmwareUploadOf1536Bytes()
    {
        const QByteArray image = pattern(1536, 99);
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        // Three whole blocks and no shorter one: the unit knows the image
        // has ended once it has been silent this long.
        QVERIFY(sim.command("file idle 1000"));

        startFirmwareUpload(path);
        QCOMPARE(w->progressMaximum, 3);
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("firmware-tu.bin"));
        QCOMPARE(got.value("length").toInt(), 1536);
        QCOMPARE(got.value("blocks").toInt(), 3);
        QCOMPARE(got.value("sha256").toString(), sha256(image));
        // 1536 is three whole blocks: no empty block follows.
        QCOMPARE(received(3), 3);
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QVERIFY(!w->firmwareUploadRunning());
        QVERIFY(!firmwareUploadFailed());
        QCOMPARE(w->transferSession.current(), TransferKind::None);
    }

    void firmwareUploadThatStallsFailsAfterThreeSeconds()
    {
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, pattern(1536, 99)));
        QVERIFY(sim.command("file lose 2"));
        forgetEvents();

        startFirmwareUpload(path);
        QVERIFY(!waitEvent("filelost").isEmpty());
        QElapsedTimer silence;
        silence.start();
        QVERIFY(waitUntil([&] { return firmwareUploadFailed(); }, 6000));
        QVERIFY2(silence.elapsed() >= 2700, qPrintable(QString::number(silence.elapsed())));
        QCOMPARE(w->progress, QList<int>({0, 1}));
        QCOMPARE(w->labels, QStringList{FailedText});
        QVERIFY(!w->firmwareUploadRunning());
        QCOMPARE(w->transferSession.current(), TransferKind::None);

        // The channel is free again.
        forgetEvents();
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
    }

    // Every answer of the unit comes 1.2 s late: the upload takes more than
    // 3 s in all, but never 3 s without an answer, so the watchdog, which
    // starts again with each block, never fires.
    void firmwareUploadToASlowButSteadyUnit()
    {
        const QByteArray image = pattern(600, 12); // a full block and a short one
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        QVERIFY(sim.command("file idle 10000"));
        QVERIFY(sim.command("file delay 1200"));
        forgetEvents();

        startFirmwareUpload(path);
        QVERIFY(waitUntil([&] { return !w->firmwareUploadRunning(); }, Room));
        QVERIFY2(!firmwareUploadFailed(), "the watchdog fired while the unit was answering");
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("sha256").toString(), sha256(image));
        QCOMPARE(w->progress, QList<int>({0, 1, 2}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QCOMPARE(w->transferSession.current(), TransferKind::None);
    }

    // Without its watchdog nobody would ever end a stalled firmware upload;
    // the next download does not wait for it.
    void firmwareUploadWithoutWatchdogGivesWay()
    {
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, pattern(1536, 99)));
        QVERIFY(sim.command("file silent on"));
        w->exportFileToTU(QStringLiteral("firmware-tu.bin"), path, false);
        QVERIFY(w->transferSession.isFirmwareUploadRunning());
        QVERIFY(sim.command("file silent off"));
        forgetEvents();
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
        QCOMPARE(w->labels, QStringList());
    }

    // While the firmware goes out, a database export waits and a download is
    // refused; neither touches the firmware's blocks, and the export follows
    // once the last firmware block is acknowledged.
    void firmwareUploadIsNotInterrupted()
    {
        const QByteArray image = pattern(1536, 7);
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        QVERIFY(sim.command("file delay 150"));
        forgetEvents();

        startFirmwareUpload(path);
        pump(100);
        w->exportDatabaseToTU();
        w->importDatabaseFromTU();

        const QJsonObject firmware = waitEvent("received");
        QCOMPARE(firmware.value("name").toString(), QStringLiteral("firmware-tu.bin"));
        QCOMPARE(firmware.value("sha256").toString(), sha256(image));
        // The export's write request came only after the last firmware block.
        // The unit reports a firmware copy once it has been idle for a while,
        // so on a busy machine the request may still be on its way.
        if (received(2) < 2)
            waitEvent([](const QJsonObject &o) { return o.value("event") == "filerx" && o.value("op").toInt() == 2; },
                      Room);
        QCOMPARE(received(2), 2);
        QCOMPARE(received(1), 0);
        int lastFirmwareBlock = -1;
        int exportRequest = -1;
        for (int i = 0, requests = 0; i < events.size(); ++i) {
            const QJsonObject &o = events.at(i);
            if (o.value("event") != "filerx")
                continue;
            if (o.value("op").toInt() == 3 && o.value("block").toInt() == 3)
                lastFirmwareBlock = i;
            if (o.value("op").toInt() == 2 && ++requests == 2)
                exportRequest = i;
        }
        QVERIFY(lastFirmwareBlock >= 0);
        QVERIFY(exportRequest > lastFirmwareBlock);
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));

        QVERIFY(sim.command("file delay 0"));
        const QJsonObject database = waitEvent("received", 20000);
        QCOMPARE(database.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(database.value("crcOk").toBool());
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QVERIFY(!firmwareUploadFailed());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qRegisterMetaType<Outcome>();
    TestFileTransfer t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_filetransfer.moc"
