/*
 * Examines motion tables and run times for mistakes and reports most findings as a clause of text,
 * where an empty string means nothing was found. The angle check first reduces each rotational
 * coordinate to its peak size, then judges those peaks against fixed thresholds and the model's
 * ranges. The two functions that compare a run with recorded times share one tolerance, so they
 * agree on what counts as outside. No state is kept between calls, so the checks can be made in
 * any order.
 */
#include "MotionChecks.h"

#include <OpenSim/Common/StateVector.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace OpenSim {

namespace {

const double kPi = 3.14159265358979323846;
const double kFullTurn = 2 * kPi;
// Multiply degrees by this to get radians; divide radians by it to get degrees.
const double kDegree = kPi / 180;
/** Below this, every angle of a motion that moves at all is implausibly small. */
const double kSmallestLargestAngle = 5 * kDegree;
/** Slack on the model's ranges: recorded motions leave them a little now and then. */
const double kRangeSlack = 1.5;
/** Angles smaller than this count as not moving. */
const double kStill = 1e-6;

/** A size in three significant digits. */
std::string format(double value) {
    std::ostringstream out;
    out.precision(3);
    out << value;
    return out.str();
}

/** A time in the stream's default format, as the run's own messages write times. */
std::string formatTime(double t) {
    // The default is six significant digits, so two times that differ only beyond them print
    // alike.
    std::ostringstream out;
    out << t;
    return out.str();
}

/** The largest size a coordinate reaches in its range, or 0 when the model gives no range. */
double rangeLimit(const Coordinate& coordinate) {
    const double lo = coordinate.getRangeMin(), hi = coordinate.getRangeMax();
    // Written as !(hi > lo) so that an empty or reversed range also counts as no range. A range of
    // -2.1 to 0.17 passes and gives 2.1.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return 0;
    return std::max(std::fabs(lo), std::fabs(hi));
}

struct AngleColumn {
    std::string name;
    double peak;   // the largest size of the angle in the motion
    double limit;  // rangeLimit, 0 when none
};

// Finds the columns by label first, then scans the rows once and raises each coordinate's peak.
// Coordinates without a column are left out, so an empty result means there is nothing to judge.
std::vector<AngleColumn> rotationalColumns(const Model& model, const Storage& motion, double firstTime,
                                           double lastTime) {
    std::vector<AngleColumn> columns;
    // Runs parallel to columns: entry i holds the data indices for columns[i], so both must be
    // appended together.
    std::vector<std::vector<int>> dataColumns;
    const Array<std::string>& labels = motion.getColumnLabels();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    for (int c = 0; c < coordinates.getSize(); ++c) {
        const Coordinate& coordinate = coordinates.get(c);
        if (coordinate.getMotionType() != Coordinate::Rotational) continue;
        std::vector<int> found;
        // Label 0 is the time column, so label j belongs to data value j - 1. A label that occurs
        // twice adds both columns to the same peak.
        for (int j = 1; j < labels.getSize(); ++j)
            if (labels[j] == coordinate.getName()) found.push_back(j - 1);
        if (found.empty()) continue;
        columns.push_back({coordinate.getName(), 0.0, rangeLimit(coordinate)});
        dataColumns.push_back(std::move(found));
    }
    if (columns.empty()) return columns;
    // Row by row: a row of a table computed where it is read is computed once.
    std::vector<double> row;
    for (int r = 0; r < motion.getSize(); ++r) {
        double t = 0;
        motion.getTime(r, t);
        // Both ends are inclusive, and the infinite default bounds let every row through.
        if (t < firstTime || t > lastTime) continue;
        row.assign(static_cast<std::size_t>(std::max(0, labels.getSize() - 1)), 0.0);
        // A row may hold fewer values than there are labels; the j < held test below keeps the
        // zero filler out of the peaks. Non-finite values are passed over too, since an infinite
        // one would become the peak.
        const int held = motion.getData(r, static_cast<int>(row.size()), row.data());
        for (std::size_t i = 0; i < columns.size(); ++i)
            for (int j : dataColumns[i])
                if (j < held && std::isfinite(row[static_cast<std::size_t>(j)]))
                    columns[i].peak = std::max(columns[i].peak, std::fabs(row[static_cast<std::size_t>(j)]));
    }
    return columns;
}

}  // namespace

