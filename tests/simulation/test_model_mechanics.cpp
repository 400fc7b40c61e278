// The mechanics of built models checked against independent results: closed-form equations of
// motion of pendulums and sliders, body poses composed by hand from the model file's joint
// frames and functions, and joint types against each other where they must move alike.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/SimbodyEngine/CustomJoint.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::TempDir;

namespace {

// Inverse dynamics for one state: returns the generalized forces that would have to be added to
// the model's own forces to produce udot at (q, u), with constraints left out. It works on the
// system's default state and leaves it changed and realized, so q and u entries beyond the given
// vectors keep their earlier values, and a test may read body positions from that state
// afterwards.
SimTK::Vector residualAt(Model& model, const std::vector<double>& q, const std::vector<double>& u,
                         const std::vector<double>& udot) {
    SimTK::MultibodySystem& system = model.updMultibodySystem();
    SimTK::State& s = system.updDefaultState();
    for (std::size_t i = 0; i < q.size(); ++i) s.updQ()[i] = q[i];
    for (std::size_t i = 0; i < u.size(); ++i) s.updU()[i] = u[i];
    // Writing Q and U drops the state back to an earlier stage, so this has to follow both loops.
    // The mobility and body forces read below are available only once the Dynamics stage is
    // realized.
    system.realize(s, SimTK::Stage::Dynamics);
    // The vector handed to Simbody has the length of udot, so the caller must give one
    // acceleration for each speed of the model, unlike q and u, which may be shorter.
    SimTK::Vector known(static_cast<int>(udot.size()));
    for (std::size_t i = 0; i < udot.size(); ++i) known[i] = udot[i];
    SimTK::Vector residual;
    // Simbody forms M*udot plus the velocity-dependent terms minus the applied forces. Gravity
    // therefore shows up with its sign turned: a body held at rest gives the positive force that
    // carries it.
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
        known, residual);
    return residual;
}

// -- Rotations composed by hand ----------------------------------------------------------------

SimTK::Mat33 rot(const SimTK::Vec3& axis, double angle) {  // Rodrigues, axis normalised here
    // The axis may have any length except zero, which would divide by zero here. Callers pass axes
    // straight from the model file for this reason.
    const SimTK::Vec3 a = axis / std::sqrt(~axis * axis);
    const double c = std::cos(angle), s = std::sin(angle);
    SimTK::Mat33 r;
    // The symmetric part of the rotation, (1 - c) a a' + c 1. The antisymmetric part, s times the
    // cross-product matrix of a, is added in the three lines after it. For a = z and 90 degrees
    // this loop leaves only r(2,2) = 1, then r(0,1) = -1 and r(1,0) = 1, which takes x to y.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = (1 - c) * a[i] * a[j] + (i == j ? c : 0.0);
    r(0, 1) -= s * a[2]; r(1, 0) += s * a[2];
    r(0, 2) += s * a[1]; r(2, 0) -= s * a[1];
    r(1, 2) -= s * a[0]; r(2, 1) += s * a[0];
    return r;
}
// Body-fixed X, Y, Z angles: each turn is about an axis already carried along by the turns before
// it, so the matrices multiply from left to right in that order. Swapping the factors would give
// rotations about fixed axes instead.
SimTK::Mat33 xyz(const SimTK::Vec3& a) {
    return rot(SimTK::Vec3(1, 0, 0), a[0]) * rot(SimTK::Vec3(0, 1, 0), a[1]) * rot(SimTK::Vec3(0, 0, 1), a[2]);
}

// A rigid transform kept apart from SimTK::Transform so that the expected poses do not pass
// through the library's own composition. R must be a pure rotation, because inverse() uses its
// transpose.
struct Pose {  // x_A = R x_B + p
    SimTK::Mat33 R;
    SimTK::Vec3 p;
    // Chains frames: X_AB * X_BC gives X_AC. The right-hand origin is first turned into A's axes
    // and then shifted by p, so the order of the factors matters.
    Pose operator*(const Pose& o) const { return {R * o.R, R * o.p + p}; }
    // Solves x_A = R x_B + p for x_B, which gives ~R x_A - ~R p.
    Pose inverse() const { return {~R, -(~R * p)}; }
};
Pose identity() { return {rot(SimTK::Vec3(1, 0, 0), 0), SimTK::Vec3(0)}; }

// Compares all twelve numbers of the two transforms with one absolute tolerance, so lengths in
// metres and the dimensionless entries of R share the same bound. The expectations do not stop the
// test, and a bad pose reports each entry that is off.
void expectPose(const SimTK::Transform& X, const Pose& P, double tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(X.p()[i], P.p[i], tol) << what << " p[" << i << "]";
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(X.R().asMat33()(i, j), P.R(i, j), tol) << what << " R(" << i << "," << j << ")";
    }
}

// -- Model files of our own making -------------------------------------------------------------

std::string doc(const std::string& bodies, const std::string& gravity = "0 -9.81 0") {
    // The smallest document the tests need: a ground body with an empty joint, followed by the
    // bodies passed in. Ground has to be there because the joints name it as their parent.
    return "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\"><Model name=\"made\"><gravity>" + gravity +
           "</gravity><BodySet><objects><Body name=\"ground\"><Joint/></Body>" + bodies +
           "</objects></BodySet></Model></OpenSimDocument>\n";
}
// The wide range of -9 to 9 keeps every joint value used with these models inside its limits. The
// order of the names is the declared order, which a custom joint need not keep.
std::string coordinates(const std::vector<std::string>& names) {
    std::string s = "<CoordinateSet><objects>";
    for (const std::string& n : names) s += "<Coordinate name=\"" + n + "\"><range>-9 9</range></Coordinate>";
    return s + "</objects></CoordinateSet>";
}
// Both joint frames are shifted and turned, so that a frame left out or applied on the wrong side
// changes the body's pose. The same numbers are written again as kXPF and kXBM below, and the two
// places must be changed together.
const char* kFrames =
    "<location_in_parent>0.1 0.2 0.3</location_in_parent><orientation_in_parent>0.3 -0.2 0.5</orientation_in_parent>"
    "<location>0 0.4 0.1</location><orientation>0.1 0.2 -0.3</orientation>";
// The body is named "b" because poseAt looks it up by that name. Its mass centre lies off the
// origin and it has a product of inertia, so rotations and translations are coupled in the
// residuals.
std::string body(const std::string& jointXml, double mass = 2.0) {
    return "<Body name=\"b\"><mass>" + std::to_string(mass) +
           "</mass><mass_center>0.05 -0.3 0.02</mass_center><inertia_xx>0.1</inertia_xx><inertia_yy>0.05</inertia_yy>"
           "<inertia_zz>0.08</inertia_zz><inertia_xy>0.01</inertia_xy><Joint>" + jointXml + "</Joint></Body>";
}
// A joint of one of the fixed types between ground and the body, with the shared frames. The names
// must come in the order and number the joint type expects, and extra is placed behind the
// coordinates for further properties.
std::string simpleJoint(const std::string& type, const std::vector<std::string>& names, const std::string& extra = "") {
    return "<" + type + " name=\"j\"><parent_body>ground</parent_body>" + kFrames + coordinates(names) + extra + "</" +
           type + ">";
}
// One TransformAxis: a linear function of one coordinate (slope 1), or unused.
std::string axis(const std::string& name, const std::string& coordinate, const std::string& direction) {
    std::string s = "<TransformAxis name=\"" + name + "\"><axis>" + direction + "</axis>";
    if (!coordinate.empty())
        s += "<function><LinearFunction><coefficients>1 0</coefficients></LinearFunction></function><coordinates>" +
             coordinate + "</coordinates>";
    return s + "</TransformAxis>";
}
// Takes finished TransformAxis elements, so a case can mix axes made by axis, linearAxis,
// constantAxis and splineAxis. Axes may be left out of the list: the slider case below passes
// translation1 alone.
std::string customJoint(const std::vector<std::string>& names, const std::vector<std::string>& axes) {
    std::string s = "<CustomJoint name=\"j\"><parent_body>ground</parent_body>" + std::string(kFrames) +
                    coordinates(names) + "<SpatialTransform>";
    for (const std::string& a : axes) s += a;
    return s + "</SpatialTransform></CustomJoint>";
}

