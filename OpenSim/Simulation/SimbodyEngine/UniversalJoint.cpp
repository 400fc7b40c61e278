/*
 * Builds the joint as a Simbody universal mobilizer between the parent and child frames.
 */
#include "OpenSim/Simulation/SimbodyEngine/UniversalJoint.h"

namespace OpenSim {

SimTK::MobilizedBody UniversalJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody::Universal mobod(parent, getParentFrame(), child, getChildFrame(), direction());
    // Coordinates 0 and 1 pair with mobilities 0 and 1.
    for (int k = 0; k < 2; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
