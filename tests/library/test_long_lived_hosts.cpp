// Hosts that run many settings files in one process (the Python module, batch workers, TorvaneRun,
// the command with several files) must not grow with every run: what a run's tool loads goes with
// it, also when the run fails.
#include <gtest/gtest.h>

#include <Run.h>
#include <SettingsFiles.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Object.h>

#include <malloc.h>

#include <fstream>
#include <string>

#include "TestSupport.h"

#if TORVANE_TEST_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::TempDir;

namespace {

/** Bytes the program has allocated and not freed. */
double allocatedBytes() {
#if TORVANE_TEST_UNDER_ASAN
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<double>(mallinfo2().uordblks);
#endif
}

/** The heap's growth over `runs` runs of the settings file, after a few runs to settle caches. */
double growthOver(const std::string& settings, int runs) {
    auto runOnce = [&] {
        try {
            runSettingsFile(settings, 0, "test");
        } catch (const Exception&) {
        }
    };
    CoutCapture quiet;
    for (int i = 0; i < 3; ++i) runOnce();
    const double before = allocatedBytes();
    for (int i = 0; i < runs; ++i) runOnce();
    return allocatedBytes() - before;
}

}  // namespace

TEST(LongLivedHosts, RunsOfSettingsFilesLeaveTheHeapAsTheyFoundIt) {
    TempDir dir;
    const std::string arm = dataPath("arm26/arm26.osim"), motion = dataPath("arm26/arm26_InverseKinematics.mot");
    auto settings = [&](const std::string& name, const std::string& forceSetFile) {
        const std::string file = dir.file(name);
        std::ofstream(file) << "<OpenSimDocument Version=\"20302\"><AnalyzeToolQar name=\"arm\">"
                            << "<model_file>" << arm << "</model_file><results_directory>Results</results_directory>"
                            << "<final_time>1</final_time><coordinates_file>" << motion << "</coordinates_file>"
                            << (forceSetFile.empty() ? "" : "<force_set_files>" + forceSetFile + "</force_set_files>")
                            << "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"ID\">"
                            << "<input_kinematics_file>" << motion << "</input_kinematics_file>"
                            << "<output_gen_force_file>" << name << "</output_gen_force_file>"
                            << "</InverseDynamicAnalysisQar></objects></AnalysisSet></AnalyzeToolQar></OpenSimDocument>";
        return file;
    };
    // The states history alone is 121 rows of 16 states, about 17 kB a run.
    std::ofstream(dir.file("broken_forces.xml")) << "<OpenSimDocument><ForceSet>";
    const int runs = 20;
    for (const auto& [what, file] : {std::pair{"a run that succeeds", settings("good.xml", "")},
                                     std::pair{"a run whose force set file fails", settings("bad.xml", dir.file("broken_forces.xml"))}}) {
        SCOPED_TRACE(what);
        EXPECT_LT(growthOver(file, runs), 0.1 * runs * 17e3);
    }
}
