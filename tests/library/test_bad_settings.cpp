// Settings whose inputs are bad: a value that is not a number once reached Simbody as a pose,
// which threw its own exception type out of the run, or passed on into every result.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::TempDir;

namespace {

// Each test gets a fixture object of its own, and so its own `_dir`. The usual path is that
// `file()` writes the input data, `settings()` writes a settings file pointing to it, and
// `runError()` or `runMessage()` runs the tool on that file and hands back the exception for the
// test to inspect.
class BadSettings : public ::testing::Test {
protected:
    /** An analyze tool settings file for the arm, with extra elements, in the temporary folder. */
    std::string settings(const std::string& elements,
                         const std::string& analyses = "<Kinematics name=\"Kinematics\"/>") const {
        // The name is fixed, so a second call in one test overwrites the first file. A path
        // returned earlier then leads to the newer settings, which is why each settings file must
        // be run before the next is written.
        const std::string file = _dir.file("arm.xml");
        // The stream is a temporary, destroyed at the end of this statement. That closes the file,
        // so it is complete on disk before its path is returned.
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\"><AnalyzeToolQar name=\"arm\">"
                            << "<model_file>" << dataPath("arm26/arm26.osim") << "</model_file>"
                            << "<results_directory>" << _dir.file("results") << "</results_directory>"
                            << elements
                            << "<AnalysisSet name=\"Analyses\"><objects>" << analyses << "</objects>"
                            << "<groups/></AnalysisSet></AnalyzeToolQar></OpenSimDocument>\n";
        return file;
    }
    // Writes `text` under `name` in the temporary folder and returns the full path. Reusing a name
    // within a test replaces the earlier contents, so inputs needed together have different names.
    std::string file(const std::string& name, const std::string& text) const {
        std::ofstream(_dir.file(name)) << text;
        return _dir.file(name);
    }
    /** The message of the Exception the run throws (a failure when it throws none, or
     * another type). */
    static std::string runMessage(const std::string& settingsFile) { return runError(settingsFile).getMessage(); }
    // The tool is built inside the try as well, so an error while the settings load counts like
    // one from `run()`. Any exception that is not an OpenSim `Exception` passes through to
    // GoogleTest, which fails the test.
    static Exception runError(const std::string& settingsFile) {
        try {
            // Declared inside the try block so that the capture has ended by the time the failure
            // below is reported.
            torvane_test::CoutCapture quiet;
            AnalyzeToolQar tool(settingsFile, true);
            tool.run();
        } catch (const Exception& e) {
            return e;
        }
        // `ADD_FAILURE` records the failure and carries on. `FAIL` could not be used here, since
        // it returns without a value. The empty Exception lets the caller finish its own checks.
        ADD_FAILURE() << "no exception";
        return Exception();
    }
    TempDir _dir;
};

// The column count includes time, and the row count is fixed, so text appended to this header has
// to supply three rows of five values.
const char* const kStatesHeader =
    "states\nnRows=3\nnColumns=5\nendheader\ntime\tr_shoulder_elev\tr_elbow_flex\tr_shoulder_elev_u\tr_elbow_flex_u\n";

}  // namespace

