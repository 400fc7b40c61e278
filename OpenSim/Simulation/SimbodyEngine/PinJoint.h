#ifndef OPENSIM_PINJOINT_H_
#define OPENSIM_PINJOINT_H_
/** @file
 * PinJoint: one rotation about the common Z axis of the joint frames F and M.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class PinJoint : public Joint {
public:
    PinJoint() { setType("PinJoint"); }
    Object* copy() const override { return new PinJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "PinJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 1; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
