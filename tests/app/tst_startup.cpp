// The program as a whole, started as a process in this test's private
// network namespace: the first start's marker and shortcut, and a second
// copy that finds port 8080 taken.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString program()
{
    return QStringLiteral(CONSOLE_BINARY_DIR "/tarvo-ondrix5");
}

QString dataFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/TARVO ONDRIX5");
}

QString shortcut()
{
    return QDir::homePath() + QStringLiteral("/Desktop/TARVO ONDRIX5.lnk");
}

// A start of the whole program under the address sanitizer on a loaded
// machine takes many seconds, with long silences between its lines; the
// bound only ends a run that hangs, and costs nothing when the line comes.
constexpr int RunMs = 60000;

// Reads the program's output until it holds text; false if the program
// ends or the bound passes first.
bool readUntil(QProcess &p, QByteArray &output, const char *text)
{
    QElapsedTimer clock;
    clock.start();
    while (!output.contains(text)) {
        const qint64 left = RunMs - clock.elapsed();
        if (left <= 0 || !p.waitForReadyRead(int(left)))
            return false;
        output += p.readAll();
    }
    return true;
}

// Starts the console and waits until its window is up.
bool startConsole(QProcess &p, QByteArray &output)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(), QStringList());
    return p.waitForStarted(RunMs) && readUntil(p, output, "MainWindow::MainWindow() done");
}

