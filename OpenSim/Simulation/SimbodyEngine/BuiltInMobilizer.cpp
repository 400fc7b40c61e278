#include "OpenSim/Simulation/SimbodyEngine/BuiltInMobilizer.h"

#include <cmath>

#include "OpenSim/Common/LinearFunction.h"
#include "OpenSim/Simulation/SimbodyEngine/SpatialTransform.h"

namespace OpenSim {

namespace {

// Axes read from files are unit vectors to rounding; a set counts as orthonormal (or two axes
// as one) within this, which keeps the built-in mobilizer's results those of the joint's own
// transform to rounding as well.
constexpr double kTolerance = 1e-12;

bool same(const SimTK::Vec3& a, const SimTK::Vec3& b) { return SimTK::max(SimTK::abs(a - b)) <= kTolerance; }
bool orthogonal(const SimTK::Vec3& a, const SimTK::Vec3& b) { return std::abs(SimTK::dot(a, b)) <= kTolerance; }

/** The rotation whose columns are x, y and x × y, if x and y are orthogonal unit vectors and z
 * (when given) is x × y. */
std::optional<SimTK::Rotation> frame(const SimTK::Vec3& x, const SimTK::Vec3& y, const SimTK::Vec3* z = nullptr) {
    if (!orthogonal(x, y)) return std::nullopt;
    const SimTK::Vec3 xy = SimTK::cross(x, y);
    if (z && !same(*z, xy)) return std::nullopt;
    SimTK::Mat33 m;
    m.col(0) = x;
    m.col(1) = y;
    m.col(2) = xy;
    return SimTK::Rotation(m);  // orthonormalises what rounding left
}

/** A driven axis: its value is q·sign + intercept of one coordinate. */
struct Driven {
    int coordinate;
    SimTK::Vec3 axis;  // sign folded in and, for rotations, carried to F at q = 0
};

}  // namespace

const char* BuiltInMobilizer::name(Kind kind) {
    static const char* const names[] = {"Pin", "Slider", "Universal", "Cylinder", "Planar", "Gimbal", "Translation",
                                        "Bushing"};
    return names[kind];
}

std::optional<BuiltInMobilizer> BuiltInMobilizer::fit(const SpatialTransform& transform,
                                                      const std::vector<std::vector<int>>& axisCoordinates,
                                                      int numCoordinates) {
    std::vector<Driven> rotations, translations;
    std::vector<int> drivenBy(numCoordinates, -1);
    SimTK::Rotation carried(0.0, SimTK::XAxis);  // the fixed rotations met so far: C₁·C₂·…
    SimTK::Vec3 p0(0);
    for (int i = 0; i < 6; ++i) {
        const TransformAxis& axis = transform[i];
        const SimTK::Vec3& a = axis.getAxis();
        double fixed = 0;  // the axis's constant value, or its intercept
        if (axisCoordinates[i].empty()) {
            fixed = axis.calcValue(SimTK::Vector());
        } else {
            const auto* linear = dynamic_cast<const LinearFunction*>(&axis.getFunction());
            if (axisCoordinates[i].size() != 1 || !linear || linear->getArgumentSize() != 1) return std::nullopt;
            const double slope = linear->getSlope();
            if (slope != 1.0 && slope != -1.0) return std::nullopt;
            const int k = axisCoordinates[i][0];
            if (k < 0 || k >= numCoordinates || drivenBy[k] >= 0) return std::nullopt;
            drivenBy[k] = i;
            fixed = linear->getIntercept();
            // R(slope·q + b, a) = R(b, a)·R(q, slope·a); the fixed part is taken in below.
            if (i < 3)
                rotations.push_back({k, slope * a});
            else
                translations.push_back({k, slope * a});
        }
        if (i < 3) {
            carried = carried * SimTK::Rotation(fixed, SimTK::UnitVec3(a));
            if (!axisCoordinates[i].empty()) rotations.back().axis = carried * rotations.back().axis;
        } else {
            p0 += fixed * a;
        }
    }
    // Every coordinate drives one axis, in the joint's order: rotations first, then translations.
    int expected = 0;
    for (const auto* group : {&rotations, &translations})
        for (const Driven& d : *group)
            if (d.coordinate != expected++) return std::nullopt;
    if (expected != numCoordinates || numCoordinates == 0) return std::nullopt;

    const int nr = static_cast<int>(rotations.size());
    const int nt = static_cast<int>(translations.size());
    const auto r = [&](int j) -> const SimTK::Vec3& { return rotations[j].axis; };
    const auto t = [&](int j) -> const SimTK::Vec3& { return translations[j].axis; };
    std::optional<SimTK::Rotation> A;
    Kind kind = Pin;
    if (nr == 1 && nt == 0) {
        kind = Pin;
        A = SimTK::Rotation(SimTK::UnitVec3(r(0)), SimTK::ZAxis);
    } else if (nr == 2 && nt == 0) {
        kind = Universal;
        A = frame(r(0), r(1));
    } else if (nr == 3 && nt == 0) {
        kind = Gimbal;
        A = frame(r(0), r(1), &r(2));
    } else if (nr == 0 && nt == 1) {
        kind = Slider;
        A = SimTK::Rotation(SimTK::UnitVec3(t(0)), SimTK::XAxis);
    } else if (nr == 0 && nt == 3) {
        kind = Translation;
        A = frame(t(0), t(1), &t(2));
    } else if (nr == 1 && nt == 1) {
        kind = Cylinder;
        if (same(r(0), t(0))) A = SimTK::Rotation(SimTK::UnitVec3(r(0)), SimTK::ZAxis);
    } else if (nr == 1 && nt == 2) {
        kind = Planar;
        A = frame(t(0), t(1), &r(0));
    } else if (nr == 3 && nt == 3) {
        kind = Bushing;
        if (same(r(0), t(0)) && same(r(1), t(1)) && same(r(2), t(2))) A = frame(r(0), r(1), &r(2));
    }
    if (!A) return std::nullopt;
    BuiltInMobilizer fitted;
    fitted.kind = kind;
    fitted.inboard = SimTK::Transform(*A, p0);
    fitted.outboard = SimTK::Transform(~*A * carried, SimTK::Vec3(0));
    return fitted;
}

SimTK::MobilizedBody BuiltInMobilizer::add(SimTK::MobilizedBody& parent, const SimTK::Transform& X_PF,
                                           const SimTK::Body& child, const SimTK::Transform& X_BM,
                                           SimTK::MobilizedBody::Direction direction) const {
    // X_PB = X_PF · inboard · X_mobilizer(q) · outboard · X_BM⁻¹. Reversed, the mobilizer gives
    // X_FM(q)⁻¹ = outboard⁻¹ · X_mobilizer(q)⁻¹ · inboard⁻¹, so the two fixed parts trade places.
    const bool forward = direction == SimTK::MobilizedBody::Forward;
    const SimTK::Transform X_PFm = forward ? X_PF * inboard : X_PF * ~outboard;
    const SimTK::Transform X_BMm = forward ? X_BM * ~outboard : X_BM * inboard;
    using MB = SimTK::MobilizedBody;
    switch (kind) {
        case Pin: return MB::Pin(parent, X_PFm, child, X_BMm, direction);
        case Slider: return MB::Slider(parent, X_PFm, child, X_BMm, direction);
        case Universal: return MB::Universal(parent, X_PFm, child, X_BMm, direction);
        case Cylinder: return MB::Cylinder(parent, X_PFm, child, X_BMm, direction);
        case Planar: return MB::Planar(parent, X_PFm, child, X_BMm, direction);
        case Gimbal: return MB::Gimbal(parent, X_PFm, child, X_BMm, direction);
        case Translation: return MB::Translation(parent, X_PFm, child, X_BMm, direction);
        case Bushing: return MB::Bushing(parent, X_PFm, child, X_BMm, direction);
    }
    return MB();
}

}  // namespace OpenSim
