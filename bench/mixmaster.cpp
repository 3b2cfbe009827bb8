// One mix as MainWindow::mixStateChanged runs it: adjustAudioMode and then
// writeState into the packet, with the mix's debug lines switched off.
//
//   build/bench/bench_mixmaster
//
// Arguments of each case: split (0: 32 whole stations, 1: 64 positions),
// mode (1 lecture, 2 practice, 3 group, 4 performance, 7 logged out, 0 none),
// allCall, and worst (0: a room of mixed statuses in groups of four,
// 1: everybody talking, all in one group — the talker and group loops then
// visit every pair of positions).
#include "labcontrol/mixmaster.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

StudentStateList room(bool split, bool worst)
{
    StudentStateList list;
    for (int i = 0; i < 32; ++i) {
        const int station = i + 1;
        if (split) {
            const int sa = worst ? 2 : (2 * i) % 4;
            const int sb = worst ? 2 : (2 * i + 1) % 4;
            const int ga = worst ? 0 : (2 * i) / 4;
            const int gb = worst ? 0 : (2 * i + 1) / 4;
            list.append(StudentState{station, sa, 1, ga, sa, sb});
            list.append(StudentState{station, sb, 2, gb, sa, sb});
        } else {
            const int s = worst ? 2 : i % 4;
            const int g = worst ? 0 : i / 4;
            list.append(StudentState{station, s, 0, g, 0, 0});
        }
    }
    return list;
}

void BM_Mix(benchmark::State &state)
{
    const bool split = state.range(0);
    const int mode = int(state.range(1));
    const bool allCall = state.range(2);
    const bool worst = state.range(3);
    const bool loggedOut = mode == MIX_MASTER::LoggedOutMode;
    const StudentStateList list = room(split, worst);

    MIX_MASTER mixer;
    StatePacket packet;
    for (auto _ : state) {
        mixer.adjustAudioMode(loggedOut, list, mode, true, allCall);
        mixer.writeState(packet);
        benchmark::DoNotOptimize(packet);
        benchmark::ClobberMemory();
    }
    state.SetLabel(split ? "64 positions" : "32 stations");
}

void cases(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"split", "mode", "allCall", "worst"});
    for (int split : {0, 1}) {
        for (int mode : {1, 2, 3, 4, 7, 0})
            b->Args({split, mode, 0, 0});
        for (int mode : {2, 3, 4})
            b->Args({split, mode, 1, 0});
        b->Args({split, 1, 0, 1});
        b->Args({split, 3, 0, 1});
    }
}

} // namespace

BENCHMARK(BM_Mix)->Apply(cases);

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
