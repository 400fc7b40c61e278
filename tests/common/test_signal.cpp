// The zero-phase Butterworth low-pass and the odd-reflection padding, checked against theory.
#include <OpenSim/Common/Signal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;

namespace {

const double kPi = 3.14159265358979323846;

// Gain of the forward-backward pair: each pass is a third-order Butterworth through the
// bilinear transform with prewarping, |H|^2 = 1 / (1 + r^6) with r = tan(pi f T)/tan(pi fc T).
double pairGain(double f, double fc, double T) {
    const double r = std::tan(kPi * f * T) / std::tan(kPi * fc * T);
    return 1.0 / (1.0 + std::pow(r, 6));
}

struct Response {
    double gain, phase;
};

// Amplitude and phase of y against sin(2 pi f t), projected over samples [from, to), which
// must span whole periods.
Response measure(const std::vector<double>& y, double f, double T, int from, int to) {
    double s = 0, c = 0;
    for (int i = from; i < to; ++i) {
        const double w = 2 * kPi * f * i * T;
        s += y[i] * std::sin(w);
        c += y[i] * std::cos(w);
    }
    const double n = to - from;
    return {2 * std::hypot(s, c) / n, std::atan2(c, s)};
}

using torvane_test::CoutCapture;

}  // namespace

TEST(SignalLowpass, GainAndPhaseFollowTheButterworthPair) {
    const double T = 0.01, fc = 6.0;
    const int n = 4000;
    // Interior window of 2000 samples: whole periods of every test frequency, far from the
    // start-up transients at both ends.
    const int from = 1000, to = 3000;
    for (double f : {0.5, 3.0, 6.0, 12.0, 30.0}) {
        SCOPED_TRACE(f);
        std::vector<double> x(n), y(n);
        for (int i = 0; i < n; ++i) x[i] = std::sin(2 * kPi * f * i * T);
        ASSERT_EQ(Signal::LowpassIIR(T, fc, n, x.data(), y.data()), 0);
        const Response r = measure(y, f, T, from, to);
        const double expected = pairGain(f, fc, T);
        EXPECT_NEAR(r.gain, expected, 1e-4 * expected + 1e-7);
        if (f == fc) {
            EXPECT_NEAR(r.gain, 0.5, 1e-4);  // -6 dB at the cut-off
        }
        if (f >= 2 * fc) {
            EXPECT_LT(r.gain, 0.02);
        }
        if (f == 30.0) {
            EXPECT_LT(r.gain, 1e-5);
        }
        if (f <= fc) {
            // Zero phase: the output is the input scaled, sample by sample.
            EXPECT_NEAR(r.phase, 0.0, 1e-4);
            for (int i = from; i < to; ++i) ASSERT_NEAR(y[i], expected * x[i], 1e-4) << i;
        }
    }
}

TEST(SignalLowpass, ConstantPassesUnchanged) {
    std::vector<double> x(300, -2.75), y(300);
    ASSERT_EQ(Signal::LowpassIIR(0.005, 10.0, 300, x.data(), y.data()), 0);
    for (double v : y) ASSERT_NEAR(v, -2.75, 1e-12);
}

TEST(SignalLowpass, StartValuesAreTheRawSamples) {
    // Both passes start from their input's first three samples: the final first three come
    // from the backward pass started on forward output, the last three are forward output.
    const int n = 50;
    std::vector<double> x(n), y(n), forwardOnly(n);
    for (int i = 0; i < n; ++i) x[i] = std::cos(0.3 * i) + 0.01 * i * i;
    Signal::LowpassIIR(0.01, 5.0, n, x.data(), y.data());
    // Hand recursion of one pass for the forward output.
    const double wa = std::tan(kPi * 5.0 * 0.01);
    const double d = (wa + 1) * (wa * wa + wa + 1);
    const double a0 = wa * wa * wa / d, a1 = 3 * a0;
    const double b1 = (3 * wa * wa * wa + 2 * wa * wa - 2 * wa - 3) / d;
    const double b2 = (3 * wa * wa * wa - 2 * wa * wa - 2 * wa + 3) / d;
    const double b3 = (wa - 1) * (wa * wa - wa + 1) / d;
    for (int i = 0; i < 3; ++i) forwardOnly[i] = x[i];
    for (int i = 3; i < n; ++i)
        forwardOnly[i] = a0 * x[i] + a1 * x[i - 1] + a1 * x[i - 2] + a0 * x[i - 3] -
                         b1 * forwardOnly[i - 1] - b2 * forwardOnly[i - 2] - b3 * forwardOnly[i - 3];
    for (int i = n - 3; i < n; ++i) EXPECT_NEAR(y[i], forwardOnly[i], 1e-14);
}

