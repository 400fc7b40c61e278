/*
 * Smooths sampled signals and extends their ends. LowpassIIR checks its input, computes one set of
 * coefficients and runs the same recursion twice, the second time over the reversed result, so
 * that the delays of the two passes cancel. Pad is separate: a caller applies it beforehand and
 * has to allow for the 2 * pad extra samples.
 */
#include "Signal.h"

#include <cmath>
#include <iostream>
#include <vector>

#include <SimTKcommon.h>
#include "Messages.h"

namespace OpenSim {

namespace {

// Coefficients of the recursion: a weights the inputs, b the earlier outputs, index being the
// delay in samples. They are scaled so that b[0] is 1.
struct Butterworth3 {
    double a[4];
    double b[4];
};

// Needs 0 < fc * T < 0.5, where the tangent is positive and finite. The a and the b both sum to 8
// * wa3 / denom, so a constant signal passes unchanged.
Butterworth3 makeLowpass(double T, double fc) {
    const double wa = std::tan(SimTK::Pi * fc * T);
    const double wa2 = wa * wa;
    const double wa3 = wa2 * wa;
    const double denom = (wa + 1.0) * (wa2 + wa + 1.0);
    Butterworth3 f;
    f.a[0] = wa3 / denom;
    f.a[1] = 3.0 * wa3 / denom;
    f.a[2] = f.a[1];
    f.a[3] = f.a[0];
    f.b[0] = 1.0;
    f.b[1] = (3.0 * wa3 + 2.0 * wa2 - 2.0 * wa - 3.0) / denom;
    f.b[2] = (3.0 * wa3 - 2.0 * wa2 - 2.0 * wa + 3.0) / denom;
    f.b[3] = (wa - 1.0) * (wa2 - wa + 1.0) / denom;
    return f;
}

// One pass; out[0..2] = in[0..2] start the recursion.
void runPass(const Butterworth3& f, int n, const double* in, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    // Reads in[i - 3] to in[i] after earlier outputs are written, so in and out must be separate
    // buffers.
    for (int i = 3; i < n; ++i) {
        out[i] = f.a[0] * in[i] + f.a[1] * in[i - 1] + f.a[2] * in[i - 2] + f.a[3] * in[i - 3] -
                 f.b[1] * out[i - 1] - f.b[2] * out[i - 2] - f.b[3] * out[i - 3];
    }
}

}  // namespace

int Signal::LowpassIIR(double T, double fc, int n, const double* sig, double* sigf) {
    if (n <= 0 || !sig || !sigf) return -1;
    if (!(T > 0) || !std::isfinite(T)) {
        warn("Signal.LowpassIIR: the sample step ", T, " is not positive; nothing filtered.");
        return -1;
    }
    if (!(fc > 0) || n < 4) {
        if (!(fc > 0))
            warn("Signal.LowpassIIR: cut-off frequency ", fc, " is not positive; the signal is left unfiltered.");
        for (int i = 0; i < n; ++i) sigf[i] = sig[i];
        return -1;
    }
    const double fs = 1.0 / T;
    // At half the sample rate the tangent in makeLowpass has its pole, and just above it turns
    // negative. With T = 0.01, fs is 100 and a cut-off of 60 becomes 49.
    if (fc >= 0.5 * fs) {
        const double lowered = 0.49 * fs;
        warn("Signal.LowpassIIR: cut-off frequency ", fc, " is at or above half the sample frequency ", fs, "; using ",
             lowered, " instead.");
        fc = lowered;
    }
    const Butterworth3 f = makeLowpass(T, fc);

    runPass(f, n, sig, sigf);
    // Backward pass over the forward result, reversed in place of a second buffer copy.
    std::vector<double> reversed(sigf, sigf + n);
    for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(reversed[i], reversed[j]);
    std::vector<double> back(static_cast<std::size_t>(n));
    runPass(f, n, reversed.data(), back.data());
    for (int i = 0; i < n; ++i) sigf[i] = back[static_cast<std::size_t>(n - 1 - i)];
    return 0;
}

void Signal::Pad(int pad, Array<double>& signal) {
    if (pad <= 0) return;
    const int size = signal.getSize();
    if (size < 2) return;
    if (pad >= size) {
        // Reflection reaches only N - 1 samples into the signal; grow in steps.
        const int step = size - 1;
        // With 3 samples and pad 5, the first call adds 2 at each end, giving 7; the second adds
        // the other 3, giving 13.
        Pad(step, signal);
        Pad(pad - step, signal);
        return;
    }
    const std::vector<double>& x = signal.getVector();
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(size + 2 * pad));
    // For x = 1, 2, 4 and pad 2 this puts -2, 0 in front, and the loop after the copy adds 6, 7.
    for (int k = 0; k < pad; ++k) out.push_back(2.0 * x[0] - x[static_cast<std::size_t>(pad - k)]);
    out.insert(out.end(), x.begin(), x.end());
    const double last = x[static_cast<std::size_t>(size - 1)];
    for (int k = 0; k < pad; ++k)
        out.push_back(2.0 * last - x[static_cast<std::size_t>(size - 2 - k)]);
    signal.updVector().swap(out);
}

}  // namespace OpenSim
