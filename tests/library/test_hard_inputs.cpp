// Inputs that once hung a run, read a device without end, or gave wrong results without a word:
// files that are not regular files, documents with a DOCTYPE, a model's Version that is no number,
// ground reactions in milliseconds, a load on ground, forces of force-set files the layer does not
// build, and debug levels no int holds. Each is an error naming the file, or a warning that a
// strict run stops on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SettingsFiles.h>
#include <TorvaneEntry.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Common/Messages.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::runCapturing;
using torvane_test::Ran;
using torvane_test::copyWritable;
using torvane_test::dataPath;
using torvane_test::element;
using torvane_test::readText;
using torvane_test::TempDir;
using torvane_test::writeFile;
namespace fs = std::filesystem;

namespace {

/** An analyze tool's settings: the given tool elements and one inverse dynamics analysis of the
 * given kinematics file with the given cut-off. */
std::string analyzeToolSettings(const std::string& toolElements, const std::string& kinematics,
                                const std::string& cutoff = "-1") {
    // The XML declaration up to its closing bracket is 39 characters long, and the DOCTYPE test
    // cuts it off by that number. A change to this line has to be followed there.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
           "<AnalyzeToolQar name=\"t\">\n" +
           toolElements +
           "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"ID\">\n" +
           element("input_kinematics_file", kinematics) + element("output_gen_force_file", "t") +
           element("lowpass_cutoff_frequency_for_kinematics", cutoff) +
           "</InverseDynamicAnalysisQar></objects><groups/></AnalysisSet>\n</AnalyzeToolQar>\n</OpenSimDocument>\n";
}

// Keeps a test's generated files in one temporary folder, along with a FIFO to pass off as an
// input. The arm's model and motion are used where they lie in the shared data.
class HardInputs : public ::testing::Test {
protected:
    void SetUp() override {
        Object::setDebugLevel(0);
        _fifo = _dir.file("fifo");
        // Nothing ever writes to this FIFO. Opening it for reading in the ordinary way would
        // block, so a missing check shows as a test that hangs and not as a failed expectation.
        ASSERT_EQ(::mkfifo(_fifo.c_str(), 0600), 0);
        _motion = dataPath("arm26/arm26_InverseKinematics.mot");
    }
    /** A settings file of its own for the arm: the model, the motion, more tool elements and the
     * analysis's kinematics file (the motion when empty). */
    std::string armSettings(const std::string& model, const std::string& coordinates, const std::string& extra = "",
                            const std::string& kinematics = "") {
        // The counter gives a new name per call: setup1.xml, setup2.xml and so on. A table of
        // cases writes its settings files before the first one is run, so with a shared name every
        // case would run the last one's text.
        return writeFile(_dir.file("setup" + std::to_string(++_settingsFiles) + ".xml"),
                         analyzeToolSettings(element("model_file", model) + element("results_directory", "Results") +
                                                 element("final_time", "1") + element("coordinates_file", coordinates) +
                                                 extra,
                                             kinematics.empty() ? coordinates : kinematics));
    }
    TempDir _dir;
    std::string _fifo, _motion;
    int _settingsFiles = 0;
};

}  // namespace

