#include "KinematicsPipeline.h"

#include <OpenSim/Common/Array.h>
#include <OpenSim/Common/GCVSplineSet.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Common/StateVector.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>
#include <OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <functional>
#include <memory>
#include <set>

#include "MotionChecks.h"

namespace OpenSim {

namespace {

const char* sourceOf(MotionReader reader) {
    return reader == MotionReader::Analysis ? "InverseDynamicAnalysisQar" : "AnalyzeToolQar";
}

/** Whether two tables are the same input to a step: name, header, labels and every row, the
 * values compared bit for bit. */
bool sameTable(const Storage& a, const Storage& b) {
    if (&a == &b) return true;
    // The row counts are compared here, before the loop, which indexes both tables by the rows of
    // a.
    if (a.getName() != b.getName() || a.getDescription() != b.getDescription() || a.isInDegrees() != b.isInDegrees() ||
        a.getUnitsDeclaration() != b.getUnitsDeclaration() || a.getWriteSIMMHeader() != b.getWriteSIMMHeader() ||
        a.getSize() != b.getSize() || !(a.getColumnLabels() == b.getColumnLabels()))
        return false;
    for (int r = 0; r < a.getSize(); ++r) {
        const StateVector& x = *a.getStateVector(r);
        const StateVector& y = *b.getStateVector(r);
        const double tx = x.getTime(), ty = y.getTime();
        // The widths must be compared first, as memcmp reads x's width from both rows. Comparing
        // bits makes a NaN equal to the same NaN, which == would not, and keeps 0.0 and -0.0
        // apart.
        if (x.getSize() != y.getSize() || std::memcmp(&tx, &ty, sizeof tx) != 0 ||
            std::memcmp(x.getData().get(), y.getData().get(), sizeof(double) * static_cast<std::size_t>(x.getSize())) != 0)
            return false;
    }
    return true;
}

/** A table's columns, one after the other, with their times and names: what splines are fitted
 * to when every row holds the same number of values. */
struct TableColumns {
    std::string table;
    int rows = 0, width = 0;
    std::vector<double> times, values;
    std::vector<std::string> names;
    double at(int column, int row) const {
        return values[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)];
    }
};

/** The columns of table; false (columns untouched) when its rows differ in width or hold none. */
bool columnsOf(const Storage& table, TableColumns& columns) {
    const int rows = table.getSize();
    const int width = rows > 0 ? table.getStateVector(0)->getSize() : 0;
    bool even = width > 0;
    for (int r = 0; r < rows && even; ++r) even = table.getStateVector(r)->getSize() == width;
    if (!even) return false;
    const Array<std::string>& labels = table.getColumnLabels();
    columns.table = table.getName();
    columns.rows = rows;
    columns.width = width;
    columns.times.assign(static_cast<std::size_t>(rows), 0.0);
    columns.values.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width), 0.0);
    for (int r = 0; r < rows; ++r) {
        const StateVector& row = *table.getStateVector(r);
        columns.times[static_cast<std::size_t>(r)] = row.getTime();
        const double* data = row.getData().get();
        for (int i = 0; i < width; ++i)
            columns.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r)] = data[i];
    }
    columns.names.clear();
    for (int i = 0; i < width; ++i)
        columns.names.push_back(i + 1 < labels.getSize() ? labels[i + 1] : "data_" + std::to_string(i));
    return true;
}

/** The splines a GCVSplineSet fits to a table's columns (error variance 0), the same to the bit,
 * without the copy of every value a set keeps: for a table whose rows all hold the same number of
 * values (the columns are fitted together then); other tables get the set itself. The table's
 * columns are the ones read, so an index is always in range. */
class ColumnSplines {
public:
    ColumnSplines(int degree, const Storage& table) {
        TableColumns columns;
        if (!columnsOf(table, columns)) {
            _set = std::make_unique<GCVSplineSet>(degree, &table, 0.0);
            return;
        }
        fit(degree, columns);
    }
    ColumnSplines(int degree, const TableColumns& columns) { fit(degree, columns); }

