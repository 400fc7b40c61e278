// What a settings file's run writes (so that a batch can refuse two runs writing the same files),
// and the summary of a finished run: the walking example of the README on the data folder, whose
// residual loads at the pelvis are checked against the table the run wrote.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>
#include <RunResults.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::TempDir;
using torvane_test::readText;

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) text.replace(p, from.size(), to);
}

/** The example's settings in dir, with the edits given (pairs of texts). */
std::string exampleSettings(const TempDir& dir, const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    std::string text = readText(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_setup.xml");
    for (const auto& edit : edits) replaceAll(text, edit.first, edit.second);
    const std::string file = dir.file(name);
    std::ofstream(file) << text;
    return file;
}

struct Registered {
    Registered() { InverseDynamicAnalysisQar::registerTypes(); }
};

}  // namespace

TEST(ResultFiles, TheExampleWritesItsTablesIntoItsResultsDirectoryAndItsIntermediateTablesBesideIt) {
    static Registered registered;
    TempDir dir;
    const std::string settings = exampleSettings(dir, "leg.xml");
    const std::string results = dir.path() + "/Results/";
    const std::vector<std::string> expected = {
        results + "planar_leg_Kinematics_q.sto", results + "planar_leg_Kinematics_u.sto",
        results + "planar_leg_Kinematics_dudt.sto", results + "InverseDynamics_planar_leg.sto",
        results + "Q_planar_leg.sto", results + "Qp_planar_leg.sto", results + "Qpp_planar_leg.sto"};
    EXPECT_EQ(resultFilesOf(settings), expected);
    const std::vector<std::string> debug = resultFilesOf(settings, 3);
    ASSERT_EQ(debug.size(), expected.size() + 5);
    EXPECT_EQ(debug[7], dir.path() + "/InverseDynamicAnalysisQar_orderedStorage.sto");

    // Run at debug level 3, the list is what appears.
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot"})
        std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, dir.file(name));
    const std::string cwd = IO::getCwd();
    IO::chDir(dir.path());  // where the tool takes its motion from
    Object::setDebugLevel(3);
    {
        CoutCapture quiet;
        AnalyzeToolQar tool(settings, true);
        tool.run();
    }
    Object::setDebugLevel(0);
    IO::chDir(cwd);
    for (const std::string& file : debug) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::size_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        written += entry.path().extension() == ".sto";
    EXPECT_EQ(written, std::set<std::string>(debug.begin(), debug.end()).size()) << "and no other tables";

    // An analysis switched off writes nothing.
    const std::string off = exampleSettings(dir, "off.xml", {{"<on> true </on>", "<on> false </on>"}});
    EXPECT_TRUE(resultFilesOf(off).empty());
}

