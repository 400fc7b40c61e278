// Every model file of the data folder loads, with the sizes, names and motion types that the
// files declare; bad files fail with an Exception that names the file and the problem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Analysis.h"
#include "OpenSim/Simulation/Model/Muscle.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::TempDir;
using ::testing::HasSubstr;

namespace {

// One expected coordinate: its position in the model's coordinate set, its name and its motion
// type. The loading test looks it up by index and then checks the name, so a coordinate that is
// present but out of order fails too.
struct CoordinateFact {
    int index;
    const char* name;
    Coordinate::MotionType motionType;
};

// One row per model file, walked by the loading test. The three counts also fix the expected state
// size, since each coordinate brings a position and a speed and each muscle two states.
struct ModelFacts {
    const char* file;
    int bodies;       // Body elements, ground included
    int coordinates;  // declared in the joints
    int muscles;      // *Muscle elements of the ForceSet
    // A sample of the coordinates, not the full list, picked at first, last and otherwise telling
    // positions. It may be empty, as for StationDefinedFrames_Basic.osim, and then only the counts
    // are checked.
    std::vector<CoordinateFact> some;
};

// Read off the files (and their README entries): counts of Body, Coordinate and muscle
// elements; coordinate names in the order the joints declare them (CustomJoint: order of
// first appearance in its transform axes); motion types as the files' axes decide them.
const std::vector<ModelFacts> kModels = {
    {"subject01_walk/subject01.osim", 13, 23, 54,
     {{0, "pelvis_tilt", Coordinate::Rotational},
      {4, "pelvis_ty", Coordinate::Translational},
      {5, "pelvis_tz", Coordinate::Translational},
      {9, "knee_angle_r", Coordinate::Rotational},
      {16, "knee_angle_l", Coordinate::Rotational},
      {22, "lumbar_rotation", Coordinate::Rotational}}},
    {"arm26/arm26.osim", 3, 2, 6,
     {{0, "r_shoulder_elev", Coordinate::Rotational}, {1, "r_elbow_flex", Coordinate::Rotational}}},
    {"models/pendulum.osim", 2, 1, 0, {{0, "Pendulum_r1", Coordinate::Rotational}}},
    {"models/double_pendulum.osim", 3, 2, 0,
     {{0, "q1", Coordinate::Rotational}, {1, "q2", Coordinate::Rotational}}},
    {"models/double_pendulum_testReverse.osim", 3, 2, 0,
     {{0, "q1", Coordinate::Rotational}, {1, "q2", Coordinate::Rotational}}},
    {"models/SinglePin.osim", 2, 1, 0, {{0, "r1_z", Coordinate::Rotational}}},
    {"models/DoublePendulum3D.osim", 3, 2, 0,
     {{0, "r1_z", Coordinate::Rotational}, {1, "r2_x", Coordinate::Rotational}}},
    {"models/P2PBallJointMomentArmTest.osim", 3, 3, 1,
     {{0, "knee_q", Coordinate::Rotational}, {2, "_coord_2", Coordinate::Rotational}}},
    {"models/PathOnConstrainedBodyMomentArmTest.osim", 4, 6, 1,
     {{0, "knee_angle_r", Coordinate::Rotational},
      {1, "tib_tx_r", Coordinate::Translational},
      {2, "tib_ty_r", Coordinate::Translational},
      {3, "pat_angle_r", Coordinate::Rotational},
      {5, "pat_ty_r", Coordinate::Translational}}},
    // The current generation: the Ground element counts as the ground body; coordinates in
    // the order of the joints' lists; no motion types in the files, the joints decide.
    {"v4/arm26/arm26.osim", 4, 2, 6,
     {{0, "r_shoulder_elev", Coordinate::Rotational}, {1, "r_elbow_flex", Coordinate::Rotational}}},
    {"v4/gait10dof18musc/subject01.osim", 13, 10, 18,
     {{0, "pelvis_tilt", Coordinate::Rotational},
      {1, "pelvis_tx", Coordinate::Translational},
      {2, "pelvis_ty", Coordinate::Translational},
      {4, "knee_angle_r", Coordinate::Rotational},
      {9, "lumbar_extension", Coordinate::Rotational}}},
    {"v4/rajagopal/Rajagopal2016.osim", 23, 39, 80,
     {{0, "pelvis_tilt", Coordinate::Rotational},
      {4, "pelvis_ty", Coordinate::Translational},
      {9, "knee_angle_r", Coordinate::Rotational},
      {10, "knee_angle_r_beta", Coordinate::Coupled},  // only splines drive the patella
      {15, "hip_adduction_l", Coordinate::Rotational},  // a LinearFunction of slope -1
      {38, "wrist_dev_l", Coordinate::Rotational}}},
    {"v4/frames/StationDefinedFrames_Basic.osim", 2, 0, 0, {}},
    {"models/BouncingBall_HuntCrossley.osim", 2, 6, 0,
     {{0, "ball_rz", Coordinate::Rotational},
      {2, "ball_ry", Coordinate::Rotational},
      {3, "ball_tx", Coordinate::Translational},
      {5, "ball_tz", Coordinate::Translational}}},
};

// Writes the text under the temporary folder and returns the full path. The stream is an unnamed
// temporary, so it is flushed and closed at the end of its statement, before a Model opens the
// file. An existing file of that name is replaced, which the bad-file test relies on when it
// reuses m.osim.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

// A model document around the given bodies (ground comes first) and force-set objects.
std::string modelText(const std::string& bodies, const std::string& forces = "",
                      const std::string& constraints = "") {
    // The arguments are pasted in as raw XML without escaping, so they must be complete elements;
    // the bad-file test uses this to plant faulty ones. Empty strings leave empty ForceSet and
    // ConstraintSet lists.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenSimDocument Version=\"20302\">\n"
           "<Model name=\"made\">\n<ForceSet><objects>" + forces + "</objects></ForceSet>\n"
           "<gravity> 0 -9.81 0 </gravity>\n<BodySet><objects>\n"
           "<Body name=\"ground\"><mass>0</mass><Joint/></Body>\n" + bodies +
           "</objects></BodySet>\n<ConstraintSet><objects>" + constraints +
           "</objects></ConstraintSet>\n</Model>\n</OpenSimDocument>\n";
}

// Builds a body hanging from its parent by a joint with one coordinate. The joint type is used for
// both the opening and the closing tag, so passing "HingeJoint" gives well-formed XML with a joint
// type the loader must reject.
std::string pinBody(const std::string& name, const std::string& parent, const std::string& coord,
                    const std::string& jointType = "PinJoint") {
    // Several tests depend on these numbers. The default 0.3 lies above the range maximum 0.2, so
    // a built model starts at 0.2, and mass 1 with its center 0.5 below the joint gives the
    // expected gravity torque in the fresh-system test.
    return "<Body name=\"" + name + "\"><mass>1</mass><mass_center>0 -0.5 0</mass_center><Joint><" + jointType +
           " name=\"" + name + "_joint\"><parent_body>" + parent +
           "</parent_body><CoordinateSet><objects><Coordinate name=\"" + coord +
           "\"><default_value>0.3</default_value><range>-1 0.2</range></Coordinate></objects></CoordinateSet></" +
           jointType + "></Joint></Body>\n";
}

}  // namespace

