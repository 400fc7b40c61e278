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
#include "Warnings.h"

namespace OpenSim {

namespace {

// A resampled storage never exceeds this many steps: one mistimed sample must not turn a
// short motion into millions of rows.
constexpr double kMaxResampleSteps = 100000.0;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Walks a text buffer line by line; lines lose their line end (LF or CRLF).
class LineReader {
public:
    LineReader(const char* begin, const char* end) : _p(begin), _end(end) {}
    bool next(const char*& b, const char*& e) {
        if (_p >= _end) return false;
        b = _p;
        const void* nl = std::memchr(_p, '\n', static_cast<std::size_t>(_end - _p));
        e = nl ? static_cast<const char*>(nl) : _end;
        _p = nl ? e + 1 : _end;
        ++_line;
        while (e > b && e[-1] == '\r') --e;
        return true;
    }
    /** Next line that holds more than blanks. */
    bool nextNonBlank(const char*& b, const char*& e) {
        while (next(b, e)) {
            const char* p = b;
            while (p < e && isBlank(*p)) ++p;
            if (p < e) return true;
        }
        return false;
    }
    int line() const { return _line; }

private:
    const char* _p;
    const char* _end;
    int _line = 0;
};

std::string trimmed(const char* b, const char* e) {
    while (b < e && isBlank(*b)) ++b;
    while (e > b && isBlank(e[-1])) --e;
    return std::string(b, e);
}

std::string readWholeFile(const std::string& fileName) {
    return IO::ReadRegularFile(fileName, "Storage: cannot read file \"" + fileName + "\"");
}

std::string where(const std::string& fileName, int line) {
    return "file \"" + fileName + "\", line " + std::to_string(line);
}

bool parseCount(const std::string& text, int& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, value);
    if (r.ec != std::errc() || value < 0) return false;
    for (const char* p = r.ptr; p < e; ++p)
        if (!isBlank(*p)) return false;
    return true;
}

// Parses the numbers of one data line into out (room for max values). Returns the count, or
// max + 1 as soon as there are more than max; a token that is not a number throws.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

/** The text with control characters (a NUL byte, say) written as \xNN, so that a message shows them. */
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        out += escaped;
    }
    return out;
}

int parseRow(const char* p, const char* e, double* out, int max, const std::string& fileName,
             int line) {
    int count = 0;
    while (true) {
        while (p < e && isBlank(*p)) ++p;
        if (p >= e) break;
        if (count == max) return max + 1;
        double v = 0.0;
        auto r = std::from_chars(p, e, v);
        if (r.ec == std::errc() && (r.ptr == e || isBlank(*r.ptr))) {
            p = r.ptr;
        } else {
            // Forms from_chars leaves out: a leading '+', out-of-range magnitudes, "infinity".
            const char* t = p;
            while (t < e && !isBlank(*t)) ++t;
            const std::string token(p, t);
            if (!IO::ParseDouble(token, v))
                throw Exception("Storage: " + where(fileName, line) + ", column " +
                                std::to_string(count + 1) + ": \"" + printable(token) + "\" is not a number" +
                                (hasControlCharacter(token) ? " (it holds a character that belongs in no number)"
                                                            : "") +
                                ".");
            p = t;
        }
        out[count++] = v;
    }
    return count;
}

int countTokens(const char* p, const char* e) {
    int n = 0;
    while (true) {
        while (p < e && isBlank(*p)) ++p;
        if (p >= e) return n;
        ++n;
        while (p < e && !isBlank(*p)) ++p;
    }
}

// Header keys this reader understands; a first line that starts with none of them is the name.
enum class HeaderKey {
    None, Name, Rows, Columns, Units, Version, InDegrees, Angles, EndHeader, Simm
};

HeaderKey classify(const std::string& key) {
    const std::string k = IO::Lowercase(key);
    if (k == "name") return HeaderKey::Name;
    if (k == "nr" || k == "nrows" || k == "datarows") return HeaderKey::Rows;
    if (k == "nc" || k == "ncolumns" || k == "datacolumns") return HeaderKey::Columns;
    if (k == "units") return HeaderKey::Units;
    if (k == "version") return HeaderKey::Version;
    if (k == "indegrees") return HeaderKey::InDegrees;
    if (key == "Angles") return HeaderKey::Angles;
    if (k == "endheader") return HeaderKey::EndHeader;
    if (k == "#" || k == "range" || k == "wrap" || k == "event" || k == "enforce_loops" ||
        k == "enforce_constraints" || k == "calc_derivatives" || k == "otherdata")
        return HeaderKey::Simm;
    return HeaderKey::None;
}

