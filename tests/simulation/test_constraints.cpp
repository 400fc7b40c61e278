// Constraints in the built system and assembly: the coordinate couplers of a knee model put
// their dependent coordinates on the splines of the model file (evaluated here from the file's
// knots by a natural cubic spline of our own), at the velocity level too; locked coordinates
// stay put; a model without constraints is left alone; a point kept on a line is on it after
// assembly (checked from the bodies' poses), and the residual is the one without the constraint.
#include <gmock/gmock.h>
#include <pugixml.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::dataPath;

namespace {

const char* const KneeModel = "models/PathOnConstrainedBodyMomentArmTest.osim";

/** Natural cubic spline through knots: second derivatives from the tridiagonal system with
 * zero end curvature, then the usual piecewise cubic. */
class Spline {
public:
    // Each inner row couples a knot's second derivative to those of its neighbours; the two end
    // rows stay as 1 * m = 0. Knots must be strictly increasing, because the steps h0 and h1
    // divide, and there must be at least two. With exactly two, both loops are skipped and the
    // spline is a straight line. For x = 0 1 2 and y = 0 1 0 the one inner row is 4 m = -12, so _m
    // = {0, -3, 0}.
    Spline(std::vector<double> x, std::vector<double> y) : _x(std::move(x)), _y(std::move(y)), _m(_x.size(), 0.0) {
        const std::size_t n = _x.size();
        std::vector<double> diag(n, 1.0), upper(n, 0.0), rhs(n, 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = _x[i] - _x[i - 1], h1 = _x[i + 1] - _x[i];
            const double lower = h0;
            diag[i] = 2 * (h0 + h1);
            upper[i] = h1;
            rhs[i] = 6 * ((_y[i + 1] - _y[i]) / h1 - (_y[i] - _y[i - 1]) / h0);
            // Forward elimination (row i-1 is already reduced).
            const double f = lower / diag[i - 1];
            diag[i] -= f * upper[i - 1];
            rhs[i] -= f * rhs[i - 1];
        }
        // Back substitution from the last inner knot down. The first step reads _m[n - 1], which
        // is already 0; stopping at 1 keeps _m[0] at 0 and the unsigned index from passing below
        // zero.
        for (std::size_t i = n - 2; i >= 1; --i) _m[i] = (rhs[i] - upper[i] * _m[i + 1]) / diag[i];
    }
    // Weighs the two ends of the segment by the distances a and b, so at a knot one of them is
    // zero and the result is that knot's y. With x = 0 1 2 and y = 0 1 0, value(0.5) has a = b =
    // 0.5 and h = 1: -3 * 0.125 / 6 + (1 + 0.5) * 0.5 = 0.6875.
    double value(double t) const {
        const std::size_t i = interval(t);
        const double h = _x[i + 1] - _x[i], a = _x[i + 1] - t, b = t - _x[i];
        return _m[i] * a * a * a / (6 * h) + _m[i + 1] * b * b * b / (6 * h) + (_y[i] / h - _m[i] * h / 6) * a +
               (_y[i + 1] / h - _m[i + 1] * h / 6) * b;
    }
    // Derivative of value() by t; a shrinks as t grows, hence the minus signs on the left knot's
    // terms. The tests multiply it by the knee's speed to get a dependent coordinate's speed. In
    // the example of value(), slope(0.5) = -3 * 0.25 / 2 + 1.5 = 1.125.
    double slope(double t) const {
        const std::size_t i = interval(t);
        const double h = _x[i + 1] - _x[i], a = _x[i + 1] - t, b = t - _x[i];
        return -_m[i] * a * a / (2 * h) + _m[i + 1] * b * b / (2 * h) - (_y[i] / h - _m[i] * h / 6) +
               (_y[i + 1] / h - _m[i + 1] * h / 6);
    }

private:
    // Linear search for the segment whose cubic is used. A t exactly on an inner knot takes the
    // segment to its left, which has the same value and slope there as the right one. The bound i
    // + 2 stops at the last segment, so a t beyond either end continues the end cubic.
    std::size_t interval(double t) const {
        std::size_t i = 0;
        while (i + 2 < _x.size() && t > _x[i + 1]) ++i;
        return i;
    }
    // The order of declaration matters: _x is initialised first, so _m can take its length from
    // the member once the constructor's argument has been moved from.
    std::vector<double> _x, _y, _m;
};

std::vector<double> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
}


