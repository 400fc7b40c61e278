// Settings whose results would land outside their folder or on one of the run's own inputs: each
// is refused before anything runs, naming the settings file and the element, and every file of
// the trial is byte for byte as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <ResultPaths.h>
#include <Run.h>
#include <SettingsFiles.h>
#include <TorvaneEntry.h>
#include <OpenSim/Common/Object.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::readText;
using torvane_test::runCapturing;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

/** Every file under a folder (links not followed), with its bytes; a link as its target. */
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) files[entry.path().string()] = readText(entry.path().string());
        else files[entry.path().string()] = "(folder)";
    }
    return files;
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/** The gait pipeline's trial copied into a folder of its own, writable. */
class ResultPaths : public ::testing::Test {
public:
    void SetUp() override {
        Object::setDebugLevel(0);
        _trial = fs::path(_dir.path()) / "trial";
        fs::copy(dataPath("v4/pipeline-gait10dof18musc"), _trial, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(_trial))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::permissions(_trial, fs::perms::owner_write, fs::perm_options::add);
        _settings = (_trial / "ID" / "walk_Setup_ID.xml").string();
        _original = readText(_settings);
        // A shorter range: only a run that is not refused would get that far.
        replace("<time_range> 0 2.5</time_range>", "<time_range> 0.5 0.6</time_range>");
    }
    /** Rewrites the trial's settings file with one text in place of another. */
    void replace(const std::string& from, const std::string& to) {
        std::string text = readText(_settings);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeFile(_settings, text);
    }
    void setOutput(const std::string& name) {
        const std::regex element("<output_gen_force_file>[^<]*</output_gen_force_file>");
        writeFile(_settings, std::regex_replace(readText(_settings), element,
                                                "<output_gen_force_file>" + name + "</output_gen_force_file>"));
    }
    void setResults(const std::string& folder) {
        replace("<results_directory>Results</results_directory>", "<results_directory>" + folder + "</results_directory>");
    }
    TempDir _dir;
    fs::path _trial;
    std::string _settings, _original;
};

}  // namespace