TEST(SignalLowpass, CutoffAboveHalfTheSampleRateIsLowered) {
    const int n = 200;
    std::vector<double> x(n), high(n), lowered(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.7 * i) + (i % 3);
    CoutCapture out;
    ASSERT_EQ(Signal::LowpassIIR(0.01, 80.0, n, x.data(), high.data()), 0);
    EXPECT_NE(out.text().find("49"), std::string::npos) << out.text();
    Signal::LowpassIIR(0.01, 49.0, n, x.data(), lowered.data());
    EXPECT_EQ(high, lowered);
}

TEST(SignalLowpass, CutoffNotPositiveLeavesTheSignalWithOneWarning) {
    const int n = 100;
    std::vector<double> x(n), y(n, 0.0);
    for (int i = 0; i < n; ++i) x[i] = 1.0 + i;  // a ramp: the raw recursion would run away
    for (double fc : {0.0, -3.0, std::nan("")}) {
        CoutCapture out;
        EXPECT_EQ(Signal::LowpassIIR(0.01, fc, n, x.data(), y.data()), -1);
        EXPECT_EQ(y, x);
        EXPECT_EQ(torvane_test::occurrences(out.text(), "WARNING: "), 1) << out.text();
    }
    std::vector<double> shortIn = {1, 5, 2}, shortOut(3);
    EXPECT_EQ(Signal::LowpassIIR(0.01, 5.0, 3, shortIn.data(), shortOut.data()), -1);
    EXPECT_EQ(shortOut, shortIn);
}

TEST(SignalPad, OddReflectionAboutBothEnds) {
    const std::vector<double> x = {0.5, 2.0, -1.0, 4.0, 3.5, 7.25, 6.0};
    const int N = static_cast<int>(x.size());
    for (int pad = 1; pad < N; ++pad) {
        SCOPED_TRACE(pad);
        Array<double> s(0.0);
        for (double v : x) s.append(v);
        Signal::Pad(pad, s);
        ASSERT_EQ(s.getSize(), N + 2 * pad);
        for (int k = 0; k < pad; ++k) {
            EXPECT_EQ(s[k], 2 * x[0] - x[pad - k]);
            EXPECT_EQ(s[N + pad + k], 2 * x[N - 1] - x[N - 2 - k]);
        }
        for (int i = 0; i < N; ++i) EXPECT_EQ(s[pad + i], x[i]);
    }
    for (int pad : {0, -4}) {
        Array<double> s(0.0);
        for (double v : x) s.append(v);
        Signal::Pad(pad, s);
        EXPECT_EQ(s.getVector(), x);
    }
}

TEST(SignalPad, LongPadsContinueAStraightLine) {
    // Odd reflection maps a line onto itself, so any pad, however long, extends it exactly;
    // a pad of N or more has to be built in several steps to get there.
    for (int pad : {4, 5, 13, 40}) {
        SCOPED_TRACE(pad);
        Array<double> s(0.0);
        for (int i = 0; i < 5; ++i) s.append(1.0 + 0.5 * i);
        Signal::Pad(pad, s);
        ASSERT_EQ(s.getSize(), 5 + 2 * pad);
        for (int i = 0; i < s.getSize(); ++i) EXPECT_DOUBLE_EQ(s[i], 1.0 + 0.5 * (i - pad));
    }
    Array<double> one(0.0);
    one.append(3.0);
    Signal::Pad(3, one);
    EXPECT_EQ(one.getSize(), 1);
}
