/*
 * Implements a Simbody custom mobilizer whose three rotations and three translations are functions
 * of the generalized coordinates. Simbody's calls reach either preparePose, which derives the
 * transform and the velocity matrix H from q, or prepareRates, which adds the time derivative of H
 * from q and u. Both keep their results in members and recompute only when their inputs change;
 * stateQ and stateU find those inputs in a state. The const methods write these shared caches, so
 * one object must not serve two threads at once.
 */
#include "OpenSim/Simulation/SimbodyEngine/SpatialTransformMobilizer.h"

#include <algorithm>
#include <cmath>

#include "OpenSim/Common/Function.h"
#include "OpenSim/Common/LinearFunction.h"

namespace OpenSim {


// Passes equal counts of speeds and coordinates, because the rate formulas take u as the time
// derivative of q. The axes must be six, rotations first, as the pose loops index 0 to 5 directly.
SpatialTransformMobilizer::SpatialTransformMobilizer(SimTK::SimbodyMatterSubsystem& matter,
                                                     const std::vector<Axis>& axes, int numCoordinates)
    : Implementation(matter, numCoordinates, numCoordinates, 0), _matter(&matter), _n(numCoordinates),
      _axes(axes.size()), _q(numCoordinates), _H(numCoordinates), _qRates(numCoordinates), _u(numCoordinates),
      _HDot(numCoordinates), _stateQ(numCoordinates), _stateU(numCoordinates) {
    for (std::size_t i = 0; i < axes.size(); ++i) {
        AxisData& a = _axes[i];
        a.direction = axes[i].direction;
        a.coordinates = axes[i].coordinates;
        a.value = axes[i].value;
        const int m = static_cast<int>(a.coordinates.size());
        if (m == 0 || !axes[i].function) continue;
        // The mobilizer keeps its own copy of the function. The buffers for arguments and
        // derivatives are sized here once; dd is an m by m matrix stored row by row.
        a.function.reset(static_cast<Function*>(axes[i].function->copy()));
        a.d.assign(m, 0.0);
        a.dd.assign(m * m, 0.0);
        a.x.resize(m);
        // A linear function of one argument is reduced to two numbers, which spares the function
        // calls at each evaluation. The value field then holds the intercept: slope 2 and
        // intercept 0.1 at q = 0.5 give 1.1.
        if (const auto* linear = dynamic_cast<const LinearFunction*>(a.function.get());
            linear && linear->getArgumentSize() == 1) {
            a.kind = Kind::Linear;
            a.slope = linear->getSlope();
            a.value = linear->getIntercept();
        } else {
            a.kind = Kind::General;
        }
    }
}

// Copies the axes one by one because each needs its own function object. The subsystem pointer
// stays null, since a clone may belong to another subsystem than its source; locate then finds
// nothing and the state readers fall back to getQ and getU.
SpatialTransformMobilizer::SpatialTransformMobilizer(const SpatialTransformMobilizer& other)
    : Implementation(other), _matter(nullptr), _index(other._index), _n(other._n), _axes(other._axes.size()), _q(other._q), _H(other._H), _qRates(other._qRates), _u(other._u), _HDot(other._HDot),
      _stateQ(other._stateQ), _stateU(other._stateU) {
    for (std::size_t i = 0; i < _axes.size(); ++i) {
        const AxisData& o = other._axes[i];
        AxisData& a = _axes[i];
        a.kind = o.kind;
        a.direction = o.direction;
        if (o.function) a.function.reset(static_cast<Function*>(o.function->copy()));
        a.coordinates = o.coordinates;
        a.value = o.value;
        a.slope = o.slope;
        a.d = o.d;
        a.dd = o.dd;
        a.x = o.x;
    }
}

SpatialTransformMobilizer::~SpatialTransformMobilizer() = default;

// The handle through which the mobilizer learns, once the subsystem has adopted it, which
// mobilized body it moves (so that it can read its own q and u from a state in place).
class SpatialTransformMobilizer::Handle : public SimTK::MobilizedBody::Custom {
public:
    Handle(SimTK::MobilizedBody& parent, SpatialTransformMobilizer* mobilizer, const SimTK::Transform& X_PF,
           const SimTK::Body& child, const SimTK::Transform& X_BM, Direction direction)
        : Custom(parent, mobilizer, X_PF, child, X_BM, direction) {
        // The cast holds because the constructor above was handed a SpatialTransformMobilizer. The
        // index exists only after the base constructor has run.
        static_cast<SpatialTransformMobilizer&>(updImplementation())._index = getMobilizedBodyIndex();
    }
};

SimTK::MobilizedBody SpatialTransformMobilizer::add(SimTK::MobilizedBody& parent, const std::vector<Axis>& axes,
                                                    int numCoordinates, const SimTK::Transform& X_PF,
                                                    const SimTK::Body& child, const SimTK::Transform& X_BM,
                                                    SimTK::MobilizedBody::Direction direction) {
    // The custom body takes ownership of the new implementation. Returning it as a plain
    // MobilizedBody loses nothing, as Handle adds no data.
    return Handle(parent, new SpatialTransformMobilizer(parent.updMatterSubsystem(), axes, numCoordinates), X_PF,
                  child, X_BM, direction);
}

SimTK::MobilizedBody::Custom::Implementation* SpatialTransformMobilizer::clone() const {
    return new SpatialTransformMobilizer(*this);
}

// Fills the axis value and its first derivatives from q; second derivatives are costlier and
// computed only on request.
void SpatialTransformMobilizer::evaluate(AxisData& axis, const SimTK::Real* q, bool secondDerivatives) const {
    const int m = static_cast<int>(axis.coordinates.size());
    switch (axis.kind) {
        case Kind::Constant:
            axis.s = axis.value;
            return;
        case Kind::Linear:
            axis.s = axis.slope * q[axis.coordinates[0]] + axis.value;
            axis.d[0] = axis.slope;
            return;  // second derivatives stay 0
        case Kind::General:
            for (int p = 0; p < m; ++p) axis.x[p] = q[axis.coordinates[p]];
            axis.s = axis.function->calcValue(axis.x);
            // The length of the index list selects the order of the derivative: one entry for a
            // first, two for a second. With m = 2, dd[2] holds the derivative by argument 1 and
            // then argument 0.
            axis.components.resize(1);
            for (int p = 0; p < m; ++p) {
                axis.components[0] = p;
                axis.d[p] = axis.function->calcDerivative(axis.components, axis.x);
            }
            if (!secondDerivatives) return;
            axis.components.resize(2);
            for (int p = 0; p < m; ++p)
                for (int r = 0; r < m; ++r) {
                    axis.components[0] = p;
                    axis.components[1] = r;
                    axis.dd[p * m + r] = axis.function->calcDerivative(axis.components, axis.x);
                }
            return;
    }
}

namespace {

using Mat = double[3][3];

// C must not be A or B, because entries are written while the inputs are still being read.
void multiply(const Mat& A, const Mat& B, Mat& C) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

void multiply(const Mat& A, const SimTK::Vec3& v, double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = A[i][0] * v[0] + A[i][1] * v[1] + A[i][2] * v[2];
}

// The output must not overlap either input, for the same reason as in multiply.
void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

/** R(angle, a) = cos·1 + sin·[a]× + (1 - cos)·a aᵀ for a unit vector a. */
void rotation(double angle, const SimTK::Vec3& a, Mat& R) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    R[0][0] = c + t * a[0] * a[0];
    R[0][1] = t * a[0] * a[1] - s * a[2];
    R[0][2] = t * a[0] * a[2] + s * a[1];
    R[1][0] = t * a[1] * a[0] + s * a[2];
    R[1][1] = c + t * a[1] * a[1];
    R[1][2] = t * a[1] * a[2] - s * a[0];
    R[2][0] = t * a[2] * a[0] - s * a[1];
    R[2][1] = t * a[2] * a[1] + s * a[0];
    R[2][2] = c + t * a[2] * a[2];
}

}  // namespace

