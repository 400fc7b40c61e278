/** @file
 * GCVSPL's interpolating fit and its evaluation, for several columns at once.
 *
 * The fit at smoothing parameter 0 is GCVSPL's (Woltring's natural splines as SimTKmath has
 * them): the design matrices B (BASIS) and WE (PREP) from the knots, the band matrix
 * B + p WE at the smallest parameter the routine allows, its factorisation without pivoting
 * (BANDET) and the solution for every column (BANSOL). The knots' part is done once; the
 * solution runs through all columns row by row, so that the columns' chains of operations
 * overlap. B, needed for its norm and then in the band matrix, is kept up to a million values
 * and computed a second time beyond. What the routine computes besides (the trace of the
 * smoother and the residuals of its cross-validation) is left out.
 *
 * The evaluation is SPLDER's: it finds t's interval, copies the 2m coefficients around it,
 * differences them for a derivative and reduces them in a triangular tableau. Columns that share
 * their knots share all but the arithmetic on the coefficients, so the tableau's rows hold one
 * entry per column and every step is done for all of them.
 *
 * Each column sees the operations the routines do, in their order, on the same operands: the
 * same bits, which the tests check against SimTKmath's own routines. This file is compiled
 * without contraction into fused multiply-adds, which would change them.
 */
#include "GCVSpline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Exception.h"

