// Easy mistakes that used to give wrong moments with no word: angles read in the other unit, a
// time range outside the recording, the tool's and the analysis's cut-offs differing, and an
// initial time after the final one. Each now prints one "WARNING: " line naming the file and what
// to check (at debug level 0, results unchanged), or, for the time range reversed, fails without
// writing anything.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <MotionChecks.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::occurrences;
using torvane_test::TempDir;
using torvane_test::readText;

namespace {

const double kPi = 3.14159265358979323846;

//----------------------------------------------------------------------------------------------
// The rule on angle sizes, on the real data and on the walking trial's mistakes
//----------------------------------------------------------------------------------------------

/** Multiplies the value columns of the model's rotational coordinates. */
void scaleAngles(const Model& model, Storage& motion, double factor) {
    // Label 0 is the time, so the search starts at 1 and label j belongs to value column j - 1.
    // With time, hip_flexion, knee_angle, the knee is label 2 and column 1.
    const Array<std::string>& labels = motion.getColumnLabels();
    for (int c = 0; c < model.getCoordinateSet().getSize(); ++c) {
        const Coordinate& coordinate = model.getCoordinateSet().get(c);
        // Translations are lengths and have no angle unit, so they keep their values whatever the
        // factor.
        if (coordinate.getMotionType() != Coordinate::Rotational) continue;
        for (int j = 1; j < labels.getSize(); ++j)
            if (labels[j] == coordinate.getName()) motion.multiplyColumn(j - 1, factor);
    }
}

// Tells whether the unit rule has anything to judge in this pair of files. Names must match
// exactly, and contains() is asked before get() so that a column unknown to the model is never
// looked up.
bool namesARotationalCoordinate(const Model& model, const Storage& motion) {
    const Array<std::string>& labels = motion.getColumnLabels();
    for (int j = 1; j < labels.getSize(); ++j)
        if (model.getCoordinateSet().contains(labels[j]) &&
            model.getCoordinateSet().get(labels[j]).getMotionType() == Coordinate::Rotational)
            return true;
    return false;
}

TEST(AngleUnits, EveryMotionOfTheSharedDataPassesInItsOwnUnitAndIsCaughtInTheOther) {
    // Models and motions are gathered apart and then tried in all combinations, so a new data file
    // is covered without being listed here.
    std::vector<std::string> models, motions;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TORVANE_DATA)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".osim") models.push_back(entry.path().string());
        if (ext == ".mot" || ext == ".sto") motions.push_back(entry.path().string());
    }
    std::set<std::string> checked;
    CoutCapture quiet;  // model loading speaks of what it leaves out
    for (const std::string& modelFile : models) {
        std::unique_ptr<Model> model;
        try {
            model.reset(new Model(modelFile));
        } catch (const Exception&) {
            // A skipped model would also skip its checks without a word; the list of required
            // pairs at the end guards against that.
            continue;  // a model generation this build does not read
        }
        for (const std::string& motionFile : motions) {
            const Storage file(motionFile);
            // A file without a rotational coordinate of this model, such as one of forces, would
            // pass with nothing examined, so it is left out and not recorded as checked.
            if (!namesARotationalCoordinate(*model, file)) continue;
            const std::string pair = std::filesystem::path(modelFile).filename().string() + " with " +
                                     std::filesystem::path(motionFile).filename().string();
            // This copy is what a correct reading gives: values in degrees are converted, and
            // values already in radians stay. The rule must find nothing in it.
            Storage radians(file);
            if (file.isInDegrees()) scaleAngles(*model, radians, kPi / 180);
            EXPECT_EQ(findAngleUnitMismatch(*model, radians), "") << pair;
            // The other unit: degrees taken as radians, or radians converted a second time.
            Storage wrong(file);
            // The raw values are right only if they are in radians, so a file in degrees is
            // already wrong untouched: 60 degrees stands as 60 radians. A file in radians is
            // spoiled by one conversion, which turns 1 rad into 0.0175.
            if (!file.isInDegrees()) scaleAngles(*model, wrong, kPi / 180);
            const std::string finding = findAngleUnitMismatch(*model, wrong);
            EXPECT_NE(finding.find(file.isInDegrees() ? "look like degrees taken as radians"
                                                      : "look like radians converted from degrees a second time"),
                      std::string::npos)
                << pair << " read in the other unit: \"" << finding << "\"";
            // Radians converted once more, whatever the file's own unit.
            scaleAngles(*model, radians, kPi / 180);
            EXPECT_NE(findAngleUnitMismatch(*model, radians).find("a second time"), std::string::npos) << pair;
            // Pairs are kept by file name without folder, in a set, so a name found in two folders
            // still counts once in the check below.
            checked.insert(pair);
        }
    }
    for (const char* pair : {"subject01.osim with subject01_walk1_ik.mot", "arm26.osim with arm26_InverseKinematics.mot",
                             "double_pendulum.osim with double_pendulum_states.sto",
                             "subject01.osim with subject01_walk_IK.mot"})
        EXPECT_EQ(checked.count(pair), 1u) << pair << " was not checked";
}

