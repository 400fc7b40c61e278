// Resident memory of a host that calls dllRun again and again, as a MATLAB session running one
// settings file many times does: the embedded example through the persistent tool, with the
// resident set size read after 10 and after 1,000 calls. It must stay flat: a run that leaked
// would grow the host by its leak on every call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <OpenSim/Common/IO.h>
#include <TorvaneEntry.h>

#include "TestSupport.h"

namespace {

/** Resident set size of this process in MiB (from /proc/self/statm). */
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_DllRunResidentMemory(benchmark::State& state) {
    torvane_test::TempDir dir;
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
        std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, dir.file(name));
    const std::string cwd = OpenSim::IO::getCwd();
    OpenSim::IO::chDir(dir.path());
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    double level = 0;
    int failures = 0;
    double after10 = 0, after1000 = 0;
    for (auto _ : state) {
        for (int call = 1; call <= 1000; ++call) {
            if (dllRun(&level, "planar_leg_setup.xml") != 0) ++failures;
            quiet.str("");
            if (call == 10) after10 = residentMiB();
        }
        after1000 = residentMiB();
    }
    std::cout.rdbuf(out);
    OpenSim::IO::chDir(cwd);
    if (failures > 0) state.SkipWithError("a dllRun call failed");
    state.counters["rss_after_10_MiB"] = after10;
    state.counters["rss_after_1000_MiB"] = after1000;
    state.counters["growth_MiB"] = after1000 - after10;
}
BENCHMARK(BM_DllRunResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
