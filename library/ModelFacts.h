#ifndef TORVANE_MODEL_FACTS_H_
#define TORVANE_MODEL_FACTS_H_
/** @file
 * What a report needs to know of a model besides its results: the body mass, and which way each
 * coordinate turns its joint. Both read the model file as every run reads it.
 * @code
 *   const double kg = OpenSim::modelMass("subject01.osim");
 *   for (const OpenSim::CoordinateAxis& axis : OpenSim::coordinateAxes("subject01.osim")) ...
 * @endcode
 */
#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace OpenSim {

/** The sum of the masses of the model file's bodies (kg). */
TORVANE_API double modelMass(const std::string& modelFile);

/** How a coordinate moves its joint's child relative to the joint's parent body at the model's
 * default pose, per unit of its speed. */
struct CoordinateAxis {
    std::string coordinate;
    /** "rotational", "translational" or "coupled". */
    std::string motionType;
    /** The parent body of the coordinate's joint ("ground" for the ground). */
    std::string parent;
    /** The child's angular velocity relative to the parent (rad/s per unit speed), in the parent
     * body's frame: for a rotational coordinate, the axis it turns about by the right-hand rule. */
    double angular[3];
    /** The velocity of the child's origin relative to the parent (m/s per unit speed), in the
     * parent body's frame. */
    double linear[3];
};

/** One CoordinateAxis per coordinate of the model file, in the model's coordinate order: from
 * the multibody system that a run builds, with that coordinate's speed 1 and every other 0. */
TORVANE_API std::vector<CoordinateAxis> coordinateAxes(const std::string& modelFile);

}  // namespace OpenSim
#endif
