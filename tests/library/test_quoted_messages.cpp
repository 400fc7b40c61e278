// The errors whose words users and their scripts know: each message exactly as it has always
// been worded, byte for byte, whatever file it is about (that travels beside it, as data).
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <KinematicsPipeline.h>
#include <OpenSim/Common/Array.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <Run.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::readText;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Ends in a slash because file names are appended to it directly, as in kExample +
// "planar_leg.osim".
const std::string kExample = std::string(TORVANE_SOURCE_DIR) + "/examples/";

/** A table of the example model's coordinates (hip_flexion, knee_angle) with the labels given
 * after "time" and rows of as many values. */
Storage table(const std::vector<std::string>& labels, int rows = 5) {
    Storage storage(64, "table");
    Array<std::string> names;
    // The time label has no entry in the values below: table({"hip_flexion"}) has two labels but
    // one value a row, the time being passed to append on its own.
    names.append("time");
    for (const std::string& label : labels) names.append(label);
    storage.setColumnLabels(names);
    const std::vector<double> values(labels.size(), 0.1);
    // Five rows run from time 0 to 0.04, with 0.1 in every column. The cases using these tables
    // turn on labels, column counts and row counts, not on the values.
    for (int r = 0; r < rows; ++r) storage.append(0.01 * r, static_cast<int>(values.size()), values.data());
    return storage;
}

// Lays out a runnable copy of the example in dir, with the given text as its motion, and returns
// the path of the copied settings file. The path is only good while dir lives, and the shipped
// example stays untouched.
std::string example(const TempDir& dir, const std::string& kinematicsText) {
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
        fs::copy_file(kExample + name, dir.file(name));
    std::string settings = readText(dir.file("planar_leg_setup.xml"));
    const std::string from = "<input_kinematics_file> planar_leg_motion.mot </input_kinematics_file>";
    // If the example's settings ever word this element differently, find gives npos and replace
    // throws std::out_of_range, so a test cannot go on unnoticed with the example's own motion.
    settings.replace(settings.find(from), from.size(), "<input_kinematics_file> kinematics.sto </input_kinematics_file>");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // anything reads the file.
    std::ofstream(dir.file("planar_leg_setup.xml")) << settings;
    std::ofstream(dir.file("kinematics.sto")) << kinematicsText;
    return dir.file("planar_leg_setup.xml");
}

}  // namespace

