/*
 * Sets up and copies a function made of one number, which lives in a property and is read through
 * _value.
 */
#include "Constant.h"

#include <limits>

namespace OpenSim {

Constant::Constant(double value, const std::string& name) : _valueProp("value", value), _value(_valueProp.getValue()) {
    setType("Constant");
    setName(name);
    _propertySet.append(&_valueProp);
}

Constant::Constant(const Constant& other) : Constant() { *this = other; }

Constant& Constant::operator=(const Constant& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        // Not a property, so it is copied separately from the values above.
        _argumentSize = other._argumentSize;
    }
    return *this;
}

bool Constant::isKindOf(const char* type) const {
    return (type && std::string(type) == "Constant") || Function::isKindOf(type);
}

// Derivatives of every order are zero, so there is no limit to report.
int Constant::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
