// Inputs a reader once resolved without a word: a setting given twice in a settings, model or loads
// file, a coordinate's column given twice, a hexadecimal number in a motion, a cut-off in the wrong
// unit, a load expressed in a body the model lacks, and inputs whose results are not finite. Each
// is now a warning or an error naming the file and the element or label (and the line or row).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::dataPath;
using torvane_test::readText;
using torvane_test::runCapturing;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/** The line (from 1) on which the n-th (from 1) occurrence of a text starts. */
int lineOfOccurrence(const std::string& text, const std::string& what, int n) {
    std::size_t at = std::string::npos;
    for (int k = 0; k < n; ++k) at = text.find(what, at == std::string::npos ? 0 : at + 1);
    return at == std::string::npos ? 0 : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

/** The gait pipeline's trial over a short range, copied into a folder of its own. */
class ResolvedSilently : public ::testing::Test {
public:
    void SetUp() override {
        Object::setDebugLevel(0);
        _trial = fs::path(_dir.path()) / "trial";
        fs::copy(dataPath("v4/pipeline-gait10dof18musc"), _trial, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(_trial))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::remove(result());
        edit(settings(), "<time_range> 0 2.5</time_range>", "<time_range> 0.5 0.6</time_range>");
    }
    std::string settings() const { return (_trial / "ID" / "walk_Setup_ID.xml").string(); }
    std::string model() const { return (_trial / "subject01.osim").string(); }
    std::string loads() const { return (_trial / "ExperimentalData" / "subject01_walk_grf.xml").string(); }
    std::string forces() const { return (_trial / "ExperimentalData" / "subject01_walk_grf.mot").string(); }
    std::string motion() const { return (_trial / "IK" / "subject01_walk_IK.mot").string(); }
    std::string result() const { return (_trial / "ID" / "Results" / "subject01_walk_ID.sto").string(); }
    /** Puts `to` in place of the first `from` in a file. */
    static void edit(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeFile(file, text);
    }
    TempDir _dir;
    fs::path _trial;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

}  // namespace

TEST_F(ResolvedSilently, ASettingGivenTwiceInAnyReaderIsAWarningNamingFileElementAndLineAndTheFirstCounts) {
    // The moments with one cut-off of 6 Hz, as the trial has it.
    const torvane_test::Ran once = runCapturing(settings());
    ASSERT_EQ(once.error, "");
    const std::string reference = readText(result());
    struct Case {
        const char* what;
        std::function<std::string(ResolvedSilently&)> arrange;  // returns the file edited
        std::string element, says;
    } cases[] = {
        {"a second cut-off in the settings file",
         [](ResolvedSilently& t) {
             edit(t.settings(), "<lowpass_cutoff_frequency_for_coordinates>6</lowpass_cutoff_frequency_for_coordinates>",
                  "<lowpass_cutoff_frequency_for_coordinates>6</lowpass_cutoff_frequency_for_coordinates>\n"
                  "<lowpass_cutoff_frequency_for_coordinates>60</lowpass_cutoff_frequency_for_coordinates>");
             return t.settings();
         },
         "lowpass_cutoff_frequency_for_coordinates", "InverseDynamicsTool \"walk_subject\" in file \""},
        {"a second mass of a body in the model",
         [](ResolvedSilently& t) {
             edit(t.model(), "<mass>11.3751712907406</mass>", "<mass>11.3751712907406</mass>\n<mass>50</mass>");
             return t.model();
         },
         "mass", "Model: file \""},
        {"a second x of a spline in the model",
         [](ResolvedSilently& t) {
             std::string text = readText(t.model());
             const auto end = text.find("</x>", text.find("<x>")) + 4;
             text.insert(end, "\n<x>0 1</x>");
             writeFile(t.model(), text);
             return t.model();
         },
         "x", "SimmSpline \"\" in file \""},
        {"a second applied body of a load",
         [](ResolvedSilently& t) {
             edit(t.loads(), "<applied_to_body>calcn_r</applied_to_body>",
                  "<applied_to_body>calcn_r</applied_to_body>\n<applied_to_body>calcn_l</applied_to_body>");
             return t.loads();
         },
         "applied_to_body", "ExternalForce \"right\" in file \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.arrange(*this);
        const int line = lineOfOccurrence(readText(file), "<" + c.element + ">", 2);
        const torvane_test::Ran ran = runCapturing(settings());
        ASSERT_EQ(ran.error, "");
        const std::string warnings = joined(ran.warnings);
        EXPECT_THAT(warnings, HasSubstr(c.says + file + "\""));
        EXPECT_THAT(warnings, HasSubstr("<" + c.element + "> is given twice"));
        EXPECT_THAT(warnings, HasSubstr("the copy on line " + std::to_string(line) + " is ignored (the first counts)"));
        EXPECT_EQ(ran.warnings.size(), 1u) << warnings;
        // The first copy counted: the moments are those of the trial as it was.
        EXPECT_EQ(readText(result()), reference);
        // Set back for the next case.
        fs::remove_all(_trial);
        SetUp();
    }
}

TEST_F(ResolvedSilently, MotionColumnsNumbersCutOffsAndBodiesThatWereGuessedAreWarningsOrErrorsNamingThem) {
    // A last column labelled knee_angle_r again, holding the knee's values.
    const auto repeatKnee = [](ResolvedSilently& t) {
        std::istringstream in(readText(t.motion()));
        std::string out;
        bool data = false;
        for (std::string line; std::getline(in, line);) {
            if (line == "nColumns=11") line = "nColumns=12";
            if (data) {
                std::istringstream cells(line);
                std::string cell;
                for (int k = 0; k < 6; ++k) cells >> cell;
                line += "\t" + cell;
            } else if (line.rfind("time\t", 0) == 0) {
                line += "\tknee_angle_r";
                data = true;
            }
            out += line + "\n";
        }
        writeFile(t.motion(), out);
    };
    // A cell of the ground reactions far too large for the computation, in a row inside the range.
    const auto hugeForce = [](ResolvedSilently& t) {
        std::string text = readText(t.forces());
        const auto row = text.find("\n0.5\t");
        ASSERT_NE(row, std::string::npos);
        const auto cell = row + 5;
        text.replace(cell, text.find('\t', cell) - cell, "1e308");
        writeFile(t.forces(), text);
    };
    struct Case {
        const char* what;
        std::function<void(ResolvedSilently&)> arrange;
        bool fails;
        std::vector<std::string> says;
    } cases[] = {
        {"a coordinate's column given twice", repeatKnee, false,
         {"motion \"", "subject01_walk_IK.mot\": the column \"knee_angle_r\" is given 2 times (columns 6 and 12 of "
                       "the file); the last one is used."}},
        {"a hexadecimal number in the motion",
         [](ResolvedSilently& t) { edit(t.motion(), "     10.32995988", "0x10"); }, true,
         {"subject01_walk_IK.mot\", line 12, column 2: \"0x10\" is a hexadecimal number; storage files hold "
          "decimal numbers."}},
        {"a cut-off in the wrong unit",
         [](ResolvedSilently& t) {
             edit(t.settings(), "<lowpass_cutoff_frequency_for_coordinates>6<",
                  "<lowpass_cutoff_frequency_for_coordinates>0.006<");
         },
         false, {"lowpass_cutoff_frequency_for_coordinates 0.006 Hz in settings file \"", "is below 0.01 Hz"}},
        {"a load expressed in a body the model lacks",
         [](ResolvedSilently& t) {
             edit(t.loads(), "<point_expressed_in_body>ground<", "<point_expressed_in_body>Ground<");
         },
         true, {"subject01_walk_grf.xml\": ", "ExternalForce \"right\"", "<point_expressed_in_body> names body \"Ground\""}},
        {"a ground reaction too large for the computation", hugeForce, true,
         {"the result \"subject01_walk_ID.sto\" of InverseDynamicAnalysisQar \"InverseDynamics\" holds ", " in row ",
          ", which is not a finite number in settings file \"", "; no result was written."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(*this);
        const torvane_test::Ran ran = runCapturing(settings());
        if (c.fails) {
            for (const std::string& part : c.says) EXPECT_THAT(ran.error, HasSubstr(part));
            EXPECT_FALSE(fs::exists(result()));
        } else {
            EXPECT_EQ(ran.error, "");
            ASSERT_EQ(ran.warnings.size(), 1u) << joined(ran.warnings);
            for (const std::string& part : c.says) EXPECT_THAT(ran.warnings[0], HasSubstr(part));
        }
        fs::remove_all(_trial);
        SetUp();
    }
}
