// Model files of the current generation (Version 4xxxx): frames named by path, joints apart from
// the bodies, the inertia as one 6-vector; checked against poses composed by hand, Simbody's own
// mass properties, the older file of the same arm and the real models of the data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <regex>
#include <string>
#include <vector>

#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::messageOf;
using torvane_test::TempDir;
using ::testing::HasSubstr;

namespace {

// The unnamed stream closes at the end of its statement, so the text is on disk before the
// returned path is used. A second call with the same name replaces the file, which the tests rely
// on when they write m.osim for one case after another.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

// Wraps XML fragments into a whole model file. The pieces land where the absolute paths of the
// tests expect them, such as /ground, /bodyset/b and /jointset/j. extra goes straight into the
// Model element after the joints, so a ConstraintSet, a ForceSet or a components list fits there.
std::string v4Model(const std::string& bodies, const std::string& joints, const std::string& extra = "",
                    const std::string& version = "40000") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"" + version +
           "\">\n<Model name=\"made\">\n<Ground name=\"ground\"/>\n<gravity>0 -9.81 0</gravity>\n"
           "<BodySet name=\"bodyset\"><objects>\n" + bodies + "</objects></BodySet>\n"
           "<JointSet name=\"jointset\"><objects>\n" + joints + "</objects></JointSet>\n" + extra +
           "</Model>\n</OpenSimDocument>\n";
}

// The mass is fixed at 2. The six inertia numbers are xx yy zz xy xz yz about the mass centre; the
// string is passed on unchecked, which lets a test write a list of the wrong length.
std::string v4Body(const std::string& name, const std::string& inertia = "0.1 0.2 0.3 0 0 0",
                   const std::string& massCenter = "0.1 -0.2 0.05") {
    return "<Body name=\"" + name + "\"><mass>2</mass><mass_center>" + massCenter + "</mass_center><inertia>" +
           inertia + "</inertia></Body>\n";
}

// Takes the translation before the orientation, the other way round from frame() below, which
// takes the angles first. A test's file text and its expected pose must be given matching numbers.
std::string offsetFrame(const std::string& name, const std::string& parent, const std::string& translation,
                        const std::string& orientation) {
    return "<PhysicalOffsetFrame name=\"" + name + "\"><socket_parent>" + parent + "</socket_parent><translation>" +
           translation + "</translation><orientation>" + orientation + "</orientation></PhysicalOffsetFrame>";
}

std::string coordinates(const std::vector<std::string>& names) {
    std::string s = "<coordinates>";
    for (const std::string& n : names) s += "<Coordinate name=\"" + n + "\"/>";
    return s + "</coordinates>";
}

// parent and child are socket paths resolved from the joint: a bare name such as F is a frame in
// the joint's own frames list, /bodyset/b is absolute, and ../j1/a_knee belongs to a neighbouring
// joint. Without coordinates the whole coordinates element is left out, as for a weld. For joints
// with fixed axes the order of coords decides which axis each one drives. extra stands inside the
// joint after the frames, where a custom joint's SpatialTransform goes.
std::string v4Joint(const std::string& type, const std::string& name, const std::string& parent,
                    const std::string& child, const std::vector<std::string>& coords, const std::string& frames = "",
                    const std::string& extra = "") {
    return "<" + type + " name=\"" + name + "\"><socket_parent_frame>" + parent +
           "</socket_parent_frame><socket_child_frame>" + child + "</socket_child_frame>" +
           (coords.empty() ? std::string() : coordinates(coords)) + "<frames>" + frames + "</frames>" + extra + "</" +
           type + ">\n";
}

// The angles, in radians, turn about x, then the new y, then the new z, which is how the
// orientation elements are to be read. The result takes coordinates in the offset frame to those
// of its parent, so chains multiply from left to right.
SimTK::Transform frame(const SimTK::Vec3& angles, const SimTK::Vec3& p) {
    return SimTK::Transform(SimTK::Rotation(SimTK::BodyRotationSequence, angles[0], SimTK::XAxis, angles[1],
                                            SimTK::YAxis, angles[2], SimTK::ZAxis),
                            p);
}

// Compares the rotation matrices element by element, so no angles have to be extracted and no
// sequence matters. With tol = 0 the numbers have to be equal.
void expectSameTransform(const SimTK::Transform& a, const SimTK::Transform& b, double tol) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.p()[i], b.p()[i], tol) << "p " << i;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.R()[i][j], b.R()[i][j], tol) << "R " << i << j;
    }
}

// Goes from the body's name through its index to Simbody's mobilized body. The index refers to the
// built system, so initSystem() has to run first; the reference points into the model and must not
// outlive it.
const SimTK::MobilizedBody& mobodOf(const Model& model, const std::string& body) {
    return model.getMatterSubsystem().getMobilizedBody(model.getBodySet().get(body).getIndex());
}

}  // namespace

TEST(CurrentFormat, OffsetFramesOnEitherSideAndOffsetFramesOfOffsetFramesComposeAsByHand) {
    TempDir dir;
    // j1: ground -> a, the parent side an offset of an offset of the ground (by a sibling path),
    // the child side an offset of a (by an absolute path). j2: a -> b, its parent frame a frame
    // of j1 reached from j2, its child frame b itself, by a path through "..".
    const std::string j1Frames =
        offsetFrame("g1", "/ground", "0.1 0.9 -0.2", "0.3 -0.2 0.1") + offsetFrame("g2", "../g1", "0 0.2 0.1", "0 0 0.4") +
        offsetFrame("a_in", "/bodyset/a", "0.02 0.3 0", "0.1 0.2 -0.3");
    const std::string j1Extra = offsetFrame("a_knee", "/bodyset/a", "0.05 -0.4 0.01", "-0.2 0 0.1");
    const std::string joints =
        v4Joint("PinJoint", "j1", "g2", "a_in", {"q1"}, j1Frames + j1Extra) +
        v4Joint("PinJoint", "j2", "../j1/a_knee", "../../bodyset/b", {"q2"});
    Model model(writeFile(dir, "m.osim", v4Model(v4Body("a") + v4Body("b"), joints)));
    SimTK::State& s = model.initSystem();
    ASSERT_EQ(model.getCoordinateSet().getSize(), 2);
    const double q1 = 0.7, q2 = -1.1;
    s.updQ()[0] = q1;
    s.updQ()[1] = q2;
    model.getMultibodySystem().realize(s, SimTK::Stage::Position);

    // The two offsets on the ground side multiply in the order ground, g1, g2. On the child side
    // a_in is given in body a, so it enters inverted; j2 has no such factor because its child
    // frame is b itself.
    const SimTK::Transform X_GF1 = frame({0.3, -0.2, 0.1}, {0.1, 0.9, -0.2}) * frame({0, 0, 0.4}, {0, 0.2, 0.1});
    const SimTK::Transform X_AM1 = frame({0.1, 0.2, -0.3}, {0.02, 0.3, 0});
    const SimTK::Transform X_GA = X_GF1 * SimTK::Transform(SimTK::Rotation(q1, SimTK::ZAxis)) * ~X_AM1;
    const SimTK::Transform X_AF2 = frame({-0.2, 0, 0.1}, {0.05, -0.4, 0.01});
    const SimTK::Transform X_GB = X_GA * X_AF2 * SimTK::Transform(SimTK::Rotation(q2, SimTK::ZAxis));
    expectSameTransform(mobodOf(model, "a").getBodyTransform(s), X_GA, 1e-14);
    expectSameTransform(mobodOf(model, "b").getBodyTransform(s), X_GB, 1e-14);
    // The parent is reported as the body that carries the frame, not as the offset frame a_knee
    // that the socket names.
    EXPECT_EQ(model.getJointSet().get(1).getParentName(), "a");
}

