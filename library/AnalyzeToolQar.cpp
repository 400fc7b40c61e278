#include "AnalyzeToolQar.h"

#include <OpenSim/Analyses/MuscleAnalysis.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Simulation/Model/Analysis.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "KinematicsPipeline.h"
#include "InverseDynamicAnalysisQar.h"
#include "MotionChecks.h"

namespace OpenSim {

namespace {
const char* const kFile = "AnalyzeToolQar";
}

//=============================================================================
// Construction
//=============================================================================
#define ANALYZE_TOOL_QAR_MEMBERS                                                    \
    _statesFileNameProp(PropertyStr("", "")), _statesFileName(_statesFileNameProp.getValueStr()), \
    _coordinatesFileNameProp(PropertyStr("", "")),                                  \
    _coordinatesFileName(_coordinatesFileNameProp.getValueStr()),                   \
    _speedsFileNameProp(PropertyStr("", "")), _speedsFileName(_speedsFileNameProp.getValueStr()), \
    _lowpassCutoffFrequencyProp(PropertyDbl("", -1.0)),                             \
    _lowpassCutoffFrequency(_lowpassCutoffFrequencyProp.getValueDbl())

// Gives a tool with defaults only; run throws until a model has been set.
AnalyzeToolQar::AnalyzeToolQar() : AbstractTool(), ANALYZE_TOOL_QAR_MEMBERS {
    _printResultFiles = true;
    _loadModelAndInput = false;
    setType("AnalyzeToolQar");
    setNull();
}

// The order matters: setNull registers this class's properties and sets their defaults, and only
// then can updateFromXMLNode fill them from the file. The other way round, the defaults would wipe
// out what was read. Without loadModelAndInput only the settings are read, and the model is left
// to the caller.
AnalyzeToolQar::AnalyzeToolQar(const std::string& fileName, bool loadModelAndInput)
    : AbstractTool(fileName, false), ANALYZE_TOOL_QAR_MEMBERS {
    _printResultFiles = true;
    _loadModelAndInput = loadModelAndInput;
    setType("AnalyzeToolQar");
    setNull();
    updateFromXMLNode();
    if (_loadModelAndInput) {
        loadModel(fileName, nullptr);
        // Owned from here on: a force set file that fails to read must not leave the model behind.
        setToolOwnsModel(true);
        updateModelForces(*_model, fileName, nullptr);
        setModel(*_model);
    }
}

// For a caller that already has a model. The tool loads no files of its own, so the states have to
// be given to it, for example through setStatesFromMotion, before run. A muscle analysis is added
// only when the model has none.
AnalyzeToolQar::AnalyzeToolQar(Model& model) : AbstractTool(), ANALYZE_TOOL_QAR_MEMBERS {
    _printResultFiles = true;
    _loadModelAndInput = false;
    setType("AnalyzeToolQar");
    setNull();
    setModel(model);
    if (model.getAnalysisSet().getIndex("MuscleAnalysis", 0) == -1) {
        // The model holds it from now on.
        MuscleAnalysis* muscleAnalysis = new MuscleAnalysis(&model);
        // Added switched off, so that it takes part in a run only when someone turns it on.
        muscleAnalysis->setOn(false);
        model.addAnalysis(muscleAnalysis);
    }
}

// The properties registered in the set must be this object's own members, so setNull registers
// them first; the assignment then copies the values over the defaults. Loading is switched off:
// the copy runs with the model and states it holds and does not read the input files again.
AnalyzeToolQar::AnalyzeToolQar(const AnalyzeToolQar& tool) : AbstractTool(tool), ANALYZE_TOOL_QAR_MEMBERS {
    _loadModelAndInput = false;
    setType("AnalyzeToolQar");
    setNull();
    *this = tool;
}

#undef ANALYZE_TOOL_QAR_MEMBERS

// The states storage is not the tool's to delete here (see setStatesStorage).
AnalyzeToolQar::~AnalyzeToolQar() = default;

// The caller owns the new tool.
Object* AnalyzeToolQar::copy() const { return new AnalyzeToolQar(*this); }

AnalyzeToolQar& AnalyzeToolQar::operator=(const AnalyzeToolQar& tool) {
    AbstractTool::operator=(tool);
    _statesFileName = tool._statesFileName;
    _coordinatesFileName = tool._coordinatesFileName;
    _speedsFileName = tool._speedsFileName;
    _lowpassCutoffFrequency = tool._lowpassCutoffFrequency;
    _statesStorage = tool._statesStorage;
    _printResultFiles = tool._printResultFiles;
    _settingNames = tool._settingNames;
    return *this;
}

// Called once by each constructor. A second call would append the same properties to the set
// again.
void AnalyzeToolQar::setNull() {
    setupProperties();
    _statesFileName = "";
    _coordinatesFileName = "";
    _speedsFileName = "";
    _lowpassCutoffFrequency = -1.0;
    _statesStorage = nullptr;
    _printResultFiles = true;
    _replaceForceSet = false;
}

// The names set here are the tags looked up in a settings file, so changing one makes existing
// files lose that setting. The set is given the addresses of the members, which therefore have to
// live as long as it does.
void AnalyzeToolQar::setupProperties() {
    _statesFileNameProp.setComment(
        "Storage file (.sto) containing the time history of states for the model. This file often "
        "contains multiple rows of data, each row being a time-stamped array of states. The first "
        "column contains the time.  The rest of the columns contain the states in the order "
        "appropriate for the model. In a storage file, unlike a motion file (.mot), non-uniform "
        "time spacing is allowed.  If the user-specified initial time for a simulation does not "
        "correspond exactly to one of the time stamps in this file, inerpolation is NOT used "
        "because it is sometimes necessary to an exact set of states for analyses.  Instead, the "
        "closest earlier set of states is used.");
    _statesFileNameProp.setName("states_file");
    _propertySet.append(&_statesFileNameProp);

    _coordinatesFileNameProp.setComment(
        "Motion file (.mot) or storage file (.sto) containing the time history of the generalized "
        "coordinates for the model. These can be specified in place of the states file.");
    _coordinatesFileNameProp.setName("coordinates_file");
    _propertySet.append(&_coordinatesFileNameProp);

    _speedsFileNameProp.setComment(
        "Storage file (.sto) containing the time history of the generalized speeds for the model. "
        "If coordinates_file is used in place of states_file, these can be optionally set as well "
        "to give the speeds. If not specified, speeds will be computed from coordinates by "
        "differentiation.");
    _speedsFileNameProp.setName("speeds_file");
    _propertySet.append(&_speedsFileNameProp);

    _lowpassCutoffFrequencyProp.setComment(
        "Low-pass cut-off frequency for filtering the coordinates_file data (currently does not "
        "apply to states_file or speeds_file). A negative value results in no filtering. The "
        "default value is -1.0, so no filtering.");
    _lowpassCutoffFrequencyProp.setName("lowpass_cutoff_frequency_for_coordinates");
    _propertySet.append(&_lowpassCutoffFrequencyProp);
}

//=============================================================================
// States input
//=============================================================================
namespace {

/** A recorded value that is not a finite number is an error naming the file, the time and the
 * column (see findNonFiniteValue for the columns looked at). */
void checkFinite(const Storage& storage, const std::string& what, const std::string& fileName, int columns = -1,
                 const Model* model = nullptr) {
    // Only the first finding is needed, as one bad value refuses the whole file.
    const NonFiniteValue bad = findNonFiniteValue(storage, model, columns);
    if (bad.found)
        throw Exception("AnalyzeToolQar.loadStatesFromFile: ERROR- " + what + " \"" + fileName + "\" holds " +
                            IO::FormatRoundTrip(bad.value) + " at time " + IO::FormatRoundTrip(bad.time) +
                            " in column \"" + bad.column + "\", which is not a finite number.",
                        kFile, __LINE__)
            .setAboutFile(fileName);
}

/** The error naming the coordinates file, and the speeds file when there is one. */
Exception namingFiles(const Exception& e, const std::string& coordinates, const std::string& speeds) {
    if (speeds.empty()) return namingFile(e, coordinates);
    if (!e.getAboutFile().empty()) return e;
    Exception named(e);
    named.setAboutFiles({coordinates, speeds});
    return named;
}

/** An error of the run loop itself, about a row of the states history (which came from the
 * tool's input files), as opposed to the analyses' own errors that pass through the loop. */
class StatesRowError : public Exception {
public:
    using Exception::Exception;
};

/** Runs f; an error it throws names the file it is about. */
template <class F>
void about(const std::string& fileName, F&& f) {
    // Only the library's own exceptions gain a file name; others, such as a failed allocation,
    // pass through unchanged.
    try {
        f();
    } catch (const Exception& e) {
        throw namingFile(e, fileName);
    }
}

/** " in settings file "NAME"" for messages about a setting, or nothing for a tool built in code. */
std::string inSettingsFile(const std::string& settingsFileName) {
    return settingsFileName.empty() ? std::string() : " in settings file \"" + settingsFileName + "\"";
}

/** A cut-off that is not a number filters nothing, as a negative one; unlike it, it is a mistake
 * worth a word. */
void warnIfCutoffIsNotANumber(double cutoff, const std::string& settingsFileName, const SettingNames& names) {
    if (!std::isnan(cutoff)) return;
    warn("AnalyzeToolQar: ", names.coordinatesCutoff,
         names.where.empty() ? inSettingsFile(settingsFileName) : " (" + names.where + ")",
         " is not a number; the coordinates are not filtered.");
}

/** A cut-off below this (Hz) smooths a gait trial into a straight line: almost surely a unit slip
 * (a period, or a cut-off in kHz). */
constexpr double kSlowestCutoff = 0.01;

bool isTinyCutoff(double cutoff) { return cutoff > 0 && cutoff < kSlowestCutoff; }

void warnOfTinyCutoff(double cutoff, const std::string& element, const std::string& settingsFileName) {
    warn("AnalyzeToolQar: ", element, " ", IO::FormatRoundTrip(cutoff), " Hz", inSettingsFile(settingsFileName),
         " is below ", kSlowestCutoff, " Hz: it flattens the motion; is it given in Hz?");
}

/** Every coordinate and every speed of the model formed from a motion (in degrees). */
struct CompleteStorages {
    std::unique_ptr<Storage> q;
    std::unique_ptr<Storage> u;
};

CompleteStorages formCompleteStorages(const Model& model, const SimTK::State& state, const Storage& motion) {
    // The engine hands back two storages through these pointers; the unique pointers take them
    // over, so callers need not delete them.
    Storage* q = nullptr;
    Storage* u = nullptr;
    model.getSimbodyEngine().formCompleteStorages(state, motion, q, u);
    return {std::unique_ptr<Storage>(q), std::unique_ptr<Storage>(u)};
}

/** Converts both to radians and joins them into a states history owned by the caller. */
Storage* statesInRadians(const Model& model, CompleteStorages& complete) {
    // Converts in place, so a CompleteStorages may be passed here only once; a second pass would
    // scale the values again.
    model.getSimbodyEngine().convertDegreesToRadians(*complete.q);
    model.getSimbodyEngine().convertDegreesToRadians(*complete.u);
    return AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(model, *complete.q, *complete.u);
}

void warnOfTool(const std::string& message) { warn("AnalyzeToolQar: ", message); }

}  // namespace

void AnalyzeToolQar::checkInput(const Storage& file, const std::string& what, bool filtered) const {
    const std::string settings = !_settingNames.where.empty() ? ", " + _settingNames.where
                                 : getDocumentFileName().empty() ? ""
                                                                 : " of settings file \"" + getDocumentFileName() + "\"";
    // Milliseconds for seconds, another trial's times: a run of such rows is no result at all.
    if (rangeMissesRecording(_ti, _tf, file.getFirstTime(), file.getLastTime(), meanSamplingInterval(file)))
        throw Exception("AnalyzeToolQar.loadStatesFromFile: ERROR- the time range from " + IO::FormatRoundTrip(_ti) +
                            " to " + IO::FormatRoundTrip(_tf) + " (" + _settingNames.timeRange + settings +
                            ") holds none of the times " + IO::FormatRoundTrip(file.getFirstTime()) + " to " +
                            IO::FormatRoundTrip(file.getLastTime()) + " recorded in " + what +
                            (filtered ? ": every row of the run would come from the filter's padding"
                                      : ": every row of the run would repeat the first or the last recorded row") +
                            "; nothing was run and no results were written.",
                        kFile, __LINE__);
    const std::string times =
        findTimesOutsideRecording(_ti, _tf, file.getFirstTime(), file.getLastTime(), meanSamplingInterval(file), filtered,
                                  what);
    if (!times.empty())
        warnOfTool(times + "; check " + _settingNames.timeRange +
                   (_settingNames.where.empty() ? settings : " (" + _settingNames.where + ")") + ".");
}

// Compares the time scales of the loads and the motion and only warns, since odd but correct data
// is possible. It reads the loads from the model, so createExternalLoads has to come first.
void AnalyzeToolQar::checkLoadsAgainstMotion(const Storage& motion, const std::string& what) const {
    const ExternalLoads* loads = _model->getExternalLoads();
    const double span = motion.getLastTime() - motion.getFirstTime();
    const double step = meanSamplingInterval(motion);
    // Written as !(x > 0) so that NaN is turned away together with zero and negative values. A
    // motion of one row has no span to compare, and the ratios below would divide by zero.
    if (!loads || !(span > 0) || !(step > 0)) return;
    for (int i = 0; i < loads->getSize(); ++i) {
        const ExternalForce& force = loads->get(i);
        const double loadSpan = force.getDataEndTime() - force.getDataStartTime();
        const double loadStep = force.getDataSamplingInterval();
        // A load that is switched off, has no data or has no usable spacing says nothing about
        // units; the next one may.
        if (force.isDisabled() || !force.hasData() || !(loadSpan > 0) || !(loadStep > 0)) continue;
        // Ground reactions are sampled as fast as the motion or faster, over about its span:
        // milliseconds for seconds (or the other way round) put them a thousand times off.
        std::string finding;
        // The limits are wide on purpose, so that loads recorded somewhat longer or shorter than
        // the motion pass. A motion of 2 seconds with loads from 0 to 2000 gives a ratio of 1000
        // and is reported. The sampling is looked at only when the spans agree, and only slower
        // loads count: every 0.2 against every 0.01 is 20 times slower and is reported.
        if (loadSpan > 100 * span || loadSpan < span / 100)
            finding = "their span is " + IO::FormatRoundTrip(loadSpan / span) + " times the motion's";
        else if (loadStep > 10 * step)
            finding = "they are sampled " + IO::FormatRoundTrip(loadStep / step) + " times more slowly than the motion";
        if (finding.empty()) continue;
        std::ostringstream text;
        text << "the times of external force \"" << force.getName() << "\" of external loads file \""
             << _externalLoadsFileName << "\" (data file \"" << force.getDataFileName() << "\": "
             << force.getDataStartTime() << " to " << force.getDataEndTime() << ", every " << loadStep
             << ") do not fit those of " << what << " (" << motion.getFirstTime() << " to " << motion.getLastTime()
             << ", every " << step << "): " << finding << ". Check that both are in seconds.";
        warnOfTool(text.str());
        // One warning is enough; loads that share a data file would only repeat it.
        return;
    }
}

// Warns about a likely mix of degrees and radians. The declared text carries what the file's own
// header contradicts, and the two times limit which rows are judged by the size of their values.
// Needs _statesStorage already formed in radians.
void AnalyzeToolQar::checkAngles(const std::string& what, const std::string& declared, double firstTime,
                                 double lastTime) const {
    // A doubt about the states' values concerns only the results computed from them.
    std::string affected;
    // Gathers the analyses that are on and use the states' values; when there are none, no result
    // depends on the unit and the method stays silent.
    const AnalysisSet& analyses = _model->getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        const Analysis& analysis = analyses.get(i);
        if (!analysis.getOn() || !analysis.usesTheStatesValues()) continue;
        affected += (affected.empty() ? "" : ", ") + analysis.getType() + " \"" + analysis.getName() + "\"";
    }
    if (affected.empty()) return;
    const std::string results = " It affects the results of " + affected + ", which are computed from these states.";
    // A second, independent sign: the sizes of the values themselves. It is added to a declared
    // mismatch, or reported alone when the header gives no cause for doubt.
    const std::string sizes = findAngleUnitMismatch(*_model, *_statesStorage, firstTime, lastTime);
    if (!declared.empty())
        warnOfTool(what + ": " + declared + (sizes.empty() ? "" : "; and " + sizes) + "." + results);
    else if (!sizes.empty())
        warnOfTool(what + ": " + sizes + ". Check the file's unit." + results);
}

