#ifndef OPENSIM_PIECEWISE_LINEAR_FUNCTION_H_
#define OPENSIM_PIECEWISE_LINEAR_FUNCTION_H_
/** @file
 * PiecewiseLinearFunction: straight lines between knots (element PiecewiseLinearFunction,
 * children x, y). Outside the knots the first (last) segment continues. The first derivative
 * is the slope of the segment holding the argument (at an inner knot, the segment that starts
 * there; at the last knot, the last segment); higher derivatives are zero.
 */
#include "KnotFunction.h"

namespace OpenSim {

class PiecewiseLinearFunction : public KnotFunction {
public:
    PiecewiseLinearFunction();
    PiecewiseLinearFunction(int n, const double* x, const double* y, const std::string& name = "");
    Object* copy() const override { return new PiecewiseLinearFunction(*this); }
    bool isKindOf(const char* type) const override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;

protected:
    /** Two: a line needs both its ends. */
    int minimumKnots() const override { return 2; }

private:
    double slope(int interval) const;
};

}  // namespace OpenSim
#endif
