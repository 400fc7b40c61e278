// The kinematics engine on real models and motions: unit conversion of rotational columns,
// complete coordinate and speed histories checked against the motion files themselves (values,
// ranges, central differences), locks and missing columns, and state histories formed from a
// states file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::dataPath;

namespace {

// Multiplying by it turns degrees into radians; the checks against files in degrees use its
// inverse for limits given in radians.
const double OneDegree = 0.017453292519943295;  // rad

// Returns the model with its system built, as the engine's calls need it. What loading prints is
// thrown away. Since GoogleTest captures do not nest, this must not be called while another
// capture is running.
std::unique_ptr<Model> loadModel(const std::string& file) {
    testing::internal::CaptureStdout();
    auto model = std::make_unique<Model>(dataPath(file));
    model->initSystem();
    testing::internal::GetCapturedStdout();
    return model;
}

// The labels include the leading "time", so a data column's label stands one place after its index
// in the rows.
std::vector<std::string> labelsOf(const Storage& s) {
    std::vector<std::string> v;
    for (int i = 0; i < s.getColumnLabels().getSize(); ++i) v.push_back(s.getColumnLabels()[i]);
    return v;
}

// Copies the column into a plain vector, so columns can be compared exactly with EXPECT_EQ. Taking
// the address of the first element requires at least one row.
std::vector<double> column(const Storage& s, const std::string& label) {
    Array<double> a;
    s.getDataColumn(label, a);
    return std::vector<double>(&a[0], &a[0] + a.getSize());
}

std::vector<double> times(const Storage& s) {
    Array<double> a;
    s.getTimeColumn(a);
    return std::vector<double>(&a[0], &a[0] + a.getSize());
}

std::vector<double> values(const SimTK::Vector& v) {
    std::vector<double> out(v.size());
    for (int i = 0; i < v.size(); ++i) out[i] = v[i];
    return out;
}

// The two histories together with everything printed while they were formed, so that a test can
// check values and warnings of the same call.
struct Formed {
    std::unique_ptr<Storage> q, u;
    std::string out;
};

Formed formComplete(const Model& model, const SimTK::State& s, const Storage& motion) {
    Storage* q = nullptr;
    Storage* u = nullptr;
    testing::internal::CaptureStdout();
    try {
        // The engine hands back two storages through the pointers passed in; ownership goes to the
        // caller, who wraps them below.
        model.getSimbodyEngine().formCompleteStorages(s, motion, q, u);
    } catch (...) {
        // Ends the capture before the exception goes on; a capture left open would make the next
        // CaptureStdout abort the test program.
        testing::internal::GetCapturedStdout();
        throw;
    }
    Formed f{std::unique_ptr<Storage>(q), std::unique_ptr<Storage>(u), testing::internal::GetCapturedStdout()};
    return f;
}

}  // namespace

// -- Degrees and radians -----------------------------------------------------------------------

