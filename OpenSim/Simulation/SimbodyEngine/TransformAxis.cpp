/*
 * Implements one axis of a joint transform: a unit direction, the coordinate names that drive it
 * and an owned function of those coordinates. Reading from XML sets the name first, then the
 * coordinates and direction, then picks the single function element or a default, and finally
 * checks the function's argument count against the coordinates. Directions from XML and from
 * setAxis pass through the same normalisation, where NaN signals a vector that has no direction.
 */
#include "OpenSim/Simulation/SimbodyEngine/TransformAxis.h"

#include <cmath>

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Common/LinearFunction.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

// The name is set before the axis because setAxis quotes it in its error message.
TransformAxis::TransformAxis(const std::string& name, const SimTK::Vec3& axis) {
    setType("TransformAxis");
    setName(name);
    setAxis(axis);
}

// The function is cloned, so each axis deletes only its own; an axis without a function copies as
// one without.
TransformAxis::TransformAxis(const TransformAxis& other)
    : Object(other), _axis(other._axis), _coordinateNames(other._coordinateNames),
      _function(other._function ? static_cast<Function*>(other._function->copy()) : nullptr) {}

TransformAxis& TransformAxis::operator=(const TransformAxis& other) {
    if (this != &other) {
        Object::operator=(other);
        _axis = other._axis;
        _coordinateNames = other._coordinateNames;
        // The clone is made before reset deletes the function held until now.
        _function.reset(other._function ? static_cast<Function*>(other._function->copy()) : nullptr);
    }
    return *this;
}

TransformAxis::~TransformAxis() = default;

namespace {
// Scaled by its largest component first, so that neither huge nor tiny components overflow
// or vanish in the norm; a zero vector gives NaN.
SimTK::Vec3 unitAxis(const SimTK::Vec3& axis) {
    // For (0, 3e200, 4e200) the squares would overflow; dividing by 4e200 gives (0, 0.75, 1) with
    // norm 1.25, hence (0, 0.6, 0.8).
    const double largest = SimTK::max(SimTK::abs(axis));
    // The negated comparison is also true for a NaN, which a plain largest <= 0 would let through.
    if (!(largest > 0) || !std::isfinite(largest)) return SimTK::Vec3(SimTK::NaN);
    const SimTK::Vec3 scaled = axis / largest;
    return scaled / scaled.norm();
}
}  // namespace

void TransformAxis::setAxis(const SimTK::Vec3& axis) {
    // Normalised into a local first, so a rejected vector leaves the stored direction unchanged.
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
    // With no coordinates the caller's values are ignored and the function is evaluated at a
    // single argument of 0.
    if (_coordinateNames.empty()) return getFunction().calcValue(SimTK::Vector(1, 0.0));
    return getFunction().calcValue(coordinateValues);
}

void TransformAxis::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    readFromXml(element, fileName, "");
}

void TransformAxis::readFromXml(const pugi::xml_node& element, const std::string& fileName,
                                const std::string& owner) {
    using namespace ModelXml;
    setName(element.attribute("name").value());
    // Built after setName because it quotes the name; with an owner it reads like: knee,
    // TransformAxis "rotation1".
    const std::string where = (owner.empty() ? std::string() : owner + ", ") + "TransformAxis \"" + getName() + "\"";
    _coordinateNames = readNames(element, "coordinates");
    const SimTK::Vec3 axis = unitAxis(readVec3(element, "axis", _axis, where, fileName));
    if (axis.isNaN())
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": the axis has zero length.");
    _axis = axis;

    // The older generation wraps the function in <function>; the current one puts it directly
    // in the axis. Whatever else the axis holds is meant as its function, so an element not
    // understood here is an error, never the default.
    std::vector<pugi::xml_node> functions;
    for (const pugi::xml_node& e : children(element)) {
        const std::string tag = e.name();
        if (tag == "coordinates" || tag == "axis") continue;
        if (tag == "function") {
            // Functions from the wrapper and from the axis itself go into one list, so one of each
            // counts as two. An empty wrapper adds nothing and leaves the default to apply.
            for (const pugi::xml_node& f : children(e)) functions.push_back(f);
        } else {
            functions.push_back(e);
        }
    }
    if (functions.size() > 1)
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + " holds " +
                        std::to_string(functions.size()) + " functions (<" + functions[0].name() + ">, <" +
                        std::string(functions[1].name()) + ">); an axis has one.");
    // Drops any function held before the read, such as the Constant 0 a SpatialTransform starts
    // with; otherwise the defaults below would be skipped.
    _function.reset();
    if (functions.size() == 1) {
        const std::string tag = functions[0].name();
        // The tag is looked up among the registered types first, so an unknown element, or a known
        // type that is not a Function, is reported by its tag.
        const Object* prototype = Object::getDefaultInstanceOfType(tag);
        if (!prototype || !dynamic_cast<const Function*>(prototype))
            throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": <" + tag +
                            "> is not a function type this layer reads, so the axis's motion is unknown.");
        _function.reset(Function::makeFunctionFromElement(functions[0], fileName, where));
    }
    if (!_function) {
        if (_coordinateNames.size() > 1)
            throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) +
                            ": several coordinates but no function.");
        // Slope 1 and intercept 0 make the axis value equal its coordinate: 0.3 in gives 0.3 out.
        if (_coordinateNames.size() == 1)
            _function = std::make_unique<LinearFunction>(1.0, 0.0);
        else
            _function = std::make_unique<Constant>(0.0);
    }
    // The checks below compare this count with the function's argument size. Two coordinates with
    // a two-coefficient LinearFunction (one argument) fail the slope check, whose message asks for
    // 3 coefficients.
    const int n = static_cast<int>(_coordinateNames.size());
    // A constant takes whatever arguments it is given; the mobilizer insists that every axis
    // function takes exactly the coordinates the axis lists.
    if (auto* constant = dynamic_cast<Constant*>(_function.get())) constant->setArgumentSize(n);
    // One coefficient is a constant: the slope the axis's coordinate needs is missing.
    if (n > 0 && dynamic_cast<const LinearFunction*>(_function.get()) && _function->getArgumentSize() < n)
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": its LinearFunction has " +
                        std::to_string(_function->getArgumentSize() + 1) + " coefficient" +
                        (_function->getArgumentSize() == 0 ? "" : "s") + "; for " + std::to_string(n) +
                        (n == 1 ? " coordinate" : " coordinates") + " it needs " + std::to_string(n + 1) +
                        " (a slope for each, then the constant).");
    // Catches the remaining mismatches, including a LinearFunction with too many coefficients:
    // three of them mean two arguments, which does not fit one coordinate.
    if (n > 0 && _function->getArgumentSize() != n)
        throw Exception(errorPrefix("TransformAxis.readFromXml", fileName, where) + ": its " +
                        _function->getType() + " takes " + std::to_string(_function->getArgumentSize()) +
                        " arguments but " + std::to_string(n) + " coordinates are listed.");
}

}  // namespace OpenSim
