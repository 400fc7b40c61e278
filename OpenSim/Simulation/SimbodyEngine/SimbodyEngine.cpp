/*
 * Converts storages between degrees and radians by column label, and turns recorded coordinates
 * into coordinate and speed histories of the model by differentiating quintic splines. Both ways
 * of forming a history start in coordinateColumns, which checks the state and the storage and maps
 * coordinates to data columns. formComplete then builds whole tables, assembling the model at each
 * row if it has constraints, while statesFilledOnRead stores the coordinates and leaves the speeds
 * to a row filler that evaluates the splines on reading. Forming needs an engine that points at a
 * model whose system is built.
 */
#include "OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "OpenSim/Common/GCVSplineSet.h"
#include "OpenSim/Common/StateVector.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Simulation/Model/Model.h"

namespace OpenSim {

namespace {

const double RadiansPerDegree = SimTK::Pi / 180.0;
const double DegreesPerRadian = 180.0 / SimTK::Pi;

// A motion asking a locked coordinate for a value this far from its locked one is worth a
// warning; closer, it is the same angle written in degrees and converted.
const double LockedValueTolerance = 1e-9;

/** A row of the states formStatesFilledOnRead forms: the coordinates as formed, the speeds from
 * their splines converted to degrees and back as the formed speeds are, the other states 0. */
class StatesFromSplines : public RowFiller {
public:
    using Splines = std::vector<std::unique_ptr<GCVSpline>>;
    /** q: the coordinates as formed, one column of rows values after the other. */
    StatesFromSplines(std::vector<double> q, int rows, int n, std::shared_ptr<const Splines> splines,
                      std::vector<int> rotational, int width)
        : _q(std::move(q)),
          _rows(rows),
          _n(n),
          _splines(std::move(splines)),
          _rotational(std::move(rotational)),
          _width(width) {}

