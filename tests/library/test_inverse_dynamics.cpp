// The inverse dynamics analysis on a model of our own whose generalized forces are known in
// closed form (a point-mass pendulum on a pin and a block on a slider, gravity along -x): its
// settings and type, its result tables, the matching and completion of kinematics columns, the
// preparation of the kinematics file, the solve, the messages and the result files.
#include <gtest/gtest.h>

#include <InverseDynamicAnalysisQar.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::occurrences;
using torvane_test::TempDir;

namespace {

// The model: coordinate a (pin about z, point mass m1 at distance L), coordinate b (slider along
// x, mass m2); gravity g along -x. tau_a = m1 L^2 a'' + m1 g L cos a, f_b = m2 (b'' + g).
const double m1 = 2.0, L = 0.5, m2 = 3.0, g = 9.81;

// Builds the two-joint model as XML, with gravity as the one part that varies. The numbers in the
// text repeat the constants m1, L, m2 and g by hand: mass 2 hung 0.5 below the pin, mass 3 on the
// slider, 9.81 along -x. Change one side alone and the closed-form checks fail. The arm has no
// inertia about its mass centre, which makes it a point mass, and the block's inertia plays no
// part because a slider does not rotate.
std::string modelText(const std::string& gravity = "-9.81 0 0") {
    return "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\"><Model name=\"pinslide\"><gravity>" + gravity +
           "</gravity><BodySet><objects><Body name=\"ground\"><Joint/></Body>"
           "<Body name=\"arm\"><mass>2</mass><mass_center>0 -0.5 0</mass_center><inertia_xx>0</inertia_xx>"
           "<inertia_yy>0</inertia_yy><inertia_zz>0</inertia_zz><Joint><PinJoint name=\"shoulder\">"
           "<parent_body>ground</parent_body><CoordinateSet><objects><Coordinate name=\"a\"><range>-9 9</range>"
           "</Coordinate></objects></CoordinateSet></PinJoint></Joint></Body>"
           "<Body name=\"block\"><mass>3</mass><mass_center>0 0 0</mass_center><inertia_xx>0.1</inertia_xx>"
           "<inertia_yy>0.1</inertia_yy><inertia_zz>0.1</inertia_zz><Joint><SliderJoint name=\"rail\">"
           "<parent_body>ground</parent_body><CoordinateSet><objects><Coordinate name=\"b\">"
           "<motion_type>translational</motion_type><range>-9 9</range></Coordinate></objects></CoordinateSet>"
           "</SliderJoint></Joint></Body></objects></BodySet></Model></OpenSimDocument>\n";
}

// The motion, and its derivatives in closed form.
double qa(double t) { return 0.6 * std::sin(2 * t) + 0.1; }
double ua(double t) { return 1.2 * std::cos(2 * t); }
double aa(double t) { return -2.4 * std::sin(2 * t); }
double qb(double t) { return 0.2 * std::cos(3 * t); }
double ub(double t) { return -0.6 * std::sin(3 * t); }
double ab(double t) { return -1.8 * std::cos(3 * t); }

/** Column values by label: the motion's q, u (label_u) and udot (label_udot); anything else is
 * an unrelated column. */
double columnValue(const std::string& label, double t) {
    // The table is static so that it is built once, although the function runs for every cell of
    // every file written.
    static const std::map<std::string, std::function<double(double)>> f = {
        {"a", qa}, {"a_u", ua}, {"a_udot", aa}, {"b", qb}, {"b_u", ub}, {"b_udot", ab}};
    auto it = f.find(label);
    // An unrelated column runs from 7 to 8, while no position, speed or acceleration of the motion
    // exceeds 2.4 in size. A column matched to the wrong label therefore misses every tolerance by
    // a wide margin.
    return it == f.end() ? 7.0 + t : it->second(t);
}

/** A storage file of 101 rows (t = 0 … 1) with the given labels, values from columnValue; with
 * more labels than data columns the labels beyond are only named, with fewer the columns beyond
 * are unrelated. */
void writeKinematics(const std::string& file, const std::vector<std::string>& labels, int numColumns = -1,
                     const std::string& extraHeader = "",
                     const std::function<double(const std::string&, int, double)>& value = nullptr) {
    // The first label names the time column, so the default number of data columns is one less
    // than the number of labels: {"time", "a", "b"} gives 2, and the header then states
    // nColumns=3.
    const int n = numColumns < 0 ? static_cast<int>(labels.size()) - 1 : numColumns;
    std::ofstream out(file);
    out << "kinematics\nversion=1\nnRows=101\nnColumns=" << n + 1 << "\n" << extraHeader << "endheader\n";
    for (std::size_t j = 0; j < labels.size(); ++j) out << (j ? "\t" : "") << labels[j];
    out << "\n";
    char buffer[64];
    for (int r = 0; r <= 100; ++r) {
        // Times are divided out row by row and not summed up from 0.01. The tests form their times
        // with the same division, so a time such as 0.3 is the same double on both sides and exact
        // comparisons hold.
        const double t = r / 100.0;
        // Seventeen significant digits bring a double back unchanged when it is read again. The
        // tests that compare file values with EXPECT_EQ depend on this; with fewer digits they
        // would need a tolerance.
        std::snprintf(buffer, sizeof buffer, "%.17g", t);
        out << buffer;
        for (int c = 0; c < n; ++c) {
            const std::size_t j = static_cast<std::size_t>(c + 1);
            // Data column c belongs to label c + 1, because label 0 is the time. Columns past the
            // last label still need values, so they go by a placeholder name that columnValue
            // treats as unrelated.
            const std::string label = j < labels.size() ? labels[j] : "unlabelled";
            // A value function passed by the caller replaces columnValue for the whole file, so it
            // has to answer for the unrelated labels too. It gets the label, the data column
            // counted from 0 and the time.
            std::snprintf(buffer, sizeof buffer, "%.17g", value ? value(label, c, t) : columnValue(label, t));
            out << "\t" << buffer;
        }
        out << "\n";
    }
}

/** Everything written to standard output (streams and printf) while it lives, also when a
 * test fails with an exception on the way. */
class StdoutCapture {
public:
    // GoogleTest allows one capture of standard output at a time, so two of these objects must not
    // live at once. The tests keep each one inside a loop body or an inner block for that reason.
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() {
        // If text() was not reached, for instance because the analysis threw, the capture is ended
        // here and its content dropped. Left open, it would swallow the output of later tests and
        // make the next capture abort.
        if (!_taken) testing::internal::GetCapturedStdout();
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Ends the capture and returns what was written. It may be called once per object, since
    // afterwards there is no capture left to read. Tests call it before their checks, so that
    // failure messages reach the real output.
    std::string text() {
        _taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool _taken = false;
};

// Reads one cell, with columns counted from 0 after the time. The result starts as NaN, so a cell
// that getData leaves unwritten fails both EXPECT_EQ and EXPECT_NEAR and cannot pass as a stale or
// zero value.
double value(const Storage& s, int row, int column) {
    double v = std::nan("");
    s.getData(row, column, v);
    return v;
}

// Fixture shared by the tests below. It owns the temporary directory and the models, and it puts
// back the two process-wide settings the tests change, the debug level and the working directory.
// Analyses are locals of the tests, so they are gone before the models they point to.
class InverseDynamics : public ::testing::Test {
protected:
    void SetUp() override {
        Object::setDebugLevel(0);
        _cwd = IO::getCwd();
    }
    void TearDown() override {
        Object::setDebugLevel(0);
        // Several tests move into the temporary directory. TearDown also runs after a fatal
        // failure or an exception, so the next test starts from the original directory in either
        // case.
        IO::chDir(_cwd);
    }

    Model& model(const std::string& text = modelText()) {
        // The number of models made so far names the file, giving model0.osim, model1.osim and so
        // on, so a second model in the same test does not overwrite the first one's file.
        const std::string file = _dir.file("model" + std::to_string(_models.size()) + ".osim");
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the text is completely on disk before the Model constructor reads it on the next line.
        std::ofstream(file) << text;
        _models.push_back(std::make_unique<Model>(file));
        // The system has to be built before the tests ask for the working state, which drive() and
        // several tests do straight away.
        _models.back()->initSystem();
        return *_models.back();
    }

    /** An analysis of the model reading file, in radians, unfiltered. */
    static std::unique_ptr<InverseDynamicAnalysisQar> analysisOf(Model& m, const std::string& file) {
        auto a = std::make_unique<InverseDynamicAnalysisQar>(&m);
        a->setInputKinematicsFileName(file);
        // The files from writeKinematics hold radians by default. A test that writes degrees has
        // to switch this back on itself before it calls drive().
        a->setInDegrees(false);
        return a;
    }

    /** begin at the first time, step at those between, end at the last, on the model's working
     * state; begin's result. */
    static int drive(InverseDynamicAnalysisQar& a, Model& m, const std::vector<double>& times) {
        // The calls depend on the number of times. One time calls begin alone, two call begin and
        // end, and eleven call begin, nine steps and end. An empty list calls nothing and returns
        // 0. The results of step and end are dropped, so a test interested in them has to make the
        // calls itself.
        SimTK::State& s = m.updWorkingState();
        int result = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Only the time of the state is moved. Nothing is integrated and the coordinates are
            // not set, so the positions and speeds in the result tables have to come from the
            // kinematics file.
            s.setTime(times[i]);
            if (i == 0)
                result = a.begin(s);
            else if (i + 1 == times.size())
                a.end(s);
            else
                a.step(s, static_cast<int>(i));
        }
        return result;
    }
    static std::vector<double> everyTenth() {
        std::vector<double> t;
        // The same division by 100 as in writeKinematics, so these eleven times fall exactly on
        // rows 0, 10, ... 100 of the file and no row in between is hit by rounding.
        for (int r = 0; r <= 100; r += 10) t.push_back(r / 100.0);
        return t;
    }

    /** The residuals written agree with the closed form at the kinematics written beside them. */
    static void expectClosedFormForces(const InverseDynamicAnalysisQar& a) {
        // The forces are checked against the positions and accelerations recorded in the same row,
        // not against the exact motion. Errors from splining or filtering therefore cancel out,
        // and one tight tolerance serves for every source of kinematics.
        const Storage& f = *a.getInverseDynamicsStorage();
        const Storage& q = *a.getPositionsStorage();
        const Storage& udot = *a.getAccelerationsStorage();
        // Without this check an analysis that recorded nothing would pass, because the loop below
        // would not run at all.
        ASSERT_GT(f.getSize(), 0);
        for (int r = 0; r < f.getSize(); ++r) {
            // At t = 0 with the exact motion, a is 0.1 and its acceleration 0, so the moment is 2
            // * 9.81 * 0.5 * cos 0.1, about 9.761. The slider accelerates at -1.8, so its force is
            // 3 * (-1.8 + 9.81) = 24.03.
            const double tauA = m1 * L * L * value(udot, r, 0) + m1 * g * L * std::cos(value(q, r, 0));
            const double fB = m2 * (value(udot, r, 1) + g);
            EXPECT_NEAR(value(f, r, 0), tauA, 1e-10) << "row " << r;
            EXPECT_NEAR(value(f, r, 1), fB, 1e-10) << "row " << r;
        }
    }

    TempDir _dir;
    std::string _cwd;
    // Held through pointers so that the references handed out by model() stay valid when a second
    // model makes the vector grow. Declared last, the models are also destroyed before the
    // directory that holds their files.
    std::vector<std::unique_ptr<Model>> _models;
};

// The expected description, compared with the analysis itself, with its result tables and with an
// instance made by type name. It has to match to the character, including the line breaks at both
// ends.
const char* const kDescription =
    "\nThis analysis calculates the net loads about all degrees of freedom of a model with an inverse dynamics "
    "analysis.\nUnits are S.I. units (second, meters, Newtons, ...)\n\n";

}  // namespace

// -- Object, settings and type ------------------------------------------------------------------

TEST_F(InverseDynamics, DefaultsPropertiesAndSettingsFromAFile) {
    const InverseDynamicAnalysisQar a;
    EXPECT_EQ(a.getType(), "InverseDynamicAnalysisQar");
    EXPECT_EQ(a.getName(), "InverseDynamicAnalysisQar");
    EXPECT_EQ(a.getInputKinematicsFileName(), "");
    EXPECT_EQ(a.getOutputGenForceFileName(), "");
    EXPECT_EQ(a.getLowpassCutoffFrequencyForKinematics(), -1.0);
    EXPECT_EQ(a.getDescription(), kDescription);
    // The tables are labelled from the coordinates of a model, so an analysis built without one
    // has none yet, and the getters return null.
    EXPECT_EQ(a.getInverseDynamicsStorage(), nullptr);
    EXPECT_EQ(a.getPositionsStorage(), nullptr);
    EXPECT_EQ(a.getVelocitiesStorage(), nullptr);
    EXPECT_EQ(a.getAccelerationsStorage(), nullptr);

    // The analysis's own settings come last, in this order, with these comments.
    const PropertySet& p = a.getPropertySet();
    // Fatal on purpose: with fewer than three properties the index computed in the loop below
    // would be negative.
    ASSERT_GE(p.getSize(), 3);
    const struct {
        const char* name;
        const char* comment;
    } own[] = {{"output_gen_force_file", "Name of the storage file (.sto) to which the results should be written."},
               {"input_kinematics_file",
                "Name of the storage file (.sto) from which the kinematics for this analysis are read from."},
               {"lowpass_cutoff_frequency_for_kinematics",
                "Low-pass cut-off frequency for filtering the kinematics data . A negative value results in no "
                "filtering. The default value is -1.0, so no filtering."}};
    for (int k = 0; k < 3; ++k) {
        // Counts from the end, so the test does not depend on how many properties come before the
        // analysis's own. With five properties in total, for example, k = 0, 1, 2 would read
        // indexes 2, 3 and 4.
        const Property* property = p.get(p.getSize() - 3 + k);
        EXPECT_EQ(property->getName(), own[k].name);
        EXPECT_EQ(property->getComment(), own[k].comment);
    }

    // The first file sets a single element and shows that the others keep their defaults. The
    // second sets all three of the analysis's own and the on switch as well.
    const struct {
        const char* elements;
        const char* kinematics;
        const char* tag;
        double cutoff;
        bool on;
    } files[] = {{"<input_kinematics_file>walk.mot</input_kinematics_file>", "walk.mot", "", -1.0, true},
                 {"<on>false</on><output_gen_force_file>walk1</output_gen_force_file>"
                  "<input_kinematics_file>ik.mot</input_kinematics_file>"
                  "<lowpass_cutoff_frequency_for_kinematics>6</lowpass_cutoff_frequency_for_kinematics>",
                  "ik.mot", "walk1", 6.0, false}};
    for (const auto& f : files) {
        // Both cases write the same path. Opening the stream truncates the file, so nothing of the
        // first case is left for the second to read.
        const std::string file = _dir.file("settings.xml");
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\">"
                            << "<InverseDynamicAnalysisQar name=\"ID\">" << f.elements
                            << "</InverseDynamicAnalysisQar></OpenSimDocument>\n";
        const InverseDynamicAnalysisQar read(file);
        EXPECT_EQ(read.getName(), "ID");
        EXPECT_EQ(read.getInputKinematicsFileName(), f.kinematics);
        EXPECT_EQ(read.getOutputGenForceFileName(), f.tag);
        EXPECT_EQ(read.getLowpassCutoffFrequencyForKinematics(), f.cutoff);
        EXPECT_EQ(read.getOn(), f.on);
        EXPECT_EQ(read.getInverseDynamicsStorage(), nullptr);  // no model yet
    }
}

TEST_F(InverseDynamics, TypeTestsDownCastAndCopyFromAnObject) {
    InverseDynamicAnalysisQar a;
    const struct {
        const char* type;
        bool kind;
    } types[] = {{"InverseDynamicAnalysisQar", true}, {"Analysis", true}, {"Object", true},
                 {"AnalyzeToolQar", false},           {"inversedynamicanalysisqar", false},
                 {"INVERSEDYNAMICANALYSISQAR", false}};
    // isKindOf and isA must agree for each name. Both accept the class and its bases, and both
    // compare with regard to case, so the all-lower and all-upper spellings are refused.
    for (const auto& t : types) {
        EXPECT_EQ(a.isKindOf(t.type), t.kind) << t.type;
        EXPECT_EQ(a.isA(t.type), t.kind) << t.type;
    }

    Object other;
    other.setType("Storage");
    other.setName("s");
    EXPECT_EQ(InverseDynamicAnalysisQar::safeDownCast(&other), nullptr);
    EXPECT_EQ(InverseDynamicAnalysisQar::safeDownCast(static_cast<Object*>(&a)), &a);

    // A value that differs from the default, so the check after the failed copy can tell settings
    // left alone from settings that were reset.
    a.setOutputGenForceFileName("kept");
    try {
        a.copy(other);
        FAIL() << "copy from a Storage object";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), "InverseDynamicAnalysisQar::copy() called with object (name = s, type = Storage).");
        EXPECT_EQ(e.getFileName(), "InverseDynamicAnalysisQar");
        EXPECT_GT(e.getLineNumber(), 0);
    }
    EXPECT_EQ(a.getOutputGenForceFileName(), "kept");

    InverseDynamicAnalysisQar source;
    source.setOutputGenForceFileName("walk1");
    source.setInputKinematicsFileName("ik.mot");
    source.setLowpassCutoffFrequencyForKinematics(4);
    // The cast to Object selects the copy overload that takes any object and has to find out the
    // real type itself, the same one that refused the Storage-typed object above.
    a.copy(static_cast<const Object&>(source));
    EXPECT_EQ(a.getOutputGenForceFileName(), "walk1");
    EXPECT_EQ(a.getInputKinematicsFileName(), "ik.mot");
    EXPECT_EQ(a.getLowpassCutoffFrequencyForKinematics(), 4);

    // The type has to be registered before an instance can be made from its name. The caller owns
    // the new object, hence the unique_ptr around it.
    InverseDynamicAnalysisQar::registerTypes();
    std::unique_ptr<Object> made(Object::newInstanceOfType("InverseDynamicAnalysisQar"));
    ASSERT_NE(InverseDynamicAnalysisQar::safeDownCast(made.get()), nullptr);
    EXPECT_EQ(made->getDescription(), kDescription);
}