void splitKeyValue(const std::string& line, std::string& key, std::string& value) {
    const auto k = line.find_first_of(" \t=");
    if (k == std::string::npos) {
        key = line;
        value.clear();
        return;
    }
    key = line.substr(0, k);
    const auto v = line.find_first_not_of(" \t=", k);
    value = v == std::string::npos ? std::string() : line.substr(v);
}

// Writes numbers in the format of IO. The format is fetched once per file, not per number;
// the fixed format, the usual one, goes through std::to_chars, which rounds exactly as printf
// does and is several times faster.
class NumberWriter {
public:
    NumberWriter()
        : _format(IO::GetDoubleOutputFormat()),
          _fixed(!IO::GetGFormatForDoubleOutput() && !IO::GetScientific()),
          _precision(IO::GetPrecision()),
          _width(IO::GetDigitsPad() < 0 ? 0 : IO::GetDigitsPad() + IO::GetPrecision()) {}
    void put(std::string& out, double v) const {
        char buffer[128];
        if (_fixed && std::isfinite(v)) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v,
                                         std::chars_format::fixed, _precision);
            if (r.ec == std::errc()) {
                const std::size_t n = static_cast<std::size_t>(r.ptr - buffer);
                if (n < static_cast<std::size_t>(_width))
                    out.append(static_cast<std::size_t>(_width) - n, ' ');
                out.append(buffer, n);
                return;
            }
        }
        const int n = std::snprintf(buffer, sizeof buffer, _format.c_str(), v);
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer)
            out.append(buffer, static_cast<std::size_t>(n));
        else
            out += IO::FormatDouble(v);
    }

private:
    std::string _format;
    bool _fixed;
    int _precision;
    int _width;
};

bool endsWithNewline(const std::string& s) { return !s.empty() && (s.back() == '\n'); }

}  // namespace

//=============================================================================
// Construction
//=============================================================================
Storage::Storage(int capacity, const std::string& name) : _name(name), _columnLabels("") {
    if (capacity > 0) _rows.reserve(static_cast<std::size_t>(capacity));
}

Storage::Storage(const std::string& fileName, bool readHeadersOnly)
    : _name("UNKNOWN"), _columnLabels("") {
    OPENSIM_RETHROW_AS("Storage: ERROR- reading file \"" + fileName + "\"", readFile(fileName, readHeadersOnly));
}

Storage::Storage(const Storage& source, bool copyData)
    : _name(source._name),
      _description(source._description),
      _columnLabels(source._columnLabels),
      _inDegrees(source._inDegrees),
      _unitsDeclaration(source._unitsDeclaration),
      _stepInterval(source._stepInterval),
      _writeSIMMHeader(source._writeSIMMHeader),
      _keyValues(source._keyValues) {
    if (copyData) _rows = source._rows;
}

Storage::Storage(const Storage& source, int start, int n, const char* /*delimiter*/)
    : _columnLabels("") {
    copyHeaderFrom(source);
    if (start < 0 || n <= 0) return;
    _rows.reserve(source._rows.size());
    for (const StateVector& row : source._rows) {
        const int size = row.getSize();
        const int count = std::max(0, std::min(n, size - start));
        _rows.emplace_back(row.getTime(), count, count > 0 ? row.getData().get() + start : nullptr);
    }
    const Array<std::string>& labels = source._columnLabels;
    if (labels.getSize() > 0) {
        _columnLabels.append(labels[0]);
        for (int j = start + 1; j <= start + n && j < labels.getSize(); ++j)
            _columnLabels.append(labels[j]);
    }
}

Storage& Storage::operator=(const Storage& source) {
    if (this == &source) return *this;
    copyHeaderFrom(source);
    _columnLabels = source._columnLabels;
    _writeSIMMHeader = source._writeSIMMHeader;
    _keyValues = source._keyValues;
    _rows = source._rows;
    _lastIndex = 0;
    return *this;
}

void Storage::copyHeaderFrom(const Storage& source) {
    _name = source._name;
    _description = source._description;
    _stepInterval = source._stepInterval;
    _inDegrees = source._inDegrees;
    _unitsDeclaration = source._unitsDeclaration;
}

