// The analyze tool: its settings, the forming of the states history from states, coordinates and
// speeds files, and the run that steps the model's analyses row by row.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <AnalyzeToolQar.h>
#include <OpenSim/Analyses/MuscleAnalysis.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Analysis.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::occurrences;
using torvane_test::TempDir;

namespace {

// One recorded hook call. The step is -1 for begin and end, which get no step number, and cwd is
// the working directory at the moment of the call.
struct Call {
    std::string what;
    int step;
    double time;
    std::string cwd;
};

/** Records the hooks the run calls; copies (the model holds one) share the record. */
class RecordingAnalysis : public Analysis {
public:
    // The record belongs to the class and not to an object, because the analysis that runs is
    // created from the settings file and a test has no pointer to it. The static is local to the
    // function, so it is built at its first use.
    static std::vector<Call>& calls() {
        static std::vector<Call> c;
        return c;
    }
    static int& prints() {
        static int n = 0;
        return n;
    }
    // The step number at which step throws. The default of -1 equals no row index, so nothing is
    // thrown.
    static int& throwAtStep() {
        static int n = -1;
        return n;
    }
    // Also clears the step to throw at, so a test has to set that after the reset.
    static void reset() {
        calls().clear();
        prints() = 0;
        throwAtStep() = -1;
    }

    explicit RecordingAnalysis(Model* model = nullptr) : Analysis(model) {
        // The type name must be the element tag used in the settings files, as the registry finds
        // the class by it.
        setType("RecordingAnalysis");
        setName("recorder");
    }
    RecordingAnalysis(const RecordingAnalysis& other) : Analysis(other) { setType("RecordingAnalysis"); }
    Object* copy() const override { return new RecordingAnalysis(*this); }

    int begin(SimTK::State& s) override { return note("begin", -1, s); }
    int step(const SimTK::State& s, int stepNumber) override {
        // Throws before the call is noted, so a refused step leaves no entry in the record.
        if (stepNumber == throwAtStep()) throw Exception("RecordingAnalysis.step: ERROR- refused.");
        return note("step", stepNumber, s);
    }
    int end(SimTK::State& s) override { return note("end", -1, s); }
    // Counts the request and writes no file.
    int printResults(const std::string&, const std::string&, double, const std::string&) override {
        ++prints();
        return 0;
    }

private:
    int note(const char* what, int stepNumber, const SimTK::State& s) {
        calls().push_back({what, stepNumber, s.getTime(), IO::getCwd()});
        return 0;
    }
};

// Constructing an object of this type registers the analysis, which lets a static variable do it
// once.
struct RegisterRecorder {
    RegisterRecorder() { Object::RegisterType(RecordingAnalysis()); }
};

/** Restores the debug level and working directory whatever a test does. */
class AnalyzeTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs at the first test's set-up only, since the static is shared by all tests of the
        // fixture. It has to come before any settings file that names the analysis is read.
        static RegisterRecorder registered;
        RecordingAnalysis::reset();
        Object::setDebugLevel(0);
        _cwd = IO::getCwd();
    }
    void TearDown() override {
        Object::setDebugLevel(0);
        // Leaves the temporary folder, which one test makes its working directory, before the
        // member that holds the folder is destroyed.
        IO::chDir(_cwd);
    }

    /** A settings file in the temporary folder with the tool's elements inside. */
    std::string settings(const std::string& name, const std::string& elements,
                         const std::string& analyses = "<RecordingAnalysis name=\"recorder\"/>") {
        // The name serves both as file name and as the tool's name, which is also the prefix of
        // its result files. Calling this twice with one name in a test overwrites the first file.
        const std::string file = _dir.file(name + ".xml");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a tool opens it.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                            << "<AnalyzeToolQar name=\"" << name << "\">\n"
                            << elements << "\n<AnalysisSet name=\"Analyses\"><objects>" << analyses
                            << "</objects><groups/></AnalysisSet>\n</AnalyzeToolQar>\n</OpenSimDocument>\n";
        return file;
    }
    static std::string element(const std::string& tag, const std::string& value) {
        // The value is written with a space on either side, so tests that read back "walk.mot"
        // also show that the blanks are stripped.
        return "<" + tag + "> " + value + " </" + tag + ">\n";
    }
    static std::string pendulumModel() { return element("model_file", dataPath("models/double_pendulum.osim")); }
    static std::string pendulumStates() {
        return element("states_file", dataPath("models/double_pendulum_states.sto"));
    }

    std::string _cwd;
    TempDir _dir;
};

// Turns the record into short words such as "begin", "step 4" and "end"; the step number is left
// out where it is -1.
std::vector<std::string> whats() {
    std::vector<std::string> out;
    for (const Call& c : RecordingAnalysis::calls())
        out.push_back(c.what + (c.step >= 0 ? " " + std::to_string(c.step) : ""));
    return out;
}

// The result of getTime is not checked, so a row that does not exist gives 0.
double rowTime(const Storage& s, int row) {
    double t = 0;
    s.getTime(row, t);
    return t;
}

}  // namespace

