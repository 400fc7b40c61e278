// The walking trial of subject01 end to end, side by side with the raw parts a run is made of, and
// at 10 and 100 times its frames.
//
// Whole runs (settings file to result files, the inverse dynamics analysis on the coordinates
// file with the ground reactions, 6 Hz on both sides) at 1x, 10x and 100x: the motion and the
// ground reactions resampled in the benchmark to 10 and 100 times their frames over the same
// times (quintic splines through the motion, cubic ones through the forces). Each reports the
// process's peak memory during its runs next to the size of the tables a run keeps alive (the
// tool's states, the prepared kinematics, the four result tables).
//
// The raw parts at 1x: reading the settings, the model, the motion and the ground reactions;
// building the system; one filter and spline preparation of the motion and one of the ground
// reactions; the per-row solves (each row's state realized as the run does, then the
// analysis's solve); writing the results. They are measured two ways:
// - each in a loop of its own (BM_Part_*), which is each part's best case: a call finds the
//   heap and the caches as its previous call left them, which no part of a run ever does;
// - in turn with whole runs (BM_RunAndParts): each iteration is one whole run and then each
//   part once, so that the run and the sum of its parts are timed side by side, under the same
//   state of the machine. On a shared machine whose speed drifts by a third from one minute to
//   the next, only this pairing gives a ratio that holds from one measurement to the next.
// After the benchmarks a summary puts the whole run next to the sum of its parts both ways, and
// the time per 10x frames. Figures are medians when repeated:
//   build/bin/bench_gait_trial --benchmark_repetitions=5
// The run at 1x and its parts go first: after the long runs the process's heap is large and
// scattered, which slows a short run by a fifth or more. To interleave the repetitions of the 1x
// figures at random (which evens out the drift for the own loops as well):
//   build/bin/bench_gait_trial --benchmark_filter='/1/|Part_|RunAndParts'
//                              --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
// The same comparison in instructions, which neither the drift nor the caches change: run
//   valgrind --tool=callgrind build/bin/bench_gait_trial --benchmark_filter=RunAndParts
//            --benchmark_min_time=0.001
// and compare the inclusive count of runOnce with those of the Parts:: members
// (callgrind_annotate --inclusive=yes --threshold=100).
// Peak memory is that of one more run in a process of its own (this program started again with
// --peak-run=<settings>), so that nothing run before counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h>

#include "TestSupport.h"

namespace {

using OpenSim::Storage;

std::string data(const std::string& relative) { return std::string(TORVANE_DATA) + "/" + relative; }

const std::string kModel = data("subject01_walk/subject01.osim");
const std::string kMotion = data("subject01_walk/subject01_walk1_ik.mot");
const std::string kForces = data("subject01_walk/subject01_walk1_grf.mot");
const std::string kLoads = data("subject01_walk/subject01_walk1_grf.xml");

/** Silences standard output while it lives (the tool prints its flag lines at every level). */
struct Quiet {
    std::streambuf* old = std::cout.rdbuf(nullptr);
    ~Quiet() { std::cout.rdbuf(old); }
};

/** The storage sampled factor times as densely over the same times, by splines of the degree. */
Storage denser(const Storage& source, int factor, int degree) {
    if (factor == 1) return source;
    const OpenSim::GCVSplineSet splines(degree, &source, 0.0);
    const int rows = (source.getSize() - 1) * factor + 1;
    const double t0 = source.getFirstTime(), t1 = source.getLastTime();
    Storage out(rows, source.getName());
    out.setColumnLabels(source.getColumnLabels());
    out.setInDegrees(source.isInDegrees());
    std::vector<double> values(static_cast<std::size_t>(splines.getSize()));
    for (int r = 0; r < rows; ++r) {
        const double t = r + 1 == rows ? t1 : t0 + (t1 - t0) * r / (rows - 1);
        for (int c = 0; c < splines.getSize(); ++c) values[static_cast<std::size_t>(c)] = splines.evaluate(c, 0, t);
        out.append(t, splines.getSize(), values.data(), false);
    }
    return out;
}

/** A folder with the settings (and, above 1x, the resampled motion, forces and loads file) of a
 * run at factor times the trial's frames. */
struct Trial {
    torvane_test::TempDir dir;
    std::string settings;

