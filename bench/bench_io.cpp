// Writing numbers in the storage file format: every value of every row of a result goes
// through IO::FormatDouble, so its cost bounds how fast results can be printed.
#include <OpenSim/Common/IO.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace {

void BM_FormatDouble(benchmark::State& state) {
    double value = 0.123456789;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = OpenSim::IO::FormatDouble(value);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
        value += 1.0e-3;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FormatDouble);

// One result row of 100 columns, formatted and joined the way storage rows are written.
void BM_FormatRow(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    std::string row;
    for (auto _ : state) {
        row.clear();
        for (int c = 0; c < columns; ++c) {
            row += OpenSim::IO::FormatDouble(0.001 * c - 0.5);
            row += '\t';
        }
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * columns);
}
BENCHMARK(BM_FormatRow)->Arg(100);

}  // namespace
