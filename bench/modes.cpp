// A mode button press to the datagram handed to the socket: Lecture,
// Practice, Group and All Call, each pressed as a teacher presses it on a
// logged-in console showing a split class of 32 stations (64 positions), the
// window shown so that every tile is polished as on a screen. Target: under
// 2 ms each.
//
// The console is paired with a unit on the loopback (127.0.0.2), so every
// press sends its packet at once; the benchmark reads each datagram back from
// the console's own socket, outside the timed part, and stops with an error
// when a press sent none or more than one.
//
// It opens the console's sockets, so it refuses to run outside a private
// network:
//   unshare --net bash -c 'ip link set lo up; build/bench/bench_modes'
// Its database lives in a temporary home of its own.
#include "app/consoleresources.h"
#include "app/screenscaling.h"
#include "app/startup.h"
#include "console/mainwindow.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "testsupport.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

MainWindow *window = nullptr;

void settle(int ms = 0)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < ms);
}

// The teacher logs in to a split class of 32 stations, as the start screen's
// class button does it.
void logIn(MainWindow &w)
{
    WelkoDatabase *db = w.db;
    db->addTeacher(QStringLiteral("Bench Teacher"));
    int teacherId = 0;
    db->forEachTeacher([&](const Teacher &t) {
        if (t.name == QLatin1String("Bench Teacher"))
            teacherId = t.id;
    });
    const int classId = db->addClass(QStringLiteral("Choir"), teacherId, QStringLiteral("music"), 1);
    for (int i = 0; i < 32; ++i)
        db->addStudentBox(i + 1, 32 + 192 * (i % 5), 16 + 80 * (i / 5), classId);
    int n = 0;
    db->forEachStation(classId, [&](const Station &s) {
        ++n;
        db->updateStudentNames(s.id, QStringLiteral("Student %1a").arg(n), QStringLiteral("Student %1b").arg(n));
    });
    w.hidePopup(w.loginSplash);
    w.ui->centralWidget->show();
    w.loginAsTeacher(teacherId, classId, true);
}

// A lesson in progress: groups of four, some students listened or talked to,
// one omitted.
void dressRoom(MainWindow &w)
{
    const QVector<StudentFrame *> frames = w.visibleStudentFrames();
    for (int i = 0; i < frames.size(); ++i) {
        frames[i]->setGroup(i / 4);
        frames[i]->setStatus(i % 8 == 1 ? StudentFrame::Listen
                             : i % 8 == 5 ? StudentFrame::Talk
                             : i == 10    ? StudentFrame::Omitted
                                          : StudentFrame::None);
    }
}

// Every datagram the presses sent since the last call; -1 when the last one
// does not carry the packet's current sequence number.
int drainSent(MainWindow &w)
{
    int count = 0;
    QByteArray last;
    while (w.stateSocket->hasPendingDatagrams()) {
        last = w.stateSocket->receiveDatagram().data();
        ++count;
    }
    if (count > 0) {
        StatePacket p;
        if (last.size() != StatePacket::Size)
            return -1;
        std::memcpy(p.data(), last.constData(), StatePacket::Size);
        if (quint32(p.sequence) != quint32(w.statePacket.sequence))
            return -1;
    }
    return count;
}

enum Press { Lecture, Practice, Group, AllCall };

QToolButton *button(MainWindow &w, Press press)
{
    switch (press) {
    case Lecture: return w.ui->lectureModeButton;
    case Practice: return w.ui->practiceModeButton;
    case Group: return w.ui->groupModeButton;
    case AllCall: return w.ui->allCallButton;
    }
    return nullptr;
}

// The mode a teacher comes from before the press: practice before lecture and
// group work, lecture before practice, practice for the All Call switch.
Press before(Press press)
{
    return press == Practice ? Lecture : Practice;
}

void BM_ModePress(benchmark::State &state)
{
    MainWindow &w = *window;
    const auto press = Press(state.range(0));
    const bool debugLog = state.range(1) != 0;
    QLoggingCategory::setFilterRules(debugLog ? QString() : QStringLiteral("*.debug=false"));
    QToolButton *pressed = button(w, press);

    for (auto _ : state) {
        if (press != AllCall || !w.ui->practiceModeButton->isChecked())
            button(w, before(press))->click();
        dressRoom(w);
        settle();
        drainSent(w);

        const auto start = std::chrono::steady_clock::now();
        pressed->click();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        const int sent = drainSent(w);
        if (sent != 1) {
            state.SkipWithError(sent < 0 ? "the datagram sent does not carry the packet's sequence number"
                                         : "the press did not send exactly one datagram");
            break;
        }
    }
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_ModePress)
    ->ArgNames({"press", "debugLog"})
    ->ArgsProduct({{Lecture, Practice, Group, AllCall}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    // Only the press is timed; each is prepared by another press and the
    // window repainted, so a fixed count keeps a run to about a minute.
    ->UseManualTime()
    ->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    if (!testsupport::onlyPrivateAddresses()) {
        std::fprintf(stderr, "bench_modes: refusing to open the console's sockets on a real network; run it under "
                             "unshare --net or tools/testbench.sh\n");
        return 2;
    }
    // A private home, so the window's database is the benchmark's own.
    QTemporaryDir home;
    if (!home.isValid() || !testsupport::usePrivateHome(home.path()))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();

    // The start-up's own log lines go to stderr; the figures to stdout.
    MainWindow w;
    window = &w;
    selectFusionStyle();
    scaleApplicationToScreen();
    w.resize(w.minimumSize());
    w.show();
    settle(200);
    logIn(w);
    settle(200);

    // Paired with a unit that never falls silent and never speaks: no
    // heartbeat, no watchdog, a clock that stands still.
    w.findChild<QTimer *>(QStringLiteral("heartbeatTimer"))->stop();
    w.findChild<QTimer *>(QStringLiteral("linkWatchdog"))->stop();
    w.linkClock = [] { return qint64(0); };
    w.statePacket.peerAddress = 0x7F000002u;
    if (w.visibleStudentFrames().size() != 64) {
        std::fprintf(stderr, "bench_modes: the room shows %d positions, not 64\n", int(w.visibleStudentFrames().size()));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
