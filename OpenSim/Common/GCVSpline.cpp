/*
 * Represents a natural spline of half-order m through sampled points and answers its value and
 * derivatives at a time t. Data arrive through a constructor, a settings element or a batch of
 * columns on one x; each of these paths puts the coefficients in place and then calls buildSpline,
 * which tabulates derivatives at both ends. Queries go through calcDerivative(order, t), which
 * evaluates the coefficients between the first and last knot and uses the tabulated end
 * derivatives outside them. Knots are read through getX, because they live either in the spline's
 * own _x or in an array shared with sibling splines.
 */
#include "GCVSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "IO.h"
#include "XmlFile.h"

namespace OpenSim {

// Each reference member is bound to the value held by its own property, so assigning _halfOrder or
// _x also changes what is serialized. The other constructors delegate here to get these bindings.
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

// A member-wise copy would bind the references to the other object's properties, so the copy first
// builds its own and then assigns the values.
GCVSpline::GCVSpline(const GCVSpline& other) : GCVSpline() { *this = other; }

GCVSpline& GCVSpline::operator=(const GCVSpline& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        // Only the pointer is copied: the copy uses the same knot array, which stays alive as long
        // as one spline holds it.
        _sharedX = other._sharedX;
        _startDerivatives = other._startDerivatives;
        _endDerivatives = other._endDerivatives;
    }
    return *this;
}

std::vector<std::unique_ptr<GCVSpline>> GCVSpline::FitColumns(int degree, int n, const double* x, int k,
                                                              const double* values,
                                                              const std::vector<std::string>& names,
                                                              const std::string& source, bool keepValues) {
    const int m = HalfOrderOfDegree(degree);
    auto which = [&](int j) {
        std::string w = "GCVSpline \"" + (j < static_cast<int>(names.size()) ? names[j] : std::string()) + "\"";
        if (!source.empty()) w += " of \"" + source + "\"";
        return w;
    };
    std::vector<std::unique_ptr<GCVSpline>> splines;
    if (k <= 0) return splines;
    // The points and the first column in full; the other columns share the points, and only a
    // value that is not finite can be wrong with them (checked in full then, for its message).
    checkData(m, n, x, values, which(0));
    for (int j = 1; j < k; ++j) {
        const double* y = values + static_cast<std::size_t>(j) * n;
        // The increasing-x test need not be repeated per column; checkData runs again just to
        // throw with this column's name and the offending point.
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(y[i])) checkData(m, n, x, y, which(j));
    }
    std::vector<double> coefficients;
    try {
        coefficients = FitInterpolatingColumns(m, n, x, k, values);
    } catch (const std::exception& e) {
        throw Exception("GCVSpline.fit: ERROR- fitting " + which(0) + " and the columns sharing its x failed: " +
                        e.what());
    }
    // One array serves all k splines. Their own _x stays empty, and getX returns the shared one
    // whenever the pointer is set.
    auto sharedX = std::make_shared<Array<double>>(0.0, n);
    sharedX->updVector().assign(x, x + n);
    for (int j = 0; j < k; ++j) {
        auto spline = std::make_unique<GCVSpline>();
        spline->setName(j < static_cast<int>(names.size()) ? names[j] : std::string());
        spline->_halfOrder = m;
        spline->_errorVariance = 0.0;
        spline->_sharedX = sharedX;
        const double* y = values + static_cast<std::size_t>(j) * n;
        // When y is left empty, a written spline has coefficients but no y, which is the case
        // readFromXml restores without fitting.
        if (keepValues) spline->_y.updVector().assign(y, y + n);
        const double* c = coefficients.data() + static_cast<std::size_t>(j) * n;
        spline->_coefficients.updVector().assign(c, c + n);
        // Evaluates the spline at its ends, so the half-order, knots and coefficients must be set
        // before it.
        spline->buildSpline();
        splines.push_back(std::move(spline));
    }
    return splines;
}

