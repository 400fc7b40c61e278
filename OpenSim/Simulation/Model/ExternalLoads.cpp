/*
 * Turns a loads file into external forces that are fed with data, connected to a model and able to
 * add their loads to a state. The path through it is settings first, then the data storage handed
 * to every force, then the bodies looked up, and then, if model kinematics are named, points given
 * in ground sampled again in the applied bodies. applyToModel runs this whole chain and gives the
 * model the result only as its last step. The settings live in property objects, and the plain
 * members are references into them, which dictates how objects are constructed and copied.
 */
#include "OpenSim/Simulation/Model/ExternalLoads.h"

#include "OpenSim/Common/GCVSpline.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h"

namespace OpenSim {

namespace {

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// Surrounding blanks do not count, so "  Unassigned " and "   " are both unassigned. The
// comparison is case-sensitive: "unassigned" is taken for a file name.
bool isUnassigned(const std::string& name) {
    const std::string trimmed = IO::Trim(name);
    return trimmed.empty() || trimmed == "Unassigned";
}

}  // namespace

// Each reference member binds to the value inside this object's own property, so a value read into
// the property is at once visible through the reference. This relies on each property being
// declared before its reference in the class.
ExternalLoads::ExternalLoads()
    : _dataFileNameProp("datafile", ""), _dataFileName(_dataFileNameProp.getValue()),
      _kinematicsFileNameProp("external_loads_model_kinematics_file", ""),
      _kinematicsFileName(_kinematicsFileNameProp.getValue()),
      _lowpassCutoffProp("lowpass_cutoff_frequency_for_load_kinematics", -1.0),
      _lowpassCutoff(_lowpassCutoffProp.getValue()) {
    setupProperties();
}

// The base class is given false so that it does not read the XML itself: the properties are not
// registered until setupProperties has run, and only then can the node be read into them.
ExternalLoads::ExternalLoads(const std::string& fileName, bool updateFromXMLNode)
    : Set<ExternalForce>(fileName, false), _dataFileNameProp("datafile", ""),
      _dataFileName(_dataFileNameProp.getValue()),
      _kinematicsFileNameProp("external_loads_model_kinematics_file", ""),
      _kinematicsFileName(_kinematicsFileNameProp.getValue()),
      _lowpassCutoffProp("lowpass_cutoff_frequency_for_load_kinematics", -1.0),
      _lowpassCutoff(_lowpassCutoffProp.getValue()) {
    setupProperties();
    if (updateFromXMLNode) this->updateFromXMLNode();
}

// Delegates to the reading constructor, so the settings are complete before the data file is
// looked for. Only failures of the two steps in the body get the loads file's name put in front;
// those of the delegated constructor pass through unchanged.
ExternalLoads::ExternalLoads(const Model& model, const std::string& fileName) : ExternalLoads(fileName) {
    try {
        loadDataFile();
        connectToModel(model);
    } catch (const Exception& e) {
        throw Exception("ExternalLoads: ERROR- external loads file " + inQuotes(fileName) + ": " + e.getMessage());
    }
}

// Delegating to the default constructor gives the copy its own properties and references. A
// memberwise copy would bind the references to the properties of the other object and leave them
// dangling once that object is gone.
ExternalLoads::ExternalLoads(const ExternalLoads& other) : ExternalLoads() { *this = other; }

// Assigning through the references writes the values into this object's properties; the references
// themselves cannot be rebound. A new setting has to be added here by hand, or copies will
// silently keep its default.
ExternalLoads& ExternalLoads::operator=(const ExternalLoads& other) {
    if (this != &other) {
        Set<ExternalForce>::operator=(other);
        _dataFileName = other._dataFileName;
        _kinematicsFileName = other._kinematicsFileName;
        _lowpassCutoff = other._lowpassCutoff;
    }
    return *this;
}

// The null test comes first because a std::string must not be built from a null pointer.
bool ExternalLoads::isKindOf(const char* type) const {
    return (type && std::string(type) == "ExternalLoads") || Set<ExternalForce>::isKindOf(type);
}

// The property set receives the addresses of members, so every constructor has to register its own
// object's properties, and do so before any XML is read.
void ExternalLoads::setupProperties() {
    setType("ExternalLoads");
    _dataFileNameProp.setComment(
        "Storage file (.sto) containing (3) components of force and/or torque and point of application. "
        "Note: this file overrides the data source specified by the individual external forces if specified.");
    _kinematicsFileNameProp.setComment(
        "Optional motion file (.mot) or storage file (.sto) containing the model kinematics used to "
        "transform a point expressed in ground to the body of force application. If the point is not "
        "expressed in ground, the point is not transformed.");
    _lowpassCutoffProp.setComment(
        "Optional low-pass cut-off frequency for filtering the model kinematics corresponding used to "
        "transform the point of application. A negative value results in no filtering. The default value "
        "is -1.0, so no filtering.");
    _propertySet.append(&_dataFileNameProp);
    _propertySet.append(&_kinematicsFileNameProp);
    _propertySet.append(&_lowpassCutoffProp);
    addQuietElement("defaults");
}

std::string ExternalLoads::resolveFileName(const std::string& name) const {
    if (isUnassigned(name)) return "";
    const std::string trimmed = IO::Trim(name);
    // Unassigned names have already returned, so there is a first character to test. For a loads
    // file in /trial, " grf.sto " becomes grf.sto within /trial, while "/data/grf.sto" is returned
    // as it stands.
    if (trimmed[0] == '/') return trimmed;
    return IO::joinPath(IO::getParentDirectory(getDocumentFileName()), trimmed);
}

// ---------------------------------------------------------------------------------------------
// Data and model
// ---------------------------------------------------------------------------------------------

void ExternalLoads::loadDataFile() {
    // An unassigned datafile resolves to "", which is an error here, unlike the kinematics file,
    // whose absence merely skips the point transformation in applyToModel.
    const std::string fileName = resolveFileName(_dataFileName);
    if (fileName.empty())
        throw Exception("ExternalLoads.loadDataFile: ERROR- no datafile is given; the force, point and torque "
                        "columns of the external forces come from it.");
    if (!IO::FileExists(fileName))
        throw Exception("ExternalLoads.loadDataFile: ERROR- data file " + inQuotes(fileName) + " (datafile " +
                        inQuotes(_dataFileName) + ") does not exist" + IO::WhereLookedFor(fileName) + ".");
    std::unique_ptr<Storage> data;
    try {
        data = std::make_unique<Storage>(fileName);
    } catch (const Exception& e) {
        throw Exception("ExternalLoads.loadDataFile: ERROR- data file " + inQuotes(fileName) +
                        " could not be read: " + e.getMessage());
    }
    // The storage is local and is destroyed when this method returns, after every force has been
    // given its data.
    setDataSource(*data, fileName);
}

void ExternalLoads::setDataSource(const Storage& data, const std::string& sourceFileName) {
    // The forces' columns share the data's times: fitted in one fit, the splines are the ones
    // each force's own fit makes, to the bit. A force that cannot take part makes its own.
    std::vector<double> columns;
    std::vector<std::string> names;
    // For each force, the start and length of its run in the shared list of columns. If three
    // forces add 9, 0 and 9 names, the starts are 0, 9, 9 and the counts 9, 0, 9, so the third
    // force later takes splines 9 to 17.
    std::vector<std::size_t> firstColumn(static_cast<std::size_t>(getSize()), 0), columnCount(firstColumn);
    int together = 0;
    for (int i = 0; i < getSize(); ++i) {
        const std::size_t before = names.size();
        firstColumn[static_cast<std::size_t>(i)] = before;
        if (get(i).appendColumnsSplinedTogether(data, columns, names)) ++together;
        columnCount[static_cast<std::size_t>(i)] = names.size() - before;
    }
    std::vector<std::unique_ptr<GCVSpline>> splines;
    // A shared fit is made only for two or more forces. With fewer, splines stays empty and every
    // force is handed an empty list.
    if (together >= 2)
        splines = ExternalForce::SplineColumnsTogether(data, columns, names,
                                                       sourceFileName.empty() ? data.getName() : sourceFileName);
    // Releases the column values before the forces are given their data; clear() would keep the
    // memory allocated.
    columns = std::vector<double>();
    for (int i = 0; i < getSize(); ++i) {
        std::vector<std::unique_ptr<GCVSpline>> own;
        const std::size_t first = firstColumn[static_cast<std::size_t>(i)], count = columnCount[static_cast<std::size_t>(i)];
        // The empty test matters because a single participating force has a count above zero
        // although no shared splines were made. The splines are moved out, so each one ends up
        // with exactly one force.
        if (!splines.empty() && count > 0)
            for (std::size_t c = first; c < first + count; ++c) own.push_back(std::move(splines[c]));
        get(i).setDataSource(data, sourceFileName, std::move(own));
    }
}

// The ground check follows the connection because it compares the body found in the model.
// Disabled forces are connected too but give no warning.
void ExternalLoads::connectToModel(const Model& model) {
    for (int i = 0; i < getSize(); ++i) {
        ExternalForce& force = get(i);
        force.connectToModel(model);
        // Ground is not moved by anything: a load on it is lost without a trace in the results.
        if (!force.isDisabled() && force.getAppliedBody() == &model.getGroundBody())
            warn("ExternalLoads: external force ", inQuotes(force.getName()),
                 getDocumentFileName().empty() ? std::string() : " of external loads file " + inQuotes(getDocumentFileName()),
                 force.getDataFileName().empty() ? std::string() : " (data file " + inQuotes(force.getDataFileName()) + ")",
                 " is applied to ground, which no load moves: it changes no result. Check its applied_to_body.");
    }
}

void ExternalLoads::transformPointsExpressedInGroundToAppliedBodies(const Model& model, const Storage& kinematics,
                                                                     double startTime, double endTime) {
    const SimTK::SimbodyMatterSubsystem& matter = model.getMatterSubsystem();
    // A copy of the default state is posed, so the model's own state is left untouched.
    SimTK::State s = model.getMultibodySystem().getDefaultState();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int nq = coordinates.getSize();
    const Body* ground = &model.getGroundBody();
    // Without rows the last index below would be clamped to -1 and there would be nothing to
    // sample.
    if (kinematics.getSize() == 0)
        throw Exception("ExternalLoads.transformPointsExpressedInGroundToAppliedBodies: ERROR- the load "
                        "kinematics " + inQuotes(kinematics.getName()) + " have no rows.");

    for (int i = 0; i < getSize(); ++i) {
        const ExternalForce& force = get(i);
        if (force.isDisabled() || !force.specifiesPoint() || !force.hasData() || !force.isConnected()) continue;
        // Forces whose point is already given in a body are left alone. Since a replacement gives
        // its point in the applied body, a second call does not transform it again.
        if (force.getPointExpressedInBody() != ground || force.getAppliedBody() == ground) continue;

        // An infinite bound stands for the corresponding end of this force's own data, so the
        // sampled range can differ from force to force.
        const double t0 = std::isinf(startTime) ? force.getDataStartTime() : startTime;
        const double t1 = std::isinf(endTime) ? force.getDataEndTime() : endTime;
        // The range is widened by one row on each side and clamped to the storage. With indices 40
        // and 60 found in 100 rows, rows 39 to 61 are sampled, 23 in all; with 0 and 99 it stays
        // at 0 to 99.
        const int first = std::max(0, kinematics.findIndex(t0) - 1);
        const int last = std::min(kinematics.getSize() - 1, kinematics.findIndex(t1) + 1);

        Array<std::string> labels;
        labels.append("time");
        // Labels are built from the force's own identifiers, so the copy made below can find its
        // columns under the same names. Their order (force, point, torque) must match the order in
        // which row is filled: with all three there are ten labels, time included, and nine values
        // per row.
        auto addLabels = [&](bool has, const std::string& id) {
            if (!has) return;
            for (const char* axis : {".x", ".y", ".z"}) labels.append(id + axis);
        };
        addLabels(force.appliesForce(), force.getForceIdentifier());
        addLabels(true, force.getPointIdentifier());
        addLabels(force.appliesTorque(), force.getTorqueIdentifier());
        Storage samples(last - first + 1, force.getName() + "_transformedP");
        samples.setColumnLabels(labels);

        const SimTK::MobilizedBody& applied = matter.getMobilizedBody(force.getAppliedBody()->getIndex());
        std::vector<double> q(nq, 0.0), row;
        for (int r = first; r <= last; ++r) {
            double t = 0;
            kinematics.getTime(r, t);
            // Clearing first keeps values of the previous row from lingering should the row supply
            // fewer than nq numbers.
            std::fill(q.begin(), q.end(), 0.0);
            kinematics.getData(r, nq, q.data());
            for (int k = 0; k < nq; ++k) {
                // The storage is in coordinate-set order while the state has its own, so each
                // value is placed by index. Coordinates with a negative index have no slot and are
                // skipped.
                const int qi = coordinates.get(k).getStateIndex();
                if (qi >= 0) s.updQ()[qi] = q[k];
            }
            s.setTime(t);
            // The body's pose must be realized before the ground point can be turned into a
            // station on it, and again for every row, because changing q invalidates the previous
            // one.
            OPENSIM_RETHROW_AS("ExternalLoads.transformPointsExpressedInGroundToAppliedBodies: ERROR- posing model " +
                                   model.getName() + " at time " + std::to_string(t),
                               model.getMultibodySystem().realize(s, SimTK::Stage::Position));
            row.clear();
            auto add = [&](const SimTK::Vec3& v) { row.insert(row.end(), {v[0], v[1], v[2]}); };
            // Only the point changes frame. Force and torque are sampled at the row's time and
            // stored as they come.
            if (force.appliesForce()) add(force.getForceAtTime(t));
            add(applied.findStationAtGroundPoint(s, force.getPointAtTime(t)));
            if (force.appliesTorque()) add(force.getTorqueAtTime(t));
            samples.append(t, static_cast<int>(row.size()), row.data());
        }

        // Copying keeps the identifiers and other settings of the force; the name, the body of the
        // point and the data are then replaced. The copy is connected again because its point now
        // refers to another body.
        auto transformed = std::make_unique<ExternalForce>(force);
        transformed->setName(force.getName() + "_transformedP");
        transformed->setPointExpressedInBodyName(force.getAppliedToBodyName());
        // Its messages name the file the samples came from.
        transformed->setDataSource(samples, force.getDataFileName().empty() ? samples.getName() : force.getDataFileName());
        transformed->connectToModel(model);
        // The variable force refers to the element being removed, so nothing may use it from here
        // on. Inserting at the same index keeps the order and size of the set, which the loop
        // depends on; release() hands the copy over to the set.
        remove(i);
        insert(i, transformed.release());
    }
}

void ExternalLoads::computeForces(const SimTK::State& s, const SimTK::SimbodyMatterSubsystem& matter,
                                  SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const {
    for (int i = 0; i < getSize(); ++i) get(i).computeForce(s, matter, bodyForces);
}

// ---------------------------------------------------------------------------------------------
// Operations for the model and the tools
// ---------------------------------------------------------------------------------------------

Storage ExternalLoads::prepareLoadKinematics(const Model& model, const Storage& kinematics, double cutoff) {
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int nq = coordinates.getSize();
    // Position of each coordinate in the source storage, with -1 for a coordinate that has no
    // column there.
    std::vector<int> column(nq, -1);
    Array<std::string> labels;
    labels.append("time");
    for (int k = 0; k < nq; ++k) {
        const Coordinate& c = coordinates.get(k);
        labels.append(c.getName());
        column[k] = kinematics.getStateIndex(c.getName());
        if (column[k] < 0)
            warn("ExternalLoads: the load kinematics ", inQuotes(kinematics.getName()), " have no column ", c.getName(),
                 "; 0 is used for it.");
    }
    Storage q(kinematics.getSize(), kinematics.getName());
    q.setColumnLabels(labels);
    q.setInDegrees(false);
    std::vector<double> values(nq);
    for (int r = 0; r < kinematics.getSize(); ++r) {
        for (int k = 0; k < nq; ++k) {
            double v = 0.0;
            if (column[k] >= 0) kinematics.getData(r, column[k], v);
            values[k] = v;
        }
        double t = 0;
        kinematics.getTime(r, t);
        q.append(t, nq, values.data());
    }
    // The unit is asked of the source, since q is already marked as radians while its values are
    // still copied as they were.
    if (kinematics.isInDegrees()) model.getSimbodyEngine().convertDegreesToRadians(q);
    // A cut-off of 0 does filter; only negative values skip it. Padding goes first so that the
    // filter's end transients fall largely on added rows: 201 rows are padded with 100.
    if (cutoff >= 0) {
        q.pad(q.getSize() / 2);
        q.lowpassIIR(cutoff);
    }
    return q;
}

// The new loads are held by a unique_ptr until every step has succeeded. If reading, connecting or
// transforming throws, the loads the model already had stay in place.
bool ExternalLoads::applyToModel(const std::string& externalLoadsFileName, Model& model,
                                 const Storage* loadKinematics) {
    if (isUnassigned(externalLoadsFileName)) {
        inform(1, "No external loads will be applied (external loads file not specified).");
        model.setExternalLoads(nullptr);
        return false;
    }
    const std::string fileName = IO::Trim(externalLoadsFileName);
    if (!IO::FileExists(fileName))
        throw Exception("ExternalLoads.applyToModel: ERROR- external loads file " + inQuotes(fileName) +
                        " does not exist" + IO::WhereLookedFor(fileName) + ".");
    auto loads = std::make_unique<ExternalLoads>(model, fileName);

    const std::string kinematicsFile = loads->resolveFileName(loads->getExternalLoadsModelKinematicsFileName());
    // Kinematics passed by the caller take the place of the named file, but only if the loads file
    // names one; otherwise they are ignored and the points stay as recorded.
    if (!kinematicsFile.empty()) {
        std::unique_ptr<Storage> read;
        if (!loadKinematics) {
            try {
                read = std::make_unique<Storage>(kinematicsFile);
            } catch (const Exception& e) {
                throw Exception("ExternalLoads.applyToModel: ERROR- external loads file " +
                                inQuotes(externalLoadsFileName) + ": the model kinematics file " +
                                inQuotes(kinematicsFile) + " could not be read: " + e.getMessage());
            }
            // Otherwise the model is posed at NaN and Simbody's complaint names no file.
            const Array<std::string>& labels = read->getColumnLabels();
            // Column 0 of the labels is time, which the data of a row does not include, so value j
            // belongs to label j + 1. When there are too few labels, that number is reported
            // instead.
            for (int i = 0; i < read->getSize(); ++i) {
                const StateVector& row = *read->getStateVector(i);
                for (int j = 0; j < row.getSize(); ++j)
                    if (!std::isfinite(row.getData()[j]))
                        throw Exception("ExternalLoads.applyToModel: ERROR- external loads file " +
                                        inQuotes(externalLoadsFileName) + ": the model kinematics file " +
                                        inQuotes(kinematicsFile) + " holds " + IO::FormatRoundTrip(row.getData()[j]) +
                                        " at time " + IO::FormatRoundTrip(row.getTime()) + " in column " +
                                        inQuotes(j + 1 < labels.getSize() ? labels[j + 1] : std::to_string(j + 1)) +
                                        ", which is not a finite number.");
            }
            // The storage behind this pointer is owned by read, which lives to the end of the
            // enclosing block, past the last use of the kinematics.
            loadKinematics = read.get();
        }
        // Posing the bodies needs a built system. Building it before the new loads are set does no
        // harm, as the force element asks the model for its loads at each evaluation.
        if (!model.isSystemBuilt()) model.initSystem();
        const Storage q =
            prepareLoadKinematics(model, *loadKinematics, loads->getLowpassCutoffFrequencyForLoadKinematics());
        loads->transformPointsExpressedInGroundToAppliedBodies(model, q);
    }
    inform(1, "ExternalLoads: ", loads->getSize(), " external forces of ", inQuotes(externalLoadsFileName),
           " applied to model ", model.getName(), ".");
    // The message above has to come first, because loads is null after release().
    model.setExternalLoads(loads.release());
    return true;
}

}  // namespace OpenSim