TEST(KinematicsEngine, ConversionScalesRotationalCoordinateAndSpeedColumnsOnly) {
    auto model = loadModel("subject01_walk/subject01.osim");
    // A coordinate declared coupled keeps its columns as they are.
    model->updCoordinateSet().get("knee_angle_l").setMotionType(Coordinate::Coupled);
    struct Col {
        const char* label;
        double factor;  // what degrees -> radians multiplies it by
    };
    // The factors record the matching rule. A coordinate's name and its name with _u are converted
    // if the coordinate is rotational. The suffix _udot, a different capital letter, a force
    // column, a translation and the coordinate declared coupled above are left alone.
    const std::vector<Col> cols = {
        {"pelvis_tilt", OneDegree},     {"pelvis_tx", 1.0},          {"knee_angle_r_u", OneDegree},
        {"pelvis_ty_u", 1.0},           {"knee_angle_r_udot", 1.0},  {"Knee_angle_r", 1.0},
        {"knee_angle_l", 1.0},          {"ground_force_vx", 1.0},    {"hip_flexion_r", OneDegree},
        {"hip_flexion_r", OneDegree},  // a repeated label: both columns are the coordinate's
    };
    Storage s;
    Array<std::string> labels;
    labels.append("time");
    for (const Col& c : cols) labels.append(c.label);
    s.setColumnLabels(labels);
    const int n = static_cast<int>(cols.size());
    for (int row = 0; row < 3; ++row) {
        std::vector<double> v(n);
        // Values differ from column to column, so a mixed-up index would show. Column 0 runs
        // through -10, 0 and 10, which covers both signs and zero.
        for (int j = 0; j < n; ++j) v[j] = 10.0 * (row + 1) + 3.7 * j - 20.0;
        s.append(0.1 * row, n, v.data());
    }
    s.setInDegrees(true);
    // The conversion works in place, so the reference has to be copied first.
    const Storage original(s);

    model->getSimbodyEngine().convertDegreesToRadians(s);
    for (int row = 0; row < 3; ++row)
        for (int j = 0; j < n; ++j) {
            double before = 0, after = 0;
            original.getData(row, j, before);
            s.getData(row, j, after);
            // The tolerance is relative to the value before conversion; a zero therefore has to
            // stay exactly zero.
            EXPECT_NEAR(after, before * cols[j].factor, 1e-15 * std::abs(before)) << cols[j].label << " row " << row;
            if (cols[j].factor == 1.0) {
                // Unconverted columns must keep their exact value, which the tolerance above would
                // not insist on.
                EXPECT_EQ(after, before) << cols[j].label;
            }
        }
    EXPECT_TRUE(s.isInDegrees()) << "the conversion leaves the flag to its caller";

    // The flag still says degrees although the columns now hold radians, and the conversion goes
    // ahead all the same: the direction comes from the method called, not from the flag.
    model->getSimbodyEngine().convertRadiansToDegrees(s);
    for (int row = 0; row < 3; ++row)
        for (int j = 0; j < n; ++j) {
            double before = 0, back = 0;
            original.getData(row, j, before);
            s.getData(row, j, back);
            EXPECT_NEAR(back, before, 1e-13 * std::abs(before)) << cols[j].label;
        }
    EXPECT_EQ(times(s), times(original));
}

TEST(KinematicsEngine, ConversionNeedsLabels) {
    auto model = loadModel("arm26/arm26.osim");
    Storage s;
    const double v[2] = {30, 60};
    // A row of data without any labels: there are no names by which to tell rotational columns
    // from others, so both directions have to refuse.
    s.append(0.0, 2, v);
    for (bool toRadians : {true, false}) {
        try {
            if (toRadians)
                model->getSimbodyEngine().convertDegreesToRadians(s);
            else
                model->getSimbodyEngine().convertRadiansToDegrees(s);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The message must name the method that was called, not a helper shared by both
            // directions.
            EXPECT_THAT(e.getMessage(), HasSubstr(toRadians ? "SimbodyEngine.convertDegreesToRadians"
                                                            : "SimbodyEngine.convertRadiansToDegrees"));
            EXPECT_THAT(e.getMessage(), HasSubstr("no column labels"));
        }
    }
    SimbodyEngine alone;
    Storage labelled;
    EXPECT_THROW(alone.convertDegreesToRadians(labelled), Exception);
}

// -- Complete coordinate and speed storages from motion files ---------------------------------

struct MotionCase {
    const char* model;
    const char* motion;
};

class CompleteStorages : public testing::TestWithParam<MotionCase> {};

