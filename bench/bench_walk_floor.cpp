// The walking trial run whole in this process, next to its physical floor: what no run of it can
// do without. The run is examples/subject01_walk_setup.xml on a copy of data/subject01_walk, as
// the command runs it (settings file to committed result files, debug level 1, its output
// dropped). The floor is
// - pugixml's parse of the model file (its default options), the model's XML read at all;
// - reading the motion and the ground reaction files into storages;
// - the 67 realize-to-Dynamics and residual solves of the run's rows on the system the run
//   builds (the model with its ground reactions applied), built once outside the timing.
// Both are timed in turn within every iteration, so that both meet the same state of the
// machine; the counter "ratio" is the run's time over the floor's. With repetitions its median
// is the figure to quote:
//   build/bin/bench_walk_floor --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <Simbody.h>
#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <Run.h>

#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

/** Silences standard output while it lives. */
struct Quiet {
    std::streambuf* old = std::cout.rdbuf(nullptr);
    ~Quiet() { std::cout.rdbuf(old); }
};

/** A copy of the walking trial's files with the example's settings file beside them. */
struct WalkCopy {
    torvane_test::TempDir dir;
    std::string settings = dir.file("subject01_walk_setup.xml");
    std::string model = dir.file("subject01.osim");
    std::string motion = dir.file("subject01_walk1_ik.mot");
    std::string forces = dir.file("subject01_walk1_grf.mot");
    std::string loads = dir.file("subject01_walk1_grf.xml");
    WalkCopy() {
        for (const auto& entry : std::filesystem::directory_iterator(torvane_test::dataPath("subject01_walk")))
            std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
        std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/subject01_walk_setup.xml", settings);
    }
};

/** The system the run builds, built once, and the rows the run solves: each coordinate's position
 * from its column of the motion in radians; speeds and accelerations of the same size (what a
 * solve costs does not depend on their values). */
struct Floor {
    explicit Floor(const WalkCopy& walk) : model(walk.model) {
        Quiet quiet;
        OpenSim::ExternalLoads::applyToModel(walk.loads, model);
        model.initSystem();
        OpenSim::Storage q(walk.motion);
        model.getSimbodyEngine().convertDegreesToRadians(q);
        const int first = q.findIndex(0.5), last = q.findIndex(1.6);
        const int nq = model.getNumCoordinates();
        std::vector<int> columns;
        for (int c = 0; c < nq; ++c) columns.push_back(q.getStateIndex(model.getCoordinateSet().get(c).getName()));
        for (int r = first; r <= last; ++r) {
            SimTK::Vector row(nq, 0.0);
            for (int c = 0; c < nq; ++c)
                if (columns[c] >= 0) q.getData(r, columns[c], row[c]);
            times.push_back(q.getStateVector(r)->getTime());
            positions.push_back(row);
        }
    }

    /** The solves of every row; returns a sum of the residuals so that nothing is optimized away. */
    double solves() {
        const SimTK::MultibodySystem& system = model.getMultibodySystem();
        const SimTK::SimbodyMatterSubsystem& matter = model.getMatterSubsystem();
        SimTK::State& s = model.updWorkingState();
        SimTK::Vector udot(s.getNU()), residual;
        double sum = 0.0;
        for (std::size_t r = 0; r < times.size(); ++r) {
            s.updTime() = times[r];
            s.updQ() = positions[r];
            for (int i = 0; i < s.getNU(); ++i) {
                s.updU()[i] = 0.5 * std::cos(times[r] + 2 * i);
                udot[i] = std::sin(3 * times[r] + i);
            }
            system.realize(s, SimTK::Stage::Dynamics);
            matter.calcResidualForceIgnoringConstraints(s, system.getMobilityForces(s, SimTK::Stage::Dynamics),
                                                        system.getRigidBodyForces(s, SimTK::Stage::Dynamics), udot,
                                                        residual);
            sum += residual[0];
        }
        return sum;
    }

    OpenSim::Model model;
    std::vector<double> times;
    std::vector<SimTK::Vector> positions;
};

void BM_WalkRunOverFloor(benchmark::State& st) {
    OpenSim::InverseDynamicAnalysisQar::registerTypes();
    const WalkCopy walk;
    Floor floor(walk);
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    double parse = 0, read = 0, solve = 0, run = 0;
    int files = 0;
    for (auto _ : st) {
        const Clock::time_point t0 = Clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(walk.model.c_str()));
        }
        const Clock::time_point t1 = Clock::now();
        {
            const OpenSim::Storage motion(walk.motion), forces(walk.forces);
            benchmark::DoNotOptimize(motion.getSize() + forces.getSize());
        }
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(floor.solves());
        const Clock::time_point t3 = Clock::now();
        {
            Quiet quiet;
            files = static_cast<int>(OpenSim::runSettingsFile(walk.settings, 1, "bench").files.size());
        }
        const Clock::time_point t4 = Clock::now();
        parse += seconds(t1 - t0);
        read += seconds(t2 - t1);
        solve += seconds(t3 - t2);
        run += seconds(t4 - t3);
    }
    const double n = static_cast<double>(st.iterations());
    const double floorTime = parse + read + solve;
    st.counters["parse_ms"] = 1e3 * parse / n;
    st.counters["read_ms"] = 1e3 * read / n;
    st.counters["solves_ms"] = 1e3 * solve / n;
    st.counters["floor_ms"] = 1e3 * floorTime / n;
    st.counters["run_ms"] = 1e3 * run / n;
    st.counters["ratio"] = run / floorTime;
    st.counters["rows"] = static_cast<double>(floor.times.size());
    st.counters["files"] = files;
}
BENCHMARK(BM_WalkRunOverFloor)->Unit(benchmark::kMillisecond);

}  // namespace
