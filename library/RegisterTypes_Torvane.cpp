// Makes the library's object types known to the type registry when the library is loaded, so
// that a host that merely loads Torvane can name them in settings files.
#include "RegisterTypes_Torvane.h"

#include <OpenSim/Common/Object.h>

#include "AnalyzeToolQar.h"

void RegisterTypes_IDAnalysis() {
    OpenSim::Object::RegisterType(OpenSim::AnalyzeToolQar());
}

namespace {
// Constructed after the library's other static data; it has no other use.
struct TorvaneTypesRegistration {
    TorvaneTypesRegistration() { RegisterTypes_IDAnalysis(); }
} torvaneTypesRegistration;
}  // namespace
