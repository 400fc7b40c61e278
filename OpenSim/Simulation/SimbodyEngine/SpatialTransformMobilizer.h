#ifndef OPENSIM_SPATIALTRANSFORMMOBILIZER_H_
#define OPENSIM_SPATIALTRANSFORMMOBILIZER_H_
/** @file
 * SpatialTransformMobilizer: a Simbody custom mobilizer that moves a body as a CustomJoint's
 * SpatialTransform says, for transforms no built-in mobilizer reproduces (spline translations of
 * a knee, a pelvis whose rotation and translation axes are in different orders, coupled axes).
 *
 * With s_i the value of axis i (its function of its coordinates), a_i its unit direction:
 *
 *   R_FM = R(s₁, a₁)·R(s₂, a₂)·R(s₃, a₃),   p_FM = s₄a₄ + s₅a₅ + s₆a₆  (in F),
 *
 * the mobilities are the joint's coordinates, u = q̇, and H's column j is
 * Σ_i ∂s_i/∂q_j · (g_i, 0) over the rotations plus Σ_i ∂s_i/∂q_j · (0, a_i) over the
 * translations, where g₁ = a₁, g₂ = R(s₁, a₁)·a₂ and g₃ = R(s₁, a₁)·R(s₂, a₂)·a₃ are the
 * rotation axes in F. Everything that depends on q alone is computed once per pose and kept
 * with the q it was computed for, likewise what depends on q and u; nothing is allocated while
 * the system is realized. (The kept values make a system built on it usable by one thread at a
 * time, as every system of the layer is.)
 */
#include <Simbody.h>

#include <array>
#include <memory>
#include <vector>

namespace OpenSim {

class Function;

class SpatialTransformMobilizer : public SimTK::MobilizedBody::Custom::Implementation {
public:
    /** One axis of the transform: its unit direction, and either a function (a copy is kept)
     * of the listed coordinates (indices into the numCoordinates mobilities) or, with no
     * coordinates, the constant value. */
    struct Axis {
        SimTK::Vec3 direction;
        const Function* function = nullptr;
        std::vector<int> coordinates;
        double value = 0;
    };

    /** axes: rotation1…3 then translation1…3. */
    SpatialTransformMobilizer(SimTK::SimbodyMatterSubsystem& matter, const std::vector<Axis>& axes,
                              int numCoordinates);
    SpatialTransformMobilizer(const SpatialTransformMobilizer& other);
    SpatialTransformMobilizer& operator=(const SpatialTransformMobilizer&) = delete;
    ~SpatialTransformMobilizer() override;

    /** Adds a mobilized body moved by a new SpatialTransformMobilizer of these axes to the
     * parent's subsystem. */
    static SimTK::MobilizedBody add(SimTK::MobilizedBody& parent, const std::vector<Axis>& axes, int numCoordinates,
                                    const SimTK::Transform& X_PF, const SimTK::Body& child,
                                    const SimTK::Transform& X_BM, SimTK::MobilizedBody::Direction direction);

    Implementation* clone() const override;
    SimTK::Transform calcMobilizerTransformFromQ(const SimTK::State& s, int nq, const SimTK::Real* q) const override;
    SimTK::SpatialVec multiplyByHMatrix(const SimTK::State& s, int nu, const SimTK::Real* u) const override;
    void multiplyByHTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int nu, SimTK::Real* f) const override;
    SimTK::SpatialVec multiplyByHDotMatrix(const SimTK::State& s, int nu, const SimTK::Real* u) const override;
    void multiplyByHDotTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int nu,
                                 SimTK::Real* f) const override;

private:
    class Handle;
    enum class Kind { Constant, Linear, General };
    struct AxisData {
        Kind kind = Kind::Constant;
        SimTK::Vec3 direction;
        std::unique_ptr<Function> function;
        std::vector<int> coordinates;
        double value = 0;              // constant value; for Linear, the intercept
        double slope = 0;              // Linear only
        // Per pose: the value and its partials with respect to each argument.
        double s = 0;
        std::vector<double> d;         // ∂s/∂x_p
        std::vector<double> dd;        // ∂²s/∂x_p∂x_r, row-major
        mutable SimTK::Vector x;       // arguments (General only)
        mutable std::vector<int> components;
    };

    /** Fills the pose-dependent values for q unless they are already those of q. */
    void preparePose(const SimTK::Real* q) const;
    /** Fills the rates of the rotation axes and of the partials for q and u. */
    void prepareRates(const SimTK::Real* q, const SimTK::Real* u) const;
    /** This mobilizer's q and u in s: in place where their place is known, else copied. */
    const SimTK::Real* stateQ(const SimTK::State& s) const;
    const SimTK::Real* stateU(const SimTK::State& s) const;
    /** Finds where this mobilizer's q and u stand in s. */
    void locate(const SimTK::State& s) const;
    void evaluate(AxisData& axis, const SimTK::Real* q, bool secondDerivatives) const;

    const SimTK::SimbodyMatterSubsystem* _matter;  // none in a clone: it belongs to another system
    SimTK::MobilizedBodyIndex _index;
    // Where the q and u are in a state's Q and U (-1: not known, read a copy), found for a
    // state with _layoutNQ q and _layoutNU u. The states of one system keep their q and u in
    // one place; only a change of modelling options (Euler angles for quaternions) moves them,
    // and that changes the counts.
    mutable int _firstQ = -1, _firstU = -1;
    mutable int _layoutNQ = -1, _layoutNU = -1;
    int _n;
    mutable std::vector<AxisData> _axes;

    // Pose cache: q, X_FM, rotation axes in F, H's columns (angular then linear part), in
    // plain doubles: the small-matrix operators are not all inlined into this library.
    using Column = std::array<double, 6>;
    mutable std::vector<double> _q;
    mutable bool _poseValid = false;
    mutable SimTK::Transform _X_FM;
    mutable double _g[3][3];
    mutable std::vector<Column> _H;
    // Rate cache: q and u, H-dot's columns.
    mutable std::vector<double> _qRates, _u;
    mutable bool _ratesValid = false;
    mutable std::vector<Column> _HDot;
    // Scratch for reading the state.
    mutable std::vector<double> _stateQ, _stateU;
};

}  // namespace OpenSim
#endif
