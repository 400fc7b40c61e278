#ifndef OPENSIM_PIECEWISE_LINEAR_FUNCTION_H_
#define OPENSIM_PIECEWISE_LINEAR_FUNCTION_H_
/** @file
 * PiecewiseLinearFunction: straight lines between knots (element PiecewiseLinearFunction,
 * children x, y). Outside the knots the first (last) segment continues. The first derivative
 * is the slope of the segment holding the argument (at an inner knot, the segment that starts
 * there; at the last knot, the last segment); higher derivatives are zero.
 */
#include "Function.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class PiecewiseLinearFunction : public Function {
public:
    PiecewiseLinearFunction();
    PiecewiseLinearFunction(int n, const double* x, const double* y, const std::string& name = "");
    PiecewiseLinearFunction(const PiecewiseLinearFunction& other);
    PiecewiseLinearFunction& operator=(const PiecewiseLinearFunction& other);
    Object* copy() const override { return new PiecewiseLinearFunction(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads x and y; bad knots are an Exception naming the file. */
    void readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;

    int getSize() const { return _x.getSize(); }
    const Array<double>& getX() const { return _x; }
    const Array<double>& getY() const { return _y; }

private:
    double slope(int interval) const;

    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
};

}  // namespace OpenSim
#endif
