#ifndef OPENSIM_JOINTSET_H_
#define OPENSIM_JOINTSET_H_
/** @file
 * JointSet: the joints of a model in the order the system is built (parents before children);
 * the joints belong to their child bodies, so the model's joint set does not own them.
 */
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

class JointSet : public Set<Joint> {
public:
    JointSet() { setType("JointSet"); }
    Object* copy() const override { return new JointSet(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "JointSet") || Set<Joint>::isKindOf(type);
    }
};

}  // namespace OpenSim
#endif
