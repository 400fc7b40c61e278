// The embedded example end to end: the planar leg's net hip and knee moments against the
// closed-form equations of motion of a planar double pendulum with the same parameters.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>

#include <cmath>
#include <filesystem>

#include "TestSupport.h"

using namespace OpenSim;

namespace {

// Parameters of examples/planar_leg.osim.
constexpr double g = 9.80665;
constexpr double m1 = 7.5, c1 = 0.18, I1 = 0.11, L1 = 0.4;  // thigh: mass, mass centre, Izz, knee
constexpr double m2 = 3.5, c2 = 0.17, I2 = 0.045;           // shank
const double w = 2 * SimTK::Pi * 0.8;                       // the motion's angular frequency
const double deg = SimTK::Pi / 180;

struct Moments {
    double hip, knee;
};

/** Hip angle a (absolute) and knee angle b (relative), both given in closed form. */
Moments closedForm(double t) {
    const double a = 30 * deg * std::sin(w * t), ad = 30 * deg * w * std::cos(w * t),
                 add = -30 * deg * w * w * std::sin(w * t);
    const double b = (-45 + 35 * std::cos(w * t)) * deg, bd = -35 * deg * w * std::sin(w * t),
                 bdd = -35 * deg * w * w * std::cos(w * t);
    const double M11 = I1 + m1 * c1 * c1 + I2 + m2 * (L1 * L1 + c2 * c2 + 2 * L1 * c2 * std::cos(b));
    const double M12 = I2 + m2 * (c2 * c2 + L1 * c2 * std::cos(b));
    const double M22 = I2 + m2 * c2 * c2;
    const double h = m2 * L1 * c2 * std::sin(b);
    const double G1 = g * ((m1 * c1 + m2 * L1) * std::sin(a) + m2 * c2 * std::sin(a + b));
    const double G2 = g * m2 * c2 * std::sin(a + b);
    return {M11 * add + M12 * bdd - h * (2 * ad * bd + bd * bd) + G1, M12 * add + M22 * bdd + h * ad * ad + G2};
}

}  // namespace

TEST(Example, NetJointMomentsFollowTheEquationsOfMotion) {
    torvane_test::TempDir dir;
    torvane_test::copyExample(dir);
    const std::string cwd = IO::getCwd();
    IO::chDir(dir.path());
    {
        AnalyzeToolQar tool("planar_leg_setup.xml", true);
        torvane_test::CoutCapture out;
        ASSERT_TRUE(tool.run());
    }
    IO::chDir(cwd);

    const Storage moments(dir.file("Results/InverseDynamics_planar_leg.sto"));
    ASSERT_GT(moments.getSize(), 150);
    const Array<std::string>& labels = moments.getColumnLabels();
    ASSERT_EQ(labels.getSize(), 3);
    EXPECT_EQ(labels[1], "hip_flexion_moment");
    EXPECT_EQ(labels[2], "knee_angle_moment");
    double worstInterior = 0, worstNearEnds = 0, peak = 0;
    for (int i = 0; i < moments.getSize(); ++i) {
        double t = 0, hip = 0, knee = 0;
        moments.getTime(i, t);
        moments.getData(i, 0, hip);
        moments.getData(i, 1, knee);
        const Moments expected = closedForm(t);
        const double error = std::max(std::abs(hip - expected.hip), std::abs(knee - expected.knee));
        // Within 0.5 s of the data's ends the padding's reflection still shows through the filter.
        double& worst = (t >= 0.5 && t <= 2.0) ? worstInterior : worstNearEnds;
        worst = std::max(worst, error);
        peak = std::max({peak, std::abs(expected.hip), std::abs(expected.knee)});
    }
    // The motion is sampled at 100 Hz, filtered at 6 Hz and differentiated twice by splines.
    EXPECT_LT(worstInterior, 2e-5 * peak) << "worst " << worstInterior << " N m of a peak of " << peak;
    EXPECT_LT(worstNearEnds, 1.5e-2 * peak) << "worst " << worstNearEnds << " N m of a peak of " << peak;
}
