// Registers the external load types when the library is loaded, so that loads files read
// wherever osimSimulation is linked.
#include "OpenSim/Simulation/Model/ExternalForce.h"
#include "OpenSim/Simulation/Model/ExternalLoads.h"

namespace {

struct ExternalLoadsRegistration {
    ExternalLoadsRegistration() {
        OpenSim::Object::RegisterType(OpenSim::ExternalForce());
        OpenSim::Object::RegisterType(OpenSim::ExternalLoads());
    }
};

const ExternalLoadsRegistration registration;

}  // namespace
