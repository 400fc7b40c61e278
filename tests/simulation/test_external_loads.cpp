// External loads on real models: the subject01 ground reactions against a hand computation from
// the columns of the GRF file, the pendulum's recorded weight against gravity and the closed form,
// replacement on repeated application, the re-expression of ground points from load kinematics,
// and the errors of bad loads files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "OpenSim/Common/GCVSpline.h"
#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/ExternalLoads.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::TempDir;

namespace {

// Radians per degree. Angles in the motion files are multiplied by it before they enter a state,
// which holds rotational coordinates in radians.
const double Deg = SimTK_PI / 180.0;

/** A fresh state of the model's system at time t with the given q, zero speeds, realized to
 * Stage::Dynamics. */
SimTK::State poseAt(Model& model, double t, const std::vector<double>& q) {
    // The state is a copy of the system's default state, so poses made one after another do not
    // influence each other and the model's working state stays as it is.
    SimTK::State s = model.getMultibodySystem().getDefaultState();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    // q follows the order of the coordinate set, while the state vector is addressed by each
    // coordinate's own index; the two orders need not agree. q must hold one value for every
    // coordinate of the model.
    for (int k = 0; k < coordinates.getSize(); ++k) s.updQ()[coordinates.get(k).getStateIndex()] = q[k];
    s.updU() = 0;
    s.setTime(t);
    // Must come last: setting q, u or the time invalidates the stages that depend on them, and
    // Simbody gives out the applied forces read by the callers only from a state realized to
    // Dynamics.
    model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
    return s;
}

/** Residual generalized forces with u = udot = 0 and the applied forces of the state. */
SimTK::Vector residual(const Model& model, const SimTK::State& s) {
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    SimTK::Vector r;
    // With u and udot zero the inertial and velocity terms vanish, so r is minus the applied
    // forces mapped onto the mobilities. A load with generalized force f therefore changes r by
    // -f, which is why the tests below compare "with - without" to a negated moment or force.
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
        SimTK::Vector(s.getNU(), 0.0), r);
    return r;
}