TEST_F(BadSettings, ValuesThatAreNotNumbersNameTheFileTheTimeAndTheColumn) {
    // The first field of a row is time, so in "0.5 0 nan 0 0" the NaN is the third field and
    // belongs to the third label, r_elbow_flex.
    const std::string states = file("states.sto", std::string(kStatesHeader) + "0 0 0 0 0\n0.5 0 nan 0 0\n1 0 0 0 0\n");
    std::string message = runMessage(settings("<states_file>" + states + "</states_file>"));
    EXPECT_NE(message.find("states file \"" + states + "\" holds NaN at time 0.5 in column \"r_elbow_flex\""),
              std::string::npos) << message;

    // Infinity this time, in the second field of the row at 0.3, so the message has to tell it
    // from NaN and name r_shoulder_elev.
    const std::string coordinates = file("coordinates.mot",
                                         "c\nnRows=7\nnColumns=3\ninDegrees=yes\nendheader\ntime\tr_shoulder_elev\tr_elbow_flex\n"
                                         "0 1 2\n0.1 1 2\n0.2 1 2\n0.3 inf 2\n0.4 1 2\n0.5 1 2\n0.6 1 2\n");
    message = runMessage(settings("<coordinates_file>" + coordinates + "</coordinates_file>"));
    EXPECT_NE(message.find("coordinates file \"" + coordinates + "\" holds infinity at time 0.3 in column \"r_shoulder_elev\""),
              std::string::npos) << message;

    // A column the model does not use may hold anything.
    const std::string extra = file("extra.mot",
                                   "c\nnRows=7\nnColumns=4\ninDegrees=yes\nendheader\ntime\tr_shoulder_elev\tr_elbow_flex\tgap\n"
                                   "0 1 2 0\n0.1 1 2 nan\n0.2 1 2 0\n0.3 1 2 0\n0.4 1 2 0\n0.5 1 2 0\n0.6 1 2 0\n");
    {
        torvane_test::CoutCapture quiet;
        AnalyzeToolQar unused(settings("<coordinates_file>" + extra + "</coordinates_file>"), true);
        EXPECT_NO_THROW(unused.run());
    }

    // The inverse dynamics analysis reads its kinematics file itself.
    const std::string good = file("motion.mot", "c\nnRows=7\nnColumns=3\ninDegrees=yes\nendheader\ntime\tr_shoulder_elev\t"
                                                "r_elbow_flex\n0 1 2\n0.1 1 2\n0.2 1 2\n0.3 1 2\n0.4 1 2\n0.5 1 2\n0.6 1 2\n");
    // The tool's own coordinates file is good here, so the error can only come from the file given
    // to the analysis. Its message puts no quotes around the file and the column, unlike the two
    // above.
    message = runMessage(settings("<coordinates_file>" + good + "</coordinates_file>",
                                  "<InverseDynamicAnalysisQar name=\"ID\"><input_kinematics_file>" + coordinates +
                                      "</input_kinematics_file></InverseDynamicAnalysisQar>"));
    EXPECT_NE(message.find("kinematics file " + coordinates + " holds infinity at time 0.3 in column r_shoulder_elev"),
              std::string::npos) << message;

    // The states are all finite, which leaves the initial time as the only bad input. The path is
    // kept in `tool` because the message has to quote it.
    const std::string tool = settings("<initial_time> nan </initial_time><states_file>" +
                                      file("good.sto", std::string(kStatesHeader) + "0 0 0 0 0\n0.5 0 0 0 0\n1 0 0 0 0\n") +
                                      "</states_file>");
    message = runMessage(tool);
    EXPECT_NE(message.find("initial time in settings file \"" + tool + "\" is not a number"), std::string::npos) << message;
}

// A states history set in code reaches the loop unchecked; Simbody's exception used to leave it.
TEST_F(BadSettings, TheRunLoopRefusesANonFiniteStateAsAnException) {
    Model model(dataPath("arm26/arm26.osim"));
    SimTK::State& s = model.initSystem();
    Storage states(4, "recorded");
    Array<std::string> labels;
    // Time takes the first label, so the state names follow one place later than their index in
    // the data rows, which hold no time value.
    labels.append("time");
    Array<std::string> names = model.getStateNames();
    for (int i = 0; i < names.getSize(); ++i) labels.append(names[i]);
    states.setColumnLabels(labels);
    const std::vector<double> good(static_cast<std::size_t>(s.getNY()), 0.0);
    std::vector<double> bad = good;
    // Index 1 of the data matches `names[1]`, the name the message must contain.
    bad[1] = std::numeric_limits<double>::quiet_NaN();
    // Row 0 is finite and row 1 is not, so the error has to give row 1 and time 0.1, counting rows
    // from zero.
    states.append(0.0, s.getNY(), good.data());
    states.append(0.1, s.getNY(), bad.data());
    try {
        AnalyzeToolQar::run(s, model, 0, 1, states, false);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("state \"" + names[1] + "\" of row 1 (time 0.1) of the states \"recorded\""),
                  std::string::npos) << e.getMessage();
    }
}

