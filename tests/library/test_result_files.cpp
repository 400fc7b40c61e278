// Result files known from the settings alone, and the clashes of trials that would write the same
// ones: the example's seven tables, and pairs of settings that differ in folder, tag or tool name.
#include <ResultFiles.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenSim/Common/Exception.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using torvane_test::TempDir;

namespace {

/** A settings file with a kinematics analysis and an inverse dynamics analysis; other is the
 * element of a further analysis, if any. */
std::string settings(const TempDir& dir, const std::string& file, const std::string& tool,
                     const std::string& results, const std::string& tag, const std::string& other = "") {
    const std::string path = dir.file(file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << tool << "\"><results_directory> " << results
                        << " </results_directory><AnalysisSet name=\"Analyses\"><objects>\n"
                        << "<Kinematics name=\"Kinematics\"><on> true </on></Kinematics>\n"
                        << "<InverseDynamicAnalysisQar name=\"ID\"><output_gen_force_file> " << tag
                        << " </output_gen_force_file></InverseDynamicAnalysisQar>\n"
                        << "<InverseDynamicAnalysisQar name=\"Off\"><on> false </on><output_gen_force_file> off"
                        << " </output_gen_force_file></InverseDynamicAnalysisQar>\n"
                        << other << "</objects><groups/></AnalysisSet>\n</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return path;
}

}  // namespace

TEST(ResultFiles, TheExampleWritesItsSevenTables) {
    const std::string examples = std::string(TORVANE_SOURCE_DIR) + "/examples";
    const std::string results = examples + "/Results/";
    EXPECT_THAT(Torvane::expectedResultFiles(examples + "/planar_leg_setup.xml"),
                testing::ElementsAre(results + "planar_leg_Kinematics_q.sto", results + "planar_leg_Kinematics_u.sto",
                                     results + "planar_leg_Kinematics_dudt.sto",
                                     results + "InverseDynamics_planar_leg.sto", results + "Q_planar_leg.sto",
                                     results + "Qp_planar_leg.sto", results + "Qpp_planar_leg.sto"));
}

TEST(ResultFiles, ClashesAreTheSameFileInTheSameFolder) {
    TempDir dir;
    const std::string a = settings(dir, "a.xml", "trial", "Results", "one");
    struct Case {
        const char* what;
        std::string other;
        bool clash;
    } cases[] = {
        {"another tag and tool", settings(dir, "b.xml", "other", "Results", "two"), false},
        {"the same tag through another spelling of the folder", settings(dir, "sub/c.xml", "x", "../Results/", "one"), true},
        {"the same tag in another folder", settings(dir, "d.xml", "x", "Elsewhere", "one"), false},
        {"the same tool name: the kinematics tables", settings(dir, "e.xml", "trial", "Results", "two"), true},
        {"a settings file that cannot be read", dir.file("missing.xml"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = Torvane::describeResultFileClashes({a, c.other});
        if (c.clash) {
            EXPECT_THAT(message, testing::HasSubstr("\"" + a + "\" and \"" + c.other + "\" would both write"));
            EXPECT_EQ(torvane_test::occurrences(message, "\n"), 1);
        } else {
            EXPECT_EQ(message, "");
        }
    }
    // The same file twice writes its files twice.
    EXPECT_NE(Torvane::describeResultFileClashes({a, a}), "");
    // An analysis that is off writes nothing: its tag clashes with nothing.
    EXPECT_EQ(Torvane::describeResultFileClashes({a, settings(dir, "f.xml", "f", "Results", "off")}), "");
}

TEST(ResultFiles, AnAnalysisThatNamesItsTablesAsItRunsIsAPrefix) {
    TempDir dir;
    const std::string muscles = "<MuscleAnalysis name=\"Muscles\"><on> true </on></MuscleAnalysis>\n";
    const std::string a = settings(dir, "a.xml", "trial", "R", "one", muscles);
    EXPECT_EQ(Torvane::expectedResultFiles(a).back(), dir.file("R/trial_Muscles_*"));
    // Another tool name keeps the prefixes apart; the same one does not.
    EXPECT_EQ(Torvane::describeResultFileClashes({a, settings(dir, "b.xml", "other", "R", "two", muscles)}), "");
    EXPECT_NE(Torvane::describeResultFileClashes({a, settings(dir, "c.xml", "trial_Muscles", "R", "two")}), "");
}

TEST(ResultFiles, AMissingSettingsFileIsNamed) {
    TempDir dir;
    EXPECT_THAT(torvane_test::messageOf([&] { Torvane::expectedResultFiles(dir.file("missing.xml")); }),
                testing::HasSubstr("missing.xml"));
}
