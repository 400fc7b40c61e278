/*
 * Puts the child on one Simbody gimbal mobilizer and ties coordinates 0 to 2 to its q of equal
 * index.
 */
#include "OpenSim/Simulation/SimbodyEngine/GimbalJoint.h"

namespace OpenSim {

SimTK::MobilizedBody GimbalJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody::Gimbal mobod(parent, getParentFrame(), child, getChildFrame(), direction());
    for (int k = 0; k < 3; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