// Runs each table row through loading and initSystem, then compares the counts reported by the
// model with those of the SimTK state, so the two views of the layout cannot drift apart.
TEST(ModelFiles, EveryModelLoadsWithTheSizesAndCoordinatesOfItsFile) {
    for (const ModelFacts& facts : kModels) {
        // Adds the file name to any failure message below; without it a wrong count would not tell
        // which table row it came from.
        SCOPED_TRACE(facts.file);
        Model model(dataPath(facts.file));
        SimTK::State& s = model.initSystem();
        EXPECT_EQ(model.getNumBodies(), facts.bodies);
        EXPECT_EQ(model.getCoordinateSet().getSize(), facts.coordinates);
        EXPECT_EQ(model.getNumCoordinates(), facts.coordinates);
        EXPECT_EQ(model.getNumSpeeds(), facts.coordinates);
        // A position and a speed per coordinate, an activation and a fiber length per muscle. For
        // arm26 that is 2 * 2 + 2 * 6 = 16; for subject01_walk it is 2 * 23 + 2 * 54 = 154.
        const int states = 2 * facts.coordinates + 2 * facts.muscles;
        EXPECT_EQ(model.getNumStates(), states);
        EXPECT_EQ(s.getNY(), states);
        EXPECT_EQ(s.getNQ(), facts.coordinates);
        for (const CoordinateFact& c : facts.some) {
            SCOPED_TRACE(c.name);
            const Coordinate& coord = *model.getCoordinateSet()[c.index];
            EXPECT_EQ(coord.getName(), c.name);
            EXPECT_EQ(coord.getMotionType(), c.motionType);
            EXPECT_EQ(coord.getStateIndex(), c.index);  // coordinate k is state entry k
            // The speed index counts within the speeds, not within the whole state vector.
            // Coordinate 9 of subject01_walk has speed index 9, although its speed sits at entry
            // 23 + 9 = 32 of Y.
            EXPECT_EQ(coord.getSpeedIndex(), c.index);
        }
    }
}

