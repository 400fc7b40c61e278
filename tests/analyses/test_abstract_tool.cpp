// Tools read from settings files: the shared settings under their 2.x names, the model loaded
// relative to the settings file, the tool's analyses joining the model, a driver stepping them
// through recorded states, and the results printed into a folder that did not exist.
#include <gtest/gtest.h>

#include <Simbody.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OpenSim/Analyses/Kinematics.h"
#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/AbstractTool.h"
#include "OpenSim/Simulation/Model/AnalysisSet.h"
#include "OpenSim/Simulation/Model/ForceSet.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::writeFile;
namespace fs = std::filesystem;

namespace {

// The least a tool needs: its type name and a run.
class TrialTool : public AbstractTool {
public:
    // The type name given here is also the name of the root element in toolDocument, so the
    // default fits the documents these tests write.
    explicit TrialTool(const std::string& type = "TrialTool") { setType(type); }
    // The base constructor is passed false and the reading is left to the explicit
    // updateFromXMLNode call, which comes after setType so that the type name is in place when the
    // settings are read. As the reading happens during construction, a bad analysis in the file
    // shows up as an exception from this constructor.
    TrialTool(const std::string& fileName, const std::string& type) : AbstractTool(fileName, false) {
        setType(type);
        updateFromXMLNode();
    }
    Object* copy() const override { return new TrialTool(*this); }
    // Nothing is run here; the tests that need stepping do it themselves through drive().
    bool run() override { return true; }
};

/** The double pendulum's model file, named relative to folder. */
std::string pendulumRelativeTo(const std::string& folder) {
    // The path is relative to folder and not to the working directory, so a tool that resolved it
    // from the wrong place would fail to find the model. fs::relative gives an empty path when the
    // two have no common root, such as different drives.
    return fs::relative(torvane_test::dataPath("models/double_pendulum.osim"), folder).string();
}

// The arguments are pasted in unescaped: analyses must be whole elements that can stand inside
// objects, and extra whole elements that can stand beside model_file. The blanks around the file
// names are deliberate, since the tests expect the model's name back without them.
std::string toolDocument(const std::string& modelFile, const std::string& analyses,
                         const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
           "<TrialTool name=\"trial\">\n"
           "  <model_file> " + modelFile + " </model_file>\n" + extra +
           "  <AnalysisSet name=\"Analyses\"><objects>" + analyses + "</objects><groups/></AnalysisSet>\n"
           "  <external_loads_file> Unassigned </external_loads_file>\n"
           "</TrialTool>\n</OpenSimDocument>\n";
}

/** What a tool's run does with its states, by hand: every row from first to last posed, realized
 * to velocities and handed to the model's analyses. */
void drive(Model& model, const Storage& states, int first, int last) {
    // This is a reference, so the loop below overwrites the one state that initSystem returned.
    // The model's forces and analyses have to be in place before this call.
    SimTK::State& s = model.initSystem();
    AnalysisSet& analyses = model.getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) analyses.get(i).setStatesStore(states);
    for (int i = first; i <= last; ++i) {
        states.getTime(i, s.updTime());
        // The row is copied straight over the state's Y vector, so the file's columns must be in
        // the order of Y: for the double pendulum NY is 4, two coordinates and then two speeds.
        // Writing the time and Y drops the state's realized stage, which is why realize is
        // repeated for each row.
        states.getData(i, s.getNY(), &s.updY()[0]);
        model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
        // For rows 0 to 6 this gives begin at 0, step at 1 to 5 and end at 6. A single row (first
        // equal to last) gets begin and no end. The row number doubles as the step number, which
        // is what step_interval is measured against.
        if (i == first)
            analyses.begin(s);
        else if (i == last)
            analyses.end(s);
        else
            analyses.step(s, i);
    }
}