TEST(CurrentFormat, JointTypesMapToMobilizersThatReproduceTheirTransformsWithSpeedsTheRatesOfQ) {
    TempDir dir;
    const SimTK::Vec3 a(0.4, -0.7, 1.2);  // angles
    const SimTK::Vec3 t(0.3, -0.5, 0.8);  // translations
    const SimTK::Rotation R_xyz(SimTK::BodyRotationSequence, a[0], SimTK::XAxis, a[1], SimTK::YAxis, a[2], SimTK::ZAxis);
    // Holds q in the order of the joint's coordinates, and the transform from the child's joint
    // frame to the parent's that these values should give, before the offsets of either side come
    // in.
    struct Case {
        const char* type;
        std::vector<double> q;
        SimTK::Transform X_FM;
    };
    // PlanarJoint lists its rotation first and then x and y. The angles and translations are all
    // different and nonzero, so a swapped axis or order changes the result. The weld has no values
    // and stands for the identity.
    const std::vector<Case> cases = {
        {"BallJoint", {a[0], a[1], a[2]}, SimTK::Transform(R_xyz)},
        {"GimbalJoint", {a[0], a[1], a[2]}, SimTK::Transform(R_xyz)},
        // translations along the parent frame's axes, not the rotated ones
        {"FreeJoint", {a[0], a[1], a[2], t[0], t[1], t[2]}, SimTK::Transform(R_xyz, t)},
        {"UniversalJoint", {a[0], a[1]},
         SimTK::Transform(SimTK::Rotation(SimTK::BodyRotationSequence, a[0], SimTK::XAxis, a[1], SimTK::YAxis))},
        {"PlanarJoint", {a[2], t[0], t[1]}, SimTK::Transform(SimTK::Rotation(a[2], SimTK::ZAxis), SimTK::Vec3(t[0], t[1], 0))},
        {"SliderJoint", {t[0]}, SimTK::Transform(SimTK::Vec3(t[0], 0, 0))},
        {"PinJoint", {a[1]}, SimTK::Transform(SimTK::Rotation(a[1], SimTK::ZAxis))},
        {"WeldJoint", {}, SimTK::Transform()},
    };
    const SimTK::Transform X_GF = frame({0.1, 0.2, 0.3}, {0, 1, 0});
    const SimTK::Transform X_BM = frame({-0.3, 0.1, 0.2}, {0.1, 0.2, -0.1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < c.q.size(); ++k) names.push_back("q" + std::to_string(k));
        const std::string frames = offsetFrame("F", "/ground", "0 1 0", "0.1 0.2 0.3") +
                                   offsetFrame("M", "/bodyset/b", "0.1 0.2 -0.1", "-0.3 0.1 0.2");
        Model model(writeFile(dir, "m.osim", v4Model(v4Body("b"), v4Joint(c.type, "j", "F", "M", names, frames))));
        SimTK::State& s = model.initSystem();
        // One q for each coordinate, and as many u as q, means that ball and free joints use three
        // angles; with quaternions they would have a fourth q.
        ASSERT_EQ(s.getNQ(), static_cast<int>(c.q.size()));
        ASSERT_EQ(s.getNU(), s.getNQ());
        for (std::size_t k = 0; k < c.q.size(); ++k) {
            model.getCoordinateSet().get(static_cast<int>(k)).setValue(s, c.q[k], false);
            // Speeds are 0.3, 0.5, 0.7 and so on. At nonzero angles the components of angular
            // velocity differ from the angle rates, so the comparison of u with qdot below fails
            // for a mobilizer whose speeds are angular velocities.
            model.getCoordinateSet().get(static_cast<int>(k)).setSpeedValue(s, 0.3 + 0.2 * k);
        }
        model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
        // The chain runs from ground to the parent's joint frame, across the joint, then back from
        // the child's joint frame to the body origin.
        expectSameTransform(mobodOf(model, "b").getBodyTransform(s), X_GF * c.X_FM * ~X_BM, 1e-14);
        for (int i = 0; i < s.getNQ(); ++i) EXPECT_NEAR(s.getQDot()[i], s.getU()[i], 1e-14) << "u = qdot at " << i;
        for (std::size_t k = 0; k < c.q.size(); ++k) {
            // The last three coordinates of the free joint, the last two of the planar joint and
            // the slider's one are lengths; those of the other cases are angles.
            const Coordinate::MotionType expected =
                (std::string(c.type) == "FreeJoint" && k >= 3) || (std::string(c.type) == "PlanarJoint" && k >= 1) ||
                        std::string(c.type) == "SliderJoint"
                    ? Coordinate::Translational
                    : Coordinate::Rotational;
            EXPECT_EQ(model.getCoordinateSet().get(static_cast<int>(k)).getMotionType(), expected) << k;
        }
    }
}