void GCVSpline::writeToXml(pugi::xml_node& parent) const {
    if (!_sharedX) {
        Function::writeToXml(parent);
        return;
    }
    // The x property is empty while the knots are shared, so writing this object directly would
    // lose them. A temporary copy takes the knots into its own _x and is written instead.
    GCVSpline own(*this);
    own._x = *_sharedX;
    own._sharedX.reset();
    own.Function::writeToXml(parent);
}

bool GCVSpline::isKindOf(const char* type) const {
    return (type && std::string(type) == "GCVSpline") || Function::isKindOf(type);
}

void GCVSpline::setupProperties() {
    for (Property* p : std::initializer_list<Property*>{&_halfOrderProp, &_errorVarianceProp, &_xProp,
                                                      &_yProp, &_weightsProp, &_coefficientsProp})
        _propertySet.append(p);
}

// Integer division pairs each even degree with the odd one below: 5 gives 3, 4 gives 2, 0 gives 0
// and is raised to 1, and 9 gives 5 and is lowered to 4.
int GCVSpline::HalfOrderOfDegree(int degree) { return std::clamp((degree + 1) / 2, 1, 4); }

void GCVSpline::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // Old shared knots must go first, or getX would keep returning them in place of the x just
    // read.
    _sharedX.reset();
    Function::readFromXml(element, fileName);
    // Clamped before use, since the work array in evaluateWithin has room for 2m values only up to
    // m = 4.
    _halfOrder = std::clamp(_halfOrder, 1, 4);
    if (_y.getSize() == 0 && _coefficients.getSize() > 0) {
        checkKnots(_x, _coefficients, 2 * _halfOrder, "readFromXml", fileName);
        buildSpline();
        return;
    }
    fit(fileName);
}

void GCVSpline::checkData(int m, int n, const double* x, const double* y, const std::string& which) {
    if (n < 2 * m)
        throw Exception("GCVSpline.fit: ERROR- " + which + ": " + std::to_string(n) +
                        " points are too few for a spline of degree " + std::to_string(2 * m - 1) +
                        " (it needs at least " + std::to_string(2 * m) + ").");
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw Exception("GCVSpline.fit: ERROR- " + which + " has a value that is not a finite number at point " +
                            std::to_string(i) + " (x = " + std::to_string(x[i]) + ").");
    // GCVSPL fails obscurely on repeated or decreasing x and never returns when two knots are
    // as close as rounding over the whole span.
    const double minStep = (x[n - 1] - x[0]) * 1e-14;
    for (int i = 1; i < n; ++i) {
        if (!(x[i] > x[i - 1]))
            throw Exception("GCVSpline.fit: ERROR- " + which + ": x values must be strictly increasing, but x[" +
                            std::to_string(i) + "] = " + IO::FormatRoundTrip(x[i]) + " follows x[" +
                            std::to_string(i - 1) + "] = " + IO::FormatRoundTrip(x[i - 1]) + ".");
        // The threshold scales with the span: for x from 0 to 10, neighbours less than 1e-13 apart
        // are refused.
        if (x[i] - x[i - 1] < minStep)
            throw Exception("GCVSpline.fit: ERROR- " + which + ": x[" + std::to_string(i - 1) + "] = " +
                            IO::FormatRoundTrip(x[i - 1]) + " and x[" + std::to_string(i) + "] = " +
                            IO::FormatRoundTrip(x[i]) + " are too close together to be told apart over the "
                            "range of x.");
    }
}