// GoogleTest allows one stdout capture at a time, so f must not start another. Text written to
// stderr is not in the result.
std::string captureStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(AbstractTool, DefaultSettings) {
    TrialTool tool;
    // With no file read the names are empty strings, not the word "Unassigned" that settings files
    // use.
    EXPECT_EQ(tool.getModelFilename(), "");
    EXPECT_TRUE(tool.getReplaceForceSet());
    EXPECT_EQ(tool.getForceSetFiles().getSize(), 0);
    EXPECT_EQ(tool.getResultsDir(), "./");
    EXPECT_EQ(tool.getOutputPrecision(), 8);
    EXPECT_EQ(tool.getInitialTime(), 0.0);
    EXPECT_EQ(tool.getFinalTime(), 1.0);
    EXPECT_FALSE(tool.getSolveForEquilibrium());
    EXPECT_EQ(tool.getMaximumNumberOfSteps(), 20000);
    EXPECT_EQ(tool.getMaxDT(), 1.0);
    EXPECT_EQ(tool.getMinDT(), 1.0e-8);
    EXPECT_EQ(tool.getExternalLoadsFileName(), "");
    EXPECT_EQ(tool.getAnalysisSet().getSize(), 0);
    EXPECT_EQ(tool.getAnalysisSet().getName(), "Analyses");
    EXPECT_FALSE(tool.hasModel());
    // getModel returns a reference and has no null to give back, so a tool without a model throws;
    // hasModel is the way to ask first.
    EXPECT_THROW(tool.getModel(), Exception);
    // The base's name is accepted although setType gave the tool the type "TrialTool".
    EXPECT_TRUE(tool.isKindOf("AbstractTool"));
}

TEST(AbstractTool, ReadsEverySharedSettingUnderItsName) {
    torvane_test::TempDir dir;
    // The values are chosen to differ from those checked in DefaultSettings, for example 12
    // against 8 for the precision and 300 against 20000 for the steps, so a setting that was
    // silently skipped would still show its default and fail.
    const std::string file = writeFile(dir.file("setup.xml"), toolDocument("m.osim",
        "<Kinematics name=\"kin\"><step_interval>2</step_interval><coordinates>q2</coordinates></Kinematics>",
        "  <replace_force_set> false </replace_force_set>\n"
        "  <force_set_files> a.xml b.xml </force_set_files>\n"
        "  <results_directory> out/run </results_directory>\n"
        "  <output_precision> 12 </output_precision>\n"
        "  <initial_time> 0.25 </initial_time>\n"
        "  <final_time> 1.75 </final_time>\n"
        "  <solve_for_equilibrium_for_auxiliary_states> true </solve_for_equilibrium_for_auxiliary_states>\n"
        "  <maximum_number_of_integrator_steps> 300 </maximum_number_of_integrator_steps>\n"
        "  <maximum_integrator_step_size> 0.5 </maximum_integrator_step_size>\n"
        "  <minimum_integrator_step_size> 1e-6 </minimum_integrator_step_size>\n"
        "  <integrator_error_tolerance> 1e-4 </integrator_error_tolerance>\n"
        "  <ControllerSet name=\"Controllers\"><objects/><groups/></ControllerSet>\n"));
    // The tool is built inside the lambda so that warnings printed while reading are captured; the
    // pointer lets it outlive the lambda.
    std::unique_ptr<TrialTool> tool;
    const std::string out = captureStdout([&] { tool = std::make_unique<TrialTool>(file, "TrialTool"); });
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;  // every element has its setting
    EXPECT_EQ(tool->getName(), "trial");
    EXPECT_EQ(tool->getModelFilename(), "m.osim");
    EXPECT_FALSE(tool->getReplaceForceSet());
    ASSERT_EQ(tool->getForceSetFiles().getSize(), 2);
    // The list is split at blanks, so " a.xml b.xml " gives two entries with no padding.
    EXPECT_EQ(tool->getForceSetFiles()[1], "b.xml");
    EXPECT_EQ(tool->getResultsDir(), "out/run");
    EXPECT_EQ(tool->getOutputPrecision(), 12);
    EXPECT_EQ(tool->getInitialTime(), 0.25);
    EXPECT_EQ(tool->getFinalTime(), 1.75);
    EXPECT_TRUE(tool->getSolveForEquilibrium());
    EXPECT_EQ(tool->getMaximumNumberOfSteps(), 300);
    EXPECT_EQ(tool->getMaxDT(), 0.5);
    EXPECT_EQ(tool->getMinDT(), 1e-6);
    EXPECT_EQ(tool->getErrorTolerance(), 1e-4);
    // The word is kept as written rather than turned into an empty name; createExternalLoads is
    // what treats it as no file.
    EXPECT_EQ(tool->getExternalLoadsFileName(), "Unassigned");
    ASSERT_EQ(tool->getAnalysisSet().getSize(), 1);
    const Analysis& kin = tool->getAnalysisSet().get(0);
    EXPECT_EQ(kin.getType(), "Kinematics");
    EXPECT_EQ(kin.getName(), "kin");
    EXPECT_EQ(kin.getStepInterval(), 2);

    // Written back and read again, the tool is the same.
    tool->print(dir.file("again.xml"));
    TrialTool again(dir.file("again.xml"), "TrialTool");
    EXPECT_TRUE(again == *tool);
    // The analysis is looked up by itself as well, so the round trip does not rest on what the
    // comparison operator covers.
    EXPECT_EQ(again.getAnalysisSet().get(0).getName(), "kin");

    // A copy has the settings and analyses of its own.
    TrialTool copy(*tool);
    EXPECT_TRUE(copy == *tool);
    // Different addresses show that the analysis was duplicated and is not shared between the two
    // tools.
    EXPECT_NE(&copy.getAnalysisSet().get(0), &tool->getAnalysisSet().get(0));
}

