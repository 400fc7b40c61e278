/*
 * Turns one XML constraint element into a constraint object of the matching type and reads the
 * flag that tells whether it is disabled. The factory picks the type by tag name, and the virtual
 * readFromXml then fills it. CoordinateCouplerConstraint calls the base reader here before reading
 * its own elements.
 */
#include "OpenSim/Simulation/SimbodyEngine/Constraint.h"

#include <memory>

#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"
#include "OpenSim/Simulation/SimbodyEngine/PointOnLineConstraint.h"

namespace OpenSim {

void Constraint::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    setName(element.attribute("name").value());
    const std::string where = getType() + " \"" + getName() + "\"";
    // If both flags are present, isEnforced wins because it is read last; with neither, the
    // constraint stays enabled.
    _isDisabled = ModelXml::readBool(element, "isDisabled", false, where, fileName);
    // The current generation says it the other way round.
    if (!ModelXml::child(element, "isEnforced").empty())
        _isDisabled = !ModelXml::readBool(element, "isEnforced", true, where, fileName);
}

Constraint* Constraint::makeConstraintFromElement(const pugi::xml_node& element, const std::string& fileName) {
    const std::string tag = element.name();
    std::unique_ptr<Constraint> constraint;
    if (tag == "CoordinateCouplerConstraint")
        constraint = std::make_unique<CoordinateCouplerConstraint>();
    else if (tag == "PointOnLineConstraint")
        constraint = std::make_unique<PointOnLineConstraint>();
    else
        throw Exception("Constraint.makeConstraintFromElement: ERROR- file \"" + fileName +
                        "\": unknown constraint type <" + tag + "> (constraint \"" +
                        std::string(element.attribute("name").value()) + "\").");
    // If reading throws, the unique_ptr frees the half-read object; otherwise release() makes the
    // caller its owner.
    constraint->readFromXml(element, fileName);
    return constraint.release();
}

}  // namespace OpenSim
