#ifndef OPENSIM_PLANARJOINT_H_
#define OPENSIM_PLANARJOINT_H_
/** @file
 * PlanarJoint: motion in the XY plane of the joint frame F: a rotation about Z followed by
 * translations along the X and Y axes of F (coordinates: rz, tx, ty).
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class PlanarJoint : public Joint {
public:
    PlanarJoint() { setType("PlanarJoint"); }
    Object* copy() const override { return new PlanarJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "PlanarJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 3; }

protected:
    Coordinate::MotionType coordinateMotionType(int index) const override {
        return index == 0 ? Coordinate::Rotational : Coordinate::Translational;
    }

public:
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
