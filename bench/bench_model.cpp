// Model loading and one inverse dynamics solve on subject01 (12 joints, 23 coordinates, 54
// muscles), loading Rajagopal2016 of the current generation: reading and building the system
// next to only parsing its XML with pugixml, also in turn within one loop; and one
// realize-to-Dynamics plus residual solve next to a hand-built Simbody tree of the same size
// made of built-in mobilizers.
#include <benchmark/benchmark.h>

#include <Simbody.h>
#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "OpenSim/Simulation/Model/Model.h"

namespace {

const std::string kSubject01 = std::string(TORVANE_DATA) + "/subject01_walk/subject01.osim";

/** pugixml's parse of the file as it stands, with its default options: the floor that reading
 * the model is measured against. */
void parseOnly(benchmark::State& st, const std::string& file) {
    for (auto _ : st) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(file.c_str()));
        benchmark::DoNotOptimize(doc.document_element().name());
    }
}

void BM_ParseXmlOnly(benchmark::State& st) { parseOnly(st, kSubject01); }
BENCHMARK(BM_ParseXmlOnly)->Unit(benchmark::kMillisecond);

void BM_ReadModel(benchmark::State& st) {
    for (auto _ : st) {
        OpenSim::Model model(kSubject01);
        benchmark::DoNotOptimize(model.getNumBodies());
    }
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

void BM_ReadModelAndInitSystem(benchmark::State& st) {
    for (auto _ : st) {
        OpenSim::Model model(kSubject01);
        benchmark::DoNotOptimize(model.initSystem().getNY());
    }
}
BENCHMARK(BM_ReadModelAndInitSystem)->Unit(benchmark::kMillisecond);

void BM_InitSystemOnly(benchmark::State& st) {
    OpenSim::Model model(kSubject01);
    for (auto _ : st) benchmark::DoNotOptimize(model.initSystem().getNY());
}
BENCHMARK(BM_InitSystemOnly)->Unit(benchmark::kMillisecond);

// The full-body model of the current generation (22 bodies, 39 coordinates, 2 couplers, 80
// muscles, 875 kB): reading it and building its system, next to parsing its XML only.
const std::string kRajagopal = std::string(TORVANE_DATA) + "/v4/rajagopal/Rajagopal2016.osim";

void BM_RajagopalParseXmlOnly(benchmark::State& st) { parseOnly(st, kRajagopal); }
BENCHMARK(BM_RajagopalParseXmlOnly)->Unit(benchmark::kMillisecond);

void BM_RajagopalReadModel(benchmark::State& st) {
    for (auto _ : st) {
        OpenSim::Model model(kRajagopal);
        benchmark::DoNotOptimize(model.getNumBodies());
    }
}
BENCHMARK(BM_RajagopalReadModel)->Unit(benchmark::kMillisecond);

void BM_RajagopalReadModelAndInitSystem(benchmark::State& st) {
    for (auto _ : st) {
        OpenSim::Model model(kRajagopal);
        benchmark::DoNotOptimize(model.initSystem().getNY());
    }
}
BENCHMARK(BM_RajagopalReadModelAndInitSystem)->Unit(benchmark::kMillisecond);

// Reading and building each model, initSystem included, and pugixml's parse of the same file, in
// turn within every iteration, so that both are timed under the same state of the machine. The
// counter "ratio" is the build's time over the parse's; with repetitions its median is the
// figure to quote:
//   build/bin/bench_model --benchmark_filter=OverParse --benchmark_repetitions=9
//                         --benchmark_enable_random_interleaving=true
void readAndBuildOverParse(benchmark::State& st, const std::string& file) {
    using Clock = std::chrono::steady_clock;
    double parse = 0, build = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(file.c_str()));
        }
        const auto t1 = Clock::now();
        {
            OpenSim::Model model(file);
            benchmark::DoNotOptimize(model.initSystem().getNY());
        }
        const auto t2 = Clock::now();
        parse += std::chrono::duration<double>(t1 - t0).count();
        build += std::chrono::duration<double>(t2 - t1).count();
    }
    st.counters["parse_ms"] = 1e3 * parse / static_cast<double>(st.iterations());
    st.counters["build_ms"] = 1e3 * build / static_cast<double>(st.iterations());
    st.counters["ratio"] = build / parse;
}
void BM_Subject01ReadAndBuildOverParse(benchmark::State& st) { readAndBuildOverParse(st, kSubject01); }
BENCHMARK(BM_Subject01ReadAndBuildOverParse)->Unit(benchmark::kMillisecond);
void BM_RajagopalReadAndBuildOverParse(benchmark::State& st) { readAndBuildOverParse(st, kRajagopal); }
BENCHMARK(BM_RajagopalReadAndBuildOverParse)->Unit(benchmark::kMillisecond);

