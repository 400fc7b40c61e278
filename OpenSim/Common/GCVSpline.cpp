#include "GCVSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "IO.h"

namespace OpenSim {

GCVSpline::GCVSpline()
    : _halfOrderProp("half_order", 3), _halfOrder(_halfOrderProp.getValue()),
      _errorVarianceProp("error_variance", 0.0), _errorVariance(_errorVarianceProp.getValue()),
      _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()),
      _weightsProp("weights"), _weights(_weightsProp.getValue()),
      _coefficientsProp("coefficients"), _coefficients(_coefficientsProp.getValue()) {
    setType("GCVSpline");
    setupProperties();
}

GCVSpline::GCVSpline(int degree, int n, const double* x, const double* y, const std::string& name,
                     double errorVariance)
    : GCVSpline() {
    setName(name);
    _halfOrder = HalfOrderOfDegree(degree);
    _errorVariance = errorVariance;
    _x.append(n, x);
    _y.append(n, y);
    fit("");
}

GCVSpline::GCVSpline(const GCVSpline& other) : GCVSpline() { *this = other; }

GCVSpline& GCVSpline::operator=(const GCVSpline& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        if (other._coefficients.getSize() > 0 && other._coefficients.getSize() == other._x.getSize())
            buildSpline();
        else
            _spline = SimTK::Spline();
    }
    return *this;
}

bool GCVSpline::isKindOf(const char* type) const {
    return (type && std::string(type) == "GCVSpline") || Function::isKindOf(type);
}

void GCVSpline::setupProperties() {
    for (Property* p : std::initializer_list<Property*>{&_halfOrderProp, &_errorVarianceProp, &_xProp,
                                                      &_yProp, &_weightsProp, &_coefficientsProp})
        _propertySet.append(p);
}

int GCVSpline::HalfOrderOfDegree(int degree) { return std::clamp((degree + 1) / 2, 1, 4); }

std::vector<double> GCVSpline::FitInterpolatingColumns(int halfOrder, int n, const double* x, int k,
                                                       const double* values) {
    const std::string what = std::to_string(k) + " column" + (k == 1 ? "" : "s") + " of " + std::to_string(n) +
                             " points by splines of degree " + std::to_string(2 * halfOrder - 1);
    if (halfOrder < 1 || k < 1 || n < 2 * halfOrder)
        throw Exception("GCVSpline.FitInterpolatingColumns: ERROR- cannot fit " + what + ".");
    // Unit weights for points and columns; the routine's mode 1 takes the smoothing parameter
    // as given (0) instead of searching for it.
    const std::vector<double> pointWeights(static_cast<std::size_t>(n), 1.0);
    const std::vector<double> columnWeights(static_cast<std::size_t>(k), 1.0);
    std::vector<double> work(static_cast<std::size_t>(6 * (halfOrder * n + 1) + n));
    std::vector<double> coefficients(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
    int ny = n, m = halfOrder, points = n, columns = k, mode = 1, nc = n, error = 0;
    double parameter = 0.0;
    SimTK_gcvspl_(x, values, &ny, pointWeights.data(), columnWeights.data(), &m, &points, &columns, &mode,
                  &parameter, coefficients.data(), &nc, work.data(), &error);
    if (error != 0)
        throw Exception("GCVSpline.FitInterpolatingColumns: ERROR- fitting " + what + " failed (" +
                        (error == 2 ? std::string("x not strictly increasing")
                                    : "GCVSPL error " + std::to_string(error)) +
                        ").");
    return coefficients;
}

void GCVSpline::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    _halfOrder = std::clamp(_halfOrder, 1, 4);
    if (_y.getSize() == 0 && _coefficients.getSize() > 0) {
        checkKnots(_x, _coefficients, 2 * _halfOrder, "readFromXml", fileName);
        buildSpline();
        return;
    }
    fit(fileName);
}