//----------------------------------------------------------------------------------------------
// Settings and construction
//----------------------------------------------------------------------------------------------
TEST_F(AnalyzeTool, DefaultsAndSettingsReadAfterThem) {
    AnalyzeToolQar tool;
    EXPECT_EQ(tool.getType(), "AnalyzeToolQar");
    EXPECT_EQ(tool.getStatesFileName(), "");
    EXPECT_EQ(tool.getCoordinatesFileName(), "");
    EXPECT_EQ(tool.getSpeedsFileName(), "");
    // A negative cut-off means that the coordinates are neither padded nor filtered.
    EXPECT_EQ(tool.getLowpassCutoffFrequency(), -1.0);
    EXPECT_TRUE(tool.getPrintResultFiles());
    EXPECT_FALSE(tool.getLoadModelAndInput());
    EXPECT_FALSE(tool.getReplaceForceSet());
    // The tool's own settings follow the base's, in this order.
    const PropertySet& props = tool.getPropertySet();
    std::vector<std::string> names;
    for (int i = 0; i < props.getSize(); ++i) names.push_back(props.get(i)->getName());
    // Without at least four names, names.end() - 4 would point before the start of the vector, so
    // this has to stop the test rather than just note a failure.
    ASSERT_GE(names.size(), 4u);
    // Compares the tail of the list only, which leaves the base class free to have any number of
    // settings before these four.
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"states_file", "coordinates_file", "speeds_file",
                                        "lowpass_cutoff_frequency_for_coordinates"}));

    const std::string file = settings("only", element("coordinates_file", "walk.mot") +
                                                  element("replace_force_set", "true"));
    // With false the settings are read but neither the model nor the input is loaded, so walk.mot
    // does not have to exist.
    AnalyzeToolQar read(file, false);
    EXPECT_EQ(read.getCoordinatesFileName(), "walk.mot");
    EXPECT_EQ(read.getStatesFileName(), "");
    EXPECT_EQ(read.getSpeedsFileName(), "");
    EXPECT_EQ(read.getLowpassCutoffFrequency(), -1.0);
    EXPECT_TRUE(read.getReplaceForceSet());
    EXPECT_FALSE(read.hasModel());
    EXPECT_FALSE(read.getLoadModelAndInput());

    // Through the registry, from an element whose tag is the type name.
    std::unique_ptr<Object> made(Object::newInstanceOfType("AnalyzeToolQar"));
    ASSERT_NE(made, nullptr);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    // The object reads the element for the tool itself, one level below the document's root.
    made->readFromXml(doc.document_element().child("AnalyzeToolQar"), file);
    EXPECT_EQ(static_cast<AnalyzeToolQar&>(*made).getCoordinatesFileName(), "walk.mot");
}

TEST_F(AnalyzeTool, CopiesShareTheStatesStorageAndNeverLoadByThemselves) {
    Model model(dataPath("models/double_pendulum.osim"));
    // Building a tool on a model changes that model: it adds a MuscleAnalysis if there is none.
    // The second tool finds the first one's analysis, so the set stays at one member.
    AnalyzeToolQar tool(model);
    // One switched-off MuscleAnalysis joins a model that has none, and only one.
    ASSERT_EQ(model.getAnalysisSet().getIndex("MuscleAnalysis", 0), 0);
    EXPECT_FALSE(model.getAnalysisSet().get(0).getOn());
    AnalyzeToolQar second(model);
    EXPECT_EQ(model.getAnalysisSet().getSize(), 1);

    // The test owns the storage. The tools keep only its address, which is why a copy of the tool
    // reports the very same object.
    auto storage = std::make_unique<Storage>(dataPath("models/double_pendulum_states.sto"));
    tool.setStatesStorage(*storage);
    tool.setPrintResultFiles(false);
    tool.setCoordinatesFileName("c.mot");
    std::unique_ptr<AnalyzeToolQar> copy(static_cast<AnalyzeToolQar*>(tool.copy()));
    EXPECT_EQ(&copy->getStatesStorage(), storage.get());
    EXPECT_FALSE(copy->getPrintResultFiles());
    EXPECT_FALSE(copy->getLoadModelAndInput());
    EXPECT_EQ(copy->getCoordinatesFileName(), "c.mot");

    const std::string file = settings("loading", pendulumModel() + pendulumStates());
    AnalyzeToolQar loading(file, true);
    ASSERT_TRUE(loading.getLoadModelAndInput());
    AnalyzeToolQar target;
    target = loading;
    // Whether a tool loads its model and input is not carried over by assignment. The target keeps
    // its false here, and below the loading tool keeps its true although false is assigned from.
    EXPECT_FALSE(target.getLoadModelAndInput());
    loading = target;
    EXPECT_TRUE(loading.getLoadModelAndInput());

    // Destroying the copy must not delete the storage it pointed at; the row count read afterwards
    // would otherwise come from freed memory.
    copy.reset();  // the storage outlives the tools that point at it
    EXPECT_EQ(storage->getSize(), 46);
}

//----------------------------------------------------------------------------------------------
// States input
//----------------------------------------------------------------------------------------------
TEST_F(AnalyzeTool, StatesFileWinsWithOneWarningPerIgnoredFile) {
    // The two further files do not exist. The load still succeeds, so they are neither opened nor
    // looked for when a states file is given.
    const std::string file = settings("states", pendulumModel() + pendulumStates() +
                                                    element("coordinates_file", "not_there.mot") +
                                                    element("speeds_file", "not_there_either.sto"));
    AnalyzeToolQar tool(file, true);
    CoutCapture out;
    tool.loadStatesFromFile(tool.getModel().initSystem());
    // The whole output is compared, so a second warning for either file or any other line would
    // fail the test.
    EXPECT_EQ(out.text(),
              "WARNING: Ignoring coordinates_file since states_file is also set\n"
              "WARNING: Ignoring speeds_file since states_file is also set\n");
    Storage& states = tool.getStatesStorage();
    EXPECT_EQ(states.getSize(), 46);
    const Array<std::string>& labels = states.getColumnLabels();
    // Time and four states, with the coordinates ahead of the speeds: q1 is at position 1 and its
    // speed q1_u at position 3, past the two coordinates.
    ASSERT_EQ(labels.getSize(), 5);
    EXPECT_EQ(labels[0], "time");
    EXPECT_EQ(labels[1], "q1");
    EXPECT_EQ(labels[3], "q1_u");
}

TEST_F(AnalyzeTool, NeitherStatesNorCoordinatesLeavesNoHistory) {
    const std::string file = settings("none", pendulumModel() + pendulumStates());
    AnalyzeToolQar tool(file, true);
    SimTK::State& s = tool.getModel().initSystem();
    // Loads a history first, so that the check further down can tell whether the failed load that
    // follows dropped it.
    tool.loadStatesFromFile(s);  // holds a history now
    // This word, blanks around it included, counts as no file given. The tool has no coordinates
    // file either, so the next load has nothing to work from.
    tool.setStatesFileName(" Unassigned ");
    try {
        tool.loadStatesFromFile(s);
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The message as the tool has always given it; the settings file it is about beside it.
        EXPECT_EQ(e.getMessage(),
                  "AnalyzeToolQar.initializeFromFiles: Either a states file or a coordinates file must be specified.");
        EXPECT_EQ(e.getAboutFile(), file);
    }
    try {
        // The failed load must not leave the former history behind: a later run would otherwise
        // work on states that do not belong to the current settings.
        tool.verifyControlsStates();
        FAIL() << "a history is still held";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(),
                  "AnalyzeToolQar.verifyControlsStates: ERROR- a storage object containing the time histories of "
                  "states was not specified.");
    }
}