    // Writes _width values: n coordinates, n speeds, then zeros. With n = 2 and a width of 6,
    // values 0-1 are coordinates, 2-3 speeds and 4-5 zero. The coordinates depend on row alone and
    // the speeds on t alone, so t must be that row's time for the two to agree.
    void fill(int row, double t, double* values) const override {
        for (int k = 0; k < _n; ++k)
            values[k] = _q[static_cast<std::size_t>(k) * static_cast<std::size_t>(_rows) + static_cast<std::size_t>(row)];
        double* u = values + _n;
        // Asks for derivative order 1 of all n splines at t, written straight into the speed part
        // of the row.
        GCVSpline::EvaluateAll(_splines->data(), _n, 1, t, u);
        // The two loops cancel only up to rounding. They repeat the conversions that tabulated
        // speeds go through, so dropping them could change the last bits of the result.
        for (int column : _rotational)
            if (column < _n) u[column] *= DegreesPerRadian;
        for (int column : _rotational)
            if (column < _n) u[column] *= RadiansPerDegree;
        std::fill(values + 2 * _n, values + _width, 0.0);
    }

private:
    // Column after column: the value of coordinate k at a row is at k * _rows + row, so with 10
    // rows coordinate 2 at row 3 is element 23.
    std::vector<double> _q;
    int _rows, _n;
    // Shared ownership keeps the splines alive for as long as a storage may still ask this filler
    // for rows.
    std::shared_ptr<const Splines> _splines;
    // Indices among the n coordinates, not counting time. Speeds follow the same order, so one
    // list serves for both.
    std::vector<int> _rotational;
    int _width;
};

}  // namespace

// The operation name goes into the message, so the user sees which public call failed. Helpers
// that dereference _model directly rely on this check having run before them.
const Model& SimbodyEngine::checkModel(const char* operation) const {
    if (!_model)
        throw Exception(std::string("SimbodyEngine.") + operation + ": ERROR- the engine belongs to no model.");
    return *_model;
}

std::vector<int> SimbodyEngine::rotationalColumns(const Storage& storage, const char* operation) const {
    return rotationalColumns(storage.getColumnLabels(), storage.getName(), operation);
}

// Returns data column numbers, which leave out the time column: for the labels time, knee, knee_u
// and a rotational coordinate knee whose speed is named knee_u, the result is 0 and 1. The order
// follows the coordinate set, not the storage.
std::vector<int> SimbodyEngine::rotationalColumns(const Array<std::string>& labels, const std::string& storageName,
                                                  const char* operation) const {
    const Model& model = checkModel(operation);
    if (labels.getSize() == 0)
        throw Exception(std::string("SimbodyEngine.") + operation + ": ERROR- storage " + storageName +
                        " has no column labels, so its rotational columns cannot be found.");
    const CoordinateSet& coordinates = model.getCoordinateSet();
    std::vector<int> columns;
    for (int k = 0; k < coordinates.getSize(); ++k) {
        const Coordinate& c = coordinates.get(k);
        if (c.getMotionType() != Coordinate::Rotational) continue;
        const std::string& name = c.getName();
        const std::string speed = c.getSpeedName();
        // Label 0 is the time column's.
        for (int j = 1; j < labels.getSize(); ++j)
            if (labels[j] == name || labels[j] == speed) columns.push_back(j - 1);
    }
    return columns;
}

void SimbodyEngine::scaleRotationalColumns(Storage& storage, double factor, const char* operation) const {
    const std::vector<int> columns = rotationalColumns(storage, operation);
    if (columns.empty()) return;
    // One pass over the rows: long storages are scaled without reading them once per column.
    for (int r = 0; r < storage.getSize(); ++r) {
        StateVector& row = *storage.getStateVector(r);
        // A row can hold fewer values than there are labels; columns beyond its end are skipped
        // rather than written past the data.
        const int size = row.getSize();
        double* values = row.getData().get();
        for (int column : columns)
            if (column < size) values[column] *= factor;
    }
}

void SimbodyEngine::convertDegreesToRadians(Storage& storage) const {
    scaleRotationalColumns(storage, RadiansPerDegree, "convertDegreesToRadians");
}

void SimbodyEngine::convertRadiansToDegrees(Storage& storage) const {
    scaleRotationalColumns(storage, DegreesPerRadian, "convertRadiansToDegrees");
}

void SimbodyEngine::formCompleteStorages(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete,
                                         Storage*& rUComplete) const {
    // The column map is dropped here, and the null pointer passed below tells formComplete not to
    // evaluate second derivatives.
    std::vector<int> columns;
    formComplete(s, qIn, rQComplete, rUComplete, nullptr, columns);
}

void SimbodyEngine::formCompleteStorages(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete,
                                         Storage*& rUComplete, Storage*& rSplined, std::vector<int>& columns) const {
    formComplete(s, qIn, rQComplete, rUComplete, &rSplined, columns);
}

Storage* SimbodyEngine::formStatesFilledOnRead(const SimTK::State& s, const Storage& qIn) const {
    const Model& model = checkModel("formCompleteStorages");
    const int n = model.getCoordinateSet().getSize();
    // These tests come before coordinateColumns, which can warn, so a caller that gets null and
    // turns to formCompleteStorages does not see the warnings twice. At least 2 * n states are
    // needed because the filler writes n coordinates and n speeds before it pads. Fewer than six
    // rows give null here, whereas coordinateColumns throws.
    if (model.hasConstraintsToAssemble() || model.getNumCoordinates() != n || model.getNumSpeeds() != n ||
        model.getNumStates() < 2 * n || qIn.getSize() < 6)
        return nullptr;
    for (int r = 1; r < qIn.getSize(); ++r) {
        double before = 0, t = 0;
        qIn.getTime(r - 1, before);
        qIn.getTime(r, t);
        // Written as a negation so that a NaN time, which compares false with everything, is
        // turned down along with equal and falling times.
        if (!(t > before)) return nullptr;
    }
    std::vector<int> column;
    const Array<std::string> labels = coordinateColumns(s, qIn, column);
    return statesFilledOnRead(s, qIn, labels, column).release();
}

std::unique_ptr<Storage> SimbodyEngine::statesFilledOnRead(const SimTK::State& s, const Storage& qIn,
                                                           const Array<std::string>& labels,
                                                           const std::vector<int>& column) const {
    // formComplete's numbers, without its tables: the coordinates in radians, one column after
    // the other (as the splines are fitted to them), are fitted, then formed in place (a locked
    // one's locked value, a clamped one cut to its range) and converted to degrees and back as
    // the tool converts them; the speeds likewise, in the row they are read into.
    const char* const op = "SimbodyEngine.formCompleteStorages";
    const Model& model = *_model;
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int n = coordinates.getSize();
    const int rows = qIn.getSize();
    const std::vector<int> rotational = rotationalColumns(labels, qIn.getName(), "convertDegreesToRadians");
    // Both factors are widened before multiplying, so a long motion with many coordinates does not
    // overflow int.
    const auto at = [rows](int k, int row) {
        return static_cast<std::size_t>(k) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row);
    };
    std::vector<double> times(static_cast<std::size_t>(rows));
    std::vector<double> q(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n), 0.0);
    std::vector<double> row(static_cast<std::size_t>(n)), read;
    // Length of the row prefix that covers every mapped column: columns 4, -1 and 2 need 5 values,
    // and a map of nothing but -1 needs none.
    int needed = 0;
    for (int c : column) needed = std::max(needed, c + 1);
    for (int r = 0; r < rows; ++r) {
        qIn.getTime(r, times[static_cast<std::size_t>(r)]);
        // The row read once; a column it does not hold gives 0, as getData leaves it.
        read.assign(static_cast<std::size_t>(needed), 0.0);
        const int held = qIn.getData(r, needed, read.data());
        for (int k = 0; k < n; ++k) {
            const int c = column[static_cast<std::size_t>(k)];
            // Both bounds matter: c is -1 for a coordinate the storage lacks, and c can reach held
            // or beyond in a short row.
            row[static_cast<std::size_t>(k)] = c >= 0 && c < held ? read[static_cast<std::size_t>(c)] : 0.0;
        }
        for (int c : rotational)
            if (c < n) row[static_cast<std::size_t>(c)] *= RadiansPerDegree;
        for (int k = 0; k < n; ++k) q[at(k, r)] = row[static_cast<std::size_t>(k)];
    }

    // As a spline set fits a table whose rows all hold n values: the columns together.
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back(k + 1 < labels.getSize() ? labels[k + 1] : "data_" + std::to_string(k));
    std::vector<std::unique_ptr<GCVSpline>> fitted;
    try {
        // The fit has to come before the loop below, which overwrites q with locked and clamped
        // values. The speeds therefore follow the motion as recorded, not as cut to range.
        if (rows > 0 && n > 0)
            fitted = GCVSplineSet::FitSharedColumns(5, rows, times.data(), n, q.data(), names, qIn.getName(), false);
    } catch (const std::exception& e) {
        throw Exception(std::string(op) + ": ERROR- differentiating the coordinates of storage " + qIn.getName() +
                        " (times must increase): " + e.what());
    }
    auto splines = std::make_shared<std::vector<std::unique_ptr<GCVSpline>>>(std::move(fitted));

    // A working copy, so that the caller's state keeps its time; locked coordinates read their
    // value from it.
    SimTK::State state = s;
    std::vector<bool> lockWarned(n, false);
    for (int r = 0; r < rows; ++r) {
        state.updTime() = times[static_cast<std::size_t>(r)];
        for (int k = 0; k < n; ++k) {
            const Coordinate& c = coordinates.get(k);
            const double value = q[at(k, r)];
            if (c.getLocked() && !lockWarned[k] && std::abs(value - c.getValue(state)) > LockedValueTolerance) {
                warn(op, ": coordinate ", c.getName(), " is locked; it keeps its locked value where the motion has others.");
                lockWarned[k] = true;
            }
            // A lock takes precedence over clamping. With a range of 0 to 1.5, a recorded 1.7
            // becomes 1.5 if the coordinate is clamped, stays 1.7 if it is neither, and gives way
            // to the state's value if it is locked.
            row[static_cast<std::size_t>(k)] = c.getLocked() ? c.getValue(state)
                                               : c.getClamped() ? std::min(std::max(value, c.getRangeMin()), c.getRangeMax())
                                                                : value;
        }
        // The same round trip as in the filler, here for the coordinates, so they carry the
        // rounding of a conversion to degrees and back.
        for (int c : rotational)
            if (c < n) row[static_cast<std::size_t>(c)] *= DegreesPerRadian;
        for (int c : rotational)
            if (c < n) row[static_cast<std::size_t>(c)] *= RadiansPerDegree;
        for (int k = 0; k < n; ++k) q[at(k, r)] = row[static_cast<std::size_t>(k)];
    }
    const int ny = model.getNumStates();
    // q and splines are moved into the filler and must not be used after this line.
    auto filler = std::make_shared<StatesFromSplines>(std::move(q), rows, n, std::move(splines), rotational, ny);
    Array<std::string> stateLabels;
    model.getStateNames(stateLabels);
    // The labels need an entry for the time column in front of the state names.
    stateLabels.insert(0, "time");
    auto states = std::make_unique<Storage>(1, "states");
    states->setColumnLabels(stateLabels);
    // Only the times and the row width are handed over as data; the values come from the filler
    // when a row is read.
    states->setRowsFilledOnRead(times, ny, std::move(filler));
    return states;
}

