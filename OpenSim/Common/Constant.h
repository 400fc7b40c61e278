#ifndef OPENSIM_CONSTANT_H_
#define OPENSIM_CONSTANT_H_
/** @file
 * Constant: a function whose value does not depend on its arguments (element Constant, child
 * value). Joints use it for the axes of a custom joint that no coordinate moves; every
 * derivative is zero. It accepts any number of arguments; getArgumentSize() reports the number
 * set, 0 unless told otherwise (Simbody's function-based mobilizer requires it to equal the
 * number of coordinates the axis lists, and constant axes list none).
 */
#include "Function.h"
#include "PropertyDbl.h"

namespace OpenSim {

class Constant : public Function {
public:
    explicit Constant(double value = 0.0, const std::string& name = "");
    Constant(const Constant& other);
    Constant& operator=(const Constant& other);
    Object* copy() const override { return new Constant(*this); }
    bool isKindOf(const char* type) const override;

    double calcValue(const SimTK::Vector&) const override { return _value; }
    double calcDerivative(const std::vector<int>&, const SimTK::Vector&) const override { return 0.0; }
    int getArgumentSize() const override { return _argumentSize; }
    int getMaxDerivativeOrder() const override;

    double getValue() const { return _value; }
    void setValue(double value) { _value = value; }
    void setArgumentSize(int n) { _argumentSize = n < 0 ? 0 : n; }

private:
    PropertyDbl _valueProp;
    double& _value;
    int _argumentSize = 0;
};

}  // namespace OpenSim
#endif