TEST(AbstractTool, ReadsTheExampleSettingsFile) {
    const std::string example = std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_setup.xml";
    // GTEST_SKIP leaves the test at once, so a source tree without the example is reported as
    // skipped and not as failed.
    if (!IO::FileExists(example)) GTEST_SKIP() << "no example settings file";
    // The example also names the plug-in's inverse dynamics analysis, which this layer does not
    // know: a copy without it.
    std::ifstream in(example);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto b = text.find("<InverseDynamicAnalysisQar");
    const std::string closing = "</InverseDynamicAnalysisQar>";
    // The count runs from the opening tag through the end of the closing one. With b at 100 and
    // the closing tag, 28 characters long, at 400, it is 400 + 28 - 100 = 328 characters. The
    // search starts at b so that it finds the end tag that follows this start tag.
    if (b != std::string::npos) text.erase(b, text.find(closing) + closing.size() - b);
    torvane_test::TempDir dir;
    const std::string file = writeFile(dir.file("planar_leg_setup.xml"), text);
    std::unique_ptr<TrialTool> tool;
    const std::string out = captureStdout([&] { tool = std::make_unique<TrialTool>(file, "AnalyzeToolQar"); });
    // The analyze tool's own settings are not the base's; nothing else may go unread.
    for (std::size_t at = out.find("unknown element"); at != std::string::npos; at = out.find("unknown element", at + 1)) {
        // The slice runs from the words "unknown element" to the end of that output line. If no
        // newline follows, the count is huge and substr cuts it to the rest of the text.
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_TRUE(line.find("coordinates_file") != std::string::npos ||
                    line.find("lowpass_cutoff_frequency_for_coordinates") != std::string::npos) << line;
    }
    EXPECT_EQ(tool->getModelFilename(), "planar_leg.osim");
    EXPECT_EQ(tool->getResultsDir(), "Results");
    EXPECT_EQ(tool->getOutputPrecision(), 8);
    EXPECT_EQ(tool->getInitialTime(), 0.2);
    EXPECT_EQ(tool->getFinalTime(), 2.2);
    ASSERT_EQ(tool->getAnalysisSet().getSize(), 1);
    EXPECT_EQ(tool->getAnalysisSet().get(0).getType(), "Kinematics");
    EXPECT_EQ(tool->getAnalysisSet().get(0).getStartTime(), 0.2);
}

TEST(AbstractTool, ModelFileIsTakenFromTheSettingsFilesFolder) {
    torvane_test::TempDir dir;
    // The settings file gets a subfolder of its own, and the model path written into it is
    // relative to that subfolder.
    fs::create_directory(dir.file("setup"));
    const std::string file = writeFile(dir.file("setup/tool.xml"),
                                       toolDocument(pendulumRelativeTo(dir.file("setup")), "<Kinematics/>"));
    TrialTool tool(file, "TrialTool");
    tool.loadModel(file);  // the working directory is not the settings file's folder
    ASSERT_TRUE(tool.hasModel());
    Model& model = tool.getModel();
    EXPECT_EQ(model.getCoordinateSet().getSize(), 2);
    // Loaded, the model has none of the tool's analyses yet; setModel adds copies bound to it.
    EXPECT_EQ(model.getAnalysisSet().getSize(), 0);
    // The model passed in is the one the tool already holds, so the reference taken above stays
    // good. It must not be used after the tool is gone, because the next call makes the tool the
    // owner.
    tool.setModel(model);
    tool.setToolOwnsModel(true);
    ASSERT_EQ(model.getAnalysisSet().getSize(), 1);
    const Analysis& joined = model.getAnalysisSet().get(0);
    EXPECT_NE(&joined, &tool.getAnalysisSet().get(0));
    EXPECT_EQ(joined.getModel(), &model);
    // The tool's own analysis stays unbound and acts as a template; the copy in the model is the
    // one that points to it.
    EXPECT_EQ(tool.getAnalysisSet().get(0).getModel(), nullptr);
    // Setting the same model again replaces the copies rather than adding more.
    tool.setModel(model);
    // One analysis in the tool and two setModel calls still give a count of 1, not 2.
    EXPECT_EQ(model.getAnalysisSet().getSize(), 1);
}

