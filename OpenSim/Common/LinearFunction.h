#ifndef OPENSIM_LINEAR_FUNCTION_H_
#define OPENSIM_LINEAR_FUNCTION_H_
/** @file
 * LinearFunction: c_0 q_0 + ... + c_n-1 q_n-1 + c_n (element LinearFunction, child coefficients,
 * the constant last). The number of arguments is one less than the number of coefficients, so
 * the usual (a b) is a·q + b. The default (1 0) passes a coordinate through unchanged, which is
 * what a custom joint's axis with one coordinate and no function uses.
 */
#include "Function.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class LinearFunction : public Function {
public:
    LinearFunction();
    /** coefficients: n + 1 values for n arguments, the constant last. */
    explicit LinearFunction(const Array<double>& coefficients, const std::string& name = "");
    /** a·q + b. */
    LinearFunction(double slope, double intercept);
    LinearFunction(const LinearFunction& other);
    LinearFunction& operator=(const LinearFunction& other);
    Object* copy() const override { return new LinearFunction(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads the coefficients; none is an Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getArgumentSize() const override;
    int getMaxDerivativeOrder() const override;

    const Array<double>& getCoefficients() const { return _coefficients; }
    void setCoefficients(const Array<double>& coefficients);
    double getSlope(int argument = 0) const { return _coefficients[argument]; }
    double getIntercept() const { return _coefficients.getLast(); }

private:
    PropertyDblArray _coefficientsProp;
    Array<double>& _coefficients;
};

}  // namespace OpenSim
#endif