TEST(CurrentFormat, ProductsOfInertiaGiveTheSameSimbodyInertiaInBothGenerations) {
    TempDir dir;
    const std::string old =
        "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"30000\"><Model name=\"old\"><BodySet><objects>"
        "<Body name=\"ground\"><Joint/></Body><Body name=\"b\"><mass>2</mass><mass_center>0.1 -0.2 0.05</mass_center>"
        "<inertia_xx>0.3</inertia_xx><inertia_yy>0.4</inertia_yy><inertia_zz>0.5</inertia_zz>"
        "<inertia_xy>0.01</inertia_xy><inertia_xz>-0.02</inertia_xz><inertia_yz>0.03</inertia_yz>"
        "<Joint><WeldJoint name=\"w\"><parent_body>ground</parent_body></WeldJoint></Joint></Body>"
        "</objects></BodySet></Model></OpenSimDocument>\n";
    // The 6-vector holds, in the order xx yy zz xy xz yz, the same numbers that the older file
    // spreads over six elements. Both describe the inertia about the mass centre.
    const std::string current =
        v4Model(v4Body("b", "0.3 0.4 0.5 0.01 -0.02 0.03"), v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {}));
    // Simbody's own shift of the central inertia to the body origin.
    const SimTK::Inertia expected =
        SimTK::Inertia(SimTK::Vec3(0.3, 0.4, 0.5), SimTK::Vec3(0.01, -0.02, 0.03)).shiftFromMassCenter(SimTK::Vec3(0.1, -0.2, 0.05), 2);
    for (const std::string& text : {old, current}) {
        Model model(writeFile(dir, "m.osim", text));
        SimTK::State& s = model.initSystem();
        const SimTK::MassProperties mp = mobodOf(model, "b").getBodyMassProperties(s);
        EXPECT_EQ(mp.getMass(), 2);
        // Compared about the body origin. With mass 2 and centre (0.1, -0.2, 0.05) the shift gives
        // Ixx = 0.3 + 2 * (0.04 + 0.0025) = 0.385 and Ixy = 0.01 - 2 * 0.1 * (-0.2) = 0.05, so a
        // product with the wrong sign or left unshifted shows.
        const SimTK::Mat33 I = mp.calcInertia().toMat33(), E = expected.toMat33();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(I[i][j], E[i][j], 1e-15) << model.getName() << " " << i << j;
    }
}

TEST(CurrentFormat, ArmGivesTheOlderFilesResidualsAtTheSameStateWithTheSameGravity) {
    Model current(dataPath("v4/arm26/arm26.osim"));
    Model older(dataPath("arm26/arm26.osim"));
    EXPECT_EQ(current.getGravity(), SimTK::Vec3(0, -9.8066, 0));
    // Gives both models one gravity value before their systems are built; any difference between
    // the numbers in the two files would otherwise appear in the residuals.
    older.setGravity(current.getGravity());
    std::vector<SimTK::Vector> residuals;
    for (Model* model : {&current, &older}) {
        SimTK::State& s = model->initSystem();
        ASSERT_EQ(s.getNU(), 2);
        s.updQ() = SimTK::Vector(SimTK::Vec2(0.6, 1.3));
        s.updU() = SimTK::Vector(SimTK::Vec2(-1.5, 2.2));
        const SimTK::MultibodySystem& system = model->getMultibodySystem();
        // The applied forces can be read once Dynamics is realized. The residual is what
        // generalized forces would still have to supply to produce the given accelerations (3,
        // -4), with gravity and the speeds of the state taken into account.
        system.realize(s, SimTK::Stage::Dynamics);
        SimTK::Vector residual;
        model->getMatterSubsystem().calcResidualForceIgnoringConstraints(
            s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
            SimTK::Vector(SimTK::Vec2(3.0, -4.0)), residual);
        residuals.push_back(residual);
    }
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(residuals[0][k], residuals[1][k], 1e-9) << k;
    EXPECT_GT(std::fabs(residuals[0][0]), 0.1);
}

TEST(CurrentFormat, AVersionNewerThanTheLayerReadsIsNamed) {
    TempDir dir;
    const std::string joints = v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {});
    const std::string newer = messageOf([&] { Model m(writeFile(dir, "m.osim", v4Model(v4Body("b"), joints, "", "40600"))); });
    EXPECT_THAT(newer, HasSubstr("m.osim"));
    EXPECT_THAT(newer, HasSubstr("40600"));
    // 40500 is the newest version the reader accepts, and the message has to name it beside the
    // refused one.
    EXPECT_THAT(newer, HasSubstr("40500"));
    // The newest one reads.
    Model newest(writeFile(dir, "m.osim", v4Model(v4Body("b"), joints, "", "40500")));
    EXPECT_EQ(newest.getNumBodies(), 2);
}