TEST(AngleUnits, TheWalkingTrialsMistakesAreNamedByCoordinateAndSize) {
    CoutCapture quiet;
    const Model model(dataPath("subject01_walk/subject01.osim"));
    // in_degrees false on the trial in degrees: the knee at 71.8 "radians".
    const Storage degrees(dataPath("subject01_walk/subject01_walk1_ik.mot"));
    // Both limits are passed: a full turn is 6.28 rad and twice the knee's range is 4.18 rad,
    // while the raw 71.8 is far above either.
    EXPECT_EQ(findAngleUnitMismatch(model, degrees),
              "knee_angle_l reaches 71.8 rad, more than a full turn and more than twice its range in the model "
              "(2.09): the angles look like degrees taken as radians");
    // The trial in radians converted from degrees again: the knee at 1.25 degrees.
    Storage twice(degrees);
    // The trial is in degrees, so the first factor converts it properly and the second is the
    // mistake: 71.8 becomes 1.25 and then 0.0219, the two figures in the message.
    scaleAngles(model, twice, kPi / 180 * kPi / 180);
    EXPECT_EQ(findAngleUnitMismatch(model, twice),
              "no angle exceeds 0.0219 rad (1.25 degrees, knee_angle_l), and read in degrees every angle would lie "
              "within the model's ranges: the angles look like radians converted from degrees a second time");
    // A still motion, or one without the model's angles, says nothing.
    Storage still(twice);
    // A factor of 0 leaves all angles at zero. Such a motion is tiny in either unit, so its size
    // is no evidence of a mistake.
    scaleAngles(model, still, 0);
    EXPECT_EQ(findAngleUnitMismatch(model, still), "");
    EXPECT_EQ(findAngleUnitMismatch(model, Storage(dataPath("subject01_walk/subject01_walk1_grf.mot"))), "");
}

TEST(AngleUnits, HeadersDeclareTheirUnitByEitherLine) {
    struct Case {
        std::string file, declaration;
    };
    // The expected text is the header's own line, word for word, in either of its two forms. A
    // header without such a line gives an empty string, not an assumed unit.
    for (const Case& c : std::vector<Case>{{"subject01_walk/subject01_walk1_ik.mot", "Angles are in degrees."},
                                            {"arm26/arm26_InverseKinematics.mot", "inDegrees=yes"},
                                            {"models/double_pendulum_states.sto", "inDegrees=no"},
                                            {"arm26/std_arm26_InverseDynamics.sto", ""}}) {
        const Storage file(dataPath(c.file));
        EXPECT_EQ(file.getUnitsDeclaration(), c.declaration) << c.file;
        // The declaration has to survive copying, since a check may be given a copy of the storage
        // rather than the one that was read.
        EXPECT_EQ(Storage(file).getUnitsDeclaration(), c.declaration) << c.file;
    }
    const Storage degrees(dataPath("arm26/arm26_InverseKinematics.mot"));
    // The second argument tells whether the file is being read in degrees. Agreement gives an
    // empty string, and disagreement a phrase that quotes the header, ready to be set into a
    // longer warning.
    EXPECT_EQ(findDeclaredUnitMismatch(degrees, true), "");
    EXPECT_EQ(findDeclaredUnitMismatch(degrees, false), "its header declares degrees (\"inDegrees=yes\")");
    // The arm's reference result says nothing, so nothing is declared against.
    EXPECT_EQ(findDeclaredUnitMismatch(Storage(dataPath("arm26/std_arm26_InverseDynamics.sto")), true), "");
}