// -- Result tables ------------------------------------------------------------------------------

TEST_F(InverseDynamics, TablesAreLabelledFromTheCoordinatesAndReplacedByEveryAllocation) {
    Model& m = model();
    InverseDynamicAnalysisQar a(&m);
    // The pointers are taken right after construction and used only in the loop that follows.
    // setModel replaces the tables further down, so these must not be used after that call. The
    // pin coordinate's force column ends in _moment and the slider's in _force.
    const struct {
        Storage* table;
        const char* name;
        std::vector<std::string> labels;
    } tables[] = {{a.getInverseDynamicsStorage(), "InverseDynamics", {"time", "a_moment", "b_force"}},
                  {a.getPositionsStorage(), "Positions", {"time", "a", "b"}},
                  {a.getVelocitiesStorage(), "Velocities", {"time", "a_Qp", "b_Qp"}},
                  {a.getAccelerationsStorage(), "Accelerations", {"time", "a_Qpp", "b_Qpp"}}};
    ASSERT_EQ(a.getStorageList().getSize(), 4);
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(tables[k].table, nullptr);
        // The storage list must hold the very same tables as the getters, in this order; equal
        // content in other objects would not do.
        EXPECT_EQ(a.getStorageList()[k], tables[k].table);
        EXPECT_EQ(tables[k].table->getName(), tables[k].name);
        EXPECT_EQ(tables[k].table->getDescription(), kDescription);
        const Array<std::string>& labels = tables[k].table->getColumnLabels();
        ASSERT_EQ(labels.getSize(), 3);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(labels[j], tables[k].labels[static_cast<std::size_t>(j)]);
    }

    // Rows recorded, then: a copy has the settings and empty tables of its own; a second
    // setModel leaves four new, empty tables; off, setModel makes none.
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b", "a_u", "b_u", "a_udot", "b_udot"});
    a.setInputKinematicsFileName(file);
    a.setOutputGenForceFileName("walk1");
    a.setInDegrees(false);
    drive(a, m, everyTenth());
    ASSERT_EQ(a.getInverseDynamicsStorage()->getSize(), 11);

    // copy() without arguments returns a new object through the base type, and the unique_ptr
    // takes ownership of it. The eleven rows recorded above are what make the check for empty
    // tables in the copy mean something.
    std::unique_ptr<InverseDynamicAnalysisQar> copy(static_cast<InverseDynamicAnalysisQar*>(a.copy()));
    EXPECT_EQ(copy->getOutputGenForceFileName(), "walk1");
    EXPECT_EQ(copy->getInputKinematicsFileName(), file);
    ASSERT_NE(copy->getInverseDynamicsStorage(), nullptr);
    EXPECT_NE(copy->getInverseDynamicsStorage(), a.getInverseDynamicsStorage());
    EXPECT_EQ(copy->getInverseDynamicsStorage()->getSize(), 0);
    EXPECT_FALSE(copy->hasStatesStore());  // the source's prepared kinematics stay the source's
    EXPECT_EQ(a.getInverseDynamicsStorage()->getSize(), 11);

    a.setModel(m);
    EXPECT_EQ(a.getStorageList().getSize(), 4);
    EXPECT_EQ(a.getInverseDynamicsStorage()->getSize(), 0);
    EXPECT_EQ(a.getAccelerationsStorage()->getColumnLabels()[2], "b_Qpp");

    // With the analysis switched off, setModel must leave the existing tables alone. Comparing the
    // address shows that they were neither freed nor made again.
    Storage* before = a.getInverseDynamicsStorage();
    a.setOn(false);
    a.setModel(m);
    EXPECT_EQ(a.getInverseDynamicsStorage(), before);
    EXPECT_EQ(a.getStorageList().getSize(), 4);
    InverseDynamicAnalysisQar off;
    // Must come before setModel, since it is the switch that keeps setModel from making tables.
    off.setOn(false);
    off.setModel(m);
    EXPECT_EQ(off.getInverseDynamicsStorage(), nullptr);
    EXPECT_EQ(off.getStorageList().getSize(), 0);

    // An assignment that leaves the analysis off keeps its tables as they were.
    a = off;
    EXPECT_EQ(a.getInverseDynamicsStorage(), before);

    // A model without coordinates: one label, "time".
    Model& empty = model("<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\"><Model name=\"none\">"
                         "<BodySet><objects><Body name=\"ground\"><Joint/></Body></objects></BodySet></Model>"
                         "</OpenSimDocument>\n");
    // No coordinates must still give usable tables whose one label is the time, not null pointers.
    InverseDynamicAnalysisQar none(&empty);
    ASSERT_NE(none.getVelocitiesStorage(), nullptr);
    EXPECT_EQ(none.getVelocitiesStorage()->getColumnLabels().getSize(), 1);
    EXPECT_EQ(none.getVelocitiesStorage()->getColumnLabels()[0], "time");
}

