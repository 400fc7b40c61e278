// What the joints' mobilizers cost per row of the gait trial (subject01 with its ground
// reactions), side by side in one run:
//   RunLoopRow/<build>  one row of the analyze tool's run loop: the row's state set, assembled and
//                       realized to Velocity, then the inverse dynamics analysis's step (the
//                       kinematics row realized to Dynamics on the default state, the residual,
//                       four rows appended);
//   RawSolve/<build>    one realize-to-Dynamics plus residual on the model's own system;
//   RawSolveHandBuilt   the same on a system built here of Simbody's built-in mobilizers with the
//                       model's bodies and joint frames and the same ground reactions, the knees
//                       as plain pins (no spline translations), the pelvis as a Bushing;
//   RunLoopRowOverHandBuilt  RunLoopRow/Cheapest and RawSolveHandBuilt in turns, row by row,
//                       with their means and ratio as counters (a pairing that load on the
//                       machine cannot tilt).
// <build> is Cheapest (built-in mobilizers where exact, our own elsewhere: what models get),
// SpatialTransform (our own mobilizer on every custom joint) or FunctionBased (Simbody's
// function-based mobilizer on every custom joint, the build before the built-in ones).
// Counts vary with the machine's load: compare medians of repetitions, e.g.
//   build/bin/bench_mobilizers --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <Simbody.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Body.h>
#include <OpenSim/Simulation/SimbodyEngine/CustomJoint.h>

#include "TestSupport.h"