TEST(CurrentFormat, BadModelsNameTheFileAndWhatIsWrong) {
    TempDir dir;
    const std::string body = v4Body("b");
    // Builds a custom joint whose translation2 axis has the given content after its coordinate and
    // direction; the cases use it to put unknown or doubled function elements there.
    auto custom = [](const std::string& axisContent) {
        return v4Joint("CustomJoint", "knee", "/ground", "/bodyset/b", {"q"}, "",
                       "<SpatialTransform><TransformAxis name=\"translation2\"><coordinates>q</coordinates>"
                       "<axis>0 1 0</axis>" + axisContent + "</TransformAxis></SpatialTransform>");
    };
    struct Case {
        const char* label;
        std::string text;
        // Parts that must all occur in the message. They pin down the file, the element and the
        // name concerned and leave the wording between them free.
        std::vector<std::string> expected;
    };
    // Each text is aimed at one fault. Paths are resolved before they are looked up, and messages
    // show the result: hip_offset in joint j becomes /jointset/j/hip_offset, and .. from joint w
    // is /jointset, which is no frame. ../../../ground climbs from /jointset/w past the root with
    // its third step. The two frames of the loop name each other as parent, so following them
    // would not end.
    const std::vector<Case> cases = {
        {"missing socket target", v4Model(body, v4Joint("PinJoint", "j", "hip_offset", "/bodyset/b", {"q"})),
         {"m.osim", "PinJoint \"j\"", "socket_parent_frame", "hip_offset", "/jointset/j/hip_offset"}},
        {"frame loop",
         v4Model(body, v4Joint("PinJoint", "j", "f1", "/bodyset/b", {"q"},
                               offsetFrame("f1", "../f2", "0 0 0", "0 0 0") + offsetFrame("f2", "../f1", "0 0 0", "0 0 0"))),
         {"m.osim", "PinJoint \"j\"", "frame loop"}},
        {"unknown joint type", v4Model(body, v4Joint("HingeJoint", "h", "/ground", "/bodyset/b", {"q"})),
         {"m.osim", "HingeJoint", "\"h\""}},
        {"axis names a coordinate the joint does not list",
         v4Model(body, v4Joint("CustomJoint", "knee", "/ground", "/bodyset/b", {"q"}, "",
                               "<SpatialTransform><TransformAxis name=\"rotation1\"><coordinates>ghost</coordinates>"
                               "<LinearFunction><coefficients>1 0</coefficients></LinearFunction></TransformAxis>"
                               "</SpatialTransform>")),
         {"m.osim", "CustomJoint \"knee\"", "rotation1", "ghost"}},
        {"coupler names a coordinate the model does not have",
         v4Model(body, v4Joint("PinJoint", "j", "/ground", "/bodyset/b", {"q"}),
                 "<ConstraintSet><objects><CoordinateCouplerConstraint name=\"c\"><isEnforced>true</isEnforced>"
                 "<coupled_coordinates_function><LinearFunction><coefficients>1 0</coefficients></LinearFunction>"
                 "</coupled_coordinates_function><independent_coordinate_names>q</independent_coordinate_names>"
                 "<dependent_coordinate_name>nobody</dependent_coordinate_name></CoordinateCouplerConstraint>"
                 "</objects></ConstraintSet>"),
         {"m.osim", "\"c\"", "nobody"}},
        {"unknown function element", v4Model(body, custom("<WobblySpline name=\"function\"><x>0 1</x></WobblySpline>")),
         {"m.osim", "CustomJoint \"knee\"", "translation2", "WobblySpline"}},
        {"two function elements",
         v4Model(body, custom("<Constant><value>1</value></Constant><Constant><value>2</value></Constant>")),
         {"m.osim", "CustomJoint \"knee\"", "translation2", "functions"}},
        {"version out of range", v4Model(body, v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {}), "", "50000"),
         {"m.osim", "50000", "40500"}},
        {"a frame type not built",
         v4Model(body, v4Joint("WeldJoint", "w", "/sdf", "/bodyset/b", {}),
                 "<components><StationDefinedFrame name=\"sdf\"/></components>"),
         {"m.osim", "WeldJoint \"w\"", "/sdf", "StationDefinedFrame"}},
        {"a component that is no frame",
         v4Model(body, v4Joint("WeldJoint", "w", "/p", "/bodyset/b", {}), "<components><Station name=\"p\"/></components>"),
         {"m.osim", "\"/p\"", "Station", "not a frame"}},
        {"ground as a child", v4Model(body, v4Joint("WeldJoint", "w", "/bodyset/b", "/ground", {})),
         {"m.osim", "WeldJoint \"w\"", "ground"}},
        {"two joints to one body",
         v4Model(body, v4Joint("WeldJoint", "w1", "/ground", "/bodyset/b", {}) +
                           v4Joint("WeldJoint", "w2", "/ground", "/bodyset/b", {})),
         {"m.osim", "WeldJoint \"w2\"", "\"b\"", "w1"}},
        {"a body without a joint", v4Model(body + v4Body("c"), v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {})),
         {"m.osim", "\"c\"", "no joint"}},
        {"inertia of five numbers",
         v4Model(v4Body("b", "1 1 1 0 0"), v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {})),
         {"m.osim", "Body \"b\"", "inertia", "six"}},
        {"two joints of one name",
         v4Model(body + v4Body("c"), v4Joint("WeldJoint", "w", "/ground", "/bodyset/b", {}) +
                                         v4Joint("WeldJoint", "w", "/ground", "/bodyset/c", {})),
         {"m.osim", "two joints", "\"w\""}},
        {"two frames of one name",
         v4Model(body, v4Joint("WeldJoint", "w", "f", "/bodyset/b", {},
                               offsetFrame("f", "/ground", "0 0 0", "0 0 0") + offsetFrame("f", "/ground", "0 1 0", "0 0 0"))),
         {"m.osim", "/jointset/w/f"}},
        {"a socket naming a joint", v4Model(body, v4Joint("WeldJoint", "w", "..", "/bodyset/b", {})),
         {"m.osim", "\"/jointset\""}},
        {"path above the model", v4Model(body, v4Joint("WeldJoint", "w", "../../../ground", "/bodyset/b", {})),
         {"m.osim", "WeldJoint \"w\"", "above the model"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = writeFile(dir, "m.osim", c.text);
        // Some faults show only when the system is built; that names the file too.
        const std::string message = messageOf([&] {
            Model model(file);
            model.initSystem();
        });
        for (const std::string& part : c.expected) EXPECT_THAT(message, HasSubstr(part));
    }
}

TEST(CurrentFormat, AnAxisDefaultsOnlyWithoutAnyFunctionElement) {
    TempDir dir;
    // The older generation's unknown function names the joint and the axis too.
    const std::string older =
        "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"30000\"><Model name=\"old\"><BodySet><objects>"
        "<Body name=\"ground\"><Joint/></Body><Body name=\"b\"><mass>1</mass><Joint><CustomJoint name=\"knee\">"
        "<parent_body>ground</parent_body><CoordinateSet><objects><Coordinate name=\"q\"/></objects></CoordinateSet>"
        "<SpatialTransform><TransformAxis name=\"translation1\"><function><KneeCurve/></function>"
        "<coordinates>q</coordinates></TransformAxis></SpatialTransform></CustomJoint></Joint></Body>"
        "</objects></BodySet></Model></OpenSimDocument>\n";
    const std::string message = messageOf([&] { Model m(writeFile(dir, "m.osim", older)); });
    EXPECT_THAT(message, HasSubstr("CustomJoint \"knee\""));
    EXPECT_THAT(message, HasSubstr("translation1"));
    EXPECT_THAT(message, HasSubstr("KneeCurve"));

    // A function in the axis itself is used; an axis without one is its coordinate.
    const std::string spline =
        "<MultiplierFunction name=\"function\"><function><SimmSpline><x>-1 0 1 2</x><y>0.1 0.2 0.25 0.27</y>"
        "</SimmSpline></function><scale>2</scale></MultiplierFunction>";
    // rotation1 has no function element and so turns by q itself, here about z because the axis is
    // given; translation2 carries the scaled spline. One coordinate drives both.
    const std::string joint = v4Joint(
        "CustomJoint", "knee", "/ground", "/bodyset/b", {"q"}, "",
        "<SpatialTransform><TransformAxis name=\"rotation1\"><coordinates>q</coordinates><axis>0 0 1</axis>"
        "</TransformAxis><TransformAxis name=\"translation2\"><coordinates>q</coordinates><axis>0 1 0</axis>" +
            spline + "</TransformAxis></SpatialTransform>");
    Model model(writeFile(dir, "m.osim", v4Model(v4Body("b"), joint)));
    SimTK::State& s = model.initSystem();
    // At q = 1 the inner spline is on its third knot, 0.25, and the multiplier makes it 0.5. Had
    // the function been overlooked, the axis would fall back to the coordinate itself and give
    // 1.0, so the two outcomes cannot be confused.
    s.updQ()[0] = 1.0;
    model.getMultibodySystem().realize(s, SimTK::Stage::Position);
    const SimTK::Transform X = mobodOf(model, "b").getBodyTransform(s);
    EXPECT_NEAR(X.p()[1], 2 * 0.25, 1e-14);  // the spline's knot, scaled, not "q metres"
    EXPECT_NEAR(X.R()[0][0], std::cos(1.0), 1e-14);
    EXPECT_EQ(model.getCoordinateSet().get("q").getMotionType(), Coordinate::Rotational);
}