    /** Derivative order of spline i at time t, as FunctionSet::evaluate gives it. */
    double evaluate(int i, int order, double t) const {
        if (_set) return _set->evaluate(i, order, t);
        return _splines.at(static_cast<std::size_t>(i))->evaluate(order, t);
    }
    /** evaluate(first + j, order, t) for j < count into values. */
    void evaluate(int first, int count, int order, double t, double* values) const {
        if (_set || first < 0 || static_cast<std::size_t>(first + count) > _splines.size()) {
            for (int j = 0; j < count; ++j) values[j] = evaluate(first + j, order, t);
            return;
        }
        GCVSpline::EvaluateAll(_splines.data() + first, count, order, t, values);
    }

private:
    void fit(int degree, const TableColumns& columns) {
        _splines = GCVSplineSet::FitSharedColumns(degree, columns.rows, columns.times.data(), columns.width,
                                                  columns.values.data(), columns.names, columns.table, false);
    }

    std::vector<std::unique_ptr<GCVSpline>> _splines;
    std::unique_ptr<GCVSplineSet> _set;
};

/** Each row's values, speeds and accelerations as completeDerivatives gives them: what the motion
 * gave, the rest from the splines through its positions (degree 5) or its speeds (degree 4). */
class DerivativesFromSplines : public RowFiller {
public:
    DerivativesFromSplines(Motion cropped, int degree, const MatchedColumns& matched, Motion motion, int nq)
        : _degree(degree),
          _nq(nq),
          _accelerationsWithoutSpeeds(matched.accelerationsWithoutSpeeds),
          _accelerationColumns(matched.accelerationColumns),
          _motion(matched.accelerationsWithoutSpeeds ? std::move(motion) : Motion()) {
        // Rows of one width are kept as the columns the splines are fitted to, and the table's
        // rows go before the fit needs its room.
        if (columnsOf(*cropped, _columns)) {
            cropped.reset();
            _splines = std::make_unique<ColumnSplines>(degree, _columns);
            _columns.names.clear();
            std::vector<double>().swap(_columns.times);
        } else {
            _splines = std::make_unique<ColumnSplines>(degree, *cropped);
            _cropped = std::move(cropped);
        }
    }

    void fill(int r, double t, double* row) const override {
        const double* values = _cropped ? _cropped->getStateVector(r)->getData().get() : nullptr;
        const auto value = [&](int column) { return values ? values[column] : _columns.at(column, r); };
        for (int i = 0; i < _nq; ++i) row[i] = value(i);
        if (_degree == 5) {
            _splines->evaluate(0, _nq, 1, t, row + _nq);
            if (_accelerationsWithoutSpeeds) {
                for (int i = 0; i < _nq; ++i) {
                    double udot = std::numeric_limits<double>::quiet_NaN();
                    _motion->getData(r, _accelerationColumns[static_cast<std::size_t>(i)], udot);
                    row[2 * _nq + i] = udot;
                }
            } else {
                _splines->evaluate(0, _nq, 2, t, row + 2 * _nq);
            }
        } else {
            for (int i = 0; i < _nq; ++i) row[_nq + i] = value(_nq + i);
            _splines->evaluate(_nq, _nq, 1, t, row + 2 * _nq);
        }
    }

private:
    Motion _cropped;
    TableColumns _columns;
    std::unique_ptr<ColumnSplines> _splines;
    int _degree, _nq;
    bool _accelerationsWithoutSpeeds;
    std::vector<int> _accelerationColumns;
    Motion _motion;
};

/** Which data columns of motion hold, row for row, the same bits as the same column of earlier:
 * one flag per column; empty when the two differ in their times, their rows' widths, their
 * labels or anything else a filter's output carries. */
std::vector<char> columnsAlike(const Storage& earlier, const Storage& motion) {
    const int rows = motion.getSize();
    if (rows == 0 || earlier.getSize() != rows || earlier.getName() != motion.getName() ||
        earlier.getDescription() != motion.getDescription() || earlier.getUnitsDeclaration() != motion.getUnitsDeclaration() ||
        earlier.getWriteSIMMHeader() != motion.getWriteSIMMHeader() || !(earlier.getColumnLabels() == motion.getColumnLabels()))
        return {};
    const int width = motion.getStateVector(0)->getSize();
    std::vector<char> alike(static_cast<std::size_t>(width), 1);
    for (int r = 0; r < rows; ++r) {
        const StateVector& x = *earlier.getStateVector(r);
        const StateVector& y = *motion.getStateVector(r);
        const double tx = x.getTime(), ty = y.getTime();
        if (x.getSize() != width || y.getSize() != width || std::memcmp(&tx, &ty, sizeof tx) != 0) return {};
        const double* a = x.getData().get();
        const double* b = y.getData().get();
        for (int c = 0; c < width; ++c)
            if (alike[static_cast<std::size_t>(c)] && std::memcmp(a + c, b + c, sizeof(double)) != 0)
                alike[static_cast<std::size_t>(c)] = 0;
    }
    return alike;
}

