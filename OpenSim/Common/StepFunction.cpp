/*
 * Evaluates a piecewise constant function over the knots kept by its base class; without knots the
 * value is 0.
 */
#include "StepFunction.h"

#include <limits>

namespace OpenSim {

StepFunction::StepFunction() { setType("StepFunction"); }

StepFunction::StepFunction(int n, const double* x, const double* y, const std::string& name) : StepFunction() {
    setName(name);
    setKnots(n, x, y, "StepFunction");
}

bool StepFunction::isKindOf(const char* type) const {
    return (type && std::string(type) == "StepFunction") || Function::isKindOf(type);
}

double StepFunction::calcValue(const SimTK::Vector& x) const {
    const int n = _x.getSize();
    if (n == 0) return 0.0;
    // The last knot opens no interval, so it is handled before the search.
    if (x[0] >= _x[n - 1]) return _y[n - 1];
    return _y[findInterval(_x.getVector(), x[0])];
}

// No order is too high, since calcDerivative returns 0 for each.
int StepFunction::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
