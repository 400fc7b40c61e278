/*
 * Computes the net generalized forces that go with a recorded motion, one table row at a time. At
 * the start of a run the motion file is read, checked, turned into radians, filtered, matched to
 * the model's coordinates and completed with derivatives, and the result becomes the states store
 * of this analysis. The start, the steps between and the end then go through one solving routine,
 * which takes from the passed state its time alone, reads the stored row at or before that time
 * and appends to four tables that run in parallel. Those tables exist only once a model is set and
 * the analysis is on, so a change of model makes them anew. The preparation has to come before the
 * solving, because the solver reads whatever states store is set at that moment.
 */
#include "InverseDynamicAnalysisQar.h"

#include <OpenSim/Common/Array.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/StateVector.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <Simbody.h>

#include "KinematicsPipeline.h"
#include "MotionChecks.h"
#include "ResultTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <vector>

namespace OpenSim {

namespace {
const char* const kFile = "InverseDynamicAnalysisQar";
// This string is both the type set in setNull and the one isKindOf compares with, so changing it
// also changes which type names copy(const Object&) accepts.
const char* const kType = "InverseDynamicAnalysisQar";

}  // namespace

//=============================================================================
// Construction
//=============================================================================
#define INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS                                                        \
    _lowpassCutoffFrequencyForKinematicsProp(PropertyDbl("", -1.0)),                               \
        _lowpassCutoffFrequencyForKinematics(_lowpassCutoffFrequencyForKinematicsProp.getValueDbl()), \
        _inputKinematicsFileNameProp(PropertyStr("", "")),                                         \
        _inputKinematicsFileName(_inputKinematicsFileNameProp.getValueStr()),                      \
        _outputGenForceFileNameProp(PropertyStr("", "")),                                          \
        _outputGenForceFileName(_outputGenForceFileNameProp.getValueStr())

// setNull comes first because it clears the table pointers and builds the description that
// allocateStorageObjects puts on the tables. A null model is allowed: the tables then wait for
// setModel.
InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(Model* model)
    : Analysis(model), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    inform(4, "InverseDynamicAnalysisQar::constructing with model");
    setNull();
    if (_model) allocateStorageObjects();
}

// The order matters: setNull registers the properties and gives them their defaults, and only then
// can updateFromXMLNode fill them from the file. Run the other way round, setNull would overwrite
// the settings just read. Without a model the allocation does nothing.
InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(const std::string& fileName)
    : Analysis(fileName, false), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    inform(4, "InverseDynamicAnalysisQar::constructing from filename");
    setNull();
    updateFromXMLNode();
    allocateStorageObjects();
}

// The macro binds the references to this object's own properties, not to those of the other.
// setNull then registers these properties and clears the table pointers before the assignment
// brings in the other's values.
InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(const InverseDynamicAnalysisQar& other)
    : Analysis(other), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    inform(4, "InverseDynamicAnalysisQar::copying and constructing");
    setNull();
    *this = other;
}

#undef INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS

// The tables belong to the storage list, which the base destroys; the prepared kinematics go
// with their holder.
InverseDynamicAnalysisQar::~InverseDynamicAnalysisQar() = default;

InverseDynamicAnalysisQar& InverseDynamicAnalysisQar::operator=(const InverseDynamicAnalysisQar& other) {
    Analysis::operator=(other);
    inform(4, "InverseDynamicAnalysisQar:: = operator");
    // The other's prepared kinematics die with it (or with its next begin); a copy must not
    // read them.
    if (&other != this && other._preparedKinematics && _statesStore == other._preparedKinematics.get())
        _statesStore = nullptr;
    // Assigning through the references changes the values inside this object's registered
    // properties; the properties stay in place.
    _outputGenForceFileName = other._outputGenForceFileName;
    _generalizedForcesFileName = other._generalizedForcesFileName;
    _settingNames = other._settingNames;
    _inputKinematicsFileName = other._inputKinematicsFileName;
    _lowpassCutoffFrequencyForKinematics = other._lowpassCutoffFrequencyForKinematics;
    // The copy gets new, empty tables of its own, not the rows the other has recorded, provided it
    // has a model and is switched on. The recorded times and the prepared kinematics are not
    // copied either; begin sets them for the next run.
    allocateStorageObjects();
    return *this;
}

