#ifndef OPENSIM_MULTIPLIER_FUNCTION_H_
#define OPENSIM_MULTIPLIER_FUNCTION_H_
/** @file
 * MultiplierFunction: another function times a constant (element MultiplierFunction, children
 * function, holding one function element of any type, and scale). Model scaling wraps the
 * functions of translational joint axes in it. Values and derivatives are scale times the
 * inner function's; arguments and derivative orders are the inner function's.
 */
#include <memory>

#include "Function.h"
#include "PropertyDbl.h"

namespace OpenSim {

class MultiplierFunction : public Function {
public:
    MultiplierFunction();
    /** Takes over function (which may be null, to be set later). */
    MultiplierFunction(Function* function, double scale);
    MultiplierFunction(const MultiplierFunction& other);
    MultiplierFunction& operator=(const MultiplierFunction& other);
    ~MultiplierFunction() override;
    Object* copy() const override { return new MultiplierFunction(*this); }
    bool isKindOf(const char* type) const override;
    bool operator==(const Object& other) const override;

    /** Reads scale and the inner function; a missing or unknown inner function is an
     * Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void writeToXml(pugi::xml_node& parent) const override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getArgumentSize() const override;
    int getMaxDerivativeOrder() const override;

    /** The inner function (null when none is set). */
    Function* getFunction() const { return _function.get(); }
    /** Takes over function. */
    void setFunction(Function* function) { _function.reset(function); }
    double getScale() const { return _scale; }
    void setScale(double scale) { _scale = scale; }

private:
    const Function& inner() const;

    PropertyDbl _scaleProp;
    double& _scale;
    std::unique_ptr<Function> _function;
};

}  // namespace OpenSim
#endif