// -- Column matching and completion -------------------------------------------------------------

TEST_F(InverseDynamics, KinematicsColumnsAreFoundByLabelAndCompleted) {
    Model& m = model();
    enum Source { File, Spline };
    // Each case gives a label row, where the speeds and accelerations should then come from, and
    // the messages to expect. Comparing the results with exact values as well as counting messages
    // shows that the right columns were used and not merely announced.
    const struct Case {
        const char* what;
        std::vector<std::string> labels;
        int numColumns;  // -1: one per label
        Source speeds, accelerations;
        // In these cases the counts follow the number of data columns against the two coordinates.
        // With three or more columns, missing speeds are reported; with five or more, missing
        // accelerations too. So "b x a" gives 2 and 0, and "x a y b z" gives 2 and 2.
        int couldNotFindVelocity, couldNotFindAcceleration;
        const char* spline;  // the message naming what is splined
    } cases[] = {
        {"positions only", {"time", "a", "b"}, -1, Spline, Spline, 0, 0, "GCV-splining for velocities and accelerations \n"},
        {"other order and an unrelated column", {"time", "b", "x", "a"}, -1, Spline, Spline, 2, 0,
         "GCV-splining for velocities and accelerations \n"},
        {"unrelated columns beyond twice the coordinates", {"time", "x", "a", "y", "b", "z"}, -1, Spline, Spline, 2, 2,
         "GCV-splining for velocities and accelerations \n"},
        {"a label twice, the later wins", {"time", "junk_a", "b", "a"}, -1, Spline, Spline, 2, 0,
         "GCV-splining for velocities and accelerations \n"},
        {"a label beyond the row is never matched", {"time", "a", "b", "junk_a"}, 2, Spline, Spline, 0, 0,
         "GCV-splining for velocities and accelerations \n"},
        {"positions and speeds", {"time", "a_u", "b", "a", "b_u"}, -1, File, Spline, 0, 0,
         "GCV-splining for accelerations \n"},
        {"all three, shuffled", {"time", "b_udot", "a", "b_u", "x", "a_udot", "b", "a_u"}, -1, File, File, 0, 0,
         "using positions, velocities and accelerations from storage\n"},
        {"positions and accelerations", {"time", "a", "b", "a_udot", "b_udot", "x"}, -1, Spline, File, 2, 0,
         "GCV-splining for velocities \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = _dir.file("k.sto");
        // "junk_a" names a column of wrong values labelled "a", and the last "a" of the label row
        // beyond the data is named "a" too.
        std::vector<std::string> labels = c.labels;
        // The wrong column goes by its own name while the file is written, because values are
        // chosen by label. Two columns both called "a" would get the same values, and the test
        // could not tell which of them was read.
        writeKinematics(file, labels, c.numColumns, "", [](const std::string& label, int, double t) {
            return label == "junk_a" ? 100.0 : columnValue(label, t);
        });
        {
            // Rename the junk label to the coordinate's name in the file's label row.
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            // The search starts again from the top after each replacement. It ends because the
            // inserted "a" cannot form the searched name again.
            for (auto p = s.find("junk_a"); p != std::string::npos; p = s.find("junk_a")) s.replace(p, 6, "a");
            // The input stream has to be closed before the same path is opened for writing on the
            // next line.
            in.close();
            std::ofstream(file) << s;
        }
        auto a = analysisOf(m, file);
        // The messages counted below are printed from level 1 upwards; at level 0 the captured
        // text would be empty.
        Object::setDebugLevel(1);
        StdoutCapture capture;
        drive(*a, m, everyTenth());
        const std::string out = capture.text();
        Object::setDebugLevel(0);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar : Could not find Velocity '"), c.couldNotFindVelocity);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar : Could not find Acceleration '"),
                  c.couldNotFindAcceleration);
        EXPECT_EQ(occurrences(out, c.spline), 1) << out;

        // The splines: degree 5 through the positions, or degree 4 through the speeds given,
        // fitted here to the same values.
        Storage given;
        for (int r = 0; r <= 100; ++r) {
            const double t = r / 100.0;
            const double row[] = {qa(t), qb(t), ua(t), ub(t)};
            // The first two columns are the positions and the next two the speeds. The count
            // passed to append cuts the row to two values when the file gave no speeds, so the
            // reference spline is fitted to the same columns the analysis used.
            given.append(t, c.speeds == File ? 4 : 2, row);
        }
        // An error variance of 0 makes the splines pass through the data without smoothing. That
        // is why the two independent fits can be compared within 1e-12, and over the whole time
        // range, ends included.
        const GCVSplineSet splines(c.speeds == File ? 4 : 5, &given, 0.0);

        const Storage& q = *a->getPositionsStorage();
        const Storage& u = *a->getVelocitiesStorage();
        const Storage& udot = *a->getAccelerationsStorage();
        ASSERT_EQ(q.getSize(), 11);
        for (int r = 0; r < q.getSize(); ++r) {
            const double t = q.getStateVector(r)->getTime();
            for (int k = 0; k < 2; ++k) {
                if (c.speeds == Spline) {
                    EXPECT_NEAR(value(u, r, k), splines.evaluate(k, 1, t), 1e-12);
                }
                if (c.accelerations == Spline) {
                    // With speeds from the file, an acceleration is the first derivative of the
                    // speed spline, found at index 2 + k. With positions alone it is the second
                    // derivative of the position spline at index k.
                    EXPECT_NEAR(value(udot, r, k),
                                c.speeds == File ? splines.evaluate(2 + k, 1, t) : splines.evaluate(k, 2, t), 1e-12);
                }
            }
        }
        for (int r = 0; r < q.getSize(); ++r) {
            const double t = q.getStateVector(r)->getTime();
            // Exact equality holds because the positions are taken from a stored row and written
            // to the file with full precision. A tolerance here would let an interpolated position
            // pass.
            EXPECT_EQ(value(q, r, 0), qa(t));
            EXPECT_EQ(value(q, r, 1), qb(t));
            if (t < 0.1 || t > 0.9) continue;  // the splines' natural ends bend there
            if (c.speeds == File) {
                EXPECT_EQ(value(u, r, 0), ua(t));
                EXPECT_EQ(value(u, r, 1), ub(t));
            } else {
                EXPECT_NEAR(value(u, r, 0), ua(t), 1e-7);
                EXPECT_NEAR(value(u, r, 1), ub(t), 1e-7);
            }
            // Accelerations read from the file must be exact, so their tolerance is 0. Those
            // derived from speeds are allowed 2e-4, and those derived from positions 1e-5, since
            // they come from splines of different degrees.
            const double tolerance = c.accelerations == File ? 0.0 : c.speeds == File ? 2e-4 : 1e-5;
            EXPECT_NEAR(value(udot, r, 0), aa(t), tolerance);
            EXPECT_NEAR(value(udot, r, 1), ab(t), tolerance);
        }
        // Every row of the prepared kinematics holds q, u and udot of both coordinates, also the
        // rows the analysis did not read.
        const Storage& prepared = a->getStatesStore();
        EXPECT_EQ(prepared.getSize(), 101);
        for (int r = 0; r < prepared.getSize(); ++r) EXPECT_EQ(prepared.getStateVector(r)->getSize(), 6) << r;
        expectClosedFormForces(*a);
    }
}

