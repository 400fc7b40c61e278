/*
 * Evaluates the line through the knots around the argument: calcValue() and calcDerivative() both
 * take the interval from findInterval() and the gradient from slope().
 */
#include "PiecewiseLinearFunction.h"

#include <limits>

namespace OpenSim {

PiecewiseLinearFunction::PiecewiseLinearFunction() { setType("PiecewiseLinearFunction"); }

PiecewiseLinearFunction::PiecewiseLinearFunction(int n, const double* x, const double* y, const std::string& name)
    : PiecewiseLinearFunction() {
    setName(name);
    setKnots(n, x, y, "PiecewiseLinearFunction");
}

bool PiecewiseLinearFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "PiecewiseLinearFunction") || Function::isKindOf(type);
}

double PiecewiseLinearFunction::slope(int i) const {
    // Fewer than two knots form no segment, so knot i + 1 is not read and the function is flat.
    if (_x.getSize() < 2) return 0.0;
    return (_y[i + 1] - _y[i]) / (_x[i + 1] - _x[i]);
}

double PiecewiseLinearFunction::calcValue(const SimTK::Vector& x) const {
    if (_x.getSize() == 0) return 0.0;
    const int i = findInterval(_x.getVector(), x[0]);
    return _y[i] + slope(i) * (x[0] - _x[i]);
}

double PiecewiseLinearFunction::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    // The list's length is the order of differentiation; any length but one yields zero.
    if (derivComponents.size() != 1) return 0.0;
    return slope(findInterval(_x.getVector(), x[0]));
}

int PiecewiseLinearFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
