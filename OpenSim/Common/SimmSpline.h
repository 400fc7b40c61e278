#ifndef OPENSIM_SIMM_SPLINE_H_
#define OPENSIM_SIMM_SPLINE_H_
/** @file
 * SimmSpline: the interpolating cubic spline of model files (element SimmSpline, children x, y).
 *
 * The spline passes through every knot with continuous first and second derivatives. At each end
 * its third derivative equals that of the cubic through the first (last) four knots, so data
 * sampled from any cubic are reproduced exactly. Three knots give the parabola through them, two
 * the line; one knot is refused. Outside the knots the spline continues as a line with the end slope.
 * Derivatives of every order are exact (third: constant per interval; fourth and higher: zero).
 */
#include "InterpolatingCubicSpline.h"

namespace OpenSim {

class SimmSpline : public InterpolatingCubicSpline {
public:
    SimmSpline();
    /** A spline through n knots (x strictly increasing). */
    SimmSpline(int n, const double* x, const double* y, const std::string& name = "");
    Object* copy() const override { return new SimmSpline(*this); }
    bool isKindOf(const char* type) const override;

protected:
    std::vector<double> secondDerivatives(const std::vector<double>& x, const std::vector<double>& y) const override;
};

}  // namespace OpenSim
#endif