Object* InverseDynamicAnalysisQar::copy() const {
    inform(4, "InverseDynamicAnalysisQar::copying");
    return new InverseDynamicAnalysisQar(*this);
}

void InverseDynamicAnalysisQar::copy(const Object& other) {
    // Both tests must pass: isA goes by type name, dynamic_cast by the real C++ type. If either
    // fails the pointer is null and the call throws before anything of this object has changed.
    const InverseDynamicAnalysisQar* analysis =
        other.isA(kType) ? dynamic_cast<const InverseDynamicAnalysisQar*>(&other) : nullptr;
    if (!analysis)
        throw Exception(std::string(kType) + "::copy() called with object (name = " + other.getName() +
                            ", type = " + other.getType() + ").",
                        kFile, __LINE__);
    *this = *analysis;
}

// The null test has to stand before the comparison, since a std::string cannot be built from a
// null pointer.
bool InverseDynamicAnalysisQar::isKindOf(const char* type) const {
    return (type && std::string(type) == kType) || Analysis::isKindOf(type);
}

bool InverseDynamicAnalysisQar::isA(const char* type) const { return isKindOf(type); }

InverseDynamicAnalysisQar* InverseDynamicAnalysisQar::safeDownCast(Object* object) {
    return dynamic_cast<InverseDynamicAnalysisQar*>(object);
}

void InverseDynamicAnalysisQar::registerTypes() {
    inform(4, "InverseDynamicAnalysisQar::register types");
    // Made without a model, so the object handed over for registration allocates no tables.
    InverseDynamicAnalysisQar analysis(nullptr);
    Object::RegisterType(analysis);
}

// Meant to run once per object, from a constructor: setupProperties appends to the property set,
// so a second call would append the same properties again.
void InverseDynamicAnalysisQar::setNull() {
    setType(kType);
    setName(kType);
    setupProperties();
    constructDescription();
    _inverseDynamicsStore = nullptr;
    _positionsStore = nullptr;
    _velocitiesStore = nullptr;
    _accelerationsStore = nullptr;
    _outputGenForceFileName = "";
    _inputKinematicsFileName = "";
    _lowpassCutoffFrequencyForKinematics = -1.0;
    // NaN as the first time means that no motion has been read yet; checkRecordedTimes and
    // checkKinematicsRowTime both return early on it. begin fills in the real times.
    _recordedTimes = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0,
                      false, false};
}

// The property set receives the addresses of members, so they must live as long as the set does.
// The names given here are the element names in settings files; renaming one cuts off files that
// use the old name. The generalized forces file name and the setting names are not registered, so
// they can be set from code but not from a settings file.
void InverseDynamicAnalysisQar::setupProperties() {
    inform(4, "InverseDynamicAnalysisQar::setting up properties");
    _outputGenForceFileNameProp.setComment(
        "Name of the storage file (.sto) to which the results should be written.");
    _outputGenForceFileNameProp.setName("output_gen_force_file");
    _propertySet.append(&_outputGenForceFileNameProp);

    _inputKinematicsFileNameProp.setComment(
        "Name of the storage file (.sto) from which the kinematics for this analysis are read from.");
    _inputKinematicsFileNameProp.setName("input_kinematics_file");
    _propertySet.append(&_inputKinematicsFileNameProp);

    _lowpassCutoffFrequencyForKinematicsProp.setComment(
        "Low-pass cut-off frequency for filtering the kinematics data . A negative value results in no "
        "filtering. The default value is -1.0, so no filtering.");
    _lowpassCutoffFrequencyForKinematicsProp.setName("lowpass_cutoff_frequency_for_kinematics");
    _propertySet.append(&_lowpassCutoffFrequencyForKinematicsProp);
}

