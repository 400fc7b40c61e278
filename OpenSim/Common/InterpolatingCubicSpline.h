#ifndef OPENSIM_INTERPOLATING_CUBIC_SPLINE_H_
#define OPENSIM_INTERPOLATING_CUBIC_SPLINE_H_
/** @file
 * InterpolatingCubicSpline: what the interpolating cubic splines of model files share.
 *
 * Such a spline is given by its knots (see KnotFunction), passes through every knot with
 * continuous first and second derivatives, and is fixed by the second derivatives at the knots,
 * which each spline type derives from its own end conditions (secondDerivatives). Outside the
 * knots it continues as a line with the end slope. Derivatives of every order are exact (third:
 * constant per interval; fourth and higher: zero).
 */
#include <vector>

#include "KnotFunction.h"
#include "PiecewiseCubic.h"

namespace OpenSim {

class InterpolatingCubicSpline : public KnotFunction {
public:
    InterpolatingCubicSpline(const InterpolatingCubicSpline& other);
    InterpolatingCubicSpline& operator=(const InterpolatingCubicSpline& other);

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;
    double evaluate(int derivOrder, double x = 0.0, double = 0.0, double = 0.0) const override {
        return derivOrder < 0 ? Function::evaluate(derivOrder, x) : _cubic.evaluate(derivOrder, x);
    }

protected:
    InterpolatingCubicSpline() = default;
    /** Checks the knots and builds the pieces from secondDerivatives. */
    void useKnots(const std::string& operation, const std::string& fileName) override;
    /** Two: one knot fixes no curve (a knee's translation of one point would be no function of
     * the knee angle at all). */
    int minimumKnots() const override { return 2; }
    /** The second derivatives at the knots (x strictly increasing, at least two knots). */
    virtual std::vector<double> secondDerivatives(const std::vector<double>& x,
                                                  const std::vector<double>& y) const = 0;

private:
    PiecewiseCubic _cubic;
};

}  // namespace OpenSim
#endif
