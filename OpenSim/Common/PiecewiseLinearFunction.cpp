#include "PiecewiseLinearFunction.h"

#include <limits>

namespace OpenSim {

PiecewiseLinearFunction::PiecewiseLinearFunction()
    : _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()) {
    setType("PiecewiseLinearFunction");
    _propertySet.append(&_xProp);
    _propertySet.append(&_yProp);
}

PiecewiseLinearFunction::PiecewiseLinearFunction(int n, const double* x, const double* y, const std::string& name)
    : PiecewiseLinearFunction() {
    setName(name);
    _x.append(n, x);
    _y.append(n, y);
    checkKnots(_x, _y, 1, "PiecewiseLinearFunction", "");
}

PiecewiseLinearFunction::PiecewiseLinearFunction(const PiecewiseLinearFunction& other)
    : PiecewiseLinearFunction() {
    *this = other;
}

PiecewiseLinearFunction& PiecewiseLinearFunction::operator=(const PiecewiseLinearFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
    }
    return *this;
}

bool PiecewiseLinearFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "PiecewiseLinearFunction") || Function::isKindOf(type);
}

void PiecewiseLinearFunction::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    checkKnots(_x, _y, 1, "readFromXml", fileName);
}

double PiecewiseLinearFunction::slope(int i) const {
    if (_x.getSize() < 2) return 0.0;
    return (_y[i + 1] - _y[i]) / (_x[i + 1] - _x[i]);
}

double PiecewiseLinearFunction::calcValue(const SimTK::Vector& x) const {
    if (_x.getSize() == 0) return 0.0;
    const int i = findInterval(_x.getVector(), x[0]);
    return _y[i] + slope(i) * (x[0] - _x[i]);
}

double PiecewiseLinearFunction::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    if (derivComponents.size() != 1) return 0.0;
    return slope(findInterval(_x.getVector(), x[0]));
}

int PiecewiseLinearFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
