/*
 * Derives the second derivatives that fix a natural cubic spline through its knots. The knots go
 * through setKnots or the XML reader to the base's useKnots, which checks them and then calls
 * secondDerivatives to build the pieces.
 */
#include "NaturalCubicSpline.h"

namespace OpenSim {

NaturalCubicSpline::NaturalCubicSpline() { setType("NaturalCubicSpline"); }

NaturalCubicSpline::NaturalCubicSpline(int n, const double* x, const double* y, const std::string& name) : NaturalCubicSpline() {
    setName(name);
    // This call belongs in the constructor body of this type: in a base constructor,
    // secondDerivatives would still be pure virtual.
    setKnots(n, x, y, "NaturalCubicSpline");
}

bool NaturalCubicSpline::isKindOf(const char* type) const {
    // Objects read from natCubicSpline elements keep that type name (and write it back).
    return (type && (std::string(type) == "NaturalCubicSpline" || std::string(type) == "natCubicSpline")) ||
           Function::isKindOf(type);
}

std::vector<double> NaturalCubicSpline::secondDerivatives(const std::vector<double>& x, const std::vector<double>& y) const {
    const std::size_t n = x.size();
    // Two knots keep these zeros, which makes the curve a straight line.
    std::vector<double> M(n, 0.0);
    if (n == 3) {
        // Three knots: the parabola through them.
        const double d01 = (y[1] - y[0]) / (x[1] - x[0]);
        const double d12 = (y[2] - y[1]) / (x[2] - x[1]);
        // A parabola has one second derivative throughout. Knots (0, 0), (1, 1), (2, 4) have
        // slopes 1 and 3, giving 2 * (3 - 1) / 2 = 2, as for x squared.
        M.assign(3, 2.0 * (d12 - d01) / (x[2] - x[0]));
    } else if (n > 3) {
        // Unknowns M_1 .. M_n-2; M_0 = M_n-1 = 0. The system is diagonally dominant.
        const std::size_t m = n - 2;
        std::vector<double> sub(m, 0.0), diag(m, 0.0), super(m, 0.0), rhs(m, 0.0);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = k + 1;
            const double hp = x[i] - x[i - 1];
            const double hn = x[i + 1] - x[i];
            // The first and last rows drop their outer neighbour, since M_0 and M_n-1 are zero.
            sub[k] = k > 0 ? hp : 0.0;
            diag[k] = 2.0 * (hp + hn);
            super[k] = k + 1 < m ? hn : 0.0;
            // Each row states that the slopes of the two pieces meeting at knot i agree there.
            rhs[k] = 6.0 * ((y[i + 1] - y[i]) / hn - (y[i] - y[i - 1]) / hp);
        }
        PiecewiseCubic::solveTridiagonal(sub, diag, super, rhs);
        // The solver leaves its solution in rhs; row k belongs to knot k + 1.
        for (std::size_t k = 0; k < m; ++k) M[k + 1] = rhs[k];
    }
    return M;
}

}  // namespace OpenSim
