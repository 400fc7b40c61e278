#ifndef OPENSIM_NATURAL_CUBIC_SPLINE_H_
#define OPENSIM_NATURAL_CUBIC_SPLINE_H_
/** @file
 * NaturalCubicSpline: the natural cubic spline of model files (element NaturalCubicSpline, in
 * older files natCubicSpline; children x, y).
 *
 * The spline passes through every knot with continuous first and second derivatives and a second
 * derivative of zero at both ends. Three knots give the parabola through them, two the line; one
 * knot is refused. Outside the knots the spline continues as a line with the end slope (its second
 * derivative is zero there already). Derivatives of every order are exact (third: constant per
 * interval; fourth and higher: zero). Joints use it for coupled translations such as the knee's.
 */
#include "InterpolatingCubicSpline.h"

namespace OpenSim {

class NaturalCubicSpline : public InterpolatingCubicSpline {
public:
    NaturalCubicSpline();
    /** A spline through n knots (x strictly increasing). */
    NaturalCubicSpline(int n, const double* x, const double* y, const std::string& name = "");
    Object* copy() const override { return new NaturalCubicSpline(*this); }
    bool isKindOf(const char* type) const override;

protected:
    std::vector<double> secondDerivatives(const std::vector<double>& x, const std::vector<double>& y) const override;
};

}  // namespace OpenSim
#endif
