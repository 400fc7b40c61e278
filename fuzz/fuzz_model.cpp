// Fuzzes the model reader: any input is read and built into a Simbody system, or refused with an
// Exception.
#include <OpenSim/Simulation/Model/Model.h>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = torvane_fuzz::writeInput(data, size, ".osim");
    try {
        OpenSim::Model model(file);
        model.initSystem();
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