// Fixture for models written as text by the test itself. GoogleTest builds a new fixture for each
// test, so the directory and the file counter start afresh every time.
class OwnModels : public ::testing::Test {
protected:
    // Writes the text to a file and loads it through the ordinary file constructor, so reading the
    // XML is part of what is tested. The model comes back with its system already built, which
    // poseAt and residualAt require.
    std::unique_ptr<Model> load(const std::string& text) {
        // The counter gives each model of a test its own file, since several tests hold two or
        // more models at once.
        const std::string file = _dir.file("m" + std::to_string(_n++) + ".osim");
        // The stream is a temporary that closes at the end of this statement. The text is thus
        // flushed to disk before the Model constructor on the next line opens the file.
        std::ofstream(file) << text;
        auto model = std::make_unique<Model>(file);
        model->initSystem();
        return model;
    }
    /** X_FM of the model's one joint and the body's ground pose at q. */
    static std::pair<SimTK::Transform, SimTK::Transform> poseAt(Model& m, const std::vector<double>& q) {
        // This is the working state, while residualAt uses the system's default state. Values set
        // here are not seen there, so both helpers take the full q they need.
        SimTK::State& s = m.updWorkingState();
        for (std::size_t i = 0; i < q.size(); ++i) s.updQ()[i] = q[i];
        m.getMultibodySystem().realize(s, SimTK::Stage::Position);
        const SimTK::MobilizedBody& mb = m.getMatterSubsystem().getMobilizedBody(m.getBodySet().get("b").getIndex());
        // The pair holds copies of the transforms, so a pose taken earlier stays valid when the
        // model is moved to another q.
        return {mb.getMobilizerTransform(s), mb.getBodyTransform(s)};
    }
    TempDir _dir;
    int _n = 0;
};

// The hand-made counterpart of kFrames: kXPF is the joint frame F in the parent, kXBM the joint
// frame M in the body. Each orientation is read as body-fixed X, Y, Z angles.
const Pose kXPF{xyz(SimTK::Vec3(0.3, -0.2, 0.5)), SimTK::Vec3(0.1, 0.2, 0.3)};
const Pose kXBM{xyz(SimTK::Vec3(0.1, 0.2, -0.3)), SimTK::Vec3(0, 0.4, 0.1)};

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(PendulumMechanics, SinglePendulumResidualIsTheClosedFormEquationOfMotion) {
    Model model(dataPath("models/pendulum.osim"));
    model.initSystem();
    // 10 kg point mass 0.5 m below the pin: tau = m l^2 qdd + m g l sin q.
    const double m = 10, l = 0.5, g = 9.80665;
    // The rate appears in no term of the expected torque: a point mass on a fixed pin has no
    // velocity-dependent torque, and qd = 3 checks that none is produced. For q = 0.4 and qdd =
    // -2.5 the sum is -6.25 + 19.09, about 12.84.
    for (double q : {0.0, 0.4, -1.2, 2.9})
        for (double qd : {0.0, 3.0})
            for (double qdd : {0.0, -2.5}) {
                const SimTK::Vector r = residualAt(model, {q}, {qd}, {qdd});
                ASSERT_EQ(r.size(), 1);
                EXPECT_NEAR(r[0], m * l * l * qdd + m * g * l * std::sin(q), 1e-10) << q << " " << qd << " " << qdd;
            }
}

TEST(PendulumMechanics, DoublePendulumResidualIsTheClosedFormEquationOfMotion) {
    Model model(dataPath("models/double_pendulum.osim"));
    model.initSystem();
    // 1 kg point masses, each 0.5 m below its pin; q2 relative to rod1.
    const double m1 = 1, m2 = 1, l1 = 0.5, l2 = 0.5, g = 9.80665;
    // Each row is q1, q2, u1, u2, a1, a2. The first is at rest, so that gravity alone is judged,
    // while the other two make the inertia, velocity and gravity terms act together.
    const std::vector<std::vector<double>> cases = {
        {-0.78539816, -1.04719755, 0, 0, 0, 0}, {0.3, 0.7, 1.5, -2.0, 0.4, 3.0}, {2.0, -1.1, -0.5, 0.8, -1.0, 0.2}};
    for (const auto& c : cases) {
        const double q1 = c[0], q2 = c[1], u1 = c[2], u2 = c[3], a1 = c[4], a2 = c[5];
        // The mass matrix of the two-link chain. With q2 = 0 the rods are in line and M11 = 0.25 +
        // 1.0 = 1.25, M12 = 0.5 and M22 = 0.25. Because q2 is relative to the first rod, the
        // second mass enters the coupling term M12 with both lengths.
        const double M11 = m1 * l1 * l1 + m2 * (l1 * l1 + l2 * l2 + 2 * l1 * l2 * std::cos(q2));
        const double M12 = m2 * (l2 * l2 + l1 * l2 * std::cos(q2));
        const double M22 = m2 * l2 * l2;
        // Factor of the velocity-dependent torques, zero when the rods are in line. In the second
        // case 2 u1 u2 + u2^2 = -6 + 4 = -2, so joint 1 gets +2h, while joint 2 gets u1^2 h =
        // 2.25h.
        const double h = m2 * l1 * l2 * std::sin(q2);
        const double tau1 = M11 * a1 + M12 * a2 - h * (2 * u1 * u2 + u2 * u2) + (m1 + m2) * g * l1 * std::sin(q1) +
                            m2 * g * l2 * std::sin(q1 + q2);
        const double tau2 = M12 * a1 + M22 * a2 + h * u1 * u1 + m2 * g * l2 * std::sin(q1 + q2);
        const SimTK::Vector r = residualAt(model, {q1, q2}, {u1, u2}, {a1, a2});
        EXPECT_NEAR(r[0], tau1, 1e-10);
        EXPECT_NEAR(r[1], tau2, 1e-10);
    }
}

TEST(PendulumMechanics, ReversedPinMeasuresTheAngleFromChildToParent) {
    Model forward(dataPath("models/double_pendulum.osim"));
    Model reversed(dataPath("models/double_pendulum_testReverse.osim"));
    forward.initSystem();
    reversed.initSystem();
    const double q1 = 0.3, q2 = 0.7, u1 = 1.5, u2 = -2.0, a1 = 0.4, a2 = 3.0;
    const SimTK::Vector rf = residualAt(forward, {q1, q2}, {u1, u2}, {a1, a2});
    // The same motion described by the reversed pin: its angle, rate and acceleration all change
    // sign, and so does the torque, because torque times rate must give the same power. The first
    // pin is not reversed and its torque stays as it is.
    const SimTK::Vector rr = residualAt(reversed, {q1, -q2}, {u1, -u2}, {a1, -a2});
    EXPECT_NEAR(rr[0], rf[0], 1e-10);
    EXPECT_NEAR(rr[1], -rf[1], 1e-10);
    // Reads the default state that residualAt has just filled and realized, so this must come
    // after both residual calls. Equal origins show that the two models really stood in the same
    // pose.
    const auto origin = [](Model& m) {
        const SimTK::State& s = m.getMultibodySystem().getDefaultState();
        return m.getMatterSubsystem().getMobilizedBody(m.getBodySet().get("rod2").getIndex()).getBodyOriginLocation(s);
    };
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(origin(reversed)[i], origin(forward)[i], 1e-12);
}