//----------------------------------------------------------------------------------------------
// The planar leg run with each mistake
//----------------------------------------------------------------------------------------------

struct Registered {
    // Registration sits in a constructor so that a static object in SetUp can run it once for the
    // whole process, before the first settings file that names the analysis is read.
    Registered() { InverseDynamicAnalysisQar::registerTypes(); }
};

// The value is set between blanks, yet the messages expected below quote the paths without them,
// so the tests also depend on the reader trimming its values.
std::string element(const std::string& tag, const std::string& value) {
    return "<" + tag + "> " + value + " </" + tag + ">\n";
}

/** The leg's closed-form motion from t0 to t1 at a rate (Hz), angles in degrees times scale,
 * with the header's unit line (none when empty); times written with 8 decimals. */
std::string writeLegMotion(const TempDir& dir, const std::string& name, double scale, const std::string& unitLine,
                           double t0 = 0, double t1 = 2.5, double rate = 100) {
    // Both ends are recorded, hence the added row: 2.5 s at 100 Hz gives 251 rows. Rounding rather
    // than truncating keeps a product such as 249.9999 from losing one.
    const int rows = static_cast<int>(std::lround((t1 - t0) * rate)) + 1;
    std::ostringstream out;
    out << "Coordinates\nversion=1\nnRows=" << rows << "\nnColumns=3\n";
    // An empty unit line is left out altogether, which gives a header that declares nothing,
    // unlike one that declares the wrong unit.
    if (!unitLine.empty()) out << unitLine << "\n";
    out << "endheader\ntime\thip_flexion\tknee_angle\n";
    out.precision(8);
    for (int i = 0; i < rows; ++i) {
        // Each time is worked out from its row number and not by adding steps, so rounding does
        // not build up along the file.
        const double t = t0 + i / rate;
        const double w = 2 * kPi * 0.8 * t;
        // At 0.8 Hz the hip swings between -30 and 30 degrees and the knee between -10 at time 0
        // and -80 at 0.625 s. The 80 rad and 1.4 degrees in the expected warnings come from that
        // deepest flexion.
        out << std::fixed << t << "\t" << 30 * std::sin(w) * scale << "\t" << (-45 + 35 * std::cos(w)) * scale << "\n";
    }
    const std::string file = dir.file(name);
    std::ofstream(file) << out.str();
    return file;
}

// The settings of one run, with defaults that give no warning once both files are in degrees. The
// first file is the tool's coordinates and the second the analysis's kinematics, so Trial{a, b}
// can put a mistake in either one alone.
struct Trial {
    std::string coordinates, kinematics;
    // Applies to the analysis's kinematics only; the tool's coordinates file has no such switch in
    // these settings.
    bool inDegrees = true;
    // Cut-offs and times are strings so that they reach the file exactly as typed. A cut-off of -1
    // means no filtering, and the two normally agree so that the tool and the analysis share the
    // same times.
    std::string toolCutoff = "6", analysisCutoff = "6";
    std::string initialTime = "0.5", finalTime = "2";
    // Becomes part of the result file names, as in InverseDynamics_leg.sto, so runs sharing a
    // results folder need different tags to keep their results apart.
    std::string tag = "leg";
    /** A Kinematics analysis beside the inverse dynamics: results computed from the tool's states. */
    bool kinematicsAnalysis = false;
};

