// The library entry: dllRun with its persistent tool, and the type registration that also runs
// once when the library is loaded.
#include "TorvaneEntry.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Messages.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "JointLoadAnalysis.h"
#include "Run.h"
#include "SettingsFiles.h"

using OpenSim::AnalyzeToolQar;
using OpenSim::Exception;
using OpenSim::InverseDynamicAnalysisQar;
using OpenSim::Object;

namespace {

/** The tool every call runs: built by the first call whose build succeeds, destroyed once at
 * unload or exit. */
std::unique_ptr<AnalyzeToolQar>& persistentTool() {
    static std::unique_ptr<AnalyzeToolQar> tool;
    return tool;
}
bool toolBuilt = false;
/** The settings file the persistent tool was built from, as an absolute path. */
std::string& toolSettingsFile() {
    static std::string path;
    return path;
}

/** When the settings file was last written as the tool read it; an edit after that is not read. */
std::filesystem::file_time_type& toolSettingsWritten() {
    static std::filesystem::file_time_type written;
    return written;
}

std::filesystem::file_time_type lastWritten(const std::string& fileName) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(fileName, ec);
    return ec ? std::filesystem::file_time_type::min() : written;
}

/** A file name as an absolute, normalised path, taken from the current folder when relative. */
std::string absolutePath(const std::string& fileName) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : path.lexically_normal().string();
}

/** Whether the last call ran the file it named (see dllRunRanTheNamedFile). */
bool ranTheNamedFile = true;

/** A loop over trials that calls dllRun with one settings file after another would otherwise
 * compute the first trial again and again without a word. Returns whether the kept tool is the
 * named file's. */
bool warnIfAnotherSettingsFile(const std::string& settingsFileName) {
    const std::string requested = absolutePath(settingsFileName);
    if (requested == toolSettingsFile()) {
        // A user who corrects the file after a failed run and calls again would get the old run.
        if (lastWritten(requested) == toolSettingsWritten()) return true;
        OpenSim::warn("dllRun: settings file \"", requested, "\" has changed since the tool was ",
             "built from it; the tool runs as it was first read: the tool is built once per session. ",
             "To run the changed file, restart Octave or MATLAB, or run it with the command line ",
             "(torvane SETTINGS_FILE).");
        return false;
    }
    OpenSim::warn("dllRun: running again the tool built from \"", toolSettingsFile(), "\"; \"", requested,
         "\" is not read: the tool is built once per session. To run another settings ",
         "file, restart Octave or MATLAB, or run it with the command line (torvane SETTINGS_FILE).");
    return false;
}

void registerAnalysis() {
    InverseDynamicAnalysisQar analysis(static_cast<OpenSim::Model*>(nullptr));
    Object::RegisterType(analysis);
    Object::RegisterType(OpenSim::JointLoadAnalysis());
}

}  // namespace

int dllRun(double* debugLevel, const std::string& settingsFileName) {
    ranTheNamedFile = true;
    try {
        const double level = *debugLevel;
        // Its conversion to an int would be undefined; such a level means nothing anyway.
        if (!std::isfinite(level) || std::trunc(level) < std::numeric_limits<int>::min() ||
            std::trunc(level) > std::numeric_limits<int>::max())
            throw Exception("dllRun: ERROR- the debug level " + OpenSim::IO::FormatRoundTrip(level) +
                                " is not a finite number within the range of an int; nothing was run.",
                            "TorvaneEntry", __LINE__);
        Object::setDebugLevel(static_cast<int>(level));
        registerAnalysis();
        // The run's scope as every front end opens it; the folder is the host's own until the
        // tool moves to its settings file's folder for the run.
        OpenSim::RunScope scope;
        if (!toolBuilt) {
            toolBuilt = true;
            try {
                // By its absolute path: the tool moves to its settings file's folder at every run,
                // and a relative one would name another folder once the host has changed its own.
                toolSettingsFile() = absolutePath(settingsFileName);
                toolSettingsWritten() = lastWritten(toolSettingsFile());
                persistentTool() = OpenSim::makeToolFromSettingsFile(toolSettingsFile(), true);
            } catch (...) {
                toolBuilt = false;
                throw;
            }
        } else {
            ranTheNamedFile = warnIfAnotherSettingsFile(settingsFileName);
        }
        scope.checkResults(*persistentTool(), toolSettingsFile());
        persistentTool()->run();
        scope.commit();
        return 0;
    } catch (...) {
        const Exception error = OpenSim::caughtError("dllRun");
        OpenSim::reportError(error);
        return -1;
    }
}

bool dllRunRanTheNamedFile() { return ranTheNamedFile; }

void RegisterTypes_IDAnalysis() {
    registerAnalysis();
    Object::RegisterType(AnalyzeToolQar());
}

namespace {
// Defined last, so constructed after the library's other static data; it has no other use.
struct TorvaneTypesRegistration {
    TorvaneTypesRegistration() { RegisterTypes_IDAnalysis(); }
} torvaneTypesRegistration;
}  // namespace
