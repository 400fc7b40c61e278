/*
 * Ties a dependent coordinate to a function of independent ones through a Simbody coordinate
 * coupler. Reading checks that a function and the names are there and that the dependent
 * coordinate is not its own input. When the system is built, addToSystem resolves the names to
 * mobilizer indices and hands Simbody a CouplingError, which must evaluate to zero. The two halves
 * rely on one argument order: independent coordinates first, in the order named, and the dependent
 * one last.
 */
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"

#include <algorithm>
#include <memory>

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

namespace {

/** The coupling as Simbody's coordinate coupler wants it, a function that is zero on the
 * constraint: g(q_ind..., q_dep) = scale * f(q_ind...) - q_dep. */
class CouplingError : public SimTK::Function {
public:
    // Builds its own Simbody function from f, so it keeps no reference to the OpenSim function. _n
    // is both the number of independent arguments and the index of the dependent one.
    CouplingError(const OpenSim::Function& f, double scale, int nIndependent)
        : _f(f.createSimTKFunction()), _scale(scale), _n(nIndependent) {}
    // The unique_ptr cannot be copied, so the copy that clone() returns gets its own clone of the
    // function.
    CouplingError(const CouplingError& other) : _f(other._f->clone()), _scale(other._scale), _n(other._n) {}

    double calcValue(const SimTK::Vector& x) const override {
        // With scale 2, f(3) = 5 and x = (3, 10), the error is 2·5 − 10 = 0 and the constraint
        // holds; x = (3, 9) gives 1.
        return _scale * _f->calcValue(independent(x)) - x[_n];
    }
    double calcDerivative(const SimTK::Array_<int>& components, const SimTK::Vector& x) const override {
        // The dependent coordinate enters linearly: only its first derivative is non-zero, and
        // no mixed derivative involves it.
        const bool withDependent =
            std::find(components.begin(), components.end(), _n) != components.end();
        // With two independent coordinates _n is 2: components {2} give -1, while {2, 2} and {0,
        // 2} give 0. Testing this first also keeps index _n away from f, which has no such
        // argument.
        if (withDependent) return components.size() == 1 ? -1.0 : 0.0;
        return _scale * _f->calcDerivative(components, independent(x));
    }
    int getArgumentSize() const override { return _n + 1; }
    int getMaxDerivativeOrder() const override { return _f->getMaxDerivativeOrder(); }
    SimTK::Function* clone() const override { return new CouplingError(*this); }

private:
    // The constraint is evaluated at every realisation; a per-thread buffer for the
    // independent arguments keeps it from allocating.
    const SimTK::Vector& independent(const SimTK::Vector& x) const {
        // All CouplingError objects on a thread share this buffer, so it is resized on each call
        // to fit the current one. The returned reference holds good only until the next call on
        // the same thread; use it at once and do not store it.
        thread_local SimTK::Vector buffer;
        buffer.resize(_n);
        for (int i = 0; i < _n; ++i) buffer[i] = x[i];
        return buffer;
    }
    std::unique_ptr<SimTK::Function> _f;
    double _scale;
    int _n;
};

}  // namespace

// The function is owned, so it is copied through its virtual copy(), which keeps its concrete
// type; a constraint without a function copies to one without.
CoordinateCouplerConstraint::CoordinateCouplerConstraint(const CoordinateCouplerConstraint& other)
    : Constraint(other), _independentNames(other._independentNames), _dependentName(other._dependentName),
      _scaleFactor(other._scaleFactor),
      _function(other._function ? static_cast<Function*>(other._function->copy()) : nullptr) {}

CoordinateCouplerConstraint& CoordinateCouplerConstraint::operator=(const CoordinateCouplerConstraint& other) {
    if (this != &other) {
        Constraint::operator=(other);
        _independentNames = other._independentNames;
        _dependentName = other._dependentName;
        _scaleFactor = other._scaleFactor;
        _function.reset(other._function ? static_cast<Function*>(other._function->copy()) : nullptr);
    }
    return *this;
}

CoordinateCouplerConstraint::~CoordinateCouplerConstraint() = default;