std::string writeSettings(const TempDir& dir, const std::string& name, const Trial& t) {
    // The name serves as both the file name and the tool's name. The relative "Results" folder
    // ends up inside dir, where the tests look for it.
    const std::string file = dir.file(name + ".xml");
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << name << "\">\n"
                        << element("model_file", std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg.osim")
                        << element("results_directory", "Results") << element("initial_time", t.initialTime)
                        << element("final_time", t.finalTime) << element("coordinates_file", t.coordinates)
                        << element("lowpass_cutoff_frequency_for_coordinates", t.toolCutoff)
                        << "<AnalysisSet name=\"Analyses\"><objects>\n"
                        << (t.kinematicsAnalysis ? "<Kinematics name=\"angles\"><on> true </on></Kinematics>\n" : "")
                        << "<InverseDynamicAnalysisQar name=\"ID\">\n"
                        << element("in_degrees", t.inDegrees ? "true" : "false")
                        << element("output_gen_force_file", t.tag) << element("input_kinematics_file", t.kinematics)
                        << element("lowpass_cutoff_frequency_for_kinematics", t.analysisCutoff)
                        << "</InverseDynamicAnalysisQar>\n</objects><groups/></AnalysisSet>\n"
                        << "</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

/** Runs a settings file at debug level 0; what it printed, and the error when it failed. */
struct Outcome {
    // An empty error means that the run threw nothing.
    std::string out, error;
};
// The level is set to 0 here on each call, so a test that needs another level cannot use this
// helper and has to drive the tool itself.
Outcome run(const std::string& settingsFile) {
    Object::setDebugLevel(0);
    Outcome outcome;
    // The capture is opened before the try block and outlives it, so what was printed before a
    // failure is kept along with the error.
    CoutCapture capture;
    try {
        AnalyzeToolQar tool(settingsFile, true);
        tool.run();
    } catch (const Exception& e) {
        // Only the library's own exceptions become an outcome. Any other kind passes through and
        // fails the test that called.
        outcome.error = e.getMessage();
    }
    outcome.out = capture.text();
    return outcome;
}

// Takes only lines that begin with the prefix, so a warning mentioned in mid-line does not count,
// and one broken over two lines would count once with its second part lost to the fragment checks.
std::vector<std::string> warnings(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("WARNING: ", 0) == 0) lines.push_back(line);
    return lines;
}

class SilentMistakes : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static is built the first time control reaches it, so later tests of
        // this fixture skip the registration.
        static Registered registered;
        // The working directory belongs to the process, so it is saved before a run can move it.
        _cwd = IO::getCwd();
        degrees = writeLegMotion(_dir, "leg_deg.mot", 1, "inDegrees=yes");
    }
    void TearDown() override {
        // Reset here and not at the end of a test, because a failed ASSERT leaves the test body
        // early but still comes through TearDown.
        Object::setDebugLevel(0);
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // temporary folder by the time _dir goes away.
        IO::chDir(_cwd);
    }
    std::string _cwd;
    TempDir _dir;
    // The path of the well-formed motion file, not a number: the correct input that the tests pair
    // with a faulty one.
    std::string degrees;
};

