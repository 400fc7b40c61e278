// Errors that once named the wrong cause or none: each names what is really wrong, with the
// system's reason where the system gave one. (A full disk's reason: ResultSet's tests; Python's
// and the gateways' arguments: their own tests.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenSim/Common/Object.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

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

// Replaces the first occurrence of the given text and writes the whole file back. When the text is
// absent, the assertion records a failure and leaves before the write; it ends this helper but not
// the test that called it, and it needs the void return type.
void edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = readText(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

// Gives a test its own editable copy of the trial, so the damage done here stays out of the shared
// data. The members are public because the cases' arrange functions reach them through an
// ErrorCauses&, which protected access would refuse inside the derived test class.
class ErrorCauses : public ::testing::Test {
public:
    void SetUp() override {
        Object::setDebugLevel(0);
        // Others may enter the folder: a run as another user reads the trial.
        fs::permissions(_dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        _trial = fs::path(_dir.path()) / "trial";
        fs::copy(dataPath("v4/pipeline-gait10dof18musc"), _trial, fs::copy_options::recursive);
        // Bits are added, so those the entries already have stay. The tests rewrite the settings
        // and the model, hence owner write; folders also need their execute bit to be entered,
        // which the second pass sees to.
        for (const auto& entry : fs::recursive_directory_iterator(_trial))
            fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::others_read, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(_trial))
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
        // The recursive walk yields what lies below _trial and not _trial itself, so the top
        // folder gets its bits here.
        fs::permissions(_trial, fs::perms::all, fs::perm_options::add);
    }
    // The settings lie one level below the model, in ID, so ../IK written in them means the
    // trial's own IK folder.
    std::string settings() const { return (_trial / "ID" / "walk_Setup_ID.xml").string(); }
    std::string model() const { return (_trial / "subject01.osim").string(); }
    TempDir _dir;
    fs::path _trial;
};

}  // namespace

TEST_F(ErrorCauses, EachErrorNamesItsRealCause) {
    struct Case {
        const char* what;
        std::function<std::string(ErrorCauses&)> arrange;  // returns the settings file to run
        // Fragments that must each occur in the one error. Splitting the text skips the temporary
        // folder's name: ../nowhere, taken from ID, has to appear as a path ending in
        // /trial/nowhere, whatever stands before that.
        std::vector<std::string> says;
    } cases[] = {
        {"an input_directory that does not exist",
         [](ErrorCauses& t) {
             edit(t.settings(), "<results_directory>", "<input_directory>../nowhere</input_directory><results_directory>");
             return t.settings();
         },
         {"<input_directory> names \"../nowhere\", which does not exist (\"", "/trial/nowhere\")"}},
        {"an input_directory that is a file",
         [](ErrorCauses& t) {
             // This path does exist, so a check for mere existence would let it through.
             edit(t.settings(), "<results_directory>",
                  "<input_directory>../subject01.osim</input_directory><results_directory>");
             return t.settings();
         },
         {"<input_directory> names \"../subject01.osim\", which is not a folder"}},
        {"a model file that is a folder",
         [](ErrorCauses& t) {
             edit(t.settings(), "<model_file>../subject01.osim</model_file>", "<model_file>../IK</model_file>");
             return t.settings();
         },
         {"<model_file> names \"../IK\", which is a folder (\"", "\"), not a file"}},
        {"a folder given as the settings file", [](ErrorCauses& t) { return (t._trial / "ID").string(); },
         {"settings file \"", "/trial/ID\" is a folder, not a settings file."}},
        {"a spline of the model with a y value missing",
         [](ErrorCauses& t) {
             // Dropping -0.0032 removes one y value and leaves the x values alone, hence 12
             // against 11.
             edit(t.model(), "-0.0032 0.00179", "0.00179");
             return t.settings();
         },
         {"SimmSpline", "12 x values but 11 y values", "CustomJoint \"knee_r\"", "TransformAxis \"translation1\""}},
        {"a LinearFunction of one coefficient for one coordinate",
         [](ErrorCauses& t) {
             edit(t.model(), "<coefficients> 1 0</coefficients>", "<coefficients> 1</coefficients>");
             return t.settings();
         },
         {"CustomJoint \"ground_pelvis\"", "TransformAxis \"rotation1\"",
          "its LinearFunction has 1 coefficient; for 1 coordinate it needs 2 (a slope for each, then the constant)."}},
    };
    const std::string original = readText(settings()), originalModel = readText(model());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case edits what it finds, so both files go back to their first text. Otherwise the
        // edit that points <model_file> at ../IK would still stand in the two cases after it, and
        // their damaged model would not be the one named.
        writeFile(settings(), original);
        writeFile(model(), originalModel);
        const torvane_test::Ran ran = runCapturing(c.arrange(*this));
        for (const std::string& part : c.says) EXPECT_THAT(ran.error, HasSubstr(part));
    }
}

// Root enters every folder: the refusals are those another user gets, in a child process of theirs.
TEST_F(ErrorCauses, AnInputThatMayNotBeReachedOrReadIsNoMissingFileButTheSystemsReason) {
    fs::permissions(_trial / "IK", fs::perms::others_exec | fs::perms::others_read, fs::perm_options::remove);
    // The others bits count only for a user who is neither the owner nor in the file's group, so
    // group read is taken away as well.
    fs::permissions(_trial / "subject01.osim", fs::perms::others_read | fs::perms::group_read, fs::perm_options::remove);
    struct Case {
        const char* what;
        // An empty from runs the settings unedited. IK stays closed in both cases, so the second
        // one points the motion at a file outside it; what is left to refuse is the reading of the
        // model.
        std::string from, to, says;
    } cases[] = {
        {"a motion in a folder that may not be entered", "", "",
         "<coordinates_file> names \"../IK/subject01_walk_IK.mot\", which cannot be reached at \""},
        {"a model that may not be read", "<coordinates_file>../IK/subject01_walk_IK.mot</coordinates_file>",
         "<coordinates_file>../subject01.osim</coordinates_file>",
         "<model_file> names \"../subject01.osim\", which cannot be read at \""},
    };
    const std::string original = readText(settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(settings(), original);
        if (!c.from.empty()) edit(settings(), c.from, c.to);
        // The model is checked before the motion: in the first case it may be read.
        if (std::string(c.what).find("motion") != std::string::npos)
            fs::permissions(_trial / "subject01.osim", fs::perms::others_read, fs::perm_options::add);
        else
            fs::permissions(_trial / "subject01.osim", fs::perms::others_read, fs::perm_options::remove);
        TempDir out;
        // The child may run as another user and must be able to create its report in this folder.
        fs::permissions(out.path(), fs::perms::all);
        const std::string said = out.file("said");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. If either call fails, the child leaves with 2, so a run that still has
            // root's rights is not taken for a result.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            const torvane_test::Ran ran = runCapturing(settings());
            // The child's memory is its own, so the error travels back through a file. The
            // temporary stream closes at the end of this statement; _exit would not flush it, and
            // it also skips the destructors of the folders the parent still uses.
            std::ofstream(said) << ran.error;
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that was killed by a signal or could not change its user stops the test here,
        // before its report is read.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string error = readText(said);
        EXPECT_THAT(error, HasSubstr(c.says));
        EXPECT_THAT(error, HasSubstr("Permission denied"));
    }
}
