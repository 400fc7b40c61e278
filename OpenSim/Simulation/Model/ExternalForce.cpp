/*
 * Turns columns of a data table into functions of time and applies them as a force and torque on
 * one body of a simulated model. The identifiers decide which parts the load has; setDataSource()
 * builds three functions for each part, by one joint spline fit where possible and part by part
 * otherwise. connectToModel() looks up the bodies by name. computeForce() needs both calls made,
 * in either order, and returns without adding anything until then. It evaluates the functions at
 * the state's time and uses the state's body poses to bring force, point and torque into the
 * frames Simbody expects.
 */
#include "OpenSim/Simulation/Model/ExternalForce.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Common/GCVSpline.h"
#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/PiecewiseLinearFunction.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Common/XmlFile.h"

namespace OpenSim {

namespace {

// A string shorter than the prefix compares unequal, so it needs no length check. An empty prefix
// would match every label; the callers pass only identifiers that appliesForce(), specifiesPoint()
// or appliesTorque() found non-empty.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Each string member is a reference to the value held by the property declared just before it, so
// the property must stay declared first: members are initialised in declaration order. The start
// time of +infinity and end time of -infinity make an empty range until data arrive.
ExternalForce::ExternalForce()
    : Force("ExternalForce"),
      _appliedToBodyNameProp("applied_to_body", ""), _appliedToBodyName(_appliedToBodyNameProp.getValue()),
      _forceExpressedInBodyNameProp("force_expressed_in_body", "ground"),
      _forceExpressedInBodyName(_forceExpressedInBodyNameProp.getValue()),
      _pointExpressedInBodyNameProp("point_expressed_in_body", "ground"),
      _pointExpressedInBodyName(_pointExpressedInBodyNameProp.getValue()),
      _forceIdentifierProp("force_identifier", ""), _forceIdentifier(_forceIdentifierProp.getValue()),
      _pointIdentifierProp("point_identifier", ""), _pointIdentifier(_pointIdentifierProp.getValue()),
      _torqueIdentifierProp("torque_identifier", ""), _torqueIdentifier(_torqueIdentifierProp.getValue()),
      _dataSourceNameProp("data_source_name", "Unassigned"), _dataSourceName(_dataSourceNameProp.getValue()),
      _startTime(SimTK::Infinity), _endTime(-SimTK::Infinity) {
    setupProperties();
}

// Delegates to the default constructor so that the reference members bind to this object's own
// properties, then copies the values over. A memberwise copy would bind them to the other object's
// strings.
ExternalForce::ExternalForce(const ExternalForce& other) : ExternalForce() { *this = other; }

// Written out because a class with reference members gets no usable default assignment. Properties
// are paired by index, which works because both objects filled their property sets in the same
// order in setupProperties().
ExternalForce& ExternalForce::operator=(const ExternalForce& other) {
    if (this != &other) {
        Force::operator=(other);
        for (int i = 0; i < _propertySet.getSize(); ++i)
            _propertySet.get(i)->assignValue(*other._propertySet.get(i));
        copyData(other);
        // Body pointers are shared, not cloned: the copy stays connected to the same model's
        // bodies. Call connectToModel() again before using it with another model.
        _appliedBody = other._appliedBody;
        _forceBody = other._forceBody;
        _pointBody = other._pointBody;
        // The copy has not warned yet, so it may give its own warning.
        _warnedOutsideData = false;
    }
    return *this;
}

ExternalForce::~ExternalForce() = default;

bool ExternalForce::isKindOf(const char* type) const {
    return (type && std::string(type) == "ExternalForce") || Force::isKindOf(type);
}

void ExternalForce::setupProperties() {
    _appliedToBodyNameProp.setComment("Name of the body the force is applied to.");
    _forceExpressedInBodyNameProp.setComment("Name of the body the force is expressed in (default is ground).");
    _pointExpressedInBodyNameProp.setComment("Name of the body the point is expressed in (default is ground).");
    _forceIdentifierProp.setComment("Identifier (string) to locate the force to be applied in the data source.");
    _pointIdentifierProp.setComment("Identifier (string) to locate the point to be applied in the data source.");
    _torqueIdentifierProp.setComment("Identifier (string) to locate the torque to be applied in the data source.");
    _dataSourceNameProp.setComment("Name of the data source (Storage) that will supply the force data.");
    // The property set receives pointers to members of this object. The order here is also the
    // order in which writeToXml() writes the elements.
    for (Property* p : std::initializer_list<Property*>{
             &_appliedToBodyNameProp, &_forceExpressedInBodyNameProp, &_pointExpressedInBodyNameProp,
             &_forceIdentifierProp, &_pointIdentifierProp, &_torqueIdentifierProp, &_dataSourceNameProp})
        _propertySet.append(p);
    // Force reads the flag (either generation's) itself.
    addQuietElement("isDisabled");
    addQuietElement("appliesForce");
}

std::string ExternalForce::describe() const {
    return "ExternalForce " + inQuotes(getName()) +
           (_dataFileName.empty() ? std::string() : " (data file " + inQuotes(_dataFileName) + ")");
}

void ExternalForce::copyData(const ExternalForce& other) {
    _hasData = other._hasData;
    _dataRows = other._dataRows;
    _dataFileName = other._dataFileName;
    _startTime = other._startTime;
    _endTime = other._endTime;
    _startStep = other._startStep;
    _endStep = other._endStep;
    // The functions are held by unique_ptr, so each one is cloned and the two forces can be
    // changed or destroyed independently. An empty source slot clears the target slot, which
    // removes functions left from earlier data.
    auto copyComponents = [](Components& to, const Components& from) {
        for (std::size_t i = 0; i < to.size(); ++i)
            to[i].reset(from[i] ? static_cast<Function*>(from[i]->copy()) : nullptr);
    };
    copyComponents(_force, other._force);
    copyComponents(_point, other._point);
    copyComponents(_torque, other._torque);
}

void ExternalForce::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    Object::readFromXml(element, fileName);
    Force::readFromXml(element, fileName);
}

void ExternalForce::writeToXml(pugi::xml_node& parent) const {
    pugi::xml_node element = appendElement(parent, getType());
    element.append_attribute("name") = getName().c_str();
    // The flag is written from the force's current state and only in this form, even though
    // setupProperties() also accepts the appliesForce element on reading.
    appendElement(element, "isDisabled", isDisabled() ? "true" : "false");
    for (int i = 0; i < _propertySet.getSize(); ++i) _propertySet.get(i)->writeToXml(element);
}

// These three tests are made afresh at each use, also in computeForce(). Setting an identifier
// after setDataSource() does not build functions: the part then counts as present but evaluates to
// zero until the data are set again.
bool ExternalForce::appliesForce() const { return !_forceIdentifier.empty(); }
bool ExternalForce::specifiesPoint() const { return !_pointIdentifier.empty(); }
bool ExternalForce::appliesTorque() const { return !_torqueIdentifier.empty(); }

// ---------------------------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------------------------

void ExternalForce::setDataSource(const Storage& data, const std::string& sourceFileName) {
    // The empty list makes the other overload try the joint fit itself.
    setDataSource(data, sourceFileName, {});
}

// Takes ownership of the given splines, which must come in the order force, point, torque with
// three for each part present. The identifiers must not have changed since the columns were
// collected, or splines would land in the wrong part.
void ExternalForce::setDataSource(const Storage& data, const std::string& sourceFileName,
                                  std::vector<std::unique_ptr<GCVSpline>> splinedTogether) {
    const std::string source = sourceFileName.empty() ? data.getName() : sourceFileName;
    const std::string prefix = "ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName());
    if (!appliesForce() && !appliesTorque())
        throw Exception(prefix + " has neither a force nor a torque identifier (data file " + inQuotes(source) + ").");
    if (specifiesPoint() && !appliesForce())
        throw Exception(prefix + " has a point identifier " + inQuotes(_pointIdentifier) +
                        " but no force identifier (data file " + inQuotes(source) + ").");
    if (data.getSize() == 0)
        throw Exception(prefix + ": data file " + inQuotes(source) + " has no rows.");

    // No joint fit is an ordinary outcome, not an error: the list stays empty and makeComponents()
    // below either builds the parts or throws with the precise reason.
    if (splinedTogether.empty()) {
        std::vector<double> columns;
        std::vector<std::string> names;
        if (appendColumnsSplinedTogether(data, columns, names))
            splinedTogether = SplineColumnsTogether(data, columns, names, source);
    }
    Components force, point, torque;
    if (!splinedTogether.empty()) {
        // Absent parts are skipped without advancing the index. A load with force and torque but
        // no point takes splines 0 to 2 as force and 3 to 5 as torque. Too short a list makes at()
        // throw.
        std::size_t next = 0;
        for (Components* components : {appliesForce() ? &force : nullptr, specifiesPoint() ? &point : nullptr,
                                       appliesTorque() ? &torque : nullptr})
            if (components)
                for (int c = 0; c < 3; ++c) (*components)[c] = std::move(splinedTogether.at(next++));
    } else {
        if (appliesForce()) force = makeComponents(data, _forceIdentifier, "force", source);
        if (specifiesPoint()) point = makeComponents(data, _pointIdentifier, "point", source);
        if (appliesTorque()) torque = makeComponents(data, _torqueIdentifier, "torque", source);
    }
    // The members are replaced only after all parts are built, so an exception from the checks or
    // the fitting above leaves the earlier functions in place.
    _force = std::move(force);
    _point = std::move(point);
    _torque = std::move(torque);
    _startTime = data.getFirstTime();
    _endTime = data.getLastTime();
    const int rows = data.getSize();
    // First and last intervals are kept apart because rows may be unevenly spaced. Times 0, 0.01
    // and 0.03 give a start step of 0.01 and an end step of 0.02. A single row gives 0 for both.
    _startStep = rows > 1 ? data.getStateVector(1)->getTime() - _startTime : 0.0;
    _endStep = rows > 1 ? _endTime - data.getStateVector(rows - 2)->getTime() : 0.0;
    _hasData = true;
    _dataRows = rows;
    _dataFileName = source;
    _warnedOutsideData = false;
}

// Problems with labels or values return false here instead of throwing, since makeComponents()
// repeats the checks and can name the column at fault. Results are gathered in local vectors
// first, so a failure at the last part leaves the caller's vectors untouched.
bool ExternalForce::appendColumnsSplinedTogether(const Storage& data, std::vector<double>& allColumns,
                                                 std::vector<std::string>& allNames) const {
    const Array<std::string>& labels = data.getColumnLabels();
    std::vector<const std::string*> wanted;
    if (appliesForce()) wanted.push_back(&_forceIdentifier);
    if (specifiesPoint()) wanted.push_back(&_pointIdentifier);
    if (appliesTorque()) wanted.push_back(&_torqueIdentifier);
    Array<double> times;
    const int n = data.getTimeColumn(times);
    // Fewer rows make other functions than splines; one component alone gains nothing.
    if (n <= 3 || wanted.size() < 2) return false;
    std::vector<double> columns;
    std::vector<std::string> names;
    for (const std::string* identifier : wanted) {
        std::vector<int> matches;
        for (int j = 0; j < labels.getSize(); ++j)
            if (startsWith(labels[j], *identifier)) matches.push_back(j);
        // The count is tested first, so the three label comparisons index valid entries. With
        // exactly three matches these pairs cover every possible duplicate.
        if (matches.size() != 3 || labels[matches[0]] == labels[matches[1]] || labels[matches[0]] == labels[matches[2]] ||
            labels[matches[1]] == labels[matches[2]])
            return false;
        for (int j : matches) {
            Array<double> values;
            // Label 0 names the time, which is not among the data columns, so label j belongs to
            // data column j - 1. A returned count other than n means the column does not line up
            // with the times.
            if (j == 0)
                values = times;
            else if (data.getDataColumn(j - 1, values) != n)
                return false;
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(values[i])) return false;
            // Columns are laid end to end, n values each, so column k starts at k * n. With 100
            // rows and both force and point, the point's y is column 4 and fills entries 400 to
            // 499.
            columns.insert(columns.end(), &values[0], &values[0] + n);
            names.push_back(labels[j]);
        }
    }
    allColumns.insert(allColumns.end(), columns.begin(), columns.end());
    allNames.insert(allNames.end(), names.begin(), names.end());
    return true;
}