// Checks everything before the per-coordinate loop that can warn. The result has one label for
// time and one for each coordinate, even for those the storage lacks, so the tables formed from it
// have n data columns and column k belongs to coordinate k.
Array<std::string> SimbodyEngine::coordinateColumns(const SimTK::State& s, const Storage& qIn,
                                                    std::vector<int>& column) const {
    const char* const op = "SimbodyEngine.formCompleteStorages";
    checkModel("formCompleteStorages");
    const Model& model = *_model;
    if (!model.isSystemBuilt())
        throw Exception(std::string(op) + ": ERROR- the system of model " + model.getName() +
                        " is not built (call initSystem first).");
    const SimTK::State& modelState = model.getWorkingState();
    // Compatibility is judged by the numbers of q, u and z, compared with the model's working
    // state.
    if (s.getNQ() != modelState.getNQ() || s.getNU() != modelState.getNU() || s.getNZ() != modelState.getNZ())
        throw Exception(std::string(op) + ": ERROR- the state given is not a state of model " + model.getName() +
                        "'s system.");
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int n = coordinates.getSize();
    const int rows = qIn.getSize();
    if (rows < 6)
        throw Exception(std::string(op) + ": ERROR- storage " + qIn.getName() + " has " + std::to_string(rows) +
                        " rows; differentiating its coordinates by quintic splines needs at least six.");

    Array<std::string> labels;
    labels.append("time");
    column.assign(static_cast<std::size_t>(n), -1);
    for (int k = 0; k < n; ++k) {
        const Coordinate& c = coordinates.get(k);
        if (c.getStateIndex() < 0)
            throw Exception(std::string(op) + ": ERROR- coordinate " + c.getName() +
                            " belongs to a joint whose rotation uses quaternions; its values cannot be set.");
        labels.append(c.getName());
        // A data column number, found by the coordinate's exact name. A miss is not an error: it
        // leaves a negative entry, which the readers of this map take as a column of zeros.
        column[k] = qIn.getStateIndex(c.getName());
        if (column[k] < 0) warn(op, ": Did not find column ", c.getName(), " in storage object.");
    }
    return labels;
}

