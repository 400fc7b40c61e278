#ifndef OPENSIM_UNIVERSALJOINT_H_
#define OPENSIM_UNIVERSALJOINT_H_
/** @file
 * UniversalJoint: two rotations: about the X axis of F, then about the Y axis of the frame that
 * rotation produces (body-fixed X-Y).
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class UniversalJoint : public Joint {
public:
    UniversalJoint() { setType("UniversalJoint"); }
    Object* copy() const override { return new UniversalJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "UniversalJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 2; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