void AnalyzeToolQar::loadStatesFromFile(SimTK::State& state) {
    delete _statesStorage;
    _statesStorage = nullptr;

    if (_statesFileNameProp.isValidFileName()) {
        if (_coordinatesFileNameProp.isValidFileName())
            warn("Ignoring ", _coordinatesFileNameProp.getName(), " since ", _statesFileNameProp.getName(),
                 " is also set");
        if (_speedsFileNameProp.isValidFileName())
            warn("Ignoring ", _speedsFileNameProp.getName(), " since ", _statesFileNameProp.getName(), " is also set");
        const Motion temp = readMotion(_statesFileName, MotionReader::Tool, "states");
        _statesStorage = new Storage(256, "UNKNOWN");
        about(_statesFileName, [&] { _model->formStateStorage(*temp, *_statesStorage); });
        try {
            checkFinite(*_statesStorage, "states file", _statesFileName);
        } catch (const Exception&) {
            delete _statesStorage;
            _statesStorage = nullptr;
            throw;
        }
        const std::string what = "states file \"" + _statesFileName + "\"";
        checkInput(*temp, what, false);
        checkLoadsAgainstMotion(*temp, what);
        checkAngles(what + " (states_file is read in radians)", "");
    } else {
        if (!_coordinatesFileNameProp.isValidFileName())
            throw namingFile(Exception("AnalyzeToolQar.initializeFromFiles: Either a states file or a coordinates "
                                       "file must be specified.",
                                       kFile, __LINE__),
                             getDocumentFileName());
        const Motion coordinates = readMotion(_coordinatesFileName, MotionReader::Tool);
        checkMotion(*coordinates, _coordinatesFileName, *_model, MotionReader::Tool);
        const std::string what = "coordinates file \"" + _coordinatesFileName + "\"";
        checkInput(*coordinates, what, _lowpassCutoffFrequency >= 0);
        checkLoadsAgainstMotion(*coordinates, what);
        // The kinematics engine takes every coordinates file as degrees, whatever it says.
        const std::string declared = findDeclaredUnitMismatch(*coordinates, true);
        // The filter's resampled times drift from the recorded ones by less than half a sample.
        const double halfSample = 0.5 * meanSamplingInterval(*coordinates);
        const double firstRecorded = coordinates->getFirstTime() - halfSample;
        const double lastRecorded = coordinates->getLastTime() + halfSample;
        warnIfCutoffIsNotANumber(_lowpassCutoffFrequency, getDocumentFileName(), _settingNames);
        Motion filtered;
        about(_coordinatesFileName, [&] { filtered = padAndFilter(coordinates, _lowpassCutoffFrequency, MotionReader::Tool); });
        // The speeds from the coordinates' splines, computed for the rows that are read, where
        // they can wait for that.
        if (_speedsFileName == "")
            about(_coordinatesFileName,
                  [&] { _statesStorage = _model->getSimbodyEngine().formStatesFilledOnRead(state, *filtered); });
        if (!_statesStorage) {
            CompleteStorages complete;
            about(_coordinatesFileName, [&] { complete = formCompleteStorages(*_model, state, *filtered); });
            const Motion q = convertToRadians(Motion(std::move(complete.q)), *_model, MotionReader::Tool);
            Motion u;
            if (_speedsFileName != "") {
                complete.u.reset();
                const Motion speeds = readMotion(_speedsFileName, MotionReader::Tool, "speeds");
                checkFinite(*speeds, "speeds file", _speedsFileName, _model->getNumSpeeds());
                u = convertToRadians(speeds, *_model, MotionReader::Tool);
            } else {
                u = convertToRadians(Motion(std::move(complete.u)), *_model, MotionReader::Tool);
            }
            // The states join both files: an error there may be about either.
            try {
                _statesStorage = createStatesStorageFromCoordinatesAndSpeeds(*_model, *q, *u);
            } catch (const Exception& e) {
                throw namingFiles(e, _coordinatesFileName, _speedsFileName);
            }
        }
        checkAngles(what + " (coordinates_file is always read in degrees)",
                    declared.empty() ? "" : declared + ", so the angles come out 57.3 times too small; write them in degrees",
                    firstRecorded, lastRecorded);
    }

    inform(1, "Found ", _statesStorage->getSize(), " state vectors with time stamps ranging from ",
           _statesStorage->getFirstTime(), " to ", _statesStorage->getLastTime(), ".");
}

