// Padding and low-pass filtering of storages of 10,000 and 100,000 rows: the cost must grow
// linearly with the rows.
#include <OpenSim/Common/Storage.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace OpenSim;

namespace {

constexpr int kValues = 6;

// Times of a recording at 100 Hz written with 8 decimals: not uniform at the 1e-9 level, so
// the filter resamples them as it does real data.
Storage makeMotion(int rows) {
    Storage s(rows, "Motion");
    std::vector<double> v(kValues);
    for (int r = 0; r < rows; ++r) {
        const double t = std::round(r * 0.01 * 1e8) / 1e8;
        for (int c = 0; c < kValues; ++c)
            v[static_cast<std::size_t>(c)] = std::sin(2.0 * (c + 1) * t) + 0.01 * std::sin(300.0 * t);
        s.append(t, kValues, v.data(), false);
    }
    return s;
}

void Pad(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Storage motion = makeMotion(rows);
    for (auto _ : state) {
        state.PauseTiming();
        Storage s(motion);
        state.ResumeTiming();
        s.pad(rows / 2);
        benchmark::DoNotOptimize(s.getSize());
    }
    state.SetComplexityN(rows);
}

void LowpassIIR(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Storage motion = makeMotion(rows);
    for (auto _ : state) {
        state.PauseTiming();
        Storage s(motion);
        state.ResumeTiming();
        s.lowpassIIR(6.0);
        benchmark::DoNotOptimize(s.getSize());
    }
    state.SetComplexityN(rows);
}

}  // namespace

BENCHMARK(Pad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(LowpassIIR)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
