#ifndef OPENSIM_CONSTRAINTSET_H_
#define OPENSIM_CONSTRAINTSET_H_
/** @file
 * ConstraintSet: the constraints of a model, in file order.
 */
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/SimbodyEngine/Constraint.h"

namespace OpenSim {

class ConstraintSet : public Set<Constraint> {
public:
    ConstraintSet() { setType("ConstraintSet"); }
    Object* copy() const override { return new ConstraintSet(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "ConstraintSet") || Set<Constraint>::isKindOf(type);
    }
};

}  // namespace OpenSim
#endif
