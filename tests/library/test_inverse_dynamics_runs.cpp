// The inverse dynamics analysis run end to end by the analyze tool on real data: the arm against
// the reference results of its motion, the gait trial with its ground reactions against
// Simbody's residual computed from the written kinematics by hand, and the walking example's
// tables, computed where the run reads them, against the same tables computed up front.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <KinematicsPipeline.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::readText;
using torvane_test::TempDir;

namespace {

// Constructing one of these registers the analysis type, so that a settings file naming
// InverseDynamicAnalysisQar as an element can be read back into an object. SetUp keeps one static
// instance, so the registration happens once per process and before any tool is built.
struct Registered {
    Registered() { InverseDynamicAnalysisQar::registerTypes(); }
};

// The value goes in as it is, without XML escaping, so it must not contain characters such as & or
// <. The closing newline lets calls be chained with + to form a block of settings.
std::string element(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">\n";
}

/** Writes a tool settings file with one inverse dynamics analysis into dir. */
std::string writeSettings(const TempDir& dir, const std::string& name, const std::string& toolElements,
                          const std::string& analysisElements) {
    const std::string file = dir.file(name + ".xml");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete on disk before its path is returned to a caller that opens it at once. The
    // tool's elements go directly under the tool, the analysis's inside the single member of its
    // analysis set.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << name << "\">\n"
                        << toolElements << "<AnalysisSet name=\"Analyses\"><objects>\n"
                        << "<InverseDynamicAnalysisQar name=\"ID\">\n"
                        << analysisElements << "</InverseDynamicAnalysisQar>\n"
                        << "</objects><groups/></AnalysisSet>\n</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

/** The whitespace-separated tokens of the first column of a storage file's rows. */
std::vector<std::string> timeTokens(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    // rfind with position 0 can match at the start of the line alone, so this is a prefix test for
    // the end of the header. In a file without that line the loop runs to the end and the result
    // is empty.
    while (std::getline(in, line) && line.rfind("endheader", 0) != 0) {
    }
    std::getline(in, line);  // labels
    std::vector<std::string> times;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string t;
        // A blank line yields no token and adds no entry, so the vector counts data rows rather
        // than text lines.
        if (row >> t) times.push_back(t);
    }
    return times;
}

// Result of a row-by-row comparison. worst stays 0 when no row was matched, so it means something
// only together with a check of matched, which the callers make.
struct Difference {
    double worst = 0;
    int matched = 0;
};

/** Worst difference of every value of reference, at the reference's own times, from the row
 * of result at the same time (the reference's times are printed with fewer digits). */
Difference compareAtReferenceTimes(const Storage& result, const Storage& reference, double timeTolerance) {
    Difference d;
    const int n = reference.getSmallestNumberOfStates();
    // A plain expectation, since fatal assertions cannot be used in a function that returns a
    // value; the comparison goes on after a mismatch.
    EXPECT_EQ(result.getSmallestNumberOfStates(), n);
    for (int r = 0; r < reference.getSize(); ++r) {
        const double t = reference.getStateVector(r)->getTime();
        // findIndex gives the last row at or before the time asked for. A reference time of
        // 0.00833333 lies just below a result row at 0.0083333333..., and without the added
        // tolerance the search would stop one row too early.
        const int i = result.findIndex(t + timeTolerance);
        // Reference rows without a partner are passed over, not reported here. They show up as a
        // matched count below the reference's size.
        if (i < 0 || std::fabs(result.getStateVector(i)->getTime() - t) > timeTolerance) continue;
        ++d.matched;
        for (int c = 0; c < n; ++c) {
            double ours = 0, theirs = 0;
            // Column c counts the values without the time, so it belongs to column label c + 1.
            // Both tables are read by position, which is why the callers compare the labels as
            // well.
            result.getData(i, c, ours);
            reference.getData(r, c, theirs);
            d.worst = std::max(d.worst, std::fabs(ours - theirs));
        }
    }
    return d;
}

// Largest magnitude over the rows and columns of a table, time excluded; 0 for an empty table. It
// gives the scale for a tolerance stated as a fraction of the peak.
double peak(const Storage& s) {
    double p = 0;
    for (int r = 0; r < s.getSize(); ++r)
        for (int c = 0; c < s.getStateVector(r)->getSize(); ++c) p = std::max(p, std::fabs(s.getStateVector(r)->getData()[c]));
    return p;
}

class InverseDynamicsRuns : public ::testing::Test {
protected:
    void SetUp() override {
        static Registered registered;
        Object::setDebugLevel(0);
        _cwd = IO::getCwd();
    }
    void TearDown() override {
        Object::setDebugLevel(0);
        IO::chDir(_cwd);
    }