TEST_F(ResultPaths, ResultsThatWouldLandOnAnInputOrOutsideTheirFolderAreRefusedBeforeTheRunTouchingNothing) {
    const std::string absolute = (fs::path(_dir.path()) / "elsewhere.sto").string();
    struct Case {
        const char* what;
        std::function<void(ResultPaths&)> arrange;
        std::string says;
    } cases[] = {
        {"a result name up to the motion", [](ResultPaths& t) { t.setOutput("../../IK/subject01_walk_IK.mot"); },
         "<output_gen_force_file> holds \"../../IK/subject01_walk_IK.mot\", which has a folder part"},
        {"a result name up to the model", [](ResultPaths& t) { t.setOutput("../../subject01.osim"); },
         "<output_gen_force_file> holds \"../../subject01.osim\", which has a folder part"},
        {"a result name onto the settings file itself", [](ResultPaths& t) { t.setOutput("../walk_Setup_ID.xml"); },
         "which has a folder part"},
        {"an absolute result name", [&](ResultPaths& t) { t.setOutput(absolute); }, "which has a folder part"},
        {"a result name with a tab in it", [](ResultPaths& t) { t.setOutput("walk\tID.sto"); },
         "\"walk\\x09ID.sto\", which holds a control character"},
        {"a result name that is no file name", [](ResultPaths& t) { t.setOutput(".."); }, "which is no file name"},
        {"the results folder the motion's, the result named as the motion",
         [](ResultPaths& t) {
             t.setResults("../IK");
             t.setOutput("subject01_walk_IK.mot");
         },
         "which is <coordinates_file> \""},
        {"the results folder the loads' folder, the result named as their data",
         [](ResultPaths& t) {
             t.setResults("../ExperimentalData");
             t.setOutput("subject01_walk_grf.mot");
         },
         "which is <datafile> \""},
        {"the result named as the loads file",
         [](ResultPaths& t) {
             t.setResults("../ExperimentalData");
             t.setOutput("subject01_walk_grf.xml");
         },
         "which is <external_loads_file> \""},
        {"the result named as the settings file in its folder",
         [](ResultPaths& t) {
             t.setResults(".");
             t.setOutput("walk_Setup_ID.xml");
         },
         "which is the settings file, an input of the run"},
        {"a results folder that is a link to the motion's folder",
         [](ResultPaths& t) {
             fs::create_directory_symlink("../IK", t._trial / "ID" / "linked");
             t.setResults("linked");
             t.setOutput("subject01_walk_IK.mot");
         },
         "which is <coordinates_file> \""},
        {"a result that is a link to the model",
         [](ResultPaths& t) {
             fs::remove(t._trial / "ID" / "Results" / "subject01_walk_ID.sto");
             fs::create_symlink("../../subject01.osim", t._trial / "ID" / "Results" / "subject01_walk_ID.sto");
         },
         "which is a link to \""},
        {"a result that is a hard link of the model",
         [](ResultPaths& t) {
             fs::remove(t._trial / "ID" / "Results" / "subject01_walk_ID.sto");
             fs::create_hard_link(t._trial / "subject01.osim", t._trial / "ID" / "Results" / "subject01_walk_ID.sto");
         },
         "which is <model_file> \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(_settings, _original);
        replace("<time_range> 0 2.5</time_range>", "<time_range> 0.5 0.6</time_range>");
        c.arrange(*this);
        const auto before = snapshot(_dir.path());
        const torvane_test::Ran ran = runCapturing(_settings);
        EXPECT_THAT(ran.error, HasSubstr("settings file \"" + _settings + "\""));
        EXPECT_THAT(ran.error, HasSubstr(c.says));
        EXPECT_THAT(ran.error, HasSubstr("nothing was run"));
        // The model is read before the check; the run would print its steps.
        EXPECT_THAT(ran.out, testing::Not(HasSubstr("Executing the analyses")));
        EXPECT_EQ(snapshot(_dir.path()), before);
        EXPECT_FALSE(fs::exists(absolute));
        // Set back for the next case.
        for (const char* link : {"ID/linked", "ID/Results/subject01_walk_ID.sto"}) {
            std::error_code ec;
            if (fs::is_symlink(_trial / link, ec) || fs::hard_link_count(_trial / link, ec) > 1) fs::remove(_trial / link);
        }
    }
    // And the trial itself still runs, writing its one result.
    writeFile(_settings, _original);
    replace("<time_range> 0 2.5</time_range>", "<time_range> 0.5 0.6</time_range>");
    const torvane_test::Ran ran = runCapturing(_settings);
    ASSERT_EQ(ran.error, "");
    EXPECT_EQ(ran.run.files, std::vector<std::string>{(_trial / "ID" / "Results" / "subject01_walk_ID.sto").string()});
}

TEST_F(ResultPaths, TheLibraryEntryRefusesTheSameBeforeItRuns) {
    setOutput("../../IK/subject01_walk_IK.mot");
    const auto before = snapshot(_dir.path());
    CoutCapture out;
    double level = 0;
    EXPECT_EQ(dllRun(&level, _settings), -1);
    EXPECT_THAT(out.text(), HasSubstr("<output_gen_force_file> holds \"../../IK/subject01_walk_IK.mot\""));
    EXPECT_EQ(snapshot(_dir.path()), before);
}

/** The embedded example's analyze tool settings in a folder of their own. */
class ExampleResultPaths : public ::testing::Test {
protected:
    void SetUp() override {
        Object::setDebugLevel(0);
        for (const char* file : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
            fs::copy_file(fs::path(TORVANE_SOURCE_DIR) / "examples" / file, fs::path(_dir.path()) / file);
        _settings = _dir.file("planar_leg_setup.xml");
        _original = readText(_settings);
    }
    void write(const std::string& from, const std::string& to) {
        std::string text = _original;
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeFile(_settings, text);
    }
    TempDir _dir;
    std::string _settings, _original;
};

TEST_F(ExampleResultPaths, ToolAndAnalysisNamesAndTagsAreCheckedAndTwoAnalysesMayNotWriteOneFile) {
    const std::string kinematics = "<Kinematics name=\"Kinematics\">";
    const std::string secondKinematics =
        "<Kinematics name=\"Kinematics\"><on>true</on><in_degrees>true</in_degrees><coordinates>all</coordinates></Kinematics>";
    const std::string id = "<output_gen_force_file> planar_leg </output_gen_force_file>";
    struct Case {
        const char* what;
        std::string from, to, says;
    } cases[] = {
        {"the tool's name with a folder part", "<AnalyzeToolQar name=\"planar_leg\">", "<AnalyzeToolQar name=\"../../x\">",
         "the name of <AnalyzeToolQar> holds \"../../x\", which has a folder part"},
        {"an analysis's name with a folder part", kinematics, "<Kinematics name=\"../K\">",
         "the name of <Kinematics> \"../K\" holds \"../K\""},
        {"an inverse dynamics tag with a folder part", id, "<output_gen_force_file> ../planar_leg </output_gen_force_file>",
         "<output_gen_force_file> holds \"../planar_leg\", which has a folder part"},
        {"two kinematics analyses of one name", kinematics, secondKinematics + kinematics,
         "<Kinematics> \"Kinematics\" and <Kinematics> \"Kinematics\" would both write \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.from, c.to);
        const auto before = snapshot(_dir.path());
        const torvane_test::Ran ran = runCapturing(_settings);
        EXPECT_THAT(ran.error, HasSubstr("settings file \"" + _settings + "\""));
        EXPECT_THAT(ran.error, HasSubstr(c.says));
        EXPECT_EQ(snapshot(_dir.path()), before);
    }
}

TEST_F(ExampleResultPaths, TwoInverseDynamicsAnalysesOfOneTagAreRefused) {
    const std::string second =
        "<InverseDynamicAnalysisQar name=\"Again\"><on>true</on><in_degrees>true</in_degrees>"
        "<output_gen_force_file>planar_leg</output_gen_force_file>"
        "<input_kinematics_file>planar_leg_motion.mot</input_kinematics_file></InverseDynamicAnalysisQar>";
    write("</objects>", second + "</objects>");
    const auto before = snapshot(_dir.path());
    const torvane_test::Ran ran = runCapturing(_settings);
    EXPECT_THAT(ran.error, HasSubstr("<InverseDynamicAnalysisQar> \"InverseDynamics\" and <InverseDynamicAnalysisQar> "
                                     "\"Again\" would both write \"" + _dir.file("Results/InverseDynamics_planar_leg.sto")));
    EXPECT_EQ(snapshot(_dir.path()), before);
}

TEST_F(ExampleResultPaths, TheIntermediateTablesOfDebugLevelThreeNeverReplaceAnInput) {
    // The motion under the name of an intermediate table, in the settings file's folder.
    const std::string table = "InverseDynamicAnalysisQar_inputKinematics.sto";
    fs::rename(_dir.file("planar_leg_motion.mot"), _dir.file(table));
    std::string text = _original;
    for (auto at = text.find("planar_leg_motion.mot"); at != std::string::npos; at = text.find("planar_leg_motion.mot"))
        text.replace(at, 21, table);
    writeFile(_settings, text);
    const auto before = snapshot(_dir.path());
    std::string error;
    {
        CoutCapture out;
        RunWarnings warnings;
        try {
            runSettingsFile(_settings, 3, "test");
        } catch (const Exception& e) {
            error = e.getMessage();
        }
    }
    Object::setDebugLevel(0);
    EXPECT_THAT(error, HasSubstr("the intermediate table of debug level 3 would write \"" + _dir.file(table) +
                                 "\", which is <coordinates_file>"));
    EXPECT_EQ(snapshot(_dir.path()), before);
    // At a lower level the same settings run.
    const torvane_test::Ran ran = runCapturing(_settings);
    EXPECT_EQ(ran.error, "");
}