TEST_F(AnalyzeTool, CoordinatesAndSpeedsJoinRowByRowWithZerosForFurtherStates) {
    Model arm(dataPath("arm26/arm26.osim"));
    arm.initSystem();
    ASSERT_EQ(arm.getNumCoordinates(), 2);
    const int ny = arm.getNumStates();
    // 16 states in the order coordinates, speeds, then the muscles' own. The two input tables
    // supply the first four only.
    ASSERT_EQ(ny, 2 + 2 + 12);  // six muscles with two states each

    // Builds a table whose values tell their place: with base 100, row 2 and column 1 hold 100 +
    // 20 + 1 = 121. Coordinates use base 0 and speeds base 100, so a mix-up of the two would show.
    auto table = [](int rows, int columns, double base) {
        Storage s(16, "t");
        Array<std::string> labels;
        labels.append("time");
        for (int j = 0; j < columns; ++j) labels.append("c" + std::to_string(j));
        s.setColumnLabels(labels);
        for (int i = 0; i < rows; ++i) {
            std::vector<double> v(static_cast<std::size_t>(columns));
            for (int j = 0; j < columns; ++j) v[static_cast<std::size_t>(j)] = base + 10 * i + j;
            s.append(0.1 * i, columns, v.data());
        }
        return s;
    };
    // The function returns a new storage that the caller has to delete, hence the unique_ptr here
    // and the delete further down.
    std::unique_ptr<Storage> states(
        AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(arm, table(3, 2, 0), table(3, 2, 100)));
    EXPECT_EQ(states->getName(), "states");
    ASSERT_EQ(states->getSize(), 3);
    Array<std::string> names;
    arm.getStateNames(names);
    // One label more than there are states, for the time column in front.
    ASSERT_EQ(states->getColumnLabels().getSize(), ny + 1);
    EXPECT_EQ(states->getColumnLabels()[1], names[0]);
    EXPECT_EQ(states->getColumnLabels()[ny], names[ny - 1]);
    std::vector<double> row(static_cast<std::size_t>(ny));
    // Getting all ny values back shows that the row was made as wide as the model's state, not
    // just as wide as the four values supplied.
    ASSERT_EQ(states->getData(2, ny, row.data()), ny);
    // Row 2 joins the two tables side by side: 20 and 21 are the coordinates, 120 and 121 the
    // speeds.
    EXPECT_EQ(row[0], 20);
    EXPECT_EQ(row[1], 21);
    EXPECT_EQ(row[2], 120);
    EXPECT_EQ(row[3], 121);
    // The muscle states are in neither table and are set to zero.
    for (int k = 4; k < ny; ++k) EXPECT_EQ(row[static_cast<std::size_t>(k)], 0.0);

    struct Case {
        Storage q, u;
        std::string message;
    };
    // Each case breaks one rule and keeps the others: three coordinate columns for a model with
    // two, a single speed column, and four rows of speeds against three of coordinates.
    const std::vector<Case> cases = {
        {table(3, 3, 0), table(3, 2, 0),
         "AnalyzeToolQar.initializeFromFiles: ERROR- Coordinates storage does not have correct number of coordinates."},
        {table(3, 2, 0), table(3, 1, 0),
         "AnalyzeToolQar.initializeFromFiles: ERROR- Speeds storage does not have correct number of coordinates."},
        {table(3, 2, 0), table(4, 2, 0),
         "AnalyzeToolQar.initializeFromFiles: ERROR- The coordinates storage and speeds storage should have the "
         "same number of rows, but do not."},
    };
    for (const Case& c : cases) {
        try {
            // The delete frees the storage in case the call returns after all, so a failing test
            // does not leak it.
            delete AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(arm, c.q, c.u);
            ADD_FAILURE() << "no exception for: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
}

TEST_F(AnalyzeTool, CutoffOfZeroPadsAndNegativeLeavesTheMotionAlone) {
    const std::string motion = dataPath("arm26/arm26_InverseKinematics.mot");
    const int n = Storage(motion).getSize();
    ASSERT_EQ(n, 121);
    struct Case {
        double cutoff;
        int rows;
    };
    // Zero is not the same as switched off: it pads the motion without filtering it. Half the row
    // count is added at both ends, 121 / 2 = 60 rows each, which gives 121 + 120 = 241. With -1
    // the 121 rows stay.
    for (const Case& c : {Case{-1.0, n}, Case{0.0, n + 2 * (n / 2)}}) {
        const std::string file =
            settings("arm" + std::to_string(static_cast<int>(c.cutoff)),
                     element("model_file", dataPath("arm26/arm26.osim")) + element("coordinates_file", motion) +
                         element("lowpass_cutoff_frequency_for_coordinates", std::to_string(c.cutoff)));
        AnalyzeToolQar tool(file, true);
        // Keeps what the load prints out of the test's own output.
        CoutCapture out;
        tool.loadStatesFromFile(tool.getModel().initSystem());
        EXPECT_EQ(tool.getStatesStorage().getSize(), c.rows) << "cut-off " << c.cutoff;
    }
}

TEST_F(AnalyzeTool, SpeedsFileReplacesDifferentiatedSpeedsAndMustMatchInRows) {
    const std::string motion = dataPath("arm26/arm26_InverseKinematics.mot");
    // Starting from the motion itself gives the speeds file the same times and the same number of
    // rows, as the join row by row requires.
    Storage speeds(motion);
    speeds.multiplyColumn(0, 0.0);
    speeds.multiplyColumn(1, 0.0);
    for (int k = 0; k < 2; ++k) {
        Array<double> column;
        // Reading the column first brings the array to one entry per row, the size that
        // setDataColumn insists on. The values read are then overwritten.
        speeds.getDataColumn(k, column);
        for (int i = 0; i < column.getSize(); ++i) column[i] = 0.5 * (k + 1);  // deg/s
        speeds.setDataColumn(k, column);
    }
    Array<std::string> labels;
    for (const char* l : {"time", "r_shoulder_elev", "r_elbow_flex"}) labels.append(l);
    speeds.setColumnLabels(labels);
    // Marks the file's values as degrees, so the tool has to convert them to radians on loading.
    speeds.setInDegrees(true);
    const std::string speedsFile = _dir.file("speeds.sto");
    ASSERT_TRUE(speeds.print(speedsFile));

    const std::string file =
        settings("speeds", element("model_file", dataPath("arm26/arm26.osim")) + element("coordinates_file", motion) +
                               element("speeds_file", speedsFile));
    AnalyzeToolQar tool(file, true);
    SimTK::State& s = tool.getModel().initSystem();
    tool.loadStatesFromFile(s);
    double u = 0;
    // Column 3 is the second speed, behind two coordinates and the first speed. It was written as
    // 1.0 degree per second and must come back as pi / 180, about 0.01745. Speeds differentiated
    // from the motion would give another number.
    tool.getStatesStorage().getData(7, 2 + 1, u);  // second speed, row 7
    EXPECT_NEAR(u, 1.0 * SimTK::Pi / 180, 1e-12);

    Storage cut(16, "speeds");
    cut.setColumnLabels(labels);
    // Keeps 50 of the 121 rows and then writes over the same speeds file. The tool is not rebuilt:
    // its second load reads the file again and finds the mismatch.
    for (int i = 0; i < 50; ++i) cut.append(*speeds.getStateVector(i));
    ASSERT_TRUE(cut.print(speedsFile));
    try {
        tool.loadStatesFromFile(s);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(),
                  "AnalyzeToolQar.initializeFromFiles: ERROR- The coordinates storage and speeds storage should have the "
                  "same number of rows, but do not.");
        // The fault lies between two files, so the exception names both, the coordinates file
        // first.
        EXPECT_EQ(e.getAboutFiles(), (std::vector<std::string>{tool.getCoordinatesFileName(), speedsFile}));
    }
}

TEST_F(AnalyzeTool, MotionFromMemoryIsConvertedOnACopy) {
    Model arm(dataPath("arm26/arm26.osim"));
    AnalyzeToolQar tool(arm);
    Storage motion(dataPath("arm26/arm26_InverseKinematics.mot"));
    // Copies the motion, so the conversion to radians is done on the copy and the storage read
    // from the file stays in degrees.
    Storage inRadians(motion);
    arm.initSystem();
    arm.getSimbodyEngine().convertDegreesToRadians(inRadians);
    // A snapshot taken after the conversion and before the call, to compare the caller's storage
    // with.
    const Storage before(inRadians);
    // With false the values are taken to be in radians already and come through unscaled. No
    // cut-off is set, so nothing is filtered and row 30 stays row 30.
    tool.setStatesFromMotion(arm.getWorkingState(), inRadians, false);
    double original = 0, kept = 0, state = 0;
    before.getData(30, 1, original);
    inRadians.getData(30, 1, kept);
    // Exact equality is right here, as the caller's table must not have been written at all. The
    // state below is held to a tolerance instead.
    EXPECT_EQ(kept, original);  // the caller's storage is not touched
    tool.getStatesStorage().getData(30, 1, state);
    EXPECT_NEAR(state, original, 1e-9);
}

//----------------------------------------------------------------------------------------------
// The run
//----------------------------------------------------------------------------------------------
TEST_F(AnalyzeTool, RunCallsBeginStepAndEndByRowIndex) {
    const Storage states(dataPath("models/double_pendulum_states.sto"));
    struct Case {
        int first, last;
        std::vector<std::string> expected;
    };
    // Begin belongs to the first row and end to the last, and just the rows between them are
    // stepped. From 3 to 4 there is none in between, and from 3 to 3 not even end is called. The
    // step number is the row's index in the whole history, so the first step after row 3 is number
    // 4 and not 1.
    const std::vector<Case> cases = {
        {3, 3, {"begin"}},
        {3, 4, {"begin", "end"}},
        {3, 6, {"begin", "step 4", "step 5", "end"}},
    };
    for (const Case& c : cases) {
        const std::string file =
            settings("range", pendulumModel() + pendulumStates() +
                                  element("initial_time", IO::FormatRoundTrip(rowTime(states, c.first))) +
                                  element("final_time", IO::FormatRoundTrip(rowTime(states, c.last))));
        AnalyzeToolQar tool(file, true);
        // The record is shared by all runs in the process, so each case starts it afresh.
        RecordingAnalysis::reset();
        CoutCapture out;
        EXPECT_TRUE(tool.run());
        EXPECT_EQ(whats(), c.expected) << "rows " << c.first << " to " << c.last;
        // Results are printed once for a run, even for the range of a single row where end is not
        // called.
        EXPECT_EQ(RecordingAnalysis::prints(), 1);
        const auto& calls = RecordingAnalysis::calls();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            // Call k belongs to row first + k with no row left out or repeated: for rows 3 to 6
            // the four calls have the times of rows 3, 4, 5 and 6.
            EXPECT_EQ(calls[k].time, rowTime(states, c.first + static_cast<int>(k)));
            // The working directory during the run is the settings file's folder, which lets file
            // names in the settings be relative to it. After the run the caller's directory is
            // back.
            EXPECT_EQ(calls[k].cwd, _dir.path());  // the settings file's folder
        }
        EXPECT_EQ(IO::getCwd(), _cwd);
    }
}

