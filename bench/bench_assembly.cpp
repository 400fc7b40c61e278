// Assembly and the kinematics engine. What a run over a states history costs per row on
// subject01 (no constraints) with and without the assembly call, the assembly call alone, one
// assembly of the knee model whose five coordinate couplers move tibia and patella, and the
// forming of complete coordinate and speed histories from the filtered walking motion.
#include <benchmark/benchmark.h>

#include <Simbody.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Model.h"

namespace {

const std::string kData = TORVANE_DATA;

std::unique_ptr<OpenSim::Model> quietModel(const std::string& file) {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    auto model = std::make_unique<OpenSim::Model>(kData + "/" + file);
    model->initSystem();
    std::cout.rdbuf(old);
    return model;
}

// One row of a run: Y from the row, (assembly), realize to Velocity.
void runRow(benchmark::State& st, bool assemble) {
    auto model = quietModel("subject01_walk/subject01.osim");
    SimTK::State s = model->getWorkingState();
    SimTK::Vector y = s.getY();
    const SimTK::MultibodySystem& system = model->getMultibodySystem();
    int i = 0;
    for (auto _ : st) {
        y[0] = 0.01 * (++i % 100);  // a new pose every row, as in a run
        s.updY() = y;
        if (assemble) model->assemble(s, nullptr, 10.0);
        system.realize(s, SimTK::Stage::Velocity);
        benchmark::DoNotOptimize(s.getSystemStage());
    }
}
void BM_RunRowRealizeOnly(benchmark::State& st) { runRow(st, false); }
void BM_RunRowAssembleAndRealize(benchmark::State& st) { runRow(st, true); }
BENCHMARK(BM_RunRowRealizeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunRowAssembleAndRealize)->Unit(benchmark::kMicrosecond);

void BM_AssembleWithoutConstraints(benchmark::State& st) {
    auto model = quietModel("subject01_walk/subject01.osim");
    SimTK::State s = model->getWorkingState();
    for (auto _ : st) {
        model->assemble(s, nullptr, 10.0);
        benchmark::DoNotOptimize(s.getQ()[0]);
    }
}
BENCHMARK(BM_AssembleWithoutConstraints)->Unit(benchmark::kNanosecond);

void BM_AssembleKneeCouplers(benchmark::State& st) {
    auto model = quietModel("models/PathOnConstrainedBodyMomentArmTest.osim");
    const OpenSim::Coordinate& knee = model->getCoordinateSet().get("knee_angle_r");
    SimTK::State s = model->getWorkingState();
    int i = 0;
    for (auto _ : st) {
        knee.setValue(s, -1.0 + 0.5 * std::sin(0.1 * ++i), false);
        model->assemble(s, &knee, 10.0);
        benchmark::DoNotOptimize(s.getQ()[1]);
    }
}
BENCHMARK(BM_AssembleKneeCouplers)->Unit(benchmark::kMicrosecond);

void BM_FormCompleteStoragesWalk(benchmark::State& st) {
    auto model = quietModel("subject01_walk/subject01.osim");
    OpenSim::Storage motion(kData + "/subject01_walk/subject01_walk1_ik.mot");
    motion.pad(motion.getSize() / 2);
    motion.lowpassIIR(6.0);
    for (auto _ : st) {
        OpenSim::Storage* q = nullptr;
        OpenSim::Storage* u = nullptr;
        model->getSimbodyEngine().formCompleteStorages(model->getWorkingState(), motion, q, u);
        benchmark::DoNotOptimize(q->getSize());
        delete q;
        delete u;
    }
    st.counters["rows"] = motion.getSize();
}
BENCHMARK(BM_FormCompleteStoragesWalk)->Unit(benchmark::kMillisecond);

}  // namespace
