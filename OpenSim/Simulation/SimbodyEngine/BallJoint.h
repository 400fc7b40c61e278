#ifndef OPENSIM_BALLJOINT_H_
#define OPENSIM_BALLJOINT_H_
/** @file
 * BallJoint: three rotations of the child about the common origin of the joint frames.
 *
 * With use_euler_angles (the default) the coordinates are body-fixed X-Y-Z angles:
 * R_FM = Rx(q0)·Ry(q1)·Rz(q2), with speeds the angles' rates (nq == nu), as for FreeJoint.
 * Otherwise the rotation is a quaternion (four q, three u) and the coordinates name the three
 * angular velocity components only.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class BallJoint : public Joint {
public:
    BallJoint() { setType("BallJoint"); }
    Object* copy() const override { return new BallJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "BallJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 3; }
    bool getUseEulerAngles() const { return _useEulerAngles; }
    void setUseEulerAngles(bool use) { _useEulerAngles = use; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;

protected:
    void readJointProperties(const pugi::xml_node& element, const std::string& fileName) override;

private:
    bool _useEulerAngles = true;
};

}  // namespace OpenSim
#endif
