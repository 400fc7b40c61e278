/*
 * Reads the flag that chooses between Euler angles and a quaternion, then builds the matching
 * mobilizer and places the joint's three coordinates on it. The flag must be set before
 * addToSystem, which reads it once.
 */
#include "OpenSim/Simulation/SimbodyEngine/BallJoint.h"

#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

void BallJoint::readJointProperties(const pugi::xml_node& element, const std::string& fileName) {
    _useEulerAngles = ModelXml::readBool(element, "use_euler_angles", true, where(), fileName);
}

SimTK::MobilizedBody BallJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    SimTK::MobilizedBody mobod;
    if (_useEulerAngles)  // Gimbal: body-fixed 1-2-3 angles, u = qdot
        mobod = SimTK::MobilizedBody::Gimbal(parent, getParentFrame(), child, getChildFrame(), direction());
    else
        mobod = SimTK::MobilizedBody::Ball(parent, getParentFrame(), child, getChildFrame(), direction());
    // Both mobilizers have three speeds, so coordinate k takes slot k either way.
    for (int k = 0; k < 3; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