/** The motion padded and filtered, its columns alike those of an earlier input taken from that
 * input's output and only the others filtered: padding, resampling (the columns share one fit of
 * their times, each solved on its own) and the filter treat every column by itself, so each
 * column comes out with the same bits either way. Null when no column is alike. */
std::shared_ptr<Storage> filterOtherColumns(const Storage& motion, const std::vector<char>& alike, const Storage& earlierOutput,
                                            double cutoff, const std::function<void()>& letGoOfEarlier) {
    const int width = static_cast<int>(alike.size());
    std::vector<int> others, taken;
    for (int c = 0; c < width; ++c) (alike[static_cast<std::size_t>(c)] ? taken : others).push_back(c);
    if (static_cast<int>(others.size()) == width) return nullptr;
    const int outRows = earlierOutput.getSize();
    for (int r = 0; r < outRows; ++r)
        if (earlierOutput.getStateVector(r)->getSize() != width) return nullptr;
    // What is taken from the earlier output, so that the earlier tables may go before the
    // filtering needs its room.
    std::vector<double> takenTimes(static_cast<std::size_t>(outRows));
    std::vector<double> takenValues(static_cast<std::size_t>(outRows) * taken.size());
    for (int r = 0; r < outRows; ++r) {
        const StateVector& reused = *earlierOutput.getStateVector(r);
        takenTimes[static_cast<std::size_t>(r)] = reused.getTime();
        const double* u = reused.getData().get();
        for (std::size_t k = 0; k < taken.size(); ++k) takenValues[static_cast<std::size_t>(r) * taken.size() + k] = u[taken[k]];
    }
    if (letGoOfEarlier) letGoOfEarlier();
    Storage part(motion, false);
    std::vector<double> values(static_cast<std::size_t>(width));
    for (int r = 0; r < motion.getSize(); ++r) {
        const StateVector& row = *motion.getStateVector(r);
        const double* v = row.getData().get();
        for (std::size_t k = 0; k < others.size(); ++k) values[k] = v[others[k]];
        part.append(row.getTime(), static_cast<int>(others.size()), values.data(), false);
    }
    part.pad(part.getSize() / 2);
    part.lowpassIIR(cutoff);
    if (part.getSize() != outRows) return nullptr;
    auto output = std::make_shared<Storage>(motion, false);
    for (int r = 0; r < outRows; ++r) {
        const StateVector& filtered = *part.getStateVector(r);
        const double tr = takenTimes[static_cast<std::size_t>(r)], tf = filtered.getTime();
        if (std::memcmp(&tr, &tf, sizeof tr) != 0) return nullptr;
        for (std::size_t k = 0; k < taken.size(); ++k)
            values[static_cast<std::size_t>(taken[k])] = takenValues[static_cast<std::size_t>(r) * taken.size() + k];
        const double* f = filtered.getData().get();
        for (std::size_t k = 0; k < others.size(); ++k) values[static_cast<std::size_t>(others[k])] = f[k];
        output->append(tr, width, values.data(), false);
    }
    return output;
}

// Ignores case, so "walk.MOT" counts too. The length test comes first because size() - 4 would
// wrap around for a shorter name.
bool isMotionFileName(const std::string& fileName) {
    const std::string lower = IO::Lowercase(fileName);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mot") == 0;
}

/** Index of the last label among 0 … lastIndex equal to name, or -1. Every index is read with
 * the checked accessor, so a label list shorter than the row it names is an error. The time
 * label never names a data column, so it is read but never matched. */
