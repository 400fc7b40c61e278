/*
 * Multiplies another function's value and derivatives by a constant. The scale is a registered
 * property, so the base-class calls handle it, while the inner function is owned outside the
 * property set and has to be copied, compared, read and written explicitly here. Evaluation goes
 * through inner(), which throws when no function is set, whereas the two size queries answer with
 * defaults in that case.
 */
#include "MultiplierFunction.h"
#include "XmlFile.h"

namespace OpenSim {

MultiplierFunction::MultiplierFunction() : _scaleProp("scale", 1.0), _scale(_scaleProp.getValue()) {
    setType("MultiplierFunction");
    _propertySet.append(&_scaleProp);
    // The inner function is no registered property, so without this entry Object::readFromXml
    // would warn that the element is unknown.
    addQuietElement("function");
}

MultiplierFunction::MultiplierFunction(Function* function, double scale) : MultiplierFunction() {
    _function.reset(function);
    _scale = scale;
}

// Delegating to the default constructor registers this object's own scale property and binds
// _scale to it. A memberwise copy would leave the reference pointing at the other object's value.
MultiplierFunction::MultiplierFunction(const MultiplierFunction& other) : MultiplierFunction() { *this = other; }

MultiplierFunction& MultiplierFunction::operator=(const MultiplierFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        // The inner function is cloned through its virtual copy(), so two multipliers never own
        // the same one; reset() frees the function held before.
        _function.reset(other._function ? static_cast<Function*>(other._function->copy()) : nullptr);
    }
    return *this;
}

MultiplierFunction::~MultiplierFunction() = default;

bool MultiplierFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "MultiplierFunction") || Function::isKindOf(type);
}

bool MultiplierFunction::operator==(const Object& other) const {
    if (!Function::operator==(other)) return false;
    const auto& o = static_cast<const MultiplierFunction&>(other);
    // With either side unset, the two are equal only if both are unset; past this line both
    // pointers can be dereferenced.
    if (!_function || !o._function) return !_function && !o._function;
    return *_function == *o._function;
}

void MultiplierFunction::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    // Only the first element inside the wrapper is used; further ones are passed over without a
    // warning.
    const XmlElements inner = elementsOf(element.child("function"));
    if (inner.begin() == inner.end())
        throw Exception("MultiplierFunction.readFromXml: ERROR- MultiplierFunction \"" + getName() +
                        "\" in file \"" + fileName + "\" has no <function> element holding a function.");
    _function.reset(Function::makeFunctionFromElement(*inner.begin(), fileName));
}

void MultiplierFunction::writeToXml(pugi::xml_node& parent) const {
    pugi::xml_node element = appendElement(parent, getType());
    element.append_attribute("name") = getName().c_str();
    if (_function) {
        // The wrapper's tag must stay the one readFromXml looks up, and the inner function's own
        // element goes inside it.
        pugi::xml_node wrapper = appendElement(element, "function");
        _function->writeToXml(wrapper);
    }
    _scaleProp.writeToXml(element);
}

const Function& MultiplierFunction::inner() const {
    if (!_function)
        throw Exception("MultiplierFunction.calcValue: ERROR- MultiplierFunction \"" + getName() +
                        "\" has no function to scale.");
    return *_function;
}

double MultiplierFunction::calcValue(const SimTK::Vector& x) const { return _scale * inner().calcValue(x); }

// A constant factor passes unchanged through differentiation of any order: scale 2 and an inner
// derivative of 3 give 6.
double MultiplierFunction::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    return _scale * inner().calcDerivative(derivComponents, x);
}

int MultiplierFunction::getArgumentSize() const { return _function ? _function->getArgumentSize() : 1; }

int MultiplierFunction::getMaxDerivativeOrder() const { return _function ? _function->getMaxDerivativeOrder() : 2; }

}  // namespace OpenSim