//=============================================================================
// Reading
//=============================================================================
void Storage::readFile(const std::string& fileName, bool readHeadersOnly) {
    if (fileName.empty()) throw Exception("Storage: no file name given.");
    const std::string text = readWholeFile(fileName);
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        throw Exception("Storage: file \"" + fileName + "\" is empty.");

    LineReader lines(text.data(), text.data() + text.size());
    const char* b = nullptr;
    const char* e = nullptr;
    int nRows = -1, nColumns = -1;
    bool haveVersion = false, haveDegreesLine = false, haveAnglesLine = false;
    bool anglesInDegrees = false;
    std::string degreesLine, anglesLine;
    bool endHeader = false, firstLine = true;
    std::string rangeValue;
    std::string key, value;
    while (lines.next(b, e)) {
        const std::string line = trimmed(b, e);
        if (line.empty()) continue;
        splitKeyValue(line, key, value);
        const HeaderKey kind = classify(key);
        const bool wasFirst = firstLine;
        firstLine = false;
        switch (kind) {
            case HeaderKey::None:
                if (wasFirst) _name = line;
                break;  // description lines, comments, unknown keys
            case HeaderKey::Name:
                _name = value;
                break;
            case HeaderKey::Rows:
                if (!parseCount(value, nRows))
                    throw Exception("Storage: " + where(fileName, lines.line()) +
                                    ": cannot read a row count from \"" + line + "\".");
                break;
            case HeaderKey::Columns:
                if (!parseCount(value, nColumns) || nColumns == 0)
                    throw Exception("Storage: " + where(fileName, lines.line()) +
                                    ": cannot read a column count from \"" + line + "\".");
                break;
            case HeaderKey::Units:
                break;
            case HeaderKey::Version:
                haveVersion = true;
                break;
            case HeaderKey::InDegrees: {
                const std::string v = IO::Lowercase(IO::Trim(value));
                _inDegrees = (v == "yes" || v == "y");
                haveDegreesLine = true;
                degreesLine = line;
                break;
            }
            case HeaderKey::Angles: {
                const std::string v = IO::Lowercase(value);
                if (v.find("degrees") != std::string::npos) {
                    haveAnglesLine = true;
                    anglesInDegrees = true;
                    anglesLine = line;
                } else if (v.find("radians") != std::string::npos) {
                    haveAnglesLine = true;
                    anglesInDegrees = false;
                    anglesLine = line;
                }
                break;
            }
            case HeaderKey::EndHeader:
                endHeader = true;
                break;
            case HeaderKey::Simm:
                if (IO::Lowercase(key) == "range") rangeValue = value;
                _keyValues.emplace_back(key, value);
                break;
        }
        if (endHeader) break;
    }
    if (!endHeader)
        throw Exception("Storage: file \"" + fileName +
                        "\" has no \"endheader\" line ending its header.");
    const int endHeaderLine = lines.line();
    if (nRows < 0)
        throw Exception("Storage: file \"" + fileName +
                        "\": the header gives no row count (nRows) before line " +
                        std::to_string(endHeaderLine) + ".");
    if (nColumns < 0)
        throw Exception("Storage: file \"" + fileName +
                        "\": the header gives no column count (nColumns) before line " +
                        std::to_string(endHeaderLine) + ".");
    _unitsDeclaration = haveDegreesLine ? degreesLine : anglesLine;
    if (!haveDegreesLine) {
        if (haveAnglesLine) {
            _inDegrees = anglesInDegrees;
        } else if (!haveVersion) {
            // Motion files of the SIMM tradition are in degrees unless they say otherwise.
            const std::string lower = IO::Lowercase(fileName);
            _inDegrees = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mot") == 0;
        }
    }

    // Column labels: the first line after the header.
    if (!lines.nextNonBlank(b, e)) {
        if (nRows > 0)
            throw Exception("Storage: file \"" + fileName + "\" ends at line " +
                            std::to_string(lines.line()) +
                            " where the line of column labels was expected.");
        return;
    }
    const int labelLine = lines.line();
    {
        const char* p = b;
        while (true) {
            while (p < e && isBlank(*p)) ++p;
            if (p >= e) break;
            const char* t = p;
            while (t < e && !isBlank(*t)) ++t;
            _columnLabels.append(std::string(p, t));
            p = t;
        }
    }
    bool allNumbers = _columnLabels.getSize() > 0;
    for (int j = 0; allNumbers && j < _columnLabels.getSize(); ++j) {
        double v;
        allNumbers = IO::ParseDouble(_columnLabels[j], v);
    }
    if (allNumbers)
        throw Exception("Storage: " + where(fileName, labelLine) +
                        ": column labels expected after \"endheader\", found a row of numbers.");
    if (_columnLabels.getSize() != nColumns)
        warn("Storage: file \"", fileName, "\", line ", labelLine, ": ", _columnLabels.getSize(), " column labels for ",
             nColumns, " columns (nColumns).");

    if (!readHeadersOnly) {
        // The header's counts are not trusted for memory: a number takes at least one character
        // and a blank or line end after it, so what is left of the file bounds both what a row
        // can hold and how many rows there can be. The rows actually read decide the rest.
        const std::size_t left = static_cast<std::size_t>(text.data() + text.size() - e) + 1;
        const std::size_t columnsLeft = left / 2 + 1;
        const int room = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nColumns), columnsLeft));
        _rows.reserve(std::min<std::size_t>(static_cast<std::size_t>(nRows),
                                            left / (2 * static_cast<std::size_t>(nColumns)) + 1));
        std::vector<double> buffer(static_cast<std::size_t>(room) + 1);
        for (int r = 0; r < nRows; ++r) {
            if (!lines.nextNonBlank(b, e))
                throw Exception("Storage: file \"" + fileName + "\" ends at line " +
                                std::to_string(lines.line()) + " after " + std::to_string(r) +
                                " of " + std::to_string(nRows) + " data rows (nRows).");
            // With room < nColumns the line holds fewer than room numbers, so the count is exact.
            const int count = parseRow(b, e, buffer.data(), room, fileName, lines.line());
            if (count != nColumns)
                throw Exception("Storage: " + where(fileName, lines.line()) + ": " +
                                std::to_string(count > nColumns ? countTokens(b, e) : count) +
                                " numbers where nColumns gives " + std::to_string(nColumns) +
                                ".");
            if (std::isnan(buffer[0]))
                throw Exception("Storage: " + where(fileName, lines.line()) +
                                ": the time is not a number.");
            _rows.emplace_back(buffer[0], nColumns - 1, buffer.data() + 1);
        }
        if (lines.nextNonBlank(b, e))
            warn("Storage: file \"", fileName, "\" holds more than ", nRows, " data rows (nRows); line ", lines.line(),
                 " and what follows are ignored.");
    }

    // Motion files may hold the time in any column, or none (then "range" gives it).
    if (_columnLabels.getSize() == 0 || IO::Lowercase(_columnLabels[0]) == "time") return;
    int timeColumn = -1;
    for (int j = 1; j < _columnLabels.getSize() && j < nColumns; ++j)
        if (IO::Lowercase(_columnLabels[j]) == "time") {
            timeColumn = j;
            break;
        }
    if (timeColumn > 0) {
        std::swap(_columnLabels[0], _columnLabels[timeColumn]);
        for (StateVector& row : _rows) {
            double& v = row.getData()[timeColumn - 1];
            const double t = v;
            v = row.getTime();
            row.setTime(t);
        }
        return;
    }
    std::istringstream range(rangeValue);
    double t0 = 0.0, t1 = 0.0;
    if (rangeValue.empty() || !(range >> t0 >> t1))
        throw Exception("Storage: file \"" + fileName + "\", line " + std::to_string(labelLine) +
                        ": no column is labelled \"time\" (the first is \"" + _columnLabels[0] +
                        "\") and the header gives no time range.");
    _columnLabels.insert(0, "time");
    const int n = static_cast<int>(_rows.size());
    for (int r = 0; r < n; ++r) {
        StateVector& row = _rows[static_cast<std::size_t>(r)];
        std::vector<double>& v = row.getData().updVector();
        v.insert(v.begin(), row.getTime());
        row.setTime(n > 1 ? t0 + r * (t1 - t0) / (n - 1) : t0);
    }
}

