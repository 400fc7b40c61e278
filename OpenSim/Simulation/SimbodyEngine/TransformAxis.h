#ifndef OPENSIM_TRANSFORMAXIS_H_
#define OPENSIM_TRANSFORMAXIS_H_
/** @file
 * TransformAxis: one of the six axes of a CustomJoint's spatial transform.
 *
 * The axis carries a direction (normalised), the names of the coordinates that drive it and a
 * function of those coordinates: the angle of rotation about the axis (rotation1…3) or the
 * displacement along it (translation1…3).
 */
#include <SimTKcommon.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/Function.h"
#include "OpenSim/Common/Object.h"

namespace OpenSim {

class TransformAxis : public Object {
public:
    explicit TransformAxis(const std::string& name = "", const SimTK::Vec3& axis = SimTK::Vec3(1, 0, 0));
    TransformAxis(const TransformAxis& other);
    TransformAxis& operator=(const TransformAxis& other);
    ~TransformAxis() override;
    Object* copy() const override { return new TransformAxis(*this); }

    /** Reads `coordinates`, `axis` and the function: one function element inside `function`
     * (older generation) or directly in the axis (current generation). Only without any
     * function element does the default apply: one coordinate gives the identity
     * LinearFunction (1, 0), none a Constant 0, and several are an Exception. An element that
     * is not a function type read here, a zero axis or a function whose number of arguments
     * differs from the number of coordinates is an Exception naming the file, owner (the
     * joint, when given) and the axis. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void readFromXml(const pugi::xml_node& element, const std::string& fileName, const std::string& owner);

    /** True for rotation1…3. */
    bool isRotation() const { return getName().compare(0, 8, "rotation") == 0; }

    const SimTK::Vec3& getAxis() const { return _axis; }
    /** Normalises; a zero vector is an Exception. */
    void setAxis(const SimTK::Vec3& axis);
    const std::vector<std::string>& getCoordinateNames() const { return _coordinateNames; }
    void setCoordinateNames(const std::vector<std::string>& names) { _coordinateNames = names; }
    bool hasFunction() const { return _function != nullptr; }
    const Function& getFunction() const;
    /** Takes the function over. */
    void setFunction(Function* function) { _function.reset(function); }

    /** The axis's value for the given values of its coordinates. */
    double calcValue(const SimTK::Vector& coordinateValues) const;

private:
    SimTK::Vec3 _axis;
    std::vector<std::string> _coordinateNames;
    std::unique_ptr<Function> _function;
};

}  // namespace OpenSim
#endif