    explicit Trial(int factor) {
        std::string motion = kMotion, loads = kLoads;
        if (factor > 1) {
            const int precision = OpenSim::IO::GetPrecision();
            OpenSim::IO::SetPrecision(10);  // times 1/60000 s apart stay distinct and ordered
            motion = dir.file("walk_ik.mot");
            denser(Storage(kMotion), factor, 5).print(motion);
            denser(Storage(kForces), factor, 3).print(dir.file("walk_grf.mot"));
            OpenSim::IO::SetPrecision(precision);
            loads = dir.file("walk_grf.xml");
            std::ifstream in(kLoads);
            std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string from = "subject01_walk1_grf.mot";
            xml.replace(xml.find(from), from.size(), "walk_grf.mot");
            std::ofstream(loads) << xml;
        }
        settings = dir.file("gait.xml");
        std::ofstream(settings)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
            << "<AnalyzeToolQar name=\"gait\">\n"
            << "<model_file>" << kModel << "</model_file>\n"
            << "<external_loads_file>" << loads << "</external_loads_file>\n"
            << "<results_directory>Results</results_directory>\n"
            << "<initial_time>0.5</initial_time><final_time>1.6</final_time>\n"
            << "<coordinates_file>" << motion << "</coordinates_file>\n"
            << "<lowpass_cutoff_frequency_for_coordinates>6</lowpass_cutoff_frequency_for_coordinates>\n"
            << "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"ID\">\n"
            << "<input_kinematics_file>" << motion << "</input_kinematics_file>\n"
            << "<lowpass_cutoff_frequency_for_kinematics>6</lowpass_cutoff_frequency_for_kinematics>\n"
            << "<output_gen_force_file>walk1</output_gen_force_file>\n"
            << "</InverseDynamicAnalysisQar></objects><groups/></AnalysisSet>\n"
            << "</AnalyzeToolQar>\n</OpenSimDocument>\n";
    }
};

const Trial& trial(int factor) {
    static std::map<int, std::unique_ptr<Trial>> trials;
    auto& t = trials[factor];
    if (!t) t = std::make_unique<Trial>(factor);
    return *t;
}

/** The process's peak resident memory in MiB since the last reset. */
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

double dataMiB(const Storage* s) {
    if (!s) return 0.0;
    double values = 0.0;
    for (int r = 0; r < s->getSize(); ++r) values += s->getStateVector(r)->getSize() + 1;
    return values * sizeof(double) / (1024.0 * 1024.0);
}

OpenSim::InverseDynamicAnalysisQar& analysisOf(OpenSim::Model& model) {
    return dynamic_cast<OpenSim::InverseDynamicAnalysisQar&>(model.getAnalysisSet().get("ID"));
}

/** The tables a run keeps alive for all of it: the tool's states, the analysis's prepared
 * kinematics and its four result tables (their values and times). */
double keptTablesMiB(OpenSim::AnalyzeToolQar& tool) {
    OpenSim::InverseDynamicAnalysisQar& id = analysisOf(tool.getModel());
    return dataMiB(&tool.getStatesStorage()) + (id.hasStatesStore() ? dataMiB(&id.getStatesStore()) : 0.0) +
           dataMiB(id.getInverseDynamicsStorage()) + dataMiB(id.getPositionsStorage()) +
           dataMiB(id.getVelocitiesStorage()) + dataMiB(id.getAccelerationsStorage());
}

// -- Whole runs ---------------------------------------------------------------------------------

/** One run of a settings file in this process, with its figures: what a fresh process running
 * the benchmark with --peak-run=<settings> prints. */
struct RunFigures {
    double peak = -1.0, tables = -1.0;
    int rows = 0;
};

/** One run, from reading the settings to tearing the tool down; its figures are taken, when
 * asked for, before the tool goes. */
void runOnce(const std::string& settings, RunFigures* figures = nullptr) {
    const std::string cwd = OpenSim::IO::getCwd();
    Quiet quiet;
    OpenSim::AnalyzeToolQar tool(settings, true);
    tool.run();
    OpenSim::IO::chDir(cwd);
    if (figures)
        *figures = {peakMiB(), keptTablesMiB(tool), analysisOf(tool.getModel()).getInverseDynamicsStorage()->getSize()};
}

std::string self;  // this program, for runs in a fresh process

/** Peak memory of one run in a process of its own, so that nothing run before counts. */
RunFigures runInFreshProcess(const std::string& settings) {
    RunFigures f;
    FILE* child = popen(("'" + self + "' --peak-run='" + settings + "'").c_str(), "r");
    if (!child) return f;
    if (std::fscanf(child, "%lf %lf %d", &f.peak, &f.tables, &f.rows) != 3) f = RunFigures();
    pclose(child);
    return f;
}

void BM_WholeRun(benchmark::State& st) {
    const int factor = static_cast<int>(st.range(0));
    const Trial& t = trial(factor);
    for (auto _ : st) runOnce(t.settings);
    const RunFigures f = runInFreshProcess(t.settings);
    st.counters["peak_MiB"] = f.peak;
    st.counters["tables_MiB"] = f.tables;
    st.counters["rows_solved"] = f.rows;
}
// The run at 1x comes first and its parts right after it; the long runs, which leave a large
// heap behind them, come last.
BENCHMARK(BM_WholeRun)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// -- The raw parts of a run at 1x ---------------------------------------------------------------

/** A model as a run leaves it: its analysis prepared, its system built with the loads. */
struct RunModel {
    std::string cwd = OpenSim::IO::getCwd();
    OpenSim::AnalyzeToolQar tool{trial(1).settings, true};
    RunModel() {
        Quiet quiet;
        tool.run();
        OpenSim::IO::chDir(cwd);
    }
    OpenSim::Model& model() { return tool.getModel(); }
};

/** The raw parts, each a call, with what they start from made once. Some have untimed work to
 * do before or after each call (prepare..., finish...). */
struct Parts {
    Parts() {
        Quiet quiet;
        motionModel.initSystem();
    }