// Compares two runs on the same file. At level 0 the prepared rows are computed when needed, at
// level 3 all at once because they are written out. The way they are computed must not change a
// single bit of any row, including the rows the analysis did not reach.
TEST_F(InverseDynamics, TheStatesStoreAfterALevelZeroRunIsTheLevelThreeRunsRowForRowBitForBit) {
    Model& m = model();
    const struct {
        const char* what;
        std::vector<std::string> labels;
    } cases[] = {
        {"positions only", {"time", "a", "b"}},
        {"positions and speeds", {"time", "a", "b", "a_u", "b_u"}},
        {"positions and accelerations", {"time", "a", "b", "a_udot", "b_udot", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = _dir.file("k.sto");
        writeKinematics(file, c.labels);
        IO::chDir(_dir.path());  // where level 3 writes its tables
        // One list of rows per pass, index 0 for level 0 and index 1 for level 3. They are copied
        // out because the analysis that owns the storage ends with its pass.
        std::vector<std::vector<double>> rows[2];
        for (int pass = 0; pass < 2; ++pass) {
            auto a = analysisOf(m, file);
            Storage toolStates;
            // The analysis starts with a store supplied from outside. begin has to put its own
            // prepared kinematics in its place, which the check on the address confirms.
            a->setStatesStore(toolStates);
            Object::setDebugLevel(pass == 0 ? 0 : 3);
            StdoutCapture quiet;
            // The first half of the recording only: the rows after it are never read.
            drive(*a, m, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5});
            Object::setDebugLevel(0);
            quiet.text();  // what is checked from here on is shown when it fails
            const Storage& states = a->getStatesStore();
            ASSERT_NE(&states, &toolStates);
            // Fatal, because the comparison after the passes indexes both lists by the same row
            // number and relies on their equal length.
            ASSERT_EQ(states.getSize(), 101);
            // At level 0 only the rows solved with are computed; level 3 writes them all.
            EXPECT_EQ(states.hasRowsToFill(), pass == 0);
            for (int r = 0; r < states.getSize(); ++r) {
                const StateVector& row = *states.getStateVector(r);
                rows[pass].emplace_back(row.getData().get(), row.getData().get() + row.getSize());
                // The time is added behind the six values, giving seven numbers per row, so the
                // comparison covers the times as well.
                rows[pass].back().push_back(row.getTime());
            }
        }
        for (std::size_t r = 0; r < rows[0].size(); ++r) {
            ASSERT_EQ(rows[0][r].size(), 3u * 2u + 1u) << "row " << r << ": q, u and udot of both coordinates";
            // Compares bytes, not numbers. It is stricter than ==, since 0.0 and -0.0 count as
            // different, and it also treats identical NaN patterns as equal.
            EXPECT_EQ(std::memcmp(rows[0][r].data(), rows[1][r].data(), sizeof(double) * rows[0][r].size()), 0)
                << "row " << r;
        }
    }
}

TEST_F(InverseDynamics, KinematicsThatCannotBeMatchedStopTheRun) {
    Model& m = model();
    // Speeds and accelerations are accepted for all coordinates or for none, while a position is
    // required for each. In the last case the rows hold two data columns but the label row has
    // just "time" and "a", so the second column has no label to look up.
    const struct {
        const char* what;
        std::vector<std::string> labels;
        int numColumns;
        const char* message;
    } cases[] = {
        {"no position column", {"time", "a", "x"}, -1, "InverseDynamicAnalysisQar : coordinate file does not contain position b"},
        {"speeds for all but one", {"time", "a", "b", "a_u", "x"}, -1,
         "InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file should "
         "contain all or none"},
        {"accelerations for all but one", {"time", "a", "b", "a_u", "b_u", "b_udot", "x"}, -1,
         "InverseDynamicAnalysisQar: Some, but not all accelerations were found in storage. Coordinate file should "
         "contain all or none"},
        {"a row longer than its labels", {"time", "a"}, 2, "Array index out of bounds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = _dir.file("bad.sto");
        writeKinematics(file, c.labels, c.numColumns);
        auto a = analysisOf(m, file);
        Storage toolStates;
        a->setStatesStore(toolStates);
        StdoutCapture capture;
        try {
            drive(*a, m, everyTenth());
            // A non-fatal failure, so the remaining cases still run and the checks after the catch
            // block are made for this one too.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // The message as the analysis has always given it; the file it is about beside it.
            EXPECT_EQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getAboutFile(), file);
        }
        // begin must install its prepared storage only once everything has succeeded. A failure
        // half way has to leave the caller's store in place, and the result tables without rows.
        EXPECT_EQ(&a->getStatesStore(), &toolStates);  // not replaced after a failed begin
        EXPECT_EQ(a->getInverseDynamicsStorage()->getSize(), 0);
    }
}

// -- Kinematics input ---------------------------------------------------------------------------

TEST_F(InverseDynamics, DegreesConvertedForRotationsOnlyAndDebugFilesAtLevelThree) {
    Model& m = model();
    const double deg = 180 / SimTK::Pi;
    // a in degrees (twice, both columns converted), b in metres; the header's degrees mark is
    // not what decides.
    const std::string file = _dir.file("deg.sto");
    writeKinematics(file, {"time", "a", "b", "a_u", "b_u", "a_udot", "b_udot", "a"}, -1, "inDegrees=no\n",
                    [&](const std::string& label, int, double t) {
                        // The four labels that start with 'a' are scaled to degrees, including the
                        // second "a" column. The slider's columns stay in metres, so any
                        // conversion applied to them would show.
                        return columnValue(label, t) * (label[0] == 'a' ? deg : 1.0);
                    });
    IO::chDir(_dir.path());
    // The debug files appear from level 3 on, so the two levels on either side of that limit are
    // tried.
    for (int level : {2, 3}) {
        SCOPED_TRACE(level);
        // Removes the debug files of an earlier pass, so that the existence check below speaks for
        // the current level alone.
        for (const auto& entry : std::filesystem::directory_iterator(_dir.path()))
            if (entry.path().filename().string().rfind("InverseDynamicAnalysisQar_", 0) == 0)
                std::filesystem::remove(entry.path());
        auto a = analysisOf(m, file);
        a->setInDegrees(true);
        Storage toolStates;
        a->setStatesStore(toolStates);
        Object::setDebugLevel(level);
        StdoutCapture capture;
        drive(*a, m, everyTenth());
        const std::string out = capture.text();
        Object::setDebugLevel(0);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar : Converting kinematics from degrees to radians\n"), 1);

        const Storage& q = *a->getPositionsStorage();
        const Storage& u = *a->getVelocitiesStorage();
        const Storage& udot = *a->getAccelerationsStorage();
        for (int r = 0; r < q.getSize(); ++r) {
            const double t = q.getStateVector(r)->getTime();
            // Converting to degrees and back can cost the last digit, hence the tiny tolerance for
            // a. The slider's values are compared exactly, because they must not have been
            // multiplied at all, not even by a factor that rounds to one.
            EXPECT_NEAR(value(q, r, 0), qa(t), 1e-15);
            EXPECT_NEAR(value(u, r, 0), ua(t), 1e-15);
            EXPECT_NEAR(value(udot, r, 0), aa(t), 1e-15);
            EXPECT_EQ(value(q, r, 1), qb(t));
            EXPECT_EQ(value(udot, r, 1), ab(t));
        }
        expectClosedFormForces(*a);

        const char* files[] = {"InverseDynamicAnalysisQar_orderedStorage.sto",
                               "InverseDynamicAnalysisQar_inputKinematics.sto",
                               "InverseDynamicAnalysisQar_orderedStorageCropped.sto",
                               "InverseDynamicAnalysisQar__stateStore_preSet.sto",
                               "InverseDynamicAnalysisQar__stateStore_postSet.sto"};
        for (const char* f : files) EXPECT_EQ(std::filesystem::exists(_dir.file(f)), level >= 3) << f;
        if (level < 3) continue;
        // The converted input: both a columns scaled, b and the time untouched.
        const Storage input(_dir.file("InverseDynamicAnalysisQar_inputKinematics.sto"));
        const int r = input.findIndex(0.37);
        EXPECT_EQ(input.getStateVector(r)->getTime(), 0.37);
        // (debug files are printed with 8 decimals)
        EXPECT_NEAR(value(input, r, 0), qa(0.37), 1e-8);
        // The saved input keeps the file's column order a, b, a_u, b_u, a_udot, b_udot, a. Column
        // 6 is thus the repeated a, column 1 the slider position and column 3 its speed.
        EXPECT_NEAR(value(input, r, 6), qa(0.37), 1e-8);
        EXPECT_NEAR(value(input, r, 1), qb(0.37), 1e-8);
        EXPECT_NEAR(value(input, r, 3), ub(0.37), 1e-8);
        const Storage prepared(_dir.file("InverseDynamicAnalysisQar_orderedStorageCropped.sto"));
        EXPECT_EQ(prepared.getSmallestNumberOfStates(), 6);
    }

    // Not set to degrees: a file marked as degrees is used as it stands.
    const std::string marked = _dir.file("marked.sto");
    writeKinematics(marked, {"time", "a", "b"}, -1, "inDegrees=yes\n");
    auto a = analysisOf(m, marked);
    drive(*a, m, everyTenth());
    // Row 3 of the table is the time 0.3. Had the mark in the header been obeyed, the value would
    // be smaller by a factor of about 57.
    EXPECT_EQ(value(*a->getPositionsStorage(), 3, 0), qa(0.3));
}

TEST_F(InverseDynamics, CutoffDecidesWhetherTheKinematicsArePaddedAndFiltered) {
    Model& m = model();
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b"});
    // Padding and filtering are separate outcomes. A negative cut-off or NaN skips both, 0 pads
    // the data and is then refused by the filter, and 6 does both.
    const struct {
        double cutoff;
        bool padded, filtered;
    } cases[] = {{-1.0, false, false}, {std::nan(""), false, false}, {0.0, true, false}, {6.0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutoff);
        auto a = analysisOf(m, file);
        a->setLowpassCutoffFrequencyForKinematics(c.cutoff);
        Object::setDebugLevel(1);
        StdoutCapture capture;
        drive(*a, m, everyTenth());
        const std::string out = capture.text();
        Object::setDebugLevel(0);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar : Low-pass filtering kinematics data with a cutoff "
                                   "frequency of "),
                  c.padded ? 1 : 0);
        // A zero cut-off is refused by the filter, which says so; one that is not a number
        // filters nothing, with a warning naming the setting.
        EXPECT_EQ(occurrences(out, "WARNING: "), (c.padded && !c.filtered) || std::isnan(c.cutoff) ? 1 : 0) << out;
        if (std::isnan(c.cutoff)) {
            EXPECT_EQ(occurrences(out, "WARNING: InverseDynamicAnalysisQar: lowpass_cutoff_frequency_for_kinematics"), 1);
        }
        const Storage& prepared = a->getStatesStore();
        // 101 rows padded by 50 at each end: 201 rows from -0.5 on (resampled on its step when
        // filtered).
        EXPECT_EQ(prepared.getSize(), c.padded ? 201 : 101);
        EXPECT_NEAR(prepared.getFirstTime(), c.padded ? -0.5 : 0.0, 1e-12);
        const Storage& q = *a->getPositionsStorage();
        for (int r = 0; r < q.getSize(); ++r) {
            // The row is searched by time and not by number, because padding shifts the rows: with
            // 50 added in front, the time 0 is found in row 50.
            const int row = prepared.findIndex(q.getStateVector(r)->getTime());
            // The expected value is taken at the time of the row found, not at the recorded time.
            // Resampling can move the rows slightly off the original times, and the analysis uses
            // the row at or before the time asked for.
            const double t = prepared.getStateVector(row)->getTime();
            // A 0.32 Hz and a 0.48 Hz motion pass a 6 Hz filter all but unchanged.
            if (c.filtered) {
                EXPECT_NEAR(value(q, r, 0), qa(t), 2e-3);
            } else {
                // Also exact for the cut-off of 0, so padding must leave the original rows
                // unchanged.
                EXPECT_EQ(value(q, r, 0), qa(t));
            }
        }
        expectClosedFormForces(*a);
    }
}

