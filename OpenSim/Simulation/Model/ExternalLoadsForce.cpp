// The Simbody force element through which a built system applies the model's external loads.
#include "OpenSim/Simulation/Model/ExternalLoads.h"
#include "OpenSim/Simulation/Model/Model.h"

namespace OpenSim {

namespace {

// Reads the model's loads each time forces are evaluated, so that loads replaced after the
// system was built are the ones applied, and none is ever left dangling.
class ExternalLoadsForce : public SimTK::Force::Custom::Implementation {
public:
    explicit ExternalLoadsForce(const Model& model) : _model(model) {}
    void calcForce(const SimTK::State& s, SimTK::Vector_<SimTK::SpatialVec>& bodyForces,
                   SimTK::Vector_<SimTK::Vec3>&, SimTK::Vector&) const override {
        if (const ExternalLoads* loads = _model.getExternalLoads())
            loads->computeForces(s, _model.getMatterSubsystem(), bodyForces);
    }
    SimTK::Real calcPotentialEnergy(const SimTK::State&) const override { return 0; }

private:
    const Model& _model;
};

}  // namespace

void ExternalLoads::addForceToSystem(const Model& model, SimTK::GeneralForceSubsystem& forces) {
    SimTK::Force::Custom(forces, new ExternalLoadsForce(model));
}

}  // namespace OpenSim
