// Joint loads against routes that do not share their code: the double pendulum's Newton-Euler
// equations in closed form, the planar walk's generalized forces and pelvis residuals, the weight
// of each subtree of a model standing still, and the 3-D walk's loads in ground against those in
// the bodies' frames turned back into ground.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <JointLoadAnalysis.h>
#include <JointLoads.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Body.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>
#include <OpenSim/Simulation/SimbodyEngine/Joint.h>

#include <Simbody.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::messageOf;
using torvane_test::readText;
using torvane_test::runCapturing;
using torvane_test::TempDir;
namespace fs = std::filesystem;

namespace {

// The value goes in as it stands, without escaping, so it must not hold characters that XML
// reserves, such as < or &.
std::string element(const std::string& tag, const std::string& value) {
    return "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
}

/** Copies a folder of the data folder into dir, writable. */
std::string copyData(const std::string& relative, const TempDir& dir, const std::string& as) {
    // fs::copy carries the permission bits over, so a read-only data folder would give a read-only
    // copy in which the tests could not write settings or results. The recursive iterator visits
    // what lies inside the target but not the target itself, which is why its own write bit is
    // added separately at the end.
    const fs::path target = fs::path(dir.path()) / as;
    fs::copy(dataPath(relative), target, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(target))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    return target.string();
}

// Wraps the ready-made element and analysis text in a tool document and hands back the path, so a
// call can stand directly as the argument of a run. The stream is a temporary, flushed and closed
// at the end of its statement, before the path is returned.
std::string writeToolSettings(const std::string& file, const std::string& name, const std::string& elements,
                              const std::string& analyses) {
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << name << "\">\n"
                        << elements << "<AnalysisSet name=\"Analyses\"><objects>" << analyses
                        << "</objects><groups/></AnalysisSet>\n</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

// A missing label is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value, and the calling test goes on. The result starts as NaN, so a read that fills in nothing
// makes the caller's comparison fail instead of passing as zero.
double value(const Storage& table, int row, const std::string& label) {
    const int column = table.getStateIndex(label);
    EXPECT_GE(column, 0) << label;
    double v = NAN;
    table.getData(row, column, v);
    return v;
}

// An empty table gives 0, and std::max with the running peak first drops NaN values. A column
// without usable numbers therefore ends at 0, which the caller's check for a peak above 1 turns
// away.
double peakOf(const Storage& table, const std::string& label) {
    double peak = 0;
    for (int r = 0; r < table.getSize(); ++r) peak = std::max(peak, std::fabs(value(table, r, label)));
    return peak;
}

// Gives the row times unrounded, so that two tables can be compared with == and must agree in both
// the number of rows and each time.
std::vector<double> times(const Storage& s) {
    std::vector<double> t;
    for (int r = 0; r < s.getSize(); ++r) t.push_back(s.getStateVector(r)->getTime());
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(JointLoads, DoublePendulumLoadsAreTheNewtonEulerEquationsOfItsSubtreesInClosedForm) {
    // Point masses of 1 kg, each 0.5 m below its pin; pin2 sits at rod1's mass, and each joint's
    // frame in its child is 0.5 m above the child's origin, so the moments are about the pins.
    Model model(dataPath("models/double_pendulum.osim"));
    model.initSystem();
    const double m1 = 1, m2 = 1, l1 = 0.5, l2 = 0.5;
    const SimTK::Vec3 g(0, -9.80665, 0);
    const JointLoadSolver inGround(model, {"All"}, JointLoadFrame::Ground, "test");
    // The blank entry and the second "pin2" must add nothing: two joints of six values make the 12
    // columns expected below. The order asked for is kept, so here pin2 fills values 0 to 5 and
    // pin1 values 6 to 11, the reverse of inGround.
    const JointLoadSolver inChild(model, {"pin2", " ", "pin1", "pin2"}, JointLoadFrame::Child, "test");
    const JointLoadSolver inParent(model, {"pin2"}, JointLoadFrame::Parent, "test");
    ASSERT_EQ(inGround.getColumnLabels().size(), 12u);
    EXPECT_EQ(inGround.getColumnLabels()[0], "pin1_on_rod1_in_ground_fx");
    EXPECT_EQ(inGround.getColumnLabels()[11], "pin2_on_rod2_in_ground_mz");
    ASSERT_EQ(inChild.getColumnLabels().size(), 12u);
    EXPECT_EQ(inChild.getColumnLabels()[0], "pin2_on_rod2_in_rod2_fx");
    EXPECT_EQ(inChild.getColumnLabels()[6], "pin1_on_rod1_in_rod1_fx");
    // The label names the body whose axes are used. For pin2 the parent is rod1, so the load still
    // acts on rod2 but is expressed in rod1.
    EXPECT_EQ(inParent.getColumnLabels()[5], "pin2_on_rod2_in_rod1_mz");

    // Each case holds q1, q2, u1, u2, a1, a2. The first hangs at rest and is easy to check by
    // hand: f2 is (0, 9.80665, 0), f1 is (0, 19.6133, 0) and both moments vanish, as the masses
    // lie straight below the pins.
    const std::vector<std::vector<double>> cases = {
        {0, 0, 0, 0, 0, 0}, {0.3, 0.7, 1.5, -2.0, 0.4, 3.0}, {2.0, -1.1, -0.5, 0.8, -1.0, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const double q1 = c[0], q2 = c[1], u1 = c[2], u2 = c[3], a1 = c[4], a2 = c[5];
        // The joint coordinates of rod2 are relative to rod1, so its angle, speed and acceleration
        // in ground are sums. In the second case they are 1.0, -0.5 and 3.4.
        const double t2 = q1 + q2, w2 = u1 + u2, al2 = a1 + a2;
        // Positions are measured from pin1, with the angle zero when hanging down and growing
        // towards +x, which is a positive turn about z.
        const SimTK::Vec3 p1(l1 * std::sin(q1), -l1 * std::cos(q1), 0);
        const SimTK::Vec3 p2 = p1 + SimTK::Vec3(l2 * std::sin(t2), -l2 * std::cos(t2), 0);
        // The second time derivative of p1: a tangential part from the angular acceleration and a
        // part towards the pin from the squared speed.
        const SimTK::Vec3 acc1 = l1 * a1 * SimTK::Vec3(std::cos(q1), std::sin(q1), 0) +
                                 l1 * u1 * u1 * SimTK::Vec3(-std::sin(q1), std::cos(q1), 0);
        const SimTK::Vec3 acc2 = acc1 + l2 * al2 * SimTK::Vec3(std::cos(t2), std::sin(t2), 0) +
                                 l2 * w2 * w2 * SimTK::Vec3(-std::sin(t2), std::cos(t2), 0);
        // What each subtree needs beyond gravity comes through its joint.
        const SimTK::Vec3 f2 = m2 * (acc2 - g);
        // pin1 carries its own mass and all that pin2 passes on, so f2 is added here; the moment
        // about pin1 below does the same with p2 % f2.
        const SimTK::Vec3 f1 = m1 * (acc1 - g) + f2;
        // The % operator of Simbody's Vec3 is the cross product. pin2 sits at p1, so the arm to
        // the second mass is p2 - p1, while for pin1 the arms are p1 and p2 themselves.
        const SimTK::Vec3 moment2 = (p2 - p1) % f2;
        const SimTK::Vec3 moment1 = p1 % (m1 * (acc1 - g)) + p2 % f2;

        SimTK::State s = model.getMultibodySystem().getDefaultState();
        s.updQ() = SimTK::Vector(SimTK::Vec2(q1, q2));
        s.updU() = SimTK::Vector(SimTK::Vec2(u1, u2));
        // Writing Q and U invalidates what was realized from them, so this must follow both
        // updates and come before calcLoads. The accelerations are handed over separately as udot
        // and are not taken from the state.
        model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
        const SimTK::Vector udot(SimTK::Vec2(a1, a2));
        // calcLoads gets bare arrays without a length, so these must be as long as each solver's
        // set of columns: six values for each joint asked for.
        double ground[12], child[12], parent[6];
        inGround.calcLoads(s, udot, ground);
        inChild.calcLoads(s, udot, child);
        inParent.calcLoads(s, udot, parent);
        for (int k = 0; k < 3; ++k) {
            // Each joint has its three force components first and then its three moment
            // components, so pin1 takes 0 to 5 and pin2 takes 6 to 11.
            EXPECT_NEAR(ground[k], f1[k], 1e-10) << k;
            EXPECT_NEAR(ground[3 + k], moment1[k], 1e-10) << k;
            EXPECT_NEAR(ground[6 + k], f2[k], 1e-10) << k;
            EXPECT_NEAR(ground[9 + k], moment2[k], 1e-10) << k;
        }
        // The body frames are turned by q1 and q1 + q2 about z.
        const auto turnedBack = [](const SimTK::Vec3& v, double angle) {
            // Turns the axes and not the vector: a ground vector along x seen from a frame turned
            // by 90 degrees about z comes out as (0, -1, 0).
            return SimTK::Vec3(std::cos(angle) * v[0] + std::sin(angle) * v[1],
                               -std::sin(angle) * v[0] + std::cos(angle) * v[1], v[2]);
        };
        // The parent's frame of pin2 is that of rod1, so the same f2 is turned by q1 for the
        // parent's frame and by q1 + q2 for the child's.
        const SimTK::Vec3 f2InRod2 = turnedBack(f2, t2), f1InRod1 = turnedBack(f1, q1), f2InRod1 = turnedBack(f2, q1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(child[k], f2InRod2[k], 1e-10) << k;
            EXPECT_NEAR(child[6 + k], f1InRod1[k], 1e-10) << k;
            EXPECT_NEAR(parent[k], f2InRod1[k], 1e-10) << k;
        }
        // Moments about z stay the same in frames turned about z.
        EXPECT_NEAR(child[5], moment2[2], 1e-10);
        // Value 11 is pin1's mz here, because this solver was asked for pin2 first.
        EXPECT_NEAR(child[11], moment1[2], 1e-10);
        EXPECT_NEAR(parent[5], moment2[2], 1e-10);
    }
}

TEST(JointLoads, JointsAndFramesTheModelLacksAreErrorsNamingThem) {
    Model model(dataPath("models/double_pendulum.osim"));
    model.initSystem();
    // The last argument is the caller's name and must open the message, so a user can tell which
    // part of the setup asked for the joint. One unknown joint is an error even beside a known
    // one.
    EXPECT_THAT(messageOf([&] { JointLoadSolver(model, {"pin1", "elbow"}, JointLoadFrame::Ground, "here"); }),
                HasSubstr("here: ERROR- joint \"elbow\" is not a joint of model"));
    EXPECT_THAT(messageOf([&] { jointLoadFrameNamed("femur", "there"); }),
                HasSubstr("there: ERROR- the frame to express joint loads in is \"femur\"; it must be ground, child or "
                          "parent."));
    // Blanks around the frame's name and its upper or lower case do not matter.
    EXPECT_EQ(jointLoadFrameNamed(" Child ", "x"), JointLoadFrame::Child);
}

// ---------------------------------------------------------------------------------------------

class PlanarWalk : public ::testing::Test {
protected:
    // Works on a fresh writable copy for each test. The results folder is emptied first, so that
    // whatever a test finds there was written by its own runs.
    void SetUp() override {
        Object::setDebugLevel(0);
        _lab = copyData("v4/pipeline-gait10dof18musc", _dir, "lab");
        fs::remove_all(_lab + "/ID/Results");
    }
    /** The pipeline's settings with the given joint elements in place of the empty ones. */
    std::string settingsWith(const std::string& name, const std::string& joints, const std::string& output) {
        // Starts each time from the pipeline's own settings and writes the changed text under
        // another name in the same folder, so walk_Setup_ID.xml stays usable for a run without
        // joint loads and its relative paths keep their meaning.
        std::string text = readText(_lab + "/ID/walk_Setup_ID.xml");
        const auto replace = [&](const std::string& from, const std::string& to) {
            const auto at = text.find(from);
            // ASSERT leaves only this lambda, which returns nothing as ASSERT requires. If the
            // element is not there, the failure is recorded, the text stays unchanged and
            // settingsWith goes on to write the file.
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        replace("<joints_to_report_body_forces />",
                "<joints_to_report_body_forces>" + joints + "</joints_to_report_body_forces>");
        replace("<output_body_forces_file />", "<output_body_forces_file>" + output + "</output_body_forces_file>");
        const std::string file = _lab + "/ID/" + name;
        std::ofstream(file) << text;
        return file;
    }
    TempDir _dir;
    std::string _lab;
};

TEST_F(PlanarWalk, AboutEachPinItsMomentIsTheGeneralizedForceAndAtThePelvisTheLoadsAreTheResiduals) {
    const auto ran = runCapturing(settingsWith("all.xml", "All", "loads.sto"), true);
    ASSERT_EQ(ran.error, "") << ran.out;
    EXPECT_TRUE(ran.warnings.empty());
    const std::string forcesFile = _lab + "/ID/Results/subject01_walk_ID.sto";
    const Storage forces(forcesFile), loads(_lab + "/ID/Results/loads.sto");
    EXPECT_EQ(ran.run.files.size(), 2u);
    EXPECT_EQ(times(loads), times(forces));
    // One time column and six values for each of 12 joints make 73, the nColumns expected in the
    // header below.
    ASSERT_EQ(loads.getColumnLabels().getSize(), 1 + 12 * 6);
    EXPECT_EQ(readText(forcesFile).substr(0, 11), "Inverse Dyn");
    // The 72 characters fit a row count of three digits: the fixed text takes 69. A run with fewer
    // than 100 or more than 999 rows would need another length here.
    EXPECT_EQ(readText(_lab + "/ID/Results/loads.sto").substr(0, 72),
              "Joint Loads\nversion=1\nnRows=" + std::to_string(loads.getSize()) +
                  "\nnColumns=73\ninDegrees=no\nendheader\ntime\t");

    // Every frame of this model is turned about z only: each pin's axis is ground's z.
    const std::map<std::string, std::string> pins = {
        {"hip_r_on_femur_r", "hip_flexion_r_moment"}, {"ankle_r_on_talus_r", "ankle_angle_r_moment"},
        {"hip_l_on_femur_l", "hip_flexion_l_moment"}, {"ankle_l_on_talus_l", "ankle_angle_l_moment"},
        {"back_on_torso", "lumbar_extension_moment"}, {"ground_pelvis_on_pelvis", "pelvis_tilt_moment"}};
    std::map<std::string, std::string> pairs;
    // Turns a joint and its child into the label of its moment about ground's z, for example
    // hip_r_on_femur_r_in_ground_mz, to be set against hip_flexion_r_moment. The pelvis adds its
    // two in-plane forces, which are the residuals.
    for (const auto& [joint, moment] : pins) pairs[joint + "_in_ground_mz"] = moment;
    pairs["ground_pelvis_on_pelvis_in_ground_fx"] = "pelvis_tx_force";
    pairs["ground_pelvis_on_pelvis_in_ground_fy"] = "pelvis_ty_force";
    double worst = 0;
    for (const auto& [load, force] : pairs) {
        const double peak = peakOf(forces, force);
        // Guards the division below and makes sure that the columns hold real loads; two columns
        // of zeros would otherwise agree without showing anything.
        ASSERT_GT(peak, 1.0) << force;
        for (int r = 0; r < forces.getSize(); ++r) {
            // The difference is measured against the column's peak and not the row's own value,
            // since these curves pass through zero, where a relative error would blow up.
            const double share = std::fabs(value(loads, r, load) - value(forces, r, force)) / peak;
            ASSERT_LE(share, 1e-6) << load << " at row " << r;
            worst = std::max(worst, share);
        }
    }
    std::cout << "[ figures  ] planar walk: joint loads against generalized forces, worst " << worst
              << " of the peak" << std::endl;

    // The generalized forces are those of a run that asks for no joint loads, to the last bit.
    const std::string plain = _lab + "/ID/walk_Setup_ID.xml";
    // Must be read before the next run, which writes its generalized forces to the same file. The
    // two texts are then compared character by character.
    const std::string withLoads = readText(forcesFile);
    ASSERT_EQ(runCapturing(plain, true).error, "");
    EXPECT_EQ(readText(forcesFile), withLoads);
}

TEST_F(PlanarWalk, StandingStillEveryJointCarriesTheWeightOfItsChildsSubtreeStraightUp) {
    // The first pose of the motion held for a second, without ground reactions.
    const Storage motion(_lab + "/IK/subject01_walk_IK.mot");
    // The copy keeps the labels and header of the motion, and purge leaves it without rows, so the
    // held pose is read back under the same columns and units.
    Storage still(motion);
    still.purge();
    std::vector<double> first(motion.getStateVector(0)->getData().get(),
                              motion.getStateVector(0)->getData().get() + motion.getSmallestNumberOfStates());
    // Writes 101 equal rows from 0 to 1 s. As no coordinate changes, speeds and accelerations
    // vanish and gravity is all that the joints have to carry.
    for (int r = 0; r <= 100; ++r) still.append(0.01 * r, static_cast<int>(first.size()), first.data());
    ASSERT_TRUE(still.print(_lab + "/IK/still.mot"));
    std::string text = readText(_lab + "/ID/walk_Setup_ID.xml");
    // The output name is left empty on purpose: the loads are then looked for under the default
    // name, that of the generalized forces with _joint_loads added.
    const std::string file = settingsWith("still.xml", "All", "");
    text = readText(file);
    // The time range has to shrink along with the motion, which ends at 1 s, and the external
    // loads go, since ground reactions would take weight off the joints.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"../IK/subject01_walk_IK.mot", "../IK/still.mot"},
             {"<external_loads_file>../ExperimentalData/subject01_walk_grf.xml</external_loads_file>",
              "<external_loads_file />"},
             {"<time_range> 0 2.5</time_range>", "<time_range>0 1</time_range>"}}) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    std::ofstream(file) << text;
    const auto ran = runCapturing(file, true);
    ASSERT_EQ(ran.error, "") << ran.out;
    const Storage loads(_lab + "/ID/Results/subject01_walk_ID_joint_loads.sto");
    ASSERT_EQ(loads.getSize(), 101);

    // The masses, the tree and gravity as the model file gives them.
    Model model(_lab + "/subject01.osim");
    const BodySet& bodies = model.getBodySet();
    const JointSet& joints = model.getJointSet();
    std::map<std::string, std::string> parentOf;
    // Maps each joint's child body to its parent body. Ground is no joint's child and so has no
    // entry, which is what ends the climb below.
    for (int j = 0; j < joints.getSize(); ++j) parentOf[joints.get(j).getBody()->getName()] = joints.get(j).getParentName();
    double bodyWeight = 0;
    for (int b = 0; b < bodies.getSize(); ++b) bodyWeight += bodies.get(b).getMass() * model.getGravity().norm();
    // The tolerances below are shares of this weight, so it must be of a plausible size; the next
    // two checks make sure that gravity acts along y alone, so that weight can only show up in fy.
    ASSERT_GT(bodyWeight, 500);
    ASSERT_EQ(model.getGravity()[0], 0);
    ASSERT_EQ(model.getGravity()[2], 0);
    for (int j = 0; j < joints.getSize(); ++j) {
        const std::string child = joints.get(j).getBody()->getName();
        double subtree = 0;
        for (int b = 0; b < bodies.getSize(); ++b) {
            // Climbs from each body towards ground until it meets the joint's child or runs out of
            // parents. For the child femur_r, talus_r climbs up to it and counts, while torso
            // never meets it and does not. The child itself matches at once.
            std::string above = bodies.get(b).getName();
            while (above != child && parentOf.count(above)) above = parentOf[above];
            if (above == child) subtree += bodies.get(b).getMass();
        }
        const std::string stem = joints.get(j).getName() + "_on_" + child + "_in_ground_";
        SCOPED_TRACE(stem);
        for (int r = 0; r < loads.getSize(); r += 10) {
            EXPECT_NEAR(value(loads, r, stem + "fx"), 0, 1e-6 * bodyWeight);
            // Gravity's y component is negative, so the expected force is positive: the joint
            // pushes its subtree up with the subtree's full weight. Sampling every tenth row
            // covers the second from start to end.
            EXPECT_NEAR(value(loads, r, stem + "fy"), -subtree * model.getGravity()[1], 1e-6 * bodyWeight);
            EXPECT_NEAR(value(loads, r, stem + "fz"), 0, 1e-6 * bodyWeight);
        }
    }
}

// ---------------------------------------------------------------------------------------------

class Walk3D : public ::testing::Test {
protected:
    void SetUp() override { Object::setDebugLevel(0); }
    // The name serves both as the settings file's name and as the tool's name, which opens the
    // names of the joint load tables, such as walk_InGround.sto.
    std::string settings(const std::string& name, const std::string& analyses) {
        const std::string common =
            element("model_file", dataPath("subject01_walk/subject01.osim")) +
            element("external_loads_file", dataPath("subject01_walk/subject01_walk1_grf.xml")) +
            element("coordinates_file", dataPath("subject01_walk/subject01_walk1_ik.mot")) +
            element("lowpass_cutoff_frequency_for_coordinates", "6") + element("initial_time", "0.6") +
            element("final_time", "0.9") + element("results_directory", "Results");
        return writeToolSettings(_dir.file(name + ".xml"), name, common, analyses);
    }
    static std::string inverseDynamics() {
        return "<InverseDynamicAnalysisQar name=\"ID\">" + element("input_kinematics_file", dataPath("subject01_walk/subject01_walk1_ik.mot")) +
               element("lowpass_cutoff_frequency_for_kinematics", "6") + element("output_gen_force_file", "walk") +
               "</InverseDynamicAnalysisQar>";
    }
    static std::string jointLoads(const std::string& name, const std::string& frame, const std::string& joints = "All") {
        return "<JointLoadAnalysis name=\"" + name + "\">" + element("joints", joints) + element("frame", frame) +
               "</JointLoadAnalysis>";
    }
    TempDir _dir;
};

TEST_F(Walk3D, LoadsInGroundAreThoseInTheChildsAndParentsFramesTurnedBackIntoGround) {
    // The inverse dynamics comes first because the joint load analyses take their input from it in
    // the same run. The parent table asks for four joints only, and "Parent" with a capital must
    // be accepted.
    const std::string file =
        settings("walk", inverseDynamics() + jointLoads("InGround", "ground") + jointLoads("InChild", "child") +
                             jointLoads("InParent", "Parent", "hip_r knee_r ankle_r back"));
    const auto ran = runCapturing(file);
    ASSERT_EQ(ran.error, "") << ran.out;
    for (const char* table : {"walk_InGround.sto", "walk_InChild.sto", "walk_InParent.sto"})
        EXPECT_TRUE(fs::exists(_dir.file(std::string("Results/") + table))) << table;
    const Storage ground(_dir.file("Results/walk_InGround.sto"));
    const Storage child(_dir.file("Results/walk_InChild.sto"));
    const Storage parent(_dir.file("Results/walk_InParent.sto"));
    const Storage positions(_dir.file("Results/Q_walk.sto"));
    const Storage forces(_dir.file("Results/InverseDynamics_walk.sto"));
    EXPECT_EQ(times(ground), times(forces));
    ASSERT_GT(ground.getSize(), 10);

    // Body rotations from the positions the moments were solved with, by Simbody directly.
    Model model(dataPath("subject01_walk/subject01.osim"));
    model.initSystem();
    const JointSet& joints = model.getJointSet();
    // With "All", each joint of the model has its six columns, beside the time.
    ASSERT_EQ(ground.getColumnLabels().getSize(), 1 + 6 * joints.getSize());
    SimTK::State s = model.getMultibodySystem().getDefaultState();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    double worst = 0;
    for (int r = 0; r < ground.getSize(); ++r) {
        // Relies on coordinate k sitting at place k of Q, and on the table holding values in the
        // state's own units, as nothing is converted here.
        for (int k = 0; k < coordinates.getSize(); ++k) s.updQ()[k] = value(positions, r, coordinates.get(k).getName());
        model.getMultibodySystem().realize(s, SimTK::Stage::Position);
        for (int j = 0; j < joints.getSize(); ++j) {
            const Joint& joint = joints.get(j);
            const Body& body = *joint.getBody();
            const Body& above = model.getBodySet().get(joint.getParentName());
            const std::string stem = joint.getName() + "_on_" + body.getName() + "_in_";
            // This rotation takes components in the body's frame to components in ground, so
            // multiplying a table's vector by it undoes the expression in that frame.
            const SimTK::Rotation R_GB = model.getMatterSubsystem().getMobilizedBody(body.getIndex()).getBodyRotation(s);
            const SimTK::Rotation R_GP = model.getMatterSubsystem().getMobilizedBody(above.getIndex()).getBodyRotation(s);
            for (const std::string part : {"f", "m"}) {
                const auto vectorOf = [&](const Storage& table, const std::string& frame) {
                    return SimTK::Vec3(value(table, r, stem + frame + "_" + part + "x"),
                                       value(table, r, stem + frame + "_" + part + "y"),
                                       value(table, r, stem + frame + "_" + part + "z"));
                };
                const SimTK::Vec3 inGround = vectorOf(ground, "ground");
                const SimTK::Vec3 fromChild = R_GB * vectorOf(child, body.getName());
                // The tolerance is relative for large loads and absolute for small ones: a 500 N
                // force may differ by 0.0005, while one below 1 may differ by 0.000001. Without
                // the floor, loads near zero would fail on rounding.
                const double scale = std::max(1.0, inGround.norm());
                worst = std::max(worst, (fromChild - inGround).norm() / scale);
                EXPECT_LE((fromChild - inGround).norm(), 1e-6 * scale) << stem << part << " row " << r;
                // The parent table holds only the joints asked for; the other joints have no such
                // column, give a negative index and are left out of this comparison.
                if (parent.getStateIndex(stem + above.getName() + "_" + part + "x") >= 0) {
                    EXPECT_LE((R_GP * vectorOf(parent, above.getName()) - inGround).norm(), 1e-6 * scale)
                        << stem << part << " row " << r;
                }
            }
        }
    }
    std::cout << "[ figures  ] 3-D walk: loads from the child's frame against those in ground, worst " << worst
              << std::endl;

    // Re-expressing the table in ground gives the analysis's own table in the child's frames.
    const Storage expressed = expressJointLoads(model, ground, positions, JointLoadFrame::Child);
    EXPECT_EQ(expressed.getColumnLabels(), child.getColumnLabels());
    // Steps through the columns by three, so each a and b is one whole force or moment and is
    // judged by the length of the difference. The labels begin with time and the data columns do
    // not, hence the c + 1 in the message.
    for (int r = 0; r < child.getSize(); r += 7)
        for (int c = 0; c < child.getSmallestNumberOfStates(); c += 3) {
            SimTK::Vec3 a, b;
            for (int k = 0; k < 3; ++k) {
                expressed.getData(r, c + k, a[k]);
                child.getData(r, c + k, b[k]);
            }
            EXPECT_LE((a - b).norm(), 1e-6 * std::max(1.0, b.norm())) << child.getColumnLabels()[c + 1];
        }
    // Motion files in degrees turn the same way.
    const Storage motion(dataPath("subject01_walk/subject01_walk1_ik.mot"));
    EXPECT_NO_THROW(expressJointLoads(model, ground, motion, JointLoadFrame::Parent));
    Storage noKnee(motion);
    // Renames one coordinate's column in a copy of the motion, so the pose can no longer be
    // rebuilt; the error must name the coordinate that has no column.
    Array<std::string> labels = noKnee.getColumnLabels();
    labels[labels.findIndex("knee_angle_r")] = "knee";
    noKnee.setColumnLabels(labels);
    EXPECT_THAT(messageOf([&] { expressJointLoads(model, ground, noKnee, JointLoadFrame::Child); }),
                HasSubstr("have no column for coordinate \"knee_angle_r\""));
    // The child table's labels name the child bodies as frames, not ground, so it offers nothing
    // to start from, and this must be reported instead of turning the loads a second time.
    EXPECT_THAT(messageOf([&] { expressJointLoads(model, child, positions, JointLoadFrame::Parent); }),
                HasSubstr("holds no joint loads in ground of a joint of model"));
}

TEST_F(Walk3D, TheAnalysisNeedsTheInverseDynamicsBeforeItAndJointsAndAFrameTheModelHas) {
    // Each case's name also becomes the settings file and the start of the output's name, so the
    // cases cannot mistake each other's results. The first one puts the joint loads ahead of the
    // inverse dynamics, and the others ask for a joint and a frame that do not exist.
    const struct {
        const char* name;
        std::string analyses, said;
    } cases[] = {
        {"before", jointLoads("JL", "ground") + inverseDynamics(),
         "JointLoadAnalysis \"JL\": ERROR- the joint loads come from the inverse dynamics of the same run"},
        {"joint", inverseDynamics() + jointLoads("JL", "ground", "hip_r elbow"),
         "JointLoadAnalysis \"JL\": ERROR- joint \"elbow\" is not a joint of model"},
        {"frame", inverseDynamics() + jointLoads("JL", "world"),
         "the frame to express joint loads in is \"world\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ran = runCapturing(settings(c.name, c.analyses));
        EXPECT_THAT(ran.error, HasSubstr(c.said));
        // A refused setup must leave no table behind, for example no Results/before_JL.sto.
        EXPECT_FALSE(fs::exists(_dir.file(std::string("Results/") + c.name + "_JL.sto")));
    }
}

TEST_F(Walk3D, TheLoadsOfTheSolvedStateAreThoseOfAStateRealizedAnewToTheLastBit) {
    AnalyzeToolQar tool(settings("fresh", inverseDynamics() + jointLoads("JL", "ground")), true);
    {
        CoutCapture out;
        ASSERT_TRUE(tool.run());
    }
    Model& model = tool.getModel();
    // Casting to a reference throws if the analysis found under this name is of another type, so
    // the test stops here instead of reading from a null pointer.
    const auto& id = dynamic_cast<const InverseDynamicAnalysisQar&>(model.getAnalysisSet().get("ID"));
    const auto& jl = dynamic_cast<const JointLoadAnalysis&>(model.getAnalysisSet().get("JL"));
    const Storage& loads = *jl.getLoadsStorage();
    ASSERT_EQ(loads.getSize(), id.getPositionsStorage()->getSize());
    // Built on the tool's own model after its run, so the solver works with the same bodies and
    // settings as the recorded loads did.
    const JointLoadSolver solver(model, {"All"}, JointLoadFrame::Ground, "test");
    SimTK::State s = model.getMultibodySystem().getDefaultState();
    const int nu = model.getNumSpeeds();
    std::vector<double> values(solver.getNumValues());
    for (int r = 0; r < loads.getSize(); ++r) {
        SimTK::Vector udot(nu);
        // Sets the state's time along with the pose, so that a part of the system that depends on
        // time is realized for the same instant as in the run.
        id.getPositionsStorage()->getTime(r, s.updTime());
        for (int k = 0; k < nu; ++k) {
            // One index serves positions, speeds and accelerations, which holds while each speed
            // has exactly one position value at the same place.
            id.getPositionsStorage()->getData(r, k, s.updQ()[k]);
            id.getVelocitiesStorage()->getData(r, k, s.updU()[k]);
            id.getAccelerationsStorage()->getData(r, k, udot[k]);
        }
        model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
        solver.calcLoads(s, udot, values.data());
        for (int c = 0; c < solver.getNumValues(); ++c) {
            double recorded = NAN;
            loads.getData(r, c, recorded);
            // Exact equality is meant: any difference would show that the state used during the
            // run carried something that its positions, speeds, accelerations and time do not
            // account for. A NaN fails as well, since it equals nothing.
            ASSERT_EQ(recorded, values[c]) << solver.getColumnLabels()[c] << " row " << r;
        }
    }
}

TEST_F(PlanarWalk, TheJointLoadsAreWrittenWithTheGeneralizedForcesOrNeither) {
    const std::string results = _lab + "/ID/Results";
    // A first run without joint loads leaves a good forces file, whose text is kept to tell
    // whether the blocked run touches it.
    ASSERT_EQ(runCapturing(_lab + "/ID/walk_Setup_ID.xml").error, "");
    const std::string earlier = readText(results + "/subject01_walk_ID.sto");
    // The joint loads cannot be put in place: a folder stands where their file would go.
    fs::create_directories(results + "/loads.sto");
    const std::string file = settingsWith("blocked.xml", "All", "loads.sto");
    std::string text = readText(file);
    // The text replaced is exactly 31 characters long. The shorter range gives the second run
    // fewer rows, so forces written over the earlier file would show up in the comparison. If the
    // text were not found, replace would throw and fail the test.
    text.replace(text.find("<time_range> 0 2.5</time_range>"), 31, "<time_range> 0 1</time_range>");
    std::ofstream(file) << text;
    const auto ran = runCapturing(file);
    EXPECT_THAT(ran.error, HasSubstr("loads.sto"));
    // The forces alone could have been written, but a failure on the loads must leave the earlier
    // file as it was, so the two outputs never come from different runs.
    EXPECT_EQ(readText(results + "/subject01_walk_ID.sto"), earlier);
    // Nothing but the earlier forces and the blocking folder may remain, so files written on the
    // way to the final names have to be cleared after a failure.
    for (const auto& entry : fs::directory_iterator(results))
        EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("subject01_walk_ID.sto", "loads.sto"));
}