/** Dependent coordinate name -> its spline of the knee angle, read from the model file. */
std::map<std::string, Spline> couplerSplines() {
    pugi::xml_document doc;  // pugixml's own reading of the file, not the layer's
    EXPECT_TRUE(doc.load_file(dataPath(KneeModel).c_str()));
    std::map<std::string, Spline> splines;
    // Couplers are found at whatever depth they stand. emplace keeps the first spline of a
    // repeated dependent name, so a duplicate shows up as too small a map in the first test's size
    // check.
    for (const pugi::xpath_node& found : doc.select_nodes("//CoordinateCouplerConstraint")) {
        const pugi::xml_node c = found.node();
        // The splines are returned unscaled and as functions of the knee angle, so both
        // assumptions are checked for each coupler: a scale factor of 1, and knee_angle_r as the
        // independent coordinate.
        EXPECT_EQ(numbers(c.child_value("scale_factor")), std::vector<double>{1.0});
        std::istringstream ind(c.child_value("independent_coordinate_names"));
        std::string independent;
        ind >> independent;
        EXPECT_EQ(independent, "knee_angle_r");
        const pugi::xml_node f = c.child("coupled_coordinates_function").child("NaturalCubicSpline");
        std::istringstream dep(c.child_value("dependent_coordinate_name"));
        std::string dependent;
        dep >> dependent;
        splines.emplace(dependent, Spline(numbers(f.child_value("x")), numbers(f.child_value("y"))));
    }
    return splines;
}

// What the constructor prints is captured and dropped. The system is not built yet, so a test can
// still edit constraints and coordinates before it calls build().
std::unique_ptr<Model> load(const std::string& file) {
    testing::internal::CaptureStdout();
    auto model = std::make_unique<Model>(dataPath(file));
    testing::internal::GetCapturedStdout();
    return model;
}

