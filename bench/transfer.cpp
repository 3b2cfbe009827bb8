// A 1 MiB database upload over the bench's link: the console's transfer code
// (MainWindow::exportFileToTU, header and all) to the simulated unit on the
// other host, beside Debian's tftp-hpa client putting the same bytes to
// in.tftpd on that host. Both go in lock-step 512-byte blocks, one ACK per
// block. The tftp figure includes starting the client process; "tftp-hpa,
// one block" shows how much of it that is, and the tftp-hpa client putting
// the same bytes to the simulated unit shows the unit's share.
//
// It opens sockets, so it runs only on the bench:
//   tools/testbench.sh 2 -- build/bench/bench_transfer
// At the end it prints the ratio of the two medians (target: at most 1.2).
#include "console/mainwindow.h"
#include "labcontrol/transferframes.h"
#include "testsupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using testsupport::benchNetns;
using testsupport::onBenchHost;
using testsupport::readFile;
using testsupport::toolPath;
using testsupport::writeFile;

const QString unitAddress = QStringLiteral("192.0.2.2");
const QString tftpPort = QStringLiteral("6969");
constexpr int fileSize = 1 << 20;

QByteArray pseudoRandom(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// The simulated unit on host 2, its reports read line by line.
class Unit
{
public:
    bool start()
    {
        process.start(QStringLiteral("ip"), onBenchHost(2, toolPath(QStringLiteral("tu-sim"))));
        return process.waitForStarted(5000) && !waitFor("fileready", 5000).isEmpty()
               && command("silent on") && command("file trace off");
    }

    ~Unit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }

    bool command(const char *line)
    {
        process.write(QByteArray(line) + '\n');
        return !waitFor("ok", 5000).isEmpty();
    }

    QJsonObject waitFor(const char *event, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(process.readLine()).object();
                if (o.value(QLatin1String("event")).toString() == QLatin1String(event))
                    return o;
            }
            if (!process.waitForReadyRead(int(timeoutMs - t.elapsed())) && !process.canReadLine())
                break;
        }
        return QJsonObject();
    }

private:
    QProcess process;
};

struct Bench
{
    QString folder;
    QString databasePath; // the file the console uploads
    QString wirePath;     // header and file, what tftp puts
    QString tftpRoot;
    QString oneBlockPath;
    QByteArray wire;
    MainWindow *window = nullptr;
    Unit *unit = nullptr;
};

Bench *bench = nullptr;

void consoleUpload(benchmark::State &state)
{
    MainWindow &w = *bench->window;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.exportFileToTU(QStringLiteral("backup.db"), bench->databasePath, true);
        QElapsedTimer guard;
        guard.start();
        while (w.transferSession.current() != TransferKind::None && guard.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        const QJsonObject got = bench->unit->waitFor("received", 5000);
        if (w.transferSession.current() != TransferKind::None || !got.value(QLatin1String("crcOk")).toBool()
            || got.value(QLatin1String("length")).toInt() != bench->wire.size()) {
            state.SkipWithError("the upload did not arrive whole");
            w.transferSession = TransferSession();
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench->wire.size());
}

bool tftpPut(const QString &source, const QString &remote, const QString &port = tftpPort)
{
    QProcess tftp;
    tftp.start(QStringLiteral("tftp"), {QStringLiteral("-4"), QStringLiteral("-m"), QStringLiteral("binary"),
                                        unitAddress, port, QStringLiteral("-c"), QStringLiteral("put"), source,
                                        remote});
    return tftp.waitForFinished(20000) && tftp.exitStatus() == QProcess::NormalExit;
}

void tftpUpload(benchmark::State &state)
{
    const QString received = bench->tftpRoot + QStringLiteral("/upload.bin");
    for (auto _ : state) {
        QFile::remove(received);
        const auto start = std::chrono::steady_clock::now();
        const bool ran = tftpPut(bench->wirePath, QStringLiteral("upload.bin"));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!ran || readFile(received) != bench->wire) {
            state.SkipWithError("tftp-hpa did not put the file whole");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench->wire.size());
}

// The tftp-hpa client against the simulated unit: a write request for a name
// beginning with "b" is a database upload to it. This splits the difference
// between the two pairs into the sender's share and the receiver's.
void tftpToUnit(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = tftpPut(bench->wirePath, QStringLiteral("backup.db"), QStringLiteral("69"));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        const QJsonObject got = bench->unit->waitFor("received", 5000);
        if (!ran || !got.value(QLatin1String("crcOk")).toBool()) {
            state.SkipWithError("tftp-hpa did not put the file whole to the simulated unit");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench->wire.size());
}

void tftpOneBlock(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = tftpPut(bench->oneBlockPath, QStringLiteral("small.bin"));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!ran) {
            state.SkipWithError("tftp-hpa failed");
            break;
        }
    }
}