void InverseDynamicAnalysisQar::constructDescription() {
    std::string description;
    description += "\nThis analysis calculates the net loads about all degrees of ";
    description += "freedom of a model with an inverse dynamics analysis.";
    description += "\nUnits are S.I. units (second, meters, Newtons, ...)";
    description += "\n\n";
    setDescription(description);
}

// Columns and labels follow the model's coordinates, so the tables are made again and rows
// recorded with the earlier model are dropped. While the analysis is off the allocation is
// skipped.
void InverseDynamicAnalysisQar::setModel(Model& model) {
    inform(4, "InverseDynamicAnalysisQar::set model");
    Analysis::setModel(model);
    allocateStorageObjects();
}

//=============================================================================
// Result tables
//=============================================================================
void InverseDynamicAnalysisQar::allocateStorageObjects() {
    // On this early return the table pointers stay as they are, which is why record tests them for
    // null before it solves.
    if (!_model || !getOn()) return;
    inform(4, "InverseDynamicAnalysisQar::allocating storage objects");

    ArrayPtrs<Storage>& list = getStorageList();
    // Ownership is set before the list is emptied, so that shrinking it deletes the earlier
    // tables. From there until the loop below has run, the four members point at deleted tables
    // and must not be read.
    list.setMemoryOwner(true);
    list.setSize(0);

    Storage** members[] = {&_inverseDynamicsStore, &_positionsStore, &_velocitiesStore, &_accelerationsStore};
    const char* names[] = {"InverseDynamics", "Positions", "Velocities", "Accelerations"};
    for (int k = 0; k < 4; ++k) {
        // The list owns the table and the member only points at it; deleting through the member
        // would free it twice.
        Storage* table = new Storage(1000, names[k]);
        *members[k] = table;
        table->setDescription(getDescription());
        list.append(table);
    }
    setColumnLabels();
}

void InverseDynamicAnalysisQar::setColumnLabels() {
    if (!_model || !getOn()) return;
    inform(4, "InverseDynamicAnalysisQar::set column labels");

    const CoordinateSet& coordinates = _model->getCoordinateSet();
    const int n = coordinates.getSize();
    // The arrays start with "time" in all n + 1 places. The loop overwrites places 1 to n, which
    // leaves "time" as the label of column 0.
    Array<std::string> forces("time", n + 1), positions("time", n + 1), velocities("time", n + 1),
        accelerations("time", n + 1);
    for (int k = 0; k < n; ++k) {
        const Coordinate& coordinate = coordinates.get(k);
        const std::string& name = coordinate.getName();
        positions[k + 1] = name;
        // A rotational coordinate named knee gets knee_moment here, and knee, knee_Qp and knee_Qpp
        // in the other three tables; a coordinate of another motion type gets _force in place of
        // _moment. record appends values by index, without names, so the order of the labels must
        // stay that of the coordinate set.
        forces[k + 1] = name + (coordinate.getMotionType() == Coordinate::Rotational ? "_moment" : "_force");
        velocities[k + 1] = name + "_Qp";
        accelerations[k + 1] = name + "_Qpp";
    }
    _inverseDynamicsStore->setColumnLabels(forces);
    _positionsStore->setColumnLabels(positions);
    _velocitiesStore->setColumnLabels(velocities);
    _accelerationsStore->setColumnLabels(accelerations);
}

