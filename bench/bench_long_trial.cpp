// Long trials of the planar walking pipeline (v4/pipeline-gait10dof18musc: 10 coordinates, the
// ground reactions of both feet), run through its own lab settings file as the command runs it:
// 1 minute and 10 minutes at 100 Hz (6,001 and 60,001 rows). The motion and the ground reactions
// are the recorded ones played forth and back (each 2.5 s recording mirrored in time, linearly
// interpolated at the trial's times), so that a trial of any length is continuous and stays
// within the recorded poses.
//
// Each run is made in a process of its own (forked), so that its peak resident memory (getrusage)
// is its own: the counters are that peak, the time of the run, the rows the run solved, and the
// peak per row above the process's memory before the run. BM_LongTrialInProportion runs both in
// turn within every iteration and reports their time ratio and the memory per row of the longer
// trial's extra rows:
//   build/bin/bench_long_trial --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <Run.h>

#include "TestSupport.h"

namespace {

using OpenSim::Storage;

const std::string kPipeline = torvane_test::dataPath("v4/pipeline-gait10dof18musc");

/** The storage played forth and back over rows samples at rate hz from time 0. */
Storage playedForthAndBack(const Storage& source, int rows, double hz) {
    const double t0 = source.getFirstTime(), span = source.getLastTime() - t0;
    const int n = source.getSmallestNumberOfStates();
    std::vector<double> times(static_cast<std::size_t>(source.getSize()));
    for (int r = 0; r < source.getSize(); ++r) times[static_cast<std::size_t>(r)] = source.getStateVector(r)->getTime();
    Storage out(rows, source.getName());
    out.setColumnLabels(source.getColumnLabels());
    out.setInDegrees(source.isInDegrees());
    std::vector<double> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n));
    for (int i = 0; i < rows; ++i) {
        const double t = i / hz;
        double u = std::fmod(t, 2 * span);
        if (u > span) u = 2 * span - u;
        u += t0;
        const auto upper = std::upper_bound(times.begin(), times.end(), u);
        const int k = std::clamp(static_cast<int>(upper - times.begin()) - 1, 0, source.getSize() - 2);
        const double w = (u - times[static_cast<std::size_t>(k)]) /
                         (times[static_cast<std::size_t>(k) + 1] - times[static_cast<std::size_t>(k)]);
        source.getData(k, n, a.data());
        source.getData(k + 1, n, b.data());
        for (int c = 0; c < n; ++c)
            v[static_cast<std::size_t>(c)] = (1 - w) * a[static_cast<std::size_t>(c)] + w * b[static_cast<std::size_t>(c)];
        out.append(t, n, v.data(), false);
    }
    return out;
}

/** A copy of the pipeline folder whose motion and ground reactions last rows samples at 100 Hz,
 * with its lab settings file running all of them. */
struct LongTrial {
    torvane_test::TempDir dir;
    std::string settings;
    int rows;

    explicit LongTrial(int rows) : rows(rows) {
        std::filesystem::copy(kPipeline, dir.path(), std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(dir.file("ID/Results"));
        const int precision = OpenSim::IO::GetPrecision();
        OpenSim::IO::SetPrecision(10);
        for (const char* file : {"IK/subject01_walk_IK.mot", "ExperimentalData/subject01_walk_grf.mot"})
            playedForthAndBack(Storage(kPipeline + "/" + file), rows, 100.0).print(dir.file(file));
        OpenSim::IO::SetPrecision(precision);
        settings = dir.file("ID/walk_Setup_ID.xml");
        std::ifstream in(settings);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string from = "<time_range> 0 2.5</time_range>";
        const std::size_t at = xml.find(from);
        if (at == std::string::npos) throw std::runtime_error("the lab settings file has no time range to replace");
        xml.replace(at, from.size(), "<time_range> 0 " + std::to_string((rows - 1) / 100.0) + "</time_range>");
        std::ofstream(settings) << xml;
    }
};

const LongTrial& trial(int rows) {
    static std::map<int, std::unique_ptr<LongTrial>> trials;
    auto& t = trials[rows];
    if (!t) t = std::make_unique<LongTrial>(rows);
    return *t;
}

/** What one run in a process of its own gave. */
struct RunFigures {
    double seconds = NAN, peakMiB = NAN, startMiB = NAN;
    int rows = 0;
};

double maxResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/** Runs the settings file in a forked child and returns its figures (NaN when the run failed). */
RunFigures runInChild(const LongTrial& t) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        RunFigures f;
        f.startMiB = maxResidentMiB();
        try {
            std::streambuf* old = std::cout.rdbuf(nullptr);
            const auto start = std::chrono::steady_clock::now();
            const OpenSim::SettingsFileRun run = OpenSim::runSettingsFile(t.settings, 0, "bench");
            f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::cout.rdbuf(old);
            f.peakMiB = maxResidentMiB();
            const Storage result(run.files.at(0));
            f.rows = result.getSize();
        } catch (...) {
            f = RunFigures();
        }
        if (::write(ends[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
        ::_exit(0);
    }
    ::close(ends[1]);
    RunFigures f;
    if (pid < 0 || ::read(ends[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = RunFigures();
    ::close(ends[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return f;
}

void report(benchmark::State& st, const RunFigures& f) {
    st.counters["run_s"] = f.seconds;
    st.counters["peak_MiB"] = f.peakMiB;
    st.counters["rows_solved"] = f.rows;
    st.counters["kB_per_row"] = 1024.0 * (f.peakMiB - f.startMiB) / f.rows;
}

void BM_LongTrial(benchmark::State& st) {
    const LongTrial& t = trial(static_cast<int>(st.range(0)));
    RunFigures f;
    for (auto _ : st) {
        f = runInChild(t);
        if (std::isnan(f.seconds)) st.SkipWithError("the run failed");
        st.SetIterationTime(f.seconds);
    }
    report(st, f);
}
BENCHMARK(BM_LongTrial)->Arg(6001)->Arg(60001)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The 1-minute and the 10-minute trial in turn: the time ratio (at most 12 asked for, 10 is
// linear) and the memory per row of the 54,000 rows the long trial has more.
void BM_LongTrialInProportion(benchmark::State& st) {
    const LongTrial& shortTrial = trial(6001);
    const LongTrial& longTrial = trial(60001);
    double shortTime = 0, longTime = 0;
    RunFigures s, l;
    for (auto _ : st) {
        s = runInChild(shortTrial);
        l = runInChild(longTrial);
        if (std::isnan(s.seconds) || std::isnan(l.seconds)) st.SkipWithError("a run failed");
        shortTime += s.seconds;
        longTime += l.seconds;
        st.SetIterationTime(s.seconds + l.seconds);
    }
    st.counters["time_ratio"] = longTime / shortTime;
    st.counters["short_peak_MiB"] = s.peakMiB;
    st.counters["long_peak_MiB"] = l.peakMiB;
    st.counters["long_rows_solved"] = l.rows;
    st.counters["kB_per_extra_row"] = 1024.0 * (l.peakMiB - s.peakMiB) / (l.rows - s.rows);
}
BENCHMARK(BM_LongTrialInProportion)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace
