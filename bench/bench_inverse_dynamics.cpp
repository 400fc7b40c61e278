// The inverse dynamics analysis: one recorded state (read the prepared kinematics, realize to
// Dynamics with the ground reactions, residual, four rows appended) on subject01, and whole
// runs of the analyze tool with the analysis, from the settings file to the result files, on the
// arm and on the gait trial.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include "TestSupport.h"

namespace {

std::string data(const std::string& relative) { return std::string(TORVANE_DATA) + "/" + relative; }

std::string element(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">\n";
}

std::string writeSettings(const torvane_test::TempDir& dir, const std::string& name, const std::string& tool,
                          const std::string& analysis) {
    const std::string file = dir.file(name + ".xml");
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << name << "\">\n"
                        << tool << "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"ID\">\n"
                        << analysis << "</InverseDynamicAnalysisQar></objects><groups/></AnalysisSet>\n"
                        << "</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

std::string armSettings(const torvane_test::TempDir& dir) {
    const std::string motion = data("arm26/arm26_InverseKinematics.mot");
    return writeSettings(dir, "arm",
                         element("model_file", data("arm26/arm26.osim")) + element("results_directory", "Results") +
                             element("initial_time", "0") + element("final_time", "1") +
                             element("coordinates_file", motion) +
                             element("lowpass_cutoff_frequency_for_coordinates", "6"),
                         element("input_kinematics_file", motion) +
                             element("lowpass_cutoff_frequency_for_kinematics", "6") +
                             element("output_gen_force_file", "arm"));
}

std::string gaitSettings(const torvane_test::TempDir& dir) {
    const std::string motion = data("subject01_walk/subject01_walk1_ik.mot");
    return writeSettings(dir, "gait",
                         element("model_file", data("subject01_walk/subject01.osim")) +
                             element("external_loads_file", data("subject01_walk/subject01_walk1_grf.xml")) +
                             element("results_directory", "Results") + element("initial_time", "0.5") +
                             element("final_time", "1.6") + element("coordinates_file", motion) +
                             element("lowpass_cutoff_frequency_for_coordinates", "6"),
                         element("input_kinematics_file", motion) +
                             element("lowpass_cutoff_frequency_for_kinematics", "6") +
                             element("output_gen_force_file", "walk1"));
}

/** Runs the tool with standard output silenced (the tool prints its flag lines). */
void quietRun(OpenSim::AnalyzeToolQar& tool) {
    std::streambuf* old = std::cout.rdbuf(nullptr);
    tool.run();
    std::cout.rdbuf(old);
}

// One recorded state through the analysis's step hook, as the run loop calls it.
void BM_SolveOneState_Subject01(benchmark::State& st) {
    torvane_test::TempDir dir;
    const std::string cwd = OpenSim::IO::getCwd();
    OpenSim::AnalyzeToolQar tool(gaitSettings(dir), true);
    quietRun(tool);  // prepares the analysis's kinematics
    OpenSim::IO::chDir(cwd);
    OpenSim::Model& model = tool.getModel();
    auto* analysis =
        OpenSim::InverseDynamicAnalysisQar::safeDownCast(&model.getAnalysisSet().get("ID"));
    if (!analysis) {
        st.SkipWithError("no inverse dynamics analysis in the model");
        return;
    }
    SimTK::State s = model.getWorkingState();
    s.setTime(1.0);  // one time: every appended row replaces the last, so the tables stay small
    for (auto _ : st) benchmark::DoNotOptimize(analysis->step(s, 0));
    st.counters["coordinates"] = model.getNumCoordinates();
}
BENCHMARK(BM_SolveOneState_Subject01)->Unit(benchmark::kMicrosecond);

void BM_WholeRun(benchmark::State& st, std::string (*settings)(const torvane_test::TempDir&)) {
    torvane_test::TempDir dir;
    const std::string file = settings(dir);
    const std::string cwd = OpenSim::IO::getCwd();
    for (auto _ : st) {
        OpenSim::AnalyzeToolQar tool(file, true);
        quietRun(tool);
        OpenSim::IO::chDir(cwd);
    }
}
BENCHMARK_CAPTURE(BM_WholeRun, Arm26, armSettings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeRun, Subject01, gaitSettings)->Unit(benchmark::kMillisecond);

struct Registered {
    Registered() { OpenSim::InverseDynamicAnalysisQar::registerTypes(); }
} registered;

}  // namespace