//=============================================================================
// Kinematics input
//=============================================================================
int InverseDynamicAnalysisQar::begin(SimTK::State& s) {
    if (!proceed(0)) return 0;
    inform(4, "InverseDynamicAnalysisQar : begin");

    // Rows of an earlier run are dropped but the tables and their labels are kept, so the same
    // analysis can be run again without a new allocation.
    ArrayPtrs<Storage>& list = getStorageList();
    for (int i = 0; i < list.getSize(); ++i)
        if (list[i]) list[i]->purge();

    // Without a model there are no coordinates to match and nothing to record.
    if (!_model) return -1;

    // The kinematics file is a setting: the file the settings came from is the one to fix.
    if (!_inputKinematicsFileNameProp.isValidFileName())
        throw namingFile(Exception("InverseDynamicAnalysisQar : ERROR - initializeFromFiles: Either a states file or "
                                   "a coordinates file must be specified.",
                                   kFile, __LINE__),
                         getSettingsFileName());

    // Every error from here on is about the kinematics file: it names it.
    try {
        const std::string& file = _inputKinematicsFileName;
        // A long trial's tables, read and filtered, would otherwise be held while the next are
        // made; no step after this one of the run reads or filters a motion.
        StepReuse* const reuse = isLastToPrepareKinematics() ? StepReuse::current() : nullptr;
        // Declared outside the block so that it outlives the recorded and the converted motion,
        // whose handles go at the closing brace. A long trial is then not held in several forms
        // while the next steps work.
        Motion filtered;
        {
            const Motion recorded = readMotion(file, MotionReader::Analysis);
            if (reuse) reuse->releaseReads();
            checkMotion(*recorded, file, *_model, MotionReader::Analysis);
            const Motion inRadians = getInDegrees() ? convertToRadians(recorded, *_model) : recorded;
            warnOfUnits(*recorded, *inRadians);
            // The times come from the motion before filtering, because the padding that goes with
            // the filter would make the recording look longer than it is. The padded flag is true
            // for a cutoff of 6, and false for -1 and for NaN, as a comparison with NaN is false.
            _recordedTimes = {inRadians->getFirstTime(), inRadians->getLastTime(), meanSamplingInterval(*inRadians),
                              _lowpassCutoffFrequencyForKinematics >= 0, false};
            // Only the start can be judged here: a final time of minus infinity cannot lie after
            // the recording. end makes the matching call for the other side.
            checkRecordedTimes(s.getTime(), -SimTK::Infinity);
            if (std::isnan(_lowpassCutoffFrequencyForKinematics))
                warn("InverseDynamicAnalysisQar: ", _settingNames.kinematicsCutoff,
                     _settingNames.where.empty() ? " of analysis \"" + getName() + "\""
                                                 : " (" + _settingNames.where + ")",
                     " is not a number; the kinematics file \"", file, "\" is not filtered.");
            if (reuse) reuse->releaseAtNextFilter();
            filtered = padAndFilter(inRadians, _lowpassCutoffFrequencyForKinematics, MotionReader::Analysis);
        }
        if (reuse) reuse->release();
        MatchedColumns matched;
        Motion cropped = matchColumns(*filtered, *_model, s.getTime(), file, matched);
        // Only written at debug level 3; read otherwise only for accelerations given without speeds.
        if (!informs(3)) {
            matched.ordered.reset();
            if (!matched.accelerationsWithoutSpeeds) filtered.reset();
        }
        // completeDerivatives still gets the filtered motion, which must therefore not be released
        // earlier when the file gives accelerations without speeds.
        const Motion prepared = completeDerivatives(std::move(cropped), matched, filtered, *_model);
        if (informs(3)) {
            const WrittenAtOnce evenIfTheRunFails;
            matched.ordered->print(IntermediateTable::Ordered, "w", "");
            filtered->print(IntermediateTable::Input, "w", "");
            prepared->print(IntermediateTable::Cropped, "w", "");
        }
        matched.ordered.reset();
        installKinematics(prepared);
        // The first row is solved inside the try block, so an Exception thrown by the solver at
        // the first time also names the kinematics file. Those thrown later, from step and end, do
        // not pass through here.
        return record(s);
    } catch (const Exception& e) {
        throw namingFile(e, _inputKinematicsFileName);
    }
}

