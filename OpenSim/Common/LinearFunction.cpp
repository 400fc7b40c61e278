/*
 * Evaluates a weighted sum of the arguments plus a constant, taking the number of arguments from
 * the length of the coefficient list. The other constructors delegate to the default one, which
 * registers the property and fills in two coefficients. setCoefficients and readFromXml refuse an
 * empty list, because evaluation relies on there being a last element.
 */
#include "LinearFunction.h"
#include "XmlFile.h"

#include <limits>

namespace OpenSim {

LinearFunction::LinearFunction()
    : _coefficientsProp("coefficients"), _coefficients(_coefficientsProp.getValue()) {
    setType("LinearFunction");
    _propertySet.append(&_coefficientsProp);
    _coefficients.append(1.0);
    _coefficients.append(0.0);
}

LinearFunction::LinearFunction(const Array<double>& coefficients, const std::string& name) : LinearFunction() {
    setName(name);
    setCoefficients(coefficients);
}

// The delegated constructor has already appended two elements, so both indices exist.
LinearFunction::LinearFunction(double slope, double intercept) : LinearFunction() {
    _coefficients[0] = slope;
    _coefficients[1] = intercept;
}

LinearFunction::LinearFunction(const LinearFunction& other) : LinearFunction() { *this = other; }

LinearFunction& LinearFunction::operator=(const LinearFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
    }
    return *this;
}

bool LinearFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "LinearFunction") || Function::isKindOf(type);
}

void LinearFunction::setCoefficients(const Array<double>& coefficients) {
    if (coefficients.getSize() < 1)
        throw Exception("LinearFunction.setCoefficients: ERROR- LinearFunction \"" + getName() +
                        "\" needs at least one coefficient (the constant).");
    _coefficients = coefficients;
}

void LinearFunction::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    // An empty list would make getArgumentSize return -1, and calcValue would then read the
    // constant at index -1.
    if (_coefficients.getSize() < 1)
        throw Exception("LinearFunction.readFromXml: ERROR- LinearFunction \"" + getName() + "\" in file \"" +
                        fileName + "\" has no coefficients.");
}

// x needs at least getArgumentSize() entries. Coefficients (2 3 5) at x = (10, 1) start from the
// constant 5 and give 5 + 20 + 3 = 28.
double LinearFunction::calcValue(const SimTK::Vector& x) const {
    const int n = getArgumentSize();
    double value = _coefficients[n];
    for (int i = 0; i < n; ++i) value += _coefficients[i] * x[i];
    return value;
}

double LinearFunction::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector&) const {
    if (derivComponents.size() != 1) return 0.0;
    const int i = derivComponents[0];
    // The upper bound leaves out the constant: with (2 3 5), component 1 gives 3 and component 2
    // gives 0, not 5.
    return i >= 0 && i < getArgumentSize() ? _coefficients[i] : 0.0;
}

int LinearFunction::getArgumentSize() const { return _coefficients.getSize() - 1; }

int LinearFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
