// Padding, resampling and low-pass filtering of whole storages, down to the time stamps that
// the arm26 reference results carry.
#include <OpenSim/Common/Storage.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::dataPath;

namespace {

using torvane_test::CoutCapture;

double timeOf(const Storage& s, int row) { return s.getStateVector(row)->getTime(); }
double valueOf(const Storage& s, int row, int column) {
    return s.getStateVector(row)->getData()[column];
}

bool sameRows(const Storage& a, const Storage& b) {
    if (a.getSize() != b.getSize()) return false;
    for (int r = 0; r < a.getSize(); ++r) {
        if (timeOf(a, r) != timeOf(b, r)) return false;
        if (a.getStateVector(r)->getData() != b.getStateVector(r)->getData()) return false;
    }
    return true;
}

std::string fixed20(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.20f", v);
    return buffer;
}

}  // namespace

TEST(StoragePad, ReflectsTimesAndEveryColumnAboutBothEnds) {
    // Non-uniform times so that a mirrored spacing is visible; the last row is longer and is
    // cut to the shortest row.
    const std::vector<double> t = {0.0, 0.1, 0.25, 0.45, 0.5, 0.8};
    Storage s(8, "p");
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double v[] = {std::sin(3.0 * t[i]), 1.0 / (1.0 + t[i]), 42.0};
        s.append(t[i], i + 1 == t.size() ? 3 : 2, v);
    }
    const Storage original(s);
    const int N = 6, n = 3;
    s.pad(n);
    ASSERT_EQ(s.getSize(), N + 2 * n);
    EXPECT_EQ(s.getSmallestNumberOfStates(), 2);
    for (int r = 0; r < s.getSize(); ++r) EXPECT_EQ(s.getStateVector(r)->getSize(), 2);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(timeOf(s, k), 2 * t[0] - t[n - k]);
        EXPECT_EQ(timeOf(s, N + n + k), 2 * t[N - 1] - t[N - 2 - k]);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(valueOf(s, k, c), 2 * valueOf(original, 0, c) - valueOf(original, n - k, c));
            EXPECT_EQ(valueOf(s, N + n + k, c),
                      2 * valueOf(original, N - 1, c) - valueOf(original, N - 2 - k, c));
        }
    }
    for (int r = 0; r < N; ++r) {
        EXPECT_EQ(timeOf(s, n + r), t[r]);
        EXPECT_EQ(valueOf(s, n + r, 1), valueOf(original, r, 1));
    }
    // The first padded row mirrors row n, the spacing next to each end mirrors the data's.
    EXPECT_DOUBLE_EQ(timeOf(s, 0), -0.45);
    EXPECT_DOUBLE_EQ(timeOf(s, n) - timeOf(s, n - 1), t[1] - t[0]);
    EXPECT_DOUBLE_EQ(timeOf(s, N + n) - timeOf(s, N + n - 1), t[N - 1] - t[N - 2]);
}

TEST(StoragePad, SizesAndTheCasesThatChangeNothing) {
    Storage s(128, "sizes");
    for (int i = 0; i < 101; ++i) {
        const double v[] = {0.2 * i - 3.0};
        s.append(0.01 * i, 1, v);
    }
    Storage padded(s);
    padded.pad(50);
    EXPECT_EQ(padded.getSize(), 201);

    // A pad longer than the data is built in steps; a line stays a line.
    Storage line(8, "line");
    for (int i = 0; i < 4; ++i) {
        const double v[] = {1.0 - 2.0 * i};
        line.append(0.5 * i, 1, v);
    }
    line.pad(9);
    ASSERT_EQ(line.getSize(), 22);
    for (int r = 0; r < 22; ++r) {
        EXPECT_DOUBLE_EQ(timeOf(line, r), 0.5 * (r - 9));
        EXPECT_DOUBLE_EQ(valueOf(line, r, 0), 1.0 - 2.0 * (r - 9));
    }

    for (int n : {0, -5}) {
        Storage same(s);
        same.pad(n);
        EXPECT_TRUE(sameRows(same, s));
    }
    Storage single(4, "single");
    const double v[] = {1.0};
    single.append(0.0, 1, v);
    CoutCapture out;
    single.pad(3);
    EXPECT_EQ(single.getSize(), 1);
    EXPECT_EQ(out.count("WARNING: "), 1);
}

