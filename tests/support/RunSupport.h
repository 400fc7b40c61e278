#ifndef TORVANE_RUN_SUPPORT_H_
#define TORVANE_RUN_SUPPORT_H_
// A settings file run as the front ends run it, for the plug-in's tests: what it printed, said
// and wrote, or why it failed.
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Messages.h>
#include <Run.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace torvane_test {

struct Ran {
    std::string out, error;
    OpenSim::SettingsFileRun run;
    /** The run's warning lines, also of a failed run. */
    std::vector<std::string> warnings;
};

/** Runs a settings file at debug level 0, strict or not, with its output captured. */
inline Ran runCapturing(const std::string& settingsFile, bool strict = false) {
    Ran ran;
    CoutCapture out;
    OpenSim::RunWarnings warnings(strict);
    try {
        ran.run = OpenSim::runSettingsFile(settingsFile, 0, "test", strict);
    } catch (const OpenSim::Exception& e) {
        ran.error = e.getMessage();
    }
    ran.warnings = warnings.lines();
    ran.out = out.text();
    return ran;
}

}  // namespace torvane_test
#endif
