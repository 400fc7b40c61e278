#ifndef OPENSIM_SLIDERJOINT_H_
#define OPENSIM_SLIDERJOINT_H_
/** @file
 * SliderJoint: one translation along the common X axis of the joint frames F and M.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class SliderJoint : public Joint {
public:
    SliderJoint() { setType("SliderJoint"); }
    Object* copy() const override { return new SliderJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "SliderJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 1; }

protected:
    Coordinate::MotionType coordinateMotionType(int) const override { return Coordinate::Translational; }

public:
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
