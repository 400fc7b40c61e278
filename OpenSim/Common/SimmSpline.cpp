#include "SimmSpline.h"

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

SimmSpline::SimmSpline() { setType("SimmSpline"); }

SimmSpline::SimmSpline(int n, const double* x, const double* y, const std::string& name) : SimmSpline() {
    setName(name);
    setKnots(n, x, y, "SimmSpline");
}

bool SimmSpline::isKindOf(const char* type) const {
    return (type && std::string(type) == "SimmSpline") || Function::isKindOf(type);
}

std::vector<double> SimmSpline::secondDerivatives(const std::vector<double>& x, const std::vector<double>& y) const {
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
    return M;
}

}  // namespace OpenSim