void AnalyzeToolQar::setStatesFromMotion(const SimTK::State& state, const Storage& motion, bool inDegrees) {
    inform(1, "\nCreating states from motion storage");
    auto copy = std::make_shared<Storage>(motion, true);
    if (!inDegrees) _model->getSimbodyEngine().convertRadiansToDegrees(*copy);
    warnIfCutoffIsNotANumber(_lowpassCutoffFrequency, getDocumentFileName(), _settingNames);
    const Motion filtered = padAndFilter(copy, _lowpassCutoffFrequency, MotionReader::ToolGivenMotion);
    _statesStorage = _model->getSimbodyEngine().formStatesFilledOnRead(state, *filtered);
    if (_statesStorage) return;
    CompleteStorages complete = formCompleteStorages(*_model, state, *filtered);
    _statesStorage = statesInRadians(*_model, complete);
}

Storage* AnalyzeToolQar::createStatesStorageFromCoordinatesAndSpeeds(const Model& model, const Storage& coordinates,
                                                                     const Storage& speeds) {
    const int nq = model.getNumCoordinates();
    const int nu = model.getNumSpeeds();
    const int ny = model.getNumStates();
    if (coordinates.getSmallestNumberOfStates() != nq)
        throw Exception(
            "AnalyzeToolQar.initializeFromFiles: ERROR- Coordinates storage does not have correct number "
            "of coordinates.",
            kFile, __LINE__);
    if (speeds.getSmallestNumberOfStates() != nu)
        throw Exception(
            "AnalyzeToolQar.initializeFromFiles: ERROR- Speeds storage does not have correct number of "
            "coordinates.",
            kFile, __LINE__);
    if (coordinates.getSize() != speeds.getSize())
        throw Exception(
            "AnalyzeToolQar.initializeFromFiles: ERROR- The coordinates storage and speeds storage should "
            "have the same number of rows, but do not.",
            kFile, __LINE__);

    Array<std::string> labels;
    model.getStateNames(labels);
    labels.insert(0, "time");
    Storage* states = new Storage(std::max(1, coordinates.getSize()), "states");
    states->setColumnLabels(labels);
    std::vector<double> row(static_cast<std::size_t>(ny), 0.0);
    for (int i = 0; i < coordinates.getSize(); ++i) {
        double t = 0;
        coordinates.getTime(i, t, -1);
        coordinates.getData(i, nq, row.data());
        speeds.getData(i, nu, row.data() + nq);
        states->append(t, ny, row.data(), true);
    }
    return states;
}