int findLabel(const Array<std::string>& labels, int lastIndex, const std::string& name) {
    // With labels time, a, b, a and lastIndex 3, the name a gives 3. A match is at least 1, so
    // callers can subtract 1 to get the data column, which does not count time.
    int found = -1;
    for (int j = 0; j <= lastIndex; ++j)
        if (labels.get(j) == name && j > 0) found = j;
    return found;
}

/** The error of a coordinate whose position column the motion lacks, its message as the analysis
 * has always worded it; its notes name every coordinate of the model the motion lacks and the
 * motion's columns (of the first lastIndex labels) that are no coordinate's value, speed or
 * acceleration: a motion of another model, or of renamed coordinates, shows at once. */
Exception missingPosition(const Array<std::string>& labels, int lastIndex, const Model& model, const std::string& name) {
    Exception error("InverseDynamicAnalysisQar : coordinate file does not contain position " + name);
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int last = std::min(lastIndex, labels.getSize() - 1);
    std::set<std::string> known;
    std::string missing, foreign;
    for (int i = 0; i < coordinates.getSize(); ++i) {
        const std::string coordinate = coordinates.get(i).getName();
        known.insert({coordinate, coordinate + "_u", coordinate + "_udot"});
        bool found = false;
        for (int j = 1; j <= last && !found; ++j) found = labels[j] == coordinate;
        if (!found) missing += (missing.empty() ? "" : ", ") + coordinate;
    }
    for (int j = 1; j <= last; ++j)
        if (!known.count(labels[j])) foreign += (foreign.empty() ? "" : ", ") + labels[j];
    error.addNote("coordinates of model " + model.getName() + " without a column: " + missing);
    error.addNote(foreign.empty() ? "the file has no other columns"
                                  : "columns of the file that are no coordinates of model " + model.getName() + ": " +
                                        foreign);
    return error;
}

/** Copies data column from of source into data column to of target, through a buffer whose
 * unset entries are NaN. */
void copyColumn(const Storage& source, int from, Storage& target, int to) {
    Array<double> buffer(std::numeric_limits<double>::quiet_NaN());
    source.getDataColumn(from, buffer);
    target.setDataColumn(to, buffer);
}

/** A storage with the rows of source (times only, no values), its name, description and labels. */
std::unique_ptr<Storage> rowsWithoutValues(const Storage& source) {
    auto empty = std::make_unique<Storage>(source, false);
    for (int r = 0; r < source.getSize(); ++r) empty->append(source.getStateVector(r)->getTime(), 0, nullptr, false);
    return empty;
}

}  // namespace

//=============================================================================
// Reuse within a run
//=============================================================================
StepReuse*& StepReuse::innermostSlot() {
    static StepReuse* innermost = nullptr;
    return innermost;
}

void StepReuse::release() {
    releaseReads();
    std::vector<Filtered>().swap(_filtered);
    _releaseAtNextFilter = false;
}

void StepReuse::releaseReads() { std::vector<Read>().swap(_reads); }

//=============================================================================
// The steps
//=============================================================================
Motion readMotion(const std::string& fileName, MotionReader reader, const std::string& content) {
    if (reader != MotionReader::Analysis)
        inform(1, "\nLoading ", content, " from file ", fileName, ".");
    else
        inform(1, "InverseDynamicAnalysisQar : Loading kinematics from file ", fileName, ".");
    StepReuse* reuse = StepReuse::current();
    if (!reuse) return std::make_shared<const Storage>(fileName, false);
    // The same bytes read as the same kind of file are the same table, whatever the file's name.
    std::string bytes = IO::ReadRegularFile(fileName, "Storage: cannot read file \"" + fileName + "\"");
    const bool motionFile = isMotionFileName(fileName);
    for (const StepReuse::Read& read : reuse->_reads)
        if (read.motionFile == motionFile && read.bytes == bytes) {
            ++reuse->_reused;
            return read.table;
        }
    Motion table = std::make_shared<const Storage>(Storage::fromFileContent(bytes, fileName));
    ++reuse->_computed;
    reuse->_reads.push_back({std::move(bytes), motionFile, table});
    return table;
}