/** Standard output of a call; output is given back also when the call throws. */
template <class F>
std::string stdoutOf(F call) {
    // GoogleTest holds a single capture of stdout at a time, so the call passed in must not start
    // one of its own.
    testing::internal::CaptureStdout();
    try {
        call();
    } catch (...) {
        // The capture has to end before the exception leaves, or the next CaptureStdout would
        // abort the test program. Printing the text keeps it visible next to the failure.
        std::cout << testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Replaces a file of the same name, which lets the tests reuse one loads.xml for case after case.
// The stream closes on return, so the text is complete before the next statement reads it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

/** A loads file with one ExternalForce; fields empty in the call are left out of the file. */
std::string loadsFile(const std::string& datafile, const std::string& body, const std::string& forceId,
                      const std::string& pointId, const std::string& torqueId,
                      const std::string& pointIn = "ground", const std::string& kinematics = "",
                      double cutoff = -1, const std::string& forceIn = "ground") {
    // The arguments go into their elements as they stand, without XML escaping, so they must not
    // contain markup characters. The cutoff passes through std::to_string and gets six decimals:
    // -1 is written as -1.000000.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenSimDocument Version=\"20302\">\n"
           "<ExternalLoads name=\"test\"><objects><ExternalForce name=\"probe\">\n"
           "<isDisabled> false </isDisabled>\n<applied_to_body> " + body + " </applied_to_body>\n"
           "<force_expressed_in_body> " + forceIn + " </force_expressed_in_body>\n"
           "<point_expressed_in_body> " + pointIn + " </point_expressed_in_body>\n"
           "<force_identifier>" + forceId + "</force_identifier>\n<point_identifier>" + pointId +
           "</point_identifier>\n<torque_identifier>" + torqueId + "</torque_identifier>\n"
           "</ExternalForce></objects><groups/>\n<datafile> " + datafile + " </datafile>\n"
           "<external_loads_model_kinematics_file> " + kinematics + " </external_loads_model_kinematics_file>\n"
           "<lowpass_cutoff_frequency_for_load_kinematics> " + std::to_string(cutoff) +
           " </lowpass_cutoff_frequency_for_load_kinematics>\n</ExternalLoads>\n</OpenSimDocument>\n";
}

// -------------------------------------------------------------------------------------------
// subject01: ground reactions on both feet
// -------------------------------------------------------------------------------------------

class Subject01Loads : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<Model>(dataPath("subject01_walk/subject01.osim"));
        ik = std::make_unique<Storage>(dataPath("subject01_walk/subject01_walk1_ik.mot"));
        grf = std::make_unique<Storage>(dataPath("subject01_walk/subject01_walk1_grf.mot"));
        // True means that loads were put on the model; NoFileNameRemovesTheLoads covers the false
        // result. A fatal failure in SetUp keeps GoogleTest from running the test body on a model
        // without loads.
        ASSERT_TRUE(ExternalLoads::applyToModel(dataPath("subject01_walk/subject01_walk1_grf.xml"), *model));
        model->initSystem();
    }

    /** The IK pose of the row at time t, rotational coordinates in radians. */
    std::vector<double> ikPose(double t) const {
        const int row = ik->findIndex(t);
        const CoordinateSet& coordinates = model->getCoordinateSet();
        std::vector<double> q(coordinates.getSize());
        for (int k = 0; k < coordinates.getSize(); ++k) {
            const Coordinate& c = coordinates.get(k);
            // Columns are looked up by coordinate name, so their order in the file does not
            // matter. A negative index means that the file has no such column, reported on the
            // next line with the coordinate's name.
            const int column = ik->getStateIndex(c.getName());
            EXPECT_GE(column, 0) << c.getName();
            ik->getData(row, column, q[k]);
            // Translations are lengths and stay as read; only angles change, 30 degrees becoming
            // about 0.5236.
            if (c.getMotionType() == Coordinate::Rotational) q[k] *= Deg;
        }
        return q;
    }

    /** A column triple of the GRF file at the row of time t. */
    SimTK::Vec3 grfAt(double t, const std::string& prefix, const char* x, const char* y, const char* z) const {
        const int row = grf->findIndex(t);
        double time = 0;
        grf->getTime(row, time);
        // The expected values are raw samples, so a row merely near t would set forces of two
        // different moments against each other. Tests must choose times that are rows of the file.
        EXPECT_DOUBLE_EQ(time, t);
        SimTK::Vec3 v;
        const char* axes[3] = {x, y, z};
        // A label is the prefix plus one axis letter: "1_ground_force_v" and "x" give
        // 1_ground_force_vx.
        for (int i = 0; i < 3; ++i) grf->getData(row, grf->getStateIndex(prefix + axes[i]), v[i]);
        return v;
    }

    std::unique_ptr<Model> model;
    std::unique_ptr<Storage> ik, grf;
};