TEST_F(InverseDynamics, BeginEdgeCases) {
    Model& m = model();
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b"});
    auto a = analysisOf(m, file);
    SimTK::State& s = m.updWorkingState();
    s.setTime(0.2);
    EXPECT_EQ(a->begin(s), 0);
    // This one row is what the later steps test against: it has to survive begin with the analysis
    // off, and be gone after begin fails for want of a file.
    ASSERT_EQ(a->getInverseDynamicsStorage()->getSize(), 1);

    // Off: begin returns 0 and touches nothing.
    a->setOn(false);
    EXPECT_EQ(a->begin(s), 0);
    EXPECT_EQ(a->getInverseDynamicsStorage()->getSize(), 1);
    // Switched on again, since begin would otherwise return 0 at once and not reach the errors
    // tested next.
    a->setOn(true);

    // No kinematics file: the tables are emptied, then the error.
    a->setInputKinematicsFileName("");
    try {
        a->begin(s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(),
                  "InverseDynamicAnalysisQar : ERROR - initializeFromFiles: Either a states file or a coordinates "
                  "file must be specified.");
        EXPECT_EQ(e.getFileName(), "InverseDynamicAnalysisQar");
    }
    EXPECT_EQ(a->getInverseDynamicsStorage()->getSize(), 0);

    // A file without rows names the file.
    const std::string rowless = _dir.file("rowless.sto");
    // A valid header and label row with no data after them, so reading the file succeeds as far as
    // the labels and the lack of rows is what stops begin.
    std::ofstream(rowless) << "k\nnRows=0\nnColumns=3\nendheader\ntime\ta\tb\n";
    a->setInputKinematicsFileName(rowless);
    try {
        a->begin(s);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find(rowless), std::string::npos) << e.getMessage();
    }

    // Without a model there is nothing to record.
    InverseDynamicAnalysisQar modelless;
    // The kinematics file is set and is the good one, so the -1 can be put down to the absent
    // model and not to an absent file.
    modelless.setInputKinematicsFileName(file);
    EXPECT_EQ(modelless.begin(s), -1);
}