std::string findAngleUnitMismatch(const Model& model, const Storage& radians, double firstTime, double lastTime) {
    const std::vector<AngleColumn> columns = rotationalColumns(model, radians, firstTime, lastTime);
    if (columns.empty()) return "";

    const AngleColumn* largest = &columns.front();
    for (const AngleColumn& column : columns)
        if (column.peak > largest->peak) largest = &column;

    // The worst offender is sought separately from the largest angle, because a larger peak may be
    // excused by a wide range. With a limit of 2.1, a peak of 69.5 exceeds both 6.28 and 4.2 and
    // is reported; a peak of 7 with a limit of 10 is not.
    const AngleColumn* tooLarge = nullptr;
    for (const AngleColumn& column : columns)
        if (column.peak > kFullTurn && (column.limit == 0 || column.peak > 2 * column.limit) &&
            (!tooLarge || column.peak > tooLarge->peak))
            tooLarge = &column;
    if (tooLarge) {
        std::string finding = tooLarge->name + " reaches " + format(tooLarge->peak) + " rad, more than a full turn";
        if (tooLarge->limit > 0)
            finding += " and more than twice its range in the model (" + format(tooLarge->limit) + ")";
        return finding + ": the angles look like degrees taken as radians";
    }

    // The lower bound keeps a motionless recording from being reported. An angle of 1.2 rad
    // converted once too often becomes about 0.021, well under the 0.087 that 5 degrees make.
    if (largest->peak > kStill && largest->peak < kSmallestLargestAngle) {
        // One coordinate that would leave its range is enough to drop the suspicion: a genuine
        // 0.08 rad would read as 4.58 rad, above 1.5 times a limit of 2.1. Coordinates without a
        // range cannot object.
        for (const AngleColumn& column : columns)
            if (column.limit > 0 && column.peak / kDegree > kRangeSlack * column.limit) return "";
        return "no angle exceeds " + format(largest->peak) + " rad (" + format(largest->peak / kDegree) +
               " degrees, " + largest->name +
               "), and read in degrees every angle would lie within the model's ranges: the angles look like "
               "radians converted from degrees a second time";
    }
    return "";
}

std::string findDeclaredUnitMismatch(const Storage& file, bool readInDegrees) {
    const std::string& declaration = file.getUnitsDeclaration();
    // Without a declaration in the header the storage's unit flag is not compared at all.
    if (declaration.empty() || file.isInDegrees() == readInDegrees) return "";
    return std::string("its header declares ") + (file.isInDegrees() ? "degrees" : "radians") + " (\"" + declaration +
           "\")";
}

std::string findTimesNotIncreasing(const Storage& motion) {
    double before = 0;
    for (int r = 0; r < motion.getSize(); ++r) {
        double t = 0;
        motion.getTime(r, t);
        // The negated comparison catches equal times and also NaN, which compares false with
        // everything. As r counts from 0, r + 1 names this row and r the previous one in the
        // message.
        if (r > 0 && !(t > before))
            return "the time " + formatTime(t) + " of row " + std::to_string(r + 1) + " does not come after the time " +
                   formatTime(before) + " of row " + std::to_string(r);
        before = t;
    }
    return "";
}