namespace OpenSim {

namespace {

// Columns evaluated together: the tableau of a block stays on the stack.
constexpr int kBlock = 16;

/** SPLDER's steps for k <= kBlock columns; indices below follow its 1-based notation. */
void evaluateBlock(int order, int m, int n, const double* x, int k, const double* const* coefficients,
                   double t, double* values) {
    const int m2 = 2 * m;
    const int K = m2 - order;
    if (K < 1) {
        std::fill(values, values + k, 0.0);
        return;
    }
    double tableau[8 * kBlock];
    const auto Q = [&](int i) { return tableau + static_cast<std::size_t>(i - 1) * kBlock; };
    const auto X = [&](int i) { return x[i - 1]; };
    // The interval: X(L) <= t < X(L+1), 0 before the first knot, n from the last one on.
    const int L = static_cast<int>(std::upper_bound(x, x + n, t) - x);

    for (int j = L + 1; j <= L + m2; ++j) {
        double* row = Q(j - L);
        if (j > m && j <= n + m)
            for (int c = 0; c < k; ++c) row[c] = coefficients[c][j - m - 1];
        else
            std::fill(row, row + k, 0.0);
    }
    if (order > 0) {
        for (int level = 1; level <= order; ++level) {
            const int first = L + 1 - m2 + level;
            for (int i = std::min(n - m2 + level, L); i >= std::max(first, 1); --i) {
                const double span = X(i + m2 - level) - X(i);
                double* a = Q(m2 - L + i);
                const double* b = Q(m2 - L + i - 1);
                for (int c = 0; c < k; ++c) a[c] = (a[c] - b[c]) / span;
            }
            if (first <= 0)
                for (int p = m2 - L - 1; p >= level; --p) {
                    double* a = Q(p + 1);
                    const double* b = Q(p);
                    for (int c = 0; c < k; ++c) a[c] = -b[c];
                }
        }
        for (int p = 1; p <= K; ++p) std::copy(Q(p + order), Q(p + order) + k, Q(p));
    }
    for (int J = 1; J <= K - 1; ++J) {
        int q = K;
        int high = L;
        const int right = n - K + 1 + J;
        if (L >= right) {
            // Beyond the last knots: the polynomial continuation.
            for (int i = K; i >= K - (L - right); --i) {
                const double f = t - X(L - K + i);
                double* a = Q(i);
                const double* b = Q(i - 1);
                for (int c = 0; c < k; ++c) a[c] = f * a[c] + b[c];
            }
            q = n - L + J;
            high = n - K + J;
        }
        const int low = L - K + 1 + J;
        for (int i = high; i >= std::max(low, 1); --i, --q) {
            const double xr = X(i + K - J);
            const double ahead = xr - t;
            const double span = xr - X(i);
            double* a = Q(q);
            const double* b = Q(q - 1);
            for (int c = 0; c < k; ++c) a[c] = (b[c] - a[c]) * ahead / span + a[c];
        }
        if (low <= 0) {
            // Before the first knots.
            const int top = q;
            for (int i = top; i >= top + low; --i) {
                const double f = X(K - J - (top - i)) - t;
                double* a = Q(i);
                const double* b = Q(i - 1);
                for (int c = 0; c < k; ++c) a[c] = f * b[c] + a[c];
            }
        }
    }
    const double* result = Q(K);
    for (int c = 0; c < k; ++c) {
        double v = result[c];
        for (int i = K; i < m2; ++i) v *= i;
        values[c] = v;
    }
}

// The smallest smoothing parameter (relative to the matrices' norms) that GCVSPL uses.
constexpr double kFitEpsilon = 1e-15;
// The most values of B a fit keeps.
constexpr std::size_t kKeptBasis = std::size_t(1) << 20;

/** Column l of B(1-m:m-1, .) into column[0 .. 2m-2] (BASIS for one knot), with the corners
 * that BASIS zeroes zeroed; q holds 2m values of scratch. Indices follow BASIS's 1-based ones. */
void basisColumn(int m, int n, const double* x, int l, double* column, double* q) {
    if (m == 1) {
        column[0] = 1.0;
        return;
    }
    const auto X = [&](int i) { return x[i - 1]; };
    const int mm1 = m - 1, mp1 = m + 1, m2 = 2 * m;
    double* Q = q + mm1;
    for (int j = -mm1; j <= m; ++j) Q[j] = 0.0;
    Q[mm1] = 1.0;
    if (l != 1 && l != n) Q[mm1] = 1.0 / (X(l + 1) - X(l - 1));
    const double arg = X(l);
    for (int i = 3; i <= m2; ++i) {
        int ir = mp1 - i;
        double v = Q[ir];
        if (l < i)
            for (int j = l + 1; j <= i; ++j, ++ir) {
                const double u = v;
                v = Q[ir + 1];
                Q[ir] = u + (X(j) - arg) * v;
            }
        const int j1 = std::max(l - i + 1, 1), j2 = std::min(l - 1, n - i);
        if (i < m2)
            for (int j = j1; j <= j2; ++j, ++ir) {
                const double y = X(i + j);
                const double u = v;
                v = Q[ir + 1];
                Q[ir] = u + (v - u) * (y - arg) / (y - X(j));
            }
        else
            for (int j = j1; j <= j2; ++j, ++ir) {
                const double u = v;
                v = Q[ir + 1];
                Q[ir] = (arg - X(j)) * u + (X(i + j) - arg) * v;
            }
        for (int j = n - i + 1; j <= l - 1; ++j, ++ir) {
            const double u = v;
            v = Q[ir + 1];
            Q[ir] = (arg - X(j)) * u + v;
        }
    }
    for (int j = -mm1; j <= mm1; ++j) column[j + mm1] = Q[j];
    for (int j = l; j <= mm1; ++j) column[mm1 - j] = 0.0;
    for (int j = n + 1 - l; j <= mm1; ++j) column[mm1 + j] = 0.0;
}

/** WE(-m:m, .) for unit weights (PREP), flat as PREP holds it, and its L1-norm over n. */
double weightedDifferences(int m, int n, const double* x, std::vector<double>& we) {
    const auto X = [&](int i) { return x[i - 1]; };
    const auto WE = [&](int k) -> double& { return we[static_cast<std::size_t>(k - 1)]; };
    const int m2 = 2 * m, mp1 = m + 1, m2p1 = m2 + 1, nm = n - m;
    double f1 = -1.0;
    if (m != 1) {
        for (int i = 2; i <= m; ++i) f1 = -f1 * i;
        for (int i = mp1; i <= m2 - 1; ++i) f1 = f1 * i;
    }
    int i1 = 1, i2 = m, jm = mp1;
    for (int j = 1; j <= n; ++j) {
        int inc = m2p1;
        double f;
        if (j > nm) {
            f1 = -f1;
            f = f1;
        } else if (j < mp1) {
            inc = 1;
            f = f1;
        } else {
            f = f1 * (X(j + m) - X(j - m));
        }
        if (j > mp1) ++i1;
        if (i2 < n) ++i2;
        int jj = jm;
        double ff = f;
        double y = X(i1);
        for (int i = i1 + 1; i <= i2; ++i) ff = ff / (y - X(i));
        WE(jj) = ff;
        jj += m2;
        for (int l = i1 + 1; l <= i2 - 1; ++l, jj += m2) {
            ff = f;
            y = X(l);
            for (int i = i1; i <= l - 1; ++i) ff = ff / (y - X(i));
            for (int i = l + 1; i <= i2; ++i) ff = ff / (y - X(i));
            WE(jj) = ff;
        }
        ff = f;
        y = X(i2);
        for (int i = i1; i <= i2 - 1; ++i) ff = ff / (y - X(i));
        WE(jj) = ff;
        jm += inc;
    }
    const int n2m = m2p1 * n + 1;
    for (int i = 1, kl = 1; i <= m; ++i, kl += m2p1)
        for (int k = kl; k <= kl + m - i; ++k) {
            WE(k) = 0.0;
            WE(n2m - k) = 0.0;
        }
    // The weights are 1: the division by them leaves every value as it is.
    double norm = 0.0;
    for (double v : we) norm += std::abs(v);
    return norm / n;
}

}  // namespace

std::vector<double> GCVSpline::FitInterpolatingColumns(int halfOrder, int n, const double* x, int k,
                                                       const double* values) {
    const std::string what = std::to_string(k) + " column" + (k == 1 ? "" : "s") + " of " + std::to_string(n) +
                             " points by splines of degree " + std::to_string(2 * halfOrder - 1);
    const int m = halfOrder;
    if (m < 1 || m > 4 || k < 1 || n < 2 * m)
        throw Exception("GCVSpline.FitInterpolatingColumns: ERROR- cannot fit " + what + ".");
    for (int i = 1; i < n; ++i)
        if (x[i - 1] >= x[i])
            throw Exception("GCVSpline.FitInterpolatingColumns: ERROR- fitting " + what +
                            " failed (x not strictly increasing).");

    const int width = 2 * m + 1;
    std::vector<double> e(static_cast<std::size_t>(width) * static_cast<std::size_t>(n));
    const double weightsNorm = weightedDifferences(m, n, x, e);
    // B is needed twice, for its norm and in the band matrix: kept for a short fit, computed
    // again for a long one, which has no room to spare.
    double q[8], column[7];
    const std::size_t basisWidth = static_cast<std::size_t>(2 * m - 1);
    std::vector<double> basis;
    if (m > 1 && basisWidth * static_cast<std::size_t>(n) <= kKeptBasis) basis.resize(basisWidth * static_cast<std::size_t>(n));
    const auto basisAt = [&](int l) -> const double* {
        if (basis.empty()) {
            basisColumn(m, n, x, l, column, q);
            return column;
        }
        return basis.data() + static_cast<std::size_t>(l - 1) * basisWidth;
    };
    double basisNorm = 1.0;
    if (m > 1) {
        basisNorm = 0.0;
        for (int l = 1; l <= n; ++l) {
            double* b = basis.empty() ? column : basis.data() + static_cast<std::size_t>(l - 1) * basisWidth;
            basisColumn(m, n, x, l, b, q);
            for (std::size_t j = 0; j < basisWidth; ++j) basisNorm += std::abs(b[j]);
        }
        basisNorm /= n;
    }
    // The smoothing parameter 0, raised to the smallest the routine allows.
    const double ratio = weightsNorm / basisNorm;
    const double p = 0.0;
    const double scaled = ratio * p;
    double dp = p;
    if (kFitEpsilon > scaled) dp = kFitEpsilon / ratio;
    if (scaled * kFitEpsilon > 1.0) dp = 1.0 / (kFitEpsilon * ratio);

    // E(j, i), j in -m..m, becomes B + dp WE, then its factors.
    const auto E = [&](int j, int i) -> double& {
        return e[static_cast<std::size_t>(j + m) + static_cast<std::size_t>(i - 1) * width];
    };
    for (int i = 1; i <= n; ++i) {
        const double* b = basisAt(i);
        for (int j = std::max(-m, 1 - i); j <= std::min(m, n - i); ++j) {
            double v = E(j, i) * dp;
            if (j != m && j != -m) v = v + b[j + m - 1];
            E(j, i) = v;
        }
    }
    for (int i = 1; i <= n; ++i) {
        double di = E(0, i);
        if (std::min(m, i - 1) >= 1) {
            for (int j = 1; j <= std::min(m, i - 1); ++j) di = di - E(-j, i) * E(j, i - j);
            E(0, i) = di;
        }
        for (int l = 1; l <= std::min(m, n - i); ++l) {
            double dl = E(-l, i + l);
            const int mi = std::min(m - l, i - 1);
            if (mi >= 1) {
                double du = E(l, i);
                for (int j = 1; j <= mi; ++j) {
                    du = du - E(-j, i) * E(l + j, i - j);
                    dl = dl - E(-j - l, i + l) * E(j, i - j);
                }
                E(l, i) = du;
            }
            E(-l, i + l) = dl / di;
        }
    }

    // The substitutions, a row of all columns at a time.
    std::vector<double> coefficients(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
    const auto C = [&](int column, int i) -> double& {
        return coefficients[static_cast<std::size_t>(column) * n + static_cast<std::size_t>(i - 1)];
    };
    const auto Y = [&](int column, int i) { return values[static_cast<std::size_t>(column) * n + static_cast<std::size_t>(i - 1)]; };
    for (int c = 0; c < k; ++c) C(c, 1) = Y(c, 1);
    for (int i = 2; i <= n; ++i) {
        const int jmax = std::min(i - 1, m);
        for (int c = 0; c < k; ++c) {
            double s = Y(c, i);
            for (int j = 1; j <= jmax; ++j) s = s - E(-j, i) * C(c, i - j);
            C(c, i) = s;
        }
    }
    for (int c = 0; c < k; ++c) C(c, n) = C(c, n) / E(0, n);
    for (int i = n - 1; i >= 1; --i) {
        const int jmax = std::min(n - i, m);
        for (int c = 0; c < k; ++c) {
            double s = C(c, i);
            for (int j = 1; j <= jmax; ++j) s = s - E(j, i) * C(c, i + j);
            C(c, i) = s / E(0, i);
        }
    }
    return coefficients;
}

void GCVSpline::EvaluateColumns(int order, int halfOrder, int n, const double* x, int k,
                                const double* const* coefficients, double t, double* values) {
    if (halfOrder < 1 || halfOrder > 4 || order < 0 || n < 2 * halfOrder)
        throw Exception("GCVSpline.EvaluateColumns: ERROR- half-order " + std::to_string(halfOrder) +
                        ", derivative order " + std::to_string(order) + " and " + std::to_string(n) +
                        " knots cannot be evaluated.");
    for (int first = 0; first < k; first += kBlock)
        evaluateBlock(order, halfOrder, n, x, std::min(kBlock, k - first), coefficients + first, t, values + first);
}

void GCVSpline::EvaluateAll(const std::unique_ptr<GCVSpline>* splines, int count, int order, double t,
                            double* values) {
    const double* coefficients[kBlock];
    int j = 0;
    while (j < count) {
        const GCVSpline& first = *splines[j];
        const Array<double>& x = first.getX();
        const int n = x.getSize();
        // A run of splines on first's knots, t within them.
        int end = j + 1;
        const bool within = n > 0 && order >= 0 && first._coefficients.getSize() == n && t >= x[0] && t <= x[n - 1];
        if (within && first._sharedX)
            while (end < count && end - j < kBlock && splines[end]->_sharedX == first._sharedX &&
                   splines[end]->_halfOrder == first._halfOrder && splines[end]->_coefficients.getSize() == n)
                ++end;
        if (!within || end - j == 1) {
            values[j] = first.calcDerivative(order, t);
            ++j;
            continue;
        }
        for (int i = j; i < end; ++i) coefficients[i - j] = splines[i]->_coefficients.get();
        evaluateBlock(order, first._halfOrder, n, x.get(), end - j, coefficients, t, values + j);
        j = end;
    }
}

}  // namespace OpenSim