TEST_F(AnalyzeTool, AtDebugLevelZeroOnlyTheTwoFlagLinesArePrinted) {
    const std::string file = settings("quiet", pendulumModel() + pendulumStates());
    AnalyzeToolQar tool(file, true);
    {
        CoutCapture out;
        tool.run();
        // The full text is compared, so any additional message at this debug level fails the test.
        EXPECT_EQ(out.text(), "AnalyzeToolQar : plotting = 0\nAnalyzeToolQar : _loadModelAndInput = 1\n");
    }
    tool.setPrintResultFiles(false);
    RecordingAnalysis::reset();
    CoutCapture out;
    // The argument shows up as the plotting flag, 1 instead of 0 in the first line.
    tool.run(true);  // on the default state of the system built by the last run
    EXPECT_EQ(out.text(), "AnalyzeToolQar : plotting = 1\nAnalyzeToolQar : _loadModelAndInput = 1\n");
    // With result files switched off the analyses still run, as the next check shows, but are not
    // asked to print.
    EXPECT_EQ(RecordingAnalysis::prints(), 0);
    EXPECT_FALSE(RecordingAnalysis::calls().empty());
}

TEST_F(AnalyzeTool, ErrorsInTheRunArePrintedOnceAndRethrownWithTheWorkingDirectoryRestored) {
    // namesSettings says whether the error concerns the settings, in which case the exception and
    // the output carry the settings file's path.
    struct Case {
        std::string name, elements, analyses, message;
        int throwAtStep;
        bool namesSettings;
    };
    // The first case fails in the tool, which finds no analyses to run. The second fails inside an
    // analysis, at row 5 of the history, when the run is already under way in another working
    // directory.
    const std::vector<Case> cases = {
        {"noanalyses", pendulumModel() + pendulumStates(), "", "AnalysisTool.run: ERROR- no analyses have been set.",
         -1, true},
        {"refusing", pendulumModel() + pendulumStates(), "<RecordingAnalysis name=\"recorder\"/>",
         "RecordingAnalysis.step: ERROR- refused.", 5, false},
    };
    for (Case c : cases) {
        const std::string file = settings(c.name, c.elements, c.analyses);
        AnalyzeToolQar tool(file, true);
        RecordingAnalysis::throwAtStep() = c.throwAtStep;
        CoutCapture out;
        try {
            tool.run();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), c.message);
            // An exception thrown by an analysis passes through with no file attached; the tool
            // adds its settings file only to the error that is about the settings.
            EXPECT_EQ(e.getAboutFile(), c.namesSettings ? file : "");
        }
        // The error is both printed and thrown again, and printing it at more than one level on
        // the way up would give a count above 1.
        EXPECT_EQ(occurrences(out.text(), c.message), 1) << out.text();
        if (c.namesSettings) {
            EXPECT_EQ(occurrences(out.text(), "    file \"" + file + "\"\n"), 1) << out.text();
        }
        EXPECT_EQ(IO::getCwd(), _cwd) << c.name;
    }

    // Results that cannot be written: the working directory is restored all the same.
    std::ofstream(_dir.file("blocker")) << "a file, not a folder";
    AnalyzeToolQar blocked(settings("blocked", pendulumModel() + pendulumStates() +
                                                   element("results_directory", "blocker/Results")),
                           true);
    CoutCapture out;
    EXPECT_THROW(blocked.run(), Exception);
    EXPECT_EQ(IO::getCwd(), _cwd);
}