//=============================================================================
// Labels and rows
//=============================================================================
int Storage::getStateIndex(const std::string& label, int start) const {
    for (int j = std::max(0, start) + 1; j < _columnLabels.getSize(); ++j)
        if (_columnLabels[j] == label) return j - 1;
    return -1;
}

double Storage::getFirstTime() const {
    return _rows.empty() ? -SimTK::Infinity : _rows.front().getTime();
}

double Storage::getLastTime() const {
    return _rows.empty() ? SimTK::Infinity : _rows.back().getTime();
}

bool Storage::getTime(int row, double& t, int column) const {
    const StateVector* v = getStateVector(row);
    if (!v) return false;
    if (column >= 0 && column >= v->getSize()) return false;
    t = v->getTime();
    return true;
}

int Storage::getData(int row, int n, double* values) const {
    const StateVector* v = getStateVector(row);
    if (!v || n <= 0 || !values) return 0;
    const int count = std::min(n, v->getSize());
    std::copy_n(v->getData().get(), count, values);
    return count;
}

int Storage::getData(int row, int column, double& value) const {
    const StateVector* v = getStateVector(row);
    return v ? v->getDataValue(column, value) : 0;
}

StateVector* Storage::getStateVector(int row) {
    if (row < 0 || row >= getSize()) return nullptr;
    return &_rows[static_cast<std::size_t>(row)];
}