const Function& CoordinateCouplerConstraint::getFunction() const {
    if (!_function)
        throw Exception("CoordinateCouplerConstraint.getFunction: ERROR- constraint \"" + getName() +
                        "\" has no function.");
    return *_function;
}

void CoordinateCouplerConstraint::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    using namespace ModelXml;
    Constraint::readFromXml(element, fileName);
    const std::string where = "CoordinateCouplerConstraint \"" + getName() + "\"";
    _independentNames = readNames(element, "independent_coordinate_names");
    _dependentName = readString(element, "dependent_coordinate_name");
    _scaleFactor = readDouble(element, "scale_factor", 1.0, where, fileName);
    // Dropping the old function first means that an element without one reaches the exception
    // below instead of silently keeping the function from an earlier read.
    _function.reset();
    pugi::xml_node wrapper = child(element, "coupled_coordinates_function");
    if (!wrapper.empty()) {
        // An empty wrapper passes this block with no function set and is then rejected in the same
        // way as a missing wrapper.
        const std::vector<pugi::xml_node> f = children(wrapper);
        if (f.size() > 1)
            throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                            ": <coupled_coordinates_function> holds more than one function.");
        if (f.size() == 1) _function.reset(Function::makeFunctionFromElement(f[0], fileName, where));
    }
    if (!_function)
        throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                        " has no coupled_coordinates_function.");
    if (_independentNames.empty() || _dependentName.empty())
        throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                        " needs independent_coordinate_names and a dependent_coordinate_name.");
    // q = f(q) is no coupling: assembly would chase a fixed point of the function.
    if (std::find(_independentNames.begin(), _independentNames.end(), _dependentName) != _independentNames.end())
        throw Exception(errorPrefix("CoordinateCouplerConstraint.readFromXml", fileName, where) +
                        ": the dependent coordinate \"" + _dependentName + "\" is also one of its independent ones.");
    // A Constant gives the same value for any number of inputs, so it is told how many names were
    // read; otherwise the argument count check in addToSystem could refuse it.
    if (auto* constant = dynamic_cast<Constant*>(_function.get()))
        constant->setArgumentSize(static_cast<int>(_independentNames.size()));
}

void CoordinateCouplerConstraint::addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const {
    const std::string what = "CoordinateCouplerConstraint.addToSystem: ERROR- constraint \"" + getName() + "\"";
    const Function& f = getFunction();
    const int nIndependent = static_cast<int>(_independentNames.size());
    // This must hold before CouplingError is built, since it passes exactly nIndependent values to
    // the function.
    if (f.getArgumentSize() != nIndependent)
        throw Exception(what + ": its " + f.getType() + " takes " + std::to_string(f.getArgumentSize()) +
                        " arguments but " + std::to_string(nIndependent) + " independent coordinates are named.");
    // The order of this list becomes the order of x in CouplingError. For independent names a and
    // b and dependent c, x is (a, b, c) and c sits at x[2], so the dependent name must be added
    // last.
    std::vector<std::string> names = _independentNames;
    names.push_back(_dependentName);
    SimTK::Array_<SimTK::MobilizedBodyIndex> bodies;
    SimTK::Array_<SimTK::MobilizerQIndex> qIndices;
    for (const std::string& name : names) {
        const CoordinateSet& coordinates = model.getCoordinateSet();
        if (!coordinates.contains(name))
            throw Exception(what + ": the model has no coordinate \"" + name + "\".");
        const Coordinate& c = coordinates.get(name);
        // A coordinate is addressed by its body and its q index within that body's mobilizer, not
        // by its place in the state's q. Both are known only once the joints are built, so this
        // must run after them.
        bodies.push_back(c.getBodyIndex());
        qIndices.push_back(SimTK::MobilizerQIndex(c.getMobilizerQIndex()));
    }
    // The coupler takes ownership of the new CouplingError. The temporary is only a handle: the
    // constraint itself stays in the matter subsystem after the handle is gone.
    SimTK::Constraint::CoordinateCoupler(matter, new CouplingError(f, _scaleFactor, nIndependent), bodies, qIndices);
}

}  // namespace OpenSim