TEST_P(CompleteStorages, EveryCoordinateItsValuesInRangeAndSpeedsMatchCentralDifferences) {
    auto model = loadModel(GetParam().model);
    const SimTK::State& s = model->getWorkingState();
    // Copied before the call, since s refers to the model's own working state and would show any
    // change made to it.
    const std::vector<double> qBefore = values(s.getQ());
    // Recorded joint angles carry the jitter of their fitting; as the tools do, the motion is
    // padded and low-pass filtered first, so that central differences are a fair reference.
    Storage motion(dataPath(GetParam().motion));
    // Noted before the padding, which extends the time range at both ends; the speed check below
    // is limited to this span.
    const double recordedFrom = motion.getFirstTime(), recordedTo = motion.getLastTime();
    motion.pad(motion.getSize() / 2);
    motion.lowpassIIR(6.0);
    Formed f = formComplete(*model, s, motion);
    ASSERT_TRUE(f.q && f.u);
    // Every coordinate must have its column in the motion. A missing one would be filled with
    // zeros and make the comparison below meaningless.
    EXPECT_EQ(f.out.find("Did not find column"), std::string::npos) << f.out;
    EXPECT_EQ(values(s.getQ()), qBefore) << "the caller's state is not changed";

    const CoordinateSet& cs = model->getCoordinateSet();
    std::vector<std::string> expectedLabels = {"time"};
    // Both storages carry the plain coordinate names; the speeds get no _u suffix.
    for (int k = 0; k < cs.getSize(); ++k) expectedLabels.push_back(cs.get(k).getName());
    EXPECT_EQ(labelsOf(*f.q), expectedLabels);
    EXPECT_EQ(labelsOf(*f.u), expectedLabels);
    const std::vector<double> t = times(motion);
    ASSERT_EQ(times(*f.q), t);
    ASSERT_EQ(times(*f.u), t);

    for (int k = 0; k < cs.getSize(); ++k) {
        const Coordinate& c = cs.get(k);
        const std::vector<double> file = column(motion, c.getName());
        const std::vector<double> q = column(*f.q, c.getName());
        const std::vector<double> u = column(*f.u, c.getName());
        // The file is in degrees; the ranges of rotational coordinates are in radians.
        const double unit = c.getMotionType() == Coordinate::Rotational ? 1.0 / OneDegree : 1.0;
        // Five-point central differences: at 60 samples per second the three-point ones are
        // themselves off by several percent for the 3-6 Hz content of walking.
        double peak = 0;
        std::vector<double> centralDifference(t.size(), 0.0);
        // The formula needs two neighbours on each side. Writing the bound as i + 2 < size avoids
        // an unsigned subtraction that would wrap around for a very short history.
        for (std::size_t i = 2; i + 2 < t.size(); ++i) {
            const double h = (t[i + 2] - t[i - 2]) / 4;
            // For a straight line f = t with h = 1 the terms around 0 are -2 + 8 + 8 - 2 = 12, and
            // divided by 12 they give the slope 1.
            centralDifference[i] = (file[i - 2] - 8 * file[i - 1] + 8 * file[i + 1] - file[i + 2]) / (12 * h);
            peak = std::max(peak, std::abs(centralDifference[i]));
        }
        for (std::size_t i = 0; i < t.size(); ++i) {
            double expected = file[i];
            if (c.getClamped())
                expected = std::min(std::max(expected, c.getRangeMin() * unit), c.getRangeMax() * unit);
            // ASSERT ends the test at the first bad row, so one wrong coordinate does not produce
            // a message for every sample.
            ASSERT_NEAR(q[i], expected, 1e-9 * std::max(1.0, std::abs(expected))) << c.getName() << " row " << i;
        }
        // Interior rows of the recorded span (the padding is no motion to differentiate).
        for (std::size_t i = 2; i + 2 < t.size(); ++i)
            if (t[i - 2] >= recordedFrom && t[i + 2] <= recordedTo) {
                // The bound is one percent of the coordinate's peak speed, because a bound
                // relative to the local speed would vanish wherever the motion reverses. The small
                // constant serves coordinates that never move, whose peak is 0.
                ASSERT_NEAR(u[i], centralDifference[i], 0.01 * peak + 1e-12)
                    << c.getName() << " at t = " << t[i] << " (peak speed " << peak << ")";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(MotionFiles, CompleteStorages,
                         testing::Values(MotionCase{"arm26/arm26.osim", "arm26/arm26_InverseKinematics.mot"},
                                         MotionCase{"subject01_walk/subject01.osim",
                                                    "subject01_walk/subject01_walk1_ik.mot"}));

TEST(KinematicsEngine, MissingColumnsAreZeroClampedCoordinatesCutAndLockedOnesHeld) {
    testing::internal::CaptureStdout();
    // Built by hand instead of through loadModel, so that the range, the lock and the default
    // value are set before initSystem forms the state from them.
    Model model(dataPath("arm26/arm26.osim"));
    testing::internal::GetCapturedStdout();
    // Shoulder range narrowed to [-10, 40] degrees; elbow locked at 25 degrees.
    Coordinate& shoulder = model.updCoordinateSet().get("r_shoulder_elev");
    // The model takes angles in radians, while the motion below is written in degrees.
    shoulder.setRange(-10 * OneDegree, 40 * OneDegree);
    Coordinate& elbow = model.updCoordinateSet().get("r_elbow_flex");
    elbow.setLocked(true);
    elbow.setDefaultValue(25 * OneDegree);
    testing::internal::CaptureStdout();
    const SimTK::State& s = model.initSystem();
    testing::internal::GetCapturedStdout();

    // Shoulder 0 -> 60 degrees along a parabola, elbow 10 + 80 t degrees; no r_shoulder column
    // spelled right in the second storage.
    Storage motion;
    Array<std::string> labels;
    labels.append("time");
    labels.append("r_shoulder_elev");
    labels.append("r_elbow_flex");
    motion.setColumnLabels(labels);
    for (int i = 0; i <= 50; ++i) {
        const double t = 0.02 * i;
        // The parabola passes 40 degrees at t of about 0.816, so the rows from 0.82 on are cut: 60
        // * 0.82 * 0.82 is 40.34. The elbow column runs from 10 to 90 degrees and must be ignored
        // in favour of the lock.
        const double v[2] = {60 * t * t, 10 + 80 * t};
        motion.append(t, 2, v);
    }
    Formed f = formComplete(model, s, motion);
    EXPECT_THAT(f.out, HasSubstr("r_elbow_flex is locked"));
    // The first and last occurrence are the same only if the warning was printed once, not once
    // per row.
    EXPECT_EQ(f.out.find("is locked"), f.out.rfind("is locked")) << "one warning per coordinate:\n" << f.out;
    const std::vector<double> t = times(motion);
    const std::vector<double> q = column(*f.q, "r_shoulder_elev"), u = column(*f.u, "r_shoulder_elev");
    const std::vector<double> qe = column(*f.q, "r_elbow_flex"), ue = column(*f.u, "r_elbow_flex");
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The two checks part after the cut: at t = 0.9 the value is 40 while the speed is still
        // 108.
        EXPECT_NEAR(q[i], std::min(60 * t[i] * t[i], 40.0), 1e-9) << "t = " << t[i];
        // The speed is the motion's, 120 t, whether or not the value was cut.
        EXPECT_NEAR(u[i], 120 * t[i], 1e-6) << "t = " << t[i];
        // The locked coordinate keeps its default value, given back in degrees like the motion,
        // and its speed is zero although the column rises by 80 degrees per second.
        EXPECT_NEAR(qe[i], 25.0, 1e-9);
        EXPECT_NEAR(ue[i], 0.0, 1e-9);
    }

    Storage misspelt(motion);
    // Element 0 is "time", so this is the shoulder's label. It differs only in its capital letter,
    // which is enough for the column not to be found.
    labels[1] = "R_shoulder_elev";
    misspelt.setColumnLabels(labels);
    Formed g = formComplete(model, s, misspelt);
    // An absent column is no error: a message is printed and the coordinate and its speed are
    // taken as zero.
    EXPECT_THAT(g.out, HasSubstr("Did not find column r_shoulder_elev in storage object."));
    for (double v : column(*g.q, "r_shoulder_elev")) EXPECT_EQ(v, 0.0);
    for (double v : column(*g.u, "r_shoulder_elev")) EXPECT_NEAR(v, 0.0, 1e-12);
}

TEST(KinematicsEngine, TooShortAMotionOrAnUnbuiltModelIsAnException) {
    testing::internal::CaptureStdout();
    // Read but never passed to initSystem, which is the condition under test.
    Model unbuilt(dataPath("arm26/arm26.osim"));
    testing::internal::GetCapturedStdout();
    auto model = loadModel("arm26/arm26.osim");
    Storage motion(dataPath("arm26/arm26_InverseKinematics.mot"));
    // The second argument leaves out the rows while the description and labels are taken over, so
    // the copy differs from the full motion only in its length.
    Storage shortMotion(motion, false);
    for (int row = 0; row < 5; ++row) shortMotion.append(*motion.getStateVector(row));
    // The state comes from a built model of the same file, so the engine's own model is what fails
    // here, not the state.
    EXPECT_THROW(formComplete(unbuilt, model->getWorkingState(), motion), Exception);
    try {
        formComplete(*model, model->getWorkingState(), shortMotion);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.getMessage(), HasSubstr("SimbodyEngine.formCompleteStorages"));
        // The message has to give the number of rows found, so the user can see why the motion was
        // refused.
        EXPECT_THAT(e.getMessage(), HasSubstr("has 5 rows"));
    }
}

// -- States storages ---------------------------------------------------------------------------

TEST(KinematicsEngine, StatesStorageTakesTheModelsStateOrderAndNames) {
    auto model = loadModel("models/double_pendulum.osim");
    const Storage file(dataPath("models/double_pendulum_states.sto"));
    // The order of the model's states: both coordinates, then both speeds. The file's columns are
    // compared by name below, so its own order is not assumed here.
    const std::vector<std::string> names = {"time", "q1", "q2", "q1_u", "q2_u"};

    Storage states;
    testing::internal::CaptureStdout();
    model->formStateStorage(file, states);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.find("not found"), std::string::npos) << quiet;
    EXPECT_EQ(labelsOf(states), names);
    EXPECT_EQ(times(states), times(file));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(column(states, names[i]), column(file, names[i])) << names[i];

    // The same columns shuffled, one state missing and an unrelated column: the result still
    // follows the model's order, the missing state is 0.
    Storage shuffled;
    Array<std::string> labels;
    // The order of the data columns has to match the array v filled below; q1_u is left out on
    // purpose.
    for (const char* l : {"time", "q2_u", "extra", "q1", "q2"}) labels.append(l);
    shuffled.setColumnLabels(labels);
    for (int row = 0; row < file.getSize(); ++row) {
        double t = 0;
        file.getTime(row, t);
        double v[4];
        // Indices count data columns without the time: 0 is q1, 1 is q2 and 3 is q2_u. Index 2,
        // q1_u, is the one not copied.
        file.getData(row, 3, v[0]);
        v[1] = -1.0;
        file.getData(row, 0, v[2]);
        file.getData(row, 1, v[3]);
        shuffled.append(t, 4, v);
    }
    Storage reordered;
    testing::internal::CaptureStdout();
    model->formStateStorage(shuffled, reordered);
    const std::string out = testing::internal::GetCapturedStdout();
    // A state without a column is named in the message and set to zero instead of stopping the
    // call.
    EXPECT_THAT(out, HasSubstr("Column q1_u not found in formStateStorage, assuming 0."));
    EXPECT_EQ(labelsOf(reordered), names);
    EXPECT_EQ(column(reordered, "q1"), column(file, "q1"));
    EXPECT_EQ(column(reordered, "q2"), column(file, "q2"));
    EXPECT_EQ(column(reordered, "q2_u"), column(file, "q2_u"));
    for (double v : column(reordered, "q1_u")) EXPECT_EQ(v, 0.0);
    // Rows have exactly one value per model state, so the unrelated column was dropped and not
    // appended.
    EXPECT_EQ(reordered.getSmallestNumberOfStates(), model->getNumStates());
}