// Keeps the median of each benchmark's repetitions, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    double median(const std::string &name) const
    {
        const auto m = medians.find(name);
        if (m != medians.end())
            return m->second;
        const auto s = single.find(name); // run without repetitions
        return s != single.end() ? s->second : 0.0;
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                single[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> medians;
    std::map<std::string, double> single;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIntValue("TESTBENCH_HOSTS") < 2 || benchNetns(2).isEmpty()) {
        std::fprintf(stderr, "bench_transfer opens sockets: run it on the bench,\n"
                             "  tools/testbench.sh 2 -- %s\n",
                     argv[0]);
        return 2;
    }

    // A private home, so the window touches no user data; no display.
    QTemporaryDir home;
    if (!home.isValid() || !testsupport::usePrivateHome(home.path()))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    // Side by side by default: repetitions in random order of the two.
    std::vector<char *> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int benchArgc = int(args.size());
    benchmark::Initialize(&benchArgc, args.data());

    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    Bench b;
    bench = &b;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    b.folder = work.path();
    b.databasePath = b.folder + QStringLiteral("/database.db");
    b.wirePath = b.folder + QStringLiteral("/wire.bin");
    b.oneBlockPath = b.folder + QStringLiteral("/small.bin");
    b.tftpRoot = b.folder + QStringLiteral("/tftproot");
    const QByteArray database = pseudoRandom(fileSize);
    b.wire = wrapDatabaseFile(database);
    if (!writeFile(b.databasePath, database) || !writeFile(b.wirePath, b.wire)
        || !writeFile(b.oneBlockPath, QByteArray(100, 'x')) || !QDir().mkpath(b.tftpRoot))
        return 1;
    // in.tftpd gives up root for an unprivileged user before writing.
    QFile::setPermissions(b.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    QFile::setPermissions(b.tftpRoot, QFileDevice::Permissions(0x7777));

    Unit unit;
    if (!unit.start()) {
        std::fprintf(stderr, "bench_transfer: the simulated unit did not start\n");
        return 1;
    }
    b.unit = &unit;

    // The comparison needs tftp-hpa's client and server, which only the
    // benchmark set-up installs (a TFTP server is a system service); without
    // them the console's own upload is still measured.
    QProcess tftpd;
    const QString tftpdPath = QStandardPaths::findExecutable(QStringLiteral("in.tftpd"), {"/usr/sbin", "/sbin"});
    const bool compare = !tftpdPath.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("tftp")).isEmpty();
    if (!compare)
        std::fprintf(stderr, "bench_transfer: tftp-hpa's client (tftp) or server (in.tftpd) is not installed, so the "
                             "comparison with tftp-hpa is skipped; tools/setup-bench.sh installs them\n");
    if (compare) {
        tftpd.start(QStringLiteral("ip"),
                    onBenchHost(2, tftpdPath,
                                {QStringLiteral("--foreground"), QStringLiteral("--ipv4"), QStringLiteral("--address"),
                                 unitAddress + QLatin1Char(':') + tftpPort, QStringLiteral("--create"),
                                 QStringLiteral("--blocksize"), QStringLiteral("512"), QStringLiteral("--refuse"),
                                 QStringLiteral("blksize"), QStringLiteral("--secure"), b.tftpRoot}));
        tftpd.waitForStarted(5000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && !tftpPut(b.oneBlockPath, QStringLiteral("small.bin")))
            ;
    }

    MainWindow window;
    b.window = &window;
    // Paired by hand, on a clock that never times the pairing out; the
    // heartbeat stays quiet so only the transfer crosses the link.
    window.findChild<QTimer *>(QStringLiteral("heartbeatTimer"))->stop();
    window.linkClock = [] { return qint64(0); };
    window.statePacket.peerAddress = QHostAddress(unitAddress).toIPv4Address();

    benchmark::RegisterBenchmark("console upload, 1 MiB database", consoleUpload)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    if (compare) {
        benchmark::RegisterBenchmark("tftp-hpa put, same bytes", tftpUpload)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark("tftp-hpa put to the simulated unit", tftpToUnit)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark("tftp-hpa put, one block", tftpOneBlock)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = reporter.median("console upload, 1 MiB database");
    const double theirs = reporter.median("tftp-hpa put, same bytes");
    const double startup = reporter.median("tftp-hpa put, one block");
    if (ours > 0 && theirs > 0)
        std::printf("\nconsole upload / tftp-hpa put, medians: %.2f ms / %.2f ms = %.2fx (target at most 1.2x)\n",
                    ours, theirs, ours / theirs);
    if (ours > 0 && theirs > startup && startup > 0)
        std::printf("the same without tftp's start-up and first block (%.2f ms): %.2fx\n", startup,
                    ours / (theirs - startup));

    if (tftpd.state() != QProcess::NotRunning) {
        tftpd.terminate();
        if (!tftpd.waitForFinished(3000))
            tftpd.kill();
        tftpd.waitForFinished(3000);
    }
    return 0;
}