void stopConsole(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The wrapper gives this test a private home; never touch a real one.
        QVERIFY(!qEnvironmentVariable("TEST_TMPDIR").isEmpty());
        QVERIFY(QDir::homePath().startsWith(qEnvironmentVariable("TEST_TMPDIR")));
    }

    void firstStartMakesFolderMarkerAndShortcut()
    {
        QVERIFY(!QFileInfo::exists(dataFolder()));
        QProcess p;
        QByteArray output;
        QVERIFY2(startConsole(p, output), output.constData());
        QVERIFY(QFileInfo(dataFolder()).isDir());
        QVERIFY(QFileInfo(dataFolder() + "/firstrun").isFile());
        QCOMPARE(QFileInfo(dataFolder() + "/firstrun").size(), 0);
        QVERIFY(QFileInfo(shortcut()).isSymLink());
        QCOMPARE(QFileInfo(shortcut()).symLinkTarget(), QFileInfo(program()).canonicalFilePath());
        stopConsole(p);
    }

    void secondStartMakesNoShortcut()
    {
        QVERIFY(QFile::remove(shortcut()));
        QProcess p;
        QByteArray output;
        QVERIFY2(startConsole(p, output), output.constData());
        QVERIFY(!QFileInfo::exists(shortcut()));
        stopConsole(p);
    }

    void secondCopyFindsThePortTaken()
    {
        QProcess first;
        QByteArray output;
        QVERIFY2(startConsole(first, output), output.constData());

        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(RunMs));
        const QByteArray secondOutput = second.readAll();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(secondOutput.contains("bind: error -- is another copy of the application running?"),
                 secondOutput.constData());
        // It ended inside the window's constructor, before anything showed.
        QVERIFY(!secondOutput.contains("MainWindow::MainWindow() done"));
        QVERIFY(!secondOutput.contains("Font size F:"));

        QCOMPARE(first.state(), QProcess::Running);
        stopConsole(first);
    }

    // A data store that cannot be opened: the window is built whole, and
    // once the event loop runs the program puts up its message, which waits
    // for the teacher (the window's own test answers it and sees the
    // program end), instead of ending unseen.
    void unopenableDataStoreIsToldOnTheScreen()
    {
        const QString databasePath = dataFolder() + QStringLiteral("/ondrix5.db");
        QVERIFY(!QFileInfo::exists(databasePath) || QFile::remove(databasePath));
        QVERIFY(QDir().mkpath(databasePath));

        QProcess p;
        QByteArray output;
        const bool started = startConsole(p, output);
        const bool told = started && readUntil(p, output, "start: the teacher is told: ");
        const bool waits = p.state() == QProcess::Running;
        stopConsole(p);
        output += p.readAll();
        QVERIFY(QDir(databasePath).removeRecursively());
        QVERIFY2(told, output.constData());
        QVERIFY2(waits, output.constData());
        QVERIFY2(!output.contains("exit called"), output.constData());
    }

    // What a run killed while it replaced one of its files left beside it
    // goes at the next start; the user's own files stay. A second copy,
    // which ends on finding the port taken, leaves the temporary files of
    // the running one alone: that one may be in the middle of such a step.
    void leftoversGoAtStartButNotWhileAnotherCopyRuns()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        const QString leftover = dataFolder() + QStringLiteral("/ondrix5.db.~ondrix5-01k3z9q.tmp");
        const QString savedLeftover = dataFolder() + QStringLiteral("/ondrix5-export.db.~ondrix5-0qwerty.tmp");
        QStringList own;
        for (const char *name : {"ondrix5.db.backup", "ondrix5.db.OldOne", "ondrix5.db.MyCopy",
                                 "ondrix5-export.db.Latest", "ondrix5.db.backup.tmp"})
            own << dataFolder() + QLatin1Char('/') + QLatin1String(name);
        for (const QString &path : QStringList{leftover, savedLeftover} + own)
            QVERIFY(testsupport::writeFile(path, "x"));

        QProcess first;
        QByteArray output;
        QVERIFY2(startConsole(first, output), output.constData());
        QVERIFY2(readUntil(first, output, "Font size F: "), output.constData());
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(!QFileInfo::exists(savedLeftover));
        for (const QString &path : qAsConst(own))
            QCOMPARE(testsupport::readFile(path), QByteArray("x"));

        const QString inFlight = dataFolder() + QStringLiteral("/ondrix5.db.~ondrix5-00007ab.tmp");
        QVERIFY(testsupport::writeFile(inFlight, "being written"));
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(RunMs));
        const QByteArray secondOutput = second.readAll();
        QVERIFY2(secondOutput.contains("bind: error"), secondOutput.constData());
        QCOMPARE(testsupport::readFile(inFlight), QByteArray("being written"));

        QCOMPARE(first.state(), QProcess::Running);
        stopConsole(first);
        QVERIFY(QFile::remove(inFlight));
        for (const QString &path : qAsConst(own))
            QVERIFY(QFile::remove(path));
    }

    // An XDG_DATA_HOME that is not absolute would move the data folder with
    // the working directory: it is ignored for the default under the home
    // folder, and the first start's marker lands in the folder of the
    // database, which is made there too.
    void relativeDataHomeGivesTheHomeDefault()
    {
        const QString fallback = QDir::homePath() + QStringLiteral("/.local/share/TARVO ONDRIX5");
        QVERIFY(!QFileInfo::exists(fallback));
        QTemporaryDir workingDir(qEnvironmentVariable("TEST_TMPDIR") + QStringLiteral("/cwd-XXXXXX"));
        QVERIFY(workingDir.isValid());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative-data"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingDir.path());
        QByteArray output;
        QVERIFY2(startConsole(p, output), output.constData());
        stopConsole(p);

        QVERIFY(QFileInfo(fallback + QStringLiteral("/firstrun")).isFile());
        QVERIFY(QFileInfo(fallback + QStringLiteral("/ondrix5.db")).isFile());
        QVERIFY(QDir(workingDir.path()).isEmpty());
        QVERIFY(QDir(fallback).removeRecursively());
    }

    void scalesAtStart()
    {
        QProcess p;
        QByteArray output;
        QVERIFY2(startConsole(p, output), output.constData());
        QVERIFY2(readUntil(p, output, "m_ratioFont"), output.constData());
        QTest::qWait(300);
        output += p.readAll();
        stopConsole(p);
        QVERIFY2(output.contains("Font size F: "), output.constData());
        QVERIFY(output.contains("dpi: "));
        QVERIFY(output.contains("mRatio: "));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