// Needs a model, which begin has checked by then. Later analyses of this type count only when they
// are on: followed by one that is off and by analyses of other types, this one is still the last.
// An analysis that is not in the model's set gets false, so nothing is released early on its
// account.
bool InverseDynamicAnalysisQar::isLastToPrepareKinematics() const {
    const AnalysisSet& analyses = _model->getAnalysisSet();
    int at = -1;
    for (int i = 0; i < analyses.getSize(); ++i)
        if (&analyses.get(i) == this) at = i;
    if (at < 0) return false;
    for (int i = at + 1; i < analyses.getSize(); ++i)
        if (analyses.get(i).getOn() && dynamic_cast<const InverseDynamicAnalysisQar*>(&analyses.get(i))) return false;
    return true;
}

// The declared unit is looked for in the motion as recorded, while the size of the angles is
// judged after conversion to radians. Findings of both kinds are joined into one warning, and with
// neither there is none.
void InverseDynamicAnalysisQar::warnOfUnits(const Storage& recorded, const Storage& inRadians) const {
    const std::string declared = findDeclaredUnitMismatch(recorded, getInDegrees());
    const std::string sizes = findAngleUnitMismatch(*_model, inRadians);
    if (!declared.empty() || !sizes.empty())
        warn("InverseDynamicAnalysisQar: kinematics file \"", _inputKinematicsFileName, "\" is read in ",
             (getInDegrees() ? "degrees (" : "radians ("), _settingNames.inDegreesSetTo(getInDegrees()), "): ", declared,
             (declared.empty() || sizes.empty() ? "" : "; and "), sizes, ". Check ", _settingNames.inDegrees, ".");
}

void InverseDynamicAnalysisQar::installKinematics(Motion prepared) {
    const WrittenAtOnce evenIfTheRunFails;  // the intermediate tables
    if (informs(3) && hasStatesStore())
        getStatesStore().print(IntermediateTable::StatesBefore, "w", "");
    // Takes the place of the states history the tool had set for this analysis. The store is kept
    // by address, so _preparedKinematics must hold the motion for as long as it is read, and this
    // call has to come before the move empties the handle.
    setStatesStore(*prepared);
    // The earlier run's kinematics are released only once nothing reads them any more.
    _preparedKinematics = std::move(prepared);
    if (informs(3)) getStatesStore().print(IntermediateTable::StatesAfter, "w", "");
}

// begin passes its time with a final time of minus infinity, end passes infinity with its time, so
// that each call looks at one side of the recording.
void InverseDynamicAnalysisQar::checkRecordedTimes(double initialTime, double finalTime) const {
    if (std::isnan(_recordedTimes.first)) return;
    const std::string times =
        findTimesOutsideRecording(initialTime, finalTime, _recordedTimes.first, _recordedTimes.last,
                                  _recordedTimes.samplingInterval, _recordedTimes.padded,
                                  "kinematics file \"" + _inputKinematicsFileName + "\"");
    if (!times.empty())
        warn("InverseDynamicAnalysisQar: ", times, "; check ", _settingNames.timeRange,
             _settingNames.where.empty() ? "" : " (" + _settingNames.where + ")", ".");
}

void InverseDynamicAnalysisQar::checkKinematicsRowTime(double t, const Storage& kinematics, int row) {
    // Before the first row the time checks speak. Resampled times drift from the recorded ones
    // by their rounding; a lag is a good part of a sample.
    double rowTime = t, nextTime = SimTK::Infinity;
    if (_recordedTimes.warnedLag || std::isnan(_recordedTimes.first) || !kinematics.getTime(row, rowTime) ||
        t < kinematics.getFirstTime())
        return;
    const double sample = kinematics.getTime(row + 1, nextTime) ? nextTime - rowTime : SimTK::Infinity;
    // With rows 0.01 s apart the tolerance is 0.0001 s: a state at 0.505 that reads the row at
    // 0.500 lags by 0.005 and is warned of, while a rounding difference of 1e-9 is not. On the
    // last row there is no next time, the sample counts as infinite and the tolerance falls back
    // to 1e-6 s.
    if (t - rowTime <= std::max(1e-6, 0.01 * (std::isfinite(sample) ? sample : 0.0))) return;
    // One warning is enough for a run; begin clears the flag when it fills in the recorded times
    // again.
    _recordedTimes.warnedLag = true;
    warn("InverseDynamicAnalysisQar: the state at time ", t, " takes the kinematics of time ", rowTime, " from \"",
         _inputKinematicsFileName, "\", ", t - rowTime,
         " s earlier (the row at or before its time): the tool's states and this analysis's kinematics "
         "have different times. Give the tool's lowpass_cutoff_frequency_for_coordinates and this "
         "analysis's lowpass_cutoff_frequency_for_kinematics (",
         _lowpassCutoffFrequencyForKinematics, ") the same value, with the same motion file.");
}

