#ifndef OPENSIM_STEP_FUNCTION_H_
#define OPENSIM_STEP_FUNCTION_H_
/** @file
 * StepFunction: a zero-order hold through knots (element StepFunction, children x, y). The
 * value is y_i from x_i up to the next knot, y_0 before the first knot and the last y from the
 * last knot on. Every derivative is zero (the jumps at the knots have none).
 */
#include "KnotFunction.h"

namespace OpenSim {

class StepFunction : public KnotFunction {
public:
    StepFunction();
    StepFunction(int n, const double* x, const double* y, const std::string& name = "");
    Object* copy() const override { return new StepFunction(*this); }
    bool isKindOf(const char* type) const override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>&, const SimTK::Vector&) const override { return 0.0; }
    int getMaxDerivativeOrder() const override;

private:};

}  // namespace OpenSim
#endif
