#ifndef OPENSIM_ACTUATOR_H_
#define OPENSIM_ACTUATOR_H_
/** @file
 * Actuator: a controlled force element (CoordinateActuator, PointActuator, TorqueActuator …).
 *
 * Without controls it applies no force, so inverse dynamics needs nothing of it beyond its
 * presence; it adds no states.
 */
#include "OpenSim/Simulation/Model/Force.h"

namespace OpenSim {

class Actuator : public Force {
public:
    explicit Actuator(const std::string& type = "Actuator", const std::string& name = "") : Force(type, name) {}
    Object* copy() const override { return new Actuator(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "Actuator") || Force::isKindOf(type);
    }
    bool isAccountedFor() const override { return true; }
};

}  // namespace OpenSim
#endif
