#ifndef OPENSIM_SIGNAL_H_
#define OPENSIM_SIGNAL_H_
/** @file
 * Signal: processing of uniformly sampled signals, as Storage uses it for motions.
 *
 * LowpassIIR is a third-order Butterworth low-pass (bilinear transform with prewarping) run
 * forward and then backward over the samples, so that it adds no phase lag; each pass is -3 dB
 * at the cut-off, the pair -6 dB. Both passes start from the raw first three samples of their
 * input, which is why callers pad a signal (Pad) before filtering it: the start-up transient
 * then falls into the padding.
 *
 * Pad extends a signal at both ends by odd (point) reflection about its end samples, which
 * keeps value and slope continuous at the joins.
 */
#include "Array.h"

namespace OpenSim {

class Signal {
public:
    /** Filters the n samples of sig, taken at step T, with cut-off fc (Hz) into sigf (room for
     * n values; may not alias sig). A cut-off at or above half the sample rate is lowered to
     * 0.49 times the sample rate, with a warning. A cut-off that is not
     * positive would make the recursion extrapolate without bound: sigf then is a copy of sig,
     * with a warning. Returns 0 when filtered; -1 when sigf is a plain copy (bad cut-off, or
     * fewer than 4 samples) or T is not positive (sigf untouched then). */
    static int LowpassIIR(double T, double fc, int n, const double* sig, double* sigf);

    /** Extends signal by pad samples at each end by odd reflection about the end samples:
     * before, x[k] = 2 x[0] - x[pad - k]; after, 2 x[N-1] - x[N-2-k]. A pad of N or more is done
     * in steps of at most N - 1. pad <= 0, or a signal of fewer than 2 samples, is left alone. */
    static void Pad(int pad, Array<double>& signal);
};

}  // namespace OpenSim
#endif