// Runs initSystem() with its output dropped. googletest allows one stdout capture at a time, so
// the capture has to end on the exception path too; otherwise the next CaptureStdout() after an
// expected exception would abort the program.
void build(Model& model) {
    testing::internal::CaptureStdout();
    try {
        model.initSystem();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Constraints, KneeCouplersPutEachDependentCoordinateOnItsSpline) {
    const std::map<std::string, Spline> splines = couplerSplines();
    ASSERT_EQ(splines.size(), 5u);
    auto model = load(KneeModel);
    build(*model);
    ASSERT_TRUE(model->hasConstraintsToAssemble());
    const CoordinateSet& cs = model->getCoordinateSet();
    const Coordinate& knee = cs.get("knee_angle_r");

    // The built system's own state is assembled already.
    const SimTK::State& initial = model->getWorkingState();
    for (const auto& [name, spline] : splines)
        EXPECT_NEAR(cs.get(name).getValue(initial), spline.value(knee.getValue(initial)), 1e-9) << name;

    for (double angle : {-2.0, -1.3, -0.7, -0.25, 0.0, 0.15}) {
        // The angle is reached in two ways that must agree: setValue() assembling by itself, and a
        // write with false, which leaves the state unassembled, followed by an explicit
        // assemble().
        for (bool throughSetValue : {false, true}) {
            SCOPED_TRACE("knee " + std::to_string(angle) + (throughSetValue ? " by setValue" : " by assemble"));
            SimTK::State s = model->getWorkingState();
            // The dependents are all put at one arbitrary value, so they have to be moved to their
            // splines and cannot pass by still being assembled.
            for (const auto& entry : splines) cs.get(entry.first).setValue(s, 0.25, false);
            // Written before the assembly, because the assembly also has to carry the knee's speed
            // to the dependents; written afterwards, their speeds would be stale.
            knee.setSpeedValue(s, 1.5);
            if (throughSetValue) {
                knee.setValue(s, angle);
            } else {
                knee.setValue(s, angle, false);
                model->assemble(s, &knee, 10.0);
            }
            EXPECT_GE(s.getSystemStage(), SimTK::Stage::Velocity);
            // Nothing pulls the knee away: the dependents alone can satisfy the couplers.
            const double q = knee.getValue(s), u = knee.getSpeedValue(s);
            EXPECT_NEAR(q, angle, 1e-10);
            for (const auto& [name, spline] : splines) {
                EXPECT_NEAR(cs.get(name).getValue(s), spline.value(q), 1e-9) << name;
                EXPECT_NEAR(cs.get(name).getSpeedValue(s), spline.slope(q) * u, 1e-8) << name;
            }
            EXPECT_LT(SimTK::max(SimTK::abs(s.getQErr())), 1e-9);
            EXPECT_LT(SimTK::max(SimTK::abs(s.getUErr())), 1e-9);
        }
    }
}

TEST(Constraints, ChainedCouplersOutOfOrderAreSolvedTogether) {
    // These come from the file and not from the edited model, so the spline under tib_tx_r is
    // still the first coupler's function; the test evaluates it at the patella's shift instead of
    // at the knee angle.
    const std::map<std::string, Spline> splines = couplerSplines();
    auto model = load(KneeModel);
    // The first coupler now takes the patella's shift, which the third coupler sets from the
    // knee: tib_tx_r = f(pat_tx_r(knee)).
    dynamic_cast<CoordinateCouplerConstraint&>(model->updConstraintSet().get("knee_tx_r"))
        .setIndependentCoordinateNames({"pat_tx_r"});
    build(*model);
    const CoordinateSet& cs = model->getCoordinateSet();
    const Coordinate& knee = cs.get("knee_angle_r");
    for (double angle : {-1.5, -0.4}) {
        SimTK::State s = model->getWorkingState();
        // Both links of the chain start off their splines. Solving the couplers one by one in
        // their order would compute tib_tx_r from the stale 0.4 of pat_tx_r.
        for (const char* name : {"tib_tx_r", "pat_tx_r"}) cs.get(name).setValue(s, 0.4, false);
        knee.setValue(s, angle, false);
        knee.setSpeedValue(s, -2.0);
        model->assemble(s, &knee, 10.0);
        EXPECT_NEAR(knee.getValue(s), angle, 1e-9);
        const double patTx = splines.at("pat_tx_r").value(angle);
        EXPECT_NEAR(cs.get("pat_tx_r").getValue(s), patTx, 1e-9);
        EXPECT_NEAR(cs.get("tib_tx_r").getValue(s), splines.at("tib_tx_r").value(patTx), 1e-9);
        const double patTxSpeed = splines.at("pat_tx_r").slope(angle) * -2.0;
        EXPECT_NEAR(cs.get("tib_tx_r").getSpeedValue(s), splines.at("tib_tx_r").slope(patTx) * patTxSpeed, 1e-8);
        EXPECT_LT(SimTK::max(SimTK::abs(s.getQErr())), 1e-9);
    }
}

TEST(Constraints, ANamedDependentCoordinateIsApproachedWithItsWeight) {
    const std::map<std::string, Spline> splines = couplerSplines();
    auto model = load(KneeModel);
    build(*model);
    const CoordinateSet& cs = model->getCoordinateSet();
    const Coordinate& knee = cs.get("knee_angle_r");
    const Coordinate& patella = cs.get("pat_angle_r");
    const Spline& f = splines.at("pat_angle_r");
    for (double weight : {1.0, 10.0}) {
        SimTK::State s = model->getWorkingState();
        const double k0 = -1.0, p0 = 0.0;  // the spline has 0.29 there
        knee.setValue(s, k0, false);
        patella.setValue(s, p0, false);
        // The named coordinate is a dependent one here, so it cannot simply be held: the couplers
        // are met exactly while knee and patella share the departure from their start values, the
        // patella's counted weight times.
        model->assemble(s, &patella, weight);
        // The condition checked below is half the derivative of that weighted sum by k. It has no
        // terms for the other coupled coordinates, so it holds only if moving them costs nothing
        // in the assembly.
        const double k = knee.getValue(s);
        EXPECT_NEAR(patella.getValue(s), f.value(k), 1e-9);
        // Minimum of (k - k0)^2 + weight (f(k) - p0)^2 along the coupler.
        EXPECT_NEAR((k - k0) + weight * (f.value(k) - p0) * f.slope(k), 0.0, 1e-6) << "weight " << weight;
        EXPECT_GT(k, k0 + 1e-3) << "the knee moves toward a smaller patella angle";
    }
}

TEST(Constraints, CompleteStoragesOfAKneeMotionCarryTheCoupledCoordinates) {
    const std::map<std::string, Spline> splines = couplerSplines();
    auto model = load(KneeModel);
    build(*model);
    const double deg = SimTK::Pi / 180;
    // Knee flexion -60 +- 40 degrees, one cycle per second; only the knee is recorded.
    Storage motion;
    Array<std::string> labels;
    labels.append("time");
    labels.append("knee_angle_r");
    motion.setColumnLabels(labels);
    // Makes 101 rows from 0 to 1 s, in degrees. Row 25 has sin = 1 and so -20; row 50 is at -60
    // with the steepest descent, -80 pi or about -251 degrees per second.
    for (int i = 0; i <= 100; ++i) {
        const double t = 0.01 * i, v = -60 + 40 * std::sin(2 * SimTK::Pi * t);
        motion.append(t, 1, &v);
    }
    Storage* q = nullptr;
    Storage* u = nullptr;
    testing::internal::CaptureStdout();
    model->getSimbodyEngine().formCompleteStorages(model->getWorkingState(), motion, q, u);
    const std::string out = testing::internal::GetCapturedStdout();
    // The caller owns both storages. They are taken over before the ASSERT, which returns from the
    // test on failure and would otherwise leak one that was made.
    std::unique_ptr<Storage> qOwned(q), uOwned(u);
    ASSERT_TRUE(q && u);
    EXPECT_THAT(out, HasSubstr("Did not find column pat_angle_r in storage object."));

    // The first and last ten rows are left out, since a spline fitted to samples follows the
    // derivative least well near the ends of its data.
    for (int row = 10; row <= 90; ++row) {
        double t = 0;
        q->getTime(row, t);
        const double knee = (-60 + 40 * std::sin(2 * SimTK::Pi * t)) * deg;
        const double kneeSpeed = 40 * 2 * SimTK::Pi * std::cos(2 * SimTK::Pi * t) * deg;
        double qKnee = 0, uKnee = 0;
        q->getData(row, q->getStateIndex("knee_angle_r"), qKnee);
        u->getData(row, u->getStateIndex("knee_angle_r"), uKnee);
        EXPECT_NEAR(qKnee * deg, knee, 1e-9);
        // The spline's speed of a sampled sine, made consistent with the couplers.
        EXPECT_NEAR(uKnee * deg, kneeSpeed, 1e-3 * 40 * 2 * SimTK::Pi * deg);
        for (const auto& [name, spline] : splines) {
            // Rotational columns come back in degrees, translations in metres.
            const double unit = model->getCoordinateSet().get(name).getMotionType() == Coordinate::Rotational ? deg : 1.0;
            double qDep = 0, uDep = 0;
            q->getData(row, q->getStateIndex(name), qDep);
            u->getData(row, u->getStateIndex(name), uDep);
            EXPECT_NEAR(qDep * unit, spline.value(qKnee * deg), 1e-9) << name << " t = " << t;
            // The slope is per radian of knee, so the knee's speed is first turned into radians
            // per second; unit brings the dependent's column to matching units, and one comparison
            // serves rotations and translations alike.
            EXPECT_NEAR(uDep * unit, spline.slope(qKnee * deg) * uKnee * deg, 1e-8) << name << " t = " << t;
        }
    }
}

TEST(Constraints, ALockedCoordinateStaysAtItsValueAndHasNoSpeed) {
    auto model = load("models/double_pendulum.osim");
    Coordinate& q2 = model->updCoordinateSet().get("q2");
    // Lock and default value are set before build(). The lock then holds the coordinate at the
    // default 0.3, and the assembly returns it there, whatever the state last held.
    q2.setLocked(true);
    q2.setDefaultValue(0.3);
    build(*model);
    ASSERT_TRUE(model->hasConstraintsToAssemble());
    const Coordinate& q1 = model->getCoordinateSet().get("q1");
    SimTK::State s = model->getWorkingState();
    EXPECT_DOUBLE_EQ(q2.getValue(s), 0.3);

    testing::internal::CaptureStdout();
    // Setting a locked coordinate is refused with a printed notice and not with an exception, so
    // the output has to be captured to see it.
    q2.setValue(s, -1.0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("q2 is locked"));
    EXPECT_DOUBLE_EQ(q2.getValue(s), 0.3);

    // Values written straight into the state, as a run over a states history does.
    s.updQ()[q1.getStateIndex()] = 0.7;
    s.updQ()[q2.getStateIndex()] = -1.0;
    s.updU()[q1.getSpeedIndex()] = 2.0;
    s.updU()[q2.getSpeedIndex()] = 3.0;
    // No coordinate is named. q1 must come through unchanged, as nothing couples it to q2, while
    // q2 goes from -1.0 back to 0.3 and its speed from 3.0 to 0.
    model->assemble(s);
    EXPECT_NEAR(q1.getValue(s), 0.7, 1e-10);
    EXPECT_NEAR(q2.getValue(s), 0.3, 1e-10);
    EXPECT_NEAR(q1.getSpeedValue(s), 2.0, 1e-10);
    EXPECT_NEAR(q2.getSpeedValue(s), 0.0, 1e-10);

    // The dynamics see the lock too: the hanging link's angle does not accelerate.
    model->getMultibodySystem().realize(s, SimTK::Stage::Acceleration);
    EXPECT_NEAR(q2.getAccelerationValue(s), 0.0, 1e-9);
    EXPECT_GT(std::abs(q1.getAccelerationValue(s)), 1.0);
}

TEST(Constraints, WithoutConstraintsAssemblyLeavesTheStateAsItIs) {
    auto model = load("models/double_pendulum.osim");
    build(*model);
    EXPECT_FALSE(model->hasConstraintsToAssemble());
    SimTK::State s = model->getWorkingState();
    s.updQ()[0] = 0.4;
    s.updQ()[1] = -2.5;
    s.updU()[1] = 7.0;
    // Taken after the writes, because updQ() and updU() themselves lower the state's stage; any
    // later change can then come from assemble() alone.
    const SimTK::Stage before = s.getSystemStage();
    model->assemble(s, &model->getCoordinateSet().get("q1"), 10.0);
    EXPECT_EQ(s.getQ()[0], 0.4);
    EXPECT_EQ(s.getQ()[1], -2.5);
    EXPECT_EQ(s.getU()[1], 7.0);
    EXPECT_EQ(s.getSystemStage(), before) << "nothing realized";
}

TEST(Constraints, CouplersThatCannotBeBuiltAreExceptionsAndDisabledOnesAreLeftOut) {
    {
        auto model = load(KneeModel);
        auto& c = dynamic_cast<CoordinateCouplerConstraint&>(model->updConstraintSet().get("pat_tx_r"));
        c.setDependentCoordinateName("pat_tz_r");
        try {
            build(*model);
            // Reached only if build() did not throw. An exception of a type other than Exception
            // is not caught here and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_THAT(e.getMessage(), HasSubstr("pat_tx_r"));
            EXPECT_THAT(e.getMessage(), HasSubstr("no coordinate \"pat_tz_r\""));
        }
    }
    {
        auto model = load(KneeModel);
        auto& c = dynamic_cast<CoordinateCouplerConstraint&>(model->updConstraintSet().get("knee_tx_r"));
        c.setIndependentCoordinateNames({"knee_angle_r", "pat_angle_r"});
        try {
            build(*model);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_THAT(e.getMessage(), HasSubstr("knee_tx_r"));
            EXPECT_THAT(e.getMessage(), HasSubstr("takes 1 arguments but 2 independent coordinates"));
        }
    }
    {
        auto model = load(KneeModel);
        for (int i = 0; i < model->getConstraintSet().getSize(); ++i) model->updConstraintSet().get(i).setDisabled(true);
        build(*model);
        EXPECT_FALSE(model->hasConstraintsToAssemble());
        // A disabled coupler must be absent from the matter subsystem altogether, rather than
        // present and switched off.
        EXPECT_EQ(model->getMatterSubsystem().getNumConstraints(), 0);
    }
}

namespace {

/** A crank (pin on the ground) and a coupler (pin on the crank's end), the coupler's end kept on
 * a line through an offset frame of the ground: a crank and slider of two bodies. */
std::string crankSlider(const std::string& enforced, const std::string& lineSocket = "../../ground/line_frame") {
    const std::string body = [] {
        std::string b;
        for (const char* name : {"crank", "coupler"})
            b += std::string("<Body name=\"") + name + "\"><mass>1.2</mass><mass_center>0.15 0.01 0</mass_center>"
                 "<inertia>0.002 0.01 0.011 0 0 0</inertia></Body>\n";
        return b;
    }();
    // The parent side is an offset frame inside the joint, named after it, which carries the pin's
    // position on the parent. The child side is the body's own frame, so each pin sits at its
    // child's origin.
    auto pin = [](const char* name, const char* parent, const char* child, const char* q, const char* at) {
        return std::string("<PinJoint name=\"") + name + "\"><socket_parent_frame>" + name +
               "_in_parent</socket_parent_frame><socket_child_frame>" + child + "</socket_child_frame><coordinates>"
               "<Coordinate name=\"" + q + "\"/></coordinates><frames><PhysicalOffsetFrame name=\"" + name +
               "_in_parent\"><socket_parent>" + parent + "</socket_parent><translation>" + at +
               "</translation><orientation>0 0 0</orientation></PhysicalOffsetFrame></frames></PinJoint>\n";
    };
    // Socket paths climb from /constraintset/slide, so ../../ground/line_frame is
    // /ground/line_frame. The direction 2 0 0 is not of unit length, so its length must not
    // matter. The line passes about 0.098 from the crank's pin, which puts the crank's end, 0.3
    // from the pin, at most about 0.4 from the line; the coupler's 0.8 bridges that at every crank
    // angle.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"40000\">\n"
                       "<Model name=\"slider\">\n<Ground name=\"ground\"><components>"
                       "<PhysicalOffsetFrame name=\"line_frame\"><socket_parent>..</socket_parent>"
                       "<translation>0 -0.1 0</translation><orientation>0 0 0.2</orientation></PhysicalOffsetFrame>"
                       "</components></Ground>\n<gravity>0 -9.80665 0</gravity>\n"
                       "<BodySet name=\"bodyset\"><objects>\n") +
           body + "</objects></BodySet>\n<JointSet name=\"jointset\"><objects>\n" +
           pin("crank_pin", "/ground", "/bodyset/crank", "q1", "0 0 0") +
           pin("coupler_pin", "/bodyset/crank", "/bodyset/coupler", "q2", "0.3 0 0") +
           "</objects></JointSet>\n<ConstraintSet name=\"constraintset\"><objects>"
           "<PointOnLineConstraint name=\"slide\"><isEnforced>" + enforced + "</isEnforced>"
           "<socket_line_body>" + lineSocket + "</socket_line_body>"
           "<socket_follower_body>../../bodyset/coupler</socket_follower_body>"
           "<line_direction_vec>2 0 0</line_direction_vec><point_on_line>0.05 0 0</point_on_line>"
           "<point_on_follower>0.8 0 0</point_on_follower></PointOnLineConstraint></objects></ConstraintSet>\n"
           "</Model>\n</OpenSimDocument>\n";
}

/** The same crank and slider in the older generation's form: the constraint names its bodies,
 * and the line is given in the ground's own frame. */
std::string olderCrankSlider() {
    auto body = [](const char* name, const char* parent, const char* q, const char* at) {
        return std::string("<Body name=\"") + name + "\"><mass>1.2</mass><mass_center>0.15 0.01 0</mass_center>"
               "<inertia_xx>0.002</inertia_xx><inertia_yy>0.01</inertia_yy><inertia_zz>0.011</inertia_zz>"
               "<Joint><PinJoint name=\"" + name + "_pin\"><parent_body>" + parent + "</parent_body>"
               "<location_in_parent>" + at + "</location_in_parent><CoordinateSet><objects><Coordinate name=\"" + q +
               "\"/></objects></CoordinateSet></PinJoint></Joint></Body>\n";
    };
    char line[200];
    // Seventeen significant digits bring a double back unchanged from text, so to rounding this is
    // the line of the offset frame: the point 0.05 along the x axis of a frame at (0, -0.1, 0)
    // turned by 0.2 rad.
    std::snprintf(line, sizeof line,
                  "<line_direction_vec>%.17g %.17g 0</line_direction_vec><point_on_line>%.17g %.17g 0</point_on_line>",
                  std::cos(0.2), std::sin(0.2), 0.05 * std::cos(0.2), -0.1 + 0.05 * std::sin(0.2));
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"30000\">\n"
                       "<Model name=\"slider\">\n<gravity>0 -9.80665 0</gravity>\n<BodySet><objects>\n"
                       "<Body name=\"ground\"><Joint/></Body>\n") +
           body("crank", "ground", "q1", "0 0 0") + body("coupler", "crank", "q2", "0.3 0 0") +
           "</objects></BodySet>\n<ConstraintSet><objects><PointOnLineConstraint name=\"slide\">"
           "<line_body>ground</line_body><follower_body>coupler</follower_body>" + line +
           "<point_on_follower>0.8 0 0</point_on_follower></PointOnLineConstraint></objects></ConstraintSet>\n"
           "</Model>\n</OpenSimDocument>\n";
}

}  // namespace