TEST(StorageResample, AccumulatedTimesAndInterpolatingSplineValues) {
    // A quadratic: the natural quintic interpolating spline reproduces it exactly.
    auto q = [](double t) { return 2.0 - 3.0 * t + 4.5 * t * t; };
    Storage s(16, "quadratic");
    const std::vector<double> times = {0.0, 0.07, 0.1, 0.22, 0.3, 0.41, 0.55, 0.6, 0.77, 0.9, 1.0};
    for (double t : times) {
        const double v[] = {q(t), -q(t)};
        s.append(t, 2, v);
    }
    const double dt = 0.03;
    EXPECT_EQ(s.resample(dt, 5), dt);
    double x = 0.0;
    int rows = 0;
    for (; x <= 1.0; x += dt) {
        ASSERT_LT(rows, s.getSize());
        EXPECT_EQ(timeOf(s, rows), x);  // t_{k+1} = t_k + dt, added up, not k dt
        EXPECT_NEAR(valueOf(s, rows, 0), q(x), 1e-9);
        EXPECT_NEAR(valueOf(s, rows, 1), -q(x), 1e-9);
        ++rows;
    }
    EXPECT_EQ(s.getSize(), rows);

    // Degree 4 gives a cubic, which reproduces a line: checked through a line column.
    Storage lin(8, "line");
    for (double t : times) {
        const double v[] = {5.0 * t - 1.0};
        lin.append(t, 1, v);
    }
    lin.resample(0.1, 4);
    for (int r = 0; r < lin.getSize(); ++r)
        EXPECT_NEAR(valueOf(lin, r, 0), 5.0 * timeOf(lin, r) - 1.0, 1e-10);
}

TEST(StorageResample, AStepFarBelowTheTypicalStepIsRaisedToItButALongRecordingKeepsEveryRow) {
    // One mistimed sample, a millionth of a second after its predecessor.
    Storage mistimed(16, "mistimed");
    for (int i = 0; i <= 10; ++i) {
        const double v[] = {std::cos(0.5 * i)};
        mistimed.append(0.1 * i - (i == 5 ? 0.1 - 1e-6 : 0.0), 1, v);
    }
    CoutCapture out;
    const double dt = mistimed.resample(1e-6, 5);
    EXPECT_DOUBLE_EQ(dt, 0.1);
    EXPECT_EQ(mistimed.getSize(), 11);
    EXPECT_EQ(out.count("WARNING: "), 1);
    EXPECT_EQ(out.count("storage \"mistimed\" is more than 1000 times below its typical step 0.1"), 1);

    // Ten minutes at 100 Hz: 60,001 rows at the recording's own step, without a word.
    Storage ten(16, "ten minutes");
    for (int i = 0; i <= 60000; ++i) {
        const double v[] = {std::sin(0.01 * i)};
        ten.append(i / 100.0, 1, v);
    }
    CoutCapture quiet;
    EXPECT_DOUBLE_EQ(ten.resample(0.01, 5), 0.01);
    EXPECT_EQ(ten.getSize(), 60001);
    EXPECT_EQ(quiet.count("WARNING: "), 0);
}

TEST(StorageResample, ATimeFarFromTheOthersIsAnErrorNamingItsJumpNotRowsNoMemoryHolds) {
    // A second of 120 Hz and one sample stamped a million seconds later: at the recording's step
    // that would be 1.2e8 rows.
    Storage gap(16, "gap");
    for (int i = 0; i <= 120; ++i) {
        const double v[] = {std::sin(0.05 * i)};
        gap.append(i == 120 ? 1e6 : i / 120.0, 1, v);
    }
    try {
        gap.resample(1.0 / 120.0, 5);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.getMessage(), HasSubstr("storage \"gap\""));
        EXPECT_THAT(e.getMessage(), HasSubstr("more than 1000 times its 121"));
        EXPECT_THAT(e.getMessage(), HasSubstr("jump from 0.9916666666666667 to 1000000 at row 120"));
    }
    EXPECT_EQ(gap.getSize(), 121);
}