// -- States formed where they are read ---------------------------------------------------------

namespace {

/** The analyze tool's states the eager way: the complete coordinates and speeds, both converted
 * to radians, joined row by row with the further states 0. */
std::vector<std::vector<double>> eagerStates(const Model& model, const SimTK::State& s, const Storage& motion) {
    Formed f = formComplete(model, s, motion);
    // Conversion goes by column label, and the speed storage uses the plain coordinate names, so
    // the same call scales the speeds of rotational coordinates too.
    model.getSimbodyEngine().convertDegreesToRadians(*f.q);
    model.getSimbodyEngine().convertDegreesToRadians(*f.u);
    const int n = model.getCoordinateSet().getSize();
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < f.q->getSize(); ++r) {
        // The row starts as zeros for all states. The n coordinates fill the front and the n
        // speeds follow; what lies behind them, such as muscle states, remains 0.
        std::vector<double> row(static_cast<std::size_t>(model.getNumStates()), 0.0);
        EXPECT_EQ(f.q->getData(r, n, row.data()), n);
        EXPECT_EQ(f.u->getData(r, n, row.data() + n), n);
        double t = 0;
        f.q->getTime(r, t);
        // The time goes last, as in readRow, so one memory comparison covers states and time
        // together.
        row.push_back(t);
        rows.push_back(row);
    }
    return rows;
}