// The columns must have been taken from this same storage, because the times are read from it
// again and each column is assumed to have one value per time.
std::vector<std::unique_ptr<GCVSpline>> ExternalForce::SplineColumnsTogether(const Storage& data,
                                                                      const std::vector<double>& columns,
                                                                      const std::vector<std::string>& names,
                                                                      const std::string& source) {
    Array<double> times;
    const int n = data.getTimeColumn(times);
    try {
        return GCVSpline::FitColumns(3, n, &times[0], static_cast<int>(names.size()), columns.data(), names, source,
                                     false);
    } catch (const std::exception&) {
        // The failure is dropped on purpose: an empty result sends setDataSource() to the separate
        // fits, whose exceptions name the force and the part.
        return {};
    }
}

// Builds the x, y and z functions of one part. Matches are taken in label order, so the column
// order in the data decides which is x. With identifier "f_" and labels time, f_x, f_y, f_z, the
// matches are 1, 2, 3 and the data columns read are 0, 1, 2.
ExternalForce::Components ExternalForce::makeComponents(const Storage& data, const std::string& identifier,
                                                        const char* what, const std::string& source) const {
    const Array<std::string>& labels = data.getColumnLabels();
    std::vector<int> matches;  // label indices; label 0 names the time
    for (int j = 0; j < labels.getSize(); ++j)
        if (startsWith(labels[j], identifier)) matches.push_back(j);
    // Which of two columns of one label is meant cannot be told: a force from the wrong one would
    // be silently wrong.
    for (std::size_t a = 0; a < matches.size(); ++a)
        for (std::size_t b = a + 1; b < matches.size(); ++b)
            if (labels[matches[a]] == labels[matches[b]])
                throw Exception("ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName()) +
                                ": the " + what + " column label " + inQuotes(labels[matches[a]]) +
                                " occurs twice in data file " + inQuotes(source) + ".");
    // Tested after the duplicates, so a repeated label gets the more specific message. A prefix
    // that is too short fails here: "f" would match f_x, f_y, f_z and also fp_x, fp_y, fp_z, which
    // makes six.
    if (matches.size() != 3)
        throw Exception("ExternalForce.setDataSource: ERROR- 3 unique " + std::string(what) +
                        " components could not be found for external force " + inQuotes(getName()) +
                        " with identifier " + inQuotes(identifier) + " in data file " + inQuotes(source) + ": " +
                        std::to_string(matches.size()) +
                        " column labels start with it. The identifier must be the common prefix of "
                        "exactly three column labels (x, y, z).");

    Array<double> times;
    const int n = data.getTimeColumn(times);
    Components components;
    // The three components share the times; with enough rows they are splined together, and
    // the splines keep only what evaluating them needs (times once, coefficients).
    std::vector<double> columns;
    std::vector<std::string> names;
    for (int c = 0; c < 3; ++c) {
        const int j = matches[c];
        Array<double> values;
        if (j == 0) {
            values = times;
        } else if (data.getDataColumn(j - 1, values) != n) {
            throw Exception("ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName()) + ": column " +
                            inQuotes(labels[j]) + " of data file " + inQuotes(source) + " is missing in some rows.");
        }
        const double* t = &times[0];
        const double* y = &values[0];
        // A single row becomes a Constant, which takes any value: check here for every count.
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(y[i]))
                throw Exception("ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName()) + ": the " +
                                what + " column " + inQuotes(labels[j]) + " of data file " + inQuotes(source) +
                                " holds " + IO::FormatRoundTrip(y[i]) + " at time " + IO::FormatRoundTrip(t[i]) +
                                ", which is not a finite number.");
        // With more than three rows neither branch applies and the component stays empty until the
        // joint fit after the loop, which needs all three columns gathered first.
        try {
            if (n == 1)
                components[c] = std::make_unique<Constant>(y[0], labels[j]);
            else if (n <= 3)
                components[c] = std::make_unique<PiecewiseLinearFunction>(n, t, y, labels[j]);
        } catch (const std::exception& e) {
            throw Exception("ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName()) + ": the " +
                            what + " column " + inQuotes(labels[j]) + " of data file " + inQuotes(source) +
                            " cannot be interpolated in time: " + e.what());
        }
        columns.insert(columns.end(), y, y + n);
        names.push_back(labels[j]);
    }
    if (n > 3) {
        try {
            std::vector<std::unique_ptr<GCVSpline>> splines =
                GCVSpline::FitColumns(3, n, &times[0], 3, columns.data(), names, source, false);
            // The splines come back in the order the columns were appended, so index c is the same
            // axis in both arrays.
            for (int c = 0; c < 3; ++c) components[c] = std::move(splines[static_cast<std::size_t>(c)]);
        } catch (const std::exception& e) {
            throw Exception("ExternalForce.setDataSource: ERROR- external force " + inQuotes(getName()) + ": the " +
                            what + " columns of data file " + inQuotes(source) +
                            " cannot be interpolated in time: " + e.what());
        }
    }
    return components;
}