// -- Solve --------------------------------------------------------------------------------------

TEST_F(InverseDynamics, SolveUsesTheRowAtOrBeforeTheTimeAndOnlyTheStatesTime) {
    Model& m = model();
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b", "a_u", "b_u", "a_udot", "b_udot"});
    auto a = analysisOf(m, file);
    SimTK::State& s = m.updWorkingState();
    // Values far from the motion: no position reaches 3 and no speed -2. If the solve read them
    // from the state, every check below would fail.
    s.updQ() = 3.0;  // values of the state given are not used
    s.updU() = -2.0;
    // 0.2549 lies between the rows at 0.25 and 0.26. The earlier row must be used as it stands,
    // neither interpolated nor rounded to the nearer one, while the other three times hit rows
    // exactly.
    const std::vector<double> times = {0.1, 0.2549, 0.5, 0.77};
    drive(*a, m, times);
    const Storage& f = *a->getInverseDynamicsStorage();
    const Storage& q = *a->getPositionsStorage();
    const Storage& u = *a->getVelocitiesStorage();
    ASSERT_EQ(f.getSize(), 4);
    const double used[] = {0.1, 0.25, 0.5, 0.77};
    for (int r = 0; r < 4; ++r) {
        // The result rows carry the time asked for, 0.2549, although their values belong to 0.25.
        EXPECT_EQ(f.getStateVector(r)->getTime(), times[static_cast<std::size_t>(r)]);
        EXPECT_EQ(value(q, r, 0), qa(used[r]));
        EXPECT_EQ(value(u, r, 1), ub(used[r]));
        // Computed from the exact motion and not from the recorded tables. At t = 0.1 the angle is
        // about 0.2192 and its acceleration -0.4768, so the moment is about -0.238 + 9.575 =
        // 9.337.
        EXPECT_NEAR(value(f, r, 0), m1 * L * L * aa(used[r]) + m1 * g * L * std::cos(qa(used[r])), 1e-10);
        EXPECT_NEAR(value(f, r, 1), m2 * (ab(used[r]) + g), 1e-10);
    }
    // The system's default state is left at the last row solved.
    const SimTK::State& w = m.getMultibodySystem().getDefaultState();
    EXPECT_EQ(w.getTime(), 0.77);
    EXPECT_EQ(w.getQ()[0], qa(0.77));
    EXPECT_EQ(w.getU()[1], ub(0.77));

    // Without gravity, at rest and without accelerations, nothing is needed.
    Model& still = model(modelText("0 0 0"));
    const std::string rest = _dir.file("rest.sto");
    // Constant positions other than zero, with zero speeds and accelerations. The forces must then
    // be exactly 0, whatever the pose.
    writeKinematics(rest, {"time", "a", "b", "a_u", "b_u", "a_udot", "b_udot"}, -1, "",
                    [](const std::string& label, int, double) { return label == "a" ? 0.7 : label == "b" ? -0.2 : 0.0; });
    auto r = analysisOf(still, rest);
    drive(*r, still, everyTenth());
    for (int row = 0; row < r->getInverseDynamicsStorage()->getSize(); ++row)
        for (int k = 0; k < 2; ++k) EXPECT_EQ(value(*r->getInverseDynamicsStorage(), row, k), 0.0);
}

