// Fuzzes the settings readers: a tool settings file with its analyses (the inverse dynamics
// analysis among them), and the same bytes read as an external loads file. Any input is read or
// refused with an Exception.
#include <AnalyzeToolQar.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = torvane_fuzz::writeInput(data, size, ".xml");
    try {
        OpenSim::AnalyzeToolQar tool(file, false);
    } catch (const OpenSim::Exception&) {
    }
    try {
        OpenSim::ExternalLoads loads(file, true);
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
