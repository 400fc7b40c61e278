#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"

#include <iostream>

#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

CoordinateCouplerConstraint::CoordinateCouplerConstraint(const CoordinateCouplerConstraint& other)
    : Constraint(other), _independentNames(other._independentNames), _dependentName(other._dependentName),
      _scaleFactor(other._scaleFactor),
      _function(other._function ? static_cast<Function*>(other._function->copy()) : nullptr) {}

CoordinateCouplerConstraint& CoordinateCouplerConstraint::operator=(const CoordinateCouplerConstraint& other) {
    if (this != &other) {
        Constraint::operator=(other);
        _independentNames = other._independentNames;
        _dependentName = other._dependentName;
        _scaleFactor = other._scaleFactor;
        _function.reset(other._function ? static_cast<Function*>(other._function->copy()) : nullptr);
    }
    return *this;
}

CoordinateCouplerConstraint::~CoordinateCouplerConstraint() = default;

const Function& CoordinateCouplerConstraint::getFunction() const {
    if (!_function)
        throw Exception("CoordinateCouplerConstraint.getFunction: ERROR- constraint \"" + getName() +
                        "\" has no function.");
    return *_function;
}

void CoordinateCouplerConstraint::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    using namespace ModelXml;
    Constraint::readFromXml(element, fileName);
    const std::string where = "CoordinateCouplerConstraint \"" + getName() + "\"";
    _independentNames = readNames(element, "independent_coordinate_names");
    _dependentName = readString(element, "dependent_coordinate_name");
    _scaleFactor = readDouble(element, "scale_factor", 1.0, where, fileName);
    _function.reset();
    SimTK::Xml::Element wrapper = child(element, "coupled_coordinates_function");
    if (wrapper.isValid()) {
        const std::vector<SimTK::Xml::Element> f = children(wrapper);
        if (f.size() > 1)
            throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                            ": <coupled_coordinates_function> holds more than one function.");
        if (f.size() == 1) _function.reset(Function::makeFunctionFromElement(f[0], fileName));
    }
    if (!_function)
        throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                        " has no coupled_coordinates_function.");
    if (_independentNames.empty() || _dependentName.empty())
        throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                        " needs independent_coordinate_names and a dependent_coordinate_name.");
}

void CoordinateCouplerConstraint::addToSystem(SimTK::SimbodyMatterSubsystem&, const Model&) const {
    // The coupling is recorded but not yet imposed on the system.
    std::cout << "WARNING: CoordinateCouplerConstraint " << getName() << " (" << _dependentName
              << " from " << (_independentNames.empty() ? std::string() : _independentNames[0])
              << ") is not built; the model's coordinates are left uncoupled." << std::endl;
}

}  // namespace OpenSim