// The cache is keyed on exact equality of q. The valid flag is cleared before any work and set
// last, so an exception from an axis function cannot leave a half-built pose marked as usable.
void SpatialTransformMobilizer::preparePose(const SimTK::Real* q) const {
    if (_poseValid && std::equal(_q.begin(), _q.end(), q)) return;
    _poseValid = false;
    std::copy(q, q + _n, _q.begin());
    for (AxisData& a : _axes) evaluate(a, q, false);

    Mat R = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // the rotations so far
    for (int i = 0; i < 3; ++i) {
        const AxisData& a = _axes[i];
        // Stores the axis direction in F, turned by the preceding rotations only, since a rotation
        // leaves its own axis fixed. After 90 degrees about Z, a second axis X becomes (0, 1, 0).
        multiply(R, a.direction, _g[i]);
        // A zero angle is the identity and can be skipped, but only after the direction is stored,
        // because H needs it at angle zero too.
        if (a.s == 0) continue;
        Mat Ri, product;
        rotation(a.s, a.direction, Ri);
        multiply(R, Ri, product);
        // The product is formed in a separate matrix and copied back, as multiply cannot work in
        // place.
        std::copy(&product[0][0], &product[0][0] + 9, &R[0][0]);
    }
    double p[3] = {0, 0, 0};
    for (int i = 3; i < 6; ++i)
        for (int k = 0; k < 3; ++k) p[k] += _axes[i].s * _axes[i].direction[k];
    SimTK::Mat33 M;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M(i, j) = R[i][j];
    // The flag makes Rotation take M as it is, without orthogonalizing it. M is orthonormal up to
    // rounding as long as the axis directions are unit vectors.
    _X_FM = SimTK::Transform(SimTK::Rotation(M, true), SimTK::Vec3(p[0], p[1], p[2]));

    // Column k of H is the velocity per unit of speed k: angular in entries 0-2, linear in 3-5.
    // Contributions are added up because several axes may depend on one coordinate, so the columns
    // must start at zero. A first rotation about Z with slope 2 contributes (0, 0, 2, 0, 0, 0).
    for (Column& h : _H) h.fill(0.0);
    for (int i = 0; i < 6; ++i) {
        const AxisData& a = _axes[i];
        const double* axis = i < 3 ? _g[i] : &a.direction[0];
        const int part = i < 3 ? 0 : 3;
        for (std::size_t k = 0; k < a.coordinates.size(); ++k) {
            Column& h = _H[a.coordinates[k]];
            for (int m = 0; m < 3; ++m) h[part + m] += a.d[k] * axis[m];
        }
    }
    // The rates are built from the directions and derivatives just replaced, so they are stale
    // even if u is unchanged.
    _ratesValid = false;
    _poseValid = true;
}

