// A body whose moments of inertia break the triangle inequality, as a typo in a small body of a
// model file makes them: a warning that names the body, the inequality and the change of one
// moment that mends it, and residuals computed with the moments as the file gives them. Simbody
// refuses such a body, so the residuals are checked against Simbody's own residuals of bodies it
// accepts: the residual is affine in a body's central inertia, so that of inertia I equals
// r(I + D) - r(D) + r(0) for any D.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenSim/Common/Messages.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::messageOf;
using torvane_test::readText;
using torvane_test::TempDir;

namespace {

const std::string kArm = std::string(TORVANE_SOURCE_DIR) + "/tests/fixtures/arm_small_body_inertia.osim";

/** The arm with the hand's central moments and products replaced. */
std::string armWithHandInertia(const SimTK::Vec3& moments, const SimTK::Vec3& products) {
    std::string text = readText(kArm);
    const char* tags[6] = {"inertia_xx", "inertia_yy", "inertia_zz", "inertia_xy", "inertia_xz", "inertia_yz"};
    const std::size_t hand = text.find("<Body name=\"hand\">");
    EXPECT_NE(hand, std::string::npos);
    std::string head = text.substr(0, hand), tail = text.substr(hand);
    for (int k = 0; k < 6; ++k) {
        const double v = k < 3 ? moments[k] : products[k - 3];
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", v);
        const std::regex element("<" + std::string(tags[k]) + ">[^<]*<");
        EXPECT_TRUE(std::regex_search(tail, element));
        tail = std::regex_replace(tail, element, "<" + std::string(tags[k]) + "> " + number + " <",
                                  std::regex_constants::format_first_only);
    }
    return head + tail;
}

std::unique_ptr<Model> built(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string file = dir.file(name);
    std::ofstream(file) << text;
    CoutCapture quiet;
    auto model = std::make_unique<Model>(file);
    model->initSystem();
    return model;
}

/** The model's residual, gravity acting, at q, u and udot. */
SimTK::Vector residualAt(Model& model, const SimTK::Vector& q, const SimTK::Vector& u, const SimTK::Vector& udot,
                         bool simbodyAlone = false) {
    SimTK::State& s = model.updWorkingState();
    s.updQ() = q;
    s.updU() = u;
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    system.realize(s, SimTK::Stage::Dynamics);
    SimTK::Vector residual;
    const SimTK::Vector& mobility = system.getMobilityForces(s, SimTK::Stage::Dynamics);
    const SimTK::Vector_<SimTK::SpatialVec>& bodies = system.getRigidBodyForces(s, SimTK::Stage::Dynamics);
    if (simbodyAlone)
        model.getMatterSubsystem().calcResidualForceIgnoringConstraints(s, mobility, bodies, udot, residual);
    else
        model.calcResidualForceIgnoringConstraints(s, mobility, bodies, udot, residual);
    return residual;
}

const SimTK::Vec3 kMoments(0.0001, 0.00035, 0.0001), kProducts(0.000001, -0.000002, 0.000003);

}  // namespace

TEST(BodyInertia, MomentsThatBreakTheTriangleInequalityGiveTheResidualsOfTheFileMoments) {
    TempDir dir;
    auto bad = built(dir, "bad.osim", readText(kArm));
    EXPECT_TRUE(bad->hasInertiaCorrections());
    // D adds 1e-4 to Ixx and Izz: I + D keeps the inequality, and so do D and 0.
    const SimTK::Vec3 D(0.0001, 0, 0.0001);
    auto plusD = built(dir, "plusD.osim", armWithHandInertia(kMoments + D, kProducts));
    auto onlyD = built(dir, "onlyD.osim", armWithHandInertia(D, SimTK::Vec3(0)));
    auto none = built(dir, "none.osim", armWithHandInertia(SimTK::Vec3(0), SimTK::Vec3(0)));
    EXPECT_FALSE(plusD->hasInertiaCorrections());
    ASSERT_EQ(bad->getNumSpeeds(), 5);
    double largestCorrection = 0;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        SimTK::Vector q(5), u(5), udot(5);
        for (int i = 0; i < 5; ++i) {
            q[i] = std::sin(1.3 * k + 0.7 * i);
            u[i] = k == 0 ? 0.0 : 4 * std::cos(0.9 * k - 1.1 * i);
            udot[i] = k == 0 ? 0.0 : 30 * std::sin(2.1 * k + 0.4 * i);
        }
        const SimTK::Vector r = residualAt(*bad, q, u, udot);
        const SimTK::Vector expected =
            residualAt(*plusD, q, u, udot) - residualAt(*onlyD, q, u, udot) + residualAt(*none, q, u, udot);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(r[i], expected[i], 1e-13) << i;
        // What Simbody alone gives for the body it was given differs: the moment that was raised.
        const SimTK::Vector raised = residualAt(*bad, q, u, udot, true);
        for (int i = 0; i < 5; ++i) largestCorrection = std::max(largestCorrection, std::fabs(raised[i] - r[i]));
        // At rest the hand's inertia plays no part: the two agree.
        if (k == 0) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], raised[i]) << i;
        }
    }
    EXPECT_GT(largestCorrection, 1e-4);
}

TEST(BodyInertia, TheWarningNamesBodyInequalityAndMendCountsOncePerBuildAndStopsAStrictRun) {
    TempDir dir;
    const std::string file = dir.file("arm.osim");
    std::ofstream(file) << readText(kArm);
    {
        CoutCapture out;
        RunWarnings warnings(false);
        Model model(file);
        EXPECT_EQ(warnings.count(), 0) << "reading the moments is no fault";
        model.initSystem();
        ASSERT_EQ(warnings.count(), 1) << out.text();
        EXPECT_EQ(warnings.lines()[0],
                  "WARNING: Model arm_small_body: body \"hand\": the moments of inertia Ixx = 0.0001, Iyy = 0.00035, "
                  "Izz = 0.0001 (kg m^2, about the mass centre) break the triangle inequality Iyy <= Ixx + Izz: Iyy "
                  "exceeds Ixx + Izz = 0.0002 by 0.00015. Changing one moment by 0.00015 mends it (Iyy to 0.0002, or "
                  "Ixx to 0.00025, or Izz to 0.00025); the results use the moments as the file gives them.");
        model.initSystem();
        EXPECT_EQ(warnings.count(), 2);
    }
    {
        CoutCapture out;
        RunWarnings strict(true);
        Model model(file);
        const std::string message = messageOf([&] { model.initSystem(); });
        EXPECT_THAT(message, HasSubstr("Strict run"));
        EXPECT_THAT(message, HasSubstr("body \"hand\""));
    }
    // The other moments mend it as well; a moment just within the inequality is no breach.
    for (const SimTK::Vec3& moments : {SimTK::Vec3(0.0001, 0.0002, 0.0001), SimTK::Vec3(0.00025, 0.00035, 0.0001),
                                       SimTK::Vec3(0.0001, 0.00035, 0.00025)}) {
        CoutCapture out;
        RunWarnings warnings(false);
        auto model = built(dir, "mended.osim", armWithHandInertia(moments, kProducts));
        EXPECT_FALSE(model->hasInertiaCorrections());
        EXPECT_EQ(warnings.count(), 0) << out.text();
    }
}
