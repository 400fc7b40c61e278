#ifndef OPENSIM_FORCESET_H_
#define OPENSIM_FORCESET_H_
/** @file
 * ForceSet: the force elements of a model (muscles, actuators and other forces), in file
 * order. The order of the muscles here is the order of their states in the state vector.
 */
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/Model/Force.h"

namespace OpenSim {

class ForceSet : public Set<Force> {
public:
    ForceSet() { setType("ForceSet"); }
    Object* copy() const override { return new ForceSet(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "ForceSet") || Set<Force>::isKindOf(type);
    }
};

}  // namespace OpenSim
#endif