TEST_F(AnalyzeTool, StateCountMismatchNamesTheStatesFileAndTheModel) {
    Storage narrow(dataPath("models/double_pendulum_states.sto"));
    // Takes the first three state columns of a table that has four, one fewer than the model's
    // states.
    Storage three(narrow, 0, 3);
    for (const std::string& statesFile : {std::string("pendulum.sto"), std::string("")}) {
        // With false nothing is loaded, so the states file named here need not exist. Its name
        // only reaches the error message, word for word; the states themselves are set in memory
        // below.
        AnalyzeToolQar tool(settings("narrow", pendulumModel() + element("states_file", statesFile)), false);
        Model model(dataPath("models/double_pendulum.osim"));
        tool.setModel(model);
        tool.setStatesStorage(three);
        CoutCapture out;
        try {
            tool.run();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), "AnalyzeToolQar.verifyControlsStates: ERROR- Number of states in " + statesFile +
                                          " doesn't match number of states in model double_pendulum.");
        }
        EXPECT_EQ(IO::getCwd(), _cwd);
    }
}

TEST_F(AnalyzeTool, ToolBuiltInCodeRunsInTheCallersWorkingDirectory) {
    Model model(dataPath("models/double_pendulum.osim"));
    AnalyzeToolQar tool(model);
    // Handed to the model by the next line and not deleted here. The test needs no pointer to read
    // the results, as the record is kept by the class.
    RecordingAnalysis* recorder = new RecordingAnalysis(&model);
    model.addAnalysis(recorder);
    recorder->setModel(model);
    Storage states(dataPath("models/double_pendulum_states.sto"));
    tool.setStatesStorage(states);
    // The range is set in code, in place of the initial_time and final_time elements of a settings
    // file.
    tool.setInitialTime(0);
    tool.setFinalTime(0.5);
    tool.setPrintResultFiles(false);
    CoutCapture out;
    tool.run();
    ASSERT_FALSE(RecordingAnalysis::calls().empty());
    // A tool without a settings file has no folder to change to, so the analyses see the directory
    // the caller was in.
    for (const Call& c : RecordingAnalysis::calls()) EXPECT_EQ(c.cwd, _cwd);
}

TEST_F(AnalyzeTool, NoModelIsAnError) {
    AnalyzeToolQar tool;
    CoutCapture out;
    try {
        tool.run();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), "ERROR- A model has not been set.");
    }
    // The missing model is found before the two flag lines are printed, so the error, set off by
    // an empty line, is the whole output.
    EXPECT_EQ(out.text(), "\nERROR- A model has not been set.\n");
}

