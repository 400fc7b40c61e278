#ifndef OPENSIM_POLYNOMIAL_FUNCTION_H_
#define OPENSIM_POLYNOMIAL_FUNCTION_H_
/** @file
 * PolynomialFunction: a polynomial of one argument (element PolynomialFunction, child
 * coefficients, highest power first: (a b c) is a·q² + b·q + c). No coefficients is the zero
 * function. Derivatives of every order are exact; those above the degree are zero.
 */
#include "Function.h"
#include "PropertyDblArray.h"

namespace OpenSim {

class PolynomialFunction : public Function {
public:
    PolynomialFunction();
    explicit PolynomialFunction(const Array<double>& coefficients, const std::string& name = "");
    PolynomialFunction(const PolynomialFunction& other);
    PolynomialFunction& operator=(const PolynomialFunction& other);
    Object* copy() const override { return new PolynomialFunction(*this); }
    bool isKindOf(const char* type) const override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;

    const Array<double>& getCoefficients() const { return _coefficients; }
    void setCoefficients(const Array<double>& coefficients) { _coefficients = coefficients; }

private:
    /** The derivative of the given order at t, by Horner's scheme on the differentiated
     * coefficients. */
    double derivative(int order, double t) const;

    PropertyDblArray _coefficientsProp;
    Array<double>& _coefficients;
};

}  // namespace OpenSim
#endif