TEST(CurrentFormat, RajagopalCarriesItsWeightOnThePelvisAndItsKneesMoveThePatellae) {
    Model model(dataPath("v4/rajagopal/Rajagopal2016.osim"));
    SimTK::State& s = model.initSystem();
    ASSERT_EQ(model.getCoordinateSet().getSize(), 39);
    ASSERT_EQ(s.getNU(), 39);
    ASSERT_EQ(model.getConstraintSet().getSize(), 2);
    EXPECT_NEAR(model.getTotalMass(), 75.337, 5e-4);

    // At rest in the default pose the residual along pelvis_ty holds the whole weight.
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    // The accelerations passed below are zero too, so the residual at pelvis_ty has only gravity
    // to balance: 75.337 * 9.80665 is about 738.80 N, and a relative tolerance of 1e-6 allows less
    // than a thousandth of a newton. The write lowers the state's stage, hence the realize after
    // it.
    s.updU() = 0;
    system.realize(s, SimTK::Stage::Dynamics);
    SimTK::Vector residual;
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
        SimTK::Vector(39, 0.0), residual);
    const int ty = model.getCoordinateSet().getIndex("pelvis_ty");
    const double weight = model.getTotalMass() * 9.80665;
    EXPECT_NEAR(residual[ty], weight, 1e-6 * weight);
    std::cout << std::setprecision(12) << "[ figures  ] Rajagopal2016 at rest: pelvis_ty residual " << residual[ty] << " N, total mass x g "
              << weight << " N" << std::endl;

    // Both couplers make the patella angle the knee angle (LinearFunction 1 0 in the file).
    for (const char* side : {"r", "l"}) {
        SCOPED_TRACE(side);
        const Coordinate& knee = model.getCoordinateSet().get(std::string("knee_angle_") + side);
        const Coordinate& beta = model.getCoordinateSet().get(std::string("knee_angle_") + side + "_beta");
        const auto& coupler = dynamic_cast<const CoordinateCouplerConstraint&>(
            model.getConstraintSet().get(std::string("patellofemoral_knee_angle_") + side + "_con"));
        EXPECT_EQ(coupler.getDependentCoordinateName(), beta.getName());
        // setValue() assembles at once, but the speed is written after that, so assemble() has to
        // run again to bring the patella angle's speed to the knee's -0.8.
        knee.setValue(s, 1.2);
        knee.setSpeedValue(s, -0.8);
        model.assemble(s);
        EXPECT_NEAR(knee.getValue(s), 1.2, 1e-12);
        EXPECT_NEAR(beta.getValue(s), 1.2, 1e-9);
        EXPECT_NEAR(beta.getSpeedValue(s), -0.8, 1e-9);
        system.realize(s, SimTK::Stage::Velocity);
        EXPECT_LT(SimTK::max(SimTK::abs(s.getQErr())), 1e-9);
    }
}

TEST(CurrentFormat, EveryFunctionTypeReadsDirectlyInAnAxisAsInTheOlderWrapper) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string element;
        double valueAtHalf;  // by hand, at q = 0.5
    };
    const std::string line = "<x>0 1 2 3</x><y>0 2 4 6</y>";  // y = 2 q: every spline reproduces it
    // At q = 0.5 the linear function gives 2 * 0.5 + 0.1 = 1.1. The polynomial has its highest
    // power first: 0.25 + 0 + 2 = 2.25. The step function is past its step at 0.4 but not the one
    // at 1, so 7. The multiplier gives 3 * (0.5 + 0.2) = 2.1.
    const std::vector<Case> cases = {
        {"Constant", "<Constant name=\"function\"><value>0.3</value></Constant>", 0.3},
        {"LinearFunction", "<LinearFunction name=\"function\"><coefficients>2 0.1</coefficients></LinearFunction>", 1.1},
        {"PolynomialFunction", "<PolynomialFunction><coefficients>1 0 2</coefficients></PolynomialFunction>", 2.25},
        {"SimmSpline", "<SimmSpline>" + line + "</SimmSpline>", 1.0},
        {"NaturalCubicSpline", "<NaturalCubicSpline>" + line + "</NaturalCubicSpline>", 1.0},
        {"GCVSpline", "<GCVSpline><half_order>2</half_order>" + line + "</GCVSpline>", 1.0},
        {"PiecewiseLinearFunction", "<PiecewiseLinearFunction>" + line + "</PiecewiseLinearFunction>", 1.0},
        {"StepFunction", "<StepFunction><x>0 0.4 1</x><y>5 7 9</y></StepFunction>", 7.0},
        {"MultiplierFunction",
         "<MultiplierFunction name=\"function\"><function><LinearFunction><coefficients>1 0.2</coefficients>"
         "</LinearFunction></function><scale>3</scale></MultiplierFunction>",
         2.1},
    };
    // The height of the body's origin is the value of the function, since translation2 moves it
    // along the ground's y axis. The rotation by the same coordinate turns the body about that
    // origin and leaves the height alone. The number is returned by value, as the model ends with
    // the lambda.
    auto heightAtHalf = [&](const std::string& text) {
        Model model(writeFile(dir, "m.osim", text));
        SimTK::State& s = model.initSystem();
        s.updQ()[0] = 0.5;
        model.getMultibodySystem().realize(s, SimTK::Stage::Position);
        return mobodOf(model, "b").getBodyTransform(s).p()[1];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string axes = "<SpatialTransform><TransformAxis name=\"rotation1\"><coordinates>q</coordinates>"
                                 "</TransformAxis><TransformAxis name=\"translation2\"><coordinates>q</coordinates>"
                                 "<axis>0 1 0</axis>";
        const std::string current = v4Model(
            v4Body("b"), v4Joint("CustomJoint", "j", "/ground", "/bodyset/b", {"q"}, "",
                                 axes + c.element + "</TransformAxis></SpatialTransform>"));
        // Reuses the same axis and function text, now with the function inside the wrapping
        // element and the joint inside its body, so any difference in height comes from how the
        // two forms are read.
        const std::string older =
            "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"30000\"><Model name=\"old\"><BodySet><objects>"
            "<Body name=\"ground\"><Joint/></Body><Body name=\"b\"><mass>1</mass><Joint><CustomJoint name=\"j\">"
            "<parent_body>ground</parent_body><CoordinateSet><objects><Coordinate name=\"q\"/></objects>"
            "</CoordinateSet>" + axes + "<function>" + c.element +
            "</function></TransformAxis></SpatialTransform></CustomJoint></Joint></Body></objects></BodySet></Model>"
            "</OpenSimDocument>\n";
        const double y = heightAtHalf(current);
        EXPECT_NEAR(y, c.valueAtHalf, 1e-6);
        EXPECT_EQ(y, heightAtHalf(older));
    }
}

