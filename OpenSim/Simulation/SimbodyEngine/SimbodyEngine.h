#ifndef OPENSIM_SIMBODYENGINE_H_
#define OPENSIM_SIMBODYENGINE_H_
/** @file
 * SimbodyEngine: the kinematics engine of a model, the model's kinematic operations on
 * storages and states.
 *
 * Every Model holds one and points it at itself; Model::getSimbodyEngine() reaches it.
 */
#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Model;

class SimbodyEngine : public Object {
public:
    SimbodyEngine() { setType("SimbodyEngine"); }
    Object* copy() const override { return new SimbodyEngine(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "SimbodyEngine") || Object::isKindOf(type);
    }
    /** The model this engine works on (null when none). */
    const Model* getModel() const { return _model; }
    Model* updModel() { return _model; }
    void setModel(Model& model) { _model = &model; }

private:
    Model* _model = nullptr;
};

}  // namespace OpenSim
#endif