TEST_F(InverseDynamics, RecordRefusesModelsWhoseCoordinatesAndSpeedsDiffer) {
    // Without Euler angles a ball joint is held as a quaternion, which has four position values
    // against three speeds. The solve needs equal numbers, so it has to refuse this model before
    // anything is recorded.
    Model& ball = model(
        "<?xml version=\"1.0\"?>\n<OpenSimDocument Version=\"20302\"><Model name=\"ball\"><BodySet><objects>"
        "<Body name=\"ground\"><Joint/></Body><Body name=\"b\"><mass>1</mass><mass_center>0 -1 0</mass_center>"
        "<inertia_xx>0.1</inertia_xx><inertia_yy>0.1</inertia_yy><inertia_zz>0.1</inertia_zz><Joint>"
        "<BallJoint name=\"j\"><parent_body>ground</parent_body><CoordinateSet><objects><Coordinate name=\"x\"/>"
        "<Coordinate name=\"y\"/><Coordinate name=\"z\"/></objects></CoordinateSet>"
        "<use_euler_angles>false</use_euler_angles></BallJoint></Joint></Body></objects></BodySet></Model>"
        "</OpenSimDocument>\n");
    ASSERT_NE(ball.getNumCoordinates(), ball.getNumSpeeds());
    InverseDynamicAnalysisQar a(&ball);
    Storage states;
    a.setStatesStore(states);
    try {
        // step is called without begin, so that the refusal comes from the solve itself and not
        // from the reading of kinematics. An empty store stands in for the prepared one.
        a.step(ball.updWorkingState(), 0);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), "InverseDynamicAnalysisQar::solve using FunctionSet, nq != nu not supported.");
        // This exception is raised with its message alone, so file and line keep the values of an
        // exception that was given neither.
        EXPECT_EQ(e.getFileName(), "");
        EXPECT_EQ(e.getLineNumber(), -1);
    }
    EXPECT_EQ(a.getInverseDynamicsStorage()->getSize(), 0);
}

