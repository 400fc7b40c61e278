#ifndef OPENSIM_BODYSET_H_
#define OPENSIM_BODYSET_H_
/** @file
 * BodySet: the bodies of a model, ground included, in file order; the model's body set owns
 * them (and through them their joints).
 */
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/SimbodyEngine/Body.h"

namespace OpenSim {

class BodySet : public Set<Body> {
public:
    BodySet() { setType("BodySet"); }
    Object* copy() const override { return new BodySet(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "BodySet") || Set<Body>::isKindOf(type);
    }
};

}  // namespace OpenSim
#endif
