// Kinematics on a free-floating body (three rotations, three translations): which values turn
// into degrees, what begin empties, and the copies' tables. MuscleAnalysis: registered, switched
// off in a model, and saying once that it records nothing.
#include <gtest/gtest.h>

#include <Simbody.h>

#include <memory>
#include <string>

#include "OpenSim/Analyses/Kinematics.h"
#include "OpenSim/Analyses/MuscleAnalysis.h"
#include "OpenSim/Simulation/Model/AnalysisSet.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/Model/Muscle.h"
#include "OpenSim/Simulation/SimbodyEngine/Coordinate.h"
#include "TestSupport.h"

using namespace OpenSim;

namespace {

/** The bouncing ball's model (one free joint: ball_rz, ball_rx, ball_ry, ball_tx, ball_ty, ball_tz). */
std::unique_ptr<Model> ballModel() {
    testing::internal::CaptureStdout();  // its contact force is reported as not modelled
    auto model = std::make_unique<Model>(torvane_test::dataPath("models/BouncingBall_HuntCrossley.osim"));
    // Ending the capture also throws the text away. googletest allows one stdout capture at a
    // time, so leaving this one open would break the tests that capture output later.
    testing::internal::GetCapturedStdout();
    return model;
}

/** Poses the model: coordinate k at value 0.1 (k + 1), speed -0.2 (k + 1). */
void pose(const Model& model, SimTK::State& s, double t) {
    s.updTime() = t;
    const CoordinateSet& coordinates = model.getCoordinateSet();
    for (int k = 0; k < coordinates.getSize(); ++k) {
        coordinates.get(k).setValue(s, 0.1 * (k + 1), false);
        coordinates.get(k).setSpeedValue(s, -0.2 * (k + 1));
    }
    // Changing values and speeds invalidates what Simbody has computed for the state, so it is
    // realized again here. It stops at Velocity, which leaves accelerations to whoever needs them.
    model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
}

}  // namespace

// Each pass builds a fresh Kinematics, records one row through begin and compares it with the pose
// and with Simbody's own accelerations. The last part repeats begin from rest, where the expected
// acceleration is known without the solver.
TEST(Kinematics, OnlyRotationalValuesTurnIntoDegrees) {
    std::unique_ptr<Model> model = ballModel();
    SimTK::State& s = model->initSystem();
    const CoordinateSet& coordinates = model->getCoordinateSet();
    ASSERT_EQ(coordinates.getSize(), 6);

    for (bool degrees : {true, false}) {
        SCOPED_TRACE(degrees ? "degrees" : "radians");
        Kinematics kin;
        kin.setInDegrees(degrees);
        kin.setModel(*model);
        pose(*model, s, 0.5);
        kin.begin(s);
        const Storage& q = *kin.getPositionStorage();
        const Storage& u = *kin.getVelocityStorage();
        const Storage& udot = *kin.getAccelerationStorage();
        ASSERT_EQ(q.getSize(), 1);
        EXPECT_EQ(q.isInDegrees(), degrees);
        // getUDot may only be read once the state is realized to Acceleration, and pose stops one
        // stage earlier.
        model->getMultibodySystem().realize(s, SimTK::Stage::Acceleration);
        for (int k = 0; k < 6; ++k) {
            const Coordinate& c = coordinates.get(k);
            // Label 0 is the time column, so coordinate k has label k + 1, while getData counts
            // the values alone and takes k itself.
            EXPECT_EQ(q.getColumnLabels()[k + 1], c.getName());
            const bool rotational = c.getMotionType() == Coordinate::Rotational;
            EXPECT_EQ(rotational, k < 3) << c.getName();
            // With degrees on, k = 1 is a rotation, so 0.2 rad must be stored as about 11.459. k =
            // 3 is a translation, so its 0.4 stays 0.4 in both passes.
            const double scale = degrees && rotational ? 180.0 / SimTK::Pi : 1.0;
            double value = 0, speed = 0, acceleration = 0;
            q.getData(0, k, value);
            u.getData(0, k, speed);
            udot.getData(0, k, acceleration);
            EXPECT_NEAR(value, scale * 0.1 * (k + 1), 1e-12) << c.getName();
            EXPECT_NEAR(speed, scale * -0.2 * (k + 1), 1e-12) << c.getName();
            EXPECT_NEAR(acceleration, scale * s.getUDot()[k], 1e-9) << c.getName();
        }
    }
    // Dropped from rest, unturned, the ball falls with gravity (no contact force is built).
    Kinematics kin(model.get());
    // Here the unit is chosen after the model is attached, in the loop above before it. Both
    // orders have to work as long as begin comes later.
    kin.setInDegrees(false);
    for (int k = 0; k < coordinates.getSize(); ++k) {
        // Index 4 is ball_ty, which lifts the ball to 2.0. With the other values and all speeds at
        // zero, no velocity terms mix into the vertical acceleration.
        coordinates.get(k).setValue(s, k == 4 ? 2.0 : 0.0, false);
        coordinates.get(k).setSpeedValue(s, 0.0);
    }
    // Nothing realizes the state after the new values, so begin has to bring it up to
    // accelerations by itself.
    kin.begin(s);
    double ay = 0;
    kin.getAccelerationStorage()->getData(0, coordinates.getIndex("ball_ty"), ay);
    EXPECT_NEAR(ay, model->getGravity()[1], 1e-9);
}