void GCVSpline::fit(const std::string& fileName) {
    _sharedX.reset();
    const int n = _x.getSize();
    const int m = _halfOrder;
    std::string which = "GCVSpline \"" + getName() + "\"";
    if (!fileName.empty()) which += " in file \"" + fileName + "\"";
    // Must precede checkData, which reads n entries from both arrays.
    if (_y.getSize() != n)
        throw Exception("GCVSpline.fit: ERROR- " + which + " has " + std::to_string(n) + " x values but " +
                        std::to_string(_y.getSize()) + " y values.");
    checkData(m, n, _x.get(), _y.get(), which);
    std::vector<double> coefficients;
    try {
        // Exactly 0 takes the direct interpolating solve; a negative variance selects
        // cross-validation, and a positive one is passed on as the known error variance.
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
    _coefficients.updVector() = std::move(coefficients);
    // Every point had the same weight; a fitted spline keeps no array saying so.
    _weights.setSize(0);
    buildSpline();
}

void GCVSpline::buildSpline() {
    const Array<double>& x = getX();
    const int n = x.getSize();
    const double first = x[0], last = x[n - 1];
    _startDerivatives.fill(0.0);
    _endDerivatives.fill(0.0);
    // Orders 0 to m-1 are all that extrapolate reads; for m = 2 these are the value and slope at
    // each end. At least one knot is required.
    for (int k = 0; k < _halfOrder; ++k) {
        _startDerivatives[k] = evaluateWithin(k, first);
        _endDerivatives[k] = evaluateWithin(k, last);
    }
}

double GCVSpline::evaluateWithin(int order, double t) const {
    // GCVSPL's own evaluation (as Simbody's Spline uses it), on the spline's arrays in place.
    const Array<double>& x = getX();
    int n = x.getSize();
    int m = _halfOrder;
    const double* xs = x.get();
    // A guess of t's interval; the search starts from the first one for a t that is no number.
    const double guess = std::ceil(n * (t - xs[0]) / (xs[n - 1] - xs[0]));
    // The interval is 1-based. With 11 knots at 0, 1, ..., 10 and t = 3.5, the guess is ceil(3.85)
    // = 4, the interval from 3 to 4. At the first knot the guess is 0, so 1 is used.
    int interval = guess >= 1 && guess <= n ? static_cast<int>(guess) : 1;
    double work[8];
    return SimTK_splder_(&order, &m, &n, &t, xs, _coefficients.get(), &interval, work, 1);
}

double GCVSpline::extrapolate(int order, double t, const std::array<double, 8>& d, double end) const {
    // Beyond its knots a natural spline of half-order m is the polynomial of degree m - 1 whose
    // derivatives at the end are the spline's (those of orders m .. 2m-2 vanish there; the
    // spline's derivative of order 2m-1 jumps to 0).
    const double h = t - end;
    double value = 0.0, term = 1.0;
    // Sums the Taylor series about the end, with term holding h^j / j! for j = k - order. For m =
    // 2, d = {5, 3} and h = 2, the value is 5 + 3 * 2 = 11 and the first derivative is 3. An order
    // of m or more skips the loop and gives 0.
    for (int k = order; k < _halfOrder; ++k) {
        value += d[k] * term;
        term *= h / (k - order + 1);
    }
    return value;
}

double GCVSpline::calcDerivative(int order, double t) const {
    const Array<double>& x = getX();
    // Guards the x[0] access below and keeps the evaluation from reading past a coefficient array
    // that does not match the knots.
    if (x.getSize() == 0 || _coefficients.getSize() != x.getSize())
        throw Exception("GCVSpline.calcValue: ERROR- GCVSpline \"" + getName() + "\" holds no data.");
    if (order < 0) order = 0;
    if (order >= getOrder()) return 0.0;
    const double first = x[0], last = x[x.getSize() - 1];
    // Both comparisons are strict, so t exactly at an end knot is evaluated from the coefficients.
    if (t < first) return extrapolate(order, t, _startDerivatives, first);
    if (t > last) return extrapolate(order, t, _endDerivatives, last);
    return evaluateWithin(order, t);
}

double GCVSpline::calcValue(const SimTK::Vector& x) const { return calcDerivative(0, x[0]); }

// The number of entries is the derivative order and their contents are not looked at: two entries
// give the second derivative.
double GCVSpline::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    return calcDerivative(static_cast<int>(derivComponents.size()), x[0]);
}

// No order is out of range, because calcDerivative returns 0 from order 2m upward.
int GCVSpline::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

// An empty spline reports 0 for both limits, so a caller must check getSize to tell that from real
// data.
double GCVSpline::getMinX() const { return getSize() ? getX()[0] : 0.0; }
double GCVSpline::getMaxX() const { return getSize() ? getX().getLast() : 0.0; }

}  // namespace OpenSim