TEST_F(SilentMistakes, EachMistakeGivesOneWarningNamingItsFileAndWhatToCheckAndTheRunStillSucceeds) {
    const double radian = kPi / 180;
    const std::string radians = writeLegMotion(_dir, "leg_rad.sto", radian, "inDegrees=no");
    const std::string silentDegrees = writeLegMotion(_dir, "leg_deg_silent.sto", 1, "");
    const std::string late = writeLegMotion(_dir, "leg_late.mot", 1, "inDegrees=yes", 0.5, 2.5);
    // Starting near the knee's deepest flexion: the filter's mirrored padding reaches twice it.
    const std::string lateRadians = writeLegMotion(_dir, "leg_late_rad.sto", radian, "inDegrees=no", 0.5, 2.5);
    // One scenario: its name, the run's settings and what the warning must say. The name is more
    // than a label, since the number of lines expected below is worked out from it.
    struct Case {
        std::string name;
        Trial trial;
        std::vector<std::string> expected;  // fragments of the one warning line; none: no warning
    };
    std::vector<Case> cases;
    cases.push_back({"consistent", {degrees, degrees}, {}});
    {
        Trial t{degrees, degrees};
        // The header says degrees and the values reach 80, so both kinds of evidence, the
        // declaration and the size, must appear in the one line.
        t.inDegrees = false;
        cases.push_back({"in_degrees false on a motion declared in degrees", t,
                         {"InverseDynamicAnalysisQar: kinematics file \"" + degrees + "\" is read in radians",
                          "its header declares degrees (\"inDegrees=yes\")", "look like degrees taken as radians",
                          "Check in_degrees."}});
    }
    {
        Trial t{degrees, silentDegrees};
        // With no unit line in the header, the size of the angles is all there is to go by, and it
        // must be enough for a warning.
        t.inDegrees = false;
        cases.push_back({"in_degrees false on a motion in degrees that says nothing", t,
                         {"kinematics file \"" + silentDegrees + "\" is read in radians (in_degrees false): "
                          "knee_angle reaches 80 rad",
                          "look like degrees taken as radians. Check in_degrees."}});
    }
    cases.push_back({"in_degrees left true on a motion declared in radians",
                     {degrees, radians},
                     {"kinematics file \"" + radians + "\" is read in degrees (in_degrees true): its header declares "
                      "radians (\"inDegrees=no\"); and no angle exceeds",
                      "converted from degrees a second time. Check in_degrees."}});
    {
        Trial t{radians, degrees};
        // The Kinematics analysis makes a result depend on the tool's own angles. Without it the
        // same coordinates file must raise nothing, as a later case shows.
        t.kinematicsAnalysis = true;
        cases.push_back({"a coordinates file declared in radians, with results computed from the tool's states", t,
                         {"AnalyzeToolQar: coordinates file \"" + radians + "\" (coordinates_file is always read in "
                          "degrees): its header declares radians (\"inDegrees=no\"), so the angles come out 57.3 "
                          "times too small; write them in degrees; and no angle exceeds",
                          "It affects the results of Kinematics \"angles\", which are computed from these states."}});
    }
    {
        Trial t{lateRadians, late};
        // The recorded peak of 80 degrees is 1.396 in radians; taken as degrees and converted
        // again it is 0.0244 rad. Had the padded rows been measured as well, a larger figure would
        // stand in the message.
        t.kinematicsAnalysis = true;
        cases.push_back({"a coordinates file declared in radians, sized by its recorded rows, not by the padding", t,
                         {"coordinates file \"" + lateRadians + "\"",
                          "; and no angle exceeds 0.0244 rad (1.4 degrees, knee_angle), and read in degrees"}});
    }
    // The inverse dynamics takes only the times of the tool's states: no result depends on their unit.
    cases.push_back({"a coordinates file declared in radians, with only the inverse dynamics's own kinematics",
                     {radians, degrees},
                     {}});
    {
        Trial t{late, late};
        // The run starts 0.3 s before the recording, far beyond the half sample of 0.005 s that is
        // tolerated at 100 Hz. Both files start late, so the tool and the analysis each have
        // reason to warn.
        t.initialTime = "0.2";
        cases.push_back({"an initial time before the recording, filtered", t,
                         {"the run starts at 0.2, before the first time 0.5 recorded in", "\"" + late + "\"",
                          "before 0.5 come from the filter's padding", "check initial_time and final_time"}});
    }
    {
        Trial t{degrees, degrees};
        t.finalTime = "3";
        // Without the filter there is no padding to draw on, so the warning has to give a
        // different source for the rows after 2.5 s: the last recorded row held on.
        t.toolCutoff = t.analysisCutoff = "-1";
        cases.push_back({"a final time after the recording, unfiltered", t,
                         {"the run ends at 3, after the last time 2.5 recorded in",
                          "its rows after 2.5 take the values of the row recorded at 2.5"}});
    }
    {
        Trial t{degrees, degrees};
        // Only one side is filtered, so the tool's states and the analysis's kinematics no longer
        // lie on the same times. Neither file is at fault, and the warning must name both cut-offs
        // instead.
        t.analysisCutoff = "-1";
        cases.push_back({"the tool's coordinates filtered, the analysis's kinematics not", t,
                         {"InverseDynamicAnalysisQar: the state at time", "takes the kinematics of time",
                          "from \"" + degrees + "\"",
                          "Give the tool's lowpass_cutoff_frequency_for_coordinates and this analysis's "
                          "lowpass_cutoff_frequency_for_kinematics (-1) the same value"}});
    }

    int k = 0;
    for (const Case& c : cases) {
        Trial trial = c.trial;
        // A tag of its own for each case means that the file looked for below can only come from
        // this run and not from an earlier case in the same folder.
        trial.tag = "case" + std::to_string(k++);
        const Outcome outcome = run(writeSettings(_dir, trial.tag, trial));
        EXPECT_EQ(outcome.error, "") << c.name;
        EXPECT_TRUE(std::filesystem::exists(_dir.file("Results/InverseDynamics_" + trial.tag + ".sto"))) << c.name;
        const std::vector<std::string> lines = warnings(outcome.out);
        // The "initial time" case warns once for the tool's file and once for the analysis's.
        const std::size_t expectedLines = c.expected.empty() ? 0 : c.name.find("initial time") != std::string::npos ? 2 : 1;
        // A wrong count ends the whole test here, because the checks that follow compare the
        // fragments with each line found. In the two-line case the fragments must therefore fit
        // both the tool's and the analysis's wording.
        ASSERT_EQ(lines.size(), expectedLines) << c.name << ":\n" << outcome.out;
        for (const std::string& line : lines)
            for (const std::string& fragment : c.expected)
                EXPECT_NE(line.find(fragment), std::string::npos) << c.name << ": \"" << fragment << "\" not in\n"
                                                                  << line;
    }
}

