#include "OpenSim/Simulation/SimbodyEngine/SpatialTransformMobilizer.h"

#include <algorithm>

#include "OpenSim/Common/Function.h"
#include "OpenSim/Common/LinearFunction.h"

namespace OpenSim {

namespace {
const SimTK::Rotation kIdentity(0.0, SimTK::XAxis);
}  // namespace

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
        a.function.reset(static_cast<Function*>(axes[i].function->copy()));
        a.d.assign(m, 0.0);
        a.dd.assign(m * m, 0.0);
        a.x.resize(m);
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

SimTK::MobilizedBody::Custom::Implementation* SpatialTransformMobilizer::clone() const {
    return new SpatialTransformMobilizer(*this);
}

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

void SpatialTransformMobilizer::preparePose(const SimTK::Real* q) const {
    if (_poseValid && std::equal(_q.begin(), _q.end(), q)) return;
    _poseValid = false;
    std::copy(q, q + _n, _q.begin());
    for (AxisData& a : _axes) evaluate(a, q, false);

    SimTK::Rotation R = kIdentity;  // the rotations so far
    SimTK::Vec3 p(0);
    for (int i = 0; i < 3; ++i) {
        const AxisData& a = _axes[i];
        _g[i] = R * a.direction;
        if (a.s != 0) R = R * SimTK::Rotation(a.s, SimTK::UnitVec3(a.direction));
    }
    for (int i = 3; i < 6; ++i) p += _axes[i].s * _axes[i].direction;
    _X_FM = SimTK::Transform(R, p);

    for (SimTK::SpatialVec& h : _H) h = SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0));
    for (int i = 0; i < 6; ++i) {
        const AxisData& a = _axes[i];
        for (std::size_t k = 0; k < a.coordinates.size(); ++k) {
            if (i < 3)
                _H[a.coordinates[k]][0] += a.d[k] * _g[i];
            else
                _H[a.coordinates[k]][1] += a.d[k] * a.direction;
        }
    }
    _ratesValid = false;
    _poseValid = true;
}

void SpatialTransformMobilizer::prepareRates(const SimTK::Real* q, const SimTK::Real* u) const {
    preparePose(q);
    if (_ratesValid && std::equal(_qRates.begin(), _qRates.end(), q) && std::equal(_u.begin(), _u.end(), u)) return;
    _ratesValid = false;
    std::copy(q, q + _n, _qRates.begin());
    std::copy(u, u + _n, _u.begin());
    for (AxisData& a : _axes)
        if (a.kind == Kind::General) evaluate(a, q, true);

    // Rates of the axis values, and the angular velocities of the frames the rotations pass.
    double sDot[3];
    for (int i = 0; i < 3; ++i) {
        const AxisData& a = _axes[i];
        sDot[i] = 0;
        for (std::size_t k = 0; k < a.coordinates.size(); ++k) sDot[i] += a.d[k] * u[a.coordinates[k]];
    }
    SimTK::Vec3 gDot[3];
    gDot[0] = SimTK::Vec3(0);
    gDot[1] = SimTK::cross(sDot[0] * _g[0], _g[1]);
    gDot[2] = SimTK::cross(sDot[0] * _g[0] + sDot[1] * _g[1], _g[2]);

    for (SimTK::SpatialVec& h : _HDot) h = SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0));
    for (int i = 0; i < 6; ++i) {
        const AxisData& a = _axes[i];
        const int m = static_cast<int>(a.coordinates.size());
        for (int k = 0; k < m; ++k) {
            double dDot = 0;  // d/dt ∂s/∂x_k
            if (a.kind == Kind::General)
                for (int r = 0; r < m; ++r) dDot += a.dd[k * m + r] * u[a.coordinates[r]];
            SimTK::SpatialVec& h = _HDot[a.coordinates[k]];
            if (i < 3)
                h[0] += dDot * _g[i] + a.d[k] * gDot[i];
            else
                h[1] += dDot * a.direction;
        }
    }
    _ratesValid = true;
}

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
    preparePose(q);
    return _X_FM;
}

SimTK::SpatialVec SpatialTransformMobilizer::multiplyByHMatrix(const SimTK::State& s, int,
                                                              const SimTK::Real* u) const {
    preparePose(stateQ(s));
    SimTK::SpatialVec V(SimTK::Vec3(0), SimTK::Vec3(0));
    for (int j = 0; j < _n; ++j) V += u[j] * _H[j];
    return V;
}

void SpatialTransformMobilizer::multiplyByHTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int,
                                                     SimTK::Real* f) const {
    preparePose(stateQ(s));
    for (int j = 0; j < _n; ++j) f[j] = SimTK::dot(_H[j][0], F[0]) + SimTK::dot(_H[j][1], F[1]);
}

SimTK::SpatialVec SpatialTransformMobilizer::multiplyByHDotMatrix(const SimTK::State& s, int,
                                                                 const SimTK::Real* u) const {
    prepareRates(stateQ(s), stateU(s));
    SimTK::SpatialVec A(SimTK::Vec3(0), SimTK::Vec3(0));
    for (int j = 0; j < _n; ++j) A += u[j] * _HDot[j];
    return A;
}

void SpatialTransformMobilizer::multiplyByHDotTranspose(const SimTK::State& s, const SimTK::SpatialVec& F, int,
                                                        SimTK::Real* f) const {
    prepareRates(stateQ(s), stateU(s));
    for (int j = 0; j < _n; ++j) f[j] = SimTK::dot(_HDot[j][0], F[0]) + SimTK::dot(_HDot[j][1], F[1]);
}

}  // namespace OpenSim
