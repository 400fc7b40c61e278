// The warnings of a run where they are seen: counted in its summary, collected for the caller,
// and in a strict run fatal before anything is written; a time range that misses the recording is
// an error; no warning about the tool's motion when no result depends on it; the results folder
// checked before the computation and not left behind by a failed run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SettingsFiles.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Common/Messages.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::runCapturing;
using torvane_test::Ran;
using torvane_test::dataPath;
using torvane_test::messageOf;
using torvane_test::readText;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

// The value is pasted in as it stands, with no XML escaping, so it must hold no markup characters
// of its own.
std::string element(const std::string& tag, const std::string& value) {
    return "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
}

/** A lab's settings file for the arm, its motion and elements given, into dir. */
std::string writeArmSettings(const TempDir& dir, const std::string& name, const std::string& motion,
                             const std::string& extra = "", const std::string& results = "Results") {
    // The extra text must already be whole element lines, as element() makes them. A relative
    // results folder is looked for by the tests inside dir, beside the settings file. The unnamed
    // stream closes at the end of its statement, so the file is complete before its path is
    // returned, and writing the same name again replaces it.
    const std::string file = dir.file(name);
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"30000\">\n"
                        << "\t<InverseDynamicsTool name=\"arm\">\n"
                        << element("model_file", dataPath("arm26/arm26.osim")) << element("results_directory", results)
                        << element("coordinates_file", motion) << element("lowpass_cutoff_frequency_for_coordinates", "6")
                        << element("output_gen_force_file", "arm.sto") << extra
                        << "\t</InverseDynamicsTool>\n</OpenSimDocument>\n";
    return file;
}

/** The arm's motion in radians, its header saying so. */
std::string writeArmMotionInRadians(const TempDir& dir) {
    Storage motion(dataPath("arm26/arm26_InverseKinematics.mot"));
    // Column numbers here leave out the time column, so column 0 is the first angle and the times
    // keep their seconds.
    for (int c = 0; c < motion.getSmallestNumberOfStates(); ++c) motion.multiplyColumn(c, M_PI / 180);
    motion.setInDegrees(false);
    const std::string file = dir.file("arm_radians.mot");
    // The output precision is a setting of the whole process. It is raised so that rounding in the
    // file does not blur the later comparison with the reference moments, then put back for
    // whatever prints next.
    const int precision = IO::GetPrecision();
    IO::SetPrecision(12);
    motion.print(file);
    IO::SetPrecision(precision);
    return file;
}

class RunWarningsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debug level is global and outlives a test, so each test starts from 0 whatever ran
        // before it.
        Object::setDebugLevel(0);
    }
    TempDir _dir;
    const std::string _motion = dataPath("arm26/arm26_InverseKinematics.mot");
};

}  // namespace

