// The library entry: dllRun's persistent tool, its debug level and error path, and the type
// registration at load time. The persistent tool lives as long as the process, so each case runs
// in a child process of its own.
#include <gtest/gtest.h>

#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <TorvaneEntry.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::occurrences;
using torvane_test::TempDir;

namespace {

/** Copies the embedded example into a folder and works from there. */
void useExampleIn(const TempDir& dir) {
    torvane_test::copyExample(dir);
    IO::chDir(dir.path());
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << why << std::endl;
    std::_Exit(1);
}

void check(bool ok, const std::string& why) {
    if (!ok) fail(why);
}

}  // namespace

TEST(LibraryEntry, LoadingTheLibraryRegistersBothTypes) {
    EXPECT_TRUE(Object::isTypeRegistered("AnalyzeToolQar"));
    EXPECT_TRUE(Object::isTypeRegistered("InverseDynamicAnalysisQar"));
}

TEST(LibraryEntryDeathTest, FirstGoodBuildIsKeptAndRunAgainWhateverFileLaterCallsName) {
    // Made here, not in the child: the child ends with _Exit, which would leave it behind.
    TempDir dir;
    EXPECT_EXIT(
        {
            useExampleIn(dir);
            {
                std::ofstream(dir.file("broken.xml")) << "<OpenSimDocument><AnalyzeToolQar>";
                double level = 2.9;
                CoutCapture out;
                const int result = dllRun(&level, "broken.xml");
                check(result == -1, "a broken settings file must give -1");
                check(Object::getDebugLevel() == 2, "2.9 must run at level 2");
                check(out.text().find("broken.xml") != std::string::npos, "the error names the file: " + out.text());
            }
            {
                double level = -0.7;
                CoutCapture out;
                check(dllRun(&level, "planar_leg_setup.xml") == 0, "the example must run: " + out.text());
                check(Object::getDebugLevel() == 0, "-0.7 must run at level 0");
                check(dllRunRanTheNamedFile(), "the call that built the tool ran its file");
            }
            {
                // The same file by another name is the same file: no warning.
                double level = 0;
                CoutCapture out;
                check(dllRun(&level, dir.path() + "/./sub/../planar_leg_setup.xml") == 0, "the same file runs");
                check(out.count("WARNING: dllRun") == 0, "the same file gives no warning: " + out.text());
                check(dllRunRanTheNamedFile(), "the same file is the file run");
            }
            std::filesystem::remove_all(dir.file("Results"));
            {
                double level = 0.9;
                CoutCapture out;
                check(dllRun(&level, "no_such_settings.xml") == 0, "a later call runs the first tool: " + out.text());
                check(std::filesystem::exists(dir.file("Results/planar_leg_Kinematics_q.sto")),
                      "the first tool's results are written again");
                check(out.count("WARNING: dllRun") == 1, "another file is warned about once: " + out.text());
                check(!dllRunRanTheNamedFile(), "another file was not run, and the query says so");
                check(out.count("\"" + dir.file("planar_leg_setup.xml") + "\"") == 1 &&
                          out.count("\"" + dir.file("no_such_settings.xml") + "\" is not read") == 1 &&
                          out.count("restart Octave or MATLAB") == 1,
                      "the warning names the file that runs, the one not read, and what to do: " + out.text());
            }
            {
                // Edited after the build (a time of its own: file times may be coarse), the same
                // file still runs as first read, and the call says so.
                std::ofstream(dir.file("planar_leg_setup.xml"), std::ios::app) << "<!-- corrected -->\n";
                const auto built = std::filesystem::last_write_time(dir.file("planar_leg_setup.xml"));
                std::filesystem::last_write_time(dir.file("planar_leg_setup.xml"), built + std::chrono::seconds(5));
                double level = 0;
                CoutCapture out;
                check(dllRun(&level, "planar_leg_setup.xml") == 0, "the kept tool runs: " + out.text());
                check(out.count("WARNING: dllRun") == 1 &&
                          out.count("\"" + dir.file("planar_leg_setup.xml") + "\" has changed since the tool was built") == 1,
                      "a changed settings file is warned about: " + out.text());
                check(!dllRunRanTheNamedFile(), "a changed file was not run as it stands now");
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryEntryDeathTest, FailedRunPrintsItsErrorTwiceAndReturnsMinusOne) {
    // Made here, not in the child: the child ends with _Exit, which would leave it behind.
    TempDir dir;
    EXPECT_EXIT(
        {
            useExampleIn(dir);
            // The example without its analyses.
            std::ifstream in(dir.file("planar_leg_setup.xml"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto b = text.find("<AnalysisSet");
            const auto e = text.find("</AnalysisSet>") + std::string("</AnalysisSet>").size();
            text.replace(b, e - b, "");
            std::ofstream(dir.file("bare.xml")) << text;
            double level = 0;
            CoutCapture out;
            check(dllRun(&level, "bare.xml") == -1, "a run without analyses must give -1");
            check(occurrences(out.text(), "AnalysisTool.run: ERROR- no analyses have been set.") == 2,
                  "the error stands twice: " + out.text());
            check(IO::getCwd() == dir.path(), "the working directory is restored");
            // The tool stays built and runs (and fails) again.
            CoutCapture again;
            check(dllRun(&level, "planar_leg_setup.xml") == -1, "the kept tool has no analyses either");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

/** Runs the broken files one after another, then the good example. */
void runBrokenFilesThenTheExample(const TempDir& dir) {
    useExampleIn(dir);
    std::ifstream in(dir.file("planar_leg_setup.xml"));
    const std::string setup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream inModel(dir.file("planar_leg.osim"));
    const std::string model((std::istreambuf_iterator<char>(inModel)), std::istreambuf_iterator<char>());
    auto settingsFor = [&](const std::string& modelFile) {
        std::string text = setup;
        const std::string from = "<model_file> planar_leg.osim </model_file>";
        text.replace(text.find(from), from.size(), "<model_file> " + modelFile + " </model_file>");
        return text;
    };
    const struct {
        const char* settings;
        std::string settingsText;
        const char* model;
        std::string modelText;
        const char* says;
    } cases[] = {
        {"cut.xml", "<?xml ", nullptr, "", "not well-formed XML"},
        {"cut2.xml", "<?xml version=\"1.0\" encod", nullptr, "", "not well-formed XML"},
        {"nul.xml", setup.substr(0, 200) + std::string(1, '\0') + setup.substr(200), nullptr, "",
         "holds a NUL byte"},
        {"version.xml", "<OpenSimDocument Version=\"abc\"><AnalyzeToolQar/></OpenSimDocument>", nullptr, "",
         "Version \"abc\""},
        {"cutmodel.xml", settingsFor("cut.osim"), "cut.osim", model.substr(0, model.find("name=\"") + 7),
         "not well-formed XML"},
        {"declmodel.xml", settingsFor("decl.osim"), "decl.osim", "<?xml version=\"1.0\" encoding=\"UT",
         "not well-formed XML"},
    };
    double level = 0;
    for (const auto& c : cases) {
        std::ofstream(dir.file(c.settings), std::ios::binary) << c.settingsText;
        if (c.model) std::ofstream(dir.file(c.model), std::ios::binary) << c.modelText;
        CoutCapture out;
        check(dllRun(&level, c.settings) == -1, std::string(c.settings) + " must give -1");
        const std::string named = c.model ? c.model : c.settings;
        check(out.text().find(named + "\"") != std::string::npos && out.text().find(c.says) != std::string::npos,
              std::string(c.settings) + ": the error names the file and the fault: " + out.text());
    }
    CoutCapture out;
    check(dllRun(&level, "planar_leg_setup.xml") == 0, "a good file still builds and runs: " + out.text());
}

}  // namespace

// Each of these once ended the host process: Simbody's XML reader asserted on a file cut off in
// its declaration or holding a NUL byte and read past its buffer on one cut off inside an
// attribute value; a Version that is not a number escaped as a foreign exception. Now each is -1
// and an error naming the file, and a later good file still builds the tool.
TEST(LibraryEntryDeathTest, BrokenXmlFilesAreErrorsNamingTheFileNotTheEndOfTheHost) {
    TempDir dir;
    EXPECT_EXIT(
        {
            runBrokenFilesThenTheExample(dir);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// From Octave or MATLAB, the tool's motion and loads are read from where the host stands, not
// from the settings file's folder: an error about them shows that folder, which is what a user
// who called Pelmix from elsewhere needs to see. The same file then runs from its own folder.
TEST(LibraryEntryDeathTest, MotionMissingWhereTheHostStandsIsNamedWithThatFolder) {
    TempDir dir;
    EXPECT_EXIT(
        {
            useExampleIn(dir);
            std::filesystem::create_directory(dir.file("elsewhere"));
            IO::chDir(dir.file("elsewhere"));
            double level = 0;
            {
                CoutCapture out;
                check(dllRun(&level, "../planar_leg_setup.xml") == -1, "the motion is not in the current folder");
                check(out.text().find("\"planar_leg_motion.mot\": no such file in the current folder \"" +
                                      dir.file("elsewhere") + "\"") != std::string::npos,
                      "the error names the file and the folder it was looked for in: " + out.text());
                check(IO::getCwd() == dir.file("elsewhere"), "the working directory is restored");
            }
            IO::chDir(dir.path());
            CoutCapture out;
            check(dllRun(&level, "planar_leg_setup.xml") == 0, "from its own folder the file runs: " + out.text());
            check(std::filesystem::exists(dir.file("Results/InverseDynamics_planar_leg.sto")),
                  "the results are in the settings file's folder");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