TEST_F(HardInputs, FilesThatAreNotRegularFilesAreRefusedBeforeTheyAreReadNamingThem) {
    const std::string arm = dataPath("arm26/arm26.osim");
    const std::string forceSet = element("force_set_files", _fifo);
    // A case has one bad input and good ones elsewhere. That is why the bad motions come with
    // _motion as the kinematics file: left empty, that argument would repeat the bad path, and the
    // error could come from either element.
    struct Case {
        const char* what;
        std::string settings;  // a settings file, or "" for the FIFO itself
        std::string file, says;
    } cases[] = {
        {"a settings file that is a FIFO", _fifo, _fifo, "it is a FIFO, not a regular file"},
        {"a model file that is a FIFO", armSettings(_fifo, _motion), _fifo, "it is a FIFO, not a regular file"},
        {"a model file that is /dev/zero", armSettings("/dev/zero", _motion), "/dev/zero", "it is a character device"},
        {"a motion that is a FIFO", armSettings(arm, _fifo, "", _motion), _fifo, "it is a FIFO"},
        {"a kinematics file that is a FIFO", armSettings(arm, _motion, "", _fifo), _fifo, "it is a FIFO"},
        {"a motion that is a folder", armSettings(arm, _dir.path(), "", _motion), _dir.path(), "it is a folder"},
        {"external loads that are a FIFO", armSettings(arm, _motion, element("external_loads_file", _fifo)), _fifo,
         "it is a FIFO"},
        {"a force set file that is a FIFO", armSettings(arm, _motion, forceSet), _fifo, "it is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = runCapturing(c.settings);
        // The quotes on both sides make sure the path is named whole, and not as the start of a
        // longer one.
        EXPECT_THAT(ran.error, HasSubstr("\"" + c.file + "\""));
        EXPECT_THAT(ran.error, HasSubstr(c.says));
    }
}

TEST_F(HardInputs, ADoctypeIsRefusedSayingThatDoctypesAreNotRead) {
    // The DOCTYPE stands on the second line, which is the line number the errors must give. The
    // settings below do not use the entity t, so declaring it is enough to be refused.
    const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE OpenSimDocument [<!ENTITY t \"0.5\">]>\n";
    // An XML declaration may stand only at the very start of a document. The settings' own one is
    // therefore cut off, and the text goes on with the line break before <OpenSimDocument.
    const std::string settings = writeFile(
        _dir.file("doctype.xml"),
        doctype + analyzeToolSettings(element("model_file", dataPath("arm26/arm26.osim")), _motion).substr(39));
    std::string model = readText(dataPath("arm26/arm26.osim"));
    // Whatever the model has before its root element is dropped for the same reason, whether or
    // not it is 39 characters long.
    model = doctype + model.substr(model.find("<OpenSimDocument"));
    const std::string modelFile = writeFile(_dir.file("doctype.osim"), model);
    // Both runs are finished when the list is built, before the first check. The second goes
    // through sound settings that name the damaged model, so its error must give the model's path
    // and not that of the settings.
    for (const auto& [file, error] :
         {std::pair{settings, runCapturing(settings).error}, std::pair{modelFile, runCapturing(armSettings(modelFile, _motion)).error}}) {
        EXPECT_THAT(error, HasSubstr("\"" + file + "\" holds a DOCTYPE at line 2"));
        EXPECT_THAT(error, HasSubstr("DOCTYPEs and the entities they declare are not read"));
    }
}

TEST_F(HardInputs, AModelsVersionThatIsNoWholeNumberIsAnErrorAsASettingsFilesIs) {
    const std::string model = readText(dataPath("arm26/arm26.osim"));
    // The values fail in different ways. A reader that stops at the first odd character would take
    // 1e30 as 1 and 30000.5 as 30000, and one that reads a double would accept both; the empty
    // text has no digits to read.
    for (const char* version : {"abc", "1e30", "", "30000.5"}) {
        SCOPED_TRACE(version);
        // The same file is written anew in each round, which is fine because its run ends before
        // the next begins.
        const std::string file = writeFile(_dir.file("version.osim"),
                                           std::regex_replace(model, std::regex("Version=\"30000\""),
                                                              "Version=\"" + std::string(version) + "\""));
        EXPECT_THAT(runCapturing(armSettings(file, _motion)).error,
                    HasSubstr("model file \"" + file + "\": the Version \"" + version +
                              "\" of <OpenSimDocument> is not a whole number."));
    }
}

TEST_F(HardInputs, GroundReactionsInMillisecondsAreAWarningThatAStrictRunStopsOnAndTheSharedDataGivesNone) {
    // The walking trial's ground reactions, their times written in milliseconds.
    const std::string walk = dataPath("subject01_walk");
    Storage grf(walk + "/subject01_walk1_grf.mot");
    // With false, the copy takes over the column labels and description but no rows, so the loop
    // can fill it with changed times.
    Storage ms(grf, false);
    for (int r = 0; r < grf.getSize(); ++r) {
        const StateVector& row = *grf.getStateVector(r);
        // Only the time is scaled; the forces stay as they are. The last time of 2.5 s becomes
        // 2500, the upper end that the warning must show.
        ms.append(row.getTime() * 1000, row.getSize(), row.getData().get());
    }
    ms.print(_dir.file("grf_ms.mot"));
    std::string loads = readText(walk + "/subject01_walk1_grf.xml");
    // The bare name works because the data file is written next to the loads file that refers to
    // it.
    loads = std::regex_replace(loads, std::regex("<datafile>[^<]*</datafile>"), "<datafile>grf_ms.mot</datafile>");
    writeFile(_dir.file("grf_ms.xml"), loads);
    const std::string motion = walk + "/subject01_walk1_ik.mot";
    // The run from 0.5 to 1.6 lies within 0 to 2500, so a check that the data cover the run would
    // find nothing wrong. The load applied at 1 s would be the one measured at 1 ms.
    const std::string tool = element("model_file", walk + "/subject01.osim") + element("results_directory", "Results") +
                             element("initial_time", "0.5") + element("final_time", "1.6") +
                             element("coordinates_file", motion) +
                             element("lowpass_cutoff_frequency_for_coordinates", "6");
    const std::string settings =
        writeFile(_dir.file("ms.xml"),
                  analyzeToolSettings(tool + element("external_loads_file", _dir.file("grf_ms.xml")), motion, "6"));
    const Ran lenient = runCapturing(settings);
    EXPECT_EQ(lenient.error, "");
    // An assertion, because the lines below read the first warning and must not do so when there
    // is none. The run itself has to finish without an error.
    ASSERT_EQ(lenient.warnings.size(), 1u) << lenient.out;
    EXPECT_THAT(lenient.warnings[0], HasSubstr("external loads file \"" + _dir.file("grf_ms.xml") + "\" (data file \""));
    EXPECT_THAT(lenient.warnings[0], HasSubstr("grf_ms.mot\": 0 to 2500"));
    EXPECT_THAT(lenient.warnings[0], HasSubstr("Check that both are in seconds."));
    // The same settings again, now strict: the warning that let the first run go on has to end
    // this one.
    EXPECT_THAT(runCapturing(settings, true).error, HasSubstr("Strict run"));

    // The shared trials with their own ground reactions say nothing of the kind.
    TempDir copy;
    // The counterpart to the case above: data in seconds must pass a strict run, where a false
    // alarm would stop it.
    for (const char* trial : {"subject01_walk/subject01_Setup_InverseDynamics.xml",
                              "v4/pipeline-gait10dof18musc/ID/walk_Setup_ID.xml"}) {
        SCOPED_TRACE(trial);
        const fs::path source = fs::path(dataPath(trial)).parent_path();
        // The v4 settings sit in a subfolder and name files beside it with ../, so the folder
        // above is copied as well. The rfind from position 0 asks whether the path begins with
        // v4/.
        const fs::path top = std::string(trial).rfind("v4/", 0) == 0 ? source.parent_path() : source;
        const fs::path target = fs::path(copy.path()) / top.filename();
        copyWritable(top, target);
        // The settings file keeps its place below the copied folder: ID/walk_Setup_ID.xml for the
        // v4 trial, the bare file name for the other. Running the copy keeps the results out of
        // the shared data.
        const Ran shared = runCapturing((target / fs::path(dataPath(trial)).lexically_relative(top)).string(), true);
        EXPECT_EQ(shared.error, "");
        EXPECT_TRUE(shared.warnings.empty()) << shared.out;
    }
}

TEST_F(HardInputs, ALoadOnGroundAndAForceOfAForceSetFileThatIsNotBuiltAreWarnings) {
    const std::string arm = dataPath("arm26/arm26.osim");
    std::string rows;
    // Counting from 0 to 100 inclusive gives the 101 rows that the header declares, at times 0 to
    // 1 s, which reaches the final_time of the arm's settings.
    for (int i = 0; i <= 100; ++i) rows += std::to_string(i / 100.0) + "\t0\t-10\t0\n";
    writeFile(_dir.file("load.sto"),
              "load\nversion=1\nnRows=101\nnColumns=4\ninDegrees=no\nendheader\ntime\tf_vx\tf_vy\tf_vz\n" + rows);
    // The identifier f_v is a prefix: with x, y and z added it gives the three force columns of
    // load.sto. The blanks around the values must not end up in the names, as the expected path
    // shows.
    writeFile(_dir.file("ground.xml"),
              "<OpenSimDocument Version=\"20302\"><ExternalLoads name=\"loads\"><objects>"
              "<ExternalForce name=\"push\"><applied_to_body> ground </applied_to_body>"
              "<force_identifier> f_v </force_identifier></ExternalForce></objects><groups/>"
              "<datafile> load.sto </datafile></ExternalLoads></OpenSimDocument>\n");
    const Ran ground = runCapturing(armSettings(arm, _motion, element("external_loads_file", _dir.file("ground.xml"))));
    EXPECT_EQ(ground.error, "");
    ASSERT_EQ(ground.warnings.size(), 1u) << ground.out;
    EXPECT_THAT(ground.warnings[0], HasSubstr("external force \"push\" of external loads file \"" + _dir.file("ground.xml") +
                                              "\" (data file \"" + _dir.file("load.sto") + "\") is applied to ground"));

    // Two forces but one expected warning: the spring is reported as left out, while the
    // CoordinateActuator must pass without a word.
    writeFile(_dir.file("forces.xml"),
              "<OpenSimDocument Version=\"20302\"><ForceSet name=\"extra\"><objects>"
              "<PointToPointSpring name=\"spring\"/><CoordinateActuator name=\"motor\"/></objects></ForceSet>"
              "</OpenSimDocument>\n");
    const Ran forces = runCapturing(armSettings(arm, _motion, element("force_set_files", _dir.file("forces.xml"))));
    EXPECT_EQ(forces.error, "");
    ASSERT_EQ(forces.warnings.size(), 1u) << forces.out;
    EXPECT_THAT(forces.warnings[0], HasSubstr("force PointToPointSpring \"spring\" is not built; results leave it out."));
}

TEST(DebugLevels, ALevelNoIntHoldsMakesTheLibraryEntryFailWithoutRunning) {
    // Converting such a double to int is undefined behaviour, so the level has to be checked
    // first. 2147483648 is one more than the largest 32-bit int, and a NaN compares false with
    // both limits, so a test for being too small or too large would miss it.
    for (double level : {1e308, -1e308, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 2147483648.0}) {
        SCOPED_TRACE(level);
        CoutCapture out;
        // The level is refused before a tool is built, so no persistent tool is left behind and
        // the calls can share this process.
        EXPECT_EQ(dllRun(&level, "no_such_settings.xml"), -1);
        EXPECT_THAT(out.text(), HasSubstr("is not a finite number within the range of an int; nothing was run."));
        // A file that does not exist would give an error with its name in it; its absence shows
        // that the level was judged first.
        EXPECT_EQ(out.text().find("no_such_settings.xml"), std::string::npos) << "nothing was read";
    }
}
