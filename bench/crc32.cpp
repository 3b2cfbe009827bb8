// CRC-32 throughput over a 1 MiB buffer (the size of a large lab database):
// our function, which hands the bytes to zlib, beside zlib's crc32 called
// directly, so the wrapper's cost shows.
#include "labcontrol/crc32.h"

#include <benchmark/benchmark.h>

#ifdef BENCH_WITH_ZLIB
#include <zlib.h>
#endif

#include <cstdint>
#include <vector>

namespace {

// 1 << 20 is 1,048,576 bytes; both benchmarks and reportRate use this one constant, so their rates
// are over the same byte count.
constexpr std::size_t bufferSize = 1 << 20;

const std::vector<unsigned char> &buffer()
{
    // Filled once, on the first call, because the vector is a function-local static; the
    // benchmarks call buffer() before their timed loops, so filling it is never timed.
    static const std::vector<unsigned char> data = [] {
        // One byte more than bufferSize, so a start at offset 1 still has bufferSize readable
        // bytes.
        std::vector<unsigned char> d(bufferSize + 1);
        // A xorshift generator on a fixed nonzero seed gives the same bytes on every run.
        std::uint32_t x = 2463534242u;
        for (auto &b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        return d;
    }();
    return data;
}

void reportRate(benchmark::State &state)
{
    // For example, 1000 iterations count as 1,048,576,000 bytes.
    const double bytes = double(state.iterations()) * double(bufferSize);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // kIsRate divides by the elapsed time, so MB is decimal megabytes per second.
    state.counters["MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// The explicit pointer type picks the crc32 declaration with this signature.
quint32 (*const ourCrc)(quint32, const void *, std::size_t) = &crc32;

void BM_crc32_1MiB(benchmark::State &state)
{
    // Offset 0 starts at the vector's own start; offset 1 starts one byte later, off that
    // alignment.
    const unsigned char *data = buffer().data() + state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ourCrc(0, data, bufferSize));
    reportRate(state);
}
BENCHMARK(BM_crc32_1MiB)->Arg(0)->Arg(1)->ArgName("offset");

#ifdef BENCH_WITH_ZLIB
uLong (*const zlibCrc)(uLong, const Bytef *, uInt) = &::crc32;

void BM_zlib_crc32_1MiB(benchmark::State &state)
{
    const unsigned char *data = buffer().data() + state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibCrc(0, data, uInt(bufferSize)));
    reportRate(state);
}
BENCHMARK(BM_zlib_crc32_1MiB)->Arg(0)->Arg(1)->ArgName("offset");
#endif

} // namespace

BENCHMARK_MAIN();