// Pins the layout of Y: positions first, then speeds in the same coordinate order, then activation
// and fiber length side by side for each muscle. Code that indexes Y by hand, as the tests below
// do, depends on this order.
TEST(ModelFiles, StateNamesFollowYOrder) {
    Model model(dataPath("arm26/arm26.osim"));
    model.initSystem();
    const Array<std::string> names = model.getStateNames();
    const std::vector<std::string> expected = {
        "r_shoulder_elev",      "r_elbow_flex",        "r_shoulder_elev_u",   "r_elbow_flex_u",
        "TRIlong.activation",   "TRIlong.fiber_length", "TRIlat.activation",  "TRIlat.fiber_length",
        "TRImed.activation",    "TRImed.fiber_length",  "BIClong.activation", "BIClong.fiber_length",
        "BICshort.activation",  "BICshort.fiber_length", "BRA.activation",    "BRA.fiber_length"};
    // Stops the test on a size mismatch, because the loop below indexes the expected names with
    // the model's count.
    ASSERT_EQ(names.getSize(), static_cast<int>(expected.size()));
    for (int i = 0; i < names.getSize(); ++i) EXPECT_EQ(names[i], expected[i]) << "state " << i;
    EXPECT_EQ(model.getCoordinateSet()[1]->getSpeedName(), "r_elbow_flex_u");
}

TEST(ModelFiles, CoordinatePropertiesComeFromTheFile) {
    Model model(dataPath("subject01_walk/subject01.osim"));
    // knee_angle_r: <range> -2.09439510 0.17453293, <clamped> true, <default_value> 0.
    const Coordinate& knee = model.getCoordinateSet().get("knee_angle_r");
    // The range limits are compared within a few units in the last place, as they pass through
    // decimal text; the values below are expected to match exactly.
    EXPECT_DOUBLE_EQ(knee.getRangeMin(), -2.09439510);
    EXPECT_DOUBLE_EQ(knee.getRangeMax(), 0.17453293);
    EXPECT_TRUE(knee.getClamped());
    EXPECT_FALSE(knee.getLocked());
    EXPECT_EQ(knee.getDefaultValue(), 0.0);
    EXPECT_EQ(knee.getSpeedName(), "knee_angle_r_u");
    EXPECT_EQ(model.getCoordinateSet().getIndex("knee_angle_r"), 9);
    // This gravity comes from the file and differs from the -9.81 that modelText writes.
    EXPECT_EQ(model.getGravity(), SimTK::Vec3(0, -9.80665, 0));
    EXPECT_EQ(model.getName(), "subject01");
    // The model keeps the path it was opened with, and its file path is the folder part of that,
    // with the trailing slash.
    EXPECT_EQ(model.getInputFileName(), dataPath("subject01_walk/subject01.osim"));
    EXPECT_EQ(model.getFilePath(), dataPath("subject01_walk/"));
}