// -- Messages and results -----------------------------------------------------------------------

TEST_F(InverseDynamics, MessagesFollowTheDebugLevel) {
    Model& m = model();
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b"});
    const struct {
        const char* text;
        int fromLevel;  // printed at this level and above
    } messages[] = {
        {"InverseDynamicAnalysisQar : Loading kinematics from file ", 1},
        {"InverseDynamicAnalysisQar : numPositionsFound = 2 numVelFound = 0numAccFound = 0\n", 1},
        {"using positions from storage\n", 1},
        {"InverseDynamicAnalysisQar::Printing Results with file tag walk1\n", 2},
        {"InverseDynamicAnalysisQar : begin\n", 4},
        {"InverseDynamicAnalysisQar : Located Position : b at storage index 2also named 'b'\n", 4},
        {"InverseDynamicAnalysisQar : current time index = 0\n", 4},
        {"storage name #3 = b\n", 4},
        {"InverseDynamicAnalysisQar::step\n", 4},
        {"InverseDynamicAnalysisQar::end\n", 4},
        {"InverseDynamicAnalysisQar::set model\n", 4},
        {"InverseDynamicAnalysisQar::allocating storage objects\n", 4},
        {"InverseDynamicAnalysisQar::set column labels\n", 4},
    };
    std::filesystem::create_directory(_dir.file("out"));
    // Has to happen before the first run at level 3 or 4; the earlier working directory would
    // otherwise receive the debug files.
    IO::chDir(_dir.path());  // the debug files of level 3 go into the working directory
    for (int level : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(level);
        // The level is raised before the analysis exists, because the messages on setting the
        // model, allocating the tables and labelling them are printed by setModel.
        Object::setDebugLevel(level);
        StdoutCapture capture;
        {
            // The inner block destroys the analysis while output is still being captured, so
            // whatever it might print on the way out counts as well. At level 0 even that has to
            // be nothing.
            InverseDynamicAnalysisQar a;
            a.setModel(m);
            a.setInputKinematicsFileName(file);
            a.setInDegrees(false);
            a.setOutputGenForceFileName("walk1");
            drive(a, m, {0.0, 0.5, 1.0});
            a.printResults("ignored", _dir.file("out"));
        }
        const std::string out = capture.text();
        Object::setDebugLevel(0);
        // Comparing two truth values tests both directions at once: a message must appear from its
        // level on and must be absent below it. At level 2, for instance, the line on printing
        // results is required and the one on begin forbidden.
        for (const auto& msg : messages)
            EXPECT_EQ(occurrences(out, msg.text) > 0, level >= msg.fromLevel) << msg.text;
        if (level == 0) {
            EXPECT_EQ(out, "");
        }
    }

    // Off: the printResults line at every level and no file; end still reports at level 4.
    for (int level : {0, 4}) {
        // Constructed before the level is raised, so the captured text holds just what end and
        // printResults write.
        InverseDynamicAnalysisQar a(&m);
        a.setOn(false);
        Object::setDebugLevel(level);
        StdoutCapture capture;
        EXPECT_EQ(a.end(m.updWorkingState()), 0);
        EXPECT_EQ(a.printResults("ignored", _dir.file("off")), 0);
        const std::string out = capture.text();
        Object::setDebugLevel(0);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar.printResults: Off- not printing.\n"), 1);
        EXPECT_EQ(occurrences(out, "InverseDynamicAnalysisQar::end\n"), level >= 4 ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(_dir.file("off")));
    }
}

TEST_F(InverseDynamics, ResultFilesAreNamedByTheTagAndHoldTheLastRunOnly) {
    Model& m = model();
    const std::string file = _dir.file("k.sto");
    writeKinematics(file, {"time", "a", "b"});
    auto a = analysisOf(m, file);
    const std::string dir = _dir.file("results");
    std::filesystem::create_directory(dir);

    drive(*a, m, everyTenth());
    a->printResults("base", dir);
    for (const char* name : {"InverseDynamics_.sto", "Q_.sto", "Qp_.sto", "Qpp_.sto"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
    // The base name passed to printResults must not appear in any file name; the names are formed
    // from the analysis's own tag.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("base"), std::string::npos);

    // A second run on the same analysis: its rows only, the earlier kinematics released.
    a->setOutputGenForceFileName("second");
    // Begins at 0.3, so rows left from the first run, which began at 0, would show both in the row
    // count and in the first time.
    drive(*a, m, {0.3, 0.4, 0.5});
    a->printResults("base", dir, -1.0, ".mot");
    const Storage forces(dir + "/InverseDynamics_second.mot");
    ASSERT_EQ(forces.getSize(), 3);
    EXPECT_EQ(forces.getFirstTime(), 0.3);
    EXPECT_EQ(forces.getColumnLabels()[1], "a_moment");
    // Row 1 is the time 0.4 and column 1 the slider's force. The value read back from the file is
    // checked against the acceleration still in memory, with a tolerance wide enough for the
    // rounding in the printed file.
    EXPECT_NEAR(value(forces, 1, 1), m2 * (value(*a->getAccelerationsStorage(), 1, 1) + g), 1e-6);
    const Storage q(dir + "/Q_second.mot");
    EXPECT_NEAR(value(q, 2, 0), qa(0.5), 1e-8);  // printed with 8 decimals
    // Printing again writes the same.
    a->printResults("base", dir, -1.0, ".mot");
    // Still three rows, so printing neither appends to the existing file nor uses up the tables.
    EXPECT_EQ(Storage(dir + "/Qpp_second.mot").getSize(), 3);

    // Tables never made: nothing written, nothing read.
    InverseDynamicAnalysisQar none;
    const std::string empty = _dir.file("empty");
    std::filesystem::create_directory(empty);
    // Being without tables is not an error for printResults: it returns 0 and leaves the directory
    // empty.
    EXPECT_EQ(none.printResults("base", empty), 0);
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}