// One inverse dynamics step as the analysis does it: new q, u, udot; realize to Dynamics;
// residual forces.
void solveOnce(const SimTK::MultibodySystem& system, const SimTK::SimbodyMatterSubsystem& matter, SimTK::State& s,
               double t, SimTK::Vector& residual) {
    const int n = s.getNQ();
    for (int i = 0; i < n; ++i) {
        s.updQ()[i] = 0.2 * std::sin(t + i);
        s.updU()[i] = 0.5 * std::cos(t + 2 * i);
    }
    SimTK::Vector udot(s.getNU());
    for (int i = 0; i < udot.size(); ++i) udot[i] = std::sin(3 * t + i);
    system.realize(s, SimTK::Stage::Dynamics);
    matter.calcResidualForceIgnoringConstraints(s, system.getMobilityForces(s, SimTK::Stage::Dynamics),
                                                system.getRigidBodyForces(s, SimTK::Stage::Dynamics), udot, residual);
}

void BM_ResidualSubject01(benchmark::State& st) {
    OpenSim::Model model(kSubject01);
    model.initSystem();
    SimTK::State& s = model.updMultibodySystem().updDefaultState();
    SimTK::Vector residual;
    double t = 0;
    for (auto _ : st) {
        solveOnce(model.getMultibodySystem(), model.getMatterSubsystem(), s, t += 0.01, residual);
        benchmark::DoNotOptimize(residual[0]);
    }
}
BENCHMARK(BM_ResidualSubject01)->Unit(benchmark::kMicrosecond);

// The same tree by hand: pelvis 6 dof, hips and back 3, knees, ankles, subtalar and toes 1.
void BM_ResidualHandBuiltTree(benchmark::State& st) {
    using namespace SimTK;
    MultibodySystem system;
    SimbodyMatterSubsystem matter(system);
    GeneralForceSubsystem forces(system);
    Force::Gravity(forces, matter, Vec3(0, -9.80665, 0));
    const Body::Rigid body(MassProperties(5.0, Vec3(0, -0.2, 0), Inertia(Vec3(0.3, 0.05, 0.3))));
    const Transform below(Vec3(0, -0.4, 0));
    MobilizedBody::Bushing pelvis(matter.updGround(), Transform(), body, Transform());
    for (double side : {1.0, -1.0}) {
        MobilizedBody::Gimbal hip(pelvis, Transform(Vec3(-0.07, -0.07, 0.08 * side)), body, Transform());
        MobilizedBody::Pin knee(hip, below, body, Transform());
        MobilizedBody::Pin ankle(knee, below, body, Transform());
        MobilizedBody::Pin subtalar(ankle, Transform(Vec3(0, -0.05, 0)), body, Transform());
        MobilizedBody::Pin toes(subtalar, Transform(Vec3(0.18, 0, 0)), body, Transform());
    }
    MobilizedBody::Gimbal torso(pelvis, Transform(Vec3(-0.1, 0.08, 0)), body, Transform());
    system.realizeTopology();
    State& s = system.updDefaultState();
    SimTK::Vector residual;
    double t = 0;
    for (auto _ : st) {
        solveOnce(system, matter, s, t += 0.01, residual);
        benchmark::DoNotOptimize(residual[0]);
    }
    st.counters["nu"] = s.getNU();
}
BENCHMARK(BM_ResidualHandBuiltTree)->Unit(benchmark::kMicrosecond);

}  // namespace