TEST(Kinematics, BeginStartsTheTablesAfreshAndCopiesHaveTheirOwn) {
    std::unique_ptr<Model> model = ballModel();
    SimTK::State& s = model->initSystem();
    Kinematics kin(model.get());
    // With an interval of 2, steps 1 and 3 leave no row.
    kin.setStepInterval(2);
    // The same run is made twice on one object. If begin kept old rows, the second pass would find
    // 8 instead of 4.
    for (int run = 0; run < 2; ++run) {
        pose(*model, s, 0.0);
        kin.begin(s);
        for (int i = 1; i <= 4; ++i) {
            pose(*model, s, 0.1 * i);
            kin.step(s, i);
        }
        pose(*model, s, 0.5);
        kin.end(s);
        // begin, steps 2 and 4, end; the second run holds only its own rows.
        ASSERT_EQ(kin.getPositionStorage()->getSize(), 4);
        double t = 0;
        // Row 0 comes from begin at time 0, so row 1 is step 2, posed at 0.1 * 2 = 0.2.
        kin.getPositionStorage()->getTime(1, t);
        EXPECT_DOUBLE_EQ(t, 0.2);
    }

    // A copy keeps the settings and the model pointer but gets three empty tables of its own,
    // although the source holds 4 rows. With shared tables, recording into one object would change
    // the other's results.
    Kinematics copy(kin);
    EXPECT_EQ(copy.getModel(), model.get());
    EXPECT_EQ(copy.getStepInterval(), 2);
    ASSERT_NE(copy.getPositionStorage(), nullptr);
    EXPECT_NE(copy.getPositionStorage(), kin.getPositionStorage());
    EXPECT_EQ(copy.getPositionStorage()->getSize(), 0);
    EXPECT_EQ(copy.getStorageList().getSize(), 3);

    // Without a model there is nothing to lay out or record into.
    Kinematics bare;
    EXPECT_EQ(bare.getPositionStorage(), nullptr);
    EXPECT_EQ(bare.getStorageList().getSize(), 0);
    // Even with a valid state at hand, begin without a model returns 0 instead of throwing.
    EXPECT_EQ(bare.begin(s), 0);
}