const StateVector* Storage::getStateVector(int row) const {
    if (row < 0 || row >= getSize()) return nullptr;
    return &_rows[static_cast<std::size_t>(row)];
}

StateVector* Storage::getLastStateVector() { return getStateVector(getSize() - 1); }
const StateVector* Storage::getLastStateVector() const { return getStateVector(getSize() - 1); }

int Storage::getSmallestNumberOfStates() const {
    if (_rows.empty()) return 0;
    int smallest = std::numeric_limits<int>::max();
    for (const StateVector& row : _rows) smallest = std::min(smallest, row.getSize());
    return smallest;
}

double Storage::getMinTimeStep() const {
    double dtMin = SimTK::Infinity;
    for (std::size_t i = 1; i < _rows.size(); ++i)
        dtMin = std::min(dtMin, _rows[i].getTime() - _rows[i - 1].getTime());
    return dtMin;
}

int Storage::findIndex(double t) const { return searchFrom(_lastIndex, t); }

int Storage::findIndex(int start, double t) const { return searchFrom(start, t); }

int Storage::searchFrom(int hint, double t) const {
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
    std::vector<double>& out = times.updVector();
    out.clear();
    out.reserve(_rows.size());
    for (const StateVector& row : _rows)
        if (column < 0 || column < row.getSize()) out.push_back(row.getTime());
    return times.getSize();
}

int Storage::getDataColumn(int column, Array<double>& data) const {
    std::vector<double>& out = data.updVector();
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
    if (data.getSize() != getSize())
        throw Exception("Storage.setDataColumn: " + std::to_string(data.getSize()) +
                        " values given for " + std::to_string(getSize()) + " rows.");
    for (std::size_t i = 0; i < _rows.size(); ++i)
        _rows[i].setDataValue(column, data[static_cast<int>(i)]);
}

void Storage::multiplyColumn(int column, double factor) {
    for (StateVector& row : _rows) {
        double v;
        if (row.getDataValue(column, v)) row.setDataValue(column, v * factor);
    }
}

int Storage::getDataAtTime(double t, int n, double* values) const {
    const int size = getSize();
    if (size == 0 || n <= 0 || !values) return 0;
    if (size == 1) return getData(0, n, values);
    int i = findIndex(t);
    if (i >= size - 1) i = size - 2;
    const StateVector& a = _rows[static_cast<std::size_t>(i)];
    const StateVector& b = _rows[static_cast<std::size_t>(i + 1)];
    const int count = std::min(n, std::min(a.getSize(), b.getSize()));
    const double span = b.getTime() - a.getTime();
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
    if (checkForDuplicateTime && !_rows.empty() && _rows.back().getTime() == row.getTime())
        _rows.back() = row;
    else
        _rows.push_back(row);
    return getSize();
}

int Storage::append(double t, int n, const double* values, bool checkForDuplicateTime) {
    if (n < 0) return getSize();
    if (checkForDuplicateTime && !_rows.empty() && _rows.back().getTime() == t)
        _rows.back().setStates(t, n, values);
    else
        _rows.emplace_back(t, n, values);
    return getSize();
}

