#ifndef OPENSIM_FORCE_H_
#define OPENSIM_FORCE_H_
/** @file
 * Force: a force element of a model's ForceSet, as far as the mechanics here use it.
 *
 * The layer builds no force element into the multibody system: muscles and actuators (see
 * Muscle, Actuator) keep their states and apply no force, since inverse dynamics here excludes
 * them; any other element (contact, springs, prescribed forces …) is kept as a record of its
 * type and name only, and the model warns that results leave it out. makeForceFromElement
 * decides which is which from the element's tag.
 */
#include <SimTKcommon.h>

#include <string>

#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Force : public Object {
public:
    /** A force element of the given type (the tag it had in the file) and name. */
    explicit Force(const std::string& type = "Force", const std::string& name = "");
    Object* copy() const override { return new Force(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads the name and isDisabled. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** A Muscle for a tag ending in "Muscle" or "Muscle_Deprecated" (Thelen2003Muscle,
     * Millard2012EquilibriumMuscle, Schutte1993Muscle_Deprecated …), an Actuator for one ending in
     * "Actuator" (CoordinateActuator, PathActuator …), else a plain Force record; each read from
     * the element. */
    static Force* makeForceFromElement(const pugi::xml_node& element, const std::string& fileName);

    bool isDisabled() const { return _isDisabled; }
    void setDisabled(bool disabled) { _isDisabled = disabled; }

    /** Number of states the element adds after all q and u. */
    virtual int getNumStateVariables() const { return 0; }
    /** Name of state i ("<force>.<state>"). */
    virtual std::string getStateVariableName(int i) const;
    /** Value of state i in a new system's default state. */
    virtual double getDefaultStateVariableValue(int i) const;
    /** True for element kinds the layer accounts for (muscles and actuators: no force needed
     * for inverse dynamics without them); false for those it leaves out with a warning. */
    virtual bool isAccountedFor() const { return false; }

    /** State i's value in a built system's state (after Model::initSystem). */
    double getStateVariable(const SimTK::State& s, int i) const;
    void setStateVariable(SimTK::State& s, int i, double value) const;

private:
    friend class Model;
    void checkState(const char* operation, int i) const;
    bool _isDisabled = false;
    int _firstStateIndex = -1;  // in the state's Y, set when the model builds its system
};

}  // namespace OpenSim
#endif
