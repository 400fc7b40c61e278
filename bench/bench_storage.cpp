// Storage files of 100,000 rows by 70 columns, read and written, each next to a plain
// baseline doing the same work with no storage around it; and lookups by time in time order.
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace OpenSim;

namespace {

// Shared by makeStorage and by the reserve calls of the baselines, so both sides of each
// comparison handle the same 7,000,000 numbers.
constexpr int kRows = 100000;
constexpr int kColumns = 70;  // time included

// The values depend only on row and column, so every run measures the same data. Time counts as a
// column: 70 columns give 70 labels but 69 values in each row.
Storage makeStorage(int rows, int columns) {
    Storage s(rows, "Bench");
    Array<std::string> labels("");
    labels.append("time");
    for (int c = 1; c < columns; ++c) labels.append("q" + std::to_string(c));
    s.setColumnLabels(labels);
    std::vector<double> v(static_cast<std::size_t>(columns - 1));
    for (int r = 0; r < rows; ++r) {
        const double t = 0.001 * r;
        for (int c = 0; c < columns - 1; ++c)
            v[static_cast<std::size_t>(c)] = 100.0 * std::sin(0.37 * c + t) + c;
        // Times rise by 0.001 from row to row, so no time repeats and the check for duplicate
        // times can stay off.
        s.append(t, columns - 1, v.data(), false);
    }
    return s;
}

// One file shared by the reading benchmarks, removed at exit.
struct BenchFiles {
    std::filesystem::path dir;
    std::string input;
    // Filled by its initializer before the constructor's body runs, which is why the body can
    // already print it.
    Storage storage{makeStorage(kRows, kColumns)};
    BenchFiles() {
        // The process id keeps two benchmark runs at the same time from sharing, or deleting, each
        // other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("torvane-bench-storage-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        input = (dir / "input.sto").string();
        storage.print(input);
    }
    ~BenchFiles() {
        // With an error code remove_all reports a failed removal instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string out(const char* name) const { return (dir / name).string(); }
};

// Built on the first call and kept until exit. The benchmarks call it ahead of their timed loops,
// so making the file is never measured, and a run of FindIndexInTimeOrder alone does not make it.
BenchFiles& files() {
    static BenchFiles f;
    return f;
}

void StorageRead(benchmark::State& state) {
    const std::string path = files().input;
    for (auto _ : state) {
        Storage s(path);
        benchmark::DoNotOptimize(s.getSize());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// The plain way: the file read whole, the header skipped, every number parsed into one vector.
void BaselineRead(benchmark::State& state) {
    const std::string path = files().input;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg gives the file's size; seekg then goes back
        // to read it from the start.
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(&text[0], static_cast<std::streamsize>(text.size()));
        // Ten is the length of the searched text, nine letters and the line break, so p lands on
        // the labels line.
        std::size_t p = text.find("endheader\n") + 10;
        p = text.find('\n', p) + 1;  // labels
        std::vector<double> values;
        // Room for all 7,000,000 values (56 MB) at once, so the vector never moves while parsing.
        values.reserve(static_cast<std::size_t>(kRows) * kColumns);
        const char* c = text.data() + p;
        const char* e = text.data() + text.size();
        while (c < e) {
            while (c < e && (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')) ++c;
            // The white space after the last number ends here, before from_chars is given an empty
            // range.
            if (c >= e) break;
            double v;
            // from_chars skips no leading white space, hence the loop above; it returns where the
            // number ended, and the next search starts there.
            auto r = std::from_chars(c, e, v);
            values.push_back(v);
            c = r.ptr;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void StorageWrite(benchmark::State& state) {
    const Storage& s = files().storage;
    const std::string path = files().out("written.sto");
    for (auto _ : state) benchmark::DoNotOptimize(s.print(path));
}

// The plain way: a hand loop printing every number in the same format into one buffer.
void BaselineWrite(benchmark::State& state) {
    const Storage& s = files().storage;
    const std::string path = files().out("baseline.sto");
    const std::string format = IO::GetDoubleOutputFormat();
    for (auto _ : state) {
        std::string out;
        out.reserve(static_cast<std::size_t>(kRows) * kColumns * 17 + 4096);
        out += "Bench\nendheader\n";
        char buffer[64];
        for (int r = 0; r < s.getSize(); ++r) {
            const StateVector& row = *s.getStateVector(r);
            // Arguments are evaluated before append runs, so snprintf has filled the buffer by the
            // time it is copied; the count it returns leaves out the terminating null.
            out.append(buffer, static_cast<std::size_t>(
                                   std::snprintf(buffer, sizeof buffer, format.c_str(), row.getTime())));
            for (int k = 0; k < row.getSize(); ++k) {
                out += '\t';
                out.append(buffer, static_cast<std::size_t>(std::snprintf(
                                       buffer, sizeof buffer, format.c_str(), row.getData()[k])));
            }
            out += '\n';
        }
        // Opened and closed inside the loop, so the time includes handing the whole text to the
        // file, as it does for Storage::print.
        std::ofstream f(path, std::ios::binary);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
    }
}

// The same hand loop with std::to_chars, the fastest exact way to print the fixed format.
void BaselineWriteToChars(benchmark::State& state) {
    const Storage& s = files().storage;
    const std::string path = files().out("baseline2.sto");
    const int precision = IO::GetPrecision();
    const std::size_t width = static_cast<std::size_t>(IO::GetDigitsPad() + precision);
    auto put = [&](std::string& out, double v) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, precision);
        const std::size_t n = static_cast<std::size_t>(r.ptr - buffer);
        // Pads on the left up to the width. With a pad of 8 and a precision of 8, 3.5 prints as
        // 3.50000000, ten characters, and gets six spaces. The test also keeps the unsigned
        // difference from wrapping for longer numbers.
        if (n < width) out.append(width - n, ' ');
        out.append(buffer, n);
    };
    for (auto _ : state) {
        std::string out;
        out.reserve(static_cast<std::size_t>(kRows) * kColumns * 17 + 4096);
        out += "Bench\nendheader\n";
        for (int r = 0; r < s.getSize(); ++r) {
            const StateVector& row = *s.getStateVector(r);
            put(out, row.getTime());
            for (int k = 0; k < row.getSize(); ++k) {
                out += '\t';
                put(out, row.getData()[k]);
            }
            out += '\n';
        }
        std::ofstream f(path, std::ios::binary);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
    }
}

void FindIndexInTimeOrder(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Storage s = makeStorage(rows, 2);
    for (auto _ : state) {
        long sum = 0;
        // Each time lies between two rows: for r = 5 it is 0.0054, between 0.005 and 0.006.
        // Summing the indices keeps every lookup's result in use.
        for (int r = 0; r < rows; ++r) sum += s.findIndex(0.001 * r + 0.0004);
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(rows);
}

}  // namespace

BENCHMARK(BaselineRead)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineWriteToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageWrite)->Unit(benchmark::kMillisecond);
// One iteration looks up every row, so a linear fit means a constant cost for each lookup.
BENCHMARK(FindIndexInTimeOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