// ---------------------------------------------------------------------------------------------

TEST_F(OwnModels, CustomJointLinearInOneCoordinateMovesAsThePinOrSliderItEquals) {
    // The simple and the custom joint of a case must give q the same meaning in the same order,
    // because one vector is used for both models.
    struct Case {
        const char* label;
        std::string simple, custom;
        std::vector<double> q;
    };
    // Rotation axes that a simple joint lacks are written without a function, and these must add
    // nothing. In the planar case the turning axis is Z but sits in the first rotation slot, so
    // the slot names do not fix the direction.
    const std::vector<Case> cases = {
        {"pin", simpleJoint("PinJoint", {"q"}),
         customJoint({"q"}, {axis("rotation1", "", "1 0 0"), axis("rotation2", "", "0 1 0"),
                             axis("rotation3", "q", "0 0 1")}),
         {0.7}},
        {"slider", simpleJoint("SliderJoint", {"q"}), customJoint({"q"}, {axis("translation1", "q", "1 0 0")}), {-0.35}},
        {"universal", simpleJoint("UniversalJoint", {"a", "b"}),
         customJoint({"a", "b"}, {axis("rotation1", "a", "1 0 0"), axis("rotation2", "b", "0 1 0"),
                                  axis("rotation3", "", "0 0 1")}),
         {0.6, -0.9}},
        {"planar", simpleJoint("PlanarJoint", {"rz", "tx", "ty"}),
         customJoint({"rz", "tx", "ty"}, {axis("rotation1", "rz", "0 0 1"), axis("rotation2", "", "1 0 0"),
                                          axis("rotation3", "", "0 1 0"), axis("translation1", "tx", "1 0 0"),
                                          axis("translation2", "ty", "0 1 0")}),
         {1.1, 0.25, -0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto simple = load(doc(body(c.simple)));
        auto custom = load(doc(body(c.custom)));
        const auto [xs, gs] = poseAt(*simple, c.q);
        const auto [xc, gc] = poseAt(*custom, c.q);
        // The simple joint's transforms are repacked as Pose because expectPose wants its
        // reference in that form. X_FM is compared on its own first, so a fault in the joint
        // motion can be told from one in the joint frames.
        Pose ps{xs.R().asMat33(), xs.p()}, pg{gs.R().asMat33(), gs.p()};
        expectPose(xc, ps, 1e-12, "X_FM");
        expectPose(gc, pg, 1e-12, "X_GB");
        // Non-zero speeds and accelerations bring the velocity terms and the inertia into the
        // comparison, which equal poses alone would not check.
        std::vector<double> u(c.q.size(), 0.5), a(c.q.size(), -1.5);
        const SimTK::Vector rs = residualAt(*simple, c.q, u, a), rc = residualAt(*custom, c.q, u, a);
        for (int i = 0; i < rs.size(); ++i) EXPECT_NEAR(rc[i], rs[i], 1e-10) << i;
    }
}

TEST_F(OwnModels, BodyPoseIsParentFrameTimesJointTimesInverseChildFrame) {
    // Pin about Z and slider along X composed by hand: X_GB = X_PF * X_FM(q) * X_BM^-1.
    auto pin = load(doc(body(simpleJoint("PinJoint", {"q"}))));
    const double q = 0.7;
    // The parent is ground, so the chain begins with kXPF and needs no parent pose in front of it.
    // The pin adds a turn about Z of F and no shift.
    expectPose(poseAt(*pin, {q}).second, kXPF * Pose{rot(SimTK::Vec3(0, 0, 1), q), SimTK::Vec3(0)} * kXBM.inverse(),
               1e-12, "pin");
    auto slider = load(doc(body(simpleJoint("SliderJoint", {"q"}))));
    expectPose(poseAt(*slider, {q}).second, kXPF * Pose{identity().R, SimTK::Vec3(q, 0, 0)} * kXBM.inverse(), 1e-12,
               "slider");
}

TEST_F(OwnModels, CustomJointRotationsAreSuccessiveAndTranslationsAreNotRotated) {
    const std::string oblique = "0.3 0.8 -0.2";  // normalised on reading
    auto m = load(doc(body(customJoint(
        {"r1", "r2", "t1", "t2"},
        {axis("rotation1", "r1", "0 0 1"), axis("rotation2", "r2", oblique), axis("rotation3", "", "0 1 0"),
         axis("translation1", "t1", "1 0 0"), axis("translation2", "t2", "0.2 1 0"), axis("translation3", "", "0 0 1")}))));
    const double r1 = 0.8, r2 = -0.5, t1 = 0.3, t2 = -0.6;
    // a2 can stay as written because rot normalises its axis. The translation direction has no
    // such step and is divided here by its length, the root of 0.2^2 + 1^2 = 1.04.
    const SimTK::Vec3 a2(0.3, 0.8, -0.2), a5 = SimTK::Vec3(0.2, 1, 0) / std::sqrt(1.04);
    // The second rotation axis is carried along by the first, hence the product in this order. The
    // translations are summed in the axes of F and are not multiplied by the rotation.
    const Pose expected{rot(SimTK::Vec3(0, 0, 1), r1) * rot(a2, r2), t1 * SimTK::Vec3(1, 0, 0) + t2 * a5};
    expectPose(poseAt(*m, {r1, r2, t1, t2}).first, expected, 1e-12, "X_FM");
}

TEST_F(OwnModels, FreeJointTranslatesInTheRotatedFrameAndBallJointUsesBodyFixedXYZ) {
    // Three angles followed by three translations, the order in which both six-coordinate joints
    // below take them.
    const std::vector<double> q = {0.4, -0.3, 1.1, 0.2, -0.5, 0.7};
    const SimTK::Mat33 R = xyz(SimTK::Vec3(q[0], q[1], q[2]));
    const SimTK::Vec3 t(q[3], q[4], q[5]);

    auto free = load(doc(body(simpleJoint("FreeJoint", {"rx", "ry", "rz", "tx", "ty", "tz"}))));
    EXPECT_EQ(free->getNumCoordinates(), 6);
    EXPECT_EQ(free->getNumSpeeds(), 6);
    // The free joint moves along its own turned axes, so its shift in F is R * t. The custom joint
    // below gets the same q but its shift is plain t, which is the difference a conversion between
    // the two has to allow for.
    expectPose(poseAt(*free, q).second, kXPF * Pose{R, R * t} * kXBM.inverse(), 1e-12, "free");

    auto custom = load(doc(body(customJoint(
        {"rx", "ry", "rz", "tx", "ty", "tz"},
        {axis("rotation1", "rx", "1 0 0"), axis("rotation2", "ry", "0 1 0"), axis("rotation3", "rz", "0 0 1"),
         axis("translation1", "tx", "1 0 0"), axis("translation2", "ty", "0 1 0"), axis("translation3", "tz", "0 0 1")}))));
    expectPose(poseAt(*custom, q).second, kXPF * Pose{R, t} * kXBM.inverse(), 1e-12, "custom");

    auto ball = load(doc(body(simpleJoint("BallJoint", {"a", "b", "c"}))));
    EXPECT_EQ(ball->getNumCoordinates(), 3);
    EXPECT_EQ(ball->getNumSpeeds(), 3);
    expectPose(poseAt(*ball, {q[0], q[1], q[2]}).second, kXPF * Pose{R, SimTK::Vec3(0)} * kXBM.inverse(), 1e-12, "ball");

    // Unnamed free-joint coordinates take the joint's name.
    auto unnamed = load(doc(body("<FreeJoint name=\"fj\"><parent_body>ground</parent_body></FreeJoint>")));
    EXPECT_EQ(unnamed->getCoordinateSet()[0]->getName(), "fj_xRotation");
    EXPECT_EQ(unnamed->getCoordinateSet()[5]->getName(), "fj_zTranslation");

    // Without Euler angles the rotation is a quaternion: four q for three u.
    auto quaternion = load(doc(body(simpleJoint("BallJoint", {"a", "b", "c"}, "<use_euler_angles>false</use_euler_angles>"))));
    EXPECT_EQ(quaternion->getNumCoordinates(), 4);
    EXPECT_EQ(quaternion->getNumSpeeds(), 3);
    EXPECT_EQ(quaternion->getNumStates(), 7);
}

TEST_F(OwnModels, SliderResidualIsMassTimesAccelerationMinusGravityAlongItsAxis) {
    // Axis X of F is turned 0.4 rad about ground Z: gravity's component along it is -g sin 0.4.
    const std::string joint = "<SliderJoint name=\"j\"><parent_body>ground</parent_body><orientation_in_parent>0 0 0.4"
                              "</orientation_in_parent>" + coordinates({"x"}) + "</SliderJoint>";
    auto m = load(doc(body(joint, 3.0), "0 -9.81 0"));
    // The body slides without turning, so neither its mass centre, its inertia nor the speed of
    // 1.0 enters. With a = 2 the force is 6 + 29.43 * sin 0.4, about 17.46.
    for (double a : {0.0, 2.0})
        EXPECT_NEAR(residualAt(*m, {0.3}, {1.0}, {a})[0], 3.0 * a + 3.0 * 9.81 * std::sin(0.4), 1e-10);
}

TEST_F(OwnModels, InertiaAboutTheMassCentreIsShiftedToTheBodyOrigin) {
    // A pin through the body origin whose axis, in body axes, is n = R_BM z. Without gravity and
    // at rest, tau = n' I_o n qdd, with I_o = I_c + m (|c|^2 1 - c c') from the file's values.
    const double m = 2.5;
    const SimTK::Vec3 c(0.05, -0.3, 0.02);
    // The full symmetric tensor about the mass centre, with each product of inertia entered on
    // both sides of the diagonal. The numbers, like m and c above, repeat those in the XML text
    // and must be kept equal to them.
    const SimTK::Mat33 Ic(0.1, 0.01, -0.004,  //
                          0.01, 0.05, 0.006,   //
                          -0.004, 0.006, 0.08);
    const std::string xml =
        "<Body name=\"b\"><mass>2.5</mass><mass_center>0.05 -0.3 0.02</mass_center><inertia_xx>0.1</inertia_xx>"
        "<inertia_yy>0.05</inertia_yy><inertia_zz>0.08</inertia_zz><inertia_xy>0.01</inertia_xy>"
        "<inertia_xz>-0.004</inertia_xz><inertia_yz>0.006</inertia_yz><Joint><PinJoint name=\"j\"><parent_body>ground"
        "</parent_body><orientation>0.3 0.2 0.1</orientation>" + coordinates({"q"}) + "</PinJoint></Joint></Body>";
    auto model = load(doc(xml, "0 0 0"));
    // Parallel-axis shift from the mass centre to the body origin. For the first entry, c.c =
    // 0.0929 and c_x^2 = 0.0025, so Io(0,0) = 0.1 + 2.5 * 0.0904 = 0.326.
    SimTK::Mat33 Io = Ic;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Io(i, j) += m * ((i == j ? ~c * c : 0.0) - c[i] * c[j]);
    // The pin turns about the Z axis shared by F and M, so the axis stays fixed in the body. That
    // is why the angle of 0.4 passed below does not change the result.
    const SimTK::Vec3 n = xyz(SimTK::Vec3(0.3, 0.2, 0.1)) * SimTK::Vec3(0, 0, 1);
    EXPECT_NEAR(residualAt(*model, {0.4}, {0.0}, {2.0})[0], (~n * (Io * n)) * 2.0, 1e-12);
}

TEST_F(OwnModels, CustomJointCoordinatesTakeOrderAndMotionTypeFromTheirFirstAxis) {
    // Declared c, b, a; first named are a (rotation1), b (rotation3), c (translation1). b also
    // drives translation2, yet stays rotational.
    auto m = load(doc(body(customJoint(
        {"c", "b", "a"},
        {axis("rotation1", "a", "1 0 0"), axis("rotation2", "", "0 1 0"), axis("rotation3", "b", "0 0 1"),
         axis("translation1", "c", "1 0 0"), axis("translation2", "b", "0 1 0")}))));
    const CoordinateSet& cs = m->getCoordinateSet();
    // Asserted rather than expected, because the lines below index the set up to 2.
    ASSERT_EQ(cs.getSize(), 3);
    EXPECT_EQ(cs[0]->getName(), "a");
    EXPECT_EQ(cs[1]->getName(), "b");
    EXPECT_EQ(cs[2]->getName(), "c");
    EXPECT_EQ(cs[1]->getMotionType(), Coordinate::Rotational);
    EXPECT_EQ(cs[2]->getMotionType(), Coordinate::Translational);
    // q follows that order: q2 is c, the translation along X.
    const SimTK::Transform x = poseAt(*m, {0.0, 0.0, 0.25}).first;
    EXPECT_NEAR(x.p()[0], 0.25, 1e-14);
    EXPECT_NEAR(x.p()[1], 0.0, 1e-14);
}

// ---------------------------------------------------------------------------------------------
// subject01: body poses composed by hand from the file.

namespace {

// The test's own reading of a CustomJoint of the file.
struct HandAxis {
    // The name of the function element in the file, which decides what a and b hold. For a linear
    // function a is slope and intercept, for a spline a and b are the knots and their values, and
    // a constant uses value instead.
    std::string type;
    std::vector<double> a, b;  // coefficients, or spline x and y
    double value = 0;
    std::vector<std::string> coords;
    // Kept as written in the file, not normalised. Whoever uses it must normalise it: rot does so
    // itself, jointPose does so for translations.
    SimTK::Vec3 dir;
};
// The axes stand in file order, and jointPose relies on the first three being rotations and the
// last three translations.
struct HandJoint {
    std::string parent;
    Pose XPF, XBM;
    HandAxis axes[6];
};

// Reads numbers separated by white space and stops at the first text that is not a number. An
// empty element gives an empty vector.
std::vector<double> nums(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// Natural cubic spline through (x, y), evaluated inside its knots.
double naturalSpline(const std::vector<double>& x, const std::vector<double>& y, double t) {
    // Expects increasing knots and at least two of them. With exactly two there is no interior
    // knot, the second derivatives in M stay zero and the result is a straight line.
    const int n = static_cast<int>(x.size());
    std::vector<double> M(n, 0.0), c(n, 0.0), d(n, 0.0);
    // Tridiagonal system for the second derivatives, M0 = Mn-1 = 0 (Thomas algorithm).
    for (int i = 1; i < n - 1; ++i) {
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        // Elimination step. The lower-neighbour term is dropped for i = 1 because M0 is zero. For
        // x = 0, 1, 2 and y = 0, 1, 0 the diagonal is 4 and d[1] = 6 * (-1 - 1) / 4 = -3.
        const double diag = 2 * (h0 + h1) - (i > 1 ? h0 * c[i - 1] : 0.0);
        c[i] = h1 / diag;
        d[i] = (6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0) - (i > 1 ? h0 * d[i - 1] : 0.0)) / diag;
    }
    // Back substitution has to run downwards, since each value needs the one above it. The last
    // interior knot has the zero end value as its neighbour.
    for (int i = n - 2; i >= 1; --i) M[i] = d[i] - c[i] * (i + 1 < n - 1 ? M[i + 1] : 0.0);
    // Finds the interval that holds t. The search stops at the last interval, so k + 1 is a valid
    // index even when t equals the last knot.
    int k = 0;
    while (k < n - 2 && t > x[k + 1]) ++k;
    // A and B are the weights of the two knots and add up to 1, so at a knot the cubic terms
    // vanish and the value is y itself. In the example above with t = 0.5, both are 0.5 and the
    // result is 0.5 + 0.1875 = 0.6875.
    const double h = x[k + 1] - x[k], A = (x[k + 1] - t) / h, B = (t - x[k]) / h;
    return A * y[k] + B * y[k + 1] + ((A * A * A - A) * M[k] + (B * B * B - B) * M[k + 1]) * h * h / 6;
}

// Value of one axis at the pose q, which is keyed by coordinate name. The lookup throws if the
// axis names no coordinate or one that is missing from q; constants return before it. A function
// type not handled here fails the test instead of counting silently as zero.
double axisValue(const HandAxis& ax, const std::map<std::string, double>& q) {
    if (ax.type == "Constant") return ax.value;
    const double x = q.at(ax.coords.at(0));
    if (ax.type == "LinearFunction") return ax.a[0] * x + ax.a[1];
    if (ax.type == "NaturalCubicSpline") return naturalSpline(ax.a, ax.b, x);
    ADD_FAILURE() << "function type " << ax.type;
    return 0;
}

// Collects one body's custom joint straight from the XML, so that the expected pose shares no
// reading code with the model. An unknown body fails the test and returns an empty joint.
HandJoint readJoint(pugi::xml_node bodySet, const std::string& bodyName) {
    for (pugi::xml_node b : bodySet.children("Body")) {
        if (b.attribute("name").value() != bodyName) continue;
        pugi::xml_node j = b.child("Joint").child("CustomJoint");
        HandJoint h;
        h.parent = j.child("parent_body").child_value();
        // The parent name serves as a key into the map of ground poses, so spaces around it in the
        // file must go. An empty name stays empty.
        h.parent.erase(0, h.parent.find_first_not_of(' '));
        h.parent.erase(h.parent.find_last_not_of(' ') + 1);
        const auto v3 = [&](const char* tag) {
            const auto v = nums(j.child(tag).child_value());
            return SimTK::Vec3(v[0], v[1], v[2]);
        };
        h.XPF = {xyz(v3("orientation_in_parent")), v3("location_in_parent")};
        h.XBM = {xyz(v3("orientation")), v3("location")};
        pugi::xml_node st = j.child("SpatialTransform");
        int i = 0;
        for (auto a = st.children("TransformAxis").begin(); a != st.children("TransformAxis").end(); ++a, ++i) {
            HandAxis& ax = h.axes[i];
            const auto d = nums(a->child("axis").child_value());
            ax.dir = SimTK::Vec3(d[0], d[1], d[2]);
            std::istringstream names(a->child("coordinates").child_value());
            for (std::string n; names >> n;) ax.coords.push_back(n);
            // Takes the first child that is an element. Text or comment nodes inside the function
            // tag may come before it and would otherwise be taken for the function type.
            pugi::xml_node f = a->child("function").find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
            ax.type = f.name();
            if (ax.type == "Constant") ax.value = nums(f.child("value").child_value())[0];
            if (ax.type == "LinearFunction") ax.a = nums(f.child("coefficients").child_value());
            if (ax.type == "NaturalCubicSpline") {
                ax.a = nums(f.child("x").child_value());
                ax.b = nums(f.child("y").child_value());
            }
        }
        // jointPose reads all six slots, so a joint with fewer axes in the file would leave some
        // of them without a direction.
        EXPECT_EQ(i, 6) << bodyName;
        return h;
    }
    ADD_FAILURE() << "no body " << bodyName;
    return {};
}

// The body's pose in its parent, not in ground: the caller multiplies it onto the parent's ground
// pose. Rotations are chained in order, translations are summed along the fixed axes of F.
Pose jointPose(const HandJoint& h, const std::map<std::string, double>& q) {
    SimTK::Mat33 R = identity().R;
    SimTK::Vec3 p(0);
    for (int i = 0; i < 3; ++i) R = R * rot(h.axes[i].dir, axisValue(h.axes[i], q));
    for (int i = 3; i < 6; ++i) p += axisValue(h.axes[i], q) * (h.axes[i].dir / h.axes[i].dir.norm());
    return h.XPF * Pose{R, p} * h.XBM.inverse();
}

}  // namespace

TEST(Subject01Mechanics, BodyOriginsAtAPoseEqualThoseComposedFromTheFile) {
    const std::string file = dataPath("subject01_walk/subject01.osim");
    Model model(file);
    SimTK::State& s = model.initSystem();
    std::map<std::string, double> q;
    const CoordinateSet& cs = model.getCoordinateSet();
    for (int k = 0; k < cs.getSize(); ++k) {
        // A pose well inside every range, different for each coordinate.
        const Coordinate& c = *cs[k];
        // Limits very wide ranges to one unit either side of zero, then moves at most 0.35 of the
        // span from its middle. A range of -2 to 0.5 becomes -1 to 0.5, and the value lies between
        // -0.775 and 0.275. The factor 1.7 k spreads the coordinates over the sine.
        const double lo = std::max(c.getRangeMin(), -1.0), hi = std::min(c.getRangeMax(), 1.0);
        q[c.getName()] = 0.5 * (lo + hi) + 0.35 * (hi - lo) * std::sin(1.7 * k + 0.3);
        c.setValue(s, q[c.getName()], false);
    }
    // Realized once, after the loop has set all coordinates, because each change of a value
    // invalidates the positions.
    model.getMultibodySystem().realize(s, SimTK::Stage::Position);

    pugi::xml_document xml;  // pugixml's own reading of the file, not the layer's
    ASSERT_TRUE(xml.load_file(file.c_str()));
    pugi::xml_node bodySet = xml.document_element().child("Model").child("BodySet").child("objects");
    std::map<std::string, Pose> ground;
    ground["ground"] = identity();
    // Parents must come before their children in this list, because the pose of a body is built on
    // that of its parent and ground.at throws if the parent has not been composed yet.
    for (const char* name : {"pelvis", "femur_r", "tibia_r", "talus_r", "calcn_r", "femur_l", "tibia_l", "talus_l",
                             "torso"}) {
        const HandJoint h = readJoint(bodySet, name);
        ground[name] = ground.at(h.parent) * jointPose(h, q);
        const SimTK::MobilizedBody& mb = model.getMatterSubsystem().getMobilizedBody(model.getBodySet().get(name).getIndex());
        expectPose(mb.getBodyTransform(s), ground[name], 1e-12, name);
    }
    // The knee's spline translations matter: the tibia origin is not at the femur origin.
    EXPECT_GT((ground["tibia_r"].p - ground["femur_r"].p).norm(), 0.3);
}

TEST(Subject01Mechanics, AtRestTheResidualAlongPelvisTyCarriesTheWholeWeight) {
    const std::string file = dataPath("subject01_walk/subject01.osim");
    Model model(file);
    model.initSystem();
    // Total mass from the file's own <mass> elements (README: 72.6 kg).
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(file.c_str()));
    double total = 0;
    for (pugi::xml_node b : xml.document_element().child("Model").child("BodySet").child("objects").children("Body"))
        total += nums(b.child("mass").child_value())[0];
    EXPECT_NEAR(total, 72.6, 0.05);
    EXPECT_NEAR(model.getTotalMass(), total, 1e-12);

    // Only the speeds are set to zero; the pose is the default one. Together with the zero
    // accelerations below, no inertia or velocity term is left in the residual.
    SimTK::State& s = model.updMultibodySystem().updDefaultState();
    s.updU() = 0;
    model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
    SimTK::Vector r;
    // The zero acceleration vector has 23 entries and must match the number of speeds of this
    // model. It would have to change if the model gained or lost a coordinate.
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, model.getMultibodySystem().getMobilityForces(s, SimTK::Stage::Dynamics),
        model.getMultibodySystem().getRigidBodyForces(s, SimTK::Stage::Dynamics), SimTK::Vector(23, 0.0), r);
    const CoordinateSet& cs = model.getCoordinateSet();
    // The place of a coordinate in the set is used as its index in the residual, so the set must
    // follow the order of the speeds. For 72.6 kg the expected value is about 712 N, positive
    // because it is the force that holds the body up.
    EXPECT_NEAR(r[cs.getIndex("pelvis_ty")], total * 9.80665, 1e-9);
    EXPECT_NEAR(r[cs.getIndex("pelvis_tx")], 0.0, 1e-9);
    EXPECT_NEAR(r[cs.getIndex("pelvis_tz")], 0.0, 1e-9);
}