//=============================================================================
// Solving
//=============================================================================
int InverseDynamicAnalysisQar::record(const SimTK::State& s) {
    if (!_model) return -1;
    if (!getOn()) return -1;
    // Switched on after the last allocation: there is nothing to record into.
    if (!_inverseDynamicsStore || !_positionsStore || !_velocitiesStore || !_accelerationsStore) return -1;

    const int nq = _model->getNumCoordinates();
    const int nu = _model->getNumSpeeds();
    // The row is read as three blocks of equal length and index k pairs a coordinate with its own
    // speed and acceleration, which holds only when there are as many speeds as coordinates.
    if (nq != nu) throw Exception("InverseDynamicAnalysisQar::solve using FunctionSet, nq != nu not supported.");

    const Storage& kinematics = getStatesStore();
    // The row found is used as it stands, without interpolation to the state's time;
    // checkKinematicsRowTime reports when the two are noticeably apart.
    const int row = kinematics.findIndex(s.getTime());
    if (row < 0)
        throw Exception("InverseDynamicAnalysisQar::record: ERROR- the states store holds no rows; there are no "
                        "kinematics to solve with at time " +
                            std::to_string(s.getTime()) + ".",
                        kFile, __LINE__);
    checkKinematicsRowTime(s.getTime(), kinematics, row);

    SimTK::MultibodySystem& system = _model->updMultibodySystem();
    // The system's default state serves as work space. The state passed in is left unchanged, but
    // the default state keeps the time, q and u of the last row solved.
    SimTK::State& w = system.updDefaultState();
    w.setTime(s.getTime());
    const double t = w.getTime();

    // A value the prepared kinematics lack shows as NaN in every result rather than as a stale one.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    SimTK::Vector udot(nu, missing);
    // Each updQ and updU marks the state's later stages out of date; once per row is enough.
    SimTK::Vector& wq = w.updQ();
    SimTK::Vector& wu = w.updU();
    // One read of the row: a row of prepared kinematics is computed when it is read.
    std::vector<double>& values = _rowValues;
    // The buffer is a member so that it can be reused from row to row. It is filled with NaN
    // before reading, so places that a shorter row does not fill stay NaN and do not keep the
    // values of the row before.
    values.assign(static_cast<std::size_t>(3 * nq), missing);
    kinematics.getData(row, 3 * nq, values.data());
    // A row holds the positions, then the speeds, then the accelerations. With two coordinates,
    // coordinate 1 takes values 1, 3 and 5.
    for (int k = 0; k < nq; ++k) {
        wq[k] = values[static_cast<std::size_t>(k)];
        wu[k] = values[static_cast<std::size_t>(k + nq)];
        udot[k] = values[static_cast<std::size_t>(k + 2 * nq)];
    }
    const SimTK::Vector qCopy = w.getQ();
    const SimTK::Vector uCopy = w.getU();

    SimTK::Vector knownUdot(nu, 0.0);
    if (udot.size() == nu)
        knownUdot = udot;
    else if (udot.size() > 0)
        throw Exception("InverseDynamicAnalysisQar::solve with input 'udot' of invalid size.");

    // The residual is what must act on the coordinates beyond the forces already applied,
    // constraints left out. For a single sliding mass of 2 kg with an acceleration of 3 and an
    // applied force of 1 N it is 2 * 3 - 1 = 5 N.
    SimTK::Vector residual;
    try {
        // The applied forces read below are available only from the Dynamics stage on, and setting
        // q and u has put the state back below it.
        system.realize(w, SimTK::Stage::Dynamics);
        // The work state carries the accelerations solved with, as it carries q and u.
        w.updUDot() = udot;
        // Read in place: nothing below changes what the state holds at Dynamics.
        const SimTK::Vector& mobilityForces = system.getMobilityForces(w, SimTK::Stage::Dynamics);
        const SimTK::Vector_<SimTK::SpatialVec>& bodyForces = system.getRigidBodyForces(w, SimTK::Stage::Dynamics);
        // Realizes again only if writing the accelerations has lowered the stage.
        if (w.getSystemStage() < SimTK::Stage::Dynamics) system.realize(w, SimTK::Stage::Dynamics);
        // Simbody reads a first entry even of a system without mobilities; such a model has no
        // generalized force to find, and its table holds the times alone.
        // The model's own residual: Simbody's, with the inertia of any body that Simbody had to
        // be given other moments for.
        if (nu > 0) _model->calcResidualForceIgnoringConstraints(w, mobilityForces, bodyForces, knownUdot, residual);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        // A host catches only the layer's exceptions.
        throw Exception("InverseDynamicAnalysisQar::record: ERROR- solving the inverse dynamics at time " +
                            std::to_string(t) + " failed: " + e.what(),
                        kFile, __LINE__);
    }

    // With the last argument true, a row at the same time as the table's last one replaces it.
    // When begin and end fall on the same time, the table therefore holds one row, not two. The
    // four appends belong together: they keep row i of the tables at one common time.
    _inverseDynamicsStore->append(t, residual, true);
    _positionsStore->append(t, qCopy, true);
    _velocitiesStore->append(t, uCopy, true);
    _accelerationsStore->append(t, udot, true);
    return 0;
}

