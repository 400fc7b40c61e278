#ifndef OPENSIM_MUSCLE_H_
#define OPENSIM_MUSCLE_H_
/** @file
 * Muscle: a muscle of the 2.x generation (Thelen2003Muscle and the like) as inverse dynamics
 * without muscles sees it.
 *
 * It carries the two states of its generation, "<muscle>.activation" and
 * "<muscle>.fiber_length", so that state vectors and states files keep their width and names,
 * and applies no force. Its path and the parameters of its dynamics are not read.
 */
#include "OpenSim/Simulation/Model/Actuator.h"

namespace OpenSim {

class Muscle : public Actuator {
public:
    explicit Muscle(const std::string& type = "Muscle", const std::string& name = "") : Actuator(type, name) {}
    Object* copy() const override { return new Muscle(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "Muscle") || Actuator::isKindOf(type);
    }

    /** Reads name, isDisabled, default_activation (0.05 when absent) and default_fiber_length
     * (optimal_fiber_length when absent, else 0). */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    int getNumStateVariables() const override { return 2; }
    std::string getStateVariableName(int i) const override;
    double getDefaultStateVariableValue(int i) const override;

    double getDefaultActivation() const { return _defaultActivation; }
    void setDefaultActivation(double a) { _defaultActivation = a; }
    double getDefaultFiberLength() const { return _defaultFiberLength; }
    void setDefaultFiberLength(double l) { _defaultFiberLength = l; }

    double getActivation(const SimTK::State& s) const { return getStateVariable(s, 0); }
    double getFiberLength(const SimTK::State& s) const { return getStateVariable(s, 1); }

private:
    double _defaultActivation = 0.05;
    double _defaultFiberLength = 0.0;
};

}  // namespace OpenSim
#endif
