#ifndef OPENSIM_COORDINATESET_H_
#define OPENSIM_COORDINATESET_H_
/** @file
 * CoordinateSet: the coordinates of a joint (owned by it) or of a whole model (in Q order,
 * referring to the joints' coordinates without owning them).
 */
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/SimbodyEngine/Coordinate.h"

namespace OpenSim {

class CoordinateSet : public Set<Coordinate> {
public:
    CoordinateSet() { setType("CoordinateSet"); }
    Object* copy() const override { return new CoordinateSet(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "CoordinateSet") || Set<Coordinate>::isKindOf(type);
    }
};

}  // namespace OpenSim
#endif