void checkMotion(const Storage& motion, const std::string& fileName, const Model& model, MotionReader reader) {
    const bool tool = reader != MotionReader::Analysis;
    const std::string start = tool ? "AnalyzeToolQar.loadStatesFromFile: ERROR- coordinates file \"" + fileName + "\""
                                   : "InverseDynamicAnalysisQar : ERROR - kinematics file " + fileName;
    // The splines refuse a NaN too, but name only the storage; the user knows the file. Columns
    // that are not the model's coordinates are never used.
    const NonFiniteValue bad = findNonFiniteValue(motion, &model);
    if (bad.found)
        throw Exception(start + " holds " + IO::FormatRoundTrip(bad.value) + " at time " +
                            IO::FormatRoundTrip(bad.time) + " in column " +
                            (tool ? "\"" + bad.column + "\"" : bad.column) + ", which is not a finite number.",
                        sourceOf(reader), __LINE__)
            .setAboutFile(fileName);
    const std::string order = findTimesNotIncreasing(motion);
    if (!order.empty())
        throw Exception(start + ": " + order + "; the times of a motion must increase.", sourceOf(reader), __LINE__)
            .setAboutFile(fileName);
    warnOfRepeatedCoordinateColumns(motion, fileName, model);
}

void warnOfRepeatedCoordinateColumns(const Storage& motion, const std::string& fileName, const Model& model) {
    const Array<std::string>& labels = motion.getColumnLabels();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    for (int i = 0; i < coordinates.getSize(); ++i) {
        const std::string& name = coordinates.get(i).getName();
        std::string columns;
        int count = 0;
        for (int j = 1; j < labels.getSize(); ++j)
            if (labels[j] == name) columns += (count++ ? " and " : "") + std::to_string(j + 1);
        if (count < 2) continue;
        const std::string line = "WARNING: Storage: motion \"" + fileName + "\": the column \"" + name +
                                 "\" is given " + std::to_string(count) + " times (columns " + columns +
                                 " of the file); the last one is used.";
        // The tool and its analysis read one motion each; a file read by both is told of once.
        const RunWarnings* run = RunWarnings::current();
        if (run && std::find(run->lines().begin(), run->lines().end(), line) != run->lines().end()) continue;
        warnLine(line.substr(9));
    }
}

// Changes the table in place. One factor serves positions, speeds and accelerations, since the
// time unit stays the same. Coordinates of other motion types keep their values.
void scaleRotationalCoordinateColumns(Storage& motion, const Model& model, double factor) {
    const Array<std::string>& labels = motion.getColumnLabels();
    if (labels.getSize() == 0)
        throw Exception(
            "InverseDynamicAnalysisQar.scaleRotationalDofColumns: ERROR- storage has no labels, can't "
            "determine coordinate types for deg<->rad conversion",
            "InverseDynamicAnalysisQar", __LINE__);
    const CoordinateSet& coordinates = model.getCoordinateSet();
    for (int i = 0; i < coordinates.getSize(); ++i) {
        const Coordinate& coordinate = coordinates.get(i);
        if (coordinate.getMotionType() != Coordinate::Rotational) continue;
        const std::string names[] = {coordinate.getName(), coordinate.getSpeedName(), coordinate.getName() + "_udot"};
        // Label 0 is the time, hence the start at 1 and the shift to j - 1. With labels time,
        // knee, knee_u and a rotational knee whose speed name is knee_u, data columns 0 and 1 are
        // scaled. The search does not stop at a match, so columns with a repeated label are all
        // scaled.
        for (const std::string& name : names)
            for (int j = 1; j < labels.getSize(); ++j)
                if (labels[j] == name) motion.multiplyColumn(j - 1, factor);
    }
}

Motion convertToRadians(const Motion& motion, const Model& model, MotionReader reader) {
    if (reader != MotionReader::Analysis) {
        auto converted = std::make_shared<Storage>(*motion);
        model.getSimbodyEngine().convertDegreesToRadians(*converted);
        return converted;
    }
    inform(1, "InverseDynamicAnalysisQar : Converting kinematics from degrees to radians");
    auto converted = std::make_shared<Storage>(*motion);
    scaleRotationalCoordinateColumns(*converted, model, RadiansPerDegree);
    converted->setInDegrees(false);
    return converted;
}