// Checks the starting state of a chain of two pins with two muscles. An actuator stands between
// the muscles in the force set, to show that it takes no state entries and does not shift those of
// m2.
TEST(ModelFiles, DefaultStatePullsDefaultsIntoRangeAndKeepsMuscleStatesAfterSpeeds) {
    TempDir dir;
    // m1 gives no default fiber length, so its start value is the optimal length 0.11; m2 gives
    // one, 0.07, which is used directly.
    const std::string muscles =
        "<Thelen2003Muscle name=\"m1\"><default_activation>0.2</default_activation>"
        "<optimal_fiber_length>0.11</optimal_fiber_length></Thelen2003Muscle>"
        "<CoordinateActuator name=\"act\"/>"
        "<Schutte1993Muscle name=\"m2\"><default_activation>0.4</default_activation>"
        "<default_fiber_length>0.07</default_fiber_length></Schutte1993Muscle>";
    Model model(writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa") + pinBody("b", "a", "qb"), muscles)));
    SimTK::State& s = model.initSystem();
    // Two positions, two speeds and two states for each of the two muscles make 8. The rest of the
    // test indexes up to entry 7, so a wrong size must stop it here.
    ASSERT_EQ(s.getNY(), 8);
    // default 0.3 is above the range max 0.2
    EXPECT_EQ(s.getQ()[0], 0.2);
    EXPECT_EQ(s.getQ()[1], 0.2);
    const std::vector<double> z = {0.2, 0.11, 0.4, 0.07};
    // Muscle states start at entry 4, after qa, qb and their speeds: entries 4 and 5 belong to m1,
    // 6 and 7 to m2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.getY()[4 + i], z[i]) << i;
    EXPECT_EQ(s.getNZ(), 4);
    // The reference cast throws if the force set built m2 as something other than a Muscle, which
    // fails the test.
    const auto& m2 = dynamic_cast<const Muscle&>(model.getForceSet().get("m2"));
    EXPECT_EQ(m2.getFiberLength(s), 0.07);
    // Entry 7 is the fiber length of m2. Changing it in the state must show up in the getter,
    // which proves that the getter reads the state and not the stored default.
    s.updY()[7] = 0.09;
    EXPECT_EQ(m2.getFiberLength(s), 0.09);
    // The system's default state holds the same values.
    const SimTK::Vector& y0 = model.getMultibodySystem().getDefaultState().getY();
    // Stops before entry 7, since that one was just changed to 0.09 in the working state only.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(y0[i], s.getY()[i]) << i;
}

TEST(ModelFiles, InitSystemBuildsAFreshSystemEachTime) {
    TempDir dir;
    Model model(writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa"))));
    SimTK::State& s1 = model.initSystem();
    // Moves the first state away from its default, so that finding 0.2 after the second initSystem
    // shows a rebuilt state rather than a kept one.
    s1.updQ()[0] = -0.7;
    const SimTK::MultibodySystem* first = &model.getMultibodySystem();
    // Gravity is changed between the two builds, because it is the second build that must pick it
    // up. The first state is not used after that.
    model.setGravity(SimTK::Vec3(0, -1, 0));
    SimTK::State& s2 = model.initSystem();
    EXPECT_EQ(s2.getQ()[0], 0.2);
    // The new system uses the gravity set in between.
    s2.updU() = 0;
    // The applied forces are read at stage Dynamics, so the state must be realized that far first,
    // and only after the speeds were set, since changing them drops the later stages.
    model.getMultibodySystem().realize(s2, SimTK::Stage::Dynamics);
    SimTK::Vector residual;
    // Inverse dynamics with zero acceleration and zero speed: no inertia terms remain, so the
    // residual is the joint torque that holds the pendulum still against gravity.
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s2, model.getMultibodySystem().getMobilityForces(s2, SimTK::Stage::Dynamics),
        model.getMultibodySystem().getRigidBodyForces(s2, SimTK::Stage::Dynamics), SimTK::Vector(1, 0.0), residual);
    // With gravity 1 this is 0.5 * sin(0.2), about 0.0993. Had the old 9.81 been kept, the
    // residual would be about 0.974.
    EXPECT_NEAR(residual[0], 1.0 * 1.0 * 0.5 * std::sin(0.2), 1e-12);  // m g l sin q
    (void)first;
}

// Checks that a coordinate is a view on the state: what it writes appears in Q and U, and what it
// reads comes from there. The second coordinate is used, as an index stuck at 0 would go unnoticed
// with the first.
TEST(ModelFiles, CoordinatesReadAndWriteTheirStateEntries) {
    TempDir dir;
    Model model(writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa") + pinBody("b", "a", "qb"))));
    SimTK::State& s = model.initSystem();
    const Coordinate& qb = model.getCoordinateSet().get("qb");
    qb.setValue(s, -0.4);
    qb.setSpeedValue(s, 2.5);
    EXPECT_EQ(s.getQ()[1], -0.4);
    EXPECT_EQ(s.getU()[1], 2.5);
    EXPECT_EQ(qb.getValue(s), -0.4);
    EXPECT_EQ(qb.getSpeedValue(s), 2.5);
    // Reads the same value by way of the mobilized body, which checks the body index and the index
    // within the mobilizer that the coordinate holds.
    EXPECT_EQ(model.getMatterSubsystem().getMobilizedBody(qb.getBodyIndex()).getOneQ(s, qb.getMobilizerQIndex()), -0.4);
    Coordinate& clamped = model.updCoordinateSet().get("qa");
    // Clamping is switched on after the system was built and still takes effect: 5.0 is cut to the
    // range maximum 0.2.
    clamped.setClamped(true);
    clamped.setValue(s, 5.0);
    EXPECT_EQ(clamped.getValue(s), 0.2);
    // A coordinate that was never part of a built model has no place in a state, so reading it
    // must throw rather than return some entry.
    Coordinate unbuilt("loose");
    EXPECT_THROW(unbuilt.getValue(s), Exception);
}

// One enabled force and two disabled ones, one of them disabled in the file and the other by code,
// show when the warning is given. The second load, at level 0, shows when the summary is left out.
TEST(ModelFiles, SummaryLineAtDebugLevelOneAndWarningForEnabledForcesNotBuilt) {
    TempDir dir;
    const std::string forces =
        "<Thelen2003Muscle name=\"m1\"/><CoordinateActuator name=\"a1\"/>"
        "<HuntCrossleyForce name=\"contact\"><isDisabled> false </isDisabled></HuntCrossleyForce>"
        "<PointToPointSpring name=\"off\"><isDisabled> true </isDisabled></PointToPointSpring>"
        "<PointToPointSpring name=\"excluded\"/>";
    const std::string file = writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa"), forces));
    // The debug level is shared by all objects in the process, so it is saved here and put back
    // before the checks; otherwise later tests would run at the changed level.
    const int level = Object::getDebugLevel();
    Object::setDebugLevel(1);
    testing::internal::CaptureStdout();
    {
        Model model(file);
        // A tool that excludes a force disables it before the system is built.
        model.updForceSet().get("excluded").setDisabled(true);
        // Disabling must come before this call: the force named "excluded" has no isDisabled
        // element in the file and would otherwise count as enabled when the system is built.
        model.initSystem();
    }
    Object::setDebugLevel(0);
    { Model model(file); }
    Object::setDebugLevel(level);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("WARNING: Model made: force HuntCrossleyForce \"contact\" is not built"));
    // Equal first and last positions mean a single occurrence. They are also equal when the text
    // is absent, so the HasSubstr check before it is needed to rule that out.
    EXPECT_EQ(out.find("WARNING"), out.rfind("WARNING")) << "only the enabled force, and only when built:\n" << out;
    // The same single-occurrence check for the summary; the next line rules out that it is missing
    // altogether.
    EXPECT_EQ(out.find("1 muscles"), out.rfind("1 muscles")) << "summary only at level 1:\n" << out;
    EXPECT_THAT(out, HasSubstr("1 muscles"));
    EXPECT_THAT(out, HasSubstr("1 actuators"));
}

// Puts one force of each listed type in a single model, so that a type missing from the loader's
// muscle or actuator classification shows up as a wrong count, a wrong flag or an extra warning.
TEST(ModelFiles, EveryMuscleAndActuatorTypeCountsInTheSummaryAndOnlyPassiveElementsWarn) {
    TempDir dir;
    const std::vector<std::string> muscles = {
        "Thelen2003Muscle", "Millard2012EquilibriumMuscle", "Millard2012AccelerationMuscle", "RigidTendonMuscle",
        "DeGrooteFregly2016Muscle", "Schutte1993Muscle", "Schutte1993Muscle_Deprecated", "Delp1990Muscle_Deprecated",
        "Thelen2003Muscle_Deprecated"};
    const std::vector<std::string> actuators = {"PathActuator", "McKibbenActuator", "CoordinateActuator",
                                                "PointActuator", "TorqueActuator"};
    const std::vector<std::string> passive = {"CoordinateLimitForce", "PointToPointSpring", "BushingForce",
                                              "HuntCrossleyForce", "ExpressionBasedCoordinateForce"};
    std::string forces;
    // The running number gives each force a unique name and follows the order of the lists: f0 to
    // f8 are muscles, f9 to f13 actuators and f14 to f18 passive elements. The index checks below
    // depend on that order.
    int n = 0;
    for (const auto* list : {&muscles, &actuators, &passive})
        for (const std::string& type : *list) forces += "<" + type + " name=\"f" + std::to_string(n++) + "\"/>";
    const std::string file = writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa"), forces));
    const int level = Object::getDebugLevel();
    Object::setDebugLevel(1);
    testing::internal::CaptureStdout();
    // Kept outside the block because the model is gone by the time the count is checked.
    int states = 0;
    {
        Model model(file);
        model.initSystem();
        states = model.getNumStates();
        for (int i = 0; i < model.getForceSet().getSize(); ++i) {
            const Force& f = model.getForceSet().get(i);
            // The position in the force set decides the expected kind, so this also needs the set
            // to keep the file's order.
            const bool isMuscle = i < static_cast<int>(muscles.size());
            EXPECT_EQ(f.isKindOf("Muscle"), isMuscle) << f.getType();
            // Muscles and actuators, indices 0 to 13, are accounted for in the summary; the five
            // passive types after them are not, and they are the ones that must warn.
            EXPECT_EQ(f.isAccountedFor(), i < static_cast<int>(muscles.size() + actuators.size())) << f.getType();
        }
    }
    Object::setDebugLevel(level);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Model made: 9 muscles and 5 actuators read; they apply no force"));
    // Every muscle keeps its activation and fiber length after the q and u.
    EXPECT_EQ(states, 2 + 2 * 9);
    for (const std::string& type : passive) EXPECT_THAT(out, HasSubstr("force " + type + " \"")) << out;
    std::size_t warnings = 0;
    // Counts occurrences by restarting one character after each hit. Together with the check by
    // type above, five warnings mean one for each passive element and none for muscles or
    // actuators.
    for (std::size_t at = out.find("WARNING"); at != std::string::npos; at = out.find("WARNING", at + 1)) ++warnings;
    EXPECT_EQ(warnings, passive.size()) << out;
}

TEST(ModelFiles, ConstraintsAreRecorded) {
    // Output of the load is captured and dropped, as it is not part of what is checked here.
    testing::internal::CaptureStdout();
    Model model(dataPath("models/PathOnConstrainedBodyMomentArmTest.osim"));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(model.getConstraintSet().getSize(), 5);
    // initSystem is not called in this test: the constraint, its coordinate names and its function
    // must be there from loading alone. The cast throws if the constraint was read as another
    // type.
    const auto& c = dynamic_cast<const CoordinateCouplerConstraint&>(model.getConstraintSet().get("knee_tx_r"));
    EXPECT_EQ(c.getDependentCoordinateName(), "tib_tx_r");
    ASSERT_EQ(c.getIndependentCoordinateNames().size(), 1u);
    EXPECT_EQ(c.getIndependentCoordinateNames()[0], "knee_angle_r");
    EXPECT_EQ(c.getScaleFactor(), 1.0);
    // First knot of its NaturalCubicSpline: (-2.0943951, -0.0032).
    EXPECT_NEAR(c.getFunction().calcValue(SimTK::Vector(1, -2.0943951)), -0.0032, 1e-12);
}

// Each case has its own problem, and the message must contain both the file name and a word that
// points to the problem, such as the unknown type or the bad value.
TEST(ModelFiles, BadFilesNameTheFileAndTheProblem) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::string body = pinBody("a", "ground", "qa");
    // The unknown element sits deep inside a transform axis of an otherwise complete joint, so the
    // error has to come up from there with the file name still attached.
    std::string unknownFunction = modelText(
        "<Body name=\"a\"><Joint><CustomJoint name=\"cj\"><parent_body>ground</parent_body><CoordinateSet><objects>"
        "<Coordinate name=\"q\"/></objects></CoordinateSet><SpatialTransform><TransformAxis name=\"rotation1\">"
        "<function><WobblyFunction/></function><coordinates>q</coordinates></TransformAxis></SpatialTransform>"
        "</CustomJoint></Joint></Body>");
    const std::vector<Case> cases = {
        {"malformed", "<OpenSimDocument><Model name=\"x\"><BodySet>", {"m.osim", "XML"}},
        {"unknown joint", modelText(pinBody("a", "ground", "qa", "HingeJoint")), {"m.osim", "HingeJoint"}},
        {"unknown function", unknownFunction, {"m.osim", "WobblyFunction"}},
        {"unknown constraint", modelText(body, "", "<PointOnLineConstraint name=\"p\"/>"),
         {"m.osim", "PointOnLineConstraint"}},
        {"bad number", modelText("<Body name=\"a\"><mass>1.2kg</mass><Joint><WeldJoint name=\"w\"><parent_body>"
                                 "ground</parent_body></WeldJoint></Joint></Body>"),
         {"m.osim", "mass", "1.2kg"}},
        {"bad motion type", modelText("<Body name=\"a\"><Joint><PinJoint name=\"p\"><parent_body>ground</parent_body>"
                                      "<CoordinateSet><objects><Coordinate name=\"q\"><motion_type>twisty"
                                      "</motion_type></Coordinate></objects></CoordinateSet></PinJoint></Joint></Body>"),
         {"m.osim", "twisty"}},
        {"range reversed", modelText("<Body name=\"a\"><Joint><PinJoint name=\"p\"><parent_body>ground</parent_body>"
                                     "<CoordinateSet><objects><Coordinate name=\"q\"><range>1 -1</range></Coordinate>"
                                     "</objects></CoordinateSet></PinJoint></Joint></Body>"),
         {"m.osim", "range"}},
        {"unknown parent", modelText(pinBody("a", "nowhere", "qa")), {"m.osim", "nowhere"}},
        {"no ground", "<OpenSimDocument><Model name=\"x\"><BodySet><objects><Body name=\"a\"/></objects></BodySet>"
                      "</Model></OpenSimDocument>",
         {"m.osim", "ground"}},
        {"axis names undeclared coordinate",
         modelText("<Body name=\"a\"><Joint><CustomJoint name=\"cj\"><parent_body>ground</parent_body>"
                   "<SpatialTransform><TransformAxis name=\"rotation1\"><coordinates>ghost</coordinates>"
                   "</TransformAxis></SpatialTransform></CustomJoint></Joint></Body>"),
         {"m.osim", "ghost"}},
        {"too many coordinates for a pin",
         modelText("<Body name=\"a\"><Joint><PinJoint name=\"p\"><parent_body>ground</parent_body><CoordinateSet>"
                   "<objects><Coordinate name=\"q1\"/><Coordinate name=\"q2\"/></objects></CoordinateSet></PinJoint>"
                   "</Joint></Body>"),
         {"m.osim", "PinJoint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one file name, each overwriting the last, so "m.osim" can be expected in
        // every message.
        const std::string file = writeFile(dir, "m.osim", c.text);
        try {
            // Only the constructor runs, so these problems must be reported on loading and not be
            // put off until initSystem.
            Model model(file);
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of an unrelated type is not caught below and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            for (const std::string& part : c.expected) EXPECT_THAT(e.getMessage(), HasSubstr(part));
        }
    }
    try {
        Model model(dir.file("absent.osim"));
        ADD_FAILURE() << "no exception for a missing file";
    } catch (const Exception& e) {
        EXPECT_THAT(e.getMessage(), HasSubstr("absent.osim"));
    }
}

// Feeds a table with shuffled, missing and extra columns and checks that the result has the
// model's state order, whatever order the source had.
TEST(ModelFiles, FormStateStorageTakesExactLabelsAndZeroFillsTheRest) {
    TempDir dir;
    Model model(writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa") + pinBody("b", "a", "qb"),
                                                   "<Thelen2003Muscle name=\"m\"/>")));
    model.initSystem();
    Storage source;
    Array<std::string> labels;
    // "qa_ux" is a decoy that starts with a valid state name: a match by prefix could take its
    // column for qa_u. The columns for qb_u and m.fiber_length are left out on purpose.
    for (const char* l : {"time", "qb", "qa_u", "qa", "qa_ux", "m.activation"}) labels.append(l);
    source.setColumnLabels(labels);
    // Five values per row for six labels, since time is passed separately to append.
    const double row0[5] = {1, 2, 3, 4, 5}, row1[5] = {6, 7, 8, 9, 10};
    source.append(0.5, 5, row0);
    source.append(0.75, 5, row1);
    Storage states;
    testing::internal::CaptureStdout();
    model.formStateStorage(source, states);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Column qb_u not found in formStateStorage, assuming 0."));
    EXPECT_THAT(out, HasSubstr("Column m.fiber_length not found in formStateStorage, assuming 0."));
    ASSERT_EQ(states.getSize(), 2);
    const Array<std::string>& outLabels = states.getColumnLabels();
    ASSERT_EQ(outLabels.getSize(), 7);
    EXPECT_EQ(outLabels[0], "time");
    EXPECT_EQ(outLabels[3], "qa_u");
    double y[6];
    states.getData(1, 6, y);
    // The second row, traced by label: qa is 8, qb 6, qa_u 7 and m.activation 10. The two missing
    // columns become 0, and the decoy's 9 appears nowhere.
    const double expected[6] = {8, 6, 7, 0, 10, 0};  // qa qb qa_u qb_u m.activation m.fiber_length
    for (int i = 0; i < 6; ++i) EXPECT_EQ(y[i], expected[i]) << i;
    double t;
    states.getTime(1, t);
    EXPECT_EQ(t, 0.75);
}