    /** Runs the arm's motion with both cut-offs at cutoff; returns the result folder. */
    std::string runArm(const std::string& tag, const std::string& cutoff,
                       const std::string& modelFile = "arm26/arm26.osim") {
        // The same motion file and the same cut-off go to the tool, as its coordinates, and to the
        // analysis, as its input kinematics. A cut-off of -1 stands for no filtering.
        const std::string motion = dataPath("arm26/arm26_InverseKinematics.mot");
        // The tag names the settings file and also ends the names of the result tables, as in
        // InverseDynamics_filtered.sto. Runs within one test share the Results folder, so they
        // need different tags to keep their tables apart.
        const std::string file =
            writeSettings(_dir, "arm_" + tag,
                          element("model_file", dataPath(modelFile)) + element("results_directory", "Results") +
                              element("output_precision", "20") + element("initial_time", "0") +
                              element("final_time", "1") + element("coordinates_file", motion) +
                              element("lowpass_cutoff_frequency_for_coordinates", cutoff),
                          element("input_kinematics_file", motion) +
                              element("lowpass_cutoff_frequency_for_kinematics", cutoff) +
                              element("output_gen_force_file", tag));
        AnalyzeToolQar tool(file, true);
        // Holds back what the tool prints until the function returns, so the figures the tests
        // print later still reach the console.
        CoutCapture out;
        EXPECT_TRUE(tool.run());
        // The settings give the results folder as a relative name; it is looked up here beside the
        // settings file, in the temporary folder.
        return _dir.file("Results");
    }

    TempDir _dir;
    std::string _cwd;
};

}  // namespace

TEST_F(InverseDynamicsRuns, ArmReproducesTheReferenceResultsFilteredAndUnfiltered) {
    struct Case {
        const char* tag;
        const char* cutoff;
        const char* reference;
    } cases[] = {{"filtered", "6", "arm26/FilteredResults/arm26_InverseDynamics.sto"},
                 {"unfiltered", "-1", "arm26/UnfilteredResults/arm26_InverseDynamics.sto"}};
    // Each case runs the tool anew; the trace adds the tag to any failure message, as the
    // expectations are the same for both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string results = runArm(c.tag, c.cutoff);
        for (const char* table : {"InverseDynamics_", "Q_", "Qp_", "Qpp_"})
            EXPECT_TRUE(std::filesystem::exists(results + "/" + table + c.tag + ".sto")) << table;

        const Storage result(results + "/InverseDynamics_" + c.tag + ".sto");
        const Storage reference(dataPath(c.reference));
        EXPECT_EQ(result.getColumnLabels(), reference.getColumnLabels());
        // Both ends of the one-second run are included: 121 rows make 120 intervals, which fits a
        // step of 1/120 s.
        EXPECT_EQ(result.getSize(), 121);
        // The tolerance is just over half a unit in the eighth decimal, 5e-9, the most that
        // rounding a time to eight decimals can move it. It is far below the spacing of the rows,
        // so it cannot pair a row with its neighbour.
        const Difference d = compareAtReferenceTimes(result, reference, 5.1e-9);
        EXPECT_EQ(d.matched, reference.getSize());
        // The bound leaves room for the 1.4e-5 N m that the rounding of gravity alone contributes
        // with this model file, as the next test explains.
        EXPECT_LE(d.worst, 2e-5);
        std::cout << "[ figures  ] arm " << c.tag << ": worst difference " << d.worst << " N m over " << d.matched
                  << " rows" << std::endl;
    }
}

