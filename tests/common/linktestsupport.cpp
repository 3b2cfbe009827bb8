/*
 * Runs a simulated unit as a child process on a bench host, and gives the link tests a main window
 * whose link hooks are recorded. TuSim reads the child's standard output as newline-ended JSON
 * objects into one growing list. waitFor moves a scan cursor through that list, so each line is
 * offered to a predicate once at most; received() reads from a second cursor that only
 * clearReceived and forget move. start, command and status each write to the child and then wait
 * on the same scan cursor, so a test must wait for each answer before asking the next question.
 * The free helpers pump the event loop, force a pairing timeout, or replay a takeover as two
 * datagrams.
 */
#include "linktestsupport.h"

#include "testsupport.h"

#include "forms/login/loginsplashform.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QStackedWidget>
#include <QTest>
#include <QUdpSocket>

#include <cstring>

TuSim::~TuSim()
{
    // Runs on every destruction, so a test that returns early still ends the child; stop() returns
    // at once when nothing is running.
    stop();
}

// The simulated unit answers at once on an idle machine; the limits are for a
// loaded one or a sanitizer build, where starting a process takes seconds,
// and cost nothing when the answer comes.
constexpr int SimStartMs = 60000;
constexpr int SimAnswerMs = 30000;

bool TuSim::start(int host)
{
    // Buffers and both cursors are reset, so lines from an earlier run of the same object are
    // neither offered again nor counted as received.
    partial.clear();
    lines.clear();
    scanned = 0;
    receivedFrom = 0;
    // Only standard output is parsed; keeping the channels separate keeps the child's standard
    // error out of the JSON lines.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The unit's side of a copy of 65536 blocks makes an allocation or more
    // per block; under the sanitizer the full unwinding at each one took a
    // third of the machine's time, and nothing reads the unit's leak report.
    testsupport::lightenSanitizerOf(process);
    // Runs `ip netns exec <host's namespace> <tu-sim>`, so the unit lives in that bench host's
    // network namespace.
    process.start(QStringLiteral("ip"), testsupport::onBenchHost(host, testsupport::toolPath(QStringLiteral("tu-sim"))));
    if (!process.waitForStarted(SimStartMs))
        return false;
    // If the child exits or the limit passes before a "ready" line arrives, waitFor returns an
    // empty object and start fails.
    return !waitFor([](const QJsonObject &o) { return o.value("event") == "ready"; }, SimStartMs).isEmpty();
}

void TuSim::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The child is asked to quit through its standard input first; after 3 s without an exit it is
    // killed, and given another 3 s to be reaped.
    process.write("quit\n");
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void TuSim::readLines()
{
    // Bytes after the last newline stay in partial until the rest arrives, so a line split across
    // two reads is parsed whole; a line that is not a JSON object is dropped.
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            lines.append(doc.object());
    }
}

QJsonObject TuSim::waitFor(const std::function<bool(const QJsonObject &)> &accept, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        readLines();
        // Every line looked at moves scanned past it, accepted or not, so a rejected line is never
        // offered to a later waitFor.
        while (scanned < lines.size()) {
            const QJsonObject &o = lines.at(scanned++);
            if (accept(o))
                return o;
        }
        // Checked only after the scan, so lines buffered from a child that has just quit are still
        // looked at.
        if (t.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return QJsonObject();
        // Lets the test's own sockets and timers run while waiting; the 2 ms sleep keeps the loop
        // from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(2);
    }
}

bool TuSim::command(const QString &line, int timeoutMs)
{
    process.write(line.toUtf8() + '\n');
    const QJsonObject answer = waitFor(
        [&](const QJsonObject &o) {
            // The answer must echo this exact command text, so an "ok" for another command is
            // passed over like any other line.
            if ((o.value("event") == "ok" || o.value("event") == "error") && o.value("command") == line)
                return true;
            // Every line that is not the answer goes to passedOver here, because waitFor's cursor
            // will not offer it again.
            if (passedOver)
                passedOver(o);
            return false;
        },
        timeoutMs);
    // A timeout gives an empty object, which is logged as refused with an empty error text, and
    // the method returns false.
    if (answer.value("event") != "ok")
        qWarning("tu-sim refused \"%s\": %s", qPrintable(line), qPrintable(answer.value("error").toString()));
    return answer.value("event") == "ok";
}

QList<QJsonObject> TuSim::received()
{
    readLines();
    QList<QJsonObject> out;
    // Scans from receivedFrom and ignores scanned, so "rx" lines that waitFor already passed over
    // are still returned.
    for (int i = receivedFrom; i < lines.size(); ++i)
        if (lines.at(i).value("event") == "rx")
            out.append(lines.at(i));
    return out;
}

void TuSim::clearReceived()
{
    // Reads first, so lines already waiting in the pipe are cleared too and are not reported
    // later.
    readLines();
    receivedFrom = lines.size();
}

QJsonObject TuSim::status()
{
    process.write("status\n");
    // The first "status" line not yet scanned answers, even one that arrived earlier without being
    // asked for.
    return waitFor([](const QJsonObject &o) { return o.value("event") == "status"; }, SimAnswerMs);
}

void TuSim::forget()
{
    // Reads pending output before dropping it, so nothing buffered in the pipe shows up
    // afterwards; an incomplete line stays in partial.
    readLines();
    lines.clear();
    scanned = 0;
    receivedFrom = 0;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is checked before any events run, so one that already holds returns true at
    // once, even with a zero timeout.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(2);
    }
    return true;
}

