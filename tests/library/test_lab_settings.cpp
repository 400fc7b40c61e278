// The inverse dynamics settings files labs keep (element InverseDynamicsTool) run as the analyze
// tool with one inverse dynamics analysis: the shared trials against their reference results and
// against the equivalent analyze tool's settings, the elements' meaning, and their errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <RunResults.h>
#include <SettingsFiles.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::messageOf;
using torvane_test::readText;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

/** Copies a folder of the data folder into dir, writable (the data folder stays as it is). */
std::string copyData(const std::string& relative, const TempDir& dir, const std::string& as) {
    // The target does not exist yet, so the recursive copy creates it and puts the folder's
    // contents straight into it.
    const fs::path target = fs::path(dir.path()) / as;
    fs::copy(dataPath(relative), target, fs::copy_options::recursive);
    // Write permission is added after the copy, since copied entries can carry over the read-only
    // permissions of their source, and the tests delete files and write results in here.
    for (const auto& entry : fs::recursive_directory_iterator(target))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    // The recursive iterator visits what lies below the target but not the target itself, so the
    // top folder gets its permission separately.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    return target.string();
}

/** The lines of a storage file's header, endheader included. */
std::vector<std::string> headerLines(const std::string& file) {
    std::istringstream in(readText(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        // Stopping here keeps the table's rows out of the comparison. A file without an endheader
        // line gives back all its lines.
        if (line == "endheader") break;
    }
    return lines;
}

/** The largest difference of any value, as a share of the peak of the reference's column. */
double worstShareOfColumnPeak(const Storage& result, const Storage& reference) {
    // Column indices start after time, which a state vector holds apart from its data. The count
    // comes from the reference and indexes both tables, so the result needs at least as many
    // columns.
    const int n = reference.getSmallestNumberOfStates();
    double worst = 0;
    for (int c = 0; c < n; ++c) {
        // The peak is taken over all rows of the reference before any difference is divided by it.
        // With a peak of 50, a difference of 0.0005 counts as 1e-5. In a column of zeros, equal
        // values give 0/0, a NaN that std::max passes over as its second argument, while a finite
        // value other than zero gives infinity.
        double peak = 0;
        for (int r = 0; r < reference.getSize(); ++r) peak = std::max(peak, std::fabs(reference.getStateVector(r)->getData()[c]));
        // Rows are paired by index and the longer table's surplus is left out, so a missing row
        // does not show here. The callers compare the tables' times as well, which catches it.
        for (int r = 0; r < reference.getSize() && r < result.getSize(); ++r)
            worst = std::max(worst, std::fabs(result.getStateVector(r)->getData()[c] -
                                              reference.getStateVector(r)->getData()[c]) / peak);
    }
    return worst;
}

// The largest absolute difference, in the unit of each column, with rows and columns paired as in
// worstShareOfColumnPeak. Columns are not scaled, so the one with the largest values tends to
// decide the result.
double worstDifference(const Storage& result, const Storage& reference) {
    double worst = 0;
    for (int r = 0; r < reference.getSize() && r < result.getSize(); ++r)
        for (int c = 0; c < reference.getSmallestNumberOfStates(); ++c)
            worst = std::max(worst, std::fabs(result.getStateVector(r)->getData()[c] -
                                              reference.getStateVector(r)->getData()[c]));
    return worst;
}

// The time of each row in order. Comparing two of these lists with EXPECT_EQ checks the number of
// rows and demands exactly equal times, with no tolerance.
std::vector<double> times(const Storage& s) {
    std::vector<double> t;
    for (int r = 0; r < s.getSize(); ++r) t.push_back(s.getStateVector(r)->getTime());
    return t;
}

// Loads and runs a settings file with its output captured. The capture is declared first, so it
// also covers the tool's destruction at the end of the statement below. An error from loading or
// running passes on to the test and fails it.
void runQuietly(const std::string& settingsFile) {
    CoutCapture out;
    makeToolFromSettingsFile(settingsFile, true)->run();
}

/** Writes a lab's settings file of the given elements into dir. */
std::string writeLabSettings(const TempDir& dir, const std::string& name, const std::string& elements) {
    const std::string file = dir.file(name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its name is returned. Writing the same name again replaces the contents, which the
    // loops over cases rely on.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"30000\">\n"
                        << "\t<InverseDynamicsTool name=\"trial\">\n"
                        << elements << "\t</InverseDynamicsTool>\n</OpenSimDocument>\n";
    return file;
}

// One element on its own line, indented as a child of InverseDynamicsTool. The value goes in
// unescaped, so it must not contain characters that XML reserves.
std::string element(const std::string& tag, const std::string& value) {
    return "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
}

/** The arm's elements, with absolute paths, and extra ones. */
std::string armElements(const std::string& extra = "") {
    // Only the results directory is relative: it ends up beside the settings file, and the tests
    // look for Results under _dir.
    return element("model_file", dataPath("arm26/arm26.osim")) + element("results_directory", "Results") +
           element("coordinates_file", dataPath("arm26/arm26_InverseKinematics.mot")) +
           element("lowpass_cutoff_frequency_for_coordinates", "6") + element("output_gen_force_file", "arm.sto") +
           extra;
}

// Gives each test its own temporary folder and puts the working directory back afterwards, since
// some tests change it and it belongs to the whole process.
class LabSettings : public ::testing::Test {
protected:
    void SetUp() override {
        Object::setDebugLevel(0);
        _cwd = IO::getCwd();
    }
    // Runs also after a failed assertion, and before _dir is destroyed, so the process has left
    // the temporary folder by the time that goes.
    void TearDown() override { IO::chDir(_cwd); }

    TempDir _dir;
    std::string _cwd;
};

}  // namespace

TEST_F(LabSettings, ThePlanarWalkingPipelineRunsFromAnotherFolderAndReproducesItsReference) {
    const std::string lab = copyData("v4/pipeline-gait10dof18musc", _dir, "lab");
    // The copied folder brings the reference results along. Without removing them, the file count
    // and the comparison below could pass on files this run never wrote.
    fs::remove_all(lab + "/ID/Results");
    fs::create_directory(_dir.file("elsewhere"));
    // The working directory is a sibling of the lab folder, so relative paths in the settings file
    // lead to the inputs only when resolved from that file's own folder.
    IO::chDir(_dir.file("elsewhere"));
    runQuietly("../lab/ID/walk_Setup_ID.xml");
    IO::chDir(_cwd);

    const std::string written = lab + "/ID/Results/subject01_walk_ID.sto";
    const std::string referenceFile = dataPath("v4/pipeline-gait10dof18musc/ID/Results/subject01_walk_ID.sto");
    // One table, headed as the reference is, so that scripts reading those read ours.
    EXPECT_EQ(std::distance(fs::directory_iterator(lab + "/ID/Results"), fs::directory_iterator()), 1);
    // The header includes nRows and nColumns, so this also compares the size of the tables as the
    // files state it.
    EXPECT_EQ(headerLines(written), headerLines(referenceFile));
    const Storage result(written), reference(referenceFile);
    EXPECT_EQ(result.getColumnLabels(), reference.getColumnLabels());
    EXPECT_EQ(times(result), times(reference));
    const double worst = worstShareOfColumnPeak(result, reference);
    EXPECT_LE(worst, 1e-5);
    std::cout << "[ figures  ] planar walk: worst difference " << worst << " of the column's peak" << std::endl;
}

TEST_F(LabSettings, TheArmsSettingsFileReproducesTheFilteredReference) {
    const std::string arm = copyData("arm26", _dir, "arm");
    runQuietly(arm + "/arm26_Setup_InverseDynamics.xml");
    const Storage result(arm + "/Results/arm26_InverseDynamics.sto");
    const Storage reference(dataPath("arm26/FilteredResults/arm26_InverseDynamics.sto"));
    EXPECT_EQ(result.getColumnLabels(), reference.getColumnLabels());
    EXPECT_EQ(times(result), times(reference));
    // This bound is absolute, unlike the share of the peak used for the walking trial.
    EXPECT_LE(worstDifference(result, reference), 2e-5);
}

TEST_F(LabSettings, TheOldWalkingSettingsFileGivesTheNumbersOfTheEquivalentAnalyzeToolSettings) {
    const std::string walk = copyData("subject01_walk", _dir, "walk");
    // The analyze tool's settings go into the same copied folder, so both runs read the same
    // inputs and write to the same Results folder under different file names.
    fs::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/subject01_walk_setup.xml", walk + "/walk_setup.xml");
    runQuietly(walk + "/subject01_Setup_InverseDynamics.xml");
    // The analyze tool's own file reads its motion and loads from the current folder.
    IO::chDir(walk);
    runQuietly("walk_setup.xml");
    // output_gen_force_file names the file exactly: this one has no extension.
    const Storage lab(walk + "/Results/subject01_InverseDynamics");
    const Storage analyzeTool(walk + "/Results/InverseDynamics_subject01_walk1.sto");
    EXPECT_EQ(lab.getColumnLabels(), analyzeTool.getColumnLabels());
    EXPECT_EQ(times(lab), times(analyzeTool));
    // Both tables come from this code on the same trial, so the bound is far tighter than the 1e-5
    // allowed against a stored reference.
    EXPECT_LE(worstShareOfColumnPeak(lab, analyzeTool), 1e-9);
    // The summary of a run names the one file it writes.
    EXPECT_EQ(resultFilesOf(walk + "/subject01_Setup_InverseDynamics.xml"),
              std::vector<std::string>{walk + "/Results/subject01_InverseDynamics"});
}

TEST_F(LabSettings, InputFilesAreTakenFromTheInputDirectoryAndTheResultsFolderIsMade) {
    const std::string arm = copyData("arm26", _dir, "data");
    // The model and motion exist only under data, not beside the settings file, so the run
    // succeeds only if input_directory applies to both. Neither level of out/deeper exists
    // beforehand.
    const std::string file = writeLabSettings(
        _dir, "setup.xml",
        element("model_file", "arm26.osim") + element("input_directory", "data") +
            element("results_directory", "out/deeper") + element("coordinates_file", "arm26_InverseKinematics.mot") +
            element("time_range", "0 0.5") + element("output_gen_force_file", "arm.sto"));
    runQuietly(file);
    const Storage result(_dir.file("out/deeper/arm.sto"));
    // Half a second in steps of 1/120 s is 60 steps, and with both ends included 61 rows.
    EXPECT_EQ(result.getSize(), 61);
}

TEST_F(LabSettings, TheUnitOfTheMotionIsTheSettingsElseTheHeadersElseDegrees) {
    const std::string radians = _dir.file("radians.mot"), degrees = _dir.file("degrees.mot"), silent = _dir.file("silent.mot");
    // All three files hold the same numbers, so only the header line or the setting can change the
    // outcome.
    const std::string rows = "time\tr_shoulder_elev\tr_elbow_flex\n0\t0.1\t0.2\n1\t0.1\t0.2\n";
    std::ofstream(radians) << "m\nversion=1\nnRows=2\nnColumns=3\ninDegrees=no\nendheader\n" << rows;
    std::ofstream(degrees) << "m\nversion=1\nnRows=2\nnColumns=3\ninDegrees=yes\nendheader\n" << rows;
    std::ofstream(silent) << "m\nnRows=2\nnColumns=3\nendheader\n" << rows;
    struct Case {
        std::string motion, setting;
        bool inDegrees;
    } cases[] = {{radians, "", false}, {degrees, "", true}, {silent, "", true}, {degrees, "false", false},
                 {radians, "true", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motion + " " + c.setting);
        // An empty setting leaves the element out altogether instead of writing it empty, so the
        // header decides, or the default where the header is silent.
        const std::string file = writeLabSettings(
            _dir, "unit.xml",
            element("model_file", dataPath("arm26/arm26.osim")) + element("coordinates_file", c.motion) +
                (c.setting.empty() ? "" : element("coordinates_in_degrees", c.setting)));
        CoutCapture out;
        // The tool is built but not run: the unit is already settled on its single analysis, at
        // index 0.
        const auto tool = makeToolFromSettingsFile(file, true);
        EXPECT_EQ(tool->getModel().getAnalysisSet().get(0).getInDegrees(), c.inDegrees);
    }
}

TEST_F(LabSettings, ErrorsNameTheSettingsFileAndTheElement) {
    const std::string model = element("model_file", dataPath("arm26/arm26.osim"));
    const std::string motion = element("coordinates_file", dataPath("arm26/arm26_InverseKinematics.mot"));
    // The elements to write, and the pieces of text that the error must contain.
    struct Case {
        std::string elements;
        std::vector<std::string> said;
    } cases[] = {
        {motion, {"<model_file> is missing or empty"}},
        {element("model_file", "  ") + motion, {"<model_file> is missing or empty"}},
        {model, {"<coordinates_file> is missing or empty"}},
        {model + motion + element("time_range", "0"), {"<time_range> holds \"0\", which is not two numbers"}},
        {model + motion + element("time_range", "0 one"), {"<time_range> holds \"0 one\""}},
        {model + motion + element("time_range", "0 1 2"), {"<time_range> holds \"0 1 2\""}},
        {model + motion + element("time_range", "nan 1"), {"<time_range> holds \"nan 1\""}},
        {model + element("coordinates_file", "walk.mot"),
         {"<coordinates_file> names \"walk.mot\", which is not in the folder \"" + _dir.path() + "\""}},
        {element("model_file", "../arm.osim") + motion,
         {"<model_file> names \"../arm.osim\", which is not in the folder \"" + fs::path(_dir.path()).parent_path().string() + "\""}},
        {model + motion + element("joints_to_report_body_forces", "r_shoulder r_wrist"),
         {"<joints_to_report_body_forces> names \"r_wrist\", which is not a joint of model \"arm26\""}},
        {model + motion + element("output_gen_force_file", "arm.sto") +
             element("joints_to_report_body_forces", "All") + element("output_body_forces_file", "./arm.sto"),
         {"<output_body_forces_file> names \"./arm.sto\", the file of the generalized forces"}},
        {model + motion + element("input_directory", "in") + element("external_loads_file", "grf.xml"),
         {"<external_loads_file> names \"grf.xml\", which is not in the folder \"" + _dir.file("in") + "\""}},
        // Not every input missing from a folder that is not there: the folder itself.
        {model + motion + element("input_directory", "nowhere") + element("external_loads_file", "grf.xml"),
         {"<input_directory> names \"nowhere\", which does not exist (\"" + _dir.file("nowhere") + "\")"}},
    };
    // This folder exists but is empty, so its case gets past the folder check and fails on the
    // missing loads file. The folder "nowhere" is deliberately not created.
    fs::create_directory(_dir.file("in"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        const std::string file = writeLabSettings(_dir, "bad.xml", c.elements);
        CoutCapture out;
        // Nothing is run here, so each of these errors has to come up while the tool is being
        // made.
        const std::string message = messageOf([&] { makeToolFromSettingsFile(file, true); });
        EXPECT_THAT(message, HasSubstr("settings file \"" + file + "\""));
        for (const std::string& s : c.said) EXPECT_THAT(message, HasSubstr(s));
    }
}

TEST_F(LabSettings, UnmatchedExclusionsAreWarningsAndTheRunGoesOnWithTheJointLoadsItAskedFor) {
    const std::string file = writeLabSettings(
        _dir, "setup.xml",
        armElements(element("forces_to_exclude", "Muscles actuators ALL TRIlong elbow_spring") +
                    element("joints_to_report_body_forces", "r_elbow r_shoulder") +
                    element("output_body_forces_file", "body_forces.sto") + element("time_range", "0 0.1") +
                    element("report_what", "x")));
    CoutCapture out;
    makeToolFromSettingsFile(file, true)->run();
    const std::string text = out.text();
    // One warning is for elbow_spring and one for report_what. The group names and TRIlong match
    // whatever their case and add none.
    EXPECT_EQ(out.count("WARNING"), 2) << text;
    EXPECT_THAT(text, HasSubstr("<forces_to_exclude> in settings file \"" + file +
                                "\" names \"elbow_spring\", which is neither a force of model"));
    EXPECT_THAT(text, HasSubstr("unknown element <report_what> ignored"));
    const Storage forces(_dir.file("Results/arm.sto"));
    const Storage loads(_dir.file("Results/body_forces.sto"));
    EXPECT_EQ(times(loads), times(forces));
    const Array<std::string>& labels = loads.getColumnLabels();
    // Time plus six columns, three forces and three moments, for each of two joints: 1 + 2 * 6 =
    // 13. It is an ASSERT because the labels are indexed up to 12 below.
    ASSERT_EQ(labels.getSize(), 13);
    // Joints come in the order the settings list them: r_elbow in columns 1 to 6, r_shoulder in 7
    // to 12.
    EXPECT_EQ(labels[1], "r_elbow_on_r_ulna_radius_hand_in_ground_fx");
    EXPECT_EQ(labels[12], "r_shoulder_on_r_humerus_in_ground_mz");
    EXPECT_EQ(headerLines(_dir.file("Results/body_forces.sto")),
              (std::vector<std::string>{"Joint Loads", "version=1", "nRows=" + std::to_string(loads.getSize()),
                                        "nColumns=13", "inDegrees=no", "endheader"}));

    // Without a file name the table goes beside the generalized forces.
    const std::string unnamed = writeLabSettings(
        _dir, "unnamed.xml", armElements(element("joints_to_report_body_forces", "All") + element("time_range", "0 0.1")));
    // Asked before the run, so the joint loads file, which does not exist yet, must be worked out
    // from the settings: arm.sto gives arm_joint_loads.sto.
    EXPECT_EQ(resultFilesOf(unnamed), (std::vector<std::string>{_dir.file("Results/arm.sto"),
                                                                _dir.file("Results/arm_joint_loads.sto")}));
    runQuietly(unnamed);
    EXPECT_TRUE(fs::exists(_dir.file("Results/arm_joint_loads.sto")));
}

TEST_F(LabSettings, ExcludedForcesAreDisabledByNameOrGroupInAnyCase) {
    // The arm has six forces, all of them muscles, so each group name disables 6. Names match in
    // any case but otherwise in full: "trilong bic_long" disables only TRIlong, because the
    // underscore keeps bic_long from matching BIClong.
    struct Case {
        const char* exclude;
        int disabled;
    } cases[] = {{"", 0}, {"muscles", 6}, {"All", 6}, {"ACTUATORS", 6}, {"trilong bic_long", 1}, {"TRIlong BIClong", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exclude);
        const std::string file = writeLabSettings(_dir, "setup.xml", armElements(element("forces_to_exclude", c.exclude)));
        CoutCapture out;
        const auto tool = makeToolFromSettingsFile(file, true);
        // A reference into the tool's own model, so the tool is held in a variable while the
        // forces are counted.
        const ForceSet& forces = tool->getModel().getForceSet();
        int disabled = 0;
        for (int i = 0; i < forces.getSize(); ++i) disabled += forces.get(i).isDisabled() ? 1 : 0;
        EXPECT_EQ(disabled, c.disabled);
    }
}

TEST_F(LabSettings, AFileOfNeitherKindSaysWhichElementsItCouldHold) {
    const std::string file = _dir.file("other.xml");
    // Well-formed XML with a tool element of another type, so the error concerns the kind of file
    // and not its syntax.
    std::ofstream(file) << "<OpenSimDocument Version=\"30000\"><ScaleTool name=\"s\"/></OpenSimDocument>\n";
    const std::string message = messageOf([&] { makeToolFromSettingsFile(file, true); });
    EXPECT_THAT(message, HasSubstr("holds no element of type \"AnalyzeToolQar\""));
    EXPECT_THAT(message, HasSubstr("\"InverseDynamicsTool\""));
}