/** formStatesFilledOnRead's states and what it printed. */
std::unique_ptr<Storage> formStates(const Model& model, const SimTK::State& s, const Storage& motion,
                                    std::string& out) {
    testing::internal::CaptureStdout();
    std::unique_ptr<Storage> states;
    try {
        // The engine returns an owning pointer, or null when the states cannot be left to be
        // computed on reading; the caller has to check.
        states.reset(model.getSimbodyEngine().formStatesFilledOnRead(s, motion));
    } catch (...) {
        out = testing::internal::GetCapturedStdout();
        throw;
    }
    out = testing::internal::GetCapturedStdout();
    return states;
}

/** A row read through getData (its time last), or the row the storage keeps. */
std::vector<double> readRow(const Storage& s, int r, bool kept) {
    std::vector<double> row(static_cast<std::size_t>(s.getSmallestNumberOfStates()));
    // The two ways of access differ in effect: getData computes a waiting row and stores nothing,
    // while getStateVector makes the storage fill the row and keep it, since it gives out a
    // pointer to it.
    if (kept) {
        const StateVector& v = *s.getStateVector(r);
        row.assign(v.getData().get(), v.getData().get() + v.getSize());
    } else {
        EXPECT_EQ(s.getData(r, static_cast<int>(row.size()), row.data()), static_cast<int>(row.size()));
    }
    double t = 0;
    s.getTime(r, t);
    row.push_back(t);
    return row;
}

