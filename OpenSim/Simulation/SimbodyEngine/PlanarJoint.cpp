/*
 * Creates a Simbody planar mobilizer and pairs joint coordinates 0, 1, 2 with its q in the same
 * order: angle, x, y.
 */
#include "OpenSim/Simulation/SimbodyEngine/PlanarJoint.h"

namespace OpenSim {

SimTK::MobilizedBody PlanarJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody::Planar mobod(parent, getParentFrame(), child, getChildFrame(), direction());
    for (int k = 0; k < 3; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
