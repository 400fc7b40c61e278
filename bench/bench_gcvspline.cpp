// GCV splines over every column of a storage of 10,000 and 100,000 rows (quintic, error variance
// 0, as for differentiating a recorded motion), and the first and second derivatives of every
// spline at every row, which is how the splines are then used. Both should grow linearly.
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/Storage.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

using namespace OpenSim;

namespace {

constexpr int kColumns = 4;

Storage makeMotion(int rows) {
    Storage s(rows, "motion");
    Array<std::string> labels("");
    labels.append("time");
    for (int c = 0; c < kColumns; ++c) labels.append("q" + std::to_string(c));
    s.setColumnLabels(labels);
    double v[kColumns];
    for (int r = 0; r < rows; ++r) {
        const double t = 0.001 * r;
        for (int c = 0; c < kColumns; ++c) v[c] = std::sin(2.1 * t + 0.4 * c) + 0.05 * std::sin(37.0 * t * (c + 1));
        s.append(t, kColumns, v, false);
    }
    return s;
}

void BM_GCVSplineSetFit(benchmark::State& state) {
    const Storage motion = makeMotion(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GCVSplineSet set(5, &motion, 0.0);
        benchmark::DoNotOptimize(set.getSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0) * kColumns);
}
BENCHMARK(BM_GCVSplineSetFit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_GCVSplineSetDerivatives(benchmark::State& state) {
    const Storage motion = makeMotion(static_cast<int>(state.range(0)));
    const GCVSplineSet set(5, &motion, 0.0);
    for (auto _ : state) {
        double sum = 0.0;
        for (int r = 0; r < motion.getSize(); ++r) {
            const double t = motion.getStateVector(r)->getTime();
            for (int c = 0; c < kColumns; ++c) sum += set.evaluate(c, 1, t) + set.evaluate(c, 2, t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0) * kColumns * 2);
}
BENCHMARK(BM_GCVSplineSetDerivatives)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