    void readSettings() {
        Quiet quiet;
        OpenSim::AnalyzeToolQar tool(trial(1).settings, false);
        benchmark::DoNotOptimize(tool.getName());
    }
    void readModel() {
        Quiet quiet;
        OpenSim::Model model(kModel);
        benchmark::DoNotOptimize(model.getNumCoordinates());
    }
    void readMotion() { benchmark::DoNotOptimize(Storage(kMotion).getSize()); }
    void readGroundReactions() { benchmark::DoNotOptimize(Storage(kForces).getSize()); }

    // A system built the first time for a model read from its file, with the ground reactions
    // applied, as a run builds it; reading and tearing down are not part of it.
    void prepareBuildSystem() {
        Quiet quiet;
        builtModel.reset();
        builtModel = std::make_unique<OpenSim::Model>(kModel);
        OpenSim::ExternalLoads::applyToModel(kLoads, *builtModel);
    }
    void buildSystem() {
        Quiet quiet;
        benchmark::DoNotOptimize(&builtModel->initSystem());
    }
    void finishBuildSystem() { builtModel.reset(); }

    void prepareMotion() {
        Quiet quiet;
        Storage q(motion);
        motionModel.getSimbodyEngine().convertDegreesToRadians(q);
        q.pad(q.getSize() / 2);
        q.lowpassIIR(6.0);
        const OpenSim::GCVSplineSet splines(5, &q, 0.0);
        double sum = 0.0;
        for (int r = 0; r < q.getSize(); ++r) {
            const double t = q.getStateVector(r)->getTime();
            for (int c = 0; c < splines.getSize(); ++c) sum += splines.evaluate(c, 1, t) + splines.evaluate(c, 2, t);
        }
        benchmark::DoNotOptimize(sum);
    }

    void prepareGroundReactions() { loads.setDataSource(forces, kForces); }

    // The rows of the run's time range as the run steps them: the state set from the row and
    // realized to Velocity, then the analysis's solve (its kinematics prepared already). The
    // results of the calls before are dropped first, so that the tables do not grow.
    void prepareSolves() {
        OpenSim::InverseDynamicAnalysisQar& id = analysisOf(solvesRun.model());
        for (Storage* table : {id.getInverseDynamicsStorage(), id.getPositionsStorage(), id.getVelocitiesStorage(),
                               id.getAccelerationsStorage()})
            if (table) table->purge();
    }
    void solves() {
        OpenSim::Model& model = solvesRun.model();
        OpenSim::InverseDynamicAnalysisQar& id = analysisOf(model);
        const Storage& states = solvesRun.tool.getStatesStorage();
        SimTK::State& s = model.updWorkingState();
        for (int i = first(); i <= last(); ++i) {
            states.getTime(i, s.updTime());
            model.setAllControllersEnabled(true);
            states.getData(i, s.getNY(), &s.updY()[0]);
            model.assemble(s, nullptr, 10.0);
            model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
            id.step(s, i);
        }
    }
    int first() { return solvesRun.tool.getStatesStorage().findIndex(0.5); }
    int last() { return solvesRun.tool.getStatesStorage().findIndex(1.6); }