TEST(ModelFiles, AnalysesAddedToTheModelBelongToItsAnalysisSet) {
    TempDir dir;
    Model model(writeFile(dir, "m.osim", modelText(pinBody("a", "ground", "qa"))));
    EXPECT_EQ(model.getAnalysisSet().getSize(), 0);
    // The raw pointer is kept only to compare identity below; the test does not delete it, as the
    // model's set holds the object from addAnalysis on.
    auto* analysis = new Analysis();
    analysis->setName("first");
    model.addAnalysis(analysis);
    // Adding null must be ignored, so the size checked next stays 1.
    model.addAnalysis(nullptr);
    ASSERT_EQ(model.getAnalysisSet().getSize(), 1);
    // Comparing addresses shows that the set holds the very object that was added, not a copy.
    EXPECT_EQ(&model.getAnalysisSet().get("first"), analysis);
    EXPECT_EQ(analysis->getModel(), nullptr);  // binding is the analysis's own setModel
}

// The fuzzers start from these small models of our own; they must stay models that load, with
// every coordinate of their Planar, Slider and Universal joints in file order.
TEST(ModelFiles, TheFuzzingSeedModelsLoadWithTheirCoordinatesInFileOrder) {
    // The names are listed in full, unlike in the big table. The first model has three coordinates
    // from a planar joint, one from a slider and two from a universal joint.
    const struct {
        const char* file;
        std::vector<std::string> coordinates;
    } seeds[] = {
        {"planar_slider_universal.osim", {"sled_rz", "sled_tx", "sled_ty", "rail_x", "wrist_x", "wrist_y"}},
        {"universal_pair.osim", {"sh_x", "sh_y", "el_x", "el_y"}},
    };
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.file);
        // These files are found from the source tree and not through dataPath, since they are kept
        // with the fuzzers.
        Model model(std::string(TORVANE_SOURCE_DIR) + "/fuzz/seeds/" + seed.file);
        SimTK::State& s = model.initSystem();
        // Must stop the test on a mismatch, because the loop below uses the model's size to index
        // the expected names.
        ASSERT_EQ(model.getCoordinateSet().getSize(), static_cast<int>(seed.coordinates.size()));
        for (int k = 0; k < model.getCoordinateSet().getSize(); ++k)
            EXPECT_EQ(model.getCoordinateSet()[k]->getName(), seed.coordinates[static_cast<std::size_t>(k)]);
        EXPECT_EQ(s.getNQ(), static_cast<int>(seed.coordinates.size()));
        // Positions and speeds pair up one to one, which would not hold if a joint were built with
        // a quaternion, with four positions for three speeds.
        EXPECT_EQ(s.getNU(), s.getNQ());
    }
}
