/*
 * Keeps a table of timed rows in memory and answers lookups by row, column, label and time. The
 * rows exist in one of two states: held in _rows, or pending as a list of times with a filler that
 * computes the values, which _rowsToFill tells apart. Questions about times and row count are
 * answered from the pending times. Single-row reads go through copyRow, which computes just that
 * row, and code that needs row objects calls fillRows() first to turn the pending state into the
 * held one. Time lookups share _lastIndex, a mere starting hint that searchFrom checks before
 * using.
 */
#include "Storage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <SimTKmath.h>

#include "Exception.h"
#include "GCVSpline.h"
#include "IO.h"
#include "Signal.h"
#include "Messages.h"

namespace OpenSim {


//=============================================================================
// Construction
//=============================================================================
Storage::Storage(int capacity, const std::string& name) : _name(name), _columnLabels("") {
    // A negative capacity cast to size_t would become a huge request and make reserve throw, so
    // only positive values get here.
    if (capacity > 0) _rows.reserve(static_cast<std::size_t>(capacity));
}


// The copy starts in the held state with no filler of its own: pending rows are computed in the
// source, then copied as plain rows.
Storage::Storage(const Storage& source, bool copyData)
    : _name(source._name),
      _description(source._description),
      _columnLabels(source._columnLabels),
      _inDegrees(source._inDegrees),
      _unitsDeclaration(source._unitsDeclaration),
      _headerText(source._headerText),
      _stepInterval(source._stepInterval),
      _writeSIMMHeader(source._writeSIMMHeader),
      _keyValues(source._keyValues) {
    // Leaving before fillRows() means a copy without data does not make the source compute its
    // pending rows.
    if (!copyData) return;
    // While rows are pending, _rows is empty, so copying it without this step would lose the whole
    // table.
    source.fillRows();
    _rows = source._rows;
}

// Rows keep their number and times even when they are too short to give a value. With start 2 and
// n 3, a row of 4 values gives count = min(3, 4 - 2) = 2, its values 2 and 3; a row of 1 value
// gives max(0, -1) = 0 and keeps only its time.
Storage::Storage(const Storage& source, int start, int n, const char* /*delimiter*/)
    : _columnLabels("") {
    copyHeaderFrom(source);
    if (start < 0 || n <= 0) return;
    source.fillRows();
    _rows.reserve(source._rows.size());
    for (const StateVector& row : source._rows) {
        const int size = row.getSize();
        const int count = std::max(0, std::min(n, size - start));
        _rows.emplace_back(row.getTime(), count, count > 0 ? row.getData().get() + start : nullptr);
    }
    const Array<std::string>& labels = source._columnLabels;
    if (labels.getSize() > 0) {
        _columnLabels.append(labels[0]);
        // Label 0 is the time, so data column start has label start + 1. For start 2 and n 3 the
        // labels taken are 3, 4 and 5, or fewer if the list ends sooner.
        for (int j = start + 1; j <= start + n && j < labels.getSize(); ++j)
            _columnLabels.append(labels[j]);
    }
}

Storage& Storage::operator=(const Storage& source) {
    if (this == &source) return *this;
    source.fillRows();
    // This storage must leave the pending state too: with the flag still up, getSize() would go on
    // counting the old pending times and a later fillRows() would overwrite the rows assigned
    // below.
    fillRows();
    copyHeaderFrom(source);
    _columnLabels = source._columnLabels;
    _writeSIMMHeader = source._writeSIMMHeader;
    _keyValues = source._keyValues;
    _rows = source._rows;
    _lastIndex = 0;
    return *this;
}

// Ends in the pending state only with a filler, a positive width and at least one time. The other
// members rely on this: getFirstTime() and getLastTime() take front() and back() of the pending
// times without checking for an empty list.
void Storage::setRowsFilledOnRead(const std::vector<double>& times, int width,
                                  std::shared_ptr<const RowFiller> filler) {
    // Settles rows still pending from an earlier call, so that the Filling can be reused with no
    // old filler in it.
    fillRows();
    std::vector<StateVector>().swap(_rows);
    _lastIndex = 0;
    if (!filler || width <= 0 || times.empty()) {
        _rows.reserve(times.size());
        for (double t : times) _rows.emplace_back(t, std::max(0, width), nullptr);
        return;
    }
    if (!_filling) _filling = std::make_unique<Filling>();
    _filling->filler = std::move(filler);
    _filling->times = times;
    _filling->width = width;
    // -1 marks that no row is cached in values yet.
    _filling->row = -1;
    _filling->values.assign(static_cast<std::size_t>(width), 0.0);
    // Raised last, with release order: a thread that sees the flag through the acquire load in
    // hasRowsToFill() also sees the filler, times and width stored above.
    _rowsToFill.store(true, std::memory_order_release);
}

// Turns pending rows into held ones, once, even if several threads ask together. The flag is
// tested without the lock to keep the usual case cheap, and the filler again under the lock,
// because another thread may have finished the work while this one waited.
void Storage::fillRows() const {
    if (!hasRowsToFill()) return;
    const std::lock_guard<std::mutex> lock(_filling->mutex);
    if (!_filling->filler) return;
    // A separate buffer leaves the row cached for copyRow intact if the filler throws part way.
    std::vector<double> values(static_cast<std::size_t>(_filling->width));
    // Readers that found rows to fill read the times, which stay; the rows are theirs once
    // the flag says so.
    const std::vector<double>& times = _filling->times;
    // Drops rows left by an earlier attempt in which the filler threw; the filler and the flag are
    // still set then, so the work starts again from row 0.
    _rows.clear();
    _rows.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        _filling->filler->fill(static_cast<int>(i), times[i], values.data());
        _rows.emplace_back(times[i], _filling->width, values.data());
    }
    _filling->filler.reset();
    _filling->row = -1;
    std::vector<double>().swap(_filling->values);
    // Lowered only when the rows are complete, since readers that find it down use _rows without
    // taking the lock.
    _rowsToFill.store(false, std::memory_order_release);
}