TEST_F(InverseDynamicsRuns, ArmOfTheCurrentGenerationReproducesItsReferenceResultsAtEveryRow) {
    // The references were made with this file; its gravity (-9.8066) is the older file's
    // -9.80665 rounded, which alone keeps that one 1.4e-5 N m away.
    struct Case {
        const char* tag;
        const char* cutoff;
        const char* reference;
    } cases[] = {{"v4filtered", "6", "arm26/FilteredResults/arm26_InverseDynamics.sto"},
                 {"v4unfiltered", "-1", "arm26/UnfilteredResults/arm26_InverseDynamics.sto"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Motion and references are those of the previous test; the model file is what differs,
        // and with it the bound can be twenty times tighter, 1e-6 instead of 2e-5.
        const std::string results = runArm(c.tag, c.cutoff, "v4/arm26/arm26.osim");
        const Storage result(results + "/InverseDynamics_" + c.tag + ".sto");
        const Storage reference(dataPath(c.reference));
        EXPECT_EQ(result.getColumnLabels(), reference.getColumnLabels());
        const Difference d = compareAtReferenceTimes(result, reference, 5.1e-9);
        EXPECT_EQ(d.matched, reference.getSize());
        EXPECT_LE(d.worst, 1e-6);
        std::cout << "[ figures  ] arm (Version 40000 file) " << c.tag << ": worst difference " << d.worst
                  << " N m over " << d.matched << " rows" << std::endl;
    }
}

TEST_F(InverseDynamicsRuns, ArmAtSixHertzKeepsTheOlderReferencesTimesAndComesCloseToItsValues) {
    const std::string results = runArm("six", "6");
    const std::string ours = results + "/InverseDynamics_six.sto";
    // The variable shares its name with the standard namespace. Later uses such as std::vector
    // still compile because the lookup of a name before :: ignores variables.
    const std::string std = dataPath("arm26/std_arm26_InverseDynamics.sto");
    // The older reference was printed with 17 significant digits, which name a double uniquely:
    // the same doubles, digit for digit as far as that file has digits.
    const std::vector<std::string> ourTimes = timeTokens(ours), stdTimes = timeTokens(std);
    // Fatal on a mismatch, because the loop below indexes both vectors with one counter.
    ASSERT_EQ(ourTimes.size(), stdTimes.size());
    for (std::size_t r = 0; r < ourTimes.size(); ++r)
        EXPECT_EQ(std::strtod(ourTimes[r].c_str(), nullptr), std::strtod(stdTimes[r].c_str(), nullptr))
            << ourTimes[r] << " " << stdTimes[r];

    const Storage result(ours), reference(std);
    // The times were just shown to be equal, so the tolerance only has to be tiny and positive.
    const Difference d = compareAtReferenceTimes(result, reference, 1e-12);
    EXPECT_EQ(d.matched, 121);
    // The bound is relative to the largest moment in the reference, 1.1% of it: a peak of 10 N m
    // would allow 0.11 N m.
    EXPECT_LE(d.worst, 0.011 * peak(reference));
    std::cout << "[ figures  ] arm against the older reference: worst " << d.worst << " N m, "
              << 100 * d.worst / peak(reference) << "% of peak" << std::endl;

    // The kinematics written beside the forces are the prepared ones in radians, at the same times.
    const Storage q(results + "/Q_six.sto");
    ASSERT_EQ(q.getSize(), result.getSize());
    for (int r = 0; r < q.getSize(); ++r) EXPECT_EQ(q.getStateVector(r)->getTime(), result.getStateVector(r)->getTime());
    const Array<std::string>& labels = q.getColumnLabels();
    // Time and the two coordinates. Label 0 is the time, so label 2, the elbow, is data column 1
    // in the getData calls below.
    ASSERT_EQ(labels.getSize(), 3);
    EXPECT_EQ(labels[1], "r_shoulder_elev");
    EXPECT_EQ(Storage(results + "/Qp_six.sto").getColumnLabels()[2], "r_elbow_flex_Qp");
    EXPECT_EQ(Storage(results + "/Qpp_six.sto").getColumnLabels()[2], "r_elbow_flex_Qpp");
    const Storage motion(dataPath("arm26/arm26_InverseKinematics.mot"));
    double elbowDegrees = 0, elbow = 0;
    // The motion file holds degrees while the written table holds radians, hence the conversion in
    // the comparison. The margin of 0.01 rad is about 0.57 degrees.
    motion.getData(motion.findIndex(0.5), 1, elbowDegrees);
    q.getData(q.findIndex(0.5), 1, elbow);
    EXPECT_NEAR(elbow, elbowDegrees * SimTK::Pi / 180, 0.01);  // filtered, so only near
}

namespace {

/** Simbody's residual for the model at the given q, u and udot, on a state of its own. */
SimTK::Vector residualByHand(Model& model, double t, const SimTK::Vector& q, const SimTK::Vector& u,
                             const SimTK::Vector& udot) {
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    // A copy of the default state, so the state the tool left in the model is neither used nor
    // changed.
    SimTK::State s = system.getDefaultState();
    s.setTime(t);
    // The vectors are taken over by position, so the table columns they come from must be in the
    // order of Simbody's own q, u and udot.
    s.updQ() = q;
    s.updU() = u;
    // The applied forces can be read from the state once it is realized to Dynamics. Time, q and u
    // must be set before this, since changing them afterwards would invalidate the stage, and
    // loads that vary with time depend on the time too.
    system.realize(s, SimTK::Stage::Dynamics);
    SimTK::Vector residual;
    // Returns what is missing from the applied forces to produce the given udot: mass matrix times
    // udot plus velocity terms, minus the mobility and body forces passed in. Constraint forces
    // are left out.
    model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
        s, system.getMobilityForces(s, SimTK::Stage::Dynamics), system.getRigidBodyForces(s, SimTK::Stage::Dynamics),
        udot, residual);
    return residual;
}

// Copies one row into a Simbody vector without its time, so element k belongs to column label k +
// 1.
SimTK::Vector rowOf(const Storage& s, int row) {
    const Array<double>& data = s.getStateVector(row)->getData();
    SimTK::Vector v(data.getSize());
    for (int i = 0; i < data.getSize(); ++i) v[i] = data[i];
    return v;
}

}  // namespace