namespace {

using MobilizerType = OpenSim::CustomJoint::MobilizerType;

std::string data(const std::string& relative) { return std::string(TORVANE_DATA) + "/" + relative; }

std::string element(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">\n";
}

std::string gaitSettings(const torvane_test::TempDir& dir) {
    const std::string motion = data("subject01_walk/subject01_walk1_ik.mot");
    const std::string file = dir.file("gait.xml");
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"gait\">\n"
                        << element("model_file", data("subject01_walk/subject01.osim"))
                        << element("external_loads_file", data("subject01_walk/subject01_walk1_grf.xml"))
                        << element("results_directory", "Results") << element("initial_time", "0.5")
                        << element("final_time", "1.6") << element("coordinates_file", motion)
                        << element("lowpass_cutoff_frequency_for_coordinates", "6")
                        << "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"ID\">\n"
                        << element("input_kinematics_file", motion)
                        << element("lowpass_cutoff_frequency_for_kinematics", "6")
                        << element("output_gen_force_file", "walk1")
                        << "</InverseDynamicAnalysisQar></objects><groups/></AnalysisSet>\n"
                        << "</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

/** The gait trial's tool after one run (system built, kinematics prepared, ground reactions
 * loaded), its custom joints on the given mobilizers. */
struct Trial {
    torvane_test::TempDir dir;
    std::unique_ptr<OpenSim::AnalyzeToolQar> tool;
    OpenSim::InverseDynamicAnalysisQar* analysis = nullptr;
    int first = 0, last = 0;  // the rows of the time range

    explicit Trial(MobilizerType type) {
        const std::string cwd = OpenSim::IO::getCwd();
        std::streambuf* old = std::cout.rdbuf(nullptr);
        tool = std::make_unique<OpenSim::AnalyzeToolQar>(gaitSettings(dir), true);
        OpenSim::Model& model = tool->getModel();
        for (int i = 0; i < model.getBodySet().getSize(); ++i) {
            OpenSim::Body& b = model.updBodySet().get(i);
            if (!b.hasJoint()) continue;
            if (auto* joint = dynamic_cast<OpenSim::CustomJoint*>(&b.updJoint())) joint->setMobilizerType(type);
        }
        tool->run();
        std::cout.rdbuf(old);
        OpenSim::IO::chDir(cwd);
        analysis = OpenSim::InverseDynamicAnalysisQar::safeDownCast(&model.getAnalysisSet().get("ID"));
        first = tool->getStatesStorage().findIndex(0.5);
        last = tool->getStatesStorage().findIndex(1.6);
    }
    OpenSim::Model& model() { return tool->getModel(); }
};

// One row as the analyze tool's run loop steps it (AnalyzeToolQar::run, one pass of its loop).
// Kept out of line, as is rawSolve, so that instruction counts can be taken per call:
//   valgrind --tool=callgrind --toggle-collect='*runLoopRow*' build/bin/bench_mobilizers ...
__attribute__((noinline)) void runLoopRow(OpenSim::Model& model, const OpenSim::Storage& states, int i,
                                          SimTK::State& s) {
    states.getTime(i, s.updTime());
    model.setAllControllersEnabled(true);
    states.getData(i, s.getNY(), &s.updY()[0]);
    model.assemble(s, nullptr, 10.0);
    model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
    model.getAnalysisSet().step(s, i);
}

/** Realize to Dynamics and the residual, with q, u and udot from row `row` of the prepared
 * kinematics. */
__attribute__((noinline)) void rawSolve(const SimTK::MultibodySystem& system, const SimTK::SimbodyMatterSubsystem& matter,
                                        const OpenSim::Storage& kinematics, int row, SimTK::State& s,
                                        SimTK::Vector& udot, SimTK::Vector& residual) {
    s.setTime(kinematics.getStateVector(row)->getTime());
    const int n = s.getNQ();
    for (int k = 0; k < n; ++k) {
        kinematics.getData(row, k, s.updQ()[k]);
        kinematics.getData(row, k + n, s.updU()[k]);
        kinematics.getData(row, k + 2 * n, udot[k]);
    }
    system.realize(s, SimTK::Stage::Dynamics);
    matter.calcResidualForceIgnoringConstraints(s, system.getMobilityForces(s, SimTK::Stage::Dynamics),
                                                system.getRigidBodyForces(s, SimTK::Stage::Dynamics), udot, residual);
}

void BM_RunLoopRow(benchmark::State& st, MobilizerType type) {
    Trial trial(type);
    OpenSim::Model& model = trial.model();
    const OpenSim::Storage& states = trial.tool->getStatesStorage();
    SimTK::State s = model.getWorkingState();
    int i = trial.first;
    for (auto _ : st) {
        if (++i >= trial.last) i = trial.first + 1;
        runLoopRow(model, states, i, s);
        if (i == trial.last - 1) {  // keep the result tables from growing without end
            st.PauseTiming();
            OpenSim::ArrayPtrs<OpenSim::Storage>& tables = trial.analysis->getStorageList();
            for (int k = 0; k < tables.getSize(); ++k) tables.get(k)->reset(0);
            st.ResumeTiming();
        }
    }
}

void BM_RawSolve(benchmark::State& st, MobilizerType type) {
    Trial trial(type);
    OpenSim::Model& model = trial.model();
    const OpenSim::Storage& kinematics = trial.analysis->getStatesStore();
    SimTK::MultibodySystem& system = model.updMultibodySystem();
    SimTK::State& s = system.updDefaultState();
    SimTK::Vector udot(s.getNU()), residual;
    // The rows of the run's time range, as the run loop solves them.
    const int first = kinematics.findIndex(0.5), last = kinematics.findIndex(1.6);
    int row = first;
    for (auto _ : st) {
        if (++row > last) row = first;
        rawSolve(system, model.getMatterSubsystem(), kinematics, row, s, udot, residual);
        benchmark::DoNotOptimize(residual[0]);
    }
}

// The model's ground reactions, applied to the hand-built system's bodies of the same indices.
class GroundReactions : public SimTK::Force::Custom::Implementation {
public:
    GroundReactions(const OpenSim::Model& model, const SimTK::SimbodyMatterSubsystem& matter)
        : _model(model), _matter(matter) {}
    void calcForce(const SimTK::State& s, SimTK::Vector_<SimTK::SpatialVec>& bodyForces, SimTK::Vector_<SimTK::Vec3>&,
                   SimTK::Vector&) const override {
        _model.getExternalLoads()->computeForces(s, _matter, bodyForces);
    }
    SimTK::Real calcPotentialEnergy(const SimTK::State&) const override { return 0; }

private:
    const OpenSim::Model& _model;
    const SimTK::SimbodyMatterSubsystem& _matter;
};

/** The hand-built system of built-in mobilizers for the trial's model. */
struct HandBuilt {
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter{system};
    SimTK::GeneralForceSubsystem forces{system};
    SimTK::State state;

    explicit HandBuilt(const OpenSim::Model& model) {
        SimTK::Force::Gravity(forces, matter, model.getGravity());
        SimTK::Force::Custom(forces, new GroundReactions(model, matter));
        // The model's joints in its order, so that every body keeps its mobilized body index.
        for (int j = 0; j < model.getJointSet().getSize(); ++j) {
            const OpenSim::Joint& joint = model.getJointSet().get(j);
            SimTK::MobilizedBody& parent =
                matter.updMobilizedBody(model.getBodySet().get(joint.getParentName()).getIndex());
            const SimTK::Body::Rigid body(joint.getBody()->getMassProperties());
            const SimTK::Transform X_PF = joint.getParentFrame(), X_BM = joint.getChildFrame();
            switch (joint.getCoordinateSet().getSize()) {
                case 6: SimTK::MobilizedBody::Bushing(parent, X_PF, body, X_BM); break;
                case 3: SimTK::MobilizedBody::Gimbal(parent, X_PF, body, X_BM); break;
                default: SimTK::MobilizedBody::Pin(parent, X_PF, body, X_BM); break;
            }
        }
        system.realizeTopology();
        state = system.getDefaultState();
    }
};

void BM_RawSolveHandBuilt(benchmark::State& st) {
    Trial trial(MobilizerType::Cheapest);
    HandBuilt hand(trial.model());
    SimTK::State& s = hand.state;
    const OpenSim::Storage& kinematics = trial.analysis->getStatesStore();
    SimTK::Vector udot(s.getNU()), residual;
    // The rows of the run's time range, as the run loop solves them.
    const int first = kinematics.findIndex(0.5), last = kinematics.findIndex(1.6);
    int row = first;
    for (auto _ : st) {
        if (++row > last) row = first;
        rawSolve(hand.system, hand.matter, kinematics, row, s, udot, residual);
        benchmark::DoNotOptimize(residual[0]);
    }
    st.counters["nu"] = s.getNU();
}

// The two figures the run loop is held to, taken in turns, row by row, so that both see the
// same load of the machine: the counters give each one's mean and their ratio.
void BM_RunLoopRowOverHandBuilt(benchmark::State& st) {
    Trial trial(MobilizerType::Cheapest);
    OpenSim::Model& model = trial.model();
    HandBuilt hand(model);
    const OpenSim::Storage& states = trial.tool->getStatesStorage();
    const OpenSim::Storage& kinematics = trial.analysis->getStatesStore();
    SimTK::State s = model.getWorkingState();
    SimTK::Vector udot(hand.state.getNU()), residual;
    using Clock = std::chrono::steady_clock;
    Clock::duration runLoop{}, handBuilt{};
    int i = trial.first;
    for (auto _ : st) {
        if (++i >= trial.last) {
            i = trial.first + 1;
            OpenSim::ArrayPtrs<OpenSim::Storage>& tables = trial.analysis->getStorageList();
            for (int k = 0; k < tables.getSize(); ++k) tables.get(k)->reset(0);
        }
        const Clock::time_point t0 = Clock::now();
        runLoopRow(model, states, i, s);
        const Clock::time_point t1 = Clock::now();
        rawSolve(hand.system, hand.matter, kinematics, kinematics.findIndex(states.getStateVector(i)->getTime()),
                 hand.state, udot, residual);
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(residual[0]);
        runLoop += t1 - t0;
        handBuilt += t2 - t1;
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["run_loop_us"] = std::chrono::duration<double, std::micro>(runLoop).count() / n;
    st.counters["hand_built_us"] = std::chrono::duration<double, std::micro>(handBuilt).count() / n;
    st.counters["ratio"] = std::chrono::duration<double>(runLoop) / std::chrono::duration<double>(handBuilt);
}

BENCHMARK_CAPTURE(BM_RunLoopRow, Cheapest, MobilizerType::Cheapest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RunLoopRow, SpatialTransform, MobilizerType::SpatialTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RunLoopRow, FunctionBased, MobilizerType::FunctionBased)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawSolve, Cheapest, MobilizerType::Cheapest)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawSolve, SpatialTransform, MobilizerType::SpatialTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawSolve, FunctionBased, MobilizerType::FunctionBased)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSolveHandBuilt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunLoopRowOverHandBuilt)->Unit(benchmark::kMicrosecond);

struct Registered {
    Registered() { OpenSim::InverseDynamicAnalysisQar::registerTypes(); }
} registered;

}  // namespace