// Serves both getData() methods. The caller must ensure first >= 0, as it is added to the data
// pointer unchecked. With first 3 and n 5, a row of 6 values gives 3; a first past the end gives
// 0, which differs from the -1 of a bad row.
int Storage::copyRow(int row, int first, int n, double* values) const {
    if (row < 0 || row >= getSize()) return -1;
    auto copy = [&](const double* data, int size) {
        const int count = std::max(0, std::min(n, size - first));
        if (count > 0) std::copy_n(data + first, count, values);
        return count;
    };
    if (hasRowsToFill()) {
        // The filler runs with this mutex held, so a filler that called getData() on this storage
        // would try to lock it a second time. If another thread filled the rows before the lock
        // was gained, the filler is gone and the read falls through to _rows.
        const std::lock_guard<std::mutex> lock(_filling->mutex);
        if (_filling->filler) {
            if (_filling->row != row) {
                // The cache is disowned before it is overwritten: if fill throws, values may be
                // half written and must not pass for the earlier row.
                _filling->row = -1;
                _filling->filler->fill(row, _filling->times[static_cast<std::size_t>(row)], _filling->values.data());
                _filling->row = row;
            }
            // Copied while still locked, because another reader may replace the cached row as soon
            // as the mutex is free.
            return copy(_filling->values.data(), _filling->width);
        }
    }
    const StateVector& v = _rows[static_cast<std::size_t>(row)];
    return copy(v.getData().get(), v.getSize());
}

// Pending rows move as they are, filler and cache included, and none is computed. An atomic cannot
// be moved, so the flag is loaded and set by value.
Storage::Storage(Storage&& source) noexcept
    : _name(std::move(source._name)),
      _description(std::move(source._description)),
      _columnLabels(std::move(source._columnLabels)),
      _rows(std::move(source._rows)),
      _rowsToFill(source._rowsToFill.load(std::memory_order_acquire)),
      _filling(std::move(source._filling)),
      _inDegrees(source._inDegrees),
      _unitsDeclaration(std::move(source._unitsDeclaration)),
      _headerText(std::move(source._headerText)),
      _stepInterval(source._stepInterval),
      _writeSIMMHeader(source._writeSIMMHeader),
      _keyValues(std::move(source._keyValues)),
      _lastIndex(source._lastIndex) {
    source._rows.clear();
    // The source's _filling is now null, and getSize() would dereference it if the flag stayed up.
    source._rowsToFill.store(false, std::memory_order_release);
    source._lastIndex = 0;
}