TEST(AbstractTool, MissingModelAndUnknownAnalysisAreErrorsNamingThem) {
    torvane_test::TempDir dir;
    const std::string missing = writeFile(dir.file("missing.xml"), toolDocument("nowhere/leg.osim", ""));
    TrialTool tool(missing, "TrialTool");
    try {
        tool.loadModel(missing);
        // ADD_FAILURE records the failure without throwing, so it does not land in the catch block
        // below. The try form is used in place of EXPECT_THROW because the message is examined
        // too.
        ADD_FAILURE() << "no error for a missing model file";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("nowhere/leg.osim"), std::string::npos) << e.getMessage();
    }
    // A failed load leaves the tool as it was, with no model attached.
    EXPECT_FALSE(tool.hasModel());

    // The model_file element here holds nothing but blanks. Loading is expected to throw, not to
    // return quietly without a model.
    const std::string empty = writeFile(dir.file("empty.xml"), toolDocument("", ""));
    TrialTool noModel(empty, "TrialTool");
    EXPECT_THROW(noModel.loadModel(empty), Exception);

    // The unknown type comes after a valid one. The error is raised while the settings are read,
    // before any model is loaded, so m.osim need not exist.
    const std::string unknown = writeFile(dir.file("unknown.xml"),
                                          toolDocument("m.osim", "<Kinematics/><InverseTrickery name=\"x\"/>"));
    try {
        TrialTool bad(unknown, "TrialTool");
        ADD_FAILURE() << "no error for an unregistered analysis type";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("InverseTrickery"), std::string::npos) << e.getMessage();
        EXPECT_NE(e.getMessage().find(unknown), std::string::npos) << e.getMessage();
    }
}

