/*
 * Builds the joint as a Simbody weld, which has no mobilities, so no coordinate is placed.
 */
#include "OpenSim/Simulation/SimbodyEngine/WeldJoint.h"

namespace OpenSim {

SimTK::MobilizedBody WeldJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody::Weld mobod(parent, getParentFrame(), child, getChildFrame());
    return mobod;
}

}  // namespace OpenSim
