/*
 * Builds a six-coordinate joint in one of three ways. A joint in the current format becomes a
 * Bushing whatever the Euler setting says; otherwise the setting read from the file chooses
 * between Simbody's Free mobilizer and a Gimbal followed by a Translation.
 */
#include "OpenSim/Simulation/SimbodyEngine/FreeJoint.h"

#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

void FreeJoint::readJointProperties(const pugi::xml_node& element, const std::string& fileName) {
    _useEulerAngles = ModelXml::readBool(element, "use_euler_angles", true, where(), fileName);
}

std::string FreeJoint::defaultCoordinateName(int index) const {
    static const char* const suffix[6] = {"_xRotation",    "_yRotation",    "_zRotation",
                                          "_xTranslation", "_yTranslation", "_zTranslation"};
    // Needs an index from 0 to 5; index 3 of a joint named hip gives hip_xTranslation.
    return getName() + suffix[index];
}

SimTK::MobilizedBody FreeJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    if (isCurrentFormat()) {
        SimTK::MobilizedBody::Bushing mobod(parent, getParentFrame(), child, getChildFrame(), direction());
        for (int k = 0; k < 6; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
        return mobod;
    }
    if (!_useEulerAngles) {
        SimTK::MobilizedBody::Free mobod(parent, getParentFrame(), child, getChildFrame(), direction());
        for (int k = 0; k < 6; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
        return mobod;
    }
    // Checked before anything is added, so the refusal leaves the matter subsystem unchanged.
    if (getReverse())
        throw Exception("FreeJoint.addToSystem: ERROR- " + where() +
                        ": a reversed free joint with Euler angles is not supported.");
    // The rotation first, to a massless frame; the translation then runs along that frame's
    // (rotated) axes. Each mobilizer's u are its q's rates, so nq == nu.
    SimTK::MobilizedBody::Gimbal rotation(parent, getParentFrame(), SimTK::Body::Massless(), SimTK::Transform());
    SimTK::MobilizedBody::Translation translation(rotation, SimTK::Transform(), child, getChildFrame());
    // Each q index restarts at 0 in its own mobilizer: coordinate 4 is q number 1 of the
    // translation.
    for (int k = 0; k < 3; ++k) placeCoordinate(k, rotation.getMobilizedBodyIndex(), k);
    for (int k = 0; k < 3; ++k) placeCoordinate(3 + k, translation.getMobilizedBodyIndex(), k);
    // The translation's body carries the child's mass properties; the gimbal's body is just the
    // massless link.
    return translation;
}

}  // namespace OpenSim