TEST(AbstractTool, StepsKinematicsAndPrintsIntoANewResultsFolder) {
    const Storage states(torvane_test::dataPath("models/double_pendulum_states.sto"));
    // drive() reads rows 0 to 6, so at least seven rows must be there; ASSERT stops the test
    // before a short file is indexed past its end.
    ASSERT_GE(states.getSize(), 7);
    struct Case {
        std::string analysis;
        std::vector<int> rows;             // rows of the states file recorded (driver: rows 0 to 6)
        std::vector<std::string> columns;  // coordinates recorded
        bool degrees;
    };
    // With step_interval 3, the steps at rows 1, 2, 4 and 5 leave no record, and rows 0, 3 and 6
    // remain. The third case drops q1, so q2 moves to the first data column of the results.
    const Case cases[] = {
        {"<Kinematics/>", {0, 1, 2, 3, 4, 5, 6}, {"q1", "q2"}, true},
        {"<Kinematics><step_interval>3</step_interval><in_degrees>false</in_degrees></Kinematics>",
         {0, 3, 6}, {"q1", "q2"}, false},
        {"<Kinematics><coordinates> q2 </coordinates></Kinematics>", {0, 1, 2, 3, 4, 5, 6}, {"q2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analysis);
        torvane_test::TempDir dir;
        const std::string file = writeFile(dir.file("tool.xml"), toolDocument(pendulumRelativeTo(dir.path()), c.analysis));
        TrialTool tool(file, "TrialTool");
        tool.loadModel(file);
        // The order matters: the model is loaded, its forces are settled, the analyses join it,
        // and then initSystem inside drive() builds the system from the result.
        tool.updateModelForces(tool.getModel(), file);
        tool.setModel(tool.getModel());
        tool.setToolOwnsModel(true);
        Model& model = tool.getModel();
        drive(model, states, 0, 6);

        const std::string results = dir.file("results/kinematics");
        // Neither level of results/kinematics exists yet, so printResults has to create both.
        ASSERT_FALSE(IO::FileExists(results));
        // With -1.0 as the interval the rows come out as they were recorded, without resampling,
        // which is what the size check below relies on. The file names are made of the base name,
        // the analysis name and the quantity.
        tool.printResults("trial", results, -1.0, ".sto");

        const Storage q(results + "/trial_Kinematics_q.sto");
        const Storage u(results + "/trial_Kinematics_u.sto");
        const Storage udot(results + "/trial_Kinematics_dudt.sto");
        for (const Storage* table : {&q, &u, &udot}) {
            ASSERT_EQ(table->getSize(), static_cast<int>(c.rows.size()));
            // The labels include the time column, hence one more than the coordinates, and the
            // coordinate labels start at index 1.
            ASSERT_EQ(table->getColumnLabels().getSize(), static_cast<int>(c.columns.size()) + 1);
            for (std::size_t k = 0; k < c.columns.size(); ++k)
                EXPECT_EQ(table->getColumnLabels()[static_cast<int>(k) + 1], c.columns[k]);
        }
        // The states file is in radians; this factor takes its values to the unit the analysis
        // recorded, and dividing by it takes them back.
        const double scale = c.degrees ? 180.0 / SimTK::Pi : 1.0;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const int row = static_cast<int>(r);
            double t = 0, tState = 0;
            q.getTime(row, t);
            states.getTime(c.rows[r], tState);
            EXPECT_NEAR(t, tState, 1e-8);
            for (std::size_t k = 0; k < c.columns.size(); ++k) {
                const int column = static_cast<int>(k);
                // Labels count time as column 0 while getData counts from the first data column.
                // For q2 the label index is 2 and the data column 1.
                const int stateColumn = states.getColumnLabels().findIndex(c.columns[k]) - 1;
                double qFile = 0, uFile = 0, qRecorded = 0, uRecorded = 0;
                states.getData(c.rows[r], stateColumn, qFile);
                // The two speeds follow the two coordinates, so the speed of q2, whose data column
                // is 1, is in column 3. The offset holds for a model with exactly two coordinates.
                states.getData(c.rows[r], stateColumn + 2, uFile);
                q.getData(row, column, qRecorded);
                u.getData(row, column, uRecorded);
                EXPECT_NEAR(qRecorded, scale * qFile, 1e-7);
                EXPECT_NEAR(uRecorded, scale * uFile, 1e-7);
            }
        }

        // The accelerations are those of the pendulum under gravity: with them, Simbody's inverse
        // dynamics leaves no residual force.
        if (c.columns.size() == 2) {
            // This check needs an acceleration for both mobilities, so the case that records q2
            // alone is passed over. A fresh default state is filled from the file, independently
            // of the one drive() used.
            SimTK::State s = model.getMultibodySystem().getDefaultState();
            for (std::size_t r = 0; r < c.rows.size(); ++r) {
                states.getData(c.rows[r], s.getNY(), &s.updY()[0]);
                // The force arrays fetched below for Stage::Dynamics can be read once the state is
                // realized that far.
                model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
                SimTK::Vector a(2);
                for (int k = 0; k < 2; ++k) {
                    udot.getData(static_cast<int>(r), k, a[k]);
                    // Simbody works in radians, so accelerations recorded in degrees are converted
                    // back before use.
                    a[k] /= scale;
                }
                SimTK::Vector residual;
                // The residual is the generalized force still needed to produce the accelerations
                // a under the applied forces. It vanishes when a is what those forces cause, so a
                // wrong sign, unit or column in the recorded table would show up here.
                model.getMatterSubsystem().calcResidualForceIgnoringConstraints(
                    s, model.getMultibodySystem().getMobilityForces(s, SimTK::Stage::Dynamics),
                    model.getMultibodySystem().getRigidBodyForces(s, SimTK::Stage::Dynamics), a, residual);
                EXPECT_LT(residual.normInf(), 1e-6) << "row " << c.rows[r];
            }
        }
    }
}

TEST(AbstractTool, ForceSetFilesAddToOrReplaceTheModelsForces) {
    torvane_test::TempDir dir;
    writeFile(dir.file("extra_forces.xml"),
              "<OpenSimDocument Version=\"20302\"><ForceSet name=\"extra\"><objects>"
              "<CoordinateActuator name=\"extra_q1\"><isDisabled>false</isDisabled></CoordinateActuator>"
              "</objects><groups/></ForceSet></OpenSimDocument>");
    // Both turns rewrite the same tool.xml, so the replace flag is the one difference between
    // them.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "add");
        const std::string file = writeFile(dir.file("tool.xml"), toolDocument(pendulumRelativeTo(dir.path()), "",
            std::string("  <replace_force_set>") + (replace ? "true" : "false") + "</replace_force_set>\n"
            "  <force_set_files> extra_forces.xml </force_set_files>\n"));
        TrialTool tool(file, "TrialTool");
        tool.loadModel(file);
        tool.setToolOwnsModel(true);
        Model& model = tool.getModel();
        // The count is taken before updateModelForces, which changes the set in place.
        const int before = model.getForceSet().getSize();
        ForceSet kept;
        tool.updateModelForces(model, file, &kept);
        const ForceSet& forces = model.getForceSet();
        // If the model came with 2 forces, adding gives 3 and replacing gives 1. Either way the
        // force from the file is last, which the next check uses.
        ASSERT_EQ(forces.getSize(), replace ? 1 : before + 1);
        EXPECT_EQ(forces.get(forces.getSize() - 1).getName(), "extra_q1");
        // The set passed as third argument receives the model's earlier forces that stay in use:
        // all of them when adding, none when replacing.
        EXPECT_EQ(kept.getSize(), replace ? 0 : before);
    }

    // No replace_force_set is written, so the default of true applies. That makes the count check
    // at the end stricter: the old forces must not be dropped before the new file has been found.
    const std::string bad = writeFile(dir.file("bad.xml"), toolDocument(pendulumRelativeTo(dir.path()), "",
        "  <force_set_files> absent_forces.xml </force_set_files>\n"));
    TrialTool tool(bad, "TrialTool");
    tool.loadModel(bad);
    tool.setToolOwnsModel(true);
    const int before = tool.getModel().getForceSet().getSize();
    try {
        tool.updateModelForces(tool.getModel(), bad);
        ADD_FAILURE() << "no error for a missing force set file";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("absent_forces.xml"), std::string::npos) << e.getMessage();
    }
    EXPECT_EQ(tool.getModel().getForceSet().getSize(), before);
}