// Unlike copy assignment, this drops the target's own pending rows without computing them. The
// source is reset as in the move constructor, so it can be filled anew.
Storage& Storage::operator=(Storage&& source) noexcept {
    if (this == &source) return *this;
    _name = std::move(source._name);
    _description = std::move(source._description);
    _columnLabels = std::move(source._columnLabels);
    _rows = std::move(source._rows);
    _rowsToFill.store(source._rowsToFill.load(std::memory_order_acquire), std::memory_order_release);
    _filling = std::move(source._filling);
    _inDegrees = source._inDegrees;
    _unitsDeclaration = std::move(source._unitsDeclaration);
    _headerText = std::move(source._headerText);
    _stepInterval = source._stepInterval;
    _writeSIMMHeader = source._writeSIMMHeader;
    _keyValues = std::move(source._keyValues);
    _lastIndex = source._lastIndex;
    source._rows.clear();
    source._rowsToFill.store(false, std::memory_order_release);
    source._lastIndex = 0;
    return *this;
}

// Labels are left to the callers, because assignment takes them whole while the column constructor
// picks out a few.
void Storage::copyHeaderFrom(const Storage& source) {
    _name = source._name;
    _description = source._description;
    _stepInterval = source._stepInterval;
    _inDegrees = source._inDegrees;
    _unitsDeclaration = source._unitsDeclaration;
}


//=============================================================================
// Labels and rows
//=============================================================================
int Storage::getStateIndex(const std::string& label, int start) const {
    // Data column start has label start + 1, and the result is shifted back by one. With labels
    // time, a, b, looking for b stops at j = 2 and returns 1. A negative start counts as 0.
    for (int j = std::max(0, start) + 1; j < _columnLabels.getSize(); ++j)
        if (_columnLabels[j] == label) return j - 1;
    return -1;
}

double Storage::getFirstTime() const {
    if (const std::vector<double>* times = timesToFill()) return times->front();
    return _rows.empty() ? -SimTK::Infinity : _rows.front().getTime();
}

double Storage::getLastTime() const {
    if (const std::vector<double>* times = timesToFill()) return times->back();
    return _rows.empty() ? SimTK::Infinity : _rows.back().getTime();
}

bool Storage::getTime(int row, double& t, int column) const {
    if (const std::vector<double>* times = timesToFill()) {
        // Pending rows share one width, so the column test needs no row; the default column of -1
        // passes it.
        if (row < 0 || row >= static_cast<int>(times->size()) || column >= _filling->width) return false;
        t = (*times)[static_cast<std::size_t>(row)];
        return true;
    }
    if (row < 0 || row >= static_cast<int>(_rows.size())) return false;
    const StateVector& v = _rows[static_cast<std::size_t>(row)];
    if (column >= 0 && column >= v.getSize()) return false;
    t = v.getTime();
    return true;
}

int Storage::getData(int row, int n, double* values) const {
    if (n <= 0 || !values) return 0;
    // Turns copyRow's -1 for a bad row into the 0 that callers expect.
    return std::max(0, copyRow(row, 0, n, values));
}

int Storage::getData(int row, int column, double& value) const {
    if (column < 0) return 0;
    return std::max(0, copyRow(row, column, 1, &value));
}

StateVector* Storage::getStateVector(int row) {
    if (row < 0 || row >= getSize()) return nullptr;
    // The pointer returned must refer to a stored row, so asking for a single one computes them
    // all.
    fillRows();
    return &_rows[static_cast<std::size_t>(row)];
}

const StateVector* Storage::getStateVector(int row) const {
    if (row < 0 || row >= getSize()) return nullptr;
    fillRows();
    return &_rows[static_cast<std::size_t>(row)];
}

StateVector* Storage::getLastStateVector() { return getStateVector(getSize() - 1); }
const StateVector* Storage::getLastStateVector() const { return getStateVector(getSize() - 1); }

int Storage::getSmallestNumberOfStates() const {
    // Every row still to be filled holds the filler's width.
    if (hasRowsToFill()) return _filling->width;
    if (_rows.empty()) return 0;
    int smallest = std::numeric_limits<int>::max();
    for (const StateVector& row : _rows) smallest = std::min(smallest, row.getSize());
    return smallest;
}