TEST(StorageLowpass, Arm26PaddedAndFilteredGivesTheReferenceTimeStamps) {
    const Storage raw(dataPath("arm26/arm26_InverseKinematics.mot"));
    ASSERT_EQ(raw.getSize(), 121);
    Storage s(raw);
    s.pad(raw.getSize() / 2);
    ASSERT_EQ(s.getSize(), 241);
    EXPECT_EQ(s.getFirstTime(), -0.5);
    EXPECT_EQ(s.getLastTime(), 1.5);
    s.lowpassIIR(6.0);
    ASSERT_EQ(s.getSize(), 241);

    const Storage reference(dataPath("arm26/std_arm26_InverseDynamics.sto"));
    ASSERT_EQ(reference.getSize(), 121);
    const int first = s.findIndex(0.0), last = s.findIndex(1.0);
    ASSERT_EQ(last - first + 1, reference.getSize());
    for (int r = 0; r < reference.getSize(); ++r) {
        const double t = timeOf(s, first + r), ref = timeOf(reference, r);
        ASSERT_EQ(fixed20(t), fixed20(ref)) << "row " << r;  // the reference's 20 decimals
        ASSERT_NEAR(t, ref, 1e-15) << "row " << r;
    }
    EXPECT_EQ(fixed20(timeOf(s, first)), "-0.00000020000000500175");
    char lastText[64];
    std::snprintf(lastText, sizeof lastText, "%.17g", timeOf(s, last));
    EXPECT_STREQ(lastText, "0.99999939999998499");

    // The filtered angles (degrees) stay close to the recorded ones: the elbow sweeps 90
    // degrees in a second, well below the 6 Hz cut-off.
    for (int r = 0; r < raw.getSize(); ++r) {
        double t = 0;
        raw.getTime(r, t);
        double filtered[2];
        ASSERT_EQ(s.getDataAtTime(t, 2, filtered), 2);
        EXPECT_NEAR(filtered[0], valueOf(raw, r, 0), 0.005) << "row " << r;
        EXPECT_NEAR(filtered[1], valueOf(raw, r, 1), 0.05) << "row " << r;
    }
    EXPECT_EQ(s.getColumnLabels(), raw.getColumnLabels());
}

TEST(StorageLowpass, RemovesNoiseAboveTheCutoffAndKeepsAConstant) {
    Storage s(512, "noisy");
    const double T = 0.005;
    for (int i = 0; i < 400; ++i) {
        const double t = i * T;
        const double v[] = {std::sin(2 * M_PI * 1.0 * t) + 0.2 * std::sin(2 * M_PI * 60.0 * t),
                            7.5};
        s.append(t, 2, v);
    }
    s.pad(200);
    s.lowpassIIR(6.0);
    double maxNoise = 0;
    for (int r = 0; r < s.getSize(); ++r) {
        const double t = timeOf(s, r);
        // Interior of the recorded span: the odd reflection turns the noise value at each end
        // into a step of the slow part, whose response fades within a few cut-off periods.
        if (t < 0.5 || t > 1.5) continue;
        maxNoise = std::max(maxNoise, std::fabs(valueOf(s, r, 0) - std::sin(2 * M_PI * t)));
        ASSERT_NEAR(valueOf(s, r, 1), 7.5, 1e-9);
    }
    // What remains is the pair's own 2e-5 attenuation at 1 Hz; the 60 Hz part was 0.2.
    EXPECT_LT(maxNoise, 5e-5);
}

TEST(StorageLowpass, CasesLeftUnfiltered) {
    auto make = [](const std::vector<double>& times) {
        Storage s(16, "case");
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double v[] = {static_cast<double>(i * i), 1.0};
            s.append(times[i], 2, v, false);
        }
        return s;
    };
    struct Case {
        const char* what;
        std::vector<double> times;
        double fc;
    };
    const Case cases[] = {
        {"times decreasing somewhere", {0.0, 0.1, 0.05, 0.2, 0.3, 0.4}, 6.0},
        {"a repeated time", {0.0, 0.1, 0.1, 0.2, 0.3, 0.4}, 6.0},
        {"fewer than 4 rows", {0.0, 0.1, 0.2}, 6.0},
        {"a cut-off of 0", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 0.0},
        {"a negative cut-off", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Storage s = make(c.times);
        const Storage before(s);
        CoutCapture out;
        s.lowpassIIR(c.fc);
        EXPECT_TRUE(sameRows(s, before));
        EXPECT_EQ(out.count("WARNING: "), 1) << out.text();
    }
}

TEST(StorageLowpass, CutoffAboveHalfTheSampleRateIsLoweredOnce) {
    Storage s(1024, "fast");
    for (int i = 0; i < 1000; ++i) {
        const double v[] = {std::sin(0.2 * i), std::cos(0.2 * i), 1.0};
        s.append(0.01 * i, 3, v);
    }
    CoutCapture out;
    s.lowpassIIR(500.0);
    EXPECT_EQ(s.getSize(), 1000);
    EXPECT_EQ(out.count("WARNING: Storage.lowpassIIR"), 1) << out.text();
    EXPECT_NE(out.text().find("49"), std::string::npos);
    // 0.49 of the sample rate barely touches a slow sine; its poles lie close to z = -1, so
    // the start-up ringing takes a few hundred samples to fade.
    for (int r = 300; r < 700; ++r) ASSERT_NEAR(valueOf(s, r, 0), std::sin(0.2 * r), 1e-3) << r;
}