//=============================================================================
// Running
//=============================================================================
bool AnalyzeToolQar::run() { return run(false); }

bool AnalyzeToolQar::run(bool plotting) {
    inform(1, "Running analyze tool ", getName(), ".");
    if (!_model) {
        const std::string msg = "ERROR- A model has not been set.";
        inform(MessageLevel::Always, "\n", msg);
        throw Exception(msg, kFile, __LINE__).setPrinted(true);
    }
    if (isTinyCutoff(_lowpassCutoffFrequency))
        warnOfTinyCutoff(_lowpassCutoffFrequency, "lowpass_cutoff_frequency_for_coordinates", getDocumentFileName());
    for (int i = 0; i < getAnalysisSet().getSize(); ++i) {
        const auto* id = dynamic_cast<const InverseDynamicAnalysisQar*>(&getAnalysisSet().get(i));
        // The cut-off of a lab's settings file is both the tool's and its analysis's: told once.
        if (id && id->getOn() && isTinyCutoff(id->getLowpassCutoffFrequencyForKinematics()) &&
            id->getLowpassCutoffFrequencyForKinematics() != _lowpassCutoffFrequency)
            warnOfTinyCutoff(id->getLowpassCutoffFrequencyForKinematics(),
                             "lowpass_cutoff_frequency_for_kinematics of " + id->getName(), getDocumentFileName());
    }
    // Would run no row and then replace the earlier results with empty tables.
    if (_ti > _tf)
        throw Exception("AnalyzeToolQar.run: ERROR- " +
                            (_settingNames.oneTimeRange
                                 ? _settingNames.timeRange + " begins at " + IO::FormatRoundTrip(_ti) +
                                       ", after its end at " + IO::FormatRoundTrip(_tf)
                                 : "initial_time " + IO::FormatRoundTrip(_ti) + " is after final_time " +
                                       IO::FormatRoundTrip(_tf)) +
                            (_settingNames.where.empty() ? inSettingsFile(getDocumentFileName())
                                                         : " (" + _settingNames.where + ")") +
                            "; nothing was run and no results were written.",
                        kFile, __LINE__);

    // What the run's steps compute, its analyses' steps may reuse; nothing outlives the run.
    const StepReuse reuse;

    createExternalLoads(_externalLoadsFileName, *_model, nullptr);
    inform(MessageLevel::Always, "AnalyzeToolQar : plotting = ", plotting ? 1 : 0);
    SimTK::State& s = plotting ? _model->updMultibodySystem().updDefaultState() : _model->initSystem();
    _model->getMultibodySystem().realize(s, SimTK::Stage::Position);
    inform(MessageLevel::Always, "AnalyzeToolQar : _loadModelAndInput = ", _loadModelAndInput ? 1 : 0);
    if (_loadModelAndInput) loadStatesFromFile(s);

    // Back where the caller stood however the run ends, an error of any type included.
    const WorkingDirectoryGuard restore;
    // The results folder this run checks is its own alone.
    struct CheckedForThisRunOnly {
        std::string& dir;
        ~CheckedForThisRunOnly() { dir.clear(); }
    } checkedForThisRunOnly{_checkedResultsDir};
    if (!getDocumentFileName().empty()) IO::chDir(IO::getParentDirectory(getDocumentFileName()));

    bool completed = true;
    // Made and checked before the computation, which an unwritable folder would otherwise waste;
    // what this made goes again when the run fails.
    struct FoldersMadeForTheResults {
        std::vector<std::string> made;
        bool keep = false;
        ~FoldersMadeForTheResults() {
            if (!keep) IO::removeMadeDirectories(made);
        }
    } resultsFolders;
    try {
        if (_printResultFiles) {
            resultsFolders.made = IO::makeWritableDirectory(getResultsDir());
            _checkedResultsDir = getResultsDir();
        }
        verifyControlsStates();
        // Fewer than one decimal writes every value as a whole number; more than 20 only adds
        // digits no double holds (100000 made files of 60 MB).
        if (_outputPrecision < 1 || _outputPrecision > 20)
            throw Exception("AnalyzeToolQar.run: ERROR- output_precision " + std::to_string(_outputPrecision) +
                                inSettingsFile(getDocumentFileName()) + " is outside 1 to 20, the number of decimals written.",
                            kFile, __LINE__);
        IO::SetPrecision(_outputPrecision);
        if (_model->getAnalysisSet().getSize() < 1)
            throw namingFile(Exception("AnalysisTool.run: ERROR- no analyses have been set.", kFile, __LINE__),
                             getDocumentFileName());
        if (std::isnan(_ti) || std::isnan(_tf))
            throw Exception(std::string("AnalyzeToolQar.run: ERROR- the ") + (std::isnan(_ti) ? "initial" : "final") +
                                " time in settings file \"" + getDocumentFileName() + "\" is not a number.",
                            kFile, __LINE__);
        const int iInitial = _statesStorage->findIndex(_ti);
        const int iFinal = _statesStorage->findIndex(_tf);
        double ti = 0, tf = 0;
        _statesStorage->getTime(iInitial, ti);
        _statesStorage->getTime(iFinal, tf);
        inform(1, "Executing the analyses from ", ti, " to ", tf, "...");
        {
            try {
                run(s, *_model, iInitial, iFinal, *_statesStorage, _solveForEquilibriumForAuxiliaryStates);
            } catch (const StatesRowError& e) {
                // The loop's own errors are about a row of the states, which came from these
                // files; the analyses name their own.
                if (!_loadModelAndInput) throw;
                if (_statesFileNameProp.isValidFileName()) throw namingFile(e, _statesFileName);
                throw namingFiles(e, _coordinatesFileName, _speedsFileName);
            }
        }
        _model->getMultibodySystem().realize(s, SimTK::Stage::Position);
        if (_printResultFiles) checkResultsAreFinite();
        // A strict run that warned writes nothing, whatever became of the warning on its way.
        if (const RunWarnings* warnings = RunWarnings::current()) warnings->checkStrict();
    } catch (const Exception& error) {
        // Printed here and thrown on as the run's own: a host sees the error twice, as the
        // library entry's callers have always seen it.
        reportError(error);
        completed = false;
        Exception again(error.what(), kFile, __LINE__);
        again.setAboutFiles(error.getAboutFiles());
        for (const std::string& note : error.getNotes()) again.addNote(note);
        throw again.setPrinted(true);
    }

    // A failed print passes to the caller.
    if (_printResultFiles) printResults(getName(), getResultsDir(), -1.0, ".sto");
    resultsFolders.keep = true;
    return completed;
}

