// The library entry: dllRun with its persistent tool, and the type registration that also runs
// once when the library is loaded.
#include "TorvaneEntry.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Object.h>

#include <iostream>
#include <memory>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"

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

void registerAnalysis() {
    InverseDynamicAnalysisQar analysis(static_cast<OpenSim::Model*>(nullptr));
    Object::RegisterType(analysis);
}

}  // namespace

int dllRun(double* debugLevel, const std::string& settingsFileName) {
    try {
        Object::setDebugLevel(static_cast<int>(*debugLevel));
        registerAnalysis();
        if (!toolBuilt) {
            toolBuilt = true;
            try {
                persistentTool().reset(new AnalyzeToolQar(settingsFileName, true));
            } catch (...) {
                toolBuilt = false;
                throw;
            }
        }
        persistentTool()->run();
        return 0;
    } catch (const Exception& error) {
        const Exception copy(error);
        copy.print(std::cout);
        return -1;
    } catch (const std::exception& error) {
        // A host such as MATLAB must never see a foreign exception: it would end the session.
        const Exception copy(std::string("dllRun: ERROR- ") + error.what(), "TorvaneEntry", __LINE__);
        copy.print(std::cout);
        return -1;
    }
}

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
