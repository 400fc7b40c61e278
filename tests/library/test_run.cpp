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
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::copyExample;
using torvane_test::CoutCapture;
using torvane_test::readText;
using torvane_test::TempDir;

namespace fs = std::filesystem;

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

    // A run that fails after its analyses have written (here: a folder stands where its last
    // result file goes) leaves the earlier files as they were and no temporary file beside them;
    // its intermediate tables, there to find out why a run fails, are written all the same.
    std::map<std::string, std::string> earlier;
    for (const std::string& file : run.files) earlier[file] = readText(file);
    const std::string last = dir.file("Results/Qpp_planar_leg.sto");
    fs::remove(last);
    earlier.erase(last);
    fs::create_directory(last);
    for (const std::string& table : IntermediateTable::all()) {
        fs::remove(dir.file(table));
        earlier.erase(dir.file(table));
    }
    EXPECT_THROW(runSettingsFile(settings, 3, "test"), Exception);
    Object::setDebugLevel(0);
    for (const auto& [file, text] : earlier) EXPECT_EQ(readText(file), text) << file;
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.is_regular_file();
    for (const auto& entry : fs::directory_iterator(dir.file("Results"))) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 3u + 5u + earlier.size()) << "the three inputs, the failed run's intermediate tables, the earlier results";
    for (const std::string& table : IntermediateTable::all()) EXPECT_TRUE(fs::exists(dir.file(table))) << table;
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