TEST(CurrentFormat, ACouplerThatIsNotEnforcedIsNotBuilt) {
    TempDir dir;
    const std::string joints = v4Joint("PinJoint", "j1", "/ground", "/bodyset/a", {"q1"}) +
                               v4Joint("PinJoint", "j2", "/bodyset/a", "/bodyset/b", {"q2"});
    auto coupler = [](const char* enforced) {
        return std::string("<ConstraintSet><objects><CoordinateCouplerConstraint name=\"c\"><isEnforced>") + enforced +
               "</isEnforced><coupled_coordinates_function><LinearFunction><coefficients>2 0</coefficients>"
               "</LinearFunction></coupled_coordinates_function><independent_coordinate_names>q1"
               "</independent_coordinate_names><dependent_coordinate_name>q2</dependent_coordinate_name>"
               "</CoordinateCouplerConstraint></objects></ConstraintSet>";
    };
    for (const char* enforced : {"true", "false"}) {
        SCOPED_TRACE(enforced);
        Model model(writeFile(dir, "m.osim", v4Model(v4Body("a") + v4Body("b"), joints, coupler(enforced))));
        SimTK::State& s = model.initSystem();
        // setValue() assembles the state, so with the coupler q2 follows to 2 * 0.4 = 0.8 in the
        // same call; without it q2 stays at 0.
        model.getCoordinateSet().get("q1").setValue(s, 0.4);
        const bool built = std::string(enforced) == "true";
        EXPECT_EQ(model.hasConstraintsToAssemble(), built);
        // Not enforced means no constraint in the matter subsystem, rather than one that is
        // present and switched off.
        EXPECT_EQ(model.getMatterSubsystem().getNumConstraints(), built ? 1 : 0);
        EXPECT_NEAR(model.getCoordinateSet().get("q2").getValue(s), built ? 0.8 : 0.0, 1e-12);
    }
}

TEST(CurrentFormat, StationDefinedFramesNoJointUsesAreSkippedQuietly) {
    std::string out;
    {
        torvane_test::CoutCapture capture;
        Model model(dataPath("v4/frames/StationDefinedFrames_Basic.osim"));
        SimTK::State& s = model.initSystem();
        // Taken after both loading and building, so a notice from either would be in it. It is
        // compared after the block, when the capture has gone out of scope.
        out = capture.text();
        EXPECT_EQ(model.getNumBodies(), 2);
        // The one joint is a weld, so the system has no coordinates. The body's frame must
        // coincide with the ground's exactly, hence the tolerance of 0 in the comparison below.
        EXPECT_EQ(s.getNQ(), 0);
        ASSERT_EQ(model.getJointSet().getSize(), 1);
        EXPECT_EQ(model.getJointSet().get(0).getType(), "WeldJoint");
        EXPECT_EQ(model.getJointSet().get(0).getParentName(), "ground");
        model.getMultibodySystem().realize(s, SimTK::Stage::Position);
        expectSameTransform(mobodOf(model, "new_body").getBodyTransform(s), SimTK::Transform(), 0);
        EXPECT_EQ(model.getGravity(), SimTK::Vec3(0, -9.80665, 0));  // the file gives none
    }
    EXPECT_EQ(out, "");
}

TEST(CurrentFormat, MusclesAndActuatorsApplyNoForceOtherForcesAreNamedAndComponentsAreQuiet) {
    // The debug level is shared by the whole program; it is saved here and put back below, so that
    // later tests print as before.
    const int level = Object::getDebugLevel();
    Object::setDebugLevel(1);
    std::string out;
    {
        torvane_test::CoutCapture capture;
        Model model(dataPath("v4/rajagopal/Rajagopal2016.osim"));
        out = capture.text();
    }
    EXPECT_EQ(out, "Model Rajagopal2016: 80 muscles and 17 actuators read; they apply no force (muscles keep their "
                   "states).\n");
    Object::setDebugLevel(level);

    TempDir dir;
    // Of all these items the spring alone must be named in a warning, since leaving it out changes
    // the results. Muscle, actuator, marker, empty sets, the station and the unused frame have to
    // pass without a word.
    const std::string extra =
        "<ForceSet name=\"forceset\"><objects><Millard2012EquilibriumMuscle name=\"m\"/>"
        "<CoordinateActuator name=\"a\"><coordinate>q</coordinate></CoordinateActuator>"
        "<PointToPointSpring name=\"spring\"><appliesForce>true</appliesForce></PointToPointSpring></objects></ForceSet>"
        "<MarkerSet name=\"markerset\"><objects><Marker name=\"mk\"/></objects></MarkerSet>"
        "<ProbeSet name=\"probeset\"><objects/></ProbeSet><ControllerSet name=\"controllerset\"><objects/></ControllerSet>"
        "<components><Station name=\"st\"/><PhysicalOffsetFrame name=\"unused\"><socket_parent>/ground"
        "</socket_parent></PhysicalOffsetFrame></components>";
    {
        torvane_test::CoutCapture capture;
        Model model(writeFile(dir, "m.osim", v4Model(v4Body("b"), v4Joint("PinJoint", "j", "/ground", "/bodyset/b", {"q"}), extra)));
        // Building is inside the capture as well, so it must add no further output. The muscle
        // brings its states into the system although it applies no force.
        EXPECT_EQ(model.initSystem().getNY(), 2 + 2);  // q, u and the muscle's two states
        out = capture.text();
    }
    EXPECT_EQ(out, "WARNING: Model made: force PointToPointSpring \"spring\" is not built; results leave it out.\n");
}

