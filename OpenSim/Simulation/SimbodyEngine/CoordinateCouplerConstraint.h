#ifndef OPENSIM_COORDINATECOUPLERCONSTRAINT_H_
#define OPENSIM_COORDINATECOUPLERCONSTRAINT_H_
/** @file
 * CoordinateCouplerConstraint: a dependent coordinate given as a function of independent
 * ones, q_dep = scale_factor · f(q_ind…).
 *
 * Read from `coupled_coordinates_function` (one function element),
 * `independent_coordinate_names`, `dependent_coordinate_name` and `scale_factor`. In the
 * multibody system it is a Simbody coordinate coupler keeping
 * scale_factor · f(q_ind…) − q_dep at zero, so the system's assembly and projections move the
 * dependent coordinate with the independent ones (a patella following the knee angle), at the
 * velocity and acceleration levels too.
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

    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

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

    /** Adds the coupler on the coordinates of the model's built joints. A coordinate name the
     * model does not have, or a function whose argument count differs from the number of
     * independent coordinates, is an Exception naming the constraint. */
    void addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const override;

private:
    std::vector<std::string> _independentNames;
    std::string _dependentName;
    double _scaleFactor = 1.0;
    std::unique_ptr<Function> _function;
};

}  // namespace OpenSim
#endif
