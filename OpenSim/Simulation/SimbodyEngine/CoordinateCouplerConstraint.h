#ifndef OPENSIM_COORDINATECOUPLERCONSTRAINT_H_
#define OPENSIM_COORDINATECOUPLERCONSTRAINT_H_
/** @file
 * CoordinateCouplerConstraint: a dependent coordinate given as a function of independent
 * ones, q_dep = scale_factor · f(q_ind…).
 *
 * Read from `coupled_coordinates_function` (one function element),
 * `independent_coordinate_names`, `dependent_coordinate_name` and `scale_factor`.
 */
#include <memory>
#include <vector>

#include "OpenSim/Common/Function.h"
#include "OpenSim/Simulation/SimbodyEngine/Constraint.h"

namespace OpenSim {

class CoordinateCouplerConstraint : public Constraint {
public:
    CoordinateCouplerConstraint() { setType("CoordinateCouplerConstraint"); }
    CoordinateCouplerConstraint(const CoordinateCouplerConstraint& other);
    CoordinateCouplerConstraint& operator=(const CoordinateCouplerConstraint& other);
    ~CoordinateCouplerConstraint() override;
    Object* copy() const override { return new CoordinateCouplerConstraint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "CoordinateCouplerConstraint") || Constraint::isKindOf(type);
    }

    void readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) override;

    const std::vector<std::string>& getIndependentCoordinateNames() const { return _independentNames; }
    void setIndependentCoordinateNames(const std::vector<std::string>& names) { _independentNames = names; }
    const std::string& getDependentCoordinateName() const { return _dependentName; }
    void setDependentCoordinateName(const std::string& name) { _dependentName = name; }
    double getScaleFactor() const { return _scaleFactor; }
    void setScaleFactor(double scale) { _scaleFactor = scale; }
    bool hasFunction() const { return _function != nullptr; }
    const Function& getFunction() const;
    /** Takes the function over. */
    void setFunction(Function* function) { _function.reset(function); }

    void addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const override;

private:
    std::vector<std::string> _independentNames;
    std::string _dependentName;
    double _scaleFactor = 1.0;
    std::unique_ptr<Function> _function;
};

}  // namespace OpenSim
#endif
