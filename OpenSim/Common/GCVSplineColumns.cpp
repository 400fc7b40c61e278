/** @file
 * The evaluation of GCVSPL's splines, several columns at once.
 *
 * SimTKmath's SPLDER evaluates one spline at one point: it finds t's interval, copies the 2m
 * coefficients around it, differences them for a derivative and reduces them in a triangular
 * tableau. Columns that share their knots share all but the arithmetic on the coefficients, so
 * here the tableau's rows hold one entry per column and every step is done for all of them.
 * Each column sees the operations SPLDER does, in its order, on the same operands: the same bits.
 * This file is compiled without contraction into fused multiply-adds, which would change them.
 */
#include "GCVSpline.h"

#include <algorithm>
#include <string>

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

}  // namespace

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
