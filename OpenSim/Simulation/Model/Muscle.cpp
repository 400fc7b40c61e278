/*
 * Reads a muscle's default activation and fiber length and serves them as the names and defaults
 * of its two states.
 */
#include "OpenSim/Simulation/Model/Muscle.h"

#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

void Muscle::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    Force::readFromXml(element, fileName);
    const std::string where = getType() + " \"" + getName() + "\"";
    _defaultActivation = ModelXml::readDouble(element, "default_activation", 0.05, where, fileName);
    const double optimal = ModelXml::readDouble(element, "optimal_fiber_length", 0.0, where, fileName);
    // optimal_fiber_length serves just as the fallback here and is not stored.
    _defaultFiberLength = ModelXml::readDouble(element, "default_fiber_length", optimal, where, fileName);
}

// Index 0 is the activation and any other the fiber length, the order getActivation and
// getFiberLength rely on.
std::string Muscle::getStateVariableName(int i) const {
    return getName() + (i == 0 ? ".activation" : ".fiber_length");
}

double Muscle::getDefaultStateVariableValue(int i) const {
    return i == 0 ? _defaultActivation : _defaultFiberLength;
}

}  // namespace OpenSim