TEST_F(SilentMistakes, ALongRecordingFilteredAndRunFromEndToEndGivesNoWarning) {
    // 60 Hz times written with 8 decimals: the filter's resampled grid drifts from them by its
    // rounding, over a minute of recording by more than a microsecond, but by far less than a sample.
    const std::string minute = writeLegMotion(_dir, "minute.mot", 1, "inDegrees=yes", 0, 60, 60);
    Trial t{minute, minute};
    // The run asks for exactly the recorded span, so any drift at either end falls outside it and
    // only the tolerance prevents a warning.
    t.initialTime = "0";
    t.finalTime = "60";
    const Outcome outcome = run(writeSettings(_dir, "minute", t));
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(warnings(outcome.out).empty()) << outcome.out;
    // The file carries the default tag "leg", as the trial above sets none. Its first time would
    // be 0 without drift, so a value beyond a microsecond proves that the tolerance was really put
    // to use.
    const Storage q(_dir.file("Results/Q_leg.sto"));
    EXPECT_GT(std::fabs(q.getFirstTime()), 1e-6) << "the grid drifts; the test would not show the tolerance";
}

TEST(TimesOutsideRecording, AreThoseMoreThanHalfASampleOutsideAndSayWhereTheirRowsComeFrom) {
    const std::string file = "coordinates file \"walk.mot\"";
    // The arguments are the run's start and end, the recording's first and last time, the sample
    // interval, whether the motion is filtered, and the words for the file. Here the start is 3e-6
    // s early, within half of 1/60 s, that is 0.0083 s.
    EXPECT_EQ(findTimesOutsideRecording(0.499997, 1.6, 0.5, 1.6, 1 / 60.0, true, file), "");
    // Starting 0.01 s early is just over the 0.0083 s allowed. The end falls on the last recorded
    // time, so only the start is reported.
    EXPECT_EQ(findTimesOutsideRecording(0.49, 1.6, 0.5, 1.6, 1 / 60.0, true, file),
              "the run starts at 0.49, before the first time 0.5 recorded in " + file +
                  ": its rows before 0.5 come from the filter's padding (the recording mirrored), not from the "
                  "recording");
    // An interval of 0 leaves no tolerance. Both ends miss here, so the two findings are joined by
    // a semicolon, start first.
    EXPECT_EQ(findTimesOutsideRecording(0.2, 1.7, 0.5, 1.6, 0, false, file),
              "the run starts at 0.2, before the first time 0.5 recorded in " + file +
                  ": its rows before 0.5 take the values of the row recorded at 0.5; the run ends at 1.7, after the "
                  "last time 1.6 recorded in " + file + ": its rows after 1.6 take the values of the row recorded at 1.6");
    // A range wholly after the recording (or wholly before it) has no recorded row at all.
    EXPECT_EQ(findTimesOutsideRecording(10, 12, 0.5, 4, 1 / 60.0, true, file),
              "the run from 10 to 12 lies wholly outside the times 0.5 to 4 recorded in " + file +
                  ", so none of its rows is recorded; the run ends at 12, after the last time 4 recorded in " + file +
                  ": its rows after 4 come from the filter's padding (the recording mirrored), not from the recording");
    // Searching backwards from position 0 can match only at the very beginning, so this fixes the
    // opening words and leaves the rest of the message open.
    EXPECT_EQ(findTimesOutsideRecording(0, 0.3, 0.5, 4, 0, false, file).rfind(
                  "the run from 0 to 0.3 lies wholly outside the times 0.5 to 4 recorded in " + file + ", so none", 0),
              0u);
}