// The pose comes first, because the directions and first derivatives used here are its results.
void SpatialTransformMobilizer::prepareRates(const SimTK::Real* q, const SimTK::Real* u) const {
    preparePose(q);
    if (_ratesValid && std::equal(_qRates.begin(), _qRates.end(), q) && std::equal(_u.begin(), _u.end(), u)) return;
    _ratesValid = false;
    std::copy(q, q + _n, _qRates.begin());
    std::copy(u, u + _n, _u.begin());
    // Only general functions have second derivatives to fetch; constant and linear axes contribute
    // none.
    for (AxisData& a : _axes)
        if (a.kind == Kind::General) evaluate(a, q, true);

    // Rates of the axis values, and the angular velocities of the frames the rotations pass:
    // g₂ turns with ṡ₁g₁, g₃ with ṡ₁g₁ + ṡ₂g₂.
    double sDot[3];
    // Chain rule over the coordinates of each rotation. Translation rates are not needed, since
    // their directions are fixed in F.
    for (int i = 0; i < 3; ++i) {
        const AxisData& a = _axes[i];
        sDot[i] = 0;
        for (std::size_t k = 0; k < a.coordinates.size(); ++k) sDot[i] += a.d[k] * u[a.coordinates[k]];
    }
    // The first row stays zero because the first direction is fixed in F. Each cross product must
    // be taken before the next rate joins w. With a rate of 2 about Z and second direction X, the
    // second row is (0, 2, 0).
    double gDot[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double w[3];
    for (int m = 0; m < 3; ++m) w[m] = sDot[0] * _g[0][m];
    cross(w, _g[1], gDot[1]);
    for (int m = 0; m < 3; ++m) w[m] += sDot[1] * _g[1][m];
    cross(w, _g[2], gDot[2]);

    for (Column& h : _HDot) h.fill(0.0);
    for (int i = 0; i < 6; ++i) {
        const AxisData& a = _axes[i];
        const int m = static_cast<int>(a.coordinates.size());
        for (int k = 0; k < m; ++k) {
            // For s = x² at x = 3 with speed 2, the first derivative is 6, the second 2, and this
            // rate becomes 4. Rotations need the product rule, as their directions move too;
            // translations keep only the first term.
            double dDot = 0;  // d/dt ∂s/∂x_k
            if (a.kind == Kind::General)
                for (int r = 0; r < m; ++r) dDot += a.dd[k * m + r] * u[a.coordinates[r]];
            Column& h = _HDot[a.coordinates[k]];
            if (i < 3)
                for (int c = 0; c < 3; ++c) h[c] += dDot * _g[i][c] + a.d[k] * gDot[i][c];
            else
                for (int c = 0; c < 3; ++c) h[3 + c] += dDot * a.direction[c];
        }
    }
    _ratesValid = true;
}

// Finds where this body's q and u begin in the whole state's vectors: a subsystem start of 2 and a
// body offset of 7 give 9. Both positions start at -1, so each early return selects the copying
// route. The recorded sizes tell the readers when to search again.
void SpatialTransformMobilizer::locate(const SimTK::State& s) const {
    _firstQ = _firstU = -1;
    _layoutNQ = s.getNQ();
    _layoutNU = s.getNU();
    if (!_matter || !_index.isValid()) return;
    const SimTK::MobilizedBody& body = _matter->getMobilizedBody(_index);
    if (body.getNumQ(s) != _n || body.getNumU(s) != _n) return;
    const SimTK::SubsystemIndex matter = _matter->getMySubsystemIndex();
    _firstQ = s.getQStart(matter) + body.getFirstQIndex(s);
    _firstU = s.getUStart(matter) + body.getFirstUIndex(s);
}

// Points straight into the state when the position is known, which avoids building a Vector.
// Otherwise the values are copied to a member buffer that the next such call overwrites, so the
// pointer is for immediate use only.
const SimTK::Real* SpatialTransformMobilizer::stateQ(const SimTK::State& s) const {
    if (s.getNQ() != _layoutNQ || s.getNU() != _layoutNU) locate(s);
    if (_firstQ >= 0) return &s.getQ()[_firstQ];
    const SimTK::Vector q = getQ(s);
    for (int k = 0; k < _n; ++k) _stateQ[k] = q[k];
    return _stateQ.data();
}

const SimTK::Real* SpatialTransformMobilizer::stateU(const SimTK::State& s) const {
    if (s.getNQ() != _layoutNQ || s.getNU() != _layoutNU) locate(s);
    if (_firstU >= 0) return &s.getU()[_firstU];
    const SimTK::Vector u = getU(s);
    for (int k = 0; k < _n; ++k) _stateU[k] = u[k];
    return _stateU.data();
}

SimTK::Transform SpatialTransformMobilizer::calcMobilizerTransformFromQ(const SimTK::State&, int,
                                                                       const SimTK::Real* q) const {
    // Uses the q passed in, which need not be the state's. A later H call at the same values
    // reuses this pose.
    preparePose(q);
    return _X_FM;
}

namespace {

// Sums the columns weighted by u, which must hold one entry per column; the angular part comes
// first.
SimTK::SpatialVec times(const std::vector<std::array<double, 6>>& columns, const SimTK::Real* u) {
    double v[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int m = 0; m < 6; ++m) v[m] += columns[j][m] * u[j];
    return SimTK::SpatialVec(SimTK::Vec3(v[0], v[1], v[2]), SimTK::Vec3(v[3], v[4], v[5]));
}

// Each result is the dot product of a column with moment and force. Entries of f are overwritten,
// not added to.
void transposeTimes(const std::vector<std::array<double, 6>>& columns, const SimTK::SpatialVec& F, SimTK::Real* f) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const std::array<double, 6>& h = columns[j];
        f[j] = h[0] * F[0][0] + h[1] * F[0][1] + h[2] * F[0][2] + h[3] * F[1][0] + h[4] * F[1][1] + h[5] * F[1][2];
    }
}

}  // namespace

SimTK::SpatialVec SpatialTransformMobilizer::multiplyByHMatrix(const SimTK::State& s, int,
                                                              const SimTK::Real* u) const {
    // H depends on the state's q alone; the argument u is merely the vector to multiply.
    preparePose(stateQ(s));
    return times(_H, u);
}

void SpatialTransformMobilizer::multiplyByHTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int,
                                                     SimTK::Real* f) const {
    preparePose(stateQ(s));
    transposeTimes(_H, F, f);
}

SimTK::SpatialVec SpatialTransformMobilizer::multiplyByHDotMatrix(const SimTK::State& s, int,
                                                                 const SimTK::Real* u) const {
    // Two different speeds meet here: the state's u shapes the matrix, while the argument u is
    // what it multiplies.
    prepareRates(stateQ(s), stateU(s));
    return times(_HDot, u);
}

void SpatialTransformMobilizer::multiplyByHDotTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int,
                                                        SimTK::Real* f) const {
    prepareRates(stateQ(s), stateU(s));
    transposeTimes(_HDot, F, f);
}

}  // namespace OpenSim
