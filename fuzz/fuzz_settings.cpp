// Fuzzes the settings readers: a settings file of either kind (an analyze tool's with its
// analyses, the inverse dynamics analysis among them, or a lab's inverse dynamics settings), and
// the same bytes read as an external loads file. Any input is read or refused with an Exception.
#include <AnalyzeToolQar.h>
#include <SettingsFiles.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = torvane_fuzz::writeInput(data, size, ".xml");
    try {
        OpenSim::makeToolFromSettingsFile(file, false);
    } catch (const OpenSim::Exception&) {
    }
    try {
        OpenSim::ExternalLoads loads(file, true);
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