TEST_F(SilentMistakes, AWarningLeavesTheResultsAsTheyWouldBeWithoutIt) {
    // The same values in radians, once declared as such and once declared wrongly as degrees: the
    // analysis reads both in radians, warns about the second only, and computes the same moments.
    const double radian = kPi / 180;
    const std::string honest = writeLegMotion(_dir, "honest.sto", radian, "inDegrees=no");
    const std::string mislabelled = writeLegMotion(_dir, "mislabelled.sto", radian, "inDegrees=yes");
    std::string tables[2];
    int k = 0;
    for (const std::string& kinematics : {honest, mislabelled}) {
        Trial t{degrees, kinematics};
        // Both files are read in radians, which suits the values in both; the only thing that
        // differs is the header line.
        t.inDegrees = false;
        t.tag = "same" + std::to_string(k);
        const Outcome outcome = run(writeSettings(_dir, t.tag, t));
        ASSERT_EQ(outcome.error, "");
        // The counter is still the index of the current file here: 0 for the honest one, 1 for the
        // mislabelled one. It moves on only when the table is stored below.
        EXPECT_EQ(warnings(outcome.out).size(), k == 0 ? 0u : 1u) << outcome.out;
        tables[k++] = readText(_dir.file("Results/InverseDynamics_" + t.tag + ".sto"));
    }
    // Two empty texts would also be equal, so the comparison needs this check to mean anything.
    ASSERT_FALSE(tables[0].empty());
    EXPECT_EQ(tables[0], tables[1]);
}