// -- Mobilizers: built-in ones where they are exact, our own elsewhere --------------------------
// Each build of a custom joint must give the residuals of Simbody's function-based mobilizer,
// which follows the joint's definition axis by axis.

namespace {

using MobilizerType = CustomJoint::MobilizerType;

// Must run after the model is read and before initSystem, as loadWith does, so that the choice is
// in place when the system is built. The bodies are walked because they give access to changeable
// joints. The count is then compared with the joint set, so that no custom joint silently keeps
// another mobilizer and makes a comparison meaningless.
void useMobilizers(Model& model, MobilizerType type) {
    int set = 0;
    for (int i = 0; i < model.getBodySet().getSize(); ++i) {
        Body& b = model.updBodySet().get(i);
        if (!b.hasJoint()) continue;
        if (auto* joint = dynamic_cast<CustomJoint*>(&b.updJoint())) joint->setMobilizerType(type), ++set;
    }
    int custom = 0;
    for (int j = 0; j < model.getJointSet().getSize(); ++j) custom += model.getJointSet().get(j).isKindOf("CustomJoint");
    // ASSERT returns from this function, which is why it is void. The caller still goes on, with
    // the test already marked as failed.
    ASSERT_EQ(set, custom) << "every custom joint of the model is reached through its body";
}

// The loader of the comparisons below: the same file is loaded once for each mobilizer type, so
// the models differ in nothing but how their custom joints are built.
std::unique_ptr<Model> loadWith(const std::string& file, MobilizerType type) {
    std::ostringstream sink;
    // Points std::cout at a local buffer while loading. The old buffer must be put back before
    // sink is destroyed, or later output would go to a buffer that no longer exists.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());  // muscles and unbuilt forces are reported
    auto model = std::make_unique<Model>(file);
    useMobilizers(*model, type);
    model->initSystem();
    std::cout.rdbuf(old);
    return model;
}

/** The largest difference between the residuals of the two models over random states (the
 * same Q, U and UDot in both). */
double largestResidualDifference(Model& a, Model& b, int states, unsigned seed) {
    if (a.getMultibodySystem().getDefaultState().getNU() == 0) return 0;  // nothing moves
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double largest = 0;
    for (int n = 0; n < states; ++n) {
        const int nq = a.getMultibodySystem().getDefaultState().getNQ();
        const int nu = a.getMultibodySystem().getDefaultState().getNU();
        std::vector<double> q(nq), u(nu), udot(nu);
        // Angles in radians and lengths in metres are both drawn from -1 to 1, speeds from -2 to 2
        // and accelerations from -5 to 5. The larger rates give the velocity terms weight in the
        // residual.
        for (double& v : q) v = unit(random);
        for (double& v : u) v = 2 * unit(random);
        for (double& v : udot) v = 5 * unit(random);
        const SimTK::Vector ra = residualAt(a, q, u, udot), rb = residualAt(b, q, u, udot);
        // Different sizes mean that the models do not have the same speeds. Infinity then fails
        // the upper bound of the caller without comparing entries that do not belong together.
        if (ra.size() != rb.size()) return SimTK::Infinity;
        for (int i = 0; i < ra.size(); ++i) {
            const double d = std::abs(ra[i] - rb[i]);
            // Needed because std::max(largest, d) keeps largest when d is NaN, which would hide
            // the bad value. A returned NaN makes the caller's less-or-equal check false.
            if (!std::isfinite(d)) return SimTK::NaN;  // fails every bound
            largest = std::max(largest, d);
        }
    }
    return largest;
}

/** The largest difference between the ground poses of the two models' bodies (the same
 * bodies in the same order) over random q. */
double largestPoseDifference(Model& a, Model& b, int states, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // These are copies, so unlike the residual comparison this one leaves the default states of
    // both models as they were.
    SimTK::State sa = a.getMultibodySystem().getDefaultState(), sb = b.getMultibodySystem().getDefaultState();
    if (sa.getNQ() != sb.getNQ()) return SimTK::Infinity;
    double largest = 0;
    for (int n = 0; n < states; ++n) {
        // One random number goes into both states, so the two models stand at exactly the same q.
        for (int i = 0; i < sa.getNQ(); ++i) sa.updQ()[i] = sb.updQ()[i] = unit(random);
        a.getMultibodySystem().realize(sa, SimTK::Stage::Position);
        b.getMultibodySystem().realize(sb, SimTK::Stage::Position);
        // Starts at 1 because mobilized body 0 is ground, whose pose is the identity in both
        // models.
        for (SimTK::MobilizedBodyIndex i(1); i < a.getMatterSubsystem().getNumBodies(); ++i) {
            const SimTK::Transform& Xa = a.getMatterSubsystem().getMobilizedBody(i).getBodyTransform(sa);
            const SimTK::Transform& Xb = b.getMatterSubsystem().getMobilizedBody(i).getBodyTransform(sb);
            const SimTK::Mat33 dR = Xa.R().asMat33() - Xb.R().asMat33();
            largest = std::max(largest, SimTK::max(SimTK::abs(Xa.p() - Xb.p())));
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(dR(r, k)));
        }
    }
    return largest;
}

