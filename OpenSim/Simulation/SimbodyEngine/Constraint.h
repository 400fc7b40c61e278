#ifndef OPENSIM_CONSTRAINT_H_
#define OPENSIM_CONSTRAINT_H_
/** @file
 * Constraint: a kinematic constraint of a model's ConstraintSet.
 *
 * Each constraint type reads its element and adds its Simbody constraint to the matter
 * subsystem when the model builds its system (addToSystem); a disabled constraint adds
 * nothing. makeConstraintFromElement knows the types the layer supports; any other type is an
 * Exception, since the mechanics would be wrong without it.
 */
#include <Simbody.h>

#include <string>

#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Model;

class Constraint : public Object {
public:
    Constraint() { setType("Constraint"); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "Constraint") || Object::isKindOf(type);
    }
    /** Reads the name and isDisabled (in the current generation isEnforced, its opposite). */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** A new constraint of the element's type, read from it; an unknown type is an Exception
     * naming the file and the type. */
    static Constraint* makeConstraintFromElement(const pugi::xml_node& element, const std::string& fileName);

    bool isDisabled() const { return _isDisabled; }
    void setDisabled(bool disabled) { _isDisabled = disabled; }

    /** Adds the Simbody constraint to the model's matter subsystem; called by
     * Model::initSystem after all bodies are built, for enabled constraints only. */
    virtual void addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const = 0;

private:
    bool _isDisabled = false;
};

}  // namespace OpenSim
#endif