TEST_F(AnalyzeTool, MessagesAtDebugLevelOne) {
    // At level 1 the tool also reports what it loads and runs. The level is shared by the whole
    // process, and TearDown sets it back to 0.
    Object::setDebugLevel(1);
    const std::string motion = dataPath("arm26/arm26_InverseKinematics.mot");
    AnalyzeToolQar tool(settings("loud", element("model_file", dataPath("arm26/arm26.osim")) +
                                             element("coordinates_file", motion) +
                                             element("lowpass_cutoff_frequency_for_coordinates", "6") +
                                             element("initial_time", "0") + element("final_time", "1")),
                        true);
    CoutCapture out;
    tool.run();
    const std::string text = out.text();
    EXPECT_NE(text.find("Running analyze tool loud.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nLoading coordinates from file " + motion + ".\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nLow-pass filtering coordinates data with a cutoff frequency of 6...\n\n"),
              std::string::npos);
    // The motion has 121 rows from 0 to 1, a step of 1/120. Padding adds 60 rows at either end,
    // 60/120 = 0.5 time units, so the filtered history has 241 rows from -0.5 to 1.5.
    EXPECT_NE(text.find("Found 241 state vectors with time stamps ranging from -0.5 to 1.5"), std::string::npos)
        << text;
    // The rows of the filtered history do not fall exactly on 0 and 1. The run uses the rows at or
    // just before the requested times, and the message gives the times of those rows.
    EXPECT_NE(text.find("Executing the analyses from -2e-07 to 0.999999...\n"), std::string::npos) << text;

    // The states file and speeds file paths, and a motion held in memory.
    const std::string statesFile = _dir.file("arm_states.sto");
    // Uses the history formed by the run above, padding included, so the file holds 241 rows
    // again.
    ASSERT_TRUE(tool.getStatesStorage().print(statesFile));
    AnalyzeToolQar fromStates(settings("loudstates", element("model_file", dataPath("arm26/arm26.osim")) +
                                                         element("states_file", statesFile)),
                              true);
    CoutCapture statesOut;
    fromStates.loadStatesFromFile(fromStates.getModel().initSystem());
    // A states file is taken as it is: the text has no line about filtering.
    EXPECT_EQ(statesOut.text(), "\nLoading states from file " + statesFile +
                                    ".\nFound 241 state vectors with time stamps ranging from -0.5 to 1.5.\n");

    const std::string speedsFile = _dir.file("arm_speeds.sto");
    // The motion itself serves as speeds file. Its rows are bound to match those of the
    // coordinates, and its values do not matter, since just the messages are checked.
    ASSERT_TRUE(Storage(motion).print(speedsFile));
    tool.setSpeedsFileName(speedsFile);
    // Switches the filter off, so nothing is padded and the next message counts the 121 rows of
    // the file.
    tool.setLowpassCutoffFrequency(-1);
    CoutCapture speedsOut;
    tool.loadStatesFromFile(tool.getModel().initSystem());
    EXPECT_EQ(speedsOut.text(), "\nLoading coordinates from file " + motion + ".\n\nLoading speeds from file " +
                                    speedsFile + ".\nFound 121 state vectors with time stamps ranging from 0 to 1.\n");

    tool.setLowpassCutoffFrequency(6);
    CoutCapture motionOut;
    // A motion in memory is announced by another line, as there is no file to name, and no line
    // with the number of state vectors follows.
    tool.setStatesFromMotion(tool.getModel().getWorkingState(), Storage(motion), true);
    EXPECT_EQ(motionOut.text(), "\nCreating states from motion storage\n"
                                "\nLow-pass filtering coordinates data with a cutoff frequency of 6...\n");
}

//----------------------------------------------------------------------------------------------
// End to end on real files
//----------------------------------------------------------------------------------------------
namespace {

/** The kinematics result of a run, read back. */
Storage kinematicsQ(const TempDir& dir, const std::string& toolName) {
    // Results land in the folder Results beside the settings file, under the tool's name followed
    // by the analysis's.
    return Storage(dir.file("Results/" + toolName + "_Kinematics_q.sto"));
}

/** Checks every recorded row against the input motion at the same time (unfiltered runs). */
void expectInputCoordinates(const Storage& result, const Storage& motion, const Model& model, int expectedRows) {
    // The count is checked first, since the loop below would pass without a single comparison on
    // an empty result.
    ASSERT_EQ(result.getSize(), expectedRows);
    const CoordinateSet& coordinates = model.getCoordinateSet();
    for (int i = 0; i < result.getSize(); ++i) {
        const double t = rowTime(result, i);
        const int row = motion.findIndex(t);
        // findIndex gives the row at or before t, however far away it is. This makes sure that it
        // is the matching row and not a neighbour.
        ASSERT_NEAR(rowTime(motion, row), t, 1e-7);
        for (int k = 0; k < coordinates.getSize(); ++k) {
            const Coordinate& c = *coordinates[k];
            // Columns are looked up by name in both files, so their order may differ between the
            // motion and the result.
            const int in = motion.getStateIndex(c.getName());
            const int out = result.getStateIndex(c.getName());
            ASSERT_GE(in, 0) << c.getName();
            ASSERT_GE(out, 0) << c.getName();
            double expected = 0, got = 0;
            motion.getData(row, in, expected);
            result.getData(i, out, got);
            // A clamped coordinate is held to its range, so the expected value is cut to that
            // range too. The range is in radians for rotations while the files are in degrees: an
            // upper limit of pi / 2 becomes 90, and an input of 95 is then expected as 90. Other
            // coordinates are compared without scaling.
            if (c.getClamped()) {
                const double f = c.getMotionType() == Coordinate::Rotational ? 180 / SimTK::Pi : 1.0;
                expected = std::min(std::max(expected, c.getRangeMin() * f), c.getRangeMax() * f);
            }
            EXPECT_NEAR(got, expected, 2e-6) << c.getName() << " at " << t;
        }
    }
}

}  // namespace