// Like axis, but with a free slope and intercept, written in that order. A slope of -1 turns the
// axis round and an intercept shifts the zero, and the cases use both to see which built-in
// mobilizer is still accepted.
std::string linearAxis(const std::string& name, const std::string& coordinate, const std::string& direction,
                       double slope, double intercept) {
    return "<TransformAxis name=\"" + name + "\"><axis>" + direction +
           "</axis><function><LinearFunction><coefficients>" + std::to_string(slope) + " " +
           std::to_string(intercept) + "</coefficients></LinearFunction></function><coordinates>" + coordinate +
           "</coordinates></TransformAxis>";
}
// An axis that adds a fixed amount and names no coordinate, so it moves the frames of the joint
// without adding a degree of freedom.
std::string constantAxis(const std::string& name, const std::string& direction, double value) {
    return "<TransformAxis name=\"" + name + "\"><axis>" + direction + "</axis><function><Constant><value>" +
           std::to_string(value) + "</value></Constant></function></TransformAxis>";
}
// The knots reach from -2 to 2, while the comparisons draw q from -1 to 1, so the spline is
// evaluated well inside them even with the small steps of the finite differences.
std::string splineAxis(const std::string& name, const std::string& coordinate, const std::string& direction) {
    return "<TransformAxis name=\"" + name + "\"><axis>" + direction +
           "</axis><function><NaturalCubicSpline><x>-2 -1 0 1 2</x><y>0.01 -0.02 0.03 0.0 -0.04</y>"
           "</NaturalCubicSpline></function><coordinates>" + coordinate + "</coordinates></TransformAxis>";
}
// Takes the joint text by value and inserts the element right behind the parent. It relies on the
// closing parent_body tag being present, which customJoint writes.
std::string reversed(std::string joint) {
    const std::string tag = "</parent_body>";
    return joint.insert(joint.find(tag) + tag.size(), "<reverse>true</reverse>");
}