// Reads the total force and moment that Simbody applies to each foot and compares it with gravity
// plus the recorded load, moved by hand to the body origin. The equality also requires that no
// other force element acts on the feet in this state.
TEST_F(Subject01Loads, BodyForcesOnTheFeetEqualTheRecordedForcePointAndTorque) {
    const SimTK::MultibodySystem& system = model->getMultibodySystem();
    for (double t : {0.6, 0.8, 1.4}) {
        const SimTK::State s = poseAt(*model, t, ikPose(t));
        // A reference into the cache of s, so s has to stay alive and unchanged while both feet
        // are checked.
        const SimTK::Vector_<SimTK::SpatialVec>& applied = system.getRigidBodyForces(s, SimTK::Stage::Dynamics);
        for (const std::string side : {"", "1_"}) {
            // The columns prefixed 1_ belong to the left foot, the unprefixed ones to the right.
            const Body& foot = model->getBodySet().get(side.empty() ? "calcn_r" : "calcn_l");
            const SimTK::MobilizedBody& mobod = model->getMatterSubsystem().getMobilizedBody(foot.getIndex());
            const SimTK::Vec3 F = grfAt(t, side + "ground_force_v", "x", "y", "z");
            const SimTK::Vec3 p = grfAt(t, side + "ground_force_p", "x", "y", "z");
            const SimTK::Vec3 T = grfAt(t, side + "ground_torque_", "x", "y", "z");
            const SimTK::Vec3 origin = mobod.getBodyOriginLocation(s);
            // What gravity adds on the foot, about its origin.
            const SimTK::Vec3 weight = foot.getMass() * model->getGravity();
            // The mass center is stored in the foot's axes; the rotation turns this offset from
            // the body origin into ground axes, in which all the other vectors are given.
            const SimTK::Vec3 com = mobod.getBodyRotation(s) * foot.getMassCenter();
            // The operator % is SimTK's cross product. A force F at p is equivalent to F at the
            // origin plus the moment (p - origin) x F, and the weight acts at the mass center in
            // the same way.
            const SimTK::Vec3 expectedTorque = T + (p - origin) % F + com % weight;
            const SimTK::Vec3 expectedForce = F + weight;
            // A SpatialVec holds the moment in element 0 and the force in element 1, here both in
            // ground axes with the moment taken about the body origin.
            const SimTK::SpatialVec& actual = applied[foot.getIndex()];
            for (int i = 0; i < 3; ++i) {
                // The tolerance grows with the load: about 8e-4 for a force of 800 N, and still
                // 1e-6 for a foot in swing, where a purely relative bound would shrink to zero.
                EXPECT_NEAR(actual[1][i], expectedForce[i], 1e-6 * (1 + F.norm())) << "t " << t << " " << foot.getName();
                EXPECT_NEAR(actual[0][i], expectedTorque[i], 1e-6 * (1 + F.norm())) << "t " << t << " " << foot.getName();
            }
        }
    }
}

// EXPECT_EQ on doubles allows no rounding at all, so the loads must arrive at exactly the
// coefficients that a separate fit of each triple gives. Several of the times are chosen away from
// round values to exercise the interpolation and not just the samples.
TEST_F(Subject01Loads, ForcePointAndTorqueAreTheSplinesOfTheirOwnColumnsToTheBit) {
    // Each triple splined on its own, straight from the file's columns, as the reference.
    Array<double> times;
    // n is the number of rows; each column read below must have the same length, since n values
    // are copied from it.
    const int n = grf->getTimeColumn(times);
    auto ownSplines = [&](const std::string& prefix) {
        std::vector<double> columns;
        std::vector<std::string> names;
        for (const char* axis : {"x", "y", "z"}) {
            Array<double> values;
            EXPECT_EQ(grf->getDataColumn(prefix + axis, values), n) << prefix << axis;
            // Columns are laid end to end, n values of x, then n of y, then n of z, in the same
            // order as the names.
            columns.insert(columns.end(), &values[0], &values[0] + n);
            names.push_back(prefix + axis);
        }
        return GCVSpline::FitColumns(3, n, &times[0], 3, columns.data(), names);
    };
    const ExternalLoads& loads = *model->getExternalLoads();
    ASSERT_EQ(loads.getSize(), 2);
    for (int f = 0; f < loads.getSize(); ++f) {
        const ExternalForce& force = loads.get(f);
        // The force's name in the loads file decides the columns: "left" reads the 1_ triples, any
        // other name the unprefixed ones.
        const std::string side = force.getName() == "left" ? "1_" : "";
        const auto forces = ownSplines(side + "ground_force_v");
        const auto points = ownSplines(side + "ground_force_p");
        const auto torques = ownSplines(side + "ground_torque_");
        for (double t : {0.0, 0.5012, 0.8333, 1.37, 2.5}) {
            const SimTK::Vec3 v = force.getForceAtTime(t), p = force.getPointAtTime(t), m = force.getTorqueAtTime(t);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(v[i], forces[i]->evaluate(0, t)) << force.getName() << " force at " << t;
                EXPECT_EQ(p[i], points[i]->evaluate(0, t)) << force.getName() << " point at " << t;
                EXPECT_EQ(m[i], torques[i]->evaluate(0, t)) << force.getName() << " torque at " << t;
            }
        }
    }
}