TEST_F(SilentMistakes, AnInitialTimeAfterTheFinalTimeIsAnErrorNamingBothAndWritesNothing) {
    Trial good{degrees, degrees};
    // An ordinary run comes first, so that there are earlier results for the failing run to leave
    // alone.
    ASSERT_EQ(run(writeSettings(_dir, "leg", good)).error, "");
    const std::string result = _dir.file("Results/InverseDynamics_leg.sto");
    const std::string before = readText(result);
    // With the file's time an hour in the past, a rewrite of the very same bytes would still be
    // noticed.
    std::filesystem::last_write_time(result, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = std::filesystem::last_write_time(result);

    Trial reversed = good;
    reversed.initialTime = "1.5";
    reversed.finalTime = "0.5";
    // The tag is left at "leg", so this run would write to the same result file if it got that
    // far.
    const std::string settings = writeSettings(_dir, "leg_reversed", reversed);
    // The tool is driven directly here, because run() would set the level back to 0.
    Object::setDebugLevel(3);  // intermediate tables are not written either
    Outcome outcome;
    {
        // The inner block ends the capture before the expectations, so their failure messages go
        // to the real output.
        CoutCapture capture;
        try {
            AnalyzeToolQar tool(settings, true);
            tool.run();
        } catch (const Exception& e) {
            outcome.error = e.getMessage();
        }
    }
    EXPECT_EQ(outcome.error, "AnalyzeToolQar.run: ERROR- initial_time 1.5 is after final_time 0.5 in settings file \"" +
                                 settings + "\"; nothing was run and no results were written.");
    EXPECT_EQ(readText(result), before);
    EXPECT_EQ(std::filesystem::last_write_time(result), stamp);
    std::size_t files = 0;
    // Only plain files directly in the folder are counted, each true adding 1. The Results folder
    // is not one of them, so its contents are covered by the checks on the result file above.
    for (const auto& entry : std::filesystem::directory_iterator(_dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u) << "only the motion and the two settings files";
}

// A time written twice (a row copied by hand, times rounded too coarsely) once failed deep in
// the splines of the padded motion, at a time the recording does not hold.
TEST_F(SilentMistakes, TimesThatDoNotIncreaseAreAnErrorNamingTheFileTheRowAndTheTimes) {
    std::string text = readText(degrees);
    // Rows are counted from 1 and start at time 0, so at 100 Hz row 20 holds 0.19 and row 19 holds
    // 0.18. The line break and the tab tie the match to a whole time field at the start of a row.
    const std::string row20 = "\n0.19000000\t", row19 = "\n0.18000000\t";
    ASSERT_NE(text.find(row20), std::string::npos);
    // Only the time of row 20 changes; its angles stay, so the row is not a copy of row 19 and the
    // repeated time is the one fault.
    text.replace(text.find(row20), row20.size(), row19);
    const std::string repeated = _dir.file("leg_repeated.mot");
    std::ofstream(repeated) << text;
    const std::string fault = ": the time 0.18 of row 20 does not come after the time 0.18 of row 19; the times of a "
                              "motion must increase.";
    // The fault must be caught with and without filtering, so the check cannot be left to the code
    // that pads and splines the motion.
    for (const char* cutoff : {"6", "-1"}) {
        // The bad file is given to one reader at a time, with a sound file for the other, so the
        // error shows which of the two noticed it. The openings of the two messages differ, but
        // the part naming row and times is the same.
        Trial asCoordinates{repeated, degrees};
        asCoordinates.toolCutoff = asCoordinates.analysisCutoff = cutoff;
        EXPECT_EQ(run(writeSettings(_dir, "coordinates", asCoordinates)).error,
                  "AnalyzeToolQar.loadStatesFromFile: ERROR- coordinates file \"" + repeated + "\"" + fault)
            << "cut-off " << cutoff;
        Trial asKinematics{degrees, repeated};
        asKinematics.toolCutoff = asKinematics.analysisCutoff = cutoff;
        EXPECT_EQ(run(writeSettings(_dir, "kinematics", asKinematics)).error,
                  "InverseDynamicAnalysisQar : ERROR - kinematics file " + repeated + fault)
            << "cut-off " << cutoff;
    }
    // Checked once after all four failed runs. No run in this test succeeds, so the folder can
    // have no rightful reason to exist.
    EXPECT_FALSE(std::filesystem::exists(_dir.file("Results"))) << "nothing was written";
}

}  // namespace