/** The largest difference between the bodies' velocities and accelerations in ground and their
 * central differences along a path q(t) = q + t·u + t²/2·udot, over random states: what each
 * mobilizer's H and H-dot must give for its own transform. */
double largestKinematicInconsistency(Model& model, int states, unsigned seed) {
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    const SimTK::SimbodyMatterSubsystem& matter = model.getMatterSubsystem();
    SimTK::State s = system.getDefaultState();
    // n is also used for the speeds and accelerations below. The check therefore needs as many q
    // as u, with each u the time derivative of its q, and does not suit joints that use
    // quaternions. nb counts ground as well.
    const int n = s.getNQ(), nb = matter.getNumBodies();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Kinematics {
        std::vector<SimTK::Transform> X;
        std::vector<SimTK::SpatialVec> V;
    };
    // Moves the shared state to the given q and u and records each body except ground. The state
    // stays there afterwards, which the acceleration call below depends on.
    auto at = [&](const SimTK::Vector& q, const SimTK::Vector& u) {
        s.updQ() = q;
        s.updU() = u;
        system.realize(s, SimTK::Stage::Velocity);
        Kinematics k;
        for (SimTK::MobilizedBodyIndex b(1); b < nb; ++b) {
            k.X.push_back(matter.getMobilizedBody(b).getBodyTransform(s));
            k.V.push_back(matter.getMobilizedBody(b).getBodyVelocity(s));
        }
        return k;
    };
    double largest = 0;
    auto compare = [&](const SimTK::Vec3& a, const SimTK::Vec3& e) { largest = std::max(largest, SimTK::max(SimTK::abs(a - e))); };
    for (int k = 0; k < states; ++k) {
        SimTK::Vector q(n), u(n), udot(n);
        for (int i = 0; i < n; ++i) q[i] = unit(random), u[i] = 2 * unit(random), udot[i] = 5 * unit(random);
        // Two step sizes: h for differences of poses, which give velocities, and h2 for
        // differences of velocities, which give accelerations.
        const double h = 1e-5, h2 = 1e-4;
        // The three evaluations run in this order, and here must come last. It leaves s at (q, u),
        // the state from which calcBodyAccelerationFromUDot takes its positions and velocities on
        // the lines that follow.
        const Kinematics plus = at(q + h * u, u), minus = at(q - h * u, u), here = at(q, u);
        SimTK::Vector_<SimTK::SpatialVec> A;
        matter.calcBodyAccelerationFromUDot(s, udot, A);
        // Both ends lie on the same path at the times +h2 and -h2, so the udot term of q has the
        // same sign in both while the speed term changes sign.
        const Kinematics later = at(q + h2 * u + 0.5 * h2 * h2 * udot, u + h2 * udot);
        const Kinematics earlier = at(q - h2 * u + 0.5 * h2 * h2 * udot, u - h2 * udot);
        // The recorded lists begin with the first body after ground, whereas A starts with ground.
        // Entry b therefore belongs to A[b + 1].
        for (int b = 0; b + 1 < nb; ++b) {
            const SimTK::Mat33 RDot = (plus.X[b].R().asMat33() - minus.X[b].R().asMat33()) / (2 * h);
            // The derivative of a rotation times its transpose is the cross-product matrix of the
            // angular velocity in ground. The vector is read from W(2,1), W(0,2) and W(1,0); a
            // turn about Z at rate w puts w in W(1,0).
            const SimTK::Mat33 W = RDot * ~here.X[b].R().asMat33();  // [w]×
            compare(here.V[b][0], SimTK::Vec3(W(2, 1), W(0, 2), W(1, 0)));
            compare(here.V[b][1], (plus.X[b].p() - minus.X[b].p()) / (2 * h));
            compare(A[b + 1][0], (later.V[b][0] - earlier.V[b][0]) / (2 * h2));
            compare(A[b + 1][1], (later.V[b][1] - earlier.V[b][1]) / (2 * h2));
        }
    }
    return largest;
}

}  // namespace

