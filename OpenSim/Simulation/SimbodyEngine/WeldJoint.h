#ifndef OPENSIM_WELDJOINT_H_
#define OPENSIM_WELDJOINT_H_
/** @file
 * WeldJoint: no relative motion: the child is fixed to its parent.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class WeldJoint : public Joint {
public:
    WeldJoint() { setType("WeldJoint"); }
    Object* copy() const override { return new WeldJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "WeldJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return 0; }
    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;
};

}  // namespace OpenSim
#endif