void GCVSpline::fit(const std::string& fileName) {
    const int n = _x.getSize();
    const int m = _halfOrder;
    std::string which = "GCVSpline \"" + getName() + "\"";
    if (!fileName.empty()) which += " in file \"" + fileName + "\"";
    if (_y.getSize() != n)
        throw Exception("GCVSpline.fit: ERROR- " + which + " has " + std::to_string(n) + " x values but " +
                        std::to_string(_y.getSize()) + " y values.");
    if (n < 2 * m)
        throw Exception("GCVSpline.fit: ERROR- " + which + ": " + std::to_string(n) +
                        " points are too few for a spline of degree " + std::to_string(2 * m - 1) +
                        " (it needs at least " + std::to_string(2 * m) + ").");
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(_x[i]) || !std::isfinite(_y[i]))
            throw Exception("GCVSpline.fit: ERROR- " + which + " has a value that is not a finite number at point " +
                            std::to_string(i) + " (x = " + std::to_string(_x[i]) + ").");
    // GCVSPL fails obscurely on repeated or decreasing x and never returns when two knots are
    // as close as rounding over the whole span.
    const double minStep = (_x[n - 1] - _x[0]) * 1e-14;
    for (int i = 1; i < n; ++i) {
        if (!(_x[i] > _x[i - 1]))
            throw Exception("GCVSpline.fit: ERROR- " + which + ": x values must be strictly increasing, but x[" +
                            std::to_string(i) + "] = " + IO::FormatRoundTrip(_x[i]) + " follows x[" +
                            std::to_string(i - 1) + "] = " + IO::FormatRoundTrip(_x[i - 1]) + ".");
        if (_x[i] - _x[i - 1] < minStep)
            throw Exception("GCVSpline.fit: ERROR- " + which + ": x[" + std::to_string(i - 1) + "] = " +
                            IO::FormatRoundTrip(_x[i - 1]) + " and x[" + std::to_string(i) + "] = " +
                            IO::FormatRoundTrip(_x[i]) + " are too close together to be told apart over the "
                            "range of x.");
    }
    std::vector<double> coefficients;
    try {
        if (_errorVariance == 0.0) {
            coefficients = FitInterpolatingColumns(m, n, _x.get(), 1, _y.get());
        } else {
            const SimTK::Vector x(n, _x.get());
            const SimTK::Vector y(n, _y.get());
            SimTK::SplineFitter<double> fitter =
                _errorVariance < 0.0 ? SimTK::SplineFitter<double>::fitFromGCV(2 * m - 1, x, y)
                                     : SimTK::SplineFitter<double>::fitFromErrorVariance(2 * m - 1, x, y, _errorVariance);
            const SimTK::Vector& c = fitter.getSpline().getControlPointValues();
            coefficients.assign(&c[0], &c[0] + n);
        }
    } catch (const std::exception& e) {
        throw Exception("GCVSpline.fit: ERROR- fitting " + which + " of degree " + std::to_string(2 * m - 1) +
                        " to " + std::to_string(n) + " points failed: " + e.what());
    }
    _coefficients.setSize(0);
    _coefficients.append(n, coefficients.data());
    _weights.setSize(0);
    for (int i = 0; i < n; ++i) _weights.append(1.0);
    buildSpline();
}

void GCVSpline::buildSpline() {
    const int n = _x.getSize();
    const int degree = getDegree();
    _spline = SimTK::Spline(degree, SimTK::Vector(n, _x.get()), SimTK::Vector(n, _coefficients.get()));
    const double first = _x[0], last = _x[n - 1];
    _startDerivatives.fill(0.0);
    _endDerivatives.fill(0.0);
    _startDerivatives[0] = _spline.calcValue(first);
    _endDerivatives[0] = _spline.calcValue(last);
    for (int k = 1; k < _halfOrder; ++k) {
        _startDerivatives[k] = _spline.calcDerivative(k, first);
        _endDerivatives[k] = _spline.calcDerivative(k, last);
    }
}

double GCVSpline::extrapolate(int order, double t, const std::array<double, 8>& d, double end) const {
    // Beyond its knots a natural spline of half-order m is the polynomial of degree m - 1 whose
    // derivatives at the end are the spline's (those of orders m .. 2m-2 vanish there; the
    // spline's derivative of order 2m-1 jumps to 0).
    const double h = t - end;
    double value = 0.0, term = 1.0;
    for (int k = order; k < _halfOrder; ++k) {
        value += d[k] * term;
        term *= h / (k - order + 1);
    }
    return value;
}

double GCVSpline::calcDerivative(int order, double t) const {
    if (_x.getSize() == 0)
        throw Exception("GCVSpline.calcValue: ERROR- GCVSpline \"" + getName() + "\" holds no data.");
    if (order < 0) order = 0;
    if (order >= getOrder()) return 0.0;
    const double first = _x[0], last = _x[_x.getSize() - 1];
    if (t < first) return extrapolate(order, t, _startDerivatives, first);
    if (t > last) return extrapolate(order, t, _endDerivatives, last);
    return order == 0 ? _spline.calcValue(t) : _spline.calcDerivative(order, t);
}

double GCVSpline::calcValue(const SimTK::Vector& x) const { return calcDerivative(0, x[0]); }

double GCVSpline::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    return calcDerivative(static_cast<int>(derivComponents.size()), x[0]);
}

int GCVSpline::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

double GCVSpline::getMinX() const { return _x.getSize() ? _x[0] : 0.0; }
double GCVSpline::getMaxX() const { return _x.getSize() ? _x.getLast() : 0.0; }

}  // namespace OpenSim