// An output precision of -5 printed every value as a whole number and 100000 made files of 60 MB,
// both without a word; a cut-off that is not a number left the coordinates unfiltered, also
// without a word. Now the precision is an error naming the setting, before any file is written,
// and such a cut-off filters nothing, as before, with one warning naming the setting.
TEST_F(BadSettings, OutputPrecisionOutsideOneToTwentyIsAnErrorAndACutoffThatIsNotANumberAWarning) {
    // Shared by every run in this test, so that differences in the output can come only from the
    // precision or the cut-off.
    const std::string motion = "<coordinates_file>" + dataPath("arm26/arm26_InverseKinematics.mot") +
                               "</coordinates_file><initial_time>0</initial_time><final_time>0.2</final_time>";
    // Reads each file in the results folder into a map from file name to contents, so comparing
    // two maps checks both the set of files and their text. The folder must exist, as the
    // directory iterator throws otherwise.
    auto results = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(_dir.file("results"))) {
            std::ifstream in(entry.path());
            files[entry.path().filename().string()] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return files;
    };
    {
        torvane_test::CoutCapture quiet;
        AnalyzeToolQar earlier(settings(motion), true);
        ASSERT_NO_THROW(earlier.run());
    }
    const auto earlier = results();
    // Guards the comparisons below: two empty maps would be equal and prove nothing.
    ASSERT_EQ(earlier.size(), 3u);
    // 0 and 21 lie just outside the two ends of the range. The accepted end, 20, is used by the
    // cut-off runs further down.
    for (const char* precision : {"-5", "0", "21", "100000"}) {
        const std::string file = settings(motion + "<output_precision>" + precision + "</output_precision>");
        const std::string message = runMessage(file);
        EXPECT_NE(message.find("output_precision " + std::string(precision) + " in settings file \"" + file +
                               "\" is outside 1 to 20"),
                  std::string::npos)
            << message;
        // The refused run must leave the earlier results exactly as they were, with no file added,
        // removed or rewritten differently.
        EXPECT_EQ(results(), earlier);
    }
    // Clears the three files of the first run, so that the count of seven below includes nothing
    // left over from it.
    std::filesystem::remove_all(_dir.file("results"));

    const std::string analyses = "<Kinematics name=\"Kinematics\"/><InverseDynamicAnalysisQar name=\"ID\">"
                                 "<input_kinematics_file>" + dataPath("arm26/arm26_InverseKinematics.mot") +
                                 "</input_kinematics_file><output_gen_force_file>arm</output_gen_force_file>"
                                 "<lowpass_cutoff_frequency_for_kinematics> CUTOFF </lowpass_cutoff_frequency_for_kinematics>"
                                 "</InverseDynamicAnalysisQar>";
    // Puts the same cut-off text into both settings, the tool's for coordinates and the analysis's
    // for kinematics, and returns the captured output with the result files.
    auto runWithCutoffs = [&](const std::string& cutoff) {
        std::string withCutoff = analyses;
        // 6 is the length of the placeholder, so " CUTOFF " becomes " nan ". The replacement is
        // made in a copy, which leaves the template intact for the next run.
        withCutoff.replace(withCutoff.find("CUTOFF"), 6, cutoff);
        const std::string file = settings(motion + "<output_precision>20</output_precision>"
                                                   "<lowpass_cutoff_frequency_for_coordinates> " + cutoff +
                                              " </lowpass_cutoff_frequency_for_coordinates>",
                                          withCutoff);
        // Starts before the tool is built, so a warning printed during construction is counted
        // too.
        torvane_test::CoutCapture out;
        AnalyzeToolQar tool(file, true);
        EXPECT_NO_THROW(tool.run()) << out.text();
        return std::make_pair(out.text(), results());
    };
    // The reference run: a cut-off of -1 must give the same files as "nan", but without a warning.
    const auto unfiltered = runWithCutoffs("-1");
    const auto notANumber = runWithCutoffs("nan");
    EXPECT_EQ(notANumber.second, unfiltered.second);
    EXPECT_EQ(unfiltered.second.size(), 7u);
    const std::string& out = notANumber.first;
    // The total of two, with one match for each text below, rules out a repeated or an additional
    // warning.
    EXPECT_EQ(torvane_test::occurrences(out, "WARNING: "), 2) << out;
    EXPECT_EQ(torvane_test::occurrences(out, "WARNING: AnalyzeToolQar: lowpass_cutoff_frequency_for_coordinates in "
                                             "settings file \"" + _dir.file("arm.xml") + "\" is not a number"),
              1)
        << out;
    EXPECT_EQ(torvane_test::occurrences(out, "WARNING: InverseDynamicAnalysisQar: lowpass_cutoff_frequency_for_kinematics "
                                             "of analysis \"ID\" is not a number"),
              1)
        << out;
    EXPECT_EQ(torvane_test::occurrences(unfiltered.first, "WARNING: "), 0) << unfiltered.first;
}