int Storage::append(double t, const SimTK::Vector& values, bool checkForDuplicateTime) {
    const int n = values.size();
    if (n > 0 && values.hasContiguousData()) return append(t, n, &values[0], checkForDuplicateTime);
    std::vector<double> copy(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = values[i];
    return append(t, n, copy.data(), checkForDuplicateTime);
}

int Storage::append(const Storage& other) {
    if (&other == this) {
        const Storage copy(other);
        return append(copy);
    }
    _rows.reserve(_rows.size() + other._rows.size());
    for (const StateVector& row : other._rows) append(row, true);
    return getSize();
}

void Storage::purge() {
    std::vector<StateVector>().swap(_rows);  // and the room they took
    _lastIndex = 0;
}

int Storage::reset(int index) {
    if (index <= 0) {
        purge();
    } else if (index < getSize()) {
        _rows.resize(static_cast<std::size_t>(index));
    }
    _lastIndex = 0;
    return getSize();
}

//=============================================================================
// Writing
//=============================================================================
std::string Storage::formatFile(double dT, const std::string& comment) const {
    const int nValues = getSmallestNumberOfStates();
    const bool resampled = dT > 0 && getSize() > 0;
    const int nRows = resampled ? IO::ComputeNumberOfSteps(getFirstTime(), getLastTime(), dT)
                                : getSize();
    const NumberWriter number;

    std::string out;
    std::size_t widest = 0;
    for (const StateVector& row : _rows) widest = std::max<std::size_t>(widest, row.getSize());
    out.reserve(512 + static_cast<std::size_t>(nRows) * (widest + 1) *
                          (static_cast<std::size_t>(std::max(0, IO::GetDigitsPad())) +
                           static_cast<std::size_t>(IO::GetPrecision()) + 4));

    out += _name + "\n";
    out += "version=1\n";
    out += "nRows=" + std::to_string(nRows) + "\n";
    // Rows fix the column count; an empty storage has only its labels to go by.
    const int nColumns =
        _rows.empty() ? std::max(1, _columnLabels.getSize()) : nValues + 1;
    out += "nColumns=" + std::to_string(nColumns) + "\n";
    out += std::string("inDegrees=") + (_inDegrees ? "yes" : "no") + "\n";
    if (_writeSIMMHeader) {
        out += (comment.empty() ? std::string("# SIMM Motion File Header:") : comment) + "\n";
        out += "name " + _name + "\n";
        out += "datacolumns " + std::to_string(nColumns) + "\n";
        out += "datarows " + std::to_string(nRows) + "\n";
        out += "otherdata 1\n";
        out += "range ";
        number.put(out, getSize() > 0 ? getFirstTime() : 0.0);
        out += " ";
        number.put(out, getSize() > 0 ? getLastTime() : 0.0);
        out += "\n";
        for (const auto& kv : _keyValues) {
            const std::string k = IO::Lowercase(kv.first);
            if (k == "#" || k == "range" || k == "otherdata") continue;
            out += kv.first + " " + kv.second + "\n";
        }
    }
    if (!_description.empty()) {
        out += _description;
        if (!endsWithNewline(_description)) out += "\n";
    }
    out += "endheader\n";

    if (_columnLabels.getSize() > 0) {
        for (int j = 0; j < _columnLabels.getSize(); ++j) {
            if (j) out += '\t';
            out += _columnLabels[j];
        }
    } else {
        out += "time";
        for (int j = 0; j < nValues; ++j) out += "\tstate_" + std::to_string(j);
    }
    out += '\n';

    if (!resampled) {
        for (const StateVector& row : _rows) {
            number.put(out, row.getTime());
            const double* v = row.getData().get();
            for (int k = 0; k < row.getSize(); ++k) {
                out += '\t';
                number.put(out, v[k]);
            }
            out += '\n';
        }
    } else {
        std::vector<double> values(static_cast<std::size_t>(std::max(1, nValues)));
        const double t0 = getFirstTime();
        for (int i = 0; i < nRows; ++i) {
            const double t = t0 + i * dT;
            const int count = getDataAtTime(t, nValues, values.data());
            number.put(out, t);
            for (int k = 0; k < count; ++k) {
                out += '\t';
                number.put(out, values[static_cast<std::size_t>(k)]);
            }
            out += '\n';
        }
    }
    return out;
}

namespace {
/** Writes the text whole (after the file's previous content with mode "a"); an Exception with
 * the system's reason when it cannot. */
void writeTextOrThrow(const std::string& fileName, const std::string& mode, const std::string& text) {
    std::string previous;
    if (mode == "a" && IO::FileExists(fileName)) previous = readWholeFile(fileName);
    IO::WriteFileAtomically(fileName, [&](std::ostream& out) {
        if (!previous.empty()) out.write(previous.data(), static_cast<std::streamsize>(previous.size()));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    });
}

bool writeText(const std::string& fileName, const std::string& mode, const std::string& text,
               const char* operation) {
    try {
        writeTextOrThrow(fileName, mode, text);
        return true;
    } catch (const std::exception& e) {
        std::cout << operation << ": could not write \"" << fileName << "\": " << e.what()
                  << std::endl;
        return false;
    }
}
}  // namespace

bool Storage::print(const std::string& fileName, const std::string& mode,
                    const std::string& comment) const {
    return writeText(fileName, mode, formatFile(-1.0, comment), "Storage.print");
}

bool Storage::print(const std::string& fileName, double dT, const std::string& mode) const {
    return writeText(fileName, mode, formatFile(dT, ""), "Storage.print");
}

void Storage::printResult(const Storage* storage, const std::string& name,
                          const std::string& dir, double dT, const std::string& extension) {
    if (!storage) return;
    const std::string folder = dir.empty() ? std::string(".") : dir;
    const std::string path =
        (folder.back() == '/' ? folder : folder + "/") + name + extension;
    // A result that could not be written must fail the run that produced it, not leave it
    // reporting success over the previous run's files.
    try {
        writeTextOrThrow(path, "w", storage->formatFile(dT, ""));
    } catch (const std::exception& e) {
        throw Exception("Storage.printResult: ERROR- could not write result file \"" + path + "\" (" + e.what() + ").");
    }
}

//=============================================================================
// Numerics
//=============================================================================
void Storage::pad(int n) {
    if (n <= 0) return;
    if (getSize() < 2) {
        warn("Storage.pad: storage \"", _name, "\" has fewer than 2 rows;", " nothing padded.");
        return;
    }
    const int nValues = getSmallestNumberOfStates();
    int remaining = n;
    while (remaining > 0) {
        const int size = getSize();
        const int step = std::min(remaining, size - 1);
        std::vector<StateVector> out;
        out.reserve(static_cast<std::size_t>(size + 2 * step));
        std::vector<double> buffer(static_cast<std::size_t>(nValues) + 1);
        auto reflect = [&](const StateVector& about, const StateVector& mirrored) {
            const double* a = about.getData().get();
            const double* m = mirrored.getData().get();
            for (int k = 0; k < nValues; ++k)
                buffer[static_cast<std::size_t>(k)] = 2.0 * a[k] - m[k];
            out.emplace_back(2.0 * about.getTime() - mirrored.getTime(), nValues, buffer.data());
        };
        const StateVector& first = _rows.front();
        for (int k = 0; k < step; ++k) reflect(first, _rows[static_cast<std::size_t>(step - k)]);
        for (const StateVector& row : _rows)
            out.emplace_back(row.getTime(), nValues, row.getData().get());
        const StateVector& last = _rows.back();
        for (int k = 0; k < step; ++k)
            reflect(last, _rows[static_cast<std::size_t>(size - 2 - k)]);
        _rows.swap(out);
        remaining -= step;
    }
    _lastIndex = 0;
}

double Storage::resample(double dt, int degree) {
    const int size = getSize();
    if (size < 2) return dt;
    if (!(dt > 0) || !std::isfinite(dt))
        throw Exception("Storage.resample: the step " + std::to_string(dt) +
                        " is not a positive number.");
    for (int i = 1; i < size; ++i)
        if (!(_rows[static_cast<std::size_t>(i)].getTime() >
              _rows[static_cast<std::size_t>(i - 1)].getTime()))
            throw Exception("Storage.resample: times of storage \"" + _name +
                            "\" do not increase at row " + std::to_string(i) + ".");

    const double tFirst = getFirstTime();
    const double tLast = getLastTime();
    // The spline fitter never returns for two times as close as rounding over the whole span.
    for (int i = 1; i < size; ++i) {
        const double step = _rows[static_cast<std::size_t>(i)].getTime() - _rows[static_cast<std::size_t>(i - 1)].getTime();
        if (step < (tLast - tFirst) * 1e-14)
            throw Exception("Storage.resample: times of storage \"" + _name + "\" at rows " + std::to_string(i - 1) +
                            " and " + std::to_string(i) + " are too close together (" + IO::FormatRoundTrip(step) +
                            " apart over a span of " + IO::FormatRoundTrip(tLast - tFirst) + ") to be splined.");
    }
    if ((tLast - tFirst) / dt > kMaxResampleSteps) {
        const double raised = (tLast - tFirst) / kMaxResampleSteps;
        warn("Storage.resample: step ", dt, " would give more than ", kMaxResampleSteps, " rows; using ", raised, ".");
        dt = raised;
    }

    // GCVSpline's degree convention: half-order m = (degree+1)/2, spline degree 2m-1; a short
    // storage gets the highest order its points support.
    int m = std::max(1, std::min(4, (degree + 1) / 2));
    m = std::min(m, size / 2);

    std::vector<double> newTimes;
    newTimes.reserve(static_cast<std::size_t>((tLast - tFirst) / dt) + 2);
    for (double x = tFirst; x <= tLast; x += dt) newTimes.push_back(x);

    const int nValues = getSmallestNumberOfStates();
    std::vector<StateVector> rows;
    rows.reserve(newTimes.size());
    for (double t : newTimes) rows.emplace_back(t, nValues, nullptr);
    // Every column shares the times: one fit for all of them.
    std::vector<double> x(static_cast<std::size_t>(size));
    std::vector<double> y(static_cast<std::size_t>(size) * static_cast<std::size_t>(nValues));
    for (int i = 0; i < size; ++i) {
        const StateVector& row = _rows[static_cast<std::size_t>(i)];
        x[static_cast<std::size_t>(i)] = row.getTime();
        const double* data = row.getData().get();
        for (int c = 0; c < nValues; ++c) y[static_cast<std::size_t>(c) * size + i] = data[c];
    }
    std::vector<double> coefficients;
    if (nValues > 0)
        OPENSIM_RETHROW_AS("Storage.resample: fitting splines to the columns of storage \"" + _name + "\"",
                           coefficients = GCVSpline::FitInterpolatingColumns(m, size, x.data(), nValues, y.data()));
    y = std::vector<double>();
    // Evaluated with GCVSPL's own routine on the coefficients in place.
    int n = size;
    double work[8];
    for (StateVector& row : rows) {
        double t = row.getTime();
        double* data = row.getData().get();
        for (int c = 0; c < nValues; ++c) {
            int order = 0;
            int interval = static_cast<int>(std::ceil(n * (t - x.front()) / (x.back() - x.front())));
            data[c] = SimTK_splder_(&order, &m, &n, &t, x.data(),
                                    coefficients.data() + static_cast<std::size_t>(c) * size, &interval, work, 1);
        }
    }
    _rows.swap(rows);
    _lastIndex = 0;
    return dt;
}

void Storage::lowpassIIR(double fc) {
    if (!(fc > 0)) {
        warn("Storage.lowpassIIR: cut-off frequency ", fc, " Hz is not positive; storage \"", _name,
             "\" is left unfiltered.");
        return;
    }
    if (getSize() < 4) {
        warn("Storage.lowpassIIR: storage \"", _name, "\" has fewer than 4 rows; not filtered.");
        return;
    }
    const double dtMin = getMinTimeStep();
    if (dtMin < SimTK::Eps) {
        warn("Storage.lowpassIIR: times of storage \"", _name, "\" decrease or repeat (smallest step ", dtMin,
             "); the storage cannot be resampled and is not filtered.");
        return;
    }
    const double dt = resample(dtMin, 5);
    const int size = getSize();
    if (size < 4) {
        warn("Storage.lowpassIIR: storage \"", _name, "\" has fewer than 4 rows; not filtered.");
        return;
    }
    const double fs = 1.0 / dt;
    if (fc >= 0.5 * fs) {
        const double lowered = 0.49 * fs;
        warn("Storage.lowpassIIR: cut-off frequency ", fc, " Hz is at or above half the sample frequency ", fs,
             " Hz; using ", lowered, " Hz.");
        fc = lowered;
    }
    const int nValues = getSmallestNumberOfStates();
    std::vector<double> signal(static_cast<std::size_t>(size));
    std::vector<double> filtered(static_cast<std::size_t>(size));
    for (int c = 0; c < nValues; ++c) {
        for (int i = 0; i < size; ++i)
            signal[static_cast<std::size_t>(i)] = _rows[static_cast<std::size_t>(i)].getData()[c];
        Signal::LowpassIIR(dt, fc, size, signal.data(), filtered.data());
        for (int i = 0; i < size; ++i)
            _rows[static_cast<std::size_t>(i)].getData()[c] = filtered[static_cast<std::size_t>(i)];
    }
}

}  // namespace OpenSim
