#ifndef TORVANE_RUN_H_
#define TORVANE_RUN_H_
/** @file
 * A run of a tool as one object: what it opens for its whole length, and what it committed.
 *
 * Every front end (the torvane command, Python's torvane.run and its batches, TorvaneRun, the
 * library entry dllRun) runs a tool inside a RunScope. The scope opens, together, the working
 * directory guard (the caller's folder is back however the run ends), the run's warnings (counted,
 * a strict run ends at its first), the step reuse of the kinematics pipeline and the run's result
 * file set; checkResults() makes sure, before anything is computed, that no result lands outside
 * its results folder or on one of the run's inputs; commit() renames the result files into place
 * and returns exactly those files. So a
 * front end reports the files the run wrote because it wrote them, never by looking at the
 * results folder afterwards.
 * @code
 *   OpenSim::SettingsFileRun run = OpenSim::runSettingsFile("walk/ID/walk_Setup_ID.xml", 1, "torvane");
 *   for (const std::string& file : run.files) ...      // the files the run committed
 * @endcode
 * A host with a tool of its own opens the scope itself:
 * @code
 *   OpenSim::RunScope scope;
 *   tool.run();
 *   const std::vector<std::string>& files = scope.commit();
 * @endcode
 */
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Messages.h>

#include <string>
#include <vector>

#include "KinematicsPipeline.h"
#include "SettingNames.h"
#include "TorvaneExport.h"

namespace OpenSim {

class AnalyzeToolQar;

/** What a run opens for its whole length; closed together when it ends, in reverse order: the
 * result files not committed are removed, the warnings handed to any RunWarnings the scope was
 * opened within, and the working directory put back. */
class TORVANE_API RunScope {
public:
    /** strict: the run ends at its first warning, and commits nothing. */
    explicit RunScope(bool strict = false);
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    /** The run's warning lines so far, "WARNING: " included. */
    const std::vector<std::string>& warnings() const { return _warnings.lines(); }

    /** Before the tool runs: throws an Exception naming the settings file and the element when a
     * result of the run would land outside its results folder, be written by two of its
     * analyses, or replace one of its inputs (checkResultPaths). */
    void checkResults(const AnalyzeToolQar& tool, const std::string& settingsFile) const;

    /** Renames the run's result files into place and returns them, absolute, in the order they
     * were first written. A strict run that has warned commits nothing: its Exception is thrown. */
    const std::vector<std::string>& commit();

private:
    WorkingDirectoryGuard _folder;
    RunWarnings _warnings;
    StepReuse _reuse;
    ResultFileSet _results;
};

/** Throws an Exception naming the settings file when it does not exist, is a folder, or cannot
 * be reached (with the system's reason); caller names the front end. */
TORVANE_API void checkSettingsFileExists(const std::string& settingsFile, const std::string& caller);

/** What a finished run of a settings file wrote, and its one-line account. */
struct SettingsFileRun {
    /** The results folder, absolute. */
    std::string resultsDirectory;
    /** The files the run committed, absolute, in the order they were first written. */
    std::vector<std::string> files;
    /** summarizeRun's line: rows, time range, files written, residuals of a free root joint,
     * and "; N warnings" when the run warned. */
    std::string summary;
    /** The run's warning lines, "WARNING: " included. */
    std::vector<std::string> warnings;
};

/** Runs a settings file of either kind with a tool of its own, as every front end does: inside a
 * RunScope, at the debug level, from the settings file's folder (so that the relative file names
 * in it are taken from there, wherever the caller stands). caller names the front end in the
 * error about a settings file that does not exist. A strict run (or one inside a strict
 * RunWarnings) ends at its first warning. With names, the tool's and its inverse dynamics
 * analyses' messages name the settings so (for a settings file written from a caller's arguments).
 * Throws the run's Exception when it fails; its warnings then reach the RunWarnings the call was
 * made within, if any. */
TORVANE_API SettingsFileRun runSettingsFile(const std::string& settingsFile, int debugLevel,
                                            const std::string& caller, bool strict = false,
                                            const SettingNames* names = nullptr);

/** The error a front end reports for what was thrown: an Exception as it is, any other error as
 * an Exception whose message begins with caller. Call it inside a catch block only. */
TORVANE_API Exception caughtError(const std::string& caller);

/** How a front end's run of a settings file ended. */
struct FrontEndRun {
    bool succeeded = false;
    /** The run, when it succeeded. */
    SettingsFileRun run;
    /** The run's warning lines, also of a failed run. */
    std::vector<std::string> warnings;
    /** Why it failed (see caughtError). */
    Exception error;
};

/** runSettingsFile as the command and the gateways run it; never throws. A run that fails
 * prints its error and "<caller>: <settingsFile>: FAILED"; the caller tells of one that
 * succeeded in its own words. */
TORVANE_API FrontEndRun runForFrontEnd(const std::string& settingsFile, int debugLevel, bool strict,
                                       const std::string& caller);

}  // namespace OpenSim
#endif