TEST_F(RunWarningsTest, AStrictRunFailsAtItsFirstWarningAndLeavesTheEarlierResultsByteForByte) {
    const std::string radians = writeArmMotionInRadians(_dir);
    // One wrong setting: the motion and extra elements that cause it, a fragment of the warning it
    // must raise, and the wording that must point back to the settings.
    struct Trap {
        const char* name;
        std::string motion, extra;
        const char* warned;
        const char* names;  // the lab file's own element
    } traps[] = {
        {"radians read as degrees", radians, element("coordinates_in_degrees", "true"), "is read in degrees",
         "(coordinates_in_degrees true)"},
        {"degrees read as radians", _motion, element("coordinates_in_degrees", "false"), "is read in radians",
         "Check coordinates_in_degrees."},
        {"final time after the recording", _motion, element("time_range", "0 1.5"), "the run ends at 1.5",
         "check time_range"},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.name);
        const std::string good = writeArmSettings(_dir, "good.xml", _motion);
        // This strict run must pass without a warning. It shows that the plain settings are not
        // what stops the later run, and it leaves the result file that the later run must not
        // touch.
        Ran clean = runCapturing(good, true);
        ASSERT_EQ(clean.error, "") << clean.out;
        EXPECT_TRUE(clean.warnings.empty());
        const std::string result = _dir.file("Results/arm.sto");
        // Set back an hour, the file's time would give away even a rewrite with identical bytes.
        // The stamp is then read back from the disk, since a file system may round the time it was
        // given.
        fs::last_write_time(result, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const auto stamp = fs::last_write_time(result);
        const std::string before = readText(result);

        const std::string file = writeArmSettings(_dir, "trap.xml", trap.motion, trap.extra);
        const Ran strict = runCapturing(file, true);
        EXPECT_THAT(strict.error, HasSubstr("Strict run: ERROR- the run stops at its first warning"));
        EXPECT_THAT(strict.error, HasSubstr(trap.warned));
        EXPECT_THAT(strict.error, HasSubstr(trap.names));

        // Exactly one, because a strict run ends at its first warning; a second would mean that it
        // had gone on.
        ASSERT_EQ(strict.warnings.size(), 1u) << strict.out;
        EXPECT_NE(strict.out.find(strict.warnings[0]), std::string::npos) << "printed before the run stops";
        EXPECT_EQ(readText(result), before);
        EXPECT_EQ(fs::last_write_time(result), stamp);

        // Not strict, the same run succeeds and its summary counts what it said.
        const Ran lenient = runCapturing(file, false);
        EXPECT_EQ(lenient.error, "");
        EXPECT_THAT(lenient.out, HasSubstr(trap.names));
        // The leading space in " in_degrees" matters: without it the search would also match the
        // lab's own coordinates_in_degrees, which is allowed here.
        for (const char* theToolsOwn : {"initial_time", "final_time", " in_degrees", "_for_kinematics"})
            EXPECT_THAT(lenient.out, testing::Not(HasSubstr(theToolsOwn))) << "the analyze tool's name for it";
        ASSERT_FALSE(lenient.warnings.empty());
        EXPECT_EQ(lenient.run.warnings, lenient.warnings);
        // The summary must end with this text, in the singular for one: "; 1 warning", but "; 2
        // warnings".
        const std::string count = lenient.warnings.size() == 1 ? "; 1 warning"
                                                               : "; " + std::to_string(lenient.warnings.size()) + " warnings";
        EXPECT_EQ(lenient.run.summary.substr(lenient.run.summary.size() - count.size()), count) << lenient.run.summary;
    }
}

TEST_F(RunWarningsTest, ATimeRangeThatHoldsNoRecordedTimeIsAnErrorAndWritesNothing) {
    // Milliseconds for seconds.
    const std::string file = writeArmSettings(_dir, "ms.xml", _motion, element("time_range", "500 1000"));
    // The run is not strict, so the failure comes from the range itself and not from a warning
    // made fatal.
    const Ran ran = runCapturing(file, false);
    // Named as the lab's file names it.
    EXPECT_EQ(ran.error, "AnalyzeToolQar.loadStatesFromFile: ERROR- the time range from 500 to 1000 (time_range "
                         "of settings file \"" + file + "\") holds none of the times 0 to 1 recorded in "
                         "coordinates file \"" + _motion + "\": every row of the run would come from the filter's "
                         "padding; nothing was run and no results were written.");
    EXPECT_FALSE(fs::exists(_dir.file("Results")));
}

TEST_F(RunWarningsTest, AMotionInRadiansGivenToTheToolAndTheAnalysisGivesNoWarningAndTheReferenceMoments) {
    // The tool reads its coordinates in degrees, but the inverse dynamics takes only their times.
    const std::string file = writeArmSettings(_dir, "radians.xml", writeArmMotionInRadians(_dir));
    // Strict on purpose: a warning about the radians would end the run with an error instead of
    // passing unnoticed.
    const Ran ran = runCapturing(file, true);
    ASSERT_EQ(ran.error, "") << ran.out;
    EXPECT_TRUE(ran.warnings.empty()) << ran.out;
    const Storage result(_dir.file("Results/arm.sto"));
    const Storage reference(dataPath("arm26/FilteredResults/arm26_InverseDynamics.sto"));
    // Rows are compared by index, so the sizes must agree before the loop reads the same row of
    // both tables.
    ASSERT_EQ(result.getSize(), reference.getSize());
    double worst = 0;
    for (int r = 0; r < reference.getSize(); ++r)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::fabs(result.getStateVector(r)->getData()[c] -
                                              reference.getStateVector(r)->getData()[c]));
    // The bound is on the largest absolute difference over both moment columns and all rows, not
    // on an average.
    EXPECT_LE(worst, 2e-5);
}

TEST_F(RunWarningsTest, AnUnwritableResultsFolderFailsBeforeTheComputationNamingItAndTheReason) {
    // With a plain file standing where the parent folder should be, the results folder cannot be
    // created, and the system's reason is "Not a directory".
    std::ofstream(_dir.file("plain_file")) << "not a folder";
    const std::string file = writeArmSettings(_dir, "setup.xml", _motion, "", "plain_file/Results");
    // The check below is that a progress line is absent, which says little when the level keeps
    // progress quiet. The level is therefore raised for this run and lowered again before the
    // expectations.
    Object::setDebugLevel(1);
    const Ran ran = runCapturing(file, false);
    Object::setDebugLevel(0);
    EXPECT_THAT(ran.error, HasSubstr("could not make results directory \"plain_file/Results\": Not a directory"));
    EXPECT_EQ(ran.out.find("Executing the analyses"), std::string::npos) << "nothing was computed:\n" << ran.out;
}

