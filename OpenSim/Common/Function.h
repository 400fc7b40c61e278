#ifndef OPENSIM_FUNCTION_H_
#define OPENSIM_FUNCTION_H_
/** @file
 * Function: a scalar function of one or more arguments, read from a model or settings file.
 *
 * Concrete types (Constant, LinearFunction, PolynomialFunction, SimmSpline, NaturalCubicSpline,
 * PiecewiseLinearFunction, StepFunction, MultiplierFunction, GCVSpline) are registered objects
 * read from their elements. Each can also hand the model layer a SimTK::Function of the same values and
 * derivatives (createSimTKFunction), which joints and constraints of the multibody system use.
 */
#include <SimTKcommon.h>

#include <vector>

#include "Array.h"
#include "Object.h"

namespace OpenSim {

class Function : public Object {
public:
    Function();
    Function(const Function& other);
    Function& operator=(const Function& other);
    ~Function() override;
    bool isKindOf(const char* type) const override;
    /** Reads the properties; a number that is not finite in any of them is an Exception naming
     * the function, the element and the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** Value at x (x holds getArgumentSize() arguments). */
    virtual double calcValue(const SimTK::Vector& x) const = 0;
    /** Partial derivative: derivComponents lists the argument index of each differentiation
     * (so {0, 0} is the second derivative with respect to argument 0). */
    virtual double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const = 0;
    virtual int getArgumentSize() const { return 1; }
    virtual int getMaxDerivativeOrder() const { return 2; }

    /** Value (derivOrder 0) or derivative of order derivOrder with respect to the first
     * argument, for functions of up to three arguments. Functions of one argument may override
     * it to skip building the argument vector. */
    virtual double evaluate(int derivOrder, double x = 0.0, double y = 0.0, double z = 0.0) const;

    /** A new SimTK::Function with this function's values and derivatives, owned by the caller. */
    virtual SimTK::Function* createSimTKFunction() const;

    /** A new function made from a function element (its tag names the type), or an Exception
     * naming the file and the unknown type. where names what the function belongs to (`CustomJoint
     * "knee_r", TransformAxis "rotation1"`): the function's own errors then say so, as most
     * functions in models have no name of their own. */
    static Function* makeFunctionFromElement(const pugi::xml_node& element, const std::string& fileName,
                                             const std::string& where = "");

protected:
    /** Gives every registered property the value of the same property of other (a function of
     * the same class): the body of the derived classes' copy and assignment. */
    void assignPropertyValues(const Function& other);
    /** Checks knots (x, y): equal counts, at least minPoints, finite values, strictly increasing
     * x. Otherwise an Exception naming this function, the operation and, when given, the file. */
    void checkKnots(const Array<double>& x, const Array<double>& y, int minPoints,
                    const std::string& operation, const std::string& fileName) const;
    /** The interval [x[i], x[i+1]] holding t, clamped to 0 .. n-2 (0 for fewer than 2 knots). */
    static int findInterval(const std::vector<double>& x, double t);
};

}  // namespace OpenSim
#endif