Motion padAndFilter(const Motion& motion, double cutoff, MotionReader reader) {
    if (!(cutoff >= 0)) return motion;
    if (reader == MotionReader::Tool)
        inform(1, "\n\nLow-pass filtering coordinates data with a cutoff frequency of ", cutoff, "...\n");
    else if (reader == MotionReader::ToolGivenMotion)
        inform(1, "\nLow-pass filtering coordinates data with a cutoff frequency of ", cutoff, "...");
    else
        inform(1, "InverseDynamicAnalysisQar : Low-pass filtering kinematics data with a cutoff frequency of ", cutoff);
    StepReuse* reuse = StepReuse::current();
    if (reuse)
        for (const StepReuse::Filtered& filtered : reuse->_filtered)
            if (std::memcmp(&filtered.cutoff, &cutoff, sizeof cutoff) == 0 && sameTable(*filtered.input, *motion)) {
                ++reuse->_reused;
                return filtered.output;
            }
    // The same motion in other units (degrees converted to radians) keeps its translational
    // columns: those are taken from the earlier filter, and only the others are filtered.
    // The last filter of a run lets go of the earlier ones as soon as it has what it takes.
    const bool last = reuse && reuse->_releaseAtNextFilter;
    bool released = false;
    const auto letGo = [&] {
        if (!last || released) return;
        reuse->release();
        released = true;
    };
    std::shared_ptr<Storage> output;
    if (reuse)
        for (const StepReuse::Filtered& filtered : reuse->_filtered) {
            if (std::memcmp(&filtered.cutoff, &cutoff, sizeof cutoff) != 0) continue;
            const std::vector<char> alike = columnsAlike(*filtered.input, *motion);
            if (alike.empty()) continue;
            output = filterOtherColumns(*motion, alike, *filtered.output, cutoff, letGo);
            // Once let go of, the list is gone.
            if (output || released) break;
        }
    letGo();
    if (!output) {
        output = std::make_shared<Storage>(*motion);
        // A cut-off of 0 is padded like any other; the storage's filter refuses it (with a
        // warning) rather than run its recursion, which passes nothing but a runaway
        // extrapolation then.
        output->pad(output->getSize() / 2);
        output->lowpassIIR(cutoff);
    }
    if (reuse) {
        ++reuse->_computed;
        if (!released) reuse->_filtered.push_back({motion, cutoff, output});
    }
    return output;
}