// pelvis_ty moves the whole model up and down, so its generalized force is the sum of all vertical
// forces. The residual counts applied forces negatively, hence the drop by the total when the
// loads are present.
TEST_F(Subject01Loads, PelvisHeightResidualDropsByTheTotalVerticalForce) {
    const CoordinateSet& coordinates = model->getCoordinateSet();
    // The residual has one entry per mobility, so it is the speed index that addresses it and not
    // the coordinate's index in q.
    const int ty = coordinates.get("pelvis_ty").getSpeedIndex();
    for (double t : {0.6, 0.8, 1.4}) {
        const std::vector<double> q = ikPose(t);
        const SimTK::Vector withLoads = residual(*model, poseAt(*model, t, q));
        // Applying the same file again replaces the loads: the residual stays.
        ExternalLoads::applyToModel(dataPath("subject01_walk/subject01_walk1_grf.xml"), *model);
        ASSERT_EQ(model->getExternalLoads()->getSize(), 2);
        const SimTK::Vector again = residual(*model, poseAt(*model, t, q));
        // If the second application added to the first, the pelvis_ty entry would shift by a
        // further full vertical load, which is checked below to exceed 700 N.
        for (int i = 0; i < withLoads.size(); ++i) EXPECT_NEAR(again[i], withLoads[i], 1e-9) << "dof " << i;

        // A null pointer takes the loads off the model, leaving the reference residual at the same
        // pose and time.
        model->setExternalLoads(nullptr);
        const SimTK::Vector without = residual(*model, poseAt(*model, t, q));
        const double vertical = grfAt(t, "ground_force_v", "x", "y", "z")[1] + grfAt(t, "1_ground_force_v", "x", "y", "z")[1];
        // Guards the next check: at a time with little load on the feet it would show next to
        // nothing, and its tolerance is itself scaled by this sum.
        EXPECT_GT(vertical, 700.0);
        EXPECT_NEAR(withLoads[ty] - without[ty], -vertical, 1e-6 * vertical) << "t " << t;
        // Puts the loads back, because the next pass starts by taking its withLoads residual from
        // the model as it stands.
        ExternalLoads::applyToModel(dataPath("subject01_walk/subject01_walk1_grf.xml"), *model);
    }
}

TEST_F(Subject01Loads, NoFileNameRemovesTheLoads) {
    for (const char* none : {"", "Unassigned", "  "}) {
        // Loads are applied anew in each pass, so every spelling has something to remove.
        ExternalLoads::applyToModel(dataPath("subject01_walk/subject01_walk1_grf.xml"), *model);
        // A name that is blank or Unassigned is a request for no loads, answered with false. A
        // real name whose file is absent is an exception instead, as
        // BadLoadsFilesAreExceptionsNamingFileAndFault checks.
        EXPECT_FALSE(ExternalLoads::applyToModel(none, *model));
        EXPECT_EQ(model->getExternalLoads(), nullptr);
    }
}

// -------------------------------------------------------------------------------------------
// pendulum: a recorded weight at the body origin
// -------------------------------------------------------------------------------------------

class PendulumLoads : public ::testing::Test {
protected:
    // The system is built without external loads; most tests of this fixture then add and remove
    // them on the finished model.
    void SetUp() override {
        model = std::make_unique<Model>(dataPath("models/pendulum.osim"));
        model->initSystem();
    }
    std::unique_ptr<Model> model;
};

