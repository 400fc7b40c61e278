// Fuzzes the storage reader (.sto and .mot files): any input is read or refused with an
// Exception, and a storage that was read can be searched, filtered and written.
#include <OpenSim/Common/Storage.h>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = torvane_fuzz::writeInput(data, size, ".mot");
    try {
        OpenSim::Storage storage(file);
        if (storage.getSize() > 0 && storage.getSize() < 2000) {
            storage.findIndex(storage.getFirstTime());
            storage.getSmallestNumberOfStates();
            OpenSim::Storage copy(storage);
            copy.lowpassIIR(6.0);
            copy.print(file);
        }
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
