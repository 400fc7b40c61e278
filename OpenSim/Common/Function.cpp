/*
 * Supplies what the concrete function types share, leaving the mathematics to their calcValue()
 * and calcDerivative(). A function is built from its element through the registry of default
 * instances, and its numbers are checked as they are read. From then on evaluate() serves callers
 * with plain arguments, while an adapter around a copy serves Simbody; both end in the same two
 * virtual methods. Knot checking and interval search are helpers for types defined by points.
 */
#include "Function.h"

#include "PropertyDbl.h"
#include "PropertyDblArray.h"
#include "XmlFile.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace OpenSim {

namespace {

/** Hands an OpenSim function to Simbody: values and derivatives come from a copy it owns, so
 * the multibody system keeps working when the model's own function goes away. */
class FunctionAdapter : public SimTK::Function {
public:
    explicit FunctionAdapter(const OpenSim::Function& f)
        : _f(static_cast<OpenSim::Function*>(f.copy())) {}

    double calcValue(const SimTK::Vector& x) const override { return _f->calcValue(x); }
    double calcDerivative(const SimTK::Array_<int>& derivComponents, const SimTK::Vector& x) const override {
        // The mobilizer asks derivatives at every realisation; a per-thread buffer keeps the
        // conversion from allocating.
        thread_local std::vector<int> components;
        // assign() reuses the buffer's capacity, and having one buffer per thread keeps concurrent
        // calls from overwriting each other's indices.
        components.assign(derivComponents.begin(), derivComponents.end());
        return _f->calcDerivative(components, x);
    }
    int getArgumentSize() const override { return _f->getArgumentSize(); }
    int getMaxDerivativeOrder() const override { return _f->getMaxDerivativeOrder(); }
    // Copies the wrapped function again, so each adapter deletes only its own.
    SimTK::Function* clone() const override { return new FunctionAdapter(*_f); }

private:
    std::unique_ptr<OpenSim::Function> _f;
};

}  // namespace

Function::Function() { setType("Function"); }
Function::Function(const Function& other) : Object(other) {}
Function& Function::operator=(const Function& other) {
    Object::operator=(other);
    return *this;
}
Function::~Function() = default;

bool Function::isKindOf(const char* type) const {
    return (type && std::string(type) == "Function") || Object::isKindOf(type);
}

void Function::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // Must come first: the loop below checks the values this call has just stored in the property
    // set.
    Object::readFromXml(element, fileName);
    // A NaN coefficient would otherwise surface only as a NaN mass matrix or pose, far from
    // the file that holds it.
    for (int i = 0; i < _propertySet.getSize(); ++i) {
        const Property* p = _propertySet.get(i);
        // Stays empty for properties that are neither Dbl nor DblArray, so those pass unchecked.
        std::vector<double> values;
        if (p->getType() == Property::Dbl)
            values.push_back(static_cast<const PropertyDbl*>(p)->getValue());
        else if (p->getType() == Property::DblArray)
            values = static_cast<const PropertyDblArray*>(p)->getValue().getVector();
        for (double v : values)
            if (!std::isfinite(v))
                throw Exception(getType() + ".readFromXml: ERROR- " + getType() + " \"" + getName() + "\" in file \"" +
                                fileName + "\": <" + p->getName() + "> holds " + PropertyText::format(v) +
                                ", which is not a finite number.");
    }
}

double Function::evaluate(int derivOrder, double x, double y, double z) const {
    // This limit has to be tested before the vector is built, because the vector reads n values
    // from an array of three.
    const int n = getArgumentSize();
    if (n > 3)
        throw Exception("Function.evaluate: ERROR- " + getType() + " \"" + getName() + "\" takes " +
                        std::to_string(n) + " arguments; evaluate gives at most 3.");
    if (derivOrder < 0)
        throw Exception("Function.evaluate: ERROR- negative derivative order " +
                        std::to_string(derivOrder) + ".");
    const double args[3] = {x, y, z};
    // Only the first n arguments are passed on; a Constant with its default argument size of 0
    // gets an empty vector.
    SimTK::Vector arguments(n, args);
    if (derivOrder == 0) return calcValue(arguments);
    // One index 0 per differentiation: order 2 gives {0, 0}, the second derivative with respect to
    // the first argument.
    return calcDerivative(std::vector<int>(derivOrder, 0), arguments);
}