// Works in radians throughout: read and convert the motion, fit the splines, form each row, and
// convert to degrees only at the end. The output pointers are assigned last, whereas column is
// already filled at the start.
void SimbodyEngine::formComplete(const SimTK::State& s, const Storage& qIn, Storage*& rQComplete,
                                 Storage*& rUComplete, Storage** rSplined, std::vector<int>& column) const {
    const char* const op = "SimbodyEngine.formCompleteStorages";
    const Array<std::string> labels = coordinateColumns(s, qIn, column);
    Model& model = *_model;  // assembling needs the model's system, not a change of the model
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int n = coordinates.getSize();
    const int rows = qIn.getSize();

    // The coordinates of the motion in radians, one column per coordinate.
    Storage q(rows > 0 ? rows : 1, qIn.getName());
    // The labels must be set before the conversion to radians, which finds the rotational columns
    // by them.
    q.setColumnLabels(labels);
    std::vector<double> values(n), times(rows);
    for (int row = 0; row < rows; ++row) {
        qIn.getTime(row, times[row]);
        for (int k = 0; k < n; ++k) {
            values[k] = 0.0;
            if (column[k] >= 0) qIn.getData(row, column[k], values[k]);
        }
        q.append(times[row], n, values.data(), false);
    }
    // Has to precede the fit, so that the splines and their derivatives are in radians, as the
    // state expects.
    convertDegreesToRadians(q);

    std::unique_ptr<GCVSplineSet> splines;
    try {
        splines = std::make_unique<GCVSplineSet>(5, &q, 0.0);
    } catch (const std::exception& e) {
        throw Exception(std::string(op) + ": ERROR- differentiating the coordinates of storage " + qIn.getName() +
                        " (times must increase): " + e.what());
    }

    auto qOut = std::make_unique<Storage>(rows > 0 ? rows : 1, qIn.getName());
    auto uOut = std::make_unique<Storage>(rows > 0 ? rows : 1, qIn.getName());
    qOut->setColumnLabels(labels);
    uOut->setColumnLabels(labels);
    std::unique_ptr<Storage> splined;
    // Stays null unless the caller asked for the splined values; the tests of splined below depend
    // on that.
    if (rSplined) splined = std::make_unique<Storage>(rows > 0 ? rows : 1, qIn.getName());
    // Three blocks of n: values, first derivatives, second derivatives. With n = 2, the second
    // derivative of coordinate 1 is element 2 * 2 + 1 = 5.
    std::vector<double> splinedValues(static_cast<std::size_t>(3 * n));

    // One copy serves for all rows. Locked coordinates are never set in it from the motion, so
    // they start from the value they have in s.
    SimTK::State state = s;
    // Without constraints the state only hands the values back; they are formed directly then.
    const bool assembles = model.hasConstraintsToAssemble();
    std::vector<double> qValues(n), uValues(n);
    std::vector<bool> lockWarned(n, false);
    for (int row = 0; row < rows; ++row) {
        const double t = times[row];
        state.updTime() = t;
        for (int k = 0; k < n; ++k) {
            const Coordinate& c = coordinates.get(k);
            double value = 0.0;
            q.getData(row, k, value);
            // Handled apart from the branch that sets values, so a locked coordinate's recorded
            // value never reaches the state; it is only compared, for the warning.
            if (c.getLocked()) {
                if (!lockWarned[k] && std::abs(value - c.getValue(state)) > LockedValueTolerance) {
                    warn(op, ": coordinate ", c.getName(),
                         " is locked; it keeps its locked value where the motion has others.");
                    lockWarned[k] = true;
                }
            } else if (assembles) {
                // This only puts the value into the state. The constraints are enforced once per
                // row, after the loop, when all coordinates and speeds are in.
                c.setValue(state, value, false);
            }
            const double speed = splines->evaluate(k, 1, t);
            if (assembles) {
                c.setSpeedValue(state, speed);
            } else {
                // Nothing to project: what the state would give back is the value as setValue
                // takes it (cut to a clamped coordinate's range, a locked one's own) and the speed.
                qValues[k] = c.getLocked() ? c.getValue(state)
                             : c.getClamped() ? std::min(std::max(value, c.getRangeMin()), c.getRangeMax())
                                              : value;
                uValues[k] = speed;
            }
            if (splined) {
                // Stored before any clamping, locking or assembly has touched them, so they can
                // differ from what the row gets in qOut and uOut.
                splinedValues[static_cast<std::size_t>(k)] = value;
                splinedValues[static_cast<std::size_t>(n + k)] = speed;
                splinedValues[static_cast<std::size_t>(2 * n + k)] = splines->evaluate(k, 2, t);
            }
        }
        if (assembles) {
            // A failure to assemble ends the whole operation, and the message names the model and
            // the time of the row.
            OPENSIM_RETHROW_AS(std::string(op) + ": ERROR- enforcing the constraints of model " + model.getName() +
                                   " at time " + std::to_string(t),
                               model.assemble(state));
            // Assembly may move coordinates and speeds away from what was set, so both are read
            // back rather than reused.
            for (int k = 0; k < n; ++k) {
                qValues[k] = coordinates.get(k).getValue(state);
                uValues[k] = coordinates.get(k).getSpeedValue(state);
            }
        }
        qOut->append(t, n, qValues.data(), false);
        uOut->append(t, n, uValues.data(), false);
        if (splined) splined->append(t, 3 * n, splinedValues.data(), false);
    }
    // uOut has the coordinate names as labels too, so its rotational speeds are found and
    // converted by the same match. The splined table has no labels and stays in radians.
    convertRadiansToDegrees(*qOut);
    convertRadiansToDegrees(*uOut);
    // Released only once nothing more can throw: after an earlier exception the caller's pointers
    // are unchanged and the unique_ptrs free the tables.
    if (splined) *rSplined = splined.release();
    rQComplete = qOut.release();
    rUComplete = uOut.release();
}

}  // namespace OpenSim