void AnalyzeToolQar::checkResultsAreFinite() const {
    const AnalysisSet& analyses = _model->getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        const Analysis& analysis = analyses.get(i);
        if (!analysis.getOn()) continue;
        for (const Analysis::ResultTable& result : analysis.getResultTables(getName())) {
            if (!result.table) continue;
            const NonFiniteValue bad = findNonFiniteValue(*result.table);
            if (!bad.found) continue;
            throw Exception("AnalyzeToolQar.run: ERROR- the result \"" + result.name + "\" of " + analysis.getType() +
                                " \"" + analysis.getName() + "\" holds " + IO::FormatRoundTrip(bad.value) +
                                " in row " + std::to_string(bad.row) + " (time " + IO::FormatRoundTrip(bad.time) +
                                "), column \"" + bad.column + "\", which is not a finite number" +
                                inSettingsFile(getDocumentFileName()) +
                                "; no result was written.",
                            kFile, __LINE__);
        }
    }
}

void AnalyzeToolQar::run(SimTK::State& s, Model& model, int iInitial, int iFinal, const Storage& states,
                         bool solveForEquilibrium) {
    AnalysisSet& analysisSet = model.getAnalysisSet();
    for (int i = 0; i < analysisSet.getSize(); ++i) analysisSet.get(i).setStatesStore(states);
    // Analyses that solve with kinematics of their own take only each state's time: the state is
    // then set, and not assembled or realized for nothing.
    bool stateRead = false;
    for (int i = 0; i < analysisSet.getSize(); ++i)
        stateRead = stateRead || (analysisSet.get(i).getOn() && analysisSet.get(i).usesTheStatesValues());

    for (int i = iInitial; i <= iFinal; ++i) {
        states.getTime(i, s.updTime());
        model.setAllControllersEnabled(true);
        // Unread, a row of states computed on read is not computed: the state takes its values
        // where an analysis may look (every row, or the first and the last, which it ends with).
        if (!stateRead && i != iInitial && i != iFinal) {
            analysisSet.step(s, i);
            continue;
        }
        // A model without states (no coordinates, nothing else) has no first entry to write to.
        if (s.getNY() > 0) states.getData(i, s.getNY(), &s.updY()[0]);
        for (int k = 0; k < s.getNY(); ++k)
            if (!std::isfinite(s.getY()[k]))
                throw StatesRowError("AnalyzeToolQar.run: ERROR- state \"" +
                                         (k + 1 < states.getColumnLabels().getSize() ? states.getColumnLabels()[k + 1]
                                                                                     : std::to_string(k)) +
                                         "\" of row " + std::to_string(i) + " (time " +
                                         IO::FormatRoundTrip(s.getTime()) + ") of the states \"" + states.getName() +
                                         "\" is not a finite number.",
                                     kFile, __LINE__);
        if (stateRead) {
            model.assemble(s, nullptr, 10.0);
            if (solveForEquilibrium) model.computeEquilibriumForAuxiliaryStates(s);
            try {
                model.getMultibodySystem().realize(s, SimTK::Stage::Velocity);
            } catch (const Exception&) {
                throw;
            } catch (const std::exception& e) {
                throw StatesRowError("AnalyzeToolQar.run: ERROR- realizing the state at time " +
                                         IO::FormatRoundTrip(s.getTime()) + ": " + e.what(),
                                     kFile, __LINE__);
            }
        }
        if (i == iInitial) {
            analysisSet.begin(s);
            // The analyses have prepared their kinematics: nothing later in the run reads a
            // file or filters a motion, and a long trial's steps would keep theirs to the end.
            if (StepReuse* reuse = StepReuse::current()) reuse->release();
        } else if (i == iFinal)
            analysisSet.end(s);
        else
            analysisSet.step(s, i);
    }
}

// Guards the row loop, which copies a full set of states from each row. Comparing the smallest row
// is enough to find one that is too short.
void AnalyzeToolQar::verifyControlsStates() {
    const int ny = _model->getNumStates();
    if (!_statesStorage)
        throw Exception(
            "AnalyzeToolQar.verifyControlsStates: ERROR- a storage object containing the time histories of "
            "states was not specified.",
            kFile, __LINE__);
    if (_statesStorage->getSmallestNumberOfStates() != ny)
        throw Exception("AnalyzeToolQar.verifyControlsStates: ERROR- Number of states in " + _statesFileName +
                            " doesn't match number of states in model " + _model->getName() + ".",
                        kFile, __LINE__);
}

}  // namespace OpenSim
