#include "SimmSpline.h"

#include <limits>

namespace OpenSim {

namespace {

/** Third divided difference f[x_i .. x_i+3]: the leading coefficient of the cubic through the
 * four knots, so 6 times it is that cubic's third derivative. */
double thirdDividedDifference(const std::vector<double>& x, const std::vector<double>& y, std::size_t i) {
    const double d01 = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    const double d12 = (y[i + 2] - y[i + 1]) / (x[i + 2] - x[i + 1]);
    const double d23 = (y[i + 3] - y[i + 2]) / (x[i + 3] - x[i + 2]);
    const double d012 = (d12 - d01) / (x[i + 2] - x[i]);
    const double d123 = (d23 - d12) / (x[i + 3] - x[i + 1]);
    return (d123 - d012) / (x[i + 3] - x[i]);
}

}  // namespace

SimmSpline::SimmSpline()
    : _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()) {
    setType("SimmSpline");
    setupProperties();
}

SimmSpline::SimmSpline(int n, const double* x, const double* y, const std::string& name) : SimmSpline() {
    setName(name);
    _x.append(n, x);
    _y.append(n, y);
    rebuild("SimmSpline", "");
}

SimmSpline::SimmSpline(const SimmSpline& other) : SimmSpline() { *this = other; }

SimmSpline& SimmSpline::operator=(const SimmSpline& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
        _cubic = other._cubic;
    }
    return *this;
}

bool SimmSpline::isKindOf(const char* type) const {
    return (type && std::string(type) == "SimmSpline") || Function::isKindOf(type);
}

void SimmSpline::setupProperties() {
    _propertySet.append(&_xProp);
    _propertySet.append(&_yProp);
}

void SimmSpline::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    rebuild("readFromXml", fileName);
}

void SimmSpline::rebuild(const std::string& operation, const std::string& fileName) {
    checkKnots(_x, _y, 1, operation, fileName);
    const std::vector<double>& x = _x.getVector();
    const std::vector<double>& y = _y.getVector();
    const std::size_t n = x.size();
    std::vector<double> M(n, 0.0);
    if (n >= 3) {
        // Rows 0 and n-1 state the end conditions (M_1 - M_0) / h_0 = S''' at the start and the
        // like at the end; the rows between are the usual continuity of the first derivative.
        // With three knots both third derivatives are 0, which leaves the parabola.
        std::vector<double> sub(n, 0.0), diag(n, 0.0), super(n, 0.0), rhs(n, 0.0);
        const double h0 = x[1] - x[0];
        const double hl = x[n - 1] - x[n - 2];
        const double startThird = n >= 4 ? 6.0 * thirdDividedDifference(x, y, 0) : 0.0;
        const double endThird = n >= 4 ? 6.0 * thirdDividedDifference(x, y, n - 4) : 0.0;
        diag[0] = -h0;
        super[0] = h0;
        rhs[0] = h0 * h0 * startThird;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double hp = x[i] - x[i - 1];
            const double hn = x[i + 1] - x[i];
            sub[i] = hp;
            diag[i] = 2.0 * (hp + hn);
            super[i] = hn;
            rhs[i] = 6.0 * ((y[i + 1] - y[i]) / hn - (y[i] - y[i - 1]) / hp);
        }
        sub[n - 1] = hl;
        diag[n - 1] = -hl;
        rhs[n - 1] = -hl * hl * endThird;
        PiecewiseCubic::solveTridiagonal(sub, diag, super, rhs);
        M = rhs;
    }
    _cubic.build(x, y, M);
}

double SimmSpline::calcValue(const SimTK::Vector& x) const { return _cubic.evaluate(0, x[0]); }

double SimmSpline::calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const {
    return _cubic.evaluate(static_cast<int>(derivComponents.size()), x[0]);
}

int SimmSpline::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

double SimmSpline::getMinX() const { return _x.getSize() ? _x[0] : 0.0; }
double SimmSpline::getMaxX() const { return _x.getSize() ? _x.getLast() : 0.0; }

}  // namespace OpenSim