namespace {

/** A two-pin pendulum, rod1 on the ground and rod2 on rod1, with the frames and coordinates of
 * both joints given; in the connector form of Version 30501 (groundInBodySet: its ground a Body
 * of the BodySet, with "../" before the names) or in the socket form. */
struct PendulumJoint {
    // The numbers below are kept as text because they are pasted unchanged into both file forms,
    // so the two models are built from the same digits.
    const char* name;
    const char* parent;
    const char* child;
    const char* coordinate;
    const char* locationInParent;
    const char* orientationInParent;
    const char* locationInChild;
    const char* orientationInChild;
};

// All orientations are zero and no location has a z part, so both pin axes stay parallel to z and
// the mass matrix has a short closed form.
const PendulumJoint kPendulumPlanar[2] = {
    {"pin1", "ground", "rod1", "q1", "0.1 0.2 0", "0 0 0", "0 0.02 0", "0 0 0"},
    {"pin2", "rod1", "rod2", "q2", "0.05 -0.9 0", "0 0 0", "0 0.03 0", "0 0 0"},
};
// Offsets and rotations differ from zero on both sides of both joints, so a lost inverse, a wrong
// rotation order or a missing shift changes the mass matrix or the residual.
const PendulumJoint kPendulumTilted[2] = {
    {"pin1", "ground", "rod1", "q1", "0.1 0.2 -0.3", "0.3 -0.2 0.5", "0.01 0.02 0.03", "-0.4 0.1 0.2"},
    {"pin2", "rod1", "rod2", "q2", "0.05 -0.9 0.1", "0.2 0.6 -0.1", "0 0.03 -0.02", "0.1 -0.3 0.4"},
};

// Shared by both forms, so that a difference between the models cannot come from the text of the
// bodies. The inertias are about the mass centres.
std::string pendulumBodies() {
    return "<Body name=\"rod1\"><mass>1.5</mass><mass_center>0.02 -0.45 0.01</mass_center>"
           "<inertia>0.11 0.02 0.12 0.001 -0.002 0.003</inertia></Body>\n"
           "<Body name=\"rod2\"><mass>0.8</mass><mass_center>-0.01 -0.35 0.02</mass_center>"
           "<inertia>0.05 0.01 0.055 0 0 0</inertia></Body>\n";
}

// Each joint names its bodies through two connectors and gives its offsets directly as locations
// and orientations, without offset frames. With groundInBodySet the parents are written ../ground
// and ../rod1, while the child names stay bare. The reference parameter accepts an array of
// exactly two joints.
std::string connectorPendulum(const PendulumJoint (&joints)[2], bool groundInBodySet) {
    std::string js;
    for (const PendulumJoint& j : joints) {
        const std::string up = groundInBodySet ? "../" : "";
        js += std::string("<PinJoint name=\"") + j.name + "\"><connectors>"
              "<Connector_PhysicalFrame_ name=\"parent_body\"><connectee_name>" + up + j.parent +
              "</connectee_name></Connector_PhysicalFrame_>"
              "<Connector_PhysicalFrame_ name=\"child_body\"><connectee_name>" + j.child +
              "</connectee_name></Connector_PhysicalFrame_></connectors>"
              "<location_in_parent>" + j.locationInParent + "</location_in_parent><orientation_in_parent>" +
              j.orientationInParent + "</orientation_in_parent><location_in_child>" + j.locationInChild +
              "</location_in_child><orientation_in_child>" + j.orientationInChild +
              "</orientation_in_child><CoordinateSet><objects><Coordinate name=\"" + j.coordinate +
              "\"><motion_type>rotational</motion_type><default_value>0</default_value></Coordinate></objects>"
              "</CoordinateSet></PinJoint>\n";
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"30501\">\n") +
           "<Model name=\"pendulum\">\n" + (groundInBodySet ? "" : "<Ground name=\"ground\"/>\n") +
           "<gravity>0 -9.80665 0</gravity>\n<BodySet><objects>\n" +
           (groundInBodySet ? "<Body name=\"ground\"><mass>0</mass><mass_center>0 0 0</mass_center>"
                              "<inertia>0 0 0 0 0 0</inertia></Body>\n"
                            : "") +
           pendulumBodies() + "</objects></BodySet>\n<JointSet><objects>\n" + js +
           "</objects></JointSet>\n</Model>\n</OpenSimDocument>\n";
}

// Turns each pair of location and orientation into an offset frame inside its joint. Both joints
// use the names parent_offset and child_offset, which do not clash because a frame's path contains
// its joint, as in /jointset/pin1/parent_offset.
std::string socketPendulum(const PendulumJoint (&joints)[2]) {
    std::string js;
    for (const PendulumJoint& j : joints) {
        const std::string parentPath = std::string(j.parent) == "ground" ? "/ground" : std::string("/bodyset/") + j.parent;
        js += v4Joint("PinJoint", j.name, "parent_offset", "child_offset", {j.coordinate},
                      offsetFrame("parent_offset", parentPath, j.locationInParent, j.orientationInParent) +
                          offsetFrame("child_offset", std::string("/bodyset/") + j.child, j.locationInChild,
                                      j.orientationInChild));
    }
    std::string text = v4Model(pendulumBodies(), js);
    // v4Model() writes gravity as -9.81 while the connector form has -9.80665, and the residuals
    // can be compared only under the same value. The dot in the pattern matches any character, but
    // no other number in these texts fits it.
    return std::regex_replace(text, std::regex("-9.81"), "-9.80665");
}

/** Mass matrix and residual (constraints ignored, gravity acting) at q, u, udot. */
void mechanicsAt(Model& model, const SimTK::Vec2& q, const SimTK::Vec2& u, const SimTK::Vec2& udot, SimTK::Matrix& M,
                 SimTK::Vector& residual) {
    // Runs initSystem() again on each call, so what one call wrote into the state does not carry
    // over to the next.
    SimTK::State& s = model.initSystem();
    s.updQ() = SimTK::Vector(q);
    s.updU() = SimTK::Vector(u);
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    system.realize(s, SimTK::Stage::Dynamics);
    model.getMatterSubsystem().calcM(s, M);
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
        SimTK::Vector(udot), residual);
}

}  // namespace

