/*
 * Turns knots and second derivatives into one cubic per interval, then evaluates the value or a
 * derivative from the stored pieces. build() must run before evaluate(), which answers zero while
 * there are no knots. solveTridiagonal() keeps no state and serves callers that still have to find
 * the second derivatives.
 */
#include "PiecewiseCubic.h"

#include <algorithm>

namespace OpenSim {

void PiecewiseCubic::build(const std::vector<double>& knotsX, const std::vector<double>& knotsY,
                           const std::vector<double>& M) {
    x = knotsX;
    y = knotsY;
    const std::size_t n = x.size();
    const std::size_t pieces = n > 1 ? n - 1 : 0;
    b.assign(pieces, 0.0);
    c.assign(pieces, 0.0);
    d.assign(pieces, 0.0);
    for (std::size_t i = 0; i < pieces; ++i) {
        const double h = x[i + 1] - x[i];
        // The piece meets both knots and both second derivatives: h = 2, y from 0 to 4 and M from
        // 0 to 3 give b = 1, c = 0, d = 0.25, and 1 * 2 + 0.25 * 8 = 4.
        b[i] = (y[i + 1] - y[i]) / h - h * (2.0 * M[i] + M[i + 1]) / 6.0;
        c[i] = 0.5 * M[i];
        d[i] = (M[i + 1] - M[i]) / (6.0 * h);
    }
}

double PiecewiseCubic::evaluate(int order, double t) const {
    const std::size_t n = x.size();
    if (n == 0) return 0.0;
    if (n == 1) return order == 0 ? y[0] : 0.0;
    if (t < x[0]) {
        if (order == 0) return y[0] + b[0] * (t - x[0]);
        return order == 1 ? b[0] : 0.0;
    }
    if (t > x[n - 1]) {
        const std::size_t i = n - 2;
        const double h = x[n - 1] - x[i];
        const double slope = b[i] + h * (2.0 * c[i] + 3.0 * d[i] * h);
        if (order == 0) return y[n - 1] + slope * (t - x[n - 1]);
        return order == 1 ? slope : 0.0;
    }
    // A t on an inner knot takes the interval starting there; at the last knot the cap n - 2
    // selects the final piece.
    std::size_t i = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
    i = i == 0 ? 0 : std::min(i - 1, n - 2);
    const double h = t - x[i];
    switch (order) {
    case 0: return y[i] + h * (b[i] + h * (c[i] + h * d[i]));
    case 1: return b[i] + h * (2.0 * c[i] + 3.0 * h * d[i]);
    case 2: return 2.0 * c[i] + 6.0 * h * d[i];
    case 3: return 6.0 * d[i];
    default: return 0.0;
    }
}

void PiecewiseCubic::solveTridiagonal(std::vector<double>& sub, std::vector<double>& diag,
                                      std::vector<double>& super, std::vector<double>& rhs) {
    const std::size_t n = diag.size();
    for (std::size_t i = 1; i < n; ++i) {
        const double m = sub[i] / diag[i - 1];
        diag[i] -= m * super[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    // Must precede the back substitution: n - 1 would wrap for an unsigned zero.
    if (n == 0) return;
    rhs[n - 1] /= diag[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) rhs[i] = (rhs[i] - super[i] * rhs[i + 1]) / diag[i];
}

}  // namespace OpenSim