TEST(Constraints, APointOnALineStaysOnItAfterAssemblyAndLeavesTheResidualAsWithoutIt) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older form" : "current form");
        torvane_test::TempDir dir;
        const std::string constrainedFile = dir.file("slider.osim"), freeFile = dir.file("free.osim");
        std::ofstream(constrainedFile) << (older ? olderCrankSlider() : crankSlider("true"));
        // The free model is in the current form in both rounds, so the older round also compares
        // the bodies and joints that the two forms build.
        std::ofstream(freeFile) << crankSlider("false");
        auto constrained = std::make_unique<Model>(constrainedFile);
        auto free = std::make_unique<Model>(freeFile);
        build(*constrained);
        build(*free);
        ASSERT_TRUE(constrained->hasConstraintsToAssemble());
        ASSERT_FALSE(free->hasConstraintsToAssemble());
        // The line in ground, composed by hand: through the offset frame at (0, -0.1, 0) turned by
        // 0.2 rad about z, along that frame's x axis.
        const SimTK::Vec3 direction(std::cos(0.2), std::sin(0.2), 0);
        const SimTK::Vec3 through = SimTK::Vec3(0, -0.1, 0) + 0.05 * direction;
        const SimTK::MobilizedBody& coupler =
            constrained->getMatterSubsystem().getMobilizedBody(constrained->getBodySet().get("coupler").getIndex());
        SimTK::State s = constrained->getWorkingState();
        SimTK::State f = free->getWorkingState();
        for (int row = 0; row < 12; ++row) {
            SCOPED_TRACE(row);
            // A motion of the crank and a coupler angle and speeds that do not keep the point on the line.
            s.updQ()[0] = -0.6 + 0.11 * row;
            s.updQ()[1] = 0.3 - 0.05 * row;
            s.updU()[0] = 1.5 - 0.2 * row;
            s.updU()[1] = 0.7;
            constrained->assemble(s);
            constrained->getMultibodySystem().realize(s, SimTK::Stage::Velocity);
            EXPECT_LE(SimTK::max(SimTK::abs(s.getQErr())), 1e-10);
            EXPECT_LE(SimTK::max(SimTK::abs(s.getUErr())), 1e-10);
            // Off the line: the component of the point's offset across the line, and of its velocity.
            const SimTK::Vec3 p = coupler.findStationLocationInGround(s, SimTK::Vec3(0.8, 0, 0));
            const SimTK::Vec3 v = coupler.findStationVelocityInGround(s, SimTK::Vec3(0.8, 0, 0));
            // Subtracts the part along the unit vector direction, which leaves the distance to the
            // line; ~a * b is the dot product. An offset of 0.5 along and 0.01 across gives 0.01.
            EXPECT_LE((p - through - (~(p - through) * direction) * direction).norm(), 1e-10);
            EXPECT_LE((v - (~v * direction) * direction).norm(), 1e-10);

            // The free model gets the assembled pose and speeds, so both residuals are taken at
            // the same state and can be compared exactly.
            f.updQ() = s.getQ();
            f.updU() = s.getU();
            const SimTK::Vector udot(SimTK::Vec2(2.0 - 0.3 * row, -1.0));
            SimTK::Vector residuals[2];
            Model* models[2] = {constrained.get(), free.get()};
            SimTK::State* states[2] = {&s, &f};
            for (int k = 0; k < 2; ++k) {
                const SimTK::MultibodySystem& system = models[k]->getMultibodySystem();
                system.realize(*states[k], SimTK::Stage::Dynamics);
                models[k]->getMatterSubsystem().calcResidualForceIgnoringConstraints(
                    *states[k], system.getMobilityForces(*states[k], SimTK::Stage::Dynamics),
                    system.getRigidBodyForces(*states[k], SimTK::Stage::Dynamics), udot, residuals[k]);
            }
            EXPECT_EQ(residuals[0][0], residuals[1][0]);
            EXPECT_EQ(residuals[0][1], residuals[1][1]);
            // Rules out two residuals that agree because both are zero.
            EXPECT_GT(std::fabs(residuals[0][0]), 0.1);
        }
    }
}

