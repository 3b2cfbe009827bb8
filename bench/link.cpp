// The Teacher Unit link's costs: one unit datagram through the receive
// rules, the start-up to a running event loop against an empty main window,
// resident memory after start, and idle CPU while paired with a unit that
// sends twice a second.
//
// It opens the console's sockets, so it refuses to run outside a private
// network: run it as
//   unshare --net bash -c 'ip link set lo up; build/bench/bench_link'
// or, for the idle figure against the simulated unit on a second host,
//   tools/testbench.sh 2 -- build/bench/bench_link
#include "app/consoleresources.h"
#include "app/screenscaling.h"
#include "app/startup.h"
#include "console/mainwindow.h"
#include "labcontrol/ownaddresses.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// main's steps after the application object, up to the first turn of the
// event loop; returns the milliseconds taken.
template <typename Window>
double startOnce()
{
    QElapsedTimer t;
    t.start();
    Window w;
    selectFusionStyle();
    scaleApplicationToScreen();
    w.resize(w.minimumSize());
    w.show();
    double ms = 0;
    QTimer::singleShot(0, [&] {
        ms = t.nsecsElapsed() / 1e6;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measureStartup()
{
    std::vector<double> empty, console;
    startOnce<QMainWindow>();
    startOnce<MainWindow>();
    for (int i = 0; i < 15; ++i) {
        empty.push_back(startOnce<QMainWindow>());
        console.push_back(startOnce<MainWindow>());
    }
    const double e = median(empty), c = median(console);
    std::printf("window to the event loop (in one process): console %.2f ms, empty QMainWindow %.2f ms, ratio %.2f\n", c, e, c / e);
}

// A whole process, as a user starts it: from the spawn to the first turn of
// its event loop, including loading the program and making the application
// object. The child is this program with --start-once.
int startOnceChild(int argc, char **argv, bool console)
{
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(CONSOLE_APP_VERSION));
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // With BENCH_PHASES set, each step's milliseconds go to stderr.
    const bool phases = qEnvironmentVariableIsSet("BENCH_PHASES");
    QElapsedTimer t;
    t.start();
    const auto phase = [&](const char *name) {
        if (phases)
            std::fprintf(stderr, "phase %s: %.1f ms\n", name, t.nsecsElapsed() / 1e6);
        t.restart();
    };
    // As the program does: the window, then the style.
    QMainWindow *w = console ? new MainWindow : new QMainWindow;
    phase("window");
    selectFusionStyle();
    phase("style");
    scaleApplicationToScreen();
    phase("scaling");
    w->resize(w->minimumSize());
    w->show();
    phase("show");
    QTimer::singleShot(0, [] {
        std::fputs("loop\n", stdout);
        std::fflush(stdout);
        std::_Exit(0);
    });
    return QCoreApplication::exec();
}

double spawnOnce(const char *kind)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-once"), QString::fromLatin1(kind)});
    while (!p.canReadLine() && p.waitForReadyRead(10000)) {
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(5000);
    return ms;
}

void measureProcessStartup()
{
    std::vector<double> empty, console;
    spawnOnce("empty");
    spawnOnce("console");
    for (int i = 0; i < 15; ++i) {
        empty.push_back(spawnOnce("empty"));
        console.push_back(spawnOnce("console"));
    }
    const double e = median(empty), c = median(console);
    std::printf("process start to the event loop: console %.1f ms, empty QMainWindow %.1f ms, ratio %.2f\n", c, e,
                c / e);
}

void measureMemory()
{
    const qint64 before = testsupport::residentKiB();
    MainWindow w;
    selectFusionStyle();
    scaleApplicationToScreen();
    w.resize(w.minimumSize());
    w.show();
    QTimer::singleShot(200, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const qint64 after = testsupport::residentKiB();
    std::printf("resident memory after start: %lld KiB (the window and the link add %lld KiB)\n", after,
                after - before);
}

void measureIdle()
{
    const QString ns = qEnvironmentVariable("TESTBENCH_NETNS_2");
    if (ns.isEmpty()) {
        std::printf("idle CPU while paired: skipped (run under tools/testbench.sh 2 for it)\n");
        return;
    }
    MainWindow w;
    w.show();
    QProcess unit;
    unit.start(QStringLiteral("ip"), {"netns", "exec", ns, QStringLiteral(CONSOLE_BINARY_DIR "/tools/tu-sim")});
    unit.waitForStarted();
    unit.write("peer " + qgetenv("TESTBENCH_ADDR_1") + "\nonline 0xffffffff\n");
    QElapsedTimer wait;
    wait.start();
    while (!(w.statePacket.peerAddress != 0 && w.heardFromUnit().lastPairingTime > 0) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (w.heardFromUnit().lastPairingTime == 0) {
        std::printf("idle CPU while paired: the unit did not pair\n");
        return;
    }
    QTimer::singleShot(1000, [] { QCoreApplication::quit(); }); // settle
    QCoreApplication::exec();
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(20000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const double cpu = cpuSeconds() - cpu0, wall = t.nsecsElapsed() / 1e9;
    std::printf("idle CPU while paired (unit sending every 500 ms): %.3f %% of one core over %.0f s\n",
                100 * cpu / wall, wall);
    unit.write("quit\n");
    unit.waitForFinished(3000);
}

StatePacket unitDatagram(quint32 names)
{
    StatePacket p;
    std::memcpy(p.tag, "PVTC", 4);
    p.peerAddress = names;
    p.sequence = 1;
    p.headsetVolume = 40;
    p.onlineMask = 0xFFFFFFFFu;
    p.callMask = 0x0000FFFFu;
    return p;
}

// A steady unit: the same sequence number, only the marks.
void BM_UnitDatagram(benchmark::State &state)
{
    const bool linkDebug = state.range(0) != 0;
    QLoggingCategory::setFilterRules(linkDebug ? QString() : QStringLiteral("console.link.debug=false"));
    MainWindow w;
    const quint32 loopback = 0x7F000001u;
    const quint32 unit = 0xC0000202u;
    StatePacket p = unitDatagram(loopback);
    w.handleStateDatagram(unit, 8080, p.data(), StatePacket::Size);
    for (auto _ : state)
        w.handleStateDatagram(unit, 8080, p.data(), StatePacket::Size);
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_UnitDatagram)->Arg(1)->Arg(0)->ArgName("linkDebugLog");

// A unit whose sequence changes on every datagram: the state is adopted each time.
void BM_UnitDatagramAdopted(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("console.link.debug=false\ndefault.debug=false"));
    MainWindow w;
    StatePacket p = unitDatagram(0x7F000001u);
    quint32 sequence = 1;
    for (auto _ : state) {
        p.sequence = ++sequence;
        w.handleStateDatagram(0xC0000202u, 8080, p.data(), StatePacket::Size);
    }
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_UnitDatagramAdopted);

// What the rules ask most: is this address one of ours?
void BM_IsOurAddress(benchmark::State &state)
{
    refreshOurAddresses();
    quint32 a = 0xC0000202u;
    for (auto _ : state)
        benchmark::DoNotOptimize(isOurAddress(a));
}
BENCHMARK(BM_IsOurAddress);

void BM_RefreshOurAddresses(benchmark::State &state)
{
    for (auto _ : state)
        refreshOurAddresses();
}
BENCHMARK(BM_RefreshOurAddresses);

} // namespace

int main(int argc, char **argv)
{
    if (!testsupport::onlyPrivateAddresses()) {
        std::fprintf(stderr, "bench_link: refusing to open the console's sockets on a real network; run it under "
                             "unshare --net or tools/testbench.sh\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--start-once") == 0)
        return startOnceChild(argc, argv, std::strcmp(argv[2], "console") == 0);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();

    // The logs of start-up go to stderr; keep stdout for the figures.
    // --benchmarks-only skips the start-up, memory and idle measures.
    const bool measures = !(argc > 1 && std::strcmp(argv[argc - 1], "--benchmarks-only") == 0);
    if (!measures)
        --argc;
    if (measures) {
        measureMemory();
        measureStartup();
        measureProcessStartup();
        measureIdle();
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
