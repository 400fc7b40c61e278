#ifndef OPENSIM_STEP_FUNCTION_H_
#define OPENSIM_STEP_FUNCTION_H_
/** @file
 * StepFunction: a zero-order hold through knots (element StepFunction, children x, y). The
 * value is y_i from x_i up to the next knot, y_0 before the first knot and the last y from the
 * last knot on. Every derivative is zero (the jumps at the knots have none).
 */
#include "Function.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class StepFunction : public Function {
public:
    StepFunction();
    StepFunction(int n, const double* x, const double* y, const std::string& name = "");
    StepFunction(const StepFunction& other);
    StepFunction& operator=(const StepFunction& other);
    Object* copy() const override { return new StepFunction(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads x and y; bad knots are an Exception naming the file. */
    void readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>&, const SimTK::Vector&) const override { return 0.0; }
    int getMaxDerivativeOrder() const override;

    int getSize() const { return _x.getSize(); }
    const Array<double>& getX() const { return _x; }
    const Array<double>& getY() const { return _y; }

private:
    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
};

}  // namespace OpenSim
#endif