// These errors once named no file (a storage by its header name, "states", or nothing): each now
// ends in the file it is about (a missing setting: the settings file), its message otherwise as
// it was.
TEST_F(BadSettings, ErrorsAboutAnInputFileNameIt) {
    const std::string head = "c\nnRows=7\nnColumns=3\ninDegrees=yes\nendheader\ntime\tr_shoulder_elev\tr_elbow_flex\n";
    const std::string rows = "0 1 2\n0.1 1 2\n0.2 1 2\n0.3 1 2\n0.4 1 2\n0.5 1 2\n0.6 1 2\n";
    const std::string good = file("good.mot", head + rows);
    const std::string oneRow = file("one.mot", "c\nnRows=1\nnColumns=3\nendheader\ntime\tr_shoulder_elev\tr_elbow_flex\n0 1 2\n");
    std::string huge = rows;
    // 7 is the length of "0.3 1 2". 1e308 is still a finite double, so it is a valid number in the
    // file, and the error expected below concerns the speed r_shoulder_elev_u, which is not a
    // column of that file.
    huge.replace(huge.find("0.3 1 2"), 7, "0.3 1e308 2");
    const std::string hugeValue = file("huge.mot", head + huge);
    const std::string noElbow = file("noelbow.mot", "c\nnRows=7\nnColumns=2\ninDegrees=yes\nendheader\ntime\tr_shoulder_elev\n"
                                                    "0 1\n0.1 1\n0.2 1\n0.3 1\n0.4 1\n0.5 1\n0.6 1\n");
    // Holds a speed for the shoulder but none for the elbow; x merely fills the fifth column.
    const std::string someSpeeds = file("speeds.mot", "c\nnRows=7\nnColumns=5\ninDegrees=yes\nendheader\ntime\t"
                                                      "r_shoulder_elev\tr_elbow_flex\tr_shoulder_elev_u\tx\n"
                                                      "0 1 2 0 0\n0.1 1 2 0 0\n0.2 1 2 0 0\n0.3 1 2 0 0\n0.4 1 2 0 0\n"
                                                      "0.5 1 2 0 0\n0.6 1 2 0 0\n");
    auto withKinematics = [](const std::string& kinematics) {
        return "<InverseDynamicAnalysisQar name=\"ID\"><input_kinematics_file>" + kinematics +
               "</input_kinematics_file></InverseDynamicAnalysisQar>";
    };
    // `starts` is the text the message must begin with and `file` is the path the exception must
    // report. Where the analysis is at fault, the coordinates are the good file, so the tool's own
    // input cannot cause the error.
    const struct {
        std::string coordinates, analyses, starts, file;
    } cases[] = {
        {oneRow, "<Kinematics name=\"Kinematics\"/>", "SimbodyEngine.formCompleteStorages: ERROR- storage c has 1 rows",
         oneRow},
        {hugeValue, "<Kinematics name=\"Kinematics\"/>", "AnalyzeToolQar.run: ERROR- state \"r_shoulder_elev_u\"",
         hugeValue},
        {good, withKinematics(noElbow),
         "InverseDynamicAnalysisQar : coordinate file does not contain position r_elbow_flex", noElbow},
        {good, withKinematics(someSpeeds),
         "InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file should "
         "contain all or none",
         someSpeeds},
        // No kinematics file is a setting missing from the settings file.
        {good, "<InverseDynamicAnalysisQar name=\"ID\"/>",
         "InverseDynamicAnalysisQar : ERROR - initializeFromFiles: Either a states file or a coordinates file must be "
         "specified.",
         _dir.file("arm.xml")},
    };
    for (const auto& c : cases) {
        const Exception error = runError(settings("<coordinates_file>" + c.coordinates +
                                                      "</coordinates_file><final_time>0.6</final_time>",
                                                  c.analyses));
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a message with this prefix and npos for any other.
        EXPECT_EQ(error.getMessage().rfind(c.starts, 0), 0u) << error.getMessage();
        // The path is expected from `getAboutFile()` alone, and the message text must not carry it
        // as a suffix.
        EXPECT_EQ(error.getMessage().find("(file"), std::string::npos) << error.getMessage();
        EXPECT_EQ(error.getAboutFile(), c.file) << error.getMessage();
    }
}