TEST_F(RunWarningsTest, AFolderMadeForTheResultsOfARunThatFailsIsRemovedAgain) {
    // Reading degrees as radians is used here only as a dependable way to make a strict run fail.
    // The results path has three levels, none of which exists yet.
    const std::string file = writeArmSettings(_dir, "setup.xml", _motion, element("coordinates_in_degrees", "false"),
                                              "made/for/results");
    const Ran strict = runCapturing(file, true);
    EXPECT_THAT(strict.error, HasSubstr("Strict run"));
    // Looking for the topmost level is enough: if it is gone, so are the two below it.
    EXPECT_FALSE(fs::exists(_dir.file("made")));
    // A folder that was there stays, as does what was in it.
    fs::create_directories(_dir.file("made/keep"));
    // Now "made" exists beforehand and only "for/results" is new, so the clean-up has to stop at
    // the levels the run itself added.
    EXPECT_THAT(runCapturing(file, true).error, HasSubstr("Strict run"));
    EXPECT_TRUE(fs::exists(_dir.file("made/keep")));
    EXPECT_FALSE(fs::exists(_dir.file("made/for")));
}

TEST_F(RunWarningsTest, AStateColumnAssumedZeroIsACountedWarningNamingItAndAStrictRunStopsAtIt) {
    // The example's motion as a states file in radians, the knee's speed left out.
    const Storage motion(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_motion.mot");
    Storage states(512, "states");
    Array<std::string> labels;
    // Four labels go with three values a row, because the time is labelled but passed apart from
    // the values. Leaving out knee_angle_u is what provokes the warning.
    for (const char* label : {"time", "hip_flexion", "knee_angle", "hip_flexion_u"}) labels.append(label);
    states.setColumnLabels(labels);
    for (int r = 0; r < motion.getSize(); ++r) {
        double t = 0, q[2] = {0, 0};
        motion.getTime(r, t);
        motion.getData(r, 2, q);
        // The hip's speed is written as a plain zero rather than the slope of its angle; the test
        // looks at the warnings, not at the moments.
        const double row[3] = {q[0] * M_PI / 180, q[1] * M_PI / 180, 0.0};
        states.append(t, 3, row);
    }
    states.setInDegrees(false);
    ASSERT_TRUE(states.print(_dir.file("leg_states.sto")));
    // The settings name files by relative path and are about to be written to the temporary
    // folder, so the model and the motion must lie there too.
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot"})
        fs::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, _dir.file(name));
    std::string settings = readText(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_setup.xml");
    const std::string coordinates = "<coordinates_file> planar_leg_motion.mot </coordinates_file>";
    // The element is matched to the letter, spaces included. If the example is reworded, the test
    // stops here instead of replacing at a position that was not found.
    ASSERT_NE(settings.find(coordinates), std::string::npos);
    settings.replace(settings.find(coordinates), coordinates.size(), "<states_file> leg_states.sto </states_file>");
    const std::string file = _dir.file("leg.xml");
    std::ofstream(file) << settings;

    const std::string line = "WARNING: Column knee_angle_u not found in formStateStorage, assuming 0.";
    const Ran lenient = runCapturing(file, false);
    ASSERT_EQ(lenient.error, "") << lenient.out;
    // Counting whole lines shows that the warning is neither missing nor repeated. Other warnings
    // may stand beside it, so the summary is checked against the total.
    EXPECT_EQ(std::count(lenient.warnings.begin(), lenient.warnings.end(), line), 1) << lenient.out;
    EXPECT_THAT(lenient.run.summary, HasSubstr(std::to_string(lenient.warnings.size()) + " warning"));

    // The lenient run's results are cleared first; otherwise the last check would find its file
    // and blame the strict run.
    fs::remove_all(_dir.file("Results"));
    const Ran strict = runCapturing(file, true);
    EXPECT_THAT(strict.error, HasSubstr("Strict run: ERROR- the run stops at its first warning"));
    EXPECT_THAT(strict.error, HasSubstr("knee_angle_u"));
    EXPECT_FALSE(fs::exists(_dir.file("Results/InverseDynamics_planar_leg.sto")));
}