TEST(Kinematics, UnknownCoordinatesAreLeftOutWithAWarning) {
    std::unique_ptr<Model> model = ballModel();
    Kinematics kin;
    Array<std::string> names;
    names.append("ball_ty");
    names.append("no_such_coordinate");
    names.append("ball_rz");
    kin.setCoordinates(names);
    // The capture surrounds setModel because the names are looked up there, not in setCoordinates,
    // which has no model to search yet.
    testing::internal::CaptureStdout();
    kin.setModel(*model);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no_such_coordinate"), std::string::npos) << out;
    const Array<std::string>& labels = kin.getPositionStorage()->getColumnLabels();
    // Time plus the two known names. They keep the order of the request, though ball_rz comes
    // before ball_ty in the model.
    ASSERT_EQ(labels.getSize(), 3);
    EXPECT_EQ(labels[1], "ball_ty");
    EXPECT_EQ(labels[2], "ball_rz");
}

TEST(MuscleAnalysis, RegisteredSwitchedOffInAModelAndSilentAboutNothing) {
    const Object* registered = Object::getDefaultInstanceOfType("MuscleAnalysis");
    ASSERT_NE(registered, nullptr);
    ASSERT_NE(dynamic_cast<const Analysis*>(registered), nullptr);
    EXPECT_EQ(registered->getName(), "MuscleAnalysis");
    EXPECT_NE(dynamic_cast<const Kinematics*>(Object::getDefaultInstanceOfType("Kinematics")), nullptr);

    Model model(torvane_test::dataPath("models/double_pendulum.osim"));
    auto* muscles = new MuscleAnalysis(&model);
    muscles->setOn(false);
    model.addAnalysis(muscles);
    const AnalysisSet& analyses = model.getAnalysisSet();
    ASSERT_EQ(analyses.getIndex("MuscleAnalysis", 0), 0);
    EXPECT_FALSE(analyses.get(0).getOn());

    SimTK::State& s = model.initSystem();
    // The debug level is shared by all objects in the process, so it is saved here and put back at
    // the end to keep later tests unaffected.
    const int level = Object::getDebugLevel();
    for (int debug : {0, 1}) {
        // A new object for each level, so that a message already given by one cannot hide that of
        // the next.
        MuscleAnalysis on(&model);
        Object::setDebugLevel(debug);
        testing::internal::CaptureStdout();
        on.begin(s);
        on.step(s, 1);
        on.end(s);
        // A second begin on the same object must not repeat the message.
        on.begin(s);
        on.printResults("x", "");
        const std::string out = testing::internal::GetCapturedStdout();
        std::size_t count = 0;
        for (std::size_t at = out.find("nothing is recorded"); at != std::string::npos;
             at = out.find("nothing is recorded", at + 1))
            ++count;
        // Level 0 stays silent. At level 1 the two begins, the step, the end and the printing
        // together give exactly one message.
        EXPECT_EQ(count, debug >= 1 ? 1u : 0u) << out;
    }
    Object::setDebugLevel(level);
}

TEST(ObjectTypes, IsAAnswersForTheOwnTypeAndEveryTypeItDerivesFrom) {
    const Kinematics kinematics;
    const MuscleAnalysis muscles;
    // The concrete muscle type is only a string given to the constructor, yet isA must accept it
    // as well as the C++ class and its bases.
    const Muscle thelen("Thelen2003Muscle", "m");
    // The reference member copies no object, so the three objects above must outlive the table.
    struct Case {
        const Object& object;
        const char* type;
        bool is;
    };
    const Case cases[] = {
        {kinematics, "Kinematics", true},  {kinematics, "Analysis", true},      {kinematics, "Object", true},
        {kinematics, "MuscleAnalysis", false}, {kinematics, "analysis", false}, {kinematics, nullptr, false},
        {muscles, "Analysis", true},       {muscles, "Kinematics", false},
        {thelen, "Thelen2003Muscle", true}, {thelen, "Muscle", true},           {thelen, "Actuator", true},
        {thelen, "Force", true},           {thelen, "Body", false},
    };
    for (const Case& c : cases) {
        // A null type must give false. The message spells it out because streaming a null char
        // pointer is undefined.
        EXPECT_EQ(c.object.isA(c.type), c.is) << c.object.getType() << " " << (c.type ? c.type : "null");
        EXPECT_EQ(c.object.isA(c.type), c.object.isKindOf(c.type)) << c.object.getType();
    }
}