TEST(ConnectorFormat, APendulumInTheFormOfVersion30501IsTheModelItsSocketFormBuilds) {
    TempDir dir;
    Model sockets(writeFile(dir, "sockets.osim", socketPendulum(kPendulumTilted)));
    // Each row is q, u and udot. The second row is at rest with zero accelerations, so its
    // residual is due to gravity alone.
    const SimTK::Vec2 states[3][3] = {{{0.3, -0.7}, {1.2, 0.4}, {-2.0, 3.0}},
                                      {{-1.1, 2.2}, {0, 0}, {0, 0}},
                                      {{2.5, 0.1}, {-0.5, 2.5}, {1.0, -1.5}}};
    for (bool groundInBodySet : {false, true}) {
        SCOPED_TRACE(groundInBodySet ? "ground in the BodySet" : "Ground element");
        Model connectors(writeFile(dir, "connectors.osim", connectorPendulum(kPendulumTilted, groundInBodySet)));
        // Three with the ground counted, in both rounds: a ground written as a Body of the set
        // must not become a second one.
        ASSERT_EQ(connectors.getNumBodies(), 3);
        ASSERT_EQ(connectors.getCoordinateSet().getSize(), 2);
        EXPECT_EQ(connectors.getCoordinateSet().get(1).getName(), "q2");
        EXPECT_EQ(connectors.getJointSet().get(1).getParentName(), "rod1");
        for (const auto& state : states) {
            SimTK::Matrix M1, M2;
            SimTK::Vector r1, r2;
            mechanicsAt(connectors, state[0], state[1], state[2], M1, r1);
            mechanicsAt(sockets, state[0], state[1], state[2], M2, r2);
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(r1[i], r2[i], 1e-13) << i;
                for (int j = 0; j < 2; ++j) EXPECT_NEAR(M1(i, j), M2(i, j), 1e-14) << i << j;
            }
            EXPECT_GT(std::fabs(r1[0]), 0.5);
        }
    }
}

TEST(ConnectorFormat, APlanarPendulumHasTheMassMatrixOfItsClosedForm) {
    TempDir dir;
    Model model(writeFile(dir, "connectors.osim", connectorPendulum(kPendulumPlanar, false)));
    // Joint frames at (0,0.02,0) in rod1 and (0,0.03,0) in rod2; rod2's joint at (0.05,-0.9,0)
    // in rod1. In the plane: c1, c2 the mass centres from each rod's joint, p the second joint.
    const double m1 = 1.5, m2 = 0.8, I1 = 0.12, I2 = 0.055;
    // Positions are measured from each rod's joint and not from its body origin, so the child
    // offsets are subtracted: c1 = (0.02, -0.47), c2 = (-0.01, -0.38) and p = (0.05, -0.92).
    const SimTK::Vec2 c1(0.02, -0.45 - 0.02), c2(-0.01, -0.35 - 0.03), p(0.05 - 0.0, -0.9 - 0.02);
    for (double q2 : {0.0, 0.8, -2.1}) {
        SimTK::Matrix M;
        SimTK::Vector r;
        // q1 = 0.4 does not appear in the formulas: turning the whole pendulum about the first pin
        // leaves the mass matrix unchanged. Speeds and accelerations are zero because only M is
        // used.
        mechanicsAt(model, {0.4, q2}, {0, 0}, {0, 0}, M, r);
        const SimTK::Vec2 Rc2(std::cos(q2) * c2[0] - std::sin(q2) * c2[1], std::sin(q2) * c2[0] + std::cos(q2) * c2[1]);
        const SimTK::Vec2 rr = p + Rc2;
        // The first pin turns both rods, the second pin rod2 alone. At q2 = 0, rr = (0.04, -1.30),
        // so M11 = 0.12 + 1.5 * 0.2213 + 0.055 + 0.8 * 1.6916 = 1.86023, M12 = 0.055 + 0.8 *
        // 0.4936 = 0.44988 and M22 = 0.055 + 0.8 * 0.1445 = 0.1706.
        const double M11 = I1 + m1 * c1.normSqr() + I2 + m2 * rr.normSqr();
        const double M12 = I2 + m2 * (~rr * Rc2);
        const double M22 = I2 + m2 * c2.normSqr();
        EXPECT_NEAR(M(0, 0), M11, 1e-14) << q2;
        EXPECT_NEAR(M(0, 1), M12, 1e-14) << q2;
        EXPECT_NEAR(M(1, 0), M12, 1e-14) << q2;
        EXPECT_NEAR(M(1, 1), M22, 1e-14) << q2;
    }
}

TEST(ConnectorFormat, ConnectorsThatNameNoBodyOfTheModelAreNamed) {
    TempDir dir;
    // The form with the ground in the BodySet has the ../ prefix that the second pattern looks
    // for. A bare rod2 occurs as a connectee once, as the child of pin2, so the first pattern hits
    // that joint.
    const std::string good = connectorPendulum(kPendulumPlanar, true);
    const struct {
        const char* from;
        const char* to;
        const char* says;
        const char* joint;
    } cases[] = {
        {"<connectee_name>rod2</connectee_name>", "<connectee_name>rod3</connectee_name>",
         "child_body connector names body \"rod3\", which the model does not have", "pin2"},
        {"<connectee_name>../ground</connectee_name>", "<connectee_name></connectee_name>",
         "parent_body connector names \"\", which is no body name", "pin1"},
        {"name=\"child_body\"><connectee_name>rod1", "name=\"child_frame\"><connectee_name>rod1",
         "name=\"child_frame\"> in its connectors is not a Connector_PhysicalFrame_", "pin1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const std::string text = std::regex_replace(good, std::regex(c.from), c.to, std::regex_constants::format_first_only);
        // A pattern that matches nothing would leave the good model, and the missing message would
        // then point the wrong way; this stops the test at the real cause.
        ASSERT_NE(text, good);
        const std::string message = messageOf([&] { Model m(writeFile(dir, "bad.osim", text)); });
        EXPECT_THAT(message, HasSubstr("bad.osim"));
        EXPECT_THAT(message, HasSubstr(std::string("PinJoint \"") + c.joint + "\""));
        EXPECT_THAT(message, HasSubstr(c.says));
    }
}
