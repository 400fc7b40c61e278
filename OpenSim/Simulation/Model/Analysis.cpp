/*
 * Provides the default behaviour of an analysis that is stepped through a motion: settings,
 * pointers to model and states, and the writing of result tables. The hooks begin, step and end do
 * nothing here, so a derived class records into its tables and uses proceed to choose the steps.
 * printResults then writes whatever getResultTables lists, which by default comes from the storage
 * list. Model and states store are borrowed pointers, so both must outlive their use by the
 * analysis.
 */
#include "Analysis.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Common/XmlFile.h"

#include <SimTKcommon.h>

#include <iostream>
#include <limits>

namespace OpenSim {

// Property objects exist before the references into them are bound; the members are declared in
// that order.
#define OPENSIM_ANALYSIS_MEMBERS                                                                  \
    _model(nullptr), _statesStore(nullptr), _onProp("on", true), _on(_onProp.getValue()),         \
        _startTimeProp("start_time", -std::numeric_limits<double>::infinity()),                  \
        _startTime(_startTimeProp.getValue()),                                                    \
        _endTimeProp("end_time", std::numeric_limits<double>::infinity()),                        \
        _endTime(_endTimeProp.getValue()), _stepIntervalProp("step_interval", 1),                 \
        _stepInterval(_stepIntervalProp.getValue()), _inDegreesProp("in_degrees", true),          \
        _inDegrees(_inDegreesProp.getValue())

// Stores the pointer directly and does not call setModel, so work that a derived class does in its
// setModel has not happened yet.
Analysis::Analysis(Model* model) : OPENSIM_ANALYSIS_MEMBERS {
    setNull();
    _model = model;
}

Analysis::Analysis(const std::string& fileName, bool updateFromXMLNode)
    : Object(fileName, false), OPENSIM_ANALYSIS_MEMBERS {
    setNull();
    if (updateFromXMLNode) this->updateFromXMLNode();
}

// Binds the references to this object's own properties before assigning; a memberwise copy would
// leave them referring to the other analysis.
Analysis::Analysis(const Analysis& other) : Object(other), OPENSIM_ANALYSIS_MEMBERS {
    setNull();
    *this = other;
}

#undef OPENSIM_ANALYSIS_MEMBERS

Analysis::~Analysis() = default;

// The storage list is left out, so a copy starts without the tables of its source and the two
// don't write into each other's results.
Analysis& Analysis::operator=(const Analysis& other) {
    if (this == &other) return *this;
    Object::operator=(other);
    _model = other._model;
    _statesStore = other._statesStore;
    // These assignments go through references and so change the property objects themselves.
    _on = other._on;
    _startTime = other._startTime;
    _endTime = other._endTime;
    _stepInterval = other._stepInterval;
    _inDegrees = other._inDegrees;
    _settingsFileName = other._settingsFileName;
    return *this;
}

void Analysis::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // Comes first, so that the file name is remembered only if the reading did not throw.
    Object::readFromXml(element, fileName);
    _settingsFileName = fileName;
}

// A derived class has to override this: AbstractTool::setModel puts the result of copy() into the
// model, and this version would give it a plain Analysis that records nothing.
Object* Analysis::copy() const { return new Analysis(*this); }

bool Analysis::isKindOf(const char* type) const {
    return (type && std::string(type) == "Analysis") || Object::isKindOf(type);
}

void Analysis::setNull() {
    setType("Analysis");
    setupProperties();
    // Tables belong to whoever made them unless a derived class hands them to the list.
    _storageList.setMemoryOwner(false);
}

void Analysis::setupProperties() {
    _onProp.setComment("Flag (true or false) specifying whether the analysis is on. True by default.");
    _startTimeProp.setComment("Start time.");
    _endTimeProp.setComment("End time.");
    _stepIntervalProp.setComment("Specifies how often to store results during a simulation. More "
                                 "specifically, the interval (a positive integer) specifies how many "
                                 "successful integration steps should be taken before results are "
                                 "recorded again.");
    _inDegreesProp.setComment("Flag (true or false) indicating whether the results are in degrees or "
                              "not.");
    // Registered by address. operator= names each setting itself, so a new one must be added there
    // as well as here.
    _propertySet.append(&_onProp);
    _propertySet.append(&_startTimeProp);
    _propertySet.append(&_endTimeProp);
    _propertySet.append(&_stepIntervalProp);
    _propertySet.append(&_inDegreesProp);
}

void Analysis::setModel(Model& model) { _model = &model; }

// With interval 3, steps 0, 3 and 6 are recorded and step 4 is not (4 % 3 is 1). An interval of 0
// or less counts as 1, which also avoids a division by zero. The start and end times play no part
// in this test.
bool Analysis::proceed(int stepNumber) {
    const int interval = _stepInterval < 1 ? 1 : _stepInterval;
    return getOn() && stepNumber % interval == 0;
}

void Analysis::setStatesStore(const Storage& store) { _statesStore = &store; }

const Storage& Analysis::getStatesStore() const {
    if (!_statesStore)
        throw Exception("Analysis.getStatesStore: ERROR- analysis \"" + getName() +
                        "\" has no states store; setStatesStore must come first.");
    return *_statesStore;
}

// Virtual, and the default getResultTables goes through it, so a derived class that overrides it
// also changes which tables are printed.
ArrayPtrs<Storage>& Analysis::getStorageList() { return _storageList; }

// The base hooks ignore their arguments and return 0, so a derived class overrides just those it
// needs.
int Analysis::begin(SimTK::State&) { return 0; }

int Analysis::step(const SimTK::State&, int) { return 0; }

int Analysis::end(SimTK::State&) { return 0; }

int Analysis::printResults(const std::string& baseName, const std::string& dir, double dT,
                           const std::string& extension) {
    if (!getOn()) {
        inform(1, getType(), ".printResults: Off- not printing.");
        return 0;
    }
    // An entry without a table is a file that is named but has no data yet, so it is skipped. For
    // a whole name the extension is passed as empty, as the name already includes it.
    for (const ResultTable& result : getResultTables(baseName))
        if (result.table) Storage::printResult(result.table, result.name, dir, dT, result.wholeName ? "" : extension);
    return 0;
}

// For base name "run1", analysis "Arm" and table "q" the entry is "run1_Arm_q"; the extension is
// left to printResults. Empty slots of the list are passed over.
std::vector<Analysis::ResultTable> Analysis::getResultTables(const std::string& baseName) const {
    std::vector<ResultTable> tables;
    // getStorageList is a non-const virtual, hence the cast; the list is just read here.
    ArrayPtrs<Storage>& list = const_cast<Analysis*>(this)->getStorageList();
    for (int i = 0; i < list.getSize(); ++i)
        if (list[i]) tables.push_back({list[i], baseName + "_" + getName() + "_" + list[i]->getName()});
    return tables;
}

}  // namespace OpenSim