// An empty slot contributes zero, so a part the load does not have evaluates to the zero vector
// instead of failing.
SimTK::Vec3 ExternalForce::evaluate(const Components& components, double t) {
    SimTK::Vec3 v(0);
    for (int i = 0; i < 3; ++i)
        if (components[i]) v[i] = components[i]->evaluate(0, t);
    return v;
}

SimTK::Vec3 ExternalForce::getForceAtTime(double t) const { return evaluate(_force, t); }
SimTK::Vec3 ExternalForce::getPointAtTime(double t) const { return evaluate(_point, t); }
SimTK::Vec3 ExternalForce::getTorqueAtTime(double t) const { return evaluate(_torque, t); }

// ---------------------------------------------------------------------------------------------
// In a model
// ---------------------------------------------------------------------------------------------

void ExternalForce::connectToModel(const Model& model) {
    const BodySet& bodies = model.getBodySet();
    const int applied = bodies.getIndex(_appliedToBodyName);
    if (applied < 0)
        throw Exception("ExternalForce.connectToModel: ERROR- external force " + inQuotes(getName()) +
                        " is applied to body " + inQuotes(_appliedToBodyName) + ", which model " +
                        inQuotes(model.getName()) + " does not have.");
    // Taking ground for a body the model lacks would turn the load the wrong way: an error.
    auto expressedIn = [&](const std::string& name, const char* element) -> const Body* {
        const int i = bodies.getIndex(name);
        if (i >= 0) return &bodies.get(i);
        throw Exception("ExternalForce.connectToModel: ERROR- " + describe() + ": <" + element + "> names body " +
                        inQuotes(name) + ", which model " + inQuotes(model.getName()) + " does not have.");
    };
    // The body set is searched by name once, here, so computeForce() needs no lookup by name.
    // Changing a body name setting later has no effect until this is called again.
    _appliedBody = &bodies.get(applied);
    _forceBody = expressedIn(_forceExpressedInBodyName, "force_expressed_in_body");
    // Without a point identifier the point's body name is not looked up at all, so a name the
    // model lacks raises no error in that case.
    _pointBody = specifiesPoint() ? expressedIn(_pointExpressedInBodyName, "point_expressed_in_body") : _appliedBody;
}

