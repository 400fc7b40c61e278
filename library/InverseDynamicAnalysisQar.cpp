#include "InverseDynamicAnalysisQar.h"

#include <OpenSim/Common/Array.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/StateVector.h>
#include <OpenSim/Common/Warnings.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <Simbody.h>

#include "MotionChecks.h"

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
const char* const kType = "InverseDynamicAnalysisQar";

int debugLevel() { return Object::getDebugLevel(); }

/** Index of the last label among 0 … lastIndex equal to name, or -1. Every index is read with
 * the checked accessor, so a label list shorter than the row it names is an error. The time
 * label never names a data column, so it is read but never matched. */
int findLabel(const Array<std::string>& labels, int lastIndex, const std::string& name) {
    int found = -1;
    for (int j = 0; j <= lastIndex; ++j)
        if (labels.get(j) == name && j > 0) found = j;
    return found;
}

/** Copies data column from of source into data column to of target, through a buffer whose
 * unset entries are NaN. */
void copyColumn(const Storage& source, int from, Storage& target, int to) {
    Array<double> buffer(std::numeric_limits<double>::quiet_NaN());
    source.getDataColumn(from, buffer);
    target.setDataColumn(to, buffer);
}

/** A storage with the rows of source (times only, no values), its name, description and labels. */
Storage* rowsWithoutValues(const Storage& source) {
    Storage* empty = new Storage(source, false);
    for (int r = 0; r < source.getSize(); ++r) empty->append(source.getStateVector(r)->getTime(), 0, nullptr, false);
    return empty;
}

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

InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(Model* model)
    : Analysis(model), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::constructing with model" << std::endl;
    setNull();
    if (_model) allocateStorageObjects();
}

InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(const std::string& fileName)
    : Analysis(fileName, false), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::constructing from filename" << std::endl;
    setNull();
    updateFromXMLNode();
    allocateStorageObjects();
}

InverseDynamicAnalysisQar::InverseDynamicAnalysisQar(const InverseDynamicAnalysisQar& other)
    : Analysis(other), INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::copying and constructing" << std::endl;
    setNull();
    *this = other;
}

#undef INVERSE_DYNAMIC_ANALYSIS_QAR_MEMBERS

// The tables belong to the storage list, which the base destroys; the prepared kinematics go
// with their holder.
InverseDynamicAnalysisQar::~InverseDynamicAnalysisQar() = default;

InverseDynamicAnalysisQar& InverseDynamicAnalysisQar::operator=(const InverseDynamicAnalysisQar& other) {
    Analysis::operator=(other);
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar:: = operator" << std::endl;
    // The other's prepared kinematics die with it (or with its next begin); a copy must not
    // read them.
    if (&other != this && other._preparedKinematics && _statesStore == other._preparedKinematics.get())
        _statesStore = nullptr;
    _outputGenForceFileName = other._outputGenForceFileName;
    _generalizedForcesFileName = other._generalizedForcesFileName;
    _inputKinematicsFileName = other._inputKinematicsFileName;
    _lowpassCutoffFrequencyForKinematics = other._lowpassCutoffFrequencyForKinematics;
    allocateStorageObjects();
    return *this;
}

Object* InverseDynamicAnalysisQar::copy() const {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::copying" << std::endl;
    return new InverseDynamicAnalysisQar(*this);
}

void InverseDynamicAnalysisQar::copy(const Object& other) {
    const InverseDynamicAnalysisQar* analysis =
        other.isA(kType) ? dynamic_cast<const InverseDynamicAnalysisQar*>(&other) : nullptr;
    if (!analysis)
        throw Exception(std::string(kType) + "::copy() called with object (name = " + other.getName() +
                            ", type = " + other.getType() + ").",
                        kFile, __LINE__);
    *this = *analysis;
}

bool InverseDynamicAnalysisQar::isKindOf(const char* type) const {
    return (type && std::string(type) == kType) || Analysis::isKindOf(type);
}

bool InverseDynamicAnalysisQar::isA(const char* type) const { return isKindOf(type); }

InverseDynamicAnalysisQar* InverseDynamicAnalysisQar::safeDownCast(Object* object) {
    return dynamic_cast<InverseDynamicAnalysisQar*>(object);
}

