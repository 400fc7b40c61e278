#ifndef OPENSIM_PIECEWISE_CUBIC_H_
#define OPENSIM_PIECEWISE_CUBIC_H_
/** @file
 * PiecewiseCubic: the evaluation shared by the interpolating cubic splines.
 *
 * An interpolating cubic spline is fixed by its knots and the second derivatives M_i there; the
 * spline types differ only in the end conditions that determine M. This value type takes the
 * knots and M, keeps the cubic of each interval, and evaluates value and derivatives of any
 * order. Outside the knots it continues linearly with the end slope, so that a coordinate
 * driven slightly past a spline's range still moves smoothly.
 */
#include <vector>

namespace OpenSim {

struct PiecewiseCubic {
    std::vector<double> x, y;     // knots
    std::vector<double> b, c, d;  // on [x_i, x_i+1]: y_i + b_i h + c_i h^2 + d_i h^3, h = t - x_i

    /** Builds the pieces from knots (x strictly increasing) and second derivatives M. */
    void build(const std::vector<double>& knotsX, const std::vector<double>& knotsY,
               const std::vector<double>& secondDerivatives);
    bool empty() const { return x.empty(); }
    /** Value (order 0) or derivative of the given order at t. */
    double evaluate(int order, double t) const;

    /** Solves a tridiagonal system in place: sub[i] M_{i-1} + diag[i] M_i + super[i] M_{i+1} =
     * rhs[i]; the solution is left in rhs. The systems of the splines here have non-zero
     * pivots without exchanges. */
    static void solveTridiagonal(std::vector<double>& sub, std::vector<double>& diag,
                                 std::vector<double>& super, std::vector<double>& rhs);
};

}  // namespace OpenSim
#endif