TEST(Constraints, PointOnLineConstraintsThatNameNoLineOrNoBodyAreNamed) {
    torvane_test::TempDir dir;
    // Each text spoils one part of a good model. The second expected message shows the path
    // resolved from the constraint: ../../bodyset/rod becomes /bodyset/rod. In the last, line and
    // follower are the same body.
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {std::regex_replace(crankSlider("true"), std::regex("<line_direction_vec>2 0 0"), "<line_direction_vec>0 0 0"),
         "PointOnLineConstraint \"slide\": its line_direction_vec is zero"},
        {crankSlider("true", "../../bodyset/rod"),
         "the socket_line_body of PointOnLineConstraint \"slide\" (\"../../bodyset/rod\"): no frame of the model is at "
         "\"/bodyset/rod\""},
        {std::regex_replace(crankSlider("true"), std::regex("<socket_follower_body>[^<]*</socket_follower_body>"), ""),
         "PointOnLineConstraint \"slide\" needs both socket_line_body and socket_follower_body"},
        {crankSlider("true", "../../bodyset/coupler"), "its line body and its follower body are both \"coupler\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string file = dir.file("bad.osim");
        std::ofstream(file) << c.text;
        // Loading and building are both inside the call, so it does not matter which of them finds
        // the fault; the message has to name the file either way.
        const std::string message = torvane_test::messageOf([&] {
            Model model(file);
            build(model);
        });
        EXPECT_THAT(message, HasSubstr(file));
        EXPECT_THAT(message, HasSubstr(c.says));
    }
}
