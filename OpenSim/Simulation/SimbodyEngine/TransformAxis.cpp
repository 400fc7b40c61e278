#include "OpenSim/Simulation/SimbodyEngine/TransformAxis.h"

#include <cmath>

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Common/LinearFunction.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

TransformAxis::TransformAxis(const std::string& name, const SimTK::Vec3& axis) {
    setType("TransformAxis");
    setName(name);
    setAxis(axis);
}

TransformAxis::TransformAxis(const TransformAxis& other)
    : Object(other), _axis(other._axis), _coordinateNames(other._coordinateNames),
      _function(other._function ? static_cast<Function*>(other._function->copy()) : nullptr) {}

TransformAxis& TransformAxis::operator=(const TransformAxis& other) {
    if (this != &other) {
        Object::operator=(other);
        _axis = other._axis;
        _coordinateNames = other._coordinateNames;
        _function.reset(other._function ? static_cast<Function*>(other._function->copy()) : nullptr);
    }
    return *this;
}

TransformAxis::~TransformAxis() = default;

namespace {
// Scaled by its largest component first, so that neither huge nor tiny components overflow
// or vanish in the norm; a zero vector gives NaN.
SimTK::Vec3 unitAxis(const SimTK::Vec3& axis) {
    const double largest = SimTK::max(SimTK::abs(axis));
    if (!(largest > 0) || !std::isfinite(largest)) return SimTK::Vec3(SimTK::NaN);
    const SimTK::Vec3 scaled = axis / largest;
    return scaled / scaled.norm();
}
}  // namespace

void TransformAxis::setAxis(const SimTK::Vec3& axis) {
    const SimTK::Vec3 unit = unitAxis(axis);
    if (unit.isNaN())
        throw Exception("TransformAxis.setAxis: ERROR- axis \"" + getName() + "\" has zero length.");
    _axis = unit;
}

const Function& TransformAxis::getFunction() const {
    if (!_function) throw Exception("TransformAxis.getFunction: ERROR- axis \"" + getName() + "\" has no function.");
    return *_function;
}

double TransformAxis::calcValue(const SimTK::Vector& coordinateValues) const {
    if (_coordinateNames.empty()) return getFunction().calcValue(SimTK::Vector(1, 0.0));
    return getFunction().calcValue(coordinateValues);
}

void TransformAxis::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    using namespace ModelXml;
    setName(element.getOptionalAttributeValue("name"));
    const std::string where = "TransformAxis \"" + getName() + "\"";
    _coordinateNames = readNames(element, "coordinates");
    const SimTK::Vec3 axis = unitAxis(readVec3(element, "axis", _axis, where, fileName));
    if (axis.isNaN())
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": the axis has zero length.");
    _axis = axis;

    _function.reset();
    SimTK::Xml::Element wrapper = child(element, "function");
    if (wrapper.isValid()) {
        const std::vector<SimTK::Xml::Element> f = children(wrapper);
        if (f.size() > 1)
            throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) +
                            ": <function> holds more than one function.");
        if (f.size() == 1) _function.reset(Function::makeFunctionFromElement(f[0], fileName));
    }
    if (!_function) {
        if (_coordinateNames.size() > 1)
            throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) +
                            ": several coordinates but no function.");
        if (_coordinateNames.size() == 1)
            _function = std::make_unique<LinearFunction>(1.0, 0.0);
        else
            _function = std::make_unique<Constant>(0.0);
    }
    const int n = static_cast<int>(_coordinateNames.size());
    // A constant takes whatever arguments it is given; the mobilizer insists that every axis
    // function takes exactly the coordinates the axis lists.
    if (auto* constant = dynamic_cast<Constant*>(_function.get())) constant->setArgumentSize(n);
    if (n > 0 && _function->getArgumentSize() != n)
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": its " +
                        _function->getType() + " takes " + std::to_string(_function->getArgumentSize()) +
                        " arguments but " + std::to_string(n) + " coordinates are listed.");
}

}  // namespace OpenSim