// The adapter takes its copy here, so later changes to this function do not reach the Simbody
// side.
SimTK::Function* Function::createSimTKFunction() const { return new FunctionAdapter(*this); }

Function* Function::makeFunctionFromElement(const pugi::xml_node& element, const std::string& fileName,
                                            const std::string& where) {
    const std::string tag = element.name();
    const Object* prototype = Object::getDefaultInstanceOfType(tag);
    if (!prototype)
        throw Exception("Function.makeFunctionFromElement: ERROR- file \"" + fileName +
                        "\": unknown function type <" + tag + ">.");
    // Testing the prototype before anything is built is what justifies the unchecked cast on
    // return.
    if (!dynamic_cast<const Function*>(prototype))
        throw Exception("Function.makeFunctionFromElement: ERROR- file \"" + fileName + "\": <" + tag +
                        "> is not a function type.");
    std::unique_ptr<Object> object;
    try {
        object.reset(Object::makeObjectFromElement(element, fileName));
    } catch (const Exception& e) {
        if (where.empty()) throw;
        const std::string name = element.attribute("name").value();
        // Same wording as readFromXml() and checkKnots() use for a function, so it can be found in
        // their messages. With tag SimmSpline, no name and where "joint A", the text SimmSpline ""
        // becomes SimmSpline of joint A; a message without that text gets the place appended in
        // parentheses.
        const std::string named = tag + " \"" + name + "\"";
        const std::string placed = (name.empty() ? tag : named) + " of " + where;
        std::string message = e.getMessage();
        const auto at = message.find(named);
        if (at != std::string::npos) message.replace(at, named.size(), placed);
        else message += " (" + placed + ")";
        // A new Exception starts without a source place or about-file, so both are handed over
        // from the caught one.
        throw Exception(message, e.getFileName(), e.getLineNumber()).setAboutFile(e.getAboutFile());
    }
    return static_cast<Function*>(object.release());
}

void Function::assignPropertyValues(const Function& other) {
    // Properties are paired by index, not by name, which is why both functions must be of the same
    // class and register their properties in the same order.
    for (int i = 0; i < _propertySet.getSize() && i < other._propertySet.getSize(); ++i)
        _propertySet.get(i)->assignValue(*other._propertySet.get(i));
}

void Function::checkKnots(const Array<double>& x, const Array<double>& y, int minPoints,
                          const std::string& operation, const std::string& fileName) const {
    std::string where = getType() + "." + operation + ": ERROR- " + getType() + " \"" + getName() + "\"";
    if (!fileName.empty()) where += " in file \"" + fileName + "\"";
    // Counts are compared first because the loop below indexes y with the size of x, and
    // operator[] is not checked.
    if (x.getSize() != y.getSize())
        throw Exception(where + " has " + std::to_string(x.getSize()) + " x values but " +
                        std::to_string(y.getSize()) + " y values.");
    if (x.getSize() < minPoints)
        throw Exception(where + " has " + std::to_string(x.getSize()) + (x.getSize() == 1 ? " point" : " points") +
                        "; a " + getType() + " needs at least " + std::to_string(minPoints) + ".");
    for (int i = 0; i < x.getSize(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw Exception(where + " has a value that is not a finite number at point " + std::to_string(i) + ".");
        // Equal neighbours are refused too: x values 0, 1, 1 throw at i = 2. findInterval() relies
        // on this order for its binary search.
        if (i > 0 && !(x[i] > x[i - 1]))
            throw Exception(where + ": x values must increase strictly, but x[" + std::to_string(i) +
                            "] = " + std::to_string(x[i]) + " follows x[" + std::to_string(i - 1) +
                            "] = " + std::to_string(x[i - 1]) + ".");
    }
}

int Function::findInterval(const std::vector<double>& x, double t) {
    const int n = static_cast<int>(x.size());
    if (n < 2) return 0;
    // upper_bound finds the first knot greater than t, so a t equal to a knot belongs to the
    // interval starting there. For knots 0, 1, 2: t = 1 gives 2 - 1 = 1; t = 2 gives 3 - 1 = 2,
    // clamped to 1, the last interval; t = -5 gives -1, clamped to 0.
    const int i = static_cast<int>(std::upper_bound(x.begin(), x.end(), t) - x.begin()) - 1;
    return std::clamp(i, 0, n - 2);
}

}  // namespace OpenSim
