#ifndef OPENSIM_GIMBALJOINT_H_
#define OPENSIM_GIMBALJOINT_H_
/** @file
 * GimbalJoint: three rotations of the child about the common origin of the joint frames,
 * body-fixed X-Y-Z angles: R_FM = Rx(q0)·Ry(q1)·Rz(q2).
 *
 * Built on Simbody's gimbal mobilizer, whose q are these angles and whose u are their rates
 * (nq == nu); singular where q1 is ±90°.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class GimbalJoint : public Joint {
public:
    GimbalJoint() { setType("GimbalJoint"); }
    Object* copy() const override { return new GimbalJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "GimbalJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 3; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