TEST_F(PendulumLoads, RecordedWeightDoublesGravity) {
    const double weight = 10 * 9.80665;
    for (double angle : {-2.0, 0.3, 1.0}) {
        // The previous pass left its loads on the model; without this the reference would already
        // contain the recorded weight.
        model->setExternalLoads(nullptr);
        const double without = residual(*model, poseAt(*model, 0.5, {angle}))[0];
        ExternalLoads::applyToModel(dataPath("models/pendulum_external_load.xml"), *model);
        const double with = residual(*model, poseAt(*model, 0.5, {angle}))[0];
        // The body origin hangs 0.5 m below the pin: the weight's moment is -0.5 W sin(q).
        EXPECT_NEAR(without, 0.5 * weight * std::sin(angle), 1e-9);
        // At q = 1 gravity alone gives 0.5 * 98.0665 * sin(1), about 41.26, and with the recorded
        // weight the residual must be about 82.52.
        EXPECT_NEAR(with, 2 * without, 1e-9) << "q " << angle;
    }
}

TEST_F(PendulumLoads, WithinOneSamplingIntervalOfItsDataTheForceActsFurtherOutItIsZeroWithOneWarning) {
    // The data: rows at 0, 1 and 2 s, so one interval reaches from -1 to 3 s.
    ExternalLoads::applyToModel(dataPath("models/pendulum_external_load.xml"), *model);
    model->initSystem();
    // About 19.09 at q = 0.4. With the recorded weight acting the residual is twice this, and
    // where the force is taken as zero it is just this.
    const double gravityOnly = 0.5 * 98.0665 * std::sin(0.4);
    std::vector<double> near, far;
    const std::string quiet = stdoutOf([&] {
        // Both limits, -1.0 and 3.0, still count as inside. The time -5e-7 stands for one that
        // misses the first row by a hair.
        for (double t : {-5e-7, -1.0, 2.5, 3.0}) near.push_back(residual(*model, poseAt(*model, t, {0.4}))[0]);
    });
    EXPECT_EQ(quiet, "");
    for (double r : near) EXPECT_NEAR(r, 2 * gravityOnly, 1e-9);
    const std::string out = stdoutOf([&] {
        // 3.5 comes first because the single warning has to name it; -1.5 and 4.0 must then be
        // handled the same way without another message.
        for (double t : {3.5, -1.5, 4.0}) far.push_back(residual(*model, poseAt(*model, t, {0.4}))[0]);
    });
    for (double r : far) EXPECT_NEAR(r, gravityOnly, 1e-9);
    // The warning names the force and its data file.
    EXPECT_NE(out.find("WARNING: ExternalForce \"gravity\" (data file \"" + dataPath("models/pendulum_external_load.sto") +
                       "\"): time 3.5"),
              std::string::npos)
        << out;
    // The range in the message is that of the data's own rows, not the one widened by an interval
    // at each end.
    EXPECT_NE(out.find("[0, 2]"), std::string::npos) << out;
    EXPECT_NE(out.find("taken as zero"), std::string::npos) << out;
    // The first and last occurrence coincide only if the word appears once; that it appears at all
    // was checked above.
    EXPECT_EQ(out.find("WARNING"), out.rfind("WARNING")) << out;
}