void runEvents(int ms)
{
    // A condition that never holds makes this run events for ms milliseconds; the false result is
    // discarded.
    waitUntil([] { return false; }, ms);
}

void lapsePairing(MainWindow *w)
{
    // The window's clock is swapped for one just past the pairing timeout, measured from the last
    // pairing, for exactly one heartbeat, then restored. Example: a last pairing at 1000 gives a
    // reading of 1000 + PairingTimeoutMs + 1.
    const auto clock = w->linkClock;
    const qint64 lapsed = w->heardFromUnit().lastPairingTime + statelink::PairingTimeoutMs + 1;
    w->linkClock = [lapsed] { return lapsed; };
    w->statePacket.peerAddress = 0x7f000002;
    w->heartbeat();
    w->linkClock = clock;
}

void takeOverFromAnotherConsole(MainWindow *w)
{
    const quint32 unit = QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address();
    const quint32 otherConsole = QHostAddress(QStringLiteral("192.0.2.3")).toIPv4Address();

    // An earlier takeover in the same test left the offer up; the console
    // took the unit back since, and the unit's copy led to the teacher page.
    if (LoginSplashForm *splash = w->loginSplash) {
        QStackedWidget *pages = splash->ui->stackedWidget;
        if (pages->currentWidget() == splash->ui->logoutOtherTeacherPage)
            pages->setCurrentWidget(splash->ui->teacherPage);
    }

    // First the other console's request, marked as coming from a console and asking for a
    // takeover, sent from that console's address to the state port.
    StatePacket request;
    std::memcpy(request.tag, "PVTC", 4);
    request.fromConsole = 1;
    request.takeoverRequest = 1;
    w->handleStateDatagram(otherConsole, statelink::StatePort, request.data(), StatePacket::Size);

    StatePacket unitSays;
    std::memcpy(unitSays.tag, "PVTC", 4);
    unitSays.peerAddress = otherConsole;
    // One past the last sequence heard from the unit, so this datagram follows the last one the
    // window saw.
    unitSays.sequence = w->heardFromUnit().lastTuSequence + 1;
    w->handleStateDatagram(unit, statelink::StatePort, unitSays.data(), StatePacket::Size);
}

QTimer *windowTimer(const MainWindow *w, const char *name)
{
    // findChild searches recursively by object name, so a timer owned by a member object is found
    // too.
    return w->findChild<QTimer *>(QLatin1String(name));
}

int ProbeWindow::count(const QString &prefix) const
{
    int n = 0;
    for (const QString &c : calls)
        if (c.startsWith(prefix))
            ++n;
    return n;
}

void ProbeWindow::resetLink()
{
    forgetTheUnit();
    // Puts back the wall clock, which lapsePairing or a test may have replaced.
    linkClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    startScreenVisible = false;
    startScreenPage = StartScreenPage::Other;
    calls.clear();
    firmware = statelink::FirmwareTexts();
    // Nothing heard either: a datagram a unit stopped since (a test's
    // simulated unit, quitting while nothing read the socket) still waits
    // there, and would pair the window with a unit no longer there.
    char discarded;
    // Each pending datagram is read into one byte only to take it off the queue; the rest of a
    // longer datagram is discarded with it.
    while (stateSocket->hasPendingDatagrams())
        stateSocket->readDatagram(&discarded, 1);
}

void ProbeWindow::linkPairWith(quint32 ipv4)
{
    calls << QStringLiteral("pair ") + QHostAddress(ipv4).toString();
    // This hook records the call and then pairs for real, so the window's own pairing state still
    // changes; the download and firmware hooks do the same.
    MainWindow::linkPairWith(ipv4);
}

void ProbeWindow::linkShowMacAddress(const QString &mac)
{
    calls << QStringLiteral("mac ") + mac;
}

void ProbeWindow::linkShowStartScreenPage(StartScreenPage page)
{
    calls << QStringLiteral("page %1").arg(int(page));
    startScreenPage = page;
    // Showing the take-back offer also marks the start screen as visible, which makes linkLessonOn
    // report no lesson.
    if (page == StartScreenPage::LogoutOtherTeacher)
        startScreenVisible = true;
}

void ProbeWindow::linkStartDatabaseDownload()
{
    calls << QStringLiteral("download");
    MainWindow::linkStartDatabaseDownload();
}

void ProbeWindow::linkShowVolumes(int headset, int room, int record)
{
    calls << QStringLiteral("volumes %1 %2 %3").arg(headset).arg(room).arg(record);
}

void ProbeWindow::linkShowFirmware(const QString &unitVersion)
{
    calls << QStringLiteral("firmware ") + unitVersion;
    // The texts are derived from the unit's version and the bundled version and kept in firmware,
    // so a test can compare them directly.
    firmware = statelink::firmwareTexts(unitVersion, bundledFirmwareVersion);
    MainWindow::linkShowFirmware(unitVersion);
}

void ProbeWindow::linkShowOnlineMarks(quint32 onlineMask)
{
    calls << QStringLiteral("online %1").arg(onlineMask);
}

void ProbeWindow::linkAddNewlyOnlineStations()
{
    calls << QStringLiteral("add");
}

void ProbeWindow::linkShowCallMarks(quint32 callMask)
{
    calls << QStringLiteral("call %1").arg(callMask);
}

void ProbeWindow::linkLogout()
{
    calls << QStringLiteral("logout");
}

void ProbeWindow::linkClearStationMarks()
{
    calls << QStringLiteral("clear");
}

void ProbeWindow::linkImportDatabase()
{
    calls << QStringLiteral("import");
}
