// A run as one object: the files a run reports are the ones its result set committed, not what a
// look at the results folder afterwards suggests.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <Run.h>
#include <RunResults.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::TempDir;

namespace fs = std::filesystem;

namespace {

/** The example (model, motion, settings) copied into dir; returns the settings file. */
std::string copyExample(const TempDir& dir) {
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
        fs::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, dir.file(name));
    return dir.file("planar_leg_setup.xml");
}

}  // namespace

TEST(RunFiles, TwoIdenticalRunsOneAfterTheOtherEachReportTheFilesTheyCommitted) {
    TempDir dir;
    const std::string settings = copyExample(dir);
    const std::vector<std::string> expected = resultFilesOf(settings);
    ASSERT_EQ(expected.size(), 7u);
    CoutCapture quiet;
    // The second run writes the same bytes into files of the same size, at once: a folder's time
    // stamps cannot tell it from no run at all.
    const SettingsFileRun first = runSettingsFile(settings, 0, "test");
    const SettingsFileRun second = runSettingsFile(settings, 0, "test");
    EXPECT_EQ(first.files, expected);
    EXPECT_EQ(second.files, expected);
    for (const std::string& file : expected) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_NE(second.summary.find("wrote Results/planar_leg_Kinematics_q.sto"), std::string::npos) << second.summary;
}

TEST(RunFiles, ADebugLevelThreeRunAlsoReportsItsIntermediateTablesAndAFailedRunCommitsNothing) {
    TempDir dir;
    const std::string settings = copyExample(dir);
    CoutCapture quiet;
    const SettingsFileRun run = runSettingsFile(settings, 3, "test");
    Object::setDebugLevel(0);
    const std::vector<std::string> expected = resultFilesOf(settings, 3);
    EXPECT_EQ(std::set<std::string>(run.files.begin(), run.files.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(run.files.size(), expected.size());

    // A run that fails after its analyses have written (here: its results folder is a file)
    // leaves the earlier files as they were and no temporary file beside them.
    fs::remove_all(dir.file("Results"));
    std::ofstream(dir.file("Results")) << "in the way";
    EXPECT_THROW(runSettingsFile(settings, 3, "test"), Exception);
    Object::setDebugLevel(0);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 4u + 5u) << "the inputs, the file in the way and the intermediate tables of the first run";
}

TEST(RunFiles, AHostsToolRunInsideARunScopeWritesNothingUntilTheScopeCommits) {
    InverseDynamicAnalysisQar::registerTypes();
    TempDir dir;
    const std::string settings = copyExample(dir);
    const std::vector<std::string> expected = resultFilesOf(settings);
    CoutCapture quiet;
    Object::setDebugLevel(0);
    const WorkingDirectoryGuard back;
    IO::chDir(dir.path());  // where the tool takes its motion from
    AnalyzeToolQar tool(settings, true);
    {
        RunScope scope;
        tool.run();
        for (const std::string& file : expected) EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_EQ(scope.commit(), expected);
    }
    for (const std::string& file : expected) EXPECT_TRUE(fs::exists(file)) << file;
    {
        RunScope uncommitted;
        tool.run();
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.file("Results"))) entries += entry.is_regular_file();
    EXPECT_EQ(entries, expected.size()) << "no temporary file left behind";
    tool.deleteStatesStorage();
}