Motion matchColumns(const Storage& kinematics, const Model& model, double currentTime, const std::string& fileName,
                    MatchedColumns& matched) {
    const int nq = model.getNumCoordinates();
    const int currentIndex = kinematics.findIndex(currentTime);
    if (currentIndex < 0)
        throw Exception(
            "InverseDynamicAnalysisQar : ERROR - kinematics file " + fileName + " holds no rows of kinematics.",
            "InverseDynamicAnalysisQar", __LINE__)
            .setAboutFile(fileName);
    const Array<std::string> labels = kinematics.getColumnLabels();
    const int numColumns = kinematics.getStateVector(currentIndex)->getSize();
    if (informs(4)) {
        inform(4, "InverseDynamicAnalysisQar : Number of time points = ", kinematics.getSize());
        inform(4, "InverseDynamicAnalysisQar : current time = ", currentTime);
        inform(4, "InverseDynamicAnalysisQar : current time index = ", currentIndex);
        inform(4, "InverseDynamicAnalysisQar : number of storage columns= ", numColumns);
        inform(4, "InverseDynamicAnalysisQar : number of storage names= ", labels.getSize());
        for (int j = 0; j < labels.getSize(); ++j) inform(4, "storage name #", j + 1, " = ", labels[j]);
    }

    const CoordinateSet& coordinates = model.getCoordinateSet();
    auto ordered = std::make_unique<Storage>(kinematics, true);
    matched = MatchedColumns();
    matched.accelerationColumns.assign(static_cast<std::size_t>(nq), -1);
    for (int i = 0; i < nq; ++i) {
        const std::string name = coordinates.get(i).getName();
        const int j = findLabel(labels, numColumns, name);
        if (j < 0) throw missingPosition(labels, numColumns, model, name);
        inform(4, "InverseDynamicAnalysisQar : Located Position : ", name, " at storage index ", j, "also named '",
               labels[j], "'");
        copyColumn(kinematics, j - 1, *ordered, i);
        ++matched.positions;
    }
    if (numColumns > nq) {
        for (int i = 0; i < nq; ++i) {
            const std::string name = coordinates.get(i).getName() + "_u";
            const int j = findLabel(labels, numColumns, name);
            if (j < 0) {
                inform(1, "InverseDynamicAnalysisQar : Could not find Velocity '", name, "'!");
                continue;
            }
            inform(4, "InverseDynamicAnalysisQar : Located Velocity : ", name, " at storage index ", j, "also named '",
                   labels[j], "'");
            copyColumn(kinematics, j - 1, *ordered, nq + i);
            ++matched.speeds;
        }
    }
    if (numColumns > 2 * nq) {
        for (int i = 0; i < nq; ++i) {
            const std::string name = coordinates.get(i).getName() + "_udot";
            const int j = findLabel(labels, numColumns, name);
            if (j < 0) {
                inform(1, "InverseDynamicAnalysisQar : Could not find Acceleration '", name, "'!");
                continue;
            }
            inform(4, "InverseDynamicAnalysisQar : Located Acceleration ", name, " at storage index ", j,
                   "also named '", labels[j], "'");
            copyColumn(kinematics, j - 1, *ordered, 2 * nq + i);
            matched.accelerationColumns[static_cast<std::size_t>(i)] = j - 1;
            ++matched.accelerations;
        }
    }

    // Accelerations without speeds: the speeds come from the positions, so only the positions
    // are kept and the accelerations are read from the kinematics when completing.
    matched.accelerationsWithoutSpeeds = matched.accelerations == nq && nq > 0 && matched.speeds == 0;
    const int numKept =
        matched.accelerationsWithoutSpeeds ? nq : matched.positions + matched.speeds + matched.accelerations;
    std::unique_ptr<Storage> cropped =
        numKept > 0 ? std::make_unique<Storage>(*ordered, 0, numKept, "\t") : rowsWithoutValues(*ordered);
    matched.ordered = Motion(std::move(ordered));

    inform(1, "InverseDynamicAnalysisQar : numPositionsFound = ", matched.positions, " numVelFound = ", matched.speeds,
           "numAccFound = ", matched.accelerations);
    if (matched.speeds > 0 && matched.speeds != nq)
        throw Exception(
            "InverseDynamicAnalysisQar: Some, but not all velocities were found in storage. Coordinate file "
            "should contain all or none");
    if (matched.accelerations > 0 && matched.accelerations != nq)
        throw Exception(
            "InverseDynamicAnalysisQar: Some, but not all accelerations were found in storage. Coordinate "
            "file should contain all or none");
    return Motion(std::move(cropped));
}

Motion completeDerivatives(Motion cropped, const MatchedColumns& matched, const Motion& motion,
                           const Model& model) {
    const int nq = model.getNumCoordinates();
    // A model without coordinates has all of its none: its table is its times.
    const bool allSpeeds = matched.speeds == nq;
    const bool allAccelerations = matched.accelerations == nq;
    int degree = 0;
    if (!allSpeeds && (!allAccelerations || matched.accelerationsWithoutSpeeds)) {
        if (matched.accelerationsWithoutSpeeds) {
            inform(1, "using positions and accelerations from storage");
            inform(1, "GCV-splining for velocities ");
        } else {
            inform(1, "using positions from storage");
            inform(1, "GCV-splining for velocities and accelerations ");
        }
        degree = 5;
    } else if (allSpeeds && !allAccelerations) {
        inform(1, "using positions and velocities from storage");
        inform(1, "GCV-splining for accelerations ");
        degree = 4;
    } else {
        inform(1, "using positions, velocities and accelerations from storage");
        return cropped;
    }
    // The fits are made over every row of the table as matched, as they decide the numbers; the
    // rows are completed where they are read.
    std::vector<double> times(static_cast<std::size_t>(cropped->getSize()));
    for (int r = 0; r < cropped->getSize(); ++r) cropped->getTime(r, times[static_cast<std::size_t>(r)]);
    auto table = std::make_shared<Storage>(*cropped, false);
    table->setRowsFilledOnRead(
        times, 3 * nq, std::make_shared<const DerivativesFromSplines>(std::move(cropped), degree, matched, motion, nq));
    return table;
}

}  // namespace OpenSim
