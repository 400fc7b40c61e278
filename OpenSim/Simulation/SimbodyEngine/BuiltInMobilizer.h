#ifndef OPENSIM_BUILTINMOBILIZER_H_
#define OPENSIM_BUILTINMOBILIZER_H_
/** @file
 * BuiltInMobilizer: the Simbody mobilizer (Pin, Slider, Universal, Cylinder, Planar, Gimbal,
 * Translation or Bushing) that reproduces a CustomJoint's spatial transform exactly, with the
 * same coordinates in the same order and u = q̇, together with the fixed frames that carry the
 * joint's axes onto the mobilizer's own.
 *
 * A transform fits when every coordinate drives exactly one axis through a LinearFunction of
 * slope 1 or -1 (any intercept), every other axis is constant, and the driven axes, carried to
 * the joint's parent frame F at q = 0, stand as the mobilizer's axes stand: Pin one rotation;
 * Universal two orthogonal rotations; Gimbal three forming a right-handed set; Slider one
 * translation; Translation three forming a right-handed set; Cylinder a rotation and a
 * translation along the same axis; Planar a rotation and two translations orthogonal to it;
 * Bushing three rotations and three translations along the same right-handed set. With
 * R(θ, a) the rotation by θ about a, a driven rotation c·q + b about a is R(b, a)·R(q, c·a), and
 * the transform's fixed rotations move to its end:
 *
 *   R_FM = C₁·R(q₁, a₁)·C₂·R(q₂, a₂)·C₃ = R(q₁, C₁a₁)·R(q₂, C₁C₂a₂)·C₁C₂C₃,
 *
 * so that R_FM(q) = A·R_mobilizer(q)·B and p_FM(q) = p₀ + A·p_mobilizer(q) for one rotation A
 * whose columns are the carried axes.
 */
#include <Simbody.h>

#include <optional>
#include <vector>

namespace OpenSim {

class SpatialTransform;

struct BuiltInMobilizer {
    enum Kind { Pin, Slider, Universal, Cylinder, Planar, Gimbal, Translation, Bushing };

    Kind kind = Pin;
    /** X_F F': the mobilizer's inboard frame in the joint's frame F (A and p₀). */
    SimTK::Transform inboard;
    /** X_M' M: the joint's frame M in the mobilizer's outboard frame (B, no offset). */
    SimTK::Transform outboard;

    /** The built-in mobilizer that reproduces the transform exactly, if there is one.
     * axisCoordinates[i] lists the coordinates (indices into the joint's numCoordinates
     * coordinates) of axis i. */
    static std::optional<BuiltInMobilizer> fit(const SpatialTransform& transform,
                                               const std::vector<std::vector<int>>& axisCoordinates,
                                               int numCoordinates);

    /** Adds the mobilizer between the joint frames X_PF (in the parent) and X_BM (in the
     * child): X_FM(q) = inboard · X_mobilizer(q) · outboard. */
    SimTK::MobilizedBody add(SimTK::MobilizedBody& parent, const SimTK::Transform& X_PF, const SimTK::Body& child,
                             const SimTK::Transform& X_BM, SimTK::MobilizedBody::Direction direction) const;

    static const char* name(Kind kind);
};

}  // namespace OpenSim
#endif
