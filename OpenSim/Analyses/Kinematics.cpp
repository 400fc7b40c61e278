/*
 * Samples q, u and udot of chosen model coordinates into three tables during a run. Binding a
 * model leads to allocateStorage(), which turns the name list into indexes in _recorded and builds
 * the tables. begin(), step() and end() then go through record(), which walks the same indexes, so
 * values and column labels line up. The base's storage list owns the tables; _qStore, _uStore and
 * _dudtStore only point into it. Without a bound model record() returns -1 and adds no rows.
 */
#include "Kinematics.h"

#include <Simbody.h>

#include <iostream>
#include <vector>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/SimbodyEngine/Coordinate.h"

namespace OpenSim {

namespace {

Array<std::string> allCoordinates() {
    Array<std::string> names;
    names.append("all");
    return names;
}

// One "all" anywhere in the list, in any letter case and with blanks around it, is enough:
// {"knee", " ALL "} gives true. An empty list gives false, so no coordinate is recorded.
bool namesAll(const Array<std::string>& names) {
    for (int i = 0; i < names.getSize(); ++i)
        if (IO::Lowercase(IO::Trim(names[i])) == "all") return true;
    return false;
}

}  // namespace

Kinematics::Kinematics(Model* model)
    : Analysis(model), _coordinatesProp("coordinates", allCoordinates()), _coordinates(_coordinatesProp.getValue()) {
    // Has to run before allocateStorage(), because it nulls the table pointers and sets the
    // description that the new tables copy.
    setNull();
    if (_model) allocateStorage();
}

Kinematics::Kinematics(const std::string& fileName)
    : Analysis(fileName, false), _coordinatesProp("coordinates", allCoordinates()),
      _coordinates(_coordinatesProp.getValue()) {
    setNull();
    updateFromXMLNode();
}

Kinematics::Kinematics(const Kinematics& other)
    : Analysis(other), _coordinatesProp("coordinates", allCoordinates()), _coordinates(_coordinatesProp.getValue()) {
    setNull();
    *this = other;
}

// The tables belong to the storage list, which the base destroys.
Kinematics::~Kinematics() = default;

Kinematics& Kinematics::operator=(const Kinematics& other) {
    if (this == &other) return *this;
    Analysis::operator=(other);
    _coordinates = other._coordinates;
    if (_model) allocateStorage();
    return *this;
}

Object* Kinematics::copy() const { return new Kinematics(*this); }

bool Kinematics::isKindOf(const char* type) const {
    return (type && std::string(type) == "Kinematics") || Analysis::isKindOf(type);
}

void Kinematics::setNull() {
    setType("Kinematics");
    setName("Kinematics");
    setupProperties();
    setDescription("Generalized coordinates (q), speeds (u) and accelerations (udot) of the model's "
                   "coordinates.\nUnits are S.I. units (seconds, meters, Newtons, ...); with in-degrees "
                   "set, rotational values are in degrees.\n");
    _qStore = _uStore = _dudtStore = nullptr;
    getStorageList().setMemoryOwner(true);
}

void Kinematics::setupProperties() {
    _coordinatesProp.setComment("Names of the generalized coordinates to be recorded (\"all\" records every "
                                "coordinate).");
    _propertySet.append(&_coordinatesProp);
}

// The base call comes first because allocateStorage() reads _model. Pointers obtained earlier from
// getPositionStorage() and its siblings are dead afterwards, since the old tables are deleted.
void Kinematics::setModel(Model& model) {
    Analysis::setModel(model);
    allocateStorage();
}

void Kinematics::allocateStorage() {
    ArrayPtrs<Storage>& list = getStorageList();
    // Ownership is switched on first so that setSize(0) deletes the old tables. The pointers to
    // them are then nulled, and stay null if there is no model.
    list.setMemoryOwner(true);
    list.setSize(0);
    _qStore = _uStore = _dudtStore = nullptr;
    if (!_model) return;

    const CoordinateSet& coordinates = _model->getCoordinateSet();
    _recorded.setSize(0);
    if (namesAll(_coordinates)) {
        for (int i = 0; i < coordinates.getSize(); ++i) _recorded.append(i);
    } else {
        // Columns follow the order of the list, not of the model. With model coordinates a (0) and
        // b (1), the list {"b", "x", "a"} gives _recorded {1, 0} and labels time, b, a, with a
        // warning for x. A name listed twice gets two columns.
        for (int j = 0; j < _coordinates.getSize(); ++j) {
            const std::string name = IO::Trim(_coordinates[j]);
            const int i = coordinates.getIndex(name);
            if (i < 0)
                warn("Kinematics \"", getName(), "\": model \"", _model->getName(), "\" has no coordinate \"", name,
                     "\"; it is not recorded.");
            else
                _recorded.append(i);
        }
    }

    Array<std::string> labels;
    labels.append("time");
    for (int k = 0; k < _recorded.getSize(); ++k) labels.append(coordinates.get(_recorded[k]).getName());

    const char* names[] = {"Coordinates", "Speeds", "Accelerations"};
    Storage* tables[3];
    for (int k = 0; k < 3; ++k) {
        tables[k] = new Storage(1000, names[k]);
        tables[k]->setDescription(getDescription());
        tables[k]->setInDegrees(getInDegrees());
        tables[k]->setColumnLabels(labels);
        list.append(tables[k]);
    }
    _qStore = tables[0];
    _uStore = tables[1];
    _dudtStore = tables[2];
}

int Kinematics::record(const SimTK::State& s) {
    if (!_model || !getOn() || !_qStore) return -1;
    // Accelerations can be read only from a state realized to this stage, so this precedes the
    // loop.
    OPENSIM_RETHROW_AS("Kinematics.record: ERROR- could not realize the state to accelerations",
                       _model->getMultibodySystem().realize(s, SimTK::Stage::Acceleration));

    const CoordinateSet& coordinates = _model->getCoordinateSet();
    const int n = _recorded.getSize();
    std::vector<double> q(n), u(n), udot(n);
    for (int k = 0; k < n; ++k) {
        const Coordinate& c = coordinates.get(_recorded[k]);
        // One factor serves q, u and udot, since only the angle unit changes: with in-degrees set,
        // a rotational 0.5 becomes about 28.65, while a translational 0.5 stays 0.5.
        const double scale =
            getInDegrees() && c.getMotionType() == Coordinate::Rotational ? SimTK_RADIAN_TO_DEGREE : 1.0;
        q[k] = scale * c.getValue(s);
        u[k] = scale * c.getSpeedValue(s);
        udot[k] = scale * c.getAccelerationValue(s);
    }
    const double t = s.getTime();
    _qStore->append(t, n, q.data());
    _uStore->append(t, n, u.data());
    _dudtStore->append(t, n, udot.data());
    return 0;
}

int Kinematics::begin(SimTK::State& s) {
    if (!proceed()) return 0;
    ArrayPtrs<Storage>& list = getStorageList();
    for (int i = 0; i < list.getSize(); ++i)
        if (list[i]) list[i]->purge();
    // A -1 from record() is dropped here, as in step() and end(); an exception passes through.
    record(s);
    return 0;
}

int Kinematics::step(const SimTK::State& s, int stepNumber) {
    if (!proceed(stepNumber)) return 0;
    record(s);
    return 0;
}

int Kinematics::end(SimTK::State& s) {
    if (!proceed()) return 0;
    record(s);
    return 0;
}

int Kinematics::printResults(const std::string& baseName, const std::string& dir, double dT,
                             const std::string& extension) {
    if (!getOn()) {
        inform(1, "Kinematics.printResults: Off- not printing.");
        return 0;
    }
    for (const ResultTable& result : getResultTables(baseName))
        Storage::printResult(result.table, result.name, dir, dT, extension);
    return 0;
}

// The pointers are borrowed from the storage list and are null before a model is bound. With base
// "run" and the default name, the accelerations are called "run_Kinematics_dudt".
std::vector<Analysis::ResultTable> Kinematics::getResultTables(const std::string& baseName) const {
    const std::string prefix = baseName + "_" + getName() + "_";
    return {{_qStore, prefix + "q"}, {_uStore, prefix + "u"}, {_dudtStore, prefix + "dudt"}};
}

}  // namespace OpenSim
