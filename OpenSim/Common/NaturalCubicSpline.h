#ifndef OPENSIM_NATURAL_CUBIC_SPLINE_H_
#define OPENSIM_NATURAL_CUBIC_SPLINE_H_
/** @file
 * NaturalCubicSpline: the natural cubic spline of model files (element NaturalCubicSpline, in
 * older files natCubicSpline; children x, y).
 *
 * The spline passes through every knot with continuous first and second derivatives and a second
 * derivative of zero at both ends. Three knots give the parabola through them, two the line, one
 * a constant. Outside the knots the spline continues as a line with the end slope (its second
 * derivative is zero there already). Derivatives of every order are exact (third: constant per
 * interval; fourth and higher: zero). Joints use it for coupled translations such as the knee's.
 */
#include "Function.h"
#include "PiecewiseCubic.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class NaturalCubicSpline : public Function {
public:
    NaturalCubicSpline();
    /** A spline through n knots (x strictly increasing). */
    NaturalCubicSpline(int n, const double* x, const double* y, const std::string& name = "");
    NaturalCubicSpline(const NaturalCubicSpline& other);
    NaturalCubicSpline& operator=(const NaturalCubicSpline& other);
    Object* copy() const override { return new NaturalCubicSpline(*this); }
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
