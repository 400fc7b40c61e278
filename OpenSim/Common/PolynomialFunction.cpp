/*
 * Evaluates a polynomial and its derivatives through derivative(), with order 0 for the value, on
 * coefficients that live in a registered property and are reached through the reference
 * _coefficients.
 */
#include "PolynomialFunction.h"

#include <limits>

namespace OpenSim {

PolynomialFunction::PolynomialFunction()
    : _coefficientsProp("coefficients"), _coefficients(_coefficientsProp.getValue()) {
    setType("PolynomialFunction");
    _propertySet.append(&_coefficientsProp);
}

PolynomialFunction::PolynomialFunction(const Array<double>& coefficients, const std::string& name)
    : PolynomialFunction() {
    setName(name);
    _coefficients = coefficients;
}

// A memberwise copy would bind _coefficients to the other object's array; the default constructor
// binds it to this object's own property.
PolynomialFunction::PolynomialFunction(const PolynomialFunction& other) : PolynomialFunction() { *this = other; }

PolynomialFunction& PolynomialFunction::operator=(const PolynomialFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
    }
    return *this;
}

bool PolynomialFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "PolynomialFunction") || Function::isKindOf(type);
}

double PolynomialFunction::derivative(int order, double t) const {
    const int degree = _coefficients.getSize() - 1;
    double value = 0.0;
    // With (3 2 1), order 1 and t = 2 the terms are 6 and 2, giving 6 * 2 + 2 = 14. An order above
    // the degree, or an empty list, skips the loop and leaves zero.
    for (int i = 0; i <= degree - order; ++i) {
        // Coefficient of t^(degree-i), differentiated order times.
        double c = _coefficients[i];
        for (int j = 0; j < order; ++j) c *= degree - i - j;
        value = value * t + c;
    }
    return value;
}

double PolynomialFunction::calcValue(const SimTK::Vector& x) const { return derivative(0, x[0]); }

double PolynomialFunction::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    return derivative(static_cast<int>(derivComponents.size()), x[0]);
}

int PolynomialFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
