/*
 * Runs a settings file from start to finish and turns the outcome into something a front end can
 * report. runForFrontEnd wraps runSettingsFile, which opens a RunScope, checks the file, moves to
 * its folder, builds the tool, checks the result paths, runs, commits and then summarizes.
 * Failures leave runSettingsFile as exceptions, and caughtError turns what was thrown into an
 * Exception. The scope opens first, so that the folder change and the warnings fall within what it
 * restores and collects.
 */
#include "Run.h"

#include <OpenSim/Common/Object.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <filesystem>
#include <memory>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "ResultPaths.h"
#include "RunResults.h"
#include "SettingsFiles.h"

namespace OpenSim {

namespace fs = std::filesystem;

RunScope::RunScope(bool strict) : _warnings(strict) {}

void RunScope::checkResults(const AnalyzeToolQar& tool, const std::string& settingsFile) const {
    checkResultPaths(tool, settingsFile, Object::getDebugLevel());
}

const std::vector<std::string>& RunScope::commit() {
    // Comes before the renaming: a strict run that has warned throws here, while its files are
    // still uncommitted.
    _warnings.checkStrict();
    _results.commit();
    return _results.committed();
}

namespace {

void nameSettings(AnalyzeToolQar& tool, const SettingNames& names) {
    tool.setSettingNames(names);
    AnalysisSet& analyses = tool.getModel().getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i)
        if (auto* id = dynamic_cast<InverseDynamicAnalysisQar*>(&analyses.get(i))) id->setSettingNames(names);
}

}  // namespace

void checkSettingsFileExists(const std::string& settingsFile, const std::string& caller) {
    std::error_code ec;
    const fs::file_status status = fs::status(settingsFile, ec);
    // A missing file can set ec too, so those two codes pass on to the message below; a folder
    // that may not be entered is reported here with the system's reason.
    if (!settingsFile.empty() && ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw Exception(caller + ": ERROR- settings file \"" + settingsFile + "\" cannot be reached: " + ec.message() + ".");
    if (settingsFile.empty() || !fs::exists(status))
        throw Exception(caller + ": ERROR- settings file \"" + settingsFile + "\" does not exist.");
    if (fs::is_directory(status))
        throw Exception(caller + ": ERROR- settings file \"" + settingsFile + "\" is a folder, not a settings file.");
}

SettingsFileRun runSettingsFile(const std::string& settingsFile, int debugLevel, const std::string& caller,
                                bool strict, const SettingNames* names) {
    RunScope scope(strict);
    Object::setDebugLevel(debugLevel);
    checkSettingsFileExists(settingsFile, caller);
    // Made absolute before chDir: from /lab, "ID/walk.xml" becomes /lab/ID/walk.xml, whereas after
    // the change it would be looked for in /lab/ID/ID.
    const fs::path settings = fs::absolute(settingsFile).lexically_normal();
    IO::chDir(settings.parent_path().string());
    // By its full name: its messages then say which file wherever the caller stands.
    const std::string name = settings.string();
    const std::unique_ptr<AnalyzeToolQar> tool = makeToolFromSettingsFile(name, true);
    if (names) nameSettings(*tool, *names);
    scope.checkResults(*tool, name);
    // The states history the run loads is the tool's to keep (see setStatesStorage); done with
    // the tool, however its run ends, this host lets it go with it.
    struct StatesGoWithTheTool {
        // Declared after the tool and so destroyed before it, while this reference still holds.
        AnalyzeToolQar& tool;
        ~StatesGoWithTheTool() { tool.deleteStatesStorage(); }
    } freeStates{*tool};
    SettingsFileRun run;
    // An absolute results directory replaces the folder in this join; "../Results" with the
    // settings in /lab/ID gives /lab/Results.
    run.resultsDirectory = (settings.parent_path() / IO::Trim(tool->getResultsDir())).lexically_normal().string();
    tool->run();
    run.files = scope.commit();
    run.summary = summarizeRun(*tool, run.files);
    run.warnings = scope.warnings();
    if (!run.warnings.empty()) run.summary += ";" + countOfWarnings(static_cast<int>(run.warnings.size()));
    return run;
}

Exception caughtError(const std::string& caller) {
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled this
        // would end the program.
        throw;
    } catch (const Exception& error) {
        return error;
    } catch (const std::exception& error) {
        // A host such as MATLAB must never see a foreign exception: it would end the session.
        return Exception(caller + ": ERROR- " + error.what());
    } catch (...) {
        return Exception(caller + ": ERROR- the run failed with an error of unknown type.");
    }
}

FrontEndRun runForFrontEnd(const std::string& settingsFile, int debugLevel, bool strict, const std::string& caller) {
    FrontEndRun ended;
    // Opened around the run's own scope, whose lines it receives even when the run throws and
    // ended.run stays empty.
    RunWarnings warnings(strict);
    try {
        ended.run = runSettingsFile(settingsFile, debugLevel, caller, strict);
        ended.succeeded = true;
    } catch (...) {
        ended.error = caughtError(caller);
    }
    ended.warnings = warnings.lines();
    if (!ended.succeeded) {
        // The run has printed the errors of its guarded section already.
        if (!ended.error.wasPrinted()) reportError(ended.error);
        inform(MessageLevel::Always, caller, ": ", settingsFile, ": FAILED");
    }
    return ended;
}

}  // namespace OpenSim
