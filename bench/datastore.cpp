// Start-up and backup of the data store on a database of the largest size the
// program allows: 16 teachers with 8 classes each, 32 stations per class
// (two students each), six presets per class holding every student.
//
//   bench_datastore [--benchmark_filter=...]
//
// Everything runs in a temporary data folder; nothing of the user's is read.

#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// main sets both before any benchmark runs, and the benchmarks use them without checking.
QTemporaryDir *folder = nullptr;
WelkoDatabase *store = nullptr;

// Debug and info lines are dropped; everything else is printed to stderr.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Teacher 1 and class 1 are taken to exist already, so teachers start at 2, the class list starts
// with 1, and teacher 1's classes start at 2.
void fillFullSize(WelkoDatabase &db)
{
    for (int t = 2; t <= 16; ++t)
        db.addTeacher(QStringLiteral("Teacher %1").arg(t));
    QList<int> classes{1};
    // 1 + 7 + 15 × 8 gives 128 classes. An odd c gives "music" with 1 as the last argument; an
    // even c gives "language" with 0.
    for (int t = 1; t <= 16; ++t)
        for (int c = t == 1 ? 2 : 1; c <= 8; ++c)
            classes << db.addClass(QStringLiteral("Class %1.%2").arg(t).arg(c), t,
                                   c % 2 ? QStringLiteral("music") : QStringLiteral("language"), c % 2);
    for (int cls : qAsConst(classes)) {
        for (int port = 1; port <= 32; ++port)
            db.addStudentBox(port, 32 + 192 * ((port - 1) % 8), 16 + 80 * ((port - 1) / 8), cls);
        QList<int> students, presets;
        db.forEachStudentInterface(cls, true, [&](int id) { students << id; });
        db.forEachGroupPreset(cls, [&](const GroupPreset &p) { presets << p.id; });
        // One transaction per class makes that class's preset-student rows commit together.
        db.beginTransaction();
        // Student i goes to group i / 2, so students 0 and 1 share group 0, students 2 and 3 share
        // group 1, and so on.
        for (int p : qAsConst(presets))
            for (int i = 0; i < students.size(); ++i)
                db.addGroupPresetStudent(p, students.at(i), i / 2);
        db.commitTransaction();
    }
}

qint64 liveFileSize()
{
    return QFileInfo(databaseFilePath(QStringLiteral("ondrix5.db"))).size();
}

void BM_InitializeDatabase(benchmark::State &state)
{
    for (auto _ : state) {
        // Closing is paused, so only the reopening is timed.
        state.PauseTiming();
        store->closeDatabase();
        state.ResumeTiming();
        if (!store->initializeDatabase())
            state.SkipWithError("initializeDatabase failed");
    }
    // The counters are set once, after the loop, from the state the last start left.
    state.counters["file_bytes"] = double(liveFileSize());
    state.counters["stations"] = store->stationCount();
}

// The part of every start that rebuilds the whole file.
void BM_Vacuum(benchmark::State &state)
{
    for (auto _ : state) {
        // VACUUM runs on the store's own open connection and rebuilds the whole file on each
        // iteration.
        QSqlQuery q(store->database());
        if (!q.exec(QStringLiteral("VACUUM;")))
            state.SkipWithError("VACUUM failed");
    }
}

void BM_BackupDatabaseToFile(benchmark::State &state)
{
    // Every iteration backs up to this same path inside the temporary folder.
    const QString target = QDir(folder->path()).filePath(QStringLiteral("backup.db"));
    for (auto _ : state)
        store->backupDatabaseToFile(target);
    state.counters["file_bytes"] = double(QFileInfo(target).size());
}

// MinTime(2.0) keeps each case running for at least two seconds.
BENCHMARK(BM_InitializeDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Vacuum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BackupDatabaseToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    // The handler is installed before the application object, so messages from set-up are filtered
    // as well.
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // XDG_DATA_HOME points at the temporary folder before the store opens anything.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    folder = &dir;

    WelkoDatabase db;
    store = &db;
    // The store is opened and filled once; every benchmark then reuses that full database.
    if (!db.initializeDatabase())
        return 1;
    fillFullSize(db);
    std::fprintf(stderr, "full-size database: %d stations, %lld bytes\n", db.stationCount(),
                 static_cast<long long>(liveFileSize()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store is closed before dir goes out of scope and removes the folder.
    db.closeDatabase();
    return 0;
}