TEST(AbstractTool, OwnsItsModelOnlyWhenTold) {
    // The flag is held by reference and lives outside the model, so it can still be read once the
    // model has been destroyed.
    struct WatchedModel : Model {
        WatchedModel(const std::string& file, bool& deleted) : Model(file), _deleted(deleted) {}
        ~WatchedModel() override { _deleted = true; }
        bool& _deleted;
    };
    const std::string file = torvane_test::dataPath("models/double_pendulum.osim");
    bool deleted = false;
    // The model is held by a bare pointer because its deletion is what is being tested: the first
    // block must leave it alive and the second must delete it.
    auto* model = new WatchedModel(file, deleted);
    {
        TrialTool tool;
        tool.getAnalysisSet().append(new Kinematics());
        tool.setModel(*model);
        TrialTool copy(tool);
        // Copying a tool shares the model and does not duplicate it. Neither tool owns it here, so
        // both can be destroyed at the end of the block without touching it.
        EXPECT_EQ(&copy.getModel(), model);
        EXPECT_FALSE(copy.getToolOwnsModel());
    }
    EXPECT_FALSE(deleted);
    // The analyses the tool put there stay with the model.
    EXPECT_EQ(model->getAnalysisSet().getSize(), 1);
    {
        TrialTool tool;
        tool.setModel(*model);
        // Ownership is taken up after setModel, and the tool's destructor then deletes the model
        // at the closing brace. The pointer dangles from there on, so the check that follows reads
        // just the flag.
        tool.setToolOwnsModel(true);
    }
    EXPECT_TRUE(deleted);
}

TEST(AbstractTool, PrintingNeedsAModelAndExternalLoadsMayBeUnassigned) {
    TrialTool tool;
    EXPECT_THROW(tool.printResults("x", "dir"), Exception);
    Model model(torvane_test::dataPath("models/double_pendulum.osim"));
    // All three spellings mean no external loads: the call returns false and does not go looking
    // for a file. The padded one shows that blanks around the word are ignored.
    for (const char* name : {"", "Unassigned", "  Unassigned "})
        EXPECT_FALSE(tool.createExternalLoads(name, model)) << "\"" << name << "\"";
}