// A model, a motion for it and the low-pass cutoff applied to the motion beforehand.
struct FilledOnReadCase {
    const char* model;
    const char* motion;
    double cutoff;  // negative: unfiltered
};

class StatesFilledOnRead : public testing::TestWithParam<FilledOnReadCase> {};

}  // namespace

TEST_P(StatesFilledOnRead, AreTheToolsEagerStatesToTheBitAtEveryRowReadOrKept) {
    auto model = loadModel(GetParam().model);
    const SimTK::State& s = model->getWorkingState();
    // Padded and filtered as the tool prepares its coordinates.
    Storage motion(dataPath(GetParam().motion));
    if (GetParam().cutoff >= 0) {
        motion.pad(motion.getSize() / 2);
        motion.lowpassIIR(GetParam().cutoff);
    }
    // The reference is formed from the same prepared motion, so any difference comes from the way
    // the states are computed.
    const std::vector<std::vector<double>> expected = eagerStates(*model, s, motion);

    std::string out;
    const std::unique_ptr<Storage> states = formStates(*model, s, motion, out);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->getName(), "states");
    std::vector<std::string> labels = {"time"};
    const Array<std::string> names = model->getStateNames();
    for (int i = 0; i < names.getSize(); ++i) labels.push_back(names[i]);
    EXPECT_EQ(labelsOf(*states), labels);
    ASSERT_EQ(states->getSize(), static_cast<int>(expected.size()));
    ASSERT_TRUE(states->hasRowsToFill());
    // Covers the states and the time at the end of the row. Comparing bytes is stricter than
    // comparing values: it also tells 0.0 from -0.0.
    const std::size_t bytes = sizeof(double) * expected[0].size();
    // Every row as a read computes it, from the last to the first; then every row as kept.
    for (int r = states->getSize() - 1; r >= 0; --r) {
        const std::vector<double> row = readRow(*states, r, false);
        // Must come before memcmp, which would read past the end of a shorter row.
        ASSERT_EQ(row.size(), expected[static_cast<std::size_t>(r)].size());
        ASSERT_EQ(std::memcmp(row.data(), expected[static_cast<std::size_t>(r)].data(), bytes), 0) << "row " << r << " read";
    }
    // Each row has been read once by now, yet none was kept, so all are still waiting.
    EXPECT_TRUE(states->hasRowsToFill());
    for (int r = 0; r < states->getSize(); ++r) {
        const std::vector<double> row = readRow(*states, r, true);
        ASSERT_EQ(row.size(), expected[static_cast<std::size_t>(r)].size());
        ASSERT_EQ(std::memcmp(row.data(), expected[static_cast<std::size_t>(r)].data(), bytes), 0) << "row " << r << " kept";
    }
    // After getStateVector was called for each row nothing is left to compute.
    EXPECT_FALSE(states->hasRowsToFill());
}