void ExternalForce::computeForce(const SimTK::State& s, const SimTK::SimbodyMatterSubsystem& matter,
                                 SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const {
    // A force that lacks data or a connection is skipped silently, just like a disabled one.
    if (isDisabled() || !_hasData || !_appliedBody) return;
    const double t = s.getTime();
    // A resampled or filtered motion may start or end a little outside the loads' own rows
    // (half a microsecond before a first sample at 0): within one sampling interval the
    // functions' values there are the load. Further out nothing is known of it.
    if (t < _startTime - _startStep || t > _endTime + _endStep) {
        // The flag is mutable because this method is const. It keeps a long run from repeating the
        // message at each evaluation; new data from setDataSource() clear it.
        if (!_warnedOutsideData) {
            _warnedOutsideData = true;
            warn(describe(), ": time ", t,
                 " is more than one sampling interval outside the range of its data [", _startTime, ", ", _endTime,
                 "]; the force is taken as zero there.");
        }
        return;
    }
    // The stored body indices are used directly in the matter subsystem, so matter and state must
    // belong to the system of the model passed to connectToModel().
    const SimTK::MobilizedBody& applied = matter.getMobilizedBody(_appliedBody->getIndex());
    const SimTK::Rotation& R_GF = matter.getMobilizedBody(_forceBody->getIndex()).getBodyRotation(s);
    if (appliesForce()) {
        // The zero station is the applied body's origin, where the force acts if no point is
        // given.
        SimTK::Vec3 station(0);
        if (specifiesPoint()) {
            station = getPointAtTime(t);
            // The point goes from its own body's frame to ground and from there to the applied
            // body's frame, because Simbody wants a station fixed in the body receiving the force.
            // For a point (1, 0, 0) given in ground and an unrotated body with its origin at (0.4,
            // 0, 0), the station is (0.6, 0, 0).
            if (_pointBody != _appliedBody) {
                const SimTK::MobilizedBody& pointBody = matter.getMobilizedBody(_pointBody->getIndex());
                station = applied.findStationAtGroundPoint(s, pointBody.findStationLocationInGround(s, station));
            }
        }
        // The force is passed in ground axes but the station in body axes. Simbody adds to
        // bodyForces both the force and its moment about the body origin, so loads from other
        // forces are kept.
        applied.applyForceToBodyPoint(s, station, R_GF * getForceAtTime(t), bodyForces);
    }
    // The torque is turned by the same rotation as the force, as it has no frame setting of its
    // own, and it does not depend on the point.
    if (appliesTorque()) applied.applyBodyTorque(s, R_GF * getTorqueAtTime(t), bodyForces);
}

}  // namespace OpenSim