// Differences keep their sign, so times that step backwards give a negative result.
double Storage::getMinTimeStep() const {
    double dtMin = SimTK::Infinity;
    if (const std::vector<double>* times = timesToFill()) {
        for (std::size_t i = 1; i < times->size(); ++i) dtMin = std::min(dtMin, (*times)[i] - (*times)[i - 1]);
        return dtMin;
    }
    for (std::size_t i = 1; i < _rows.size(); ++i)
        dtMin = std::min(dtMin, _rows[i].getTime() - _rows[i - 1].getTime());
    return dtMin;
}

int Storage::findIndex(double t) const { return searchFrom(_lastIndex, t); }

int Storage::findIndex(int start, double t) const { return searchFrom(start, t); }

// Finds the last row with time <= t, in pending times or held rows alike. With times 0, 1, 2, ...
// 99, hint 10 and t 50.5, it steps to row 14, then bisects from row 15, finds 51 as the first
// later time and returns 50. Bisection needs non-decreasing times. Among equal times the last row
// is returned.
int Storage::searchFrom(int hint, double t) const {
    if (const std::vector<double>* times = timesToFill()) {
        const int n = static_cast<int>(times->size());
        // A hint out of range or later than t is replaced by row 0, so an outdated _lastIndex
        // costs time but does not spoil the result. A t before the first row also ends here, at
        // row 0.
        int i = hint < 0 || hint >= n || (*times)[static_cast<std::size_t>(hint)] > t ? 0 : hint;
        for (int k = 0; k < 4 && i + 1 < n && (*times)[static_cast<std::size_t>(i) + 1] <= t; ++k) ++i;
        if (i + 1 < n && (*times)[static_cast<std::size_t>(i) + 1] <= t)
            i = static_cast<int>(std::upper_bound(times->begin() + (i + 1), times->end(), t) - times->begin()) - 1;
        _lastIndex = i;
        return i;
    }
    const int n = getSize();
    if (n == 0) return -1;
    auto time = [this](int i) { return _rows[static_cast<std::size_t>(i)].getTime(); };
    if (hint < 0 || hint >= n || time(hint) > t) hint = 0;
    int i = hint;
    // Lookups in time order move a row or two: step; a far jump falls back to bisection.
    for (int k = 0; k < 4 && i + 1 < n && time(i + 1) <= t; ++k) ++i;
    if (i + 1 < n && time(i + 1) <= t) {
        auto first = _rows.begin() + (i + 1);
        auto above = std::upper_bound(first, _rows.end(), t, [](double value, const StateVector& row) {
            return value < row.getTime();
        });
        i = static_cast<int>(above - _rows.begin()) - 1;
    }
    _lastIndex = i;
    return i;
}

int Storage::getTimeColumn(Array<double>& times, int column) const {
    // Only a request for a given column needs the rows themselves; the plain list of times is
    // copied without computing values.
    if (column >= 0) fillRows();
    if (const std::vector<double>* pending = timesToFill()) {
        times.updVector() = *pending;
        return times.getSize();
    }
    std::vector<double>& out = times.updVector();
    out.clear();
    out.reserve(_rows.size());
    for (const StateVector& row : _rows)
        if (column < 0 || column < row.getSize()) out.push_back(row.getTime());
    return times.getSize();
}

int Storage::getDataColumn(int column, Array<double>& data) const {
    fillRows();
    std::vector<double>& out = data.updVector();
    // Filled with the default first so that data[i] stays matched to row i. For rows of 2, 1 and 2
    // values, column 1 leaves data[1] at the default and returns 2.
    out.assign(_rows.size(), data.getDefaultValue());
    int held = 0;
    if (column < 0) return 0;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const StateVector& row = _rows[i];
        if (column < row.getSize()) {
            out[i] = row.getData()[column];
            ++held;
        }
    }
    return held;
}

int Storage::getDataColumn(const std::string& label, Array<double>& data) const {
    const int column = getStateIndex(label);
    if (column < 0)
        throw Exception("Storage.getDataColumn: storage \"" + _name +
                        "\" has no column labelled \"" + label + "\".");
    return getDataColumn(column, data);
}

void Storage::setDataColumn(int column, const Array<double>& data) {
    // Checked before any row is computed or changed, so a wrong length leaves the table as it was.
    if (data.getSize() != getSize())
        throw Exception("Storage.setDataColumn: " + std::to_string(data.getSize()) +
                        " values given for " + std::to_string(getSize()) + " rows.");
    fillRows();
    for (std::size_t i = 0; i < _rows.size(); ++i)
        _rows[i].setDataValue(column, data[static_cast<int>(i)]);
}