TEST(ResultFiles, TwoSettingsFilesWritingOneFileAreNamedWithIt) {
    static Registered registered;
    TempDir dir;
    std::filesystem::create_directory(dir.file("other"));
    const std::string leg = exampleSettings(dir, "leg.xml");
    const std::string retagged = exampleSettings(dir, "retagged.xml", {{"> planar_leg <", "> retagged <"}});
    const std::string renamed =
        exampleSettings(dir, "renamed.xml", {{"> planar_leg <", "> renamed <"}, {"name=\"planar_leg\"", "name=\"renamed\""}});
    const std::string elsewhere = exampleSettings(dir, "other/leg.xml");
    const std::string twice = exampleSettings(
        dir, "twice.xml",
        {{"</objects>", "<InverseDynamicAnalysisQar name=\"Again\"><output_gen_force_file>planar_leg</output_gen_force_file>"
                        "</InverseDynamicAnalysisQar></objects>"}});
    struct Case {
        std::vector<std::string> files;
        std::string expected;  // a fragment of the message; "" for none
    };
    for (const Case& c : std::vector<Case>{
             {{leg, renamed, elsewhere}, ""},
             {{leg, leg}, "settings file \"" + leg + "\" is given twice"},
             {{leg, retagged},  // the kinematics tables are named after the tool
              "settings files \"" + leg + "\" and \"" + retagged + "\" would both write \"" + dir.path() +
                  "/Results/planar_leg_Kinematics_"},
             {{leg, dir.file("missing.xml"), renamed}, ""},
             {{leg, twice}, "settings file \"" + twice + "\": two of its analyses would both write \"" + dir.path() +
                                "/Results/InverseDynamics_planar_leg.sto\""},
         }) {
        const std::string message = findSharedResultFile(c.files);
        if (c.expected.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    // At debug level 3 two settings files of one folder share their intermediate tables, whatever
    // their results directories and tags: the advice is about the folder, not the tags.
    const std::string message = findSharedResultFile({leg, renamed}, 3);
    EXPECT_NE(message.find("would both write \"" + dir.path() + "/InverseDynamicAnalysisQar_"), std::string::npos)
        << message;
    EXPECT_NE(message.find("keep them in folders of their own, or run them at a lower debug level"), std::string::npos)
        << message;
    EXPECT_EQ(findSharedResultFile({leg, elsewhere}, 3), "");

    // One results folder under two names, through a link: a clash all the same, also when the
    // folder does not exist yet and only the link to where it will be does.
    std::filesystem::create_directory(dir.file("linked"));
    std::filesystem::create_directory_symlink(dir.file("other"), dir.file("linked/other"));
    const std::string throughLink =
        exampleSettings(dir, "linked/leg.xml", {{"<results_directory> Results", "<results_directory> other/Results"}});
    EXPECT_NE(findSharedResultFile({elsewhere, throughLink}).find("settings files \"" + elsewhere + "\" and \"" +
                                                                  throughLink + "\" would both write"),
              std::string::npos);
}

TEST(RunSummary, TheWalkingExampleRunsWithoutAWarningAndNamesItsLargestPelvisResiduals) {
    static Registered registered;
    TempDir dir;
    // The README's settings file, its trial files taken from the data folder.
    std::string text = readText(std::string(TORVANE_SOURCE_DIR) + "/examples/subject01_walk_setup.xml");
    for (const char* name : {"subject01.osim", "subject01_walk1_ik.mot", "subject01_walk1_grf.xml"})
        replaceAll(text, std::string("> ") + name + " <", "> " + dataPath("subject01_walk/") + name + " <");
    const std::string settings = dir.file("walk.xml");
    std::ofstream(settings) << text;

    const std::string cwd = IO::getCwd();
    Object::setDebugLevel(0);
    std::string out, summary;
    {
        CoutCapture capture;
        AnalyzeToolQar tool(settings, true);
        tool.run();
        summary = summarizeRun(tool, resultFilesOf(settings));
        out = capture.text();
    }
    IO::chDir(cwd);
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;

    const Storage moments(dir.file("Results/InverseDynamics_subject01_walk1.sto"));
    EXPECT_EQ(summary.rfind("subject01_walk1: " + std::to_string(moments.getSize()) + " rows from ", 0), 0u) << summary;
    EXPECT_NE(summary.find("; wrote Results/InverseDynamics_subject01_walk1.sto, Results/Q_subject01_walk1.sto, "
                           "Results/Qp_subject01_walk1.sto, Results/Qpp_subject01_walk1.sto; residuals of ground_pelvis: "),
              std::string::npos)
        << summary;
    struct Expected {
        const char* kind;
        std::vector<std::string> columns;
    };
    for (const Expected& e : {Expected{"force", {"pelvis_tx_force", "pelvis_ty_force", "pelvis_tz_force"}},
                              Expected{"moment", {"pelvis_tilt_moment", "pelvis_list_moment", "pelvis_rotation_moment"}}}) {
        double peak = 0, peakTime = 0;
        std::string peakColumn;
        for (const std::string& column : e.columns) {
            const int j = moments.getStateIndex(column);
            ASSERT_GE(j, 0) << column;
            for (int r = 0; r < moments.getSize(); ++r) {
                double v = 0, t = 0;
                moments.getData(r, j, v);
                moments.getTime(r, t);
                if (std::fabs(v) > peak) peak = std::fabs(v), peakTime = t, peakColumn = column;
            }
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(summary, m, std::regex(std::string("largest ") + e.kind +
                                                             " ([0-9.]+) N( m)? \\((\\w+) at ([0-9.]+) s\\)")))
            << summary;
        EXPECT_NEAR(std::stod(m[1]), peak, 5e-4 * peak) << e.kind;
        EXPECT_EQ(m[3].str(), peakColumn);
        EXPECT_NEAR(std::stod(m[4]), peakTime, 1e-5);
        EXPECT_GT(peak, 1.0) << "a real trial has residuals";
    }
}
