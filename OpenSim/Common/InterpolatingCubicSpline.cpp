#include "InterpolatingCubicSpline.h"

#include <limits>

namespace OpenSim {

InterpolatingCubicSpline::InterpolatingCubicSpline()
    : _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()) {
    _propertySet.append(&_xProp);
    _propertySet.append(&_yProp);
}

InterpolatingCubicSpline::InterpolatingCubicSpline(const InterpolatingCubicSpline& other)
    : InterpolatingCubicSpline() {
    *this = other;
}

InterpolatingCubicSpline& InterpolatingCubicSpline::operator=(const InterpolatingCubicSpline& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        _cubic = other._cubic;
    }
    return *this;
}

void InterpolatingCubicSpline::setKnots(int n, const double* x, const double* y) {
    _x.setSize(0);
    _y.setSize(0);
    _x.append(n, x);
    _y.append(n, y);
}

void InterpolatingCubicSpline::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    rebuild("readFromXml", fileName);
}

void InterpolatingCubicSpline::rebuild(const std::string& operation, const std::string& fileName) {
    checkKnots(_x, _y, 1, operation, fileName);
    _cubic.build(_x.getVector(), _y.getVector(), secondDerivatives(_x.getVector(), _y.getVector()));
}

double InterpolatingCubicSpline::calcValue(const SimTK::Vector& x) const { return _cubic.evaluate(0, x[0]); }

double InterpolatingCubicSpline::calcDerivative(const std::vector<int>& derivComponents,
                                                const SimTK::Vector& x) const {
    return _cubic.evaluate(static_cast<int>(derivComponents.size()), x[0]);
}

int InterpolatingCubicSpline::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

double InterpolatingCubicSpline::getMinX() const { return _x.getSize() ? _x[0] : 0.0; }
double InterpolatingCubicSpline::getMaxX() const { return _x.getSize() ? _x.getLast() : 0.0; }

}  // namespace OpenSim
