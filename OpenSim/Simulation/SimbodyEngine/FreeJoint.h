#ifndef OPENSIM_FREEJOINT_H_
#define OPENSIM_FREEJOINT_H_
/** @file
 * FreeJoint: unrestricted motion of the child, six coordinates.
 *
 * With use_euler_angles (the default) the first three coordinates are body-fixed X-Y-Z angles
 * and the last three a translation expressed in the rotated frame:
 * X_FM = (R, R·t), R = Rx(q0)·Ry(q1)·Rz(q2), t = (q3, q4, q5); speeds are the coordinates'
 * rates (nq == nu). This differs from a CustomJoint, whose translations are along the axes of
 * F. Simbody builds it as a gimbal to a massless intermediate frame followed by a translation.
 * Otherwise the joint is Simbody's free mobilizer (quaternion rotation, translation in F).
 * Unnamed coordinates get the names <joint>_xRotation … <joint>_zTranslation.
 *
 * A FreeJoint of the current generation (Version 4xxxx) translates along the axes of F
 * instead: X_FM = (R, t), with the same body-fixed X-Y-Z angles. It is Simbody's bushing
 * mobilizer, whose q are exactly these six numbers and whose u are their rates.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class FreeJoint : public Joint {
public:
    FreeJoint() { setType("FreeJoint"); }
    Object* copy() const override { return new FreeJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "FreeJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 6; }
    bool getUseEulerAngles() const { return _useEulerAngles; }
    void setUseEulerAngles(bool use) { _useEulerAngles = use; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;

protected:
    void readJointProperties(const pugi::xml_node& element, const std::string& fileName) override;
    std::string defaultCoordinateName(int index) const override;
    Coordinate::MotionType coordinateMotionType(int index) const override {
        return index < 3 ? Coordinate::Rotational : Coordinate::Translational;
    }

private:
    bool _useEulerAngles = true;
};

}  // namespace OpenSim
#endif
