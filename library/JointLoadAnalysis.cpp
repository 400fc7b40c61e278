/*
 * Turns the positions, speeds and accelerations that an inverse dynamics analysis records into a
 * table of joint loads, one row per recorded time. Binding a model builds the solver and the empty
 * table together; begin() then looks up the inverse dynamics analysis and copies a working state,
 * and without those two record() does nothing. At each hook, record() reads the newest row of the
 * other analysis's tables, so that analysis has to run first at every step. printResults() writes
 * the finished table under a name chosen by getResultTables().
 */
#include "JointLoadAnalysis.h"

#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <Simbody.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "InverseDynamicAnalysisQar.h"
#include "JointLoads.h"

namespace OpenSim {

namespace {

const char* const kType = "JointLoadAnalysis";

Array<std::string> allJoints() {
    Array<std::string> names;
    names.append("All");
    return names;
}

std::vector<std::string> listOf(const Array<std::string>& names) {
    std::vector<std::string> list;
    for (int i = 0; i < names.getSize(); ++i) list.push_back(names[i]);
    return list;
}

}  // namespace

// The value members are references into this object's own properties, and references cannot be
// rebound, so every constructor, the copying one included, has to run this same list.
#define JOINT_LOAD_ANALYSIS_MEMBERS                                                                 \
    _jointsProp("joints", allJoints()), _joints(_jointsProp.getValue()), _frameProp("frame", "ground"), \
        _frame(_frameProp.getValueStr()), _loadsStore(nullptr), _inverseDynamics(nullptr)

JointLoadAnalysis::JointLoadAnalysis(Model* model) : Analysis(model), JOINT_LOAD_ANALYSIS_MEMBERS {
    setNull();
    if (_model) allocateStorage();
}

// setNull() registers the properties before the XML node is read, so that the settings in the file
// have somewhere to go. No table is laid out here; that waits for setModel().
JointLoadAnalysis::JointLoadAnalysis(const std::string& fileName)
    : Analysis(fileName, false), JOINT_LOAD_ANALYSIS_MEMBERS {
    setNull();
    updateFromXMLNode();
}

JointLoadAnalysis::JointLoadAnalysis(const JointLoadAnalysis& other) : Analysis(other), JOINT_LOAD_ANALYSIS_MEMBERS {
    setNull();
    *this = other;
}

#undef JOINT_LOAD_ANALYSIS_MEMBERS

// The table belongs to the storage list, which the base destroys.
JointLoadAnalysis::~JointLoadAnalysis() = default;

JointLoadAnalysis& JointLoadAnalysis::operator=(const JointLoadAnalysis& other) {
    if (this == &other) return *this;
    Analysis::operator=(other);
    // Assigns through the reference, so the value inside this object's own property changes.
    _joints = other._joints;
    _frame = other._frame;
    _loadsFileName = other._loadsFileName;
    // The solution found and the working state belong to a run of the old setup. Clearing them
    // makes record() return -1 until begin() sets them again.
    _inverseDynamics = nullptr;
    _state.reset();
    if (_model) allocateStorage();
    return *this;
}

Object* JointLoadAnalysis::copy() const { return new JointLoadAnalysis(*this); }

bool JointLoadAnalysis::isKindOf(const char* type) const {
    // The null test comes first because building a std::string from a null pointer is undefined.
    return (type && std::string(type) == kType) || Analysis::isKindOf(type);
}

void JointLoadAnalysis::setNull() {
    setType(kType);
    setName("JointLoads");
    setupProperties();
    setDescription("The net force and moment the parent body applies to the child body through each joint, "
                   "about the origin of the joint's frame in the child.\nUnits are S.I. units (second, meters, "
                   "Newtons, ...)\n\n");
    getStorageList().setMemoryOwner(true);
}

void JointLoadAnalysis::setupProperties() {
    _jointsProp.setComment("Names of the joints whose loads are computed (All: every joint of the model).");
    _propertySet.append(&_jointsProp);
    _frameProp.setComment("The frame the loads are expressed in: ground, child or parent (the joint's child or "
                          "parent body).");
    _propertySet.append(&_frameProp);
}

void JointLoadAnalysis::setModel(Model& model) {
    Analysis::setModel(model);
    allocateStorage();
}

// Rebuilds solver and table as a pair, so that the columns match the values the solver returns.
// Joint names and frame are read only here: changing them later has no effect until this runs
// again. Without a model, or when off, both stay null and record() returns -1.
void JointLoadAnalysis::allocateStorage() {
    ArrayPtrs<Storage>& list = getStorageList();
    list.setMemoryOwner(true);
    // The list owns its tables, so emptying it deletes the old one and the member pointer has to
    // be cleared with it.
    list.setSize(0);
    _loadsStore = nullptr;
    _solver.reset();
    if (!_model || !getOn()) return;
    const std::string where = std::string(kType) + " \"" + getName() + "\"";
    _solver = std::make_unique<JointLoadSolver>(*_model, listOf(_joints), jointLoadFrameNamed(_frame, where), where);
    Array<std::string> labels;
    labels.append("time");
    for (const std::string& label : _solver->getColumnLabels()) labels.append(label);
    _loadsStore = new Storage(1000, "Joint Loads");
    _loadsStore->setDescription(getDescription());
    _loadsStore->setColumnLabels(labels);
    list.append(_loadsStore);
}

// Picks the nearest inverse dynamics analysis that is on and stands before this one. With the
// order A (on), B (off), this, C (on), the result is A: B is off, and the search stops before C,
// whose row for the current time would not exist yet when this analysis records.
const InverseDynamicAnalysisQar& JointLoadAnalysis::findInverseDynamics() const {
    const AnalysisSet& analyses = _model->getAnalysisSet();
    const InverseDynamicAnalysisQar* found = nullptr;
    for (int i = 0; i < analyses.getSize(); ++i) {
        const Analysis& analysis = analyses.get(i);
        if (&analysis == this) break;
        const auto* solution = dynamic_cast<const InverseDynamicAnalysisQar*>(&analysis);
        if (solution && solution->getOn()) found = solution;
    }
    if (!found)
        throw Exception(std::string(kType) + " \"" + getName() +
                        "\": ERROR- the joint loads come from the inverse dynamics of the same run: put an "
                        "InverseDynamicAnalysisQar that is on before it among the tool's analyses.");
    return *found;
}

int JointLoadAnalysis::begin(SimTK::State& s) {
    if (!proceed(0)) return 0;
    if (_loadsStore) _loadsStore->purge();
    if (!_model) return -1;
    _inverseDynamics = &findInverseDynamics();
    // A private copy to realize in, so that solving here leaves the system's default state, which
    // the inverse dynamics uses, untouched.
    _state = std::make_unique<SimTK::State>(_model->getMultibodySystem().getDefaultState());
    return record(s);
}

int JointLoadAnalysis::step(const SimTK::State& s, int stepNumber) {
    if (!proceed(stepNumber)) return 0;
    record(s);
    return 0;
}

// The last state has often been recorded by step() already; record() then skips the repeated time.
int JointLoadAnalysis::end(SimTK::State& s) {
    if (!proceed(0)) return 0;
    record(s);
    return 0;
}

// Returns -1 when something it needs is absent, and 0 both when a row is added and when the time
// is skipped.
int JointLoadAnalysis::record(const SimTK::State& s) {
    if (!_model || !getOn() || !_loadsStore || !_solver || !_inverseDynamics || !_state) return -1;
    const Storage* positions = _inverseDynamics->getPositionsStorage();
    const Storage* speeds = _inverseDynamics->getVelocitiesStorage();
    const Storage* accelerations = _inverseDynamics->getAccelerationsStorage();
    if (!positions || !speeds || !accelerations) return -1;
    // The rows are the inverse dynamics' own: a time it did not record is not recorded here.
    const int row = positions->getSize() - 1;
    double t = 0;
    // Times are compared exactly, since both analyses are handed the same state. If the newest row
    // is for 0.01 and the state is at 0.02, nothing is recorded, rather than loads from stale
    // kinematics.
    if (row < 0 || !positions->getTime(row, t) || t != s.getTime()) return 0;
    if (_loadsStore->getSize() > 0 && _loadsStore->getLastTime() == t) return 0;

    const int nu = _model->getNumSpeeds();
    // Entries start as NaN, so a value that getData does not fill shows up as NaN in the loads
    // instead of passing for a real zero.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    SimTK::Vector q(nu, missing), u(nu, missing), udot(nu, missing);
    for (int k = 0; k < nu; ++k) {
        positions->getData(row, k, q[k]);
        speeds->getData(row, k, u[k]);
        accelerations->getData(row, k, udot[k]);
    }
    // The state the inverse dynamics solved this row with, when nothing has changed it since:
    // realizing another one to the same stage would give the same numbers at a good part of
    // the cost of the run.
    const SimTK::MultibodySystem& system = _model->getMultibodySystem();
    const SimTK::State& solved = system.getDefaultState();
    // Exact comparison, written as a negated equality so that NaN counts as different: a row with
    // a missing value never reuses the solved state.
    const auto same = [](const SimTK::Vector& a, const SimTK::Vector& b) {
        if (a.size() != b.size()) return false;
        for (int k = 0; k < a.size(); ++k)
            if (!(a[k] == b[k])) return false;
        return true;
    };
    // The stage is tested first, so the values are compared only in a state already realized far
    // enough. Accelerations are not compared because calcLoads() receives them separately.
    const bool reuse = solved.getSystemStage() >= SimTK::Stage::Dynamics && solved.getTime() == t &&
                       same(solved.getQ(), q) && same(solved.getU(), u);
    SimTK::State& w = *_state;
    if (!reuse) {
        // Setting time, q and u invalidates what was realized for the previous row, which is why
        // the realize call below is needed each time this state is used.
        w.setTime(t);
        w.updQ() = q;
        w.updU() = u;
    }
    std::vector<double> loads(_solver->getNumValues());
    try {
        if (!reuse) system.realize(w, SimTK::Stage::Dynamics);
        _solver->calcLoads(reuse ? solved : w, udot, loads.data());
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(std::string(kType) + "::record: ERROR- solving the joint loads at time " +
                        IO::FormatRoundTrip(t) + " failed: " + e.what());
    }
    _loadsStore->append(t, static_cast<int>(loads.size()), loads.data(), true);
    return 0;
}

// A loads file name, when set, is used whole, with no base name or extension added. Otherwise base
// name and analysis name are joined: "walk" and "JointLoads" give "walk_JointLoads".
std::vector<Analysis::ResultTable> JointLoadAnalysis::getResultTables(const std::string& baseName) const {
    if (!_loadsFileName.empty()) return {{_loadsStore, _loadsFileName, true}};
    return {{_loadsStore, baseName + "_" + getName()}};
}

int JointLoadAnalysis::printResults(const std::string& baseName, const std::string& dir, double dT,
                                    const std::string& extension) {
    if (!getOn()) {
        std::printf("%s.printResults: Off- not printing.\n", kType);
        std::fflush(stdout);
        return 0;
    }
    ResultFileSet results;
    for (const ResultTable& result : getResultTables(baseName)) {
        // The table is null when none was laid out, for example without a model.
        if (!result.table) continue;
        if (!result.wholeName) {
            Storage::printResult(result.table, result.name, dir, dT, extension);
            continue;
        }
        // Works on a copy, so that blanking the description for this file leaves the result
        // table's own description in place.
        Storage loads(*result.table);
        loads.setDescription("");
        Storage::printResult(&loads, result.name, dir, dT, "");
    }
    results.commit();
    return 0;
}

}  // namespace OpenSim
