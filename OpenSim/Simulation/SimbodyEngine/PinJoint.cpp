/*
 * Creates a Simbody mobilizer turning about one axis between the joint frames and passes its body
 * index to placeCoordinate for coordinate 0.
 */
#include "OpenSim/Simulation/SimbodyEngine/PinJoint.h"

namespace OpenSim {

SimTK::MobilizedBody PinJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody::Pin mobod(parent, getParentFrame(), child, getChildFrame(), direction());
    for (int k = 0; k < 1; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
