#ifndef OPENSIM_SIMM_SPLINE_H_
#define OPENSIM_SIMM_SPLINE_H_
/** @file
 * SimmSpline: the interpolating cubic spline of model files (element SimmSpline, children x, y).
 *
 * The spline passes through every knot with continuous first and second derivatives. At each end
 * its third derivative equals that of the cubic through the first (last) four knots, so data
 * sampled from any cubic are reproduced exactly. Three knots give the parabola through them, two
 * the line, one a constant. Outside the knots the spline continues as a line with the end slope.
 * Derivatives of every order are exact (third: constant per interval; fourth and higher: zero).
 */
#include "Function.h"
#include "PiecewiseCubic.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class SimmSpline : public Function {
public:
    SimmSpline();
    /** A spline through n knots (x strictly increasing). */
    SimmSpline(int n, const double* x, const double* y, const std::string& name = "");
    SimmSpline(const SimmSpline& other);
    SimmSpline& operator=(const SimmSpline& other);
    Object* copy() const override { return new SimmSpline(*this); }
    bool isKindOf(const char* type) const override;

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

private:
    void setupProperties();
    void rebuild(const std::string& operation, const std::string& fileName);

    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
    PiecewiseCubic _cubic;
};

}  // namespace OpenSim
#endif