void InverseDynamicAnalysisQar::registerTypes() {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::register types" << std::endl;
    InverseDynamicAnalysisQar analysis(nullptr);
    Object::RegisterType(analysis);
}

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
    _recordedTimes = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0,
                      false, false};
}

void InverseDynamicAnalysisQar::setupProperties() {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::setting up properties" << std::endl;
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

void InverseDynamicAnalysisQar::setModel(Model& model) {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::set model" << std::endl;
    Analysis::setModel(model);
    allocateStorageObjects();
}

//=============================================================================
// Result tables
//=============================================================================
void InverseDynamicAnalysisQar::allocateStorageObjects() {
    if (!_model || !getOn()) return;
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::allocating storage objects" << std::endl;

    ArrayPtrs<Storage>& list = getStorageList();
    list.setMemoryOwner(true);
    list.setSize(0);

    Storage** members[] = {&_inverseDynamicsStore, &_positionsStore, &_velocitiesStore, &_accelerationsStore};
    const char* names[] = {"InverseDynamics", "Positions", "Velocities", "Accelerations"};
    for (int k = 0; k < 4; ++k) {
        Storage* table = new Storage(1000, names[k]);
        *members[k] = table;
        table->setDescription(getDescription());
        list.append(table);
    }
    setColumnLabels();
}

void InverseDynamicAnalysisQar::setColumnLabels() {
    if (!_model || !getOn()) return;
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::set column labels" << std::endl;

    const CoordinateSet& coordinates = _model->getCoordinateSet();
    const int n = coordinates.getSize();
    Array<std::string> forces("time", n + 1), positions("time", n + 1), velocities("time", n + 1),
        accelerations("time", n + 1);
    for (int k = 0; k < n; ++k) {
        const Coordinate& coordinate = coordinates.get(k);
        const std::string& name = coordinate.getName();
        positions[k + 1] = name;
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
void InverseDynamicAnalysisQar::convertDegreesToRadiansIDTool(Storage& s) {
    scaleRotationalDofColumns(s, 0.017453292519943295);
    s.setInDegrees(false);
}

void InverseDynamicAnalysisQar::scaleRotationalDofColumns(Storage& s, double factor) {
    const Array<std::string>& labels = s.getColumnLabels();
    if (labels.getSize() == 0)
        throw Exception(
            "InverseDynamicAnalysisQar.scaleRotationalDofColumns: ERROR- storage has no labels, can't "
            "determine coordinate types for deg<->rad conversion",
            kFile, __LINE__);
    const CoordinateSet& coordinates = _model->getCoordinateSet();
    for (int i = 0; i < coordinates.getSize(); ++i) {
        const Coordinate& coordinate = coordinates.get(i);
        if (coordinate.getMotionType() != Coordinate::Rotational) continue;
        const std::string names[] = {coordinate.getName(), coordinate.getSpeedName(), coordinate.getName() + "_udot"};
        for (const std::string& name : names)
            for (int j = 1; j < labels.getSize(); ++j)
                if (labels[j] == name) s.multiplyColumn(j - 1, factor);
    }
}

int InverseDynamicAnalysisQar::begin(SimTK::State& s) {
    if (!proceed(0)) return 0;
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar : begin" << std::endl;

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
        if (debugLevel() >= 1)
            std::cout << "InverseDynamicAnalysisQar : Loading kinematics from file " << _inputKinematicsFileName << "."
                      << std::endl;
        // The run may have read and prepared this very file already.
        const PreparedMotion* runsMotion = motionOfTheKinematicsFile();
        std::unique_ptr<Storage> kinematics = readKinematicsFile(runsMotion);
        // The splines refuse a NaN too, but name only the storage; the user knows the file. Columns
        // that are not the model's coordinates are never used.
        const NonFiniteValue bad = findNonFiniteValue(*kinematics, _model);
        if (bad.found)
            throw Exception("InverseDynamicAnalysisQar : ERROR - kinematics file " + _inputKinematicsFileName + " holds " +
                                IO::FormatRoundTrip(bad.value) + " at time " + IO::FormatRoundTrip(bad.time) +
                                " in column " + bad.column + ", which is not a finite number.",
                            kFile, __LINE__);
        const std::string order = findTimesNotIncreasing(*kinematics);
        if (!order.empty())
            throw Exception("InverseDynamicAnalysisQar : ERROR - kinematics file " + _inputKinematicsFileName + ": " +
                                order + "; the times of a motion must increase.",
                            kFile, __LINE__);

        const std::string declared = findDeclaredUnitMismatch(*kinematics, getInDegrees());
        if (getInDegrees()) {
            if (debugLevel() >= 1)
                std::cout << "InverseDynamicAnalysisQar : Converting kinematics from degrees to radians" << std::endl;
            convertDegreesToRadiansIDTool(*kinematics);
        }
        const std::string sizes = findAngleUnitMismatch(*_model, *kinematics);
        if (!declared.empty() || !sizes.empty())
            warn("InverseDynamicAnalysisQar: kinematics file \"", _inputKinematicsFileName, "\" is read in ",
                 (getInDegrees() ? "degrees (in_degrees true)" : "radians (in_degrees false)"), ": ", declared,
                 (declared.empty() || sizes.empty() ? "" : "; and "), sizes, ". Check in_degrees.");
        _recordedTimes = {kinematics->getFirstTime(), kinematics->getLastTime(), meanSamplingInterval(*kinematics),
                          _lowpassCutoffFrequencyForKinematics >= 0, false};
        checkRecordedTimes(s.getTime(), -SimTK::Infinity);

        // A cut-off of 0 is padded like any other; the storage's filter refuses it (with a warning)
        // rather than run its recursion, which passes nothing but a runaway extrapolation then.
        const double cutoff = _lowpassCutoffFrequencyForKinematics;
        if (std::isnan(cutoff))
            warn("InverseDynamicAnalysisQar: lowpass_cutoff_frequency_for_kinematics of analysis \"", getName(),
                 "\" is not a number; the kinematics file \"", _inputKinematicsFileName, "\" is not filtered.");
        // The tool may have prepared this very file this way already in this run.
        std::shared_ptr<const Storage> preparedByTheRun = kinematicsPreparedByTheRun(runsMotion, *kinematics, s.getTime());
        if (cutoff >= 0) {
            if (debugLevel() >= 1)
                std::cout << "InverseDynamicAnalysisQar : Low-pass filtering kinematics data with a cutoff frequency of "
                          << cutoff << std::endl;
            if (!preparedByTheRun) {
                kinematics->pad(kinematics->getSize() / 2);
                kinematics->lowpassIIR(cutoff);
            }
        }
        if (preparedByTheRun) {
            printPreparation(*kinematics);
            setStatesStore(*preparedByTheRun);
            _preparedKinematics = std::move(preparedByTheRun);
            return record(s);
        }

        const double currentTime = s.getTime();
        Storage* prepared = orderAndCompleteKinematics(*kinematics, currentTime);
        std::unique_ptr<Storage> preparedHolder(prepared);

        if (debugLevel() >= 3 && hasStatesStore())
            getStatesStore().print("InverseDynamicAnalysisQar__stateStore_preSet.sto", "w", "");
        setStatesStore(*prepared);
        // The earlier run's kinematics are released only once nothing reads them any more.
        _preparedKinematics = std::move(preparedHolder);
        if (debugLevel() >= 3)
            getStatesStore().print("InverseDynamicAnalysisQar__stateStore_postSet.sto", "w", "");

        return record(s);
    } catch (const Exception& e) {
        throw namingFile(e, _inputKinematicsFileName);
    }
}

const PreparedMotion* InverseDynamicAnalysisQar::motionOfTheKinematicsFile() const {
    const PreparedMotion* motion = getPreparedMotion();
    std::error_code error;
    if (!motion || !std::filesystem::equivalent(motion->fileName, _inputKinematicsFileName, error) || error)
        return nullptr;
    return motion;
}

std::unique_ptr<Storage> InverseDynamicAnalysisQar::readKinematicsFile(const PreparedMotion* motion) const {
    if (motion && motion->asRead) return std::make_unique<Storage>(*motion->asRead);
    return std::make_unique<Storage>(_inputKinematicsFileName, false);
}

std::shared_ptr<const Storage> InverseDynamicAnalysisQar::kinematicsPreparedByTheRun(const PreparedMotion* motion,
                                                                                   const Storage& kinematics,
                                                                                   double currentTime) const {
    // The debug files of level 3 show the steps of the preparation; the tool converts its
    // coordinates from degrees always.
    if (!motion || !motion->kinematics || debugLevel() >= 3 || !getInDegrees()) return nullptr;
    const double cutoff = _lowpassCutoffFrequencyForKinematics;
    const bool filtered = cutoff >= 0;
    if (filtered != (motion->cutoff >= 0) || (filtered && cutoff != motion->cutoff)) return nullptr;

    // The columns this analysis would take: positions only, each where the tool took it.
    const int nq = _model->getNumCoordinates();
    const int currentIndex = kinematics.findIndex(currentTime);
    if (nq == 0 || currentIndex < 0 || static_cast<int>(motion->columns.size()) != nq ||
        motion->kinematics->getSmallestNumberOfStates() != 3 * nq)
        return nullptr;
    const Array<std::string>& labels = kinematics.getColumnLabels();
    const int numColumns = kinematics.getStateVector(currentIndex)->getSize();
    if (labels.getSize() <= numColumns) return nullptr;  // the own preparation reports this
    const CoordinateSet& coordinates = _model->getCoordinateSet();
    for (int i = 0; i < nq; ++i) {
        const std::string& name = coordinates.get(i).getName();
        const int j = findLabel(labels, numColumns, name);
        if (j < 0 || j - 1 != motion->columns[static_cast<std::size_t>(i)]) return nullptr;
        if (numColumns > nq && findLabel(labels, numColumns, name + "_u") >= 0) return nullptr;
        if (numColumns > 2 * nq && findLabel(labels, numColumns, name + "_udot") >= 0) return nullptr;
    }
    return motion->kinematics;
}

void InverseDynamicAnalysisQar::printPreparation(const Storage& kinematics) const {
    if (debugLevel() < 1) return;
    const int nq = _model->getNumCoordinates();
    const int numColumns = kinematics.getSmallestNumberOfStates();
    const CoordinateSet& coordinates = _model->getCoordinateSet();
    std::cout << "InverseDynamicAnalysisQar : Using the kinematics this run has already prepared from "
              << _inputKinematicsFileName << "." << std::endl;
    if (numColumns > nq)
        for (int i = 0; i < nq; ++i)
            std::cout << "InverseDynamicAnalysisQar : Could not find Velocity '" << coordinates.get(i).getName()
                      << "_u'!" << std::endl;
    if (numColumns > 2 * nq)
        for (int i = 0; i < nq; ++i)
            std::cout << "InverseDynamicAnalysisQar : Could not find Acceleration '" << coordinates.get(i).getName()
                      << "_udot'!" << std::endl;
    std::cout << "InverseDynamicAnalysisQar : numPositionsFound = " << nq << " numVelFound = " << 0
              << "numAccFound = " << 0 << std::endl;
    std::cout << "using positions from storage" << std::endl;
    std::cout << "GCV-splining for velocities and accelerations " << std::endl;
}

Storage* InverseDynamicAnalysisQar::orderAndCompleteKinematics(const Storage& kinematics, double currentTime) {
    const int nq = _model->getNumCoordinates();
    const int currentIndex = kinematics.findIndex(currentTime);
    if (currentIndex < 0)
        throw Exception("InverseDynamicAnalysisQar : ERROR - kinematics file " + _inputKinematicsFileName +
                            " holds no rows of kinematics.",
                        kFile, __LINE__);
    const Array<std::string> labels = kinematics.getColumnLabels();
    Array<double> times;
    kinematics.getTimeColumn(times, -1);
    const int numColumns = kinematics.getStateVector(currentIndex)->getSize();
    const int numTimePoints = times.getSize();

    if (debugLevel() >= 4) {
        std::cout << "InverseDynamicAnalysisQar : Number of time points = " << numTimePoints << std::endl;
        std::cout << "InverseDynamicAnalysisQar : current time = " << currentTime << std::endl;
        std::cout << "InverseDynamicAnalysisQar : current time index = " << currentIndex << std::endl;
        std::cout << "InverseDynamicAnalysisQar : number of storage columns= " << numColumns << std::endl;
        std::cout << "InverseDynamicAnalysisQar : number of storage names= " << labels.getSize() << std::endl;
        for (int j = 0; j < labels.getSize(); ++j)
            std::cout << "storage name #" << j + 1 << " = " << labels[j] << std::endl;
    }

    const CoordinateSet& coordinates = _model->getCoordinateSet();
    std::unique_ptr<Storage> ordered(new Storage(kinematics, true));
    int numPositionsFound = 0, numVelFound = 0, numAccFound = 0;
    // Data columns of the kinematics that hold each coordinate's acceleration.
    std::vector<int> accelerationColumn(static_cast<std::size_t>(nq), -1);

    for (int i = 0; i < nq; ++i) {
        const std::string name = coordinates.get(i).getName();
        const int j = findLabel(labels, numColumns, name);
        if (j < 0) throw Exception("InverseDynamicAnalysisQar : coordinate file does not contain position " + name);
        if (debugLevel() >= 4)
            std::cout << "InverseDynamicAnalysisQar : Located Position : " << name << " at storage index " << j
                      << "also named '" << labels[j] << "'" << std::endl;
        copyColumn(kinematics, j - 1, *ordered, i);
        ++numPositionsFound;
    }

    if (numColumns > nq) {
        for (int i = 0; i < nq; ++i) {
            const std::string name = coordinates.get(i).getName() + "_u";
            const int j = findLabel(labels, numColumns, name);
            if (j < 0) {
                if (debugLevel() >= 1)
                    std::cout << "InverseDynamicAnalysisQar : Could not find Velocity '" << name << "'!" << std::endl;
                continue;
            }
            if (debugLevel() >= 4)
                std::cout << "InverseDynamicAnalysisQar : Located Velocity : " << name << " at storage index " << j
                          << "also named '" << labels[j] << "'" << std::endl;
            copyColumn(kinematics, j - 1, *ordered, nq + i);
            ++numVelFound;
        }
    }

    if (numColumns > 2 * nq) {
        for (int i = 0; i < nq; ++i) {
            const std::string name = coordinates.get(i).getName() + "_udot";
            const int j = findLabel(labels, numColumns, name);
            if (j < 0) {
                if (debugLevel() >= 1)
                    std::cout << "InverseDynamicAnalysisQar : Could not find Acceleration '" << name << "'!"
                              << std::endl;
                continue;
            }
            if (debugLevel() >= 4)
                std::cout << "InverseDynamicAnalysisQar : Located Acceleration " << name << " at storage index " << j
                          << "also named '" << labels[j] << "'" << std::endl;
            copyColumn(kinematics, j - 1, *ordered, 2 * nq + i);
            accelerationColumn[static_cast<std::size_t>(i)] = j - 1;
            ++numAccFound;
        }
    }

    if (debugLevel() >= 3) {
        ordered->print("InverseDynamicAnalysisQar_orderedStorage.sto", "w", "");
        kinematics.print("InverseDynamicAnalysisQar_inputKinematics.sto", "w", "");
    }

    // Accelerations without speeds: the speeds come from the positions, so only the positions
    // are kept and the accelerations are read from the kinematics below.
    const bool accelerationsWithoutSpeeds = numAccFound == nq && nq > 0 && numVelFound == 0;
    const int numKept = accelerationsWithoutSpeeds ? nq : numPositionsFound + numVelFound + numAccFound;
    std::unique_ptr<Storage> cropped(numKept > 0 ? new Storage(*ordered, 0, numKept, "\t")
                                                 : rowsWithoutValues(*ordered));
    ordered.reset();

    if (debugLevel() >= 1)
        std::cout << "InverseDynamicAnalysisQar : numPositionsFound = " << numPositionsFound
                  << " numVelFound = " << numVelFound << "numAccFound = " << numAccFound << std::endl;

    bool allSpeeds = false, allAccelerations = false;
    if (numVelFound == nq)
        allSpeeds = true;
    else if (numVelFound > 0)
        throw Exception(
            "InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file "
            "should contain all or none");
    if (numAccFound == nq)
        allAccelerations = true;
    else if (numAccFound > 0)
        throw Exception(
            "InverseDynamicAnalysisQar: Some, but not all accelerations were found in storage. Coordinate "
            "file should contain all or none");

    if (debugLevel() >= 3) cropped->print("InverseDynamicAnalysisQar_orderedStorageCropped.sto", "w", "");

    cropped->getTimeColumn(times, -1);
    const int numRows = times.getSize();
    std::vector<double> row(static_cast<std::size_t>(3 * nq));

    if (!allSpeeds && (!allAccelerations || accelerationsWithoutSpeeds)) {
        if (debugLevel() >= 1) {
            if (accelerationsWithoutSpeeds) {
                std::cout << "using positions and accelerations from storage" << std::endl;
                std::cout << "GCV-splining for velocities " << std::endl;
            } else {
                std::cout << "using positions from storage" << std::endl;
                std::cout << "GCV-splining for velocities and accelerations " << std::endl;
            }
        }
        const GCVSplineSet splines(5, cropped.get(), 0.0);
        for (int r = 0; r < numRows; ++r) {
            StateVector* vector = cropped->getStateVector(r);
            const Array<double>& values = vector->getData();
            const double t = times[r];
            for (int i = 0; i < nq; ++i) {
                row[static_cast<std::size_t>(i)] = values[i];
                row[static_cast<std::size_t>(nq + i)] = splines.evaluate(i, 1, t);
                double udot = std::numeric_limits<double>::quiet_NaN();
                if (accelerationsWithoutSpeeds)
                    kinematics.getData(r, accelerationColumn[static_cast<std::size_t>(i)], udot);
                else
                    udot = splines.evaluate(i, 2, t);
                row[static_cast<std::size_t>(2 * nq + i)] = udot;
            }
            vector->setStates(t, 3 * nq, row.data());
        }
    } else if (allSpeeds && !allAccelerations) {
        if (debugLevel() >= 1) {
            std::cout << "using positions and velocities from storage" << std::endl;
            std::cout << "GCV-splining for accelerations " << std::endl;
        }
        const GCVSplineSet splines(4, cropped.get(), 0.0);
        for (int r = 0; r < numRows; ++r) {
            StateVector* vector = cropped->getStateVector(r);
            const Array<double>& values = vector->getData();
            const double t = times[r];
            for (int i = 0; i < nq; ++i) {
                row[static_cast<std::size_t>(i)] = values[i];
                row[static_cast<std::size_t>(nq + i)] = values[nq + i];
                row[static_cast<std::size_t>(2 * nq + i)] = splines.evaluate(nq + i, 1, t);
            }
            vector->setStates(t, 3 * nq, row.data());
        }
    } else if (debugLevel() >= 1) {
        std::cout << "using positions, velocities and accelerations from storage" << std::endl;
    }

    if (debugLevel() >= 3) cropped->print("InverseDynamicAnalysisQar_orderedStorageCropped.sto", "w", "");
    return cropped.release();
}

void InverseDynamicAnalysisQar::checkRecordedTimes(double initialTime, double finalTime) const {
    if (std::isnan(_recordedTimes.first)) return;
    const std::string times =
        findTimesOutsideRecording(initialTime, finalTime, _recordedTimes.first, _recordedTimes.last,
                                  _recordedTimes.samplingInterval, _recordedTimes.padded,
                                  "kinematics file \"" + _inputKinematicsFileName + "\"");
    if (!times.empty()) warn("InverseDynamicAnalysisQar: ", times, "; check initial_time and final_time.");
}

void InverseDynamicAnalysisQar::checkKinematicsRowTime(double t, const Storage& kinematics, int row) {
    // Before the first row the time checks speak. Resampled times drift from the recorded ones
    // by their rounding; a lag is a good part of a sample.
    double rowTime = t, nextTime = SimTK::Infinity;
    if (_recordedTimes.warnedLag || std::isnan(_recordedTimes.first) || !kinematics.getTime(row, rowTime) ||
        t < kinematics.getFirstTime())
        return;
    const double sample = kinematics.getTime(row + 1, nextTime) ? nextTime - rowTime : SimTK::Infinity;
    if (t - rowTime <= std::max(1e-6, 0.01 * (std::isfinite(sample) ? sample : 0.0))) return;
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
    if (nq != nu) throw Exception("InverseDynamicAnalysisQar::solve using FunctionSet, nq != nu not supported.");

    const Storage& kinematics = getStatesStore();
    const int row = kinematics.findIndex(s.getTime());
    if (row < 0)
        throw Exception("InverseDynamicAnalysisQar::record: ERROR- the states store holds no rows; there are no "
                        "kinematics to solve with at time " +
                            std::to_string(s.getTime()) + ".",
                        kFile, __LINE__);
    checkKinematicsRowTime(s.getTime(), kinematics, row);

    SimTK::MultibodySystem& system = _model->updMultibodySystem();
    SimTK::State& w = system.updDefaultState();
    w.setTime(s.getTime());
    const double t = w.getTime();

    // A value the prepared kinematics lack shows as NaN in every result rather than as a stale one.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    SimTK::Vector udot(nu, missing);
    // Each updQ and updU marks the state's later stages out of date; once per row is enough.
    SimTK::Vector& wq = w.updQ();
    SimTK::Vector& wu = w.updU();
    for (int k = 0; k < nq; ++k) {
        double q = missing, u = missing, a = missing;
        kinematics.getData(row, k, q);
        kinematics.getData(row, k + nq, u);
        kinematics.getData(row, k + 2 * nq, a);
        wq[k] = q;
        wu[k] = u;
        udot[k] = a;
    }
    const SimTK::Vector qCopy = w.getQ();
    const SimTK::Vector uCopy = w.getU();

    SimTK::Vector knownUdot(nu, 0.0);
    if (udot.size() == nu)
        knownUdot = udot;
    else if (udot.size() > 0)
        throw Exception("InverseDynamicAnalysisQar::solve with input 'udot' of invalid size.");

    SimTK::Vector residual;
    try {
        system.realize(w, SimTK::Stage::Dynamics);
        // The work state carries the accelerations solved with, as it carries q and u.
        w.updUDot() = udot;
        // Read in place: nothing below changes what the state holds at Dynamics.
        const SimTK::Vector& mobilityForces = system.getMobilityForces(w, SimTK::Stage::Dynamics);
        const SimTK::Vector_<SimTK::SpatialVec>& bodyForces = system.getRigidBodyForces(w, SimTK::Stage::Dynamics);
        if (w.getSystemStage() < SimTK::Stage::Dynamics) system.realize(w, SimTK::Stage::Dynamics);
        system.getMatterSubsystem().calcResidualForceIgnoringConstraints(w, mobilityForces, bodyForces, knownUdot,
                                                                          residual);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        // A host catches only the layer's exceptions.
        throw Exception("InverseDynamicAnalysisQar::record: ERROR- solving the inverse dynamics at time " +
                            std::to_string(t) + " failed: " + e.what(),
                        kFile, __LINE__);
    }

    _inverseDynamicsStore->append(t, residual, true);
    _positionsStore->append(t, qCopy, true);
    _velocitiesStore->append(t, uCopy, true);
    _accelerationsStore->append(t, udot, true);
    return 0;
}

int InverseDynamicAnalysisQar::step(const SimTK::State& s, int stepNumber) {
    if (!proceed(stepNumber)) return 0;
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::step" << std::endl;
    record(s);
    return 0;
}

//=============================================================================
// End of run and results
//=============================================================================
int InverseDynamicAnalysisQar::end(SimTK::State& s) {
    if (debugLevel() >= 4) std::cout << "InverseDynamicAnalysisQar::end" << std::endl;
    if (!proceed(0)) return 0;
    checkRecordedTimes(SimTK::Infinity, s.getTime());
    record(s);
    return 0;
}

int InverseDynamicAnalysisQar::printResults(const std::string& /*baseName*/, const std::string& dir, double dT,
                                            const std::string& extension) {
    if (!getOn()) {
        std::printf("InverseDynamicAnalysisQar.printResults: Off- not printing.\n");
        std::fflush(stdout);
        return 0;
    }
    if (debugLevel() >= 2)
        std::cout << "InverseDynamicAnalysisQar::Printing Results with file tag " << _outputGenForceFileName
                  << std::endl;
    if (!_generalizedForcesFileName.empty()) {
        if (!_inverseDynamicsStore) return 0;
        // Headed as the results that scripts reading a lab's files expect.
        Storage forces(*_inverseDynamicsStore);
        forces.setName("Inverse Dynamics Generalized Forces");
        forces.setDescription("");
        ResultFileSet results;
        Storage::printResult(&forces, _generalizedForcesFileName, dir, dT, "");
        results.commit();
        return 0;
    }
    const std::string tag = "_" + _outputGenForceFileName;
    // The four tables are one set, also when a host prints this analysis on its own; under the
    // tool's printResults they join the run's set.
    ResultFileSet results;
    Storage::printResult(_inverseDynamicsStore, "InverseDynamics" + tag, dir, dT, extension);
    Storage::printResult(_positionsStore, "Q" + tag, dir, dT, extension);
    Storage::printResult(_velocitiesStore, "Qp" + tag, dir, dT, extension);
    Storage::printResult(_accelerationsStore, "Qpp" + tag, dir, dT, extension);
    results.commit();
    return 0;
}

}  // namespace OpenSim