TEST_F(AnalyzeTool, GaitTrialFromCoordinatesWithGroundReactionsAndFromItsStatesFile) {
    const std::string motionFile = dataPath("subject01_walk/subject01_walk1_ik.mot");
    const Storage motion(motionFile);
    const std::string common = element("model_file", dataPath("subject01_walk/subject01.osim")) +
                               element("external_loads_file", dataPath("subject01_walk/subject01_walk1_grf.xml")) +
                               element("initial_time", "0.6") + element("final_time", "0.9") +
                               element("results_directory", "Results");
    // The recorder runs beside the kinematics, so the number of rows stepped can be counted apart
    // from the rows written to the result file.
    const std::string kinematics = "<Kinematics name=\"Kinematics\"><in_degrees>true</in_degrees></Kinematics>"
                                   "<RecordingAnalysis name=\"recorder\"/>";
    // Both end rows belong to the run, hence the 1 added to the difference.
    const int rows = motion.findIndex(0.9) - motion.findIndex(0.6) + 1;

    AnalyzeToolQar tool(settings("gait", common + element("coordinates_file", motionFile), kinematics), true);
    {
        CoutCapture out;
        ASSERT_TRUE(tool.run());
        EXPECT_EQ(occurrences(out.text(), "AnalyzeToolQar : plotting = 0\n"), 1);
        EXPECT_EQ(occurrences(out.text(), "AnalyzeToolQar : _loadModelAndInput = 1\n"), 1);
    }
    // Begin, the steps and end together make one call for each row of the range.
    EXPECT_EQ(static_cast<int>(RecordingAnalysis::calls().size()), rows);
    expectInputCoordinates(kinematicsQ(_dir, "gait"), motion, tool.getModel(), rows);

    // The same history written as a states file gives the same kinematics.
    const std::string statesFile = _dir.file("gait_states.sto");
    // Writes out the states that the first run formed from the coordinates. The second tool reads
    // them in place of the motion file and has to arrive at the same result.
    ASSERT_TRUE(tool.getStatesStorage().print(statesFile));
    AnalyzeToolQar fromStates(settings("gaitstates", common + element("states_file", statesFile), kinematics), true);
    CoutCapture out;
    ASSERT_TRUE(fromStates.run());
    expectInputCoordinates(kinematicsQ(_dir, "gaitstates"), motion, fromStates.getModel(), rows);

    // Filtered at 6 Hz: every row of the range on the resampled grid is stepped.
    RecordingAnalysis::reset();
    AnalyzeToolQar filtered(settings("gaitfiltered",
                                     common + element("coordinates_file", motionFile) +
                                         element("lowpass_cutoff_frequency_for_coordinates", "6"),
                                     kinematics),
                            true);
    ASSERT_TRUE(filtered.run());
    Storage& history = filtered.getStatesStorage();
    // The expected number comes from the filtered history and not from the motion, whose rows are
    // spaced differently.
    const int filteredRows = history.findIndex(0.9) - history.findIndex(0.6) + 1;
    EXPECT_EQ(static_cast<int>(RecordingAnalysis::calls().size()), filteredRows);
    EXPECT_EQ(kinematicsQ(_dir, "gaitfiltered").getSize(), filteredRows);
}

TEST_F(AnalyzeTool, ArmWithItsMotion) {
    const std::string motionFile = dataPath("arm26/arm26_InverseKinematics.mot");
    const Storage motion(motionFile);
    // The Kinematics element leaves in_degrees out, so comparing its result with a motion in
    // degrees also relies on the default of that setting.
    AnalyzeToolQar tool(settings("arm",
                                 element("model_file", dataPath("arm26/arm26.osim")) +
                                     element("coordinates_file", motionFile) + element("initial_time", "0") +
                                     element("final_time", "1") + element("results_directory", "Results"),
                                 "<Kinematics name=\"Kinematics\"/>"),
                        true);
    CoutCapture out;
    ASSERT_TRUE(tool.run());
    expectInputCoordinates(kinematicsQ(_dir, "arm"), motion, tool.getModel(), 121);
}

TEST_F(AnalyzeTool, EmbeddedExampleRecoversItsClosedFormMotion) {
    // The example is run from a copy in the temporary folder, so its results are not written into
    // the source tree.
    for (const char* name : {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"})
        std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/examples/" + name, _dir.file(name));
    IO::chDir(_dir.path());  // the example names its files relative to its folder
    AnalyzeToolQar tool("planar_leg_setup.xml", true);
    CoutCapture out;
    ASSERT_TRUE(tool.run());
    const Storage q(_dir.file("Results/planar_leg_Kinematics_q.sto"));
    const Storage u(_dir.file("Results/planar_leg_Kinematics_u.sto"));
    // Makes sure that the loop below has rows to compare.
    ASSERT_GT(q.getSize(), 150);
    // The angular frequency of a 0.8 Hz motion, about 5.03 radians per second.
    const double w = 2 * SimTK::Pi * 0.8;
    for (int i = 0; i < q.getSize(); ++i) {
        const double t = rowTime(q, i);
        double hip = 0, knee = 0, hipSpeed = 0;
        q.getData(i, 0, hip);
        q.getData(i, 1, knee);
        u.getData(i, 0, hipSpeed);
        // Filtered at 6 Hz, a 0.8 Hz motion passes all but unchanged (the padded ends leave a trace).
        EXPECT_NEAR(hip, 30 * std::sin(w * t), 0.02) << t;
        EXPECT_NEAR(knee, -45 + 35 * std::cos(w * t), 0.02) << t;
        // The time derivative of the hip angle, 30 w cos(w t), with a peak of about 151 degrees
        // per second. The speeds were not in the input, so this checks the differentiation, with a
        // wider tolerance than for the angles.
        EXPECT_NEAR(hipSpeed, 30 * w * std::cos(w * t), 0.05) << t;
    }
}
