/*
 * Base behaviour of a model's forces: creating the matching object from an XML element, reading
 * its name and whether it is disabled, and giving access to its state variables. States are found
 * by an offset into the system's Y vector, so they can be used only once the system is built.
 */
#include "OpenSim/Simulation/Model/Force.h"

#include <memory>

#include "OpenSim/Simulation/Model/Actuator.h"
#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/Model/Muscle.h"

namespace OpenSim {

namespace {
bool endsWith(const std::string& s, const std::string& end) {
    // The size test comes first; otherwise the unsigned subtraction would wrap around for a string
    // shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
}  // namespace

Force::Force(const std::string& type, const std::string& name) {
    setType(type);
    setName(name);
}

bool Force::isKindOf(const char* type) const {
    return (type && std::string(type) == "Force") || Object::isKindOf(type);
}

void Force::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // The name is set first because the text that locates errors quotes it.
    setName(element.attribute("name").value());
    const std::string where = getType() + " \"" + getName() + "\"";
    _isDisabled = ModelXml::readBool(element, "isDisabled", false, where, fileName);
    // The current generation says it the other way round.
    if (!ModelXml::child(element, "appliesForce").empty())
        _isDisabled = !ModelXml::readBool(element, "appliesForce", true, where, fileName);
}

// The tag's ending picks the class, and the full tag is kept as the type: Thelen2003Muscle becomes
// a Muscle, CoordinateActuator an Actuator, anything else a plain Force. The caller owns the
// result; if reading throws, the unique_ptr frees it.
Force* Force::makeForceFromElement(const pugi::xml_node& element, const std::string& fileName) {
    const std::string tag = element.name();
    std::unique_ptr<Force> force;
    // Later generations keep their predecessors' muscle types under a "_Deprecated" suffix
    // (Schutte1993Muscle_Deprecated); they are muscles as much as the current ones.
    if (endsWith(tag, "Muscle") || endsWith(tag, "Muscle_Deprecated"))
        force = std::make_unique<Muscle>(tag);
    else if (endsWith(tag, "Actuator"))
        force = std::make_unique<Actuator>(tag);
    else
        force = std::make_unique<Force>(tag);
    force->readFromXml(element, fileName);
    return force.release();
}

std::string Force::getStateVariableName(int i) const {
    return getName() + ".state" + std::to_string(i);
}

double Force::getDefaultStateVariableValue(int) const { return 0.0; }

// A negative first index marks a force without a place in a system. The operation's name only
// serves the message.
void Force::checkState(const char* operation, int i) const {
    if (_firstStateIndex < 0)
        throw Exception(std::string("Force.") + operation + ": ERROR- " + getType() + " \"" + getName() +
                        "\" is not part of a built system (call Model::initSystem first).");
    if (i < 0 || i >= getNumStateVariables())
        throw Exception(std::string("Force.") + operation + ": ERROR- " + getType() + " \"" + getName() +
                        "\" has no state " + std::to_string(i) + ".");
}

double Force::getStateVariable(const SimTK::State& s, int i) const {
    checkState("getStateVariable", i);
    // With a first index of 12, state 1 is Y[13].
    return s.getY()[_firstStateIndex + i];
}

void Force::setStateVariable(SimTK::State& s, int i, double value) const {
    checkState("setStateVariable", i);
    s.updY()[_firstStateIndex + i] = value;
}

}  // namespace OpenSim