NonFiniteValue findNonFiniteValue(const Storage& storage, const Model* model, int columns) {
    const Array<std::string>& labels = storage.getColumnLabels();
    for (int i = 0; i < storage.getSize(); ++i) {
        const StateVector& row = *storage.getStateVector(i);
        // A negative count, or one beyond the row's width, means the whole row. The width is taken
        // from each row, so rows of different length are never read past their end.
        const int n = columns >= 0 && columns < row.getSize() ? columns : row.getSize();
        for (int j = 0; j < n; ++j) {
            // Labels are offset by one because label 0 is the time. With a model given, a column
            // without a label is skipped, as it cannot be matched to a coordinate.
            const bool labelled = j + 1 < labels.getSize();
            if (std::isfinite(row.getData()[j]) ||
                (model && !(labelled && model->getCoordinateSet().contains(labels[j + 1]))))
                continue;
            // Filled by position, so the order must follow the fields of NonFiniteValue.
            return {true, row.getData()[j], row.getTime(), labelled ? labels[j + 1] : std::to_string(j + 1), i + 1};
        }
    }
    return {};
}

double meanSamplingInterval(const Storage& storage) {
    const int rows = storage.getSize();
    // There is one interval fewer than rows: 101 rows over 1 second give 0.01. The guard also
    // avoids dividing by zero for a single row.
    return rows < 2 ? 0.0 : (storage.getLastTime() - storage.getFirstTime()) / (rows - 1);
}

namespace {
/** Times are written with a fixed number of decimals, and resampled ones drift from them. */
double recordingTolerance(double samplingInterval) {
    // Half an interval, but at least 1e-6: an interval of 0.01 gives 0.005, while a zero or
    // non-finite one falls back to 1e-6.
    return std::max(1e-6, 0.5 * (std::isfinite(samplingInterval) ? samplingInterval : 0.0));
}
}  // namespace

bool rangeMissesRecording(double initialTime, double finalTime, double firstTime, double lastTime,
                          double samplingInterval) {
    const double tolerance = recordingTolerance(samplingInterval);
    // A start of minus infinity or an end of plus infinity makes its own comparison false, leaving
    // the other to decide. For a recording ending at 2 with interval 0.01, a start of 2.004 still
    // touches it and 2.006 misses it.
    return initialTime > lastTime + tolerance || finalTime < firstTime - tolerance;
}

std::string findTimesOutsideRecording(double initialTime, double finalTime, double firstTime, double lastTime,
                                      double samplingInterval, bool padded, const std::string& what) {
    const double tolerance = recordingTolerance(samplingInterval);
    std::vector<std::string> findings;
    // The unpadded wording stops before a time; each clause below appends the first or last
    // recorded time to finish it.
    const std::string source = padded ? " come from the filter's padding (the recording mirrored), not from the recording"
                                      : " take the values of the row recorded at ";
    // A range that misses the recording altogether (milliseconds for seconds, another trial's
    // times) has no recorded row at all: say so first, not only that one end lies outside.
    if (std::isfinite(initialTime) && std::isfinite(finalTime) &&
        (initialTime > lastTime + tolerance || finalTime < firstTime - tolerance))
        findings.push_back("the run from " + formatTime(initialTime) + " to " + formatTime(finalTime) +
                           " lies wholly outside the times " + formatTime(firstTime) + " to " + formatTime(lastTime) +
                           " recorded in " + what + ", so none of its rows is recorded");
    if (initialTime < firstTime - tolerance)
        findings.push_back("the run starts at " + formatTime(initialTime) + ", before the first time " + formatTime(firstTime) +
                           " recorded in " + what + ": its rows before " + formatTime(firstTime) + source +
                           (padded ? "" : formatTime(firstTime)));
    // Tested independently of the start, so a run that overshoots both ends gets both clauses. A
    // run from 5 to 6 against a recording of 0 to 2 gets the wholly outside clause and then this
    // one.
    if (finalTime > lastTime + tolerance)
        findings.push_back("the run ends at " + formatTime(finalTime) + ", after the last time " + formatTime(lastTime) +
                           " recorded in " + what + ": its rows after " + formatTime(lastTime) + source +
                           (padded ? "" : formatTime(lastTime)));
    std::string joined;
    for (const std::string& finding : findings) joined += (joined.empty() ? "" : "; ") + finding;
    return joined;
}

}  // namespace OpenSim