TEST_F(OwnModels, CustomJointsTakeTheBuiltInMobilizerThatIsExactAndAllBuildsGiveOneResidual) {
    const std::string oblique = "0.3 0.8 -0.2";
    struct Case {
        const char* expected;
        std::string joint;
        // Simbody's function-based mobilizer leaves a constant rotation out of the axes that
        // follow it when it forms their velocities (not out of the pose): the residuals it gives
        // then belong to no motion of the joint, and only kinematic consistency can judge.
        bool functionBasedSound = true;
    };
    // Each case gives the mobilizer name expected from the cheapest build. The accepted gimbals
    // have perpendicular axes in a right-handed order, such as z, x, y or z, -x, -y. The later
    // cases each break such a condition: a slope of 2, a coordinate without an axis, or a second
    // axis that is not perpendicular to the first.
    const std::vector<Case> cases = {
        {"Pin", customJoint({"q"}, {constantAxis("rotation1", "1 0 0", 0.3), axis("rotation2", "q", oblique),
                                    constantAxis("rotation3", "0 0 1", -0.2), constantAxis("translation2", "0 1 0", 0.1)}),
         false},
        {"Pin", customJoint({"q"}, {linearAxis("rotation1", "q", "0 0 1", -1, 0.4), constantAxis("rotation3", "1 0 0", 0.3),
                                    constantAxis("translation1", "1 0 0", -0.1)})},
        {"Slider", customJoint({"q"}, {constantAxis("rotation2", "0 1 0", 0.5), axis("translation1", "q", oblique)})},
        {"Universal", customJoint({"a", "b"}, {linearAxis("rotation1", "a", "0 1 0", -1, 0.2), axis("rotation2", "b", "0 0 1")})},
        {"Gimbal", customJoint({"a", "b", "c"}, {axis("rotation1", "a", "0 0 1"), axis("rotation2", "b", "1 0 0"),
                                                 axis("rotation3", "c", "0 1 0")})},
        {"Gimbal", customJoint({"a", "b", "c"}, {axis("rotation1", "a", "0 0 1"), axis("rotation2", "b", "-1 0 0"),
                                                 axis("rotation3", "c", "0 -1 0")})},
        {"Translation", customJoint({"x", "y", "z"}, {constantAxis("rotation1", "0 0 1", 0.2), axis("translation1", "x", "0 1 0"),
                                                      axis("translation2", "y", "0 0 1"), axis("translation3", "z", "1 0 0")})},
        {"Cylinder", customJoint({"r", "t"}, {axis("rotation1", "r", oblique), axis("translation1", "t", oblique)})},
        {"Planar", customJoint({"r", "x", "y"}, {axis("rotation1", "r", "0 0 1"), axis("translation1", "x", "1 0 0"),
                                                 linearAxis("translation2", "y", "0 1 0", 1, 0.05)})},
        {"Bushing", customJoint({"a", "b", "c", "x", "y", "z"},
                                {axis("rotation1", "a", "1 0 0"), axis("rotation2", "b", "0 1 0"), axis("rotation3", "c", "0 0 1"),
                                 axis("translation1", "x", "1 0 0"), axis("translation2", "y", "0 1 0"),
                                 axis("translation3", "z", "0 0 1")})},
        // No built-in mobilizer reproduces these.
        {"SpatialTransform", customJoint({"a", "b", "c", "x", "y", "z"},  // the pelvis: rotations z x y, translations x y z
                                         {axis("rotation1", "a", "0 0 1"), axis("rotation2", "b", "1 0 0"),
                                          axis("rotation3", "c", "0 1 0"), axis("translation1", "x", "1 0 0"),
                                          axis("translation2", "y", "0 1 0"), axis("translation3", "z", "0 0 1")})},
        {"SpatialTransform", customJoint({"k"}, {axis("rotation3", "k", "0 0 1"), splineAxis("translation1", "k", "1 0 0"),
                                                 splineAxis("translation2", "k", "0 1 0")})},
        {"SpatialTransform", customJoint({"k", "t"}, {splineAxis("rotation1", "k", "0 0 1"), axis("rotation2", "k", oblique),
                                                      splineAxis("translation1", "t", "1 0 0")})},
        {"SpatialTransform", customJoint({"a", "b"}, {axis("rotation1", "a", "0 0 1"), axis("rotation2", "b", oblique)})},
        {"SpatialTransform", customJoint({"a", "b"}, {axis("rotation1", "a", "0 1 0"), constantAxis("rotation2", "1 0 0", 0.7),
                                                      axis("rotation3", "b", "0 0 1")}),
         false},
        {"SpatialTransform", customJoint({"a", "b", "c"}, {axis("rotation1", "a", "1 0 0"), axis("rotation2", "b", "0 1 0"),
                                                           axis("rotation3", "c", "0 0 -1")})},  // left-handed
        {"SpatialTransform", customJoint({"q"}, {linearAxis("rotation1", "q", "0 0 1", 2, 0)})},
        {"SpatialTransform", customJoint({"q", "unused"}, {axis("rotation1", "q", "0 0 1")})},
        {"SpatialTransform", customJoint({"x", "y"}, {axis("translation1", "x", "1 0 0"), axis("translation2", "y", "0 1 0")})},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every joint is built in both directions and must get the same kind of mobilizer either
        // way.
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(c.expected) + (reverse ? " reversed, case " : ", case ") + std::to_string(n));
            // The counter rises for each build, not for each case, and the number in the trace is
            // also that of the file. "Slider reversed, case 5" is the third case of the list: 2 *
            // 2 + 1.
            const std::string file = _dir.file("mobilizer" + std::to_string(n++) + ".osim");
            std::ofstream(file) << doc(body(reverse ? reversed(c.joint) : c.joint));
            auto cheapest = loadWith(file, MobilizerType::Cheapest);
            auto own = loadWith(file, MobilizerType::SpatialTransform);
            // Index 0 is the only joint of these models, and it was written as a CustomJoint,
            // which makes the static_cast valid.
            const auto& joint = static_cast<const CustomJoint&>(cheapest->getJointSet().get(0));
            EXPECT_EQ(joint.getMobilizerName(), c.expected);
            // Both builds are first held to their own motion. Agreement of the residuals alone
            // would not show an error that they had in common.
            EXPECT_LE(largestKinematicInconsistency(*cheapest, 5, 3), 1e-5);  // differences of step 1e-4
            EXPECT_LE(largestKinematicInconsistency(*own, 5, 4), 1e-5);
            EXPECT_LE(largestResidualDifference(*cheapest, *own, 20, 7), 1e-10);
            if (!c.functionBasedSound) continue;
            auto simbody = loadWith(file, MobilizerType::FunctionBased);
            // The function-based build is compared with our own only. The cheapest one is tied to
            // it through the bound above, within the sum of the two tolerances.
            EXPECT_LE(largestResidualDifference(*own, *simbody, 20, 8), 1e-10);
        }
    }
}