TEST_F(InverseDynamicsRuns, GaitTrialWithGroundReactionsMatchesSimbodysResidualRowByRow) {
    const std::string motion = dataPath("subject01_walk/subject01_walk1_ik.mot");
    const std::string file = writeSettings(
        _dir, "gait",
        element("model_file", dataPath("subject01_walk/subject01.osim")) +
            element("external_loads_file", dataPath("subject01_walk/subject01_walk1_grf.xml")) +
            element("results_directory", "Results") + element("output_precision", "20") +
            element("initial_time", "0.5") + element("final_time", "1.6") + element("coordinates_file", motion) +
            element("lowpass_cutoff_frequency_for_coordinates", "6"),
        element("input_kinematics_file", motion) + element("lowpass_cutoff_frequency_for_kinematics", "6") +
            element("output_gen_force_file", "walk1"));
    // The tool must outlive the run: its model is borrowed further down for the calculation by
    // hand.
    AnalyzeToolQar tool(file, true);
    {
        // The inner scope ends the capture right after the run, so the figures printed at the end
        // of the test are not swallowed.
        CoutCapture out;
        ASSERT_TRUE(tool.run());
    }
    const std::string results = _dir.file("Results");
    const Storage forces(results + "/InverseDynamics_walk1.sto");
    const Storage q(results + "/Q_walk1.sto"), u(results + "/Qp_walk1.sto"), udot(results + "/Qpp_walk1.sto");
    ASSERT_GT(forces.getSize(), 60);
    // The label's ending tells the kind of generalized force: _moment for a rotation such as the
    // pelvis tilt, _force for a translation such as pelvis_tx.
    EXPECT_EQ(forces.getColumnLabels()[1], "pelvis_tilt_moment");
    EXPECT_EQ(forces.getColumnLabels()[4], "pelvis_tx_force");
    EXPECT_EQ(forces.getColumnLabels()[5], "pelvis_ty_force");
    EXPECT_EQ(forces.getColumnLabels()[7], "hip_flexion_r_moment");
    // The first row may lie slightly before the requested start, by up to 0.02 s, but the last may
    // not pass the requested end.
    EXPECT_GE(forces.getFirstTime(), 0.5 - 0.02);
    EXPECT_LE(forces.getLastTime(), 1.6);

    // One row at mid-stance, rebuilt by hand from the written kinematics.
    Model& model = tool.getModel();
    // This is the last row at or before 1.0 s, which need not be at exactly 1.0. The time is
    // therefore read back from the row, so that the ground reactions are evaluated at the instant
    // the row was written for.
    const int row = forces.findIndex(1.0);
    const double t = forces.getStateVector(row)->getTime();
    const SimTK::Vector expected = residualByHand(model, t, rowOf(q, row), rowOf(u, row), rowOf(udot, row));
    const SimTK::Vector written = rowOf(forces, row);
    ASSERT_EQ(written.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(written[k], expected[k], 1e-9 * (1 + std::fabs(expected[k]))) << forces.getColumnLabels()[k + 1];

    // With a foot on the ground the ground reactions carry the body: the vertical residual on the
    // pelvis is small against the body weight.
    const int ty = model.getCoordinateSet().getIndex("pelvis_ty");
    ASSERT_GE(ty, 0);
    const double weight = model.getTotalMass() * 9.80665;
    double worst = 0;
    for (int r = 0; r < forces.getSize(); ++r) {
        double f = 0;
        forces.getData(r, ty, f);
        worst = std::max(worst, std::fabs(f));
    }
    // For a body of 75 kg, weighing about 735 N, the limit would be about 184 N. Ground reactions
    // that were missing or applied with the wrong sign would leave a residual of the order of the
    // weight itself.
    EXPECT_LT(worst, 0.25 * weight);
    std::cout << "[ figures  ] gait: " << forces.getSize() << " rows; worst |pelvis_ty residual| " << worst << " N = "
              << 100 * worst / weight << "% of body weight" << std::endl;
}

TEST_F(InverseDynamicsRuns, PlanarWalkOfTheCurrentGenerationReproducesItsReferenceAtEveryRow) {
    // Motion and ground reactions both start at 0: the filtered grid starts at -5e-7, where the
    // reference applies the forces too.
    const std::string motion = dataPath("v4/gait10dof18musc/subject01_walk_IK.mot");
    const std::string file = writeSettings(
        _dir, "walk",
        element("model_file", dataPath("v4/gait10dof18musc/subject01.osim")) +
            element("external_loads_file", dataPath("v4/gait10dof18musc/subject01_walk_grf.xml")) +
            element("results_directory", "Results") + element("output_precision", "20") +
            element("initial_time", "0") + element("final_time", "2.5") + element("coordinates_file", motion) +
            element("lowpass_cutoff_frequency_for_coordinates", "6"),
        element("input_kinematics_file", motion) + element("lowpass_cutoff_frequency_for_kinematics", "6") +
            element("output_gen_force_file", "walk"));
    AnalyzeToolQar tool(file, true);
    // Declared outside the capture's scope because the text is needed after the capture has ended;
    // it is copied out while the capture is still alive.
    std::string out;
    {
        CoutCapture capture;
        ASSERT_TRUE(tool.run());
        out = capture.text();
    }
    // The row at -5e-7 lies just before the first ground reaction sample. The run must not report
    // it as being outside the data.
    EXPECT_EQ(out.find("outside the range of its data"), std::string::npos) << out;
    const Storage result(_dir.file("Results/InverseDynamics_walk.sto"));
    const Storage reference(dataPath("v4/gait10dof18musc/subject01_walk_ID.sto"));
    ASSERT_EQ(result.getColumnLabels(), reference.getColumnLabels());
    const int columns = reference.getSmallestNumberOfStates();
    // Kept per column, unlike in compareAtReferenceTimes, because moments and forces of very
    // different size stand side by side and one common worst value would hide an error in a small
    // column.
    std::vector<double> worst(columns, 0.0), peaks(columns, 0.0);
    int matched = 0;
    for (int r = 0; r < reference.getSize(); ++r) {
        const double t = reference.getStateVector(r)->getTime();
        // The same search as in compareAtReferenceTimes: the last row not later than the reference
        // time plus the tolerance, accepted if it is also close enough from below.
        const int i = result.findIndex(t + 5.1e-9);
        if (i < 0 || std::fabs(result.getStateVector(i)->getTime() - t) > 5.1e-9) continue;
        ++matched;
        for (int c = 0; c < columns; ++c) {
            double ours = 0, theirs = 0;
            result.getData(i, c, ours);
            reference.getData(r, c, theirs);
            worst[c] = std::max(worst[c], std::fabs(ours - theirs));
            peaks[c] = std::max(peaks[c], std::fabs(theirs));
        }
    }
    EXPECT_EQ(matched, reference.getSize());  // the first row, at -5e-7, included
    std::vector<double> relative(columns);
    for (int c = 0; c < columns; ++c) {
        // The floor of 1 keeps a nearly silent column from failing on noise. A peak of 200 allows
        // a difference of 0.02, while a peak of 0.2 is judged as if it were 1 and allows 0.0001.
        relative[c] = worst[c] / std::max(peaks[c], 1.0);
        EXPECT_LE(relative[c], 1e-4) << reference.getColumnLabels()[c + 1];
    }
    const int worstColumn = static_cast<int>(std::max_element(relative.begin(), relative.end()) - relative.begin());
    // Sorted in a copy, since relative must keep its column order for the lookup by worstColumn in
    // the printed line.
    std::vector<double> sorted = relative;
    std::sort(sorted.begin(), sorted.end());
    // With an even number of columns the median is the mean of the middle two: for 10 columns,
    // entries 4 and 5 of the sorted list.
    const double median = columns % 2 ? sorted[columns / 2] : 0.5 * (sorted[columns / 2 - 1] + sorted[columns / 2]);
    std::cout << "[ figures  ] planar walk (Version 40000): worst column " << reference.getColumnLabels()[worstColumn + 1]
              << " " << relative[worstColumn] << " of its peak (" << worst[worstColumn] << " of " << peaks[worstColumn]
              << "), median column " << median << ", over " << matched << " rows" << std::endl;
}

namespace {

/** Replaces every match of a pattern in a text. */
std::string replacedAll(const std::string& text, const std::string& pattern, const std::string& by) {
    // The pattern is a regular expression, so characters such as a dot or a bracket have their
    // special meaning in it, and $ has one in the replacement.
    return std::regex_replace(text, std::regex(pattern), by);
}

}  // namespace

// The analysis reuses what the run computed already only where it is the same step on the same
// input: the results are the same to the last bit whether its kinematics file is the tool's own
// file or a copy of it under another name, in either unit, filtered or not; also for a model
// whose coordinates' names are those of another's speeds and accelerations (q1 and q1_udot),
// whose columns each conversion must scale alike.
TEST_F(InverseDynamicsRuns, ResultsAreTheSameWhetherTheKinematicsFileIsTheToolsOwnOrACopy) {
    const std::string gaitModel = dataPath("subject01_walk/subject01.osim");
    const std::string gaitMotion = dataPath("subject01_walk/subject01_walk1_ik.mot");
    const std::string gaitCopy = _dir.file("gait_copy.mot");
    std::filesystem::copy_file(gaitMotion, gaitCopy);
    // The double pendulum with its second coordinate named as the first one's acceleration.
    const std::string pins = _dir.file("pins.osim"), pinMotion = _dir.file("pins.sto"), pinCopy = _dir.file("pins_copy.sto");
    // The quotes in the pattern restrict the change to the complete name q2. The stream is again a
    // temporary, closed when the statement ends.
    std::ofstream(pins) << replacedAll(readText(dataPath("models/double_pendulum.osim")), "\"q2\"", "\"q1_udot\"");
    // Two passes, because the first pattern wants a tab on both sides and so leaves the speed's
    // label alone; the second renames that one by its beginning. The file is closed by the end of
    // the statement, before it is copied below.
    std::ofstream(pinMotion) << replacedAll(replacedAll(readText(dataPath("models/double_pendulum_states.sto")), "\tq2\t",
                                                        "\tq1_udot\t"),
                                            "\tq2_u", "\tq1_udot_u");
    std::filesystem::copy_file(pinMotion, pinCopy);

    int runs = 0;
    // Runs the tool once and returns the text of its four tables in a fixed order, so that two
    // runs can be compared entry by entry. motion goes to the tool and kinematics to the analysis;
    // whether these are one path or two is what the test varies.
    auto run = [&](const std::string& model, const std::string& motion, const std::string& kinematics,
                   const std::string& cutoff, const std::string& inDegrees) {
        const bool gait = model == gaitModel;
        // The counter is captured by reference and raised on each call, so the second run of a
        // case does not overwrite the tables of the first.
        const std::string tag = "run" + std::to_string(++runs);
        const std::string file = writeSettings(
            _dir, tag,
            element("model_file", model) +
                (gait ? element("external_loads_file", dataPath("subject01_walk/subject01_walk1_grf.xml")) : "") +
                element("results_directory", "Results") + element("output_precision", "20") +
                element("initial_time", gait ? "0.5" : "0") + element("final_time", gait ? "1.6" : "2") +
                element("coordinates_file", motion) + element("lowpass_cutoff_frequency_for_coordinates", cutoff),
            element("input_kinematics_file", kinematics) + element("lowpass_cutoff_frequency_for_kinematics", cutoff) +
                element("in_degrees", inDegrees) + element("output_gen_force_file", tag));
        AnalyzeToolQar tool(file, true);
        CoutCapture out;
        EXPECT_TRUE(tool.run());
        std::vector<std::string> tables;
        for (const char* table : {"InverseDynamics_", "Q_", "Qp_", "Qpp_"})
            tables.push_back(readText(_dir.file("Results/" + std::string(table) + tag + ".sto")));
        return tables;
    };
    // The case read in radians takes the same gait file with in_degrees switched off. Its values
    // need not be meaningful motion, as the two runs are compared with each other and not with a
    // reference.
    const struct {
        const char* what;
        std::string model, motion, copy, cutoff, inDegrees;
    } cases[] = {{"gait at 6 Hz", gaitModel, gaitMotion, gaitCopy, "6", "true"},
                 {"gait unfiltered", gaitModel, gaitMotion, gaitCopy, "-1", "true"},
                 {"gait at 6 Hz read in radians", gaitModel, gaitMotion, gaitCopy, "6", "false"},
                 {"two pins unfiltered", pins, pinMotion, pinCopy, "-1", "true"},
                 {"two pins at 6 Hz", pins, pinMotion, pinCopy, "6", "true"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> own = run(c.model, c.motion, c.motion, c.cutoff, c.inDegrees);
        const std::vector<std::string> copy = run(c.model, c.motion, c.copy, c.cutoff, c.inDegrees);
        ASSERT_EQ(own.size(), 4u);
        // Guards the comparison below, which two empty or nearly empty tables would also pass.
        EXPECT_GT(own[0].size(), 1000u);
        for (int t = 0; t < 4; ++t) {
            // The tables name their tag in no line; they are the same file, byte for byte.
            EXPECT_EQ(own[static_cast<std::size_t>(t)], copy[static_cast<std::size_t>(t)]) << "table " << t;
        }
    }
}

// A run computes the rows of its time range only, of the tool's states and of the analysis's
// kinematics alike; read whole afterwards, both hold at every row what the tool's and the
// analysis's preparation give when every row is computed up front.
TEST_F(InverseDynamicsRuns, TheWalkingExamplesTablesAreComputedWhereReadAndWholeWhenReadWhole) {
    const std::string walk = torvane_test::copyData("subject01_walk", _dir, "walk");
    std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/subject01_walk_setup.xml",
                               walk + "/walk_setup.xml");
    IO::chDir(walk);  // the settings name their files relative to their folder
    AnalyzeToolQar tool("walk_setup.xml", true);
    {
        CoutCapture out;
        ASSERT_TRUE(tool.run());
    }
    const Storage& toolStates = tool.getStatesStorage();
    const auto* analysis = dynamic_cast<const InverseDynamicAnalysisQar*>(&tool.getModel().getAnalysisSet().get(0));
    ASSERT_NE(analysis, nullptr);
    const Storage& kinematics = analysis->getStatesStore();
    ASSERT_NE(&kinematics, &toolStates);
    ASSERT_GT(kinematics.getSize(), 300);  // padded on both sides far beyond the time range
    EXPECT_TRUE(toolStates.hasRowsToFill());
    EXPECT_TRUE(kinematics.hasRowsToFill());

    // The same preparations, every row computed, on a model of their own.
    CoutCapture quiet;
    Model model(walk + "/subject01.osim");
    const SimTK::State& s = model.initSystem();
    const std::string file = walk + "/subject01_walk1_ik.mot";

    const Motion coordinates = padAndFilter(readMotion(file, MotionReader::Tool), 6, MotionReader::Tool);
    Storage* q = nullptr;
    Storage* u = nullptr;
    model.getSimbodyEngine().formCompleteStorages(s, *coordinates, q, u);
    const std::unique_ptr<Storage> qOwned(q), uOwned(u);
    model.getSimbodyEngine().convertDegreesToRadians(*q);
    model.getSimbodyEngine().convertDegreesToRadians(*u);
    const std::unique_ptr<Storage> states(AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(model, *q, *u));
    {
        SCOPED_TRACE("the tool's states");
        torvane_test::expectSameRows(toolStates, *states);
    }
    EXPECT_FALSE(toolStates.hasRowsToFill());

    const Motion filtered = padAndFilter(convertToRadians(readMotion(file, MotionReader::Analysis), model), 6,
                                         MotionReader::Analysis);
    MatchedColumns matched;
    const Motion cropped = matchColumns(*filtered, model, 0.5, file, matched);
    const int nq = model.getNumCoordinates();
    ASSERT_EQ(matched.positions, nq);
    ASSERT_EQ(matched.speeds, 0);  // the speeds and accelerations from the positions' quintic splines
    const GCVSplineSet splines(5, cropped.get());
    Storage prepared(*cropped, false);
    std::vector<double> row(static_cast<std::size_t>(3 * nq));
    for (int r = 0; r < cropped->getSize(); ++r) {
        const StateVector& v = *cropped->getStateVector(r);
        for (int i = 0; i < nq; ++i) {
            row[static_cast<std::size_t>(i)] = v.getData()[i];
            row[static_cast<std::size_t>(nq + i)] = splines.evaluate(i, 1, v.getTime());
            row[static_cast<std::size_t>(2 * nq + i)] = splines.evaluate(i, 2, v.getTime());
        }
        prepared.append(v.getTime(), 3 * nq, row.data(), false);
    }
    {
        SCOPED_TRACE("the analysis's kinematics");
        torvane_test::expectSameRows(kinematics, prepared);
    }
    EXPECT_FALSE(kinematics.hasRowsToFill());
}