// Each case pairs a message with a call that must raise it. The calls share one model and state by
// reference, so a new case should leave both fit for the cases after it.
TEST(QuotedMessages, EveryOneIsTheMessageByteForByte) {
    InverseDynamicAnalysisQar::registerTypes();
    Object::setDebugLevel(0);
    CoutCapture quiet;
    Model model(kExample + "planar_leg.osim");
    SimTK::State& s = model.initSystem();
    // These two tables agree with the model and with each other (two columns, five rows), so a
    // case that swaps one of them for a faulty table has a single thing wrong.
    const Storage positions = table({"hip_flexion", "knee_angle"});
    const Storage speeds = table({"hip_flexion_u", "knee_angle_u"});
    const struct Case {
        const char* message;
        // Held as a function so that nothing runs while the array is built; the error then arises
        // inside the try block of the loop below.
        std::function<void()> raise;
    } cases[] = {
        {"AnalyzeToolQar.initializeFromFiles: Either a states file or a coordinates file must be specified.",
         [&] { AnalyzeToolQar(model).loadStatesFromFile(s); }},
        {"AnalyzeToolQar.initializeFromFiles: ERROR- Coordinates storage does not have correct number of coordinates.",
         [&] { AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(model, table({"hip_flexion"}), speeds); }},
        {"AnalyzeToolQar.initializeFromFiles: ERROR- Speeds storage does not have correct number of coordinates.",
         [&] { AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(model, positions, table({"hip_flexion_u"})); }},
        {"AnalyzeToolQar.initializeFromFiles: ERROR- The coordinates storage and speeds storage should have the same "
         "number of rows, but do not.",
         [&] {
             // Both column counts are right here, and only the rows differ: four of speeds against
             // five of positions.
             AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(
                 model, positions, table({"hip_flexion_u", "knee_angle_u"}, 4));
         }},
        {"ERROR- A model has not been set.", [&] { AnalyzeToolQar().run(); }},
        {"AnalyzeToolQar.verifyControlsStates: ERROR- a storage object containing the time histories of states was "
         "not specified.",
         [&] { AnalyzeToolQar(model).verifyControlsStates(); }},
        {"AnalyzeToolQar.verifyControlsStates: ERROR- Number of states in  doesn't match number of states in model "
         "planar_leg.",
         [&] {
             AnalyzeToolQar tool(model);
             // A copy that may be modified, since positions is const and is used by other cases
             // too.
             Storage narrow = positions;
             tool.setStatesStorage(narrow);
             tool.verifyControlsStates();
         }},
        {"AnalysisTool.run: ERROR- no analyses have been set.",
         [&] {
             TempDir dir;
             const std::string file = example(dir, "");
             std::string text = readText(file);
             // Cuts from the opening tag up to, but not including, the closing one and puts the
             // opening tag back, which leaves an empty <objects></objects>.
             text.replace(text.find("<objects>"), text.find("</objects>") - text.find("<objects>"), "<objects>");
             std::ofstream(file) << text;
             // Has to stand before the chDir, while the old directory is still current. Being
             // declared after dir, it is destroyed before dir, also when run() throws.
             const WorkingDirectoryGuard back;
             IO::chDir(dir.path());  // where the tool takes its motion from
             AnalyzeToolQar tool(file, true);
             tool.run();
         }},
        {"InverseDynamicAnalysisQar::copy() called with object (name = s, type = AnalyzeToolQar).",
         [&] {
             AnalyzeToolQar other;
             // The name is set because the message quotes it beside the type of the object.
             other.setName("s");
             InverseDynamicAnalysisQar().copy(other);
         }},
        {"InverseDynamicAnalysisQar : ERROR - initializeFromFiles: Either a states file or a coordinates file must be "
         "specified.",
         [&] {
             InverseDynamicAnalysisQar analysis(&model);
             analysis.begin(s);
         }},
        {"InverseDynamicAnalysisQar.scaleRotationalDofColumns: ERROR- storage has no labels, can't determine "
         "coordinate types for deg<->rad conversion",
         [&] {
             Storage unlabelled(8, "unlabelled");
             scaleRotationalCoordinateColumns(unlabelled, model, 2.0);
         }},
        {"InverseDynamicAnalysisQar : coordinate file does not contain position knee_angle",
         [&] {
             MatchedColumns matched;
             // hip_flexion is found, so the error names the other coordinate, knee_angle, whose
             // place the column x has taken.
             matchColumns(table({"hip_flexion", "x"}), model, 0.0, "k.sto", matched);
         }},
        {"InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file should "
         "contain all or none",
         [&] {
             MatchedColumns matched;
             // Both positions are there, which gets past the previous case's error; of the
             // velocities only hip_flexion_u is, one of two.
             matchColumns(table({"hip_flexion", "knee_angle", "hip_flexion_u", "x"}), model, 0.0, "k.sto", matched);
         }},
        {"InverseDynamicAnalysisQar: Some, but not all accelerations were found in storage. Coordinate file should "
         "contain all or none",
         [&] {
             MatchedColumns matched;
             // Positions and velocities are complete, so neither of the two errors above applies;
             // knee_angle_udot is the only acceleration of two.
             matchColumns(table({"hip_flexion", "knee_angle", "hip_flexion_u", "knee_angle_u", "knee_angle_udot", "x"}),
                          model, 0.0, "k.sto", matched);
         }},
        {"Array index out of bounds.", [&] { Array<int>(0, 2).get(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.raise();
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of a type other than Exception is not caught here and ends the test.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // Compares the whole text, so even a file name or line number added to a message fails
            // the case.
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
}

// hip_flexion is in both model and file and must appear in neither note. knee_angle is only in the
// model, knee_flex and marker_error only in the file.
TEST(QuotedMessages, AMotionOfOtherCoordinatesIsOneErrorNamingWhatTheModelLacksAndWhatTheFileHasInstead) {
    InverseDynamicAnalysisQar::registerTypes();
    TempDir dir;
    const std::string settings =
        example(dir, "k\nnRows=3\nnColumns=4\ninDegrees=yes\nendheader\ntime\thip_flexion\tknee_flex\tmarker_error\n"
                     "0 1 2 3\n1 1 2 3\n3 1 2 3\n");
    const std::string message = "InverseDynamicAnalysisQar : coordinate file does not contain position knee_angle";
    CoutCapture out;
    const FrontEndRun ended = runForFrontEnd(settings, 0, false, "test");
    ASSERT_FALSE(ended.succeeded);
    EXPECT_EQ(ended.error.getMessage(), message);
    // The order counts: first what the model lacks, then the file's unmatched columns in the order
    // of its header.
    EXPECT_EQ(ended.error.getNotes(),
              (std::vector<std::string>{"coordinates of model planar_leg without a column: knee_angle",
                                        "columns of the file that are no coordinates of model planar_leg: knee_flex, "
                                        "marker_error"}));
    EXPECT_EQ(torvane_test::occurrences(out.text(), message), 1) << out.text();
    // Pins the printed layout: message, file, then the notes in the same order, each on its own
    // line indented by four spaces.
    EXPECT_NE(out.text().find(message + "\n    file \"kinematics.sto\"\n    coordinates of model planar_leg without a "
                              "column: knee_angle\n    columns of the file that are no coordinates of model "
                              "planar_leg: knee_flex, marker_error\n"),
              std::string::npos)
        << out.text();
}

TEST(QuotedMessages, ARunsErrorReachesTheFrontEndAsTheMessageWithItsFileBesideIt) {
    InverseDynamicAnalysisQar::registerTypes();
    TempDir dir;
    // Both positions have columns but only one velocity does, so matching fails on the velocities.
    // The four labels, time included, agree with nColumns=4.
    const std::string settings =
        example(dir, "k\nnRows=3\nnColumns=4\ninDegrees=yes\nendheader\ntime\thip_flexion\tknee_angle\thip_flexion_u\n"
                     "0 1 2 3\n1 1 2 3\n3 1 2 3\n");
    const std::string message =
        "InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file should contain "
        "all or none";
    CoutCapture out;
    const FrontEndRun ended = runForFrontEnd(settings, 0, false, "test");
    ASSERT_FALSE(ended.succeeded);
    EXPECT_EQ(ended.error.getMessage(), message);
    // The bare name that example() wrote into the settings, not the full path inside the temporary
    // folder.
    EXPECT_EQ(ended.error.getAboutFile(), "kinematics.sto") << "as the settings name it";
    // Printed once (by the run, which the front end does not repeat): the message, then the file
    // on its own line.
    EXPECT_EQ(torvane_test::occurrences(out.text(), message), 1) << out.text();
    EXPECT_EQ(torvane_test::occurrences(out.text(), message + "\n    file \"kinematics.sto\"\n"), 1) << out.text();
    // The closing line starts with the "test" passed to runForFrontEnd and gives the settings
    // path, without the message.
    EXPECT_NE(out.text().find("test: " + settings + ": FAILED\n"), std::string::npos);
}