TEST(SharedModelsMechanics, EveryModelOfBothFormatsGivesTheFunctionBasedResidualsOnItsCheapestMobilizers) {
    struct Case {
        const char* file;
        // On Rajagopal2016, whose knees turn three rotation axes through functions of one
        // coordinate, Simbody's function-based mobilizer gives velocities that are not those of
        // its own poses: its residuals there belong to no motion of the model.
        bool functionBasedSound = true;
    };
    // Entries without a second value keep the default of true. Only the Rajagopal model switches
    // the function-based residual comparison off.
    for (const Case& c : std::vector<Case>{{"subject01_walk/subject01.osim"}, {"arm26/arm26.osim"}, {"models/SinglePin.osim"},
                                           {"models/DoublePendulum3D.osim"}, {"models/PathOnConstrainedBodyMomentArmTest.osim"},
                                           {"models/P2PBallJointMomentArmTest.osim"}, {"models/BouncingBall_HuntCrossley.osim"},
                                           {"models/pendulum.osim"}, {"models/double_pendulum.osim"},
                                           {"models/double_pendulum_testReverse.osim"}, {"v4/arm26/arm26.osim"},
                                           {"v4/gait10dof18musc/subject01.osim"}, {"v4/rajagopal/Rajagopal2016.osim", false},
                                           {"v4/frames/StationDefinedFrames_Basic.osim"}}) {
        SCOPED_TRACE(c.file);
        auto cheapest = loadWith(dataPath(c.file), MobilizerType::Cheapest);
        auto own = loadWith(dataPath(c.file), MobilizerType::SpatialTransform);
        auto simbody = loadWith(dataPath(c.file), MobilizerType::FunctionBased);
        // The poses are compared for every model, including the one marked false, because there it
        // is the velocities of the function-based mobilizer that disagree and not its poses.
        EXPECT_LE(largestPoseDifference(*cheapest, *simbody, 10, 10), 1e-12);
        EXPECT_LE(largestPoseDifference(*own, *simbody, 10, 10), 1e-12);
        EXPECT_LE(largestKinematicInconsistency(*cheapest, 3, 13), 1e-5);
        EXPECT_LE(largestKinematicInconsistency(*own, 3, 14), 1e-5);
        EXPECT_LE(largestResidualDifference(*cheapest, *own, 50, 11), 1e-10);
        // For the marked model the disagreement itself is asserted. If the function-based
        // mobilizer became consistent there, this would fail and show that the exception is no
        // longer needed.
        if (c.functionBasedSound)
            EXPECT_LE(largestResidualDifference(*cheapest, *simbody, 50, 12), 1e-10);
        else
            EXPECT_GT(largestKinematicInconsistency(*simbody, 3, 15), 1e-3);
    }
}

TEST(SharedModelsMechanics, Subject01JointsAreBuiltOnPinsAndGimbalsExceptThePelvisAndKnees) {
    auto model = loadWith(dataPath("subject01_walk/subject01.osim"), MobilizerType::Cheapest);
    std::map<std::string, std::string> built;
    for (int j = 0; j < model->getJointSet().getSize(); ++j) {
        // The cast takes it that every joint of this model is a CustomJoint, which holds for this
        // file but would not for a model that mixes joint types.
        const auto& joint = static_cast<const CustomJoint&>(model->getJointSet().get(j));
        built[joint.getName()] = joint.getMobilizerName();
    }
    // Whole maps are compared, so a joint that is missing, added or renamed fails the test as
    // surely as one built on another mobilizer.
    const std::map<std::string, std::string> expected = {
        {"ground_pelvis", "SpatialTransform"}, {"back", "Gimbal"}, {"hip_r", "Gimbal"}, {"hip_l", "Gimbal"},
        {"knee_r", "SpatialTransform"}, {"knee_l", "SpatialTransform"}, {"ankle_r", "Pin"}, {"ankle_l", "Pin"},
        {"subtalar_r", "Pin"}, {"subtalar_l", "Pin"}, {"mtp_r", "Pin"}, {"mtp_l", "Pin"}};
    EXPECT_EQ(built, expected);
}