TEST_F(PendulumLoads, ForceAndTorqueInABodyFrameAndAnUnknownFrame) {
    // Force (0, -10, 0) and torque (0, 0, 2) given in the pendulum's own axes at the body origin.
    TempDir dir;
    // Both rows hold the same load, so at any time between them, such as the 0.5 s used below, the
    // interpolated load is that constant.
    writeFile(dir.file("data.sto"),
              "data\nversion=1\nnRows=2\nnColumns=7\ninDegrees=no\nendheader\n"
              "time\tforce_x\tforce_y\tforce_z\ttorque_x\ttorque_y\ttorque_z\n0\t0\t-10\t0\t0\t0\t2\n1\t0\t-10\t0\t0\t0\t2\n");
    const double q = 0.7;
    // The field expected is the moment about the pin; the residual changes by its negative.
    struct Case { const char* frame; double expected; };
    // In the body frame the force stays along the rod: no moment about the pin; in ground it is a
    // weight: moment -0.5 * 10 sin(q). The torque adds 2.
    for (const Case& c : {Case{"pendulum", 2.0}, Case{"ground", 2.0 - 5.0 * std::sin(q)}}) {
        // The empty point identifier gives no point columns, and the force then acts at the origin
        // of the pendulum body, 0.5 m below the pin.
        writeFile(dir.file("loads.xml"), loadsFile("data.sto", "pendulum", "force_", "", "torque_", "ground", "", -1, c.frame));
        model->setExternalLoads(nullptr);
        const double without = residual(*model, poseAt(*model, 0.5, {q}))[0];
        const std::string out = stdoutOf([&] { ExternalLoads::applyToModel(dir.file("loads.xml"), *model); });
        const double with = residual(*model, poseAt(*model, 0.5, {q}))[0];
        // In the ground case the moment is 2 - 5 sin(0.7), about -1.221, so the residual has to
        // rise by 1.221; in the body frame it has to fall by 2.
        EXPECT_NEAR(with - without, -c.expected, 1e-9) << c.frame;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    // A frame the model lacks is no fall-back to ground, which would turn the load the wrong way.
    writeFile(dir.file("loads.xml"), loadsFile("data.sto", "pendulum", "force_", "", "torque_", "ground", "", -1, "no_such_body"));
    const std::string error = torvane_test::messageOf([&] { ExternalLoads::applyToModel(dir.file("loads.xml"), *model); });
    EXPECT_NE(error.find("external loads file \"" + dir.file("loads.xml") + "\""), std::string::npos) << error;
    // The XML says just data.sto, while the message gives the path with the folder of the loads
    // file in front, so the user sees which file was meant.
    EXPECT_NE(error.find("(data file \"" + dir.file("data.sto") + "\"): <force_expressed_in_body> names body "
                         "\"no_such_body\", which model"), std::string::npos) << error;
}

// -------------------------------------------------------------------------------------------
// load kinematics: a ground point moves with the body
// -------------------------------------------------------------------------------------------

TEST_F(PendulumLoads, GroundPointsFollowTheBodyThroughTheLoadKinematics) {
    TempDir dir;
    // A horizontal force of 4 N at the fixed ground point (0.2, -0.6, 0) while the pendulum swings.
    std::string data = "data\nversion=1\nnRows=21\nnColumns=7\ninDegrees=no\nendheader\ntime\tfx\tfy\tfz\tpx\tpy\tpz\n";
    std::string kin = "kin\nversion=1\nnRows=21\nnColumns=2\ninDegrees=yes\nendheader\ntime\tPendulum_r1\n";
    // A swing of up to 40 degrees sampled every 0.1 s. It is slow, about 0.16 Hz, so the 3 Hz
    // low-pass case below should hardly alter it.
    auto angleDeg = [](double t) { return 40.0 * std::sin(t); };
    for (int i = 0; i <= 20; ++i) {
        const double t = 0.1 * i;
        data += std::to_string(t) + "\t4\t0\t0\t0.2\t-0.6\t0\n";
        std::ostringstream row;
        // Seventeen significant digits give back the same double on reading, so writing the file
        // adds no error to the comparison.
        row << std::setprecision(17) << t << "\t" << angleDeg(t) << "\n";
        kin += row.str();
    }
    writeFile(dir.file("data.sto"), data);
    writeFile(dir.file("kin.mot"), kin);
    const SimTK::Vec3 pG(0.2, -0.6, 0);
    // Where the ground point sits in the body at angle a (origin 0.5 m below the pin).
    auto station = [&](double a) {
        const SimTK::Vec3 origin(0.5 * std::sin(a), -0.5 * std::cos(a), 0);
        // The transposed rotation is its inverse and leads from ground to body axes. At a = 0 the
        // origin is (0, -0.5, 0) and the station (0.2, -0.1, 0).
        return SimTK::Rotation(a, SimTK::ZAxis).transpose() * (pG - origin);
    };

    // The filtered case has the looser tolerance because filtering changes the angles slightly,
    // and with them the body point.
    struct Case { double cutoff; bool handIn; double tolerance; };
    for (const Case& c : {Case{-1, false, 1e-7}, Case{-1, true, 1e-7}, Case{3, false, 1e-4}}) {
        writeFile(dir.file("loads.xml"), loadsFile("data.sto", "pendulum", "f", "p", "", "ground", "kin.mot", c.cutoff));
        // A handed-in history replaces the file's: here the pendulum at twice the angle.
        Storage twice(dir.file("kin.mot"));
        // Element 0 is the first data column, the pendulum angle in degrees; the time is kept
        // apart from the data and stays as it was.
        for (int r = 0; r < twice.getSize(); ++r) twice.getStateVector(r)->getData()[0] *= 2;
        ExternalLoads::applyToModel(dir.file("loads.xml"), *model, c.handIn ? &twice : nullptr);
        // A copy, because the model's own loads are removed below for each reference residual; the
        // model then receives a fresh copy of this one.
        const ExternalLoads loads(*model->getExternalLoads());
        ASSERT_EQ(loads.getSize(), 1);
        // The re-expressed force carries a suffix on its name, and its point is now given in the
        // pendulum's frame instead of ground.
        EXPECT_EQ(loads.get(0).getName(), "probe_transformedP");
        EXPECT_EQ(loads.get(0).getPointExpressedInBodyName(), "pendulum");
        for (double t : {0.5, 1.2}) {
            // The angle at which the point was converted, taken from the history actually used: at
            // t = 0.5 about 19.2 degrees from the file and 38.4 from the handed-in storage.
            const double a = (c.handIn ? 2 : 1) * angleDeg(t) * Deg;
            // Posed elsewhere, the force still acts at the body point that was under pG at time t.
            const double q = -0.3;
            model->setExternalLoads(nullptr);
            const double without = residual(*model, poseAt(*model, t, {q}))[0];
            model->setExternalLoads(new ExternalLoads(loads));
            const double with = residual(*model, poseAt(*model, t, {q}))[0];
            const SimTK::Vec3 pinToPoint =
                SimTK::Vec3(0.5 * std::sin(q), -0.5 * std::cos(q), 0) + SimTK::Rotation(q, SimTK::ZAxis) * station(a);
            // The z component is the moment about the pin axis, here -4 times the height of the
            // point. If q equalled a, the point would lie at pG again, 0.6 m below the pin, giving
            // 2.4.
            const double moment = (pinToPoint % SimTK::Vec3(4, 0, 0))[2];
            EXPECT_NEAR(with - without, -moment, c.tolerance) << "cutoff " << c.cutoff << " t " << t;
        }
    }
}

// -------------------------------------------------------------------------------------------
// errors
// -------------------------------------------------------------------------------------------

TEST_F(PendulumLoads, BadLoadsFilesAreExceptionsNamingFileAndFault) {
    TempDir dir;
    const std::string grf = dataPath("subject01_walk/subject01_walk1_grf.mot");
    // The field fault has to appear in the message; also is a second fragment, given where the
    // quoted identifier alone would not show which rule was broken.
    struct Case { std::string xml; std::string fault; std::string also = ""; };
    const std::string prefixRule = "3 unique";
    // Three labels start with f_v, but one of them twice: which column is meant cannot be told.
    const std::string twice = dir.file("twice.sto");
    writeFile(twice, "loads\nnRows=2\nnColumns=4\nendheader\ntime\tf_vx\tf_vy\tf_vx\n0 1 2 3\n1 1 2 3\n");
    const Case cases[] = {
        {loadsFile(twice, "pendulum", "f_v", "", ""), "column label \"f_vx\" occurs twice in data file \"" + twice + "\""},
        {loadsFile(grf, "pendulum", "ground_force", "", ""), "\"ground_force\"", prefixRule},  // six columns
        {loadsFile(grf, "pendulum", "ground_force_v", "no_such_", ""), "\"no_such_\"", prefixRule},  // none
        {loadsFile(grf, "pendulum", "ground_force_v", "", "1_ground_torque_x"), "\"1_ground_torque_x\"", prefixRule},
        {loadsFile(dir.file("missing.mot"), "pendulum", "ground_force_v", "", ""), "missing.mot"},
        {loadsFile("missing.mot", "pendulum", "ground_force_v", "", ""), "does not exist"},
        {loadsFile(grf, "calcn_x", "ground_force_v", "", ""), "\"calcn_x\""},
        {loadsFile(grf, "pendulum", "ground_force_v", "ground_force_p", "", "ground", "no_kinematics.mot"),
         "no_kinematics.mot"},
        {loadsFile(grf, "pendulum", "", "", ""), "neither a force nor a torque"},
        {loadsFile(grf, "pendulum", "", "ground_force_p", "ground_torque_"), "no force identifier"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("loads.xml"), c.xml);
        try {
            ExternalLoads::applyToModel(dir.file("loads.xml"), *model);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.fault;
        } catch (const Exception& e) {
            const std::string message = e.getMessage();
            EXPECT_NE(message.find(dir.file("loads.xml")), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
            EXPECT_NE(message.find(c.also), std::string::npos) << message;
        }
    }
    try {
        ExternalLoads::applyToModel(dir.file("no_loads_here.xml"), *model);
        ADD_FAILURE() << "no exception for a missing loads file";
    } catch (const Exception& e) {
        // The whole text is compared here. The path already contains its folder, so the current
        // folder is not mentioned, unlike for the relative names below.
        EXPECT_EQ(e.getMessage(), "ExternalLoads.applyToModel: ERROR- external loads file \"" +
                                      dir.file("no_loads_here.xml") + "\" does not exist.");
    }
    // Named relatively, as from Octave or MATLAB standing elsewhere than the user thinks: both
    // the loads file and its data file are looked for from the current folder, which is named.
    const std::string cwd = IO::getCwd();
    IO::chDir(dir.path());
    writeFile(dir.file("loads.xml"), loadsFile("missing.mot", "pendulum", "ground_force_v", "", ""));
    // The first name has no file behind it; the second exists but refers to a missing data file.
    // Both must lead to the same hint.
    for (const std::string& loads : {std::string("elsewhere.xml"), std::string("loads.xml")}) {
        // Stays empty if nothing is thrown, and the search below then fails.
        std::string message;
        try {
            ExternalLoads::applyToModel(loads, *model);
        } catch (const Exception& e) {
            message = e.getMessage();
        }
        EXPECT_NE(message.find("does not exist in the current folder \"" + dir.path() + "\""), std::string::npos)
            << message;
    }
    IO::chDir(cwd);
}

}  // namespace

namespace {

TEST(ExternalLoadsFile, ReadsQuietlyAndPrintsBackTheSameSettings) {
    for (const char* file : {"models/pendulum_external_load.xml", "subject01_walk/subject01_walk1_grf.xml"}) {
        std::unique_ptr<ExternalLoads> loads;
        const std::string out = stdoutOf([&] { loads = std::make_unique<ExternalLoads>(dataPath(file)); });
        EXPECT_EQ(out, "") << file;
        // Set in memory after reading, so finding the flag in the reread file shows that print
        // writes the current settings.
        loads->get(0).setDisabled(true);
        TempDir dir;
        ASSERT_TRUE(loads->print(dir.file("loads.xml")));
        const ExternalLoads back(dir.file("loads.xml"));
        EXPECT_TRUE(back == *loads) << file;
        ASSERT_EQ(back.getSize(), loads->getSize());
        EXPECT_TRUE(back.get(0).isDisabled());
        EXPECT_EQ(back.getDataFileName(), loads->getDataFileName());
        // The last force is compared as well as the first, so entries further down the set are
        // covered too. Both indices need a set that is not empty.
        EXPECT_EQ(back.get(back.getSize() - 1).getTorqueIdentifier(), loads->get(loads->getSize() - 1).getTorqueIdentifier());
    }
    const ExternalLoads grf(dataPath("subject01_walk/subject01_walk1_grf.xml"));
    EXPECT_EQ(grf.get("left").getAppliedToBodyName(), "calcn_l");
    EXPECT_EQ(grf.get("left").getPointIdentifier(), "1_ground_force_p");
    EXPECT_EQ(grf.getLowpassCutoffFrequencyForLoadKinematics(), -1.0);
}

}  // namespace
