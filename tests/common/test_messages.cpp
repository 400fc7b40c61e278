// The one door every line leaves by: levels (an Always level whatever the debug level), errors as
// blocks, quiet looks ahead of a run, and warnings collected by the innermost run and handed on.
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Common/Object.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;

namespace {

// The debug level is process-wide, and the destructor sets it to 0 instead of the level found
// before, so two guards must not be nested.
struct Level {
    explicit Level(int level) { Object::setDebugLevel(level); }
    ~Level() { Object::setDebugLevel(0); }
};

}  // namespace

TEST(Messages, AnAlwaysLineIsPrintedAtEveryDebugLevelAndAProgressLineOnlyFromItsOwn) {
    for (int level : {-7, 0, 1, 4}) {
        SCOPED_TRACE(level);
        const Level at(level);
        CoutCapture out;
        inform(MessageLevel::Always, "flag = ", 1);
        inform(1, "progress");
        // Levels -7 and 0 give just "flag = 1\n"; 1 and 4 add "progress\n". inform joins its
        // arguments and ends the line itself.
        EXPECT_EQ(out.text(), std::string("flag = 1\n") + (level >= 1 ? "progress\n" : ""));
    }
}

TEST(Messages, WhileQuietNothingIsPrintedNorCollected) {
    // At level 4 the debug level would hide neither line, so the silence checked below can come
    // from QuietMessages alone.
    const Level at(4);
    RunWarnings warnings(true);  // strict: a collected warning would end the look
    CoutCapture out;
    {
        const QuietMessages quiet;
        inform(MessageLevel::Always, "flag");
        EXPECT_NO_THROW(warn("Model: a force left out."));
        reportError(Exception("Storage: ERROR- broken."));
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(warnings.count(), 0);
    // This also shows that the run was strict throughout, so the EXPECT_NO_THROW above did test
    // the quiet look.
    EXPECT_THROW(warn("Model: a force left out."), Exception) << "strict again once the look is over";
}

TEST(Messages, TheInnermostRunCollectsItsWarningsAndHandsThemOnWhenItCloses) {
    CoutCapture out;
    RunWarnings batch;
    {
        RunWarnings trial;
        warn("Trial: one.");
        // The line is stored with its "WARNING: " prefix, and the outer run sees nothing until the
        // inner scope closes.
        EXPECT_EQ(trial.lines(), (std::vector<std::string>{"WARNING: Trial: one."}));
        EXPECT_EQ(batch.count(), 0);
    }
    EXPECT_EQ(batch.lines(), (std::vector<std::string>{"WARNING: Trial: one."}));
    RunWarnings strictBatch(true);
    {
        RunWarnings trial;  // opened within a strict one: strict too
        EXPECT_TRUE(trial.isStrict());
        EXPECT_THROW(warn("Trial: two."), Exception);
    }
    // The warning that threw was still collected by the trial, and is handed on when the trial
    // closes during normal scope exit.
    EXPECT_EQ(strictBatch.count(), 1);
}

TEST(Messages, AnErrorIsOneBlockItsFilesAndNotesOnLinesOfTheirOwn) {
    // The message holds no "ERROR-", so the printed block gets that prefix; the stored message
    // stays as given, as the check after the print shows.
    Exception error("InverseDynamicAnalysisQar : coordinate file does not contain position knee", "Source", 12);
    error.setAboutFiles({"k.sto", "s.sto"}).addNote("columns of the file that are no coordinates of model m: x");
    CoutCapture out;
    reportError(error);
    EXPECT_EQ(out.text(),
              "ERROR- InverseDynamicAnalysisQar : coordinate file does not contain position knee\n"
              "    file \"k.sto\"\n    file \"s.sto\"\n    columns of the file that are no coordinates of model m: x\n"
              "    thrown at Source, line 12\n");
    EXPECT_EQ(error.getMessage(), "InverseDynamicAnalysisQar : coordinate file does not contain position knee");
    // This form leaves out the prefix, the indentation and the place of the throw.
    EXPECT_EQ(messageWithFiles(error),
              "InverseDynamicAnalysisQar : coordinate file does not contain position knee\nfile \"k.sto\"\n"
              "file \"s.sto\"\ncolumns of the file that are no coordinates of model m: x");
}