    // The analysis's solves alone, without the run's own realization of each row.
    void analysisSolvesAlone() {
        OpenSim::InverseDynamicAnalysisQar& id = analysisOf(solvesRun.model());
        const Storage& states = solvesRun.tool.getStatesStorage();
        SimTK::State s = solvesRun.model().getWorkingState();
        for (int i = first(); i <= last(); ++i) {
            states.getTime(i, s.updTime());
            id.step(s, i);
        }
    }

    void write() { analysisOf(writeRun.model()).printResults("", out.path(), -1.0, ".sto"); }

    OpenSim::Model motionModel{kModel};
    const Storage motion{kMotion};
    OpenSim::ExternalLoads loads{kLoads};
    const Storage forces{kForces};
    std::unique_ptr<OpenSim::Model> builtModel;
    RunModel solvesRun, writeRun;
    torvane_test::TempDir out;
};

Parts& parts() {
    static Parts p;
    return p;
}

/** A part: what it is called, the call timed, and the untimed work before and after it (none
 * where null). */
struct TimedPart {
    const char* name;
    void (Parts::*part)();
    void (Parts::*prepare)();
    void (Parts::*finish)();
};
// The raw parts, in the order of a run.
const TimedPart kParts[] = {
    {"ReadSettings", &Parts::readSettings, nullptr, nullptr},
    {"ReadModel", &Parts::readModel, nullptr, nullptr},
    {"ReadMotion", &Parts::readMotion, nullptr, nullptr},
    {"ReadGroundReactions", &Parts::readGroundReactions, nullptr, nullptr},
    {"BuildSystem", &Parts::buildSystem, &Parts::prepareBuildSystem, &Parts::finishBuildSystem},
    {"PrepareMotion", &Parts::prepareMotion, nullptr, nullptr},
    {"PrepareGroundReactions", &Parts::prepareGroundReactions, nullptr, nullptr},
    {"Solves", &Parts::solves, &Parts::prepareSolves, nullptr},
    {"Write", &Parts::write, nullptr, nullptr},
};
// Not a part of the sum: the run realizes every row before the analysis sees it.
const TimedPart kAnalysisSolvesAlone = {"AnalysisSolvesAlone", &Parts::analysisSolvesAlone, &Parts::prepareSolves,
                                        nullptr};

/** A part in a loop of its own; the timer stops only for a part with untimed work. */
void BM_Part(benchmark::State& st, const TimedPart& part) {
    const bool untimed = part.prepare || part.finish;
    Parts& p = parts();
    for (auto _ : st) {
        if (untimed) {
            st.PauseTiming();
            if (part.prepare) (p.*part.prepare)();
            st.ResumeTiming();
        }
        (p.*part.part)();
        if (untimed) {
            st.PauseTiming();
            if (part.finish) (p.*part.finish)();
            st.ResumeTiming();
        }
    }
    if (part.part == &Parts::solves) st.counters["rows"] = p.last() - p.first() + 1;
}

/** BM_Part_<name> for every part, then BM_Info_AnalysisSolvesAlone, in this order. */
bool registerParts() {
    for (const TimedPart& part : kParts)
        benchmark::RegisterBenchmark((std::string("BM_Part_") + part.name).c_str(), BM_Part, part)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Info_AnalysisSolvesAlone", BM_Part, kAnalysisSolvesAlone)
        ->Unit(benchmark::kMillisecond);
    return true;
}
// Registered here, after the run at 1x and before the benchmarks below.
const bool partsRegistered = registerParts();

// -- The whole run and its parts in turn --------------------------------------------------------

// Each iteration is one whole run at 1x followed by each part once, so that the run and its
// parts meet the same state of the machine, the caches and the heap (a part repeated in a loop
// of its own finds the memory its previous call left behind, the run never does). The
// iteration's time is the whole run's; the counters are the parts' times and their sum in ms
// per iteration.
void BM_RunAndParts(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    Parts& p = parts();
    const Trial& t = trial(1);
    std::map<std::string, double> sums;
    double whole = 0.0, sum = 0.0;
    for (auto _ : st) {
        const Clock::time_point start = Clock::now();
        runOnce(t.settings);
        const double run = ms(Clock::now() - start);
        st.SetIterationTime(run / 1000.0);
        whole += run;
        for (const TimedPart& part : kParts) {
            if (part.prepare) (p.*part.prepare)();
            const Clock::time_point from = Clock::now();
            (p.*part.part)();
            const double took = ms(Clock::now() - from);
            if (part.finish) (p.*part.finish)();
            sums[part.name] += took;
            sum += took;
        }
    }
    const auto perIteration = benchmark::Counter::kAvgIterations;
    for (const auto& [name, total] : sums) st.counters[name] = benchmark::Counter(total, perIteration);
    st.counters["parts"] = benchmark::Counter(sum, perIteration);
    st.counters["whole"] = benchmark::Counter(whole, perIteration);
}

BENCHMARK(BM_RunAndParts)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WholeRun)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