// One motion is used both filtered and unfiltered, so the padded and the original rows are each
// covered.
INSTANTIATE_TEST_SUITE_P(
    MotionFiles, StatesFilledOnRead,
    testing::Values(FilledOnReadCase{"subject01_walk/subject01.osim", "subject01_walk/subject01_walk1_ik.mot", 6.0},
                    FilledOnReadCase{"subject01_walk/subject01.osim", "subject01_walk/subject01_walk1_ik.mot", -1.0},
                    FilledOnReadCase{"v4/gait10dof18musc/subject01.osim", "v4/gait10dof18musc/subject01_walk_IK.mot", 6.0},
                    FilledOnReadCase{"arm26/arm26.osim", "arm26/arm26_InverseKinematics.mot", 6.0}));

TEST(KinematicsEngine, StatesCannotWaitForAModelWithConstraintsOrTimesThatDoNotIncrease) {
    auto walker = loadModel("subject01_walk/subject01.osim");
    const Storage walk(dataPath("subject01_walk/subject01_walk1_ik.mot"));
    Storage repeated(walk);
    // Row 10 keeps its own values but takes the time of row 9, which leaves two equal times in an
    // otherwise ordinary motion.
    repeated.getStateVector(10)->setStates(repeated.getStateVector(9)->getTime(), walk.getStateVector(10)->getSize(),
                                           walk.getStateVector(10)->getData().get());
    Storage fewRows(walk, false);
    // The same number of rows that makes formCompleteStorages throw; here it must lead to a null
    // result.
    for (int r = 0; r < 5; ++r) fewRows.append(*walk.getStateVector(r));

    auto knee = loadModel("models/PathOnConstrainedBodyMomentArmTest.osim");
    // Checks the premise: without constraints to assemble, this model would not test the refusal.
    ASSERT_TRUE(knee->hasConstraintsToAssemble());
    Storage bent;
    Array<std::string> labels;
    labels.append("time");
    labels.append("knee_angle_r");
    bent.setColumnLabels(labels);
    // Twenty-one rows with increasing times, the knee going from 0 to -60 degrees, so neither
    // length nor times can be the reason for refusing. The temporary vector lives until append has
    // returned.
    for (int i = 0; i <= 20; ++i) bent.append(0.05 * i, 1, std::vector<double>{-60.0 * (0.05 * i)}.data());

    const struct {
        const char* what;
        // References, not copies: the models and motions declared above have to outlive the table.
        const Model& model;
        const Storage& motion;
    } cases[] = {
        {"times repeated", *walker, repeated},
        {"five rows", *walker, fewRows},
        {"coordinate couplers", *knee, bent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        std::unique_ptr<Storage> states;
        // Refusal is a quiet null, neither an exception nor a warning, so a caller can tell it
        // from a real error and choose another way to form the states.
        EXPECT_NO_THROW(states = formStates(c.model, c.model.getWorkingState(), c.motion, out));
        EXPECT_EQ(out, "") << "nothing warned";
        EXPECT_EQ(states, nullptr);
    }
}
