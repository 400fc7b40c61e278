#ifndef OPENSIM_CUSTOMJOINT_H_
#define OPENSIM_CUSTOMJOINT_H_
/** @file
 * CustomJoint: a joint whose motion its SpatialTransform defines (one to six coordinates).
 *
 * After reading, the joint's coordinates are put in their order of first appearance across
 * rotation1 … translation3 (within an axis, the listed order), which is their q order; a
 * coordinate no axis names comes last. The first axis that names a coordinate decides its
 * motion type (rotation axis: rotational, translation axis: translational), whatever the file
 * says.
 *
 * A CustomJoint of the current generation (Version 4xxxx) keeps the order of its
 * `coordinates` list as q order; a coordinate is rotational when a rotation axis is that
 * coordinate through a LinearFunction of slope ±1, translational when a translation axis is,
 * and coupled otherwise.
 *
 * Built on the cheapest mobilizer that reproduces the transform exactly with u = q̇ and the
 * coordinates in their order: a built-in one (Pin, Gimbal, ...; see BuiltInMobilizer) where
 * the axes and functions allow it, otherwise a SpatialTransformMobilizer. Whatever the file
 * format, every CustomJoint reaches the system through addToSystem.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"
#include "OpenSim/Simulation/SimbodyEngine/SpatialTransform.h"

namespace OpenSim {

class CustomJoint : public Joint {
public:
    /** How addToSystem builds the joint. The results agree to rounding whichever is chosen;
     * only the cost differs. */
    enum class MobilizerType {
        Cheapest,       ///< a built-in mobilizer where one is exact, else a SpatialTransformMobilizer
        SpatialTransform,  ///< always a SpatialTransformMobilizer
        FunctionBased   ///< Simbody's function-based mobilizer
    };

    CustomJoint() { setType("CustomJoint"); }
    Object* copy() const override { return new CustomJoint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "CustomJoint") || Joint::isKindOf(type);
    }
    int getRequiredNumCoordinates() const override { return -1; }

    const SpatialTransform& getSpatialTransform() const { return _spatialTransform; }
    SpatialTransform& updSpatialTransform() { return _spatialTransform; }

    /** Puts the coordinates in first-appearance order and sets their motion types; an axis
     * naming a coordinate the joint does not declare is an Exception (naming fileName when
     * given). Reading calls it. */
    void orderCoordinates(const std::string& fileName = "");

    SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const override;

    MobilizerType getMobilizerType() const { return _mobilizerType; }
    void setMobilizerType(MobilizerType type) { _mobilizerType = type; }
    /** The Simbody mobilizer addToSystem builds: "Weld", a built-in one's name ("Pin",
     * "Gimbal", ...), "SpatialTransform" or "FunctionBased". */
    std::string getMobilizerName() const;

protected:
    void readJointProperties(const pugi::xml_node& element, const std::string& fileName) override;

private:
    /** The current generation's rule for the coordinates' motion types (its files carry
     * none); an axis naming a coordinate the joint does not list is an Exception. */
    void setCurrentMotionTypes(const std::string& fileName);
    /** For each axis, the indices of its coordinates among the joint's coordinates. */
    std::vector<std::vector<int>> axisCoordinateIndices() const;
    /** Axes for Simbody: an unused axis collinear with another is replaced by an independent
     * one (a rotation or translation of zero about any axis is the same); a used one is an
     * Exception for operation (naming fileName when given). */
    std::vector<SimTK::Vec3> independentAxes(const std::string& operation = "addToSystem",
                                             const std::string& fileName = "") const;

    SpatialTransform _spatialTransform;
    MobilizerType _mobilizerType = MobilizerType::Cheapest;
};

}  // namespace OpenSim
#endif