/** Console output as usual, and a summary of the figures side by side at the end. */
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            // A median replaces the single runs it sums up; single runs are averaged.
            Figure& f = _figures[name];
            if (median) {
                f = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), 1, true};
            } else if (!f.median) {
                f.ms = (f.ms * f.count + run.GetAdjustedRealTime()) / (f.count + 1);
                f.cpu = (f.cpu * f.count + run.GetAdjustedCPUTime()) / (f.count + 1);
                ++f.count;
            }
            for (const auto& [key, counter] : run.counters) _counters[name][key] = counter.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ms = [&](const std::string& name) { return _figures.count(name) ? _figures[name].ms : NAN; };
        auto cpu = [&](const std::string& name) { return _figures.count(name) ? _figures[name].cpu : NAN; };
        double parts = 0.0, partsCpu = 0.0;
        for (const TimedPart& part : kParts) {
            parts += ms(std::string("BM_Part_") + part.name);
            partsCpu += cpu(std::string("BM_Part_") + part.name);
        }
        const double one = ms("BM_WholeRun/1/process_time/real_time");
        const double oneCpu = cpu("BM_WholeRun/1/process_time/real_time");
        const double ten = ms("BM_WholeRun/10/process_time/real_time");
        const double hundred = ms("BM_WholeRun/100/process_time/real_time");
        auto& inTurn = _counters["BM_RunAndParts/manual_time"];
        std::ostream& out = GetOutputStream();
        out << std::fixed << std::setprecision(2) << "\nSummary (ms; medians where repeated)\n"
            << "  part                      own loop   in turn with runs\n";
        for (const TimedPart& part : kParts)
            out << "  " << std::left << std::setw(24) << part.name << std::right << std::setw(10)
                << ms(std::string("BM_Part_") + part.name) << std::setw(12) << inTurn[part.name] << "\n";
        out << "  sum of the raw parts      " << std::setw(8) << parts << std::setw(12) << inTurn["parts"] << "\n"
            << "  whole run 1x              " << std::setw(8) << one << std::setw(12) << inTurn["whole"] << "\n"
            << "  whole / parts             " << std::setw(8) << one / parts << std::setw(12)
            << inTurn["whole"] / inTurn["parts"] << "\n"
            << "  the same in CPU time (own loops) " << oneCpu << " / " << partsCpu << " = " << oneCpu / partsCpu
            << "\n"
            << "  whole run 10x               " << ten << "   10x / 1x = " << ten / one << "\n"
            << "  whole run 100x              " << hundred << "   100x / 10x = " << hundred / ten << "\n";
        for (const char* factor : {"1", "10", "100"}) {
            auto& c = _counters[std::string("BM_WholeRun/") + factor + "/process_time/real_time"];
            out << "  peak memory " << std::setw(3) << factor << "x  " << std::setw(8) << c["peak_MiB"]
                << " MiB, tables kept alive " << std::setw(7) << c["tables_MiB"] << " MiB ("
                << std::setprecision(0) << c["rows_solved"] << " rows solved)" << std::setprecision(2) << "\n";
        }
    }

private:
    struct Figure {
        double ms = 0.0;
        double cpu = 0.0;
        int count = 0;
        bool median = false;
    };
    std::map<std::string, Figure> _figures;
    std::map<std::string, std::map<std::string, double>> _counters;
};

struct Registered {
    Registered() { OpenSim::InverseDynamicAnalysisQar::registerTypes(); }
} registered;

}  // namespace

int main(int argc, char** argv) {
    const std::string peakRun = "--peak-run=";
    if (argc == 2 && std::string(argv[1]).rfind(peakRun, 0) == 0) {
        RunFigures f;
        runOnce(std::string(argv[1]).substr(peakRun.size()), &f);
        std::printf("%.3f %.3f %d\n", f.peak, f.tables, f.rows);
        return 0;
    }
    self = std::filesystem::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
