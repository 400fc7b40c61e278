#include "StepFunction.h"

#include <limits>

namespace OpenSim {

StepFunction::StepFunction()
    : _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()) {
    setType("StepFunction");
    _propertySet.append(&_xProp);
    _propertySet.append(&_yProp);
}

StepFunction::StepFunction(int n, const double* x, const double* y, const std::string& name) : StepFunction() {
    setName(name);
    _x.append(n, x);
    _y.append(n, y);
    checkKnots(_x, _y, 1, "StepFunction", "");
}

StepFunction::StepFunction(const StepFunction& other) : StepFunction() { *this = other; }

StepFunction& StepFunction::operator=(const StepFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
    }
    return *this;
}

bool StepFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "StepFunction") || Function::isKindOf(type);
}

void StepFunction::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    checkKnots(_x, _y, 1, "readFromXml", fileName);
}

double StepFunction::calcValue(const SimTK::Vector& x) const {
    const int n = _x.getSize();
    if (n == 0) return 0.0;
    if (x[0] >= _x[n - 1]) return _y[n - 1];
    return _y[findInterval(_x.getVector(), x[0])];
}

int StepFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