void Storage::multiplyColumn(int column, double factor) {
    fillRows();
    for (StateVector& row : _rows) {
        double v;
        // v is set only when the row holds the column, hence the test before it is used.
        if (row.getDataValue(column, v)) row.setDataValue(column, v * factor);
    }
}

int Storage::getDataAtTime(double t, int n, double* values) const {
    const int size = getSize();
    if (size == 0 || n <= 0 || !values) return 0;
    if (size == 1) return getData(0, n, values);
    fillRows();
    int i = findIndex(t);
    // The last row has no successor, so the last two rows form the pair.
    if (i >= size - 1) i = size - 2;
    const StateVector& a = _rows[static_cast<std::size_t>(i)];
    const StateVector& b = _rows[static_cast<std::size_t>(i + 1)];
    const int count = std::min(n, std::min(a.getSize(), b.getSize()));
    const double span = b.getTime() - a.getTime();
    // Two rows with the same time would mean dividing by zero, so the later row's values are
    // taken. Times 0, 1, 1 with t = 2 come here: index 2 is pulled back to 1, and both rows are at
    // time 1.
    if (!(span != 0.0)) {
        std::copy_n(b.getData().get(), count, values);
        return count;
    }
    const double w = (t - a.getTime()) / span;
    for (int k = 0; k < count; ++k) {
        const double va = a.getData()[k];
        values[k] = va + w * (b.getData()[k] - va);
    }
    return count;
}

//=============================================================================
// Appending and removing
//=============================================================================
int Storage::append(const StateVector& row, bool checkForDuplicateTime) {
    fillRows();
    // Only the last row is compared, and by exact equality: an equal time further back, or one
    // that differs by rounding, still adds a row.
    if (checkForDuplicateTime && !_rows.empty() && _rows.back().getTime() == row.getTime())
        _rows.back() = row;
    else
        _rows.push_back(row);
    return getSize();
}

int Storage::append(double t, int n, const double* values, bool checkForDuplicateTime) {
    if (n < 0) return getSize();
    fillRows();
    if (checkForDuplicateTime && !_rows.empty() && _rows.back().getTime() == t)
        _rows.back().setStates(t, n, values);
    else
        _rows.emplace_back(t, n, values);
    return getSize();
}

int Storage::append(double t, const SimTK::Vector& values, bool checkForDuplicateTime) {
    const int n = values.size();
    // A SimTK vector may be a view with gaps between its elements; the address of its first
    // element serves as an array only when the data are contiguous and there is at least one.
    if (n > 0 && values.hasContiguousData()) return append(t, n, &values[0], checkForDuplicateTime);
    std::vector<double> copy(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = values[i];
    return append(t, n, copy.data(), checkForDuplicateTime);
}

int Storage::append(const Storage& other) {
    if (&other == this) {
        // Appending to _rows while looping over the same vector could invalidate the loop's
        // iterators, so the storage is appended from a copy.
        const Storage copy(other);
        return append(copy);
    }
    other.fillRows();
    fillRows();
    _rows.reserve(_rows.size() + other._rows.size());
    // Where other begins at the time this storage ends, the two rows become one: 3 rows ending at
    // time 1 plus 3 rows starting at time 1 give 5, with other's values at time 1.
    for (const StateVector& row : other._rows) append(row, true);
    return getSize();
}

void Storage::purge() {
    // Rows still to be filled go as they are, and their filler with them.
    if (hasRowsToFill()) {
        const std::lock_guard<std::mutex> lock(_filling->mutex);
        _filling->filler.reset();
        _filling->row = -1;
        // The flag goes down before the times are emptied, because getSize() and getFirstTime()
        // read the times whenever it is up.
        _rowsToFill.store(false, std::memory_order_release);
        std::vector<double>().swap(_filling->times);
    }
    std::vector<StateVector>().swap(_rows);  // and the room they took
    _lastIndex = 0;
}

int Storage::reset(int index) {
    // Computing comes first only when some rows are to stay; for index <= 0 purge() discards
    // pending rows uncomputed. An index at or beyond the size keeps all rows.
    if (index > 0) fillRows();
    if (index <= 0) {
        purge();
    } else if (index < getSize()) {
        _rows.resize(static_cast<std::size_t>(index));
    }
    _lastIndex = 0;
    return getSize();
}

}  // namespace OpenSim
