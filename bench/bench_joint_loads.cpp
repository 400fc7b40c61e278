// What joint loads for every joint add to a run: a lab's inverse dynamics settings of the 3-D
// walk (23 coordinates, ground reactions, 6 Hz) and of the planar walking pipeline, run from
// settings file to result files with and without joints_to_report_body_forces All.
//
// On a shared machine whose speed drifts from one minute to the next, the two runs are timed in
// turn within each iteration (BM_WithAndWithout), and the figure is the ratio of their sums:
//   build/bin/bench_joint_loads --benchmark_repetitions=5
// BM_Run/<trial>/<joints> times each kind of run in a loop of its own, for reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <OpenSim/Common/Messages.h>
#include <OpenSim/Common/Object.h>
#include <Run.h>
#include <SettingsFiles.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Quiet {
    std::streambuf* old = std::cout.rdbuf(nullptr);
    ~Quiet() { std::cout.rdbuf(old); }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A trial's folder copied into a scratch folder, with its settings file as it is and with every
 * joint's loads asked for. */
class Trial {
public:
    Trial(const std::string& folder, const std::string& settings, const std::string& elementBefore) {
        fs::copy(std::string(TORVANE_DATA) + "/" + folder, _dir.file("trial"), fs::copy_options::recursive);
        const std::string file = _dir.file("trial/" + settings);
        _plain = file;
        std::string text = readAll(file);
        const auto at = text.find(elementBefore);
        if (at == std::string::npos) throw std::runtime_error("no " + elementBefore + " in " + file);
        text.insert(at, "<joints_to_report_body_forces>All</joints_to_report_body_forces>\n");
        _withLoads = fs::path(file).replace_filename("with_joint_loads.xml").string();
        std::ofstream(_withLoads) << text;
    }
    const std::string& settings(bool withLoads) const { return withLoads ? _withLoads : _plain; }

private:
    torvane_test::TempDir _dir;
    std::string _plain, _withLoads;
};

const Trial& trial(int which) {
    static const Trial walk("subject01_walk", "subject01_Setup_InverseDynamics.xml", "</InverseDynamicsTool>");
    static const Trial planar("v4/pipeline-gait10dof18musc", "ID/walk_Setup_ID.xml", "</InverseDynamicsTool>");
    return which == 0 ? walk : planar;
}

void runOnce(const std::string& settings) {
    Quiet quiet;
    OpenSim::RunWarnings warnings;
    OpenSim::runSettingsFile(settings, 0, "bench");
}

const char* name(int which) { return which == 0 ? "walk 23 coordinates" : "planar walk"; }

void BM_Run(benchmark::State& state) {
    const Trial& t = trial(static_cast<int>(state.range(0)));
    const bool withLoads = state.range(1) != 0;
    for (auto _ : state) runOnce(t.settings(withLoads));
    state.SetLabel(std::string(name(static_cast<int>(state.range(0)))) + (withLoads ? ", joint loads All" : ""));
}
BENCHMARK(BM_Run)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_WithAndWithout(benchmark::State& state) {
    const Trial& t = trial(static_cast<int>(state.range(0)));
    double without = 0, with = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto a = Clock::now();
        runOnce(t.settings(false));
        const auto b = Clock::now();
        runOnce(t.settings(true));
        const auto c = Clock::now();
        without += std::chrono::duration<double>(b - a).count();
        with += std::chrono::duration<double>(c - b).count();
    }
    state.counters["added_percent"] = 100.0 * (with - without) / without;
    state.counters["run_ms"] = 1e3 * without / static_cast<double>(state.iterations());
    state.SetLabel(name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WithAndWithout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
