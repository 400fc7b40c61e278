// The analysis base and its set are registered when osimSimulation is loaded, so that settings
// files may name an <AnalysisSet> (or a bare <Analysis>) wherever an object is expected.
#include "Analysis.h"
#include "AnalysisSet.h"

namespace {

struct AnalysisTypesInstantiator {
    AnalysisTypesInstantiator() {
        OpenSim::Object::RegisterType(OpenSim::Analysis());
        OpenSim::Object::RegisterType(OpenSim::AnalysisSet());
    }
};

const AnalysisTypesInstantiator instantiator;

}  // namespace
