#ifndef OPENSIM_INTERPOLATING_CUBIC_SPLINE_H_
#define OPENSIM_INTERPOLATING_CUBIC_SPLINE_H_
/** @file
 * InterpolatingCubicSpline: what the interpolating cubic splines of model files share.
 *
 * Such a spline is read from its knots (children x, y), passes through every knot with
 * continuous first and second derivatives, and is fixed by the second derivatives at the knots,
 * which each spline type derives from its own end conditions (secondDerivatives). Outside the
 * knots it continues as a line with the end slope. Derivatives of every order are exact (third:
 * constant per interval; fourth and higher: zero).
 */
#include <vector>

#include "Function.h"
#include "PiecewiseCubic.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class InterpolatingCubicSpline : public Function {
public:
    InterpolatingCubicSpline(const InterpolatingCubicSpline& other);
    InterpolatingCubicSpline& operator=(const InterpolatingCubicSpline& other);

    /** Reads x and y and rebuilds the spline; bad knots are an Exception naming the file. */
    void readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;
    double evaluate(int derivOrder, double x = 0.0, double = 0.0, double = 0.0) const override {
        return derivOrder < 0 ? Function::evaluate(derivOrder, x) : _cubic.evaluate(derivOrder, x);
    }

    int getSize() const { return _x.getSize(); }
    const Array<double>& getX() const { return _x; }
    const Array<double>& getY() const { return _y; }
    double getMinX() const;
    double getMaxX() const;

protected:
    InterpolatingCubicSpline();
    /** Takes the knots; the derived constructor then calls rebuild. */
    void setKnots(int n, const double* x, const double* y);
    /** Checks the knots and builds the pieces from secondDerivatives. */
    void rebuild(const std::string& operation, const std::string& fileName);
    /** The second derivatives at the knots (x strictly increasing, at least one knot). */
    virtual std::vector<double> secondDerivatives(const std::vector<double>& x,
                                                  const std::vector<double>& y) const = 0;

private:
    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
    PiecewiseCubic _cubic;
};

}  // namespace OpenSim
#endif