int InverseDynamicAnalysisQar::step(const SimTK::State& s, int stepNumber) {
    if (!proceed(stepNumber)) return 0;
    inform(4, "InverseDynamicAnalysisQar::step");
    // The result of record is not passed on: a step that had nothing to record into still returns
    // 0. Errors in solving come as exceptions.
    record(s);
    return 0;
}

//=============================================================================
// End of run and results
//=============================================================================
int InverseDynamicAnalysisQar::end(SimTK::State& s) {
    inform(4, "InverseDynamicAnalysisQar::end");
    if (!proceed(0)) return 0;
    // The final time is known only now, so the far end of the recording is checked here, before
    // the last row is solved.
    checkRecordedTimes(SimTK::Infinity, s.getTime());
    record(s);
    return 0;
}

int InverseDynamicAnalysisQar::printResults(const std::string& baseName, const std::string& dir, double dT,
                                            const std::string& extension) {
    if (!getOn()) {
        inform(MessageLevel::Always, "InverseDynamicAnalysisQar.printResults: Off- not printing.");
        return 0;
    }
    inform(2, "InverseDynamicAnalysisQar::Printing Results with file tag ", _outputGenForceFileName);
    printResultTables(getResultTables(baseName), dir, dT, extension, "Inverse Dynamics Generalized Forces");
    return 0;
}

// There are two ways of naming. With a generalized forces file name set, the force table alone is
// returned, under exactly that name. Otherwise the four tables are returned with the output name
// as tag: "walk" gives InverseDynamics_walk, Q_walk, Qp_walk and Qpp_walk. The pointers still
// belong to the storage list and are valid until the next allocation.
std::vector<Analysis::ResultTable> InverseDynamicAnalysisQar::getResultTables(const std::string& /*baseName*/) const {
    if (!_generalizedForcesFileName.empty()) return {{_inverseDynamicsStore, _generalizedForcesFileName, true}};
    const std::string tag = "_" + _outputGenForceFileName;
    return {{_inverseDynamicsStore, "InverseDynamics" + tag},
            {_positionsStore, "Q" + tag},
            {_velocitiesStore, "Qp" + tag},
            {_accelerationsStore, "Qpp" + tag}};
}

}  // namespace OpenSim
