// Storage files: reading .sto and .mot files in stages (header, labels, rows) and writing them.
#include "Storage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>

#include "Exception.h"
#include "IO.h"
#include "Messages.h"

namespace OpenSim {

namespace {


// Line feed is left out on purpose: LineReader has already cut the text at each one. A carriage
// return does count, so a stray one inside a line separates tokens like a space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Walks a text buffer line by line; lines lose their line end (LF or CRLF).
class LineReader {
public:
    // The reader keeps bare pointers into the caller's buffer, so that buffer must stay alive and
    // unchanged while lines are read. The text needs no terminating NUL, because the end pointer
    // bounds each search.
    LineReader(const char* begin, const char* end) : _p(begin), _end(end) {}
    bool next(const char*& b, const char*& e) {
        if (_p >= _end) return false;
        b = _p;
        // The search goes by length rather than by terminator, so a NUL byte inside a line does
        // not cut the text short; it reaches the token parser and can be shown in the message.
        const void* nl = std::memchr(_p, '\n', static_cast<std::size_t>(_end - _p));
        e = nl ? static_cast<const char*>(nl) : _end;
        // A last line without a line feed is still delivered, and one with it adds no empty line
        // after it: "a\nb" and "a\nb\n" both give two lines.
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
            // Only the test skips the leading blanks; b and e still span the whole line. Skipped
            // blank lines have been counted by next(), so line() stays true to the file.
            if (p < e) return true;
        }
        return false;
    }
    // The 1-based number of the line last returned, or 0 before the first. Once the text runs out
    // it stays at the last line, which is what the "ends at line" messages report.
    int line() const { return _line; }
    /** Where the next line begins. */
    const char* position() const { return _p; }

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

// Accepts a plain non-negative integer followed by nothing but blanks. "12 " gives 12; "12.5"
// fails because parsing stops at the point, and an empty text, "+5", "-1" and a number too big for
// int fail as well. Leading blanks would fail too, but splitKeyValue has already removed them.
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
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
    // otherwise be negative and count as control characters.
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
        // An escape takes four characters and the terminating NUL, so eight bytes are enough for
        // any byte value.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        out += escaped;
    }
    return out;
}

// Fills out with the numbers between p and e and returns how many there were. With max = 3, "0.1 2
// 3" returns 3, while "0.1 2 3 4" stores three and returns 4 without looking at the rest. A token
// that is no number throws, naming the line and its 1-based column.
int parseRow(const char* p, const char* e, double* out, int max, const std::string& fileName,
             int line) {
    int count = 0;
    while (true) {
        while (p < e && isBlank(*p)) ++p;
        if (p >= e) break;
        // Tested before the next token is parsed, so out is never written past max elements. The
        // surplus token itself is not checked for being a number.
        if (count == max) return max + 1;
        double v = 0.0;
        auto r = std::from_chars(p, e, v);
        // The number must end where the token ends. For "1.5abc" from_chars succeeds but stops at
        // the "a", so the whole token goes to the slower branch instead of being read as 1.5.
        if (r.ec == std::errc() && (r.ptr == e || isBlank(*r.ptr))) {
            p = r.ptr;
        } else {
            // Forms from_chars leaves out: a leading '+', out-of-range magnitudes, "infinity".
            const char* t = p;
            while (t < e && !isBlank(*t)) ++t;
            const std::string token(p, t);
            // Storage files hold decimal numbers: "0x10" read as 16 would be a silent guess.
            if (token.find_first_of("xX") != std::string::npos && IO::ParseDouble(token, v))
                throw Exception("Storage: " + where(fileName, line) + ", column " + std::to_string(count + 1) + ": \"" +
                                printable(token) + "\" is a hexadecimal number; storage files hold decimal numbers.");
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

// Gives the true number of tokens for an error message, since parseRow stops counting at max + 1.
// The tokens need not be numbers.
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
    // None covers a table name, a description or an unknown key alike; readHeader tells them apart
    // by position. Simm marks the keys that are kept as pairs so that writeFile can put them out
    // again.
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
    // The one comparison made on the key as written: "Angles" matches, while "angles" or "ANGLES"
    // falls through to None and is treated as ordinary text.
    if (key == "Angles") return HeaderKey::Angles;
    if (k == "endheader") return HeaderKey::EndHeader;
    if (k == "#" || k == "range" || k == "wrap" || k == "event" || k == "enforce_loops" ||
        k == "enforce_constraints" || k == "calc_derivatives" || k == "otherdata")
        return HeaderKey::Simm;
    return HeaderKey::None;
}

void splitKeyValue(const std::string& line, std::string& key, std::string& value) {
    // The key ends at the first space, tab or equals sign, and the run of such characters after it
    // is dropped. "nRows = 12" and "nRows=12" both give "nRows" and "12"; "name my run" keeps the
    // inner space in "my run". A line with a key alone gives an empty value.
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
    // Appends v to out, taking the fast path for finite numbers in fixed format. Infinities, NaN,
    // other formats and numbers for which ToCharsFixed returns null go through snprintf.
    void put(std::string& out, double v) const {
        char buffer[128];
        if (_fixed && std::isfinite(v)) {
            if (const char* end = IO::ToCharsFixed(buffer, buffer + sizeof buffer, v, _precision)) {
                const std::size_t n = static_cast<std::size_t>(end - buffer);
                // Pads on the left so that numbers line up at the right: "3.25" at a width of 8
                // gets four spaces in front. A number wider than the width is written in full.
                if (n < static_cast<std::size_t>(_width))
                    out.append(static_cast<std::size_t>(_width) - n, ' ');
                out.append(buffer, n);
                return;
            }
        }
        // snprintf returns the length it needed, not the length it stored. A result of 128 or more
        // therefore means the buffer holds a cut-off number, and FormatDouble supplies the text
        // instead; a negative result is an error and goes the same way.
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
    // The least width of a number in fixed format, digits pad plus precision: a pad of 8 and a
    // precision of 6 give 14. A negative pad means no padding, stored as 0.
    int _width;
};

// The test for empty comes first because back() on an empty string is undefined.
bool endsWithNewline(const std::string& s) { return !s.empty() && (s.back() == '\n'); }

}  // namespace

//=============================================================================
// Reading, in stages: header, labels, rows, and where the time column is
//=============================================================================
namespace {

/** What a storage file's header says. */
struct Header {
    bool named = false;
    std::string name;
    // -1 means that no count was seen, which differs from a declared count of 0 rows. After
    // readHeader returns, rows is at least 0 and columns at least 1.
    int rows = -1, columns = -1;
    bool inDegrees = false;
    // The header line that settled the unit of angles, trimmed but otherwise as written; empty
    // when the header has neither such line and inDegrees rests on the default.
    std::string unitsDeclaration;
    // Kept as text and parsed only by placeTimeColumn, and only if no column is labelled as the
    // time. A malformed range thus does no harm in a file that has a time column.
    std::string range;
    std::vector<std::pair<std::string, std::string>> keyValues;
    /** See Storage::getHeaderText. */
    std::string text;
};

/** Reads the lines up to "endheader". */
Header readHeader(LineReader& lines, const std::string& fileName) {
    Header header;
    const char* b = nullptr;
    const char* e = nullptr;
    bool haveVersion = false, haveDegreesLine = false, haveAnglesLine = false, anglesInDegrees = false;
    std::string degreesLine, anglesLine, key, value;
    bool endHeader = false, firstLine = true;
    std::vector<std::string> text;
    // endHeader is tested before another line is taken, so the reader stops just behind the
    // "endheader" line and readLabels starts on the line after it.
    while (!endHeader && lines.next(b, e)) {
        const std::string line = trimmed(b, e);
        // Header text leaves out the first line of the file, the key=value lines and "endheader"
        // itself. The raw line is stored, not the trimmed one, so indentation survives. A key
        // written with a space, such as "nRows 12", stays in the text and is also interpreted
        // below.
        if (lines.line() > 1 && std::memchr(b, '=', static_cast<std::size_t>(e - b)) == nullptr &&
            IO::Lowercase(line) != "endheader")
            text.emplace_back(b, e);
        // Skipping here, before firstLine is cleared, lets the table name follow leading blank
        // lines.
        if (line.empty()) continue;
        splitKeyValue(line, key, value);
        const bool wasFirst = firstLine;
        firstLine = false;
        switch (classify(key)) {
            case HeaderKey::None:
                // The first line names the table; later ones are descriptions, comments, unknown keys.
                if (wasFirst) {
                    // The whole line is the name, not just the part before the first space: "my
                    // gait trial" is kept entire. A later "name" line replaces it.
                    header.named = true;
                    header.name = line;
                }
                break;
            case HeaderKey::Name:
                header.named = true;
                header.name = value;
                break;
            case HeaderKey::Rows:
                if (!parseCount(value, header.rows))
                    throw Exception("Storage: " + where(fileName, lines.line()) + ": cannot read a row count from \"" +
                                    line + "\".");
                break;
            case HeaderKey::Columns:
                // Zero columns are refused because each row needs a value for its time, and
                // readRows divides by the column count.
                if (!parseCount(value, header.columns) || header.columns == 0)
                    throw Exception("Storage: " + where(fileName, lines.line()) +
                                    ": cannot read a column count from \"" + line + "\".");
                break;
            case HeaderKey::Units:
                // Recognised although the value is not used: without its own case, "units=..." on
                // the first line would be taken for the table's name.
                break;
            case HeaderKey::Version:
                // Only the presence of the key counts, not its value. It switches off the rule
                // below that reads an undeclared .mot file as degrees.
                haveVersion = true;
                break;
            case HeaderKey::InDegrees: {
                const std::string v = IO::Lowercase(IO::Trim(value));
                header.inDegrees = (v == "yes" || v == "y");
                haveDegreesLine = true;
                degreesLine = line;
                break;
            }
            case HeaderKey::Angles: {
                const std::string v = IO::Lowercase(value);
                // The word has to appear in the line for it to count as a declaration: "Angles are
                // in degrees." does, while a sentence about angles that names neither unit is
                // passed over. If both words occur, degrees wins.
                if (v.find("degrees") != std::string::npos || v.find("radians") != std::string::npos) {
                    haveAnglesLine = true;
                    anglesInDegrees = v.find("degrees") != std::string::npos;
                    anglesLine = line;
                }
                break;
            }
            case HeaderKey::EndHeader:
                endHeader = true;
                break;
            case HeaderKey::Simm:
                if (IO::Lowercase(key) == "range") header.range = value;
                // The key keeps its spelling, and repeated keys are kept in file order, so
                // writeFile can reproduce the lines.
                header.keyValues.emplace_back(key, value);
                break;
        }
    }
    if (!endHeader) throw Exception("Storage: file \"" + fileName + "\" has no \"endheader\" line ending its header.");
    while (!text.empty() && IO::TrimView(text.back()).empty()) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && text[first].empty()) ++first;
    for (std::size_t k = first; k < text.size(); ++k) header.text += text[k] + "\n";
    if (header.rows < 0)
        throw Exception("Storage: file \"" + fileName + "\": the header gives no row count (nRows) before line " +
                        std::to_string(lines.line()) + ".");
    if (header.columns < 0)
        throw Exception("Storage: file \"" + fileName + "\": the header gives no column count (nColumns) before line " +
                        std::to_string(lines.line()) + ".");
    header.unitsDeclaration = haveDegreesLine ? degreesLine : anglesLine;
    // An inDegrees line outranks an Angles line wherever the two stand, and the file name decides
    // only if both are absent. Without a version line "walk.mot" then counts as degrees and
    // "walk.sto" does not; with one, neither does.
    if (!haveDegreesLine) {
        if (haveAnglesLine)
            header.inDegrees = anglesInDegrees;
        else if (!haveVersion)
            // Motion files of the SIMM tradition are in degrees unless they say otherwise.
            header.inDegrees = IO::Lowercase(fileName).size() >= 4 &&
                               IO::Lowercase(fileName).compare(fileName.size() - 4, 4, ".mot") == 0;
    }
    return header;
}

/** Reads the line of column labels after the header into labels; false when the file ends
 * before it (an error when it promises rows). labelLine receives its line number. */
bool readLabels(LineReader& lines, const std::string& fileName, const Header& header, Array<std::string>& labels,
                int& labelLine) {
    const char* b = nullptr;
    const char* e = nullptr;
    if (!lines.nextNonBlank(b, e)) {
        if (header.rows > 0)
            throw Exception("Storage: file \"" + fileName + "\" ends at line " + std::to_string(lines.line()) +
                            " where the line of column labels was expected.");
        return false;
    }
    // Saved now because reading the rows moves the reader on, and placeTimeColumn still needs this
    // number for its message.
    labelLine = lines.line();
    for (const char* p = b;;) {
        while (p < e && isBlank(*p)) ++p;
        if (p >= e) break;
        const char* t = p;
        while (t < e && !isBlank(*t)) ++t;
        labels.append(std::string(p, t));
        p = t;
    }
    // A file whose label line is missing would lose its first data row to the labels. "0.0 1.5
    // 2.5" is therefore refused, while "time 1 2" passes, since one label that is not a number is
    // enough.
    bool allNumbers = labels.getSize() > 0;
    for (int j = 0; allNumbers && j < labels.getSize(); ++j) {
        double v;
        allNumbers = IO::ParseDouble(labels[j], v);
    }
    if (allNumbers)
        throw Exception("Storage: " + where(fileName, labelLine) +
                        ": column labels expected after \"endheader\", found a row of numbers.");
    // A mismatch is only reported. The rows are measured against nColumns, so later code must not
    // assume that labels and columns agree in number.
    if (labels.getSize() != header.columns)
        warn("Storage: file \"", fileName, "\", line ", labelLine, ": ", labels.getSize(), " column labels for ",
             header.columns, " columns (nColumns).");
    return true;
}

/** Reads the header's number of data rows; end is the end of the file's text. */
void readRows(LineReader& lines, const char* end, const std::string& fileName, const Header& header,
              std::vector<StateVector>& rows) {
    const int nRows = header.rows, nColumns = header.columns;
    // The header's counts are not trusted for memory: a number takes at least one character and
    // a blank or line end after it, so what is left of the file bounds both what a row can hold
    // and how many rows there can be. The rows actually read decide the rest.
    const std::size_t left = static_cast<std::size_t>(end - lines.position()) + 1;
    // With "1 2\n3 4" left, seven characters, left is 8 and a row can hold at most 5 numbers by
    // this bound. A header claiming a million columns then gets a buffer for 5 values and fails on
    // its first row, not on the allocation.
    const std::size_t columnsLeft = left / 2 + 1;
    const int room = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nColumns), columnsLeft));
    // Only a reservation, not a limit: in the example above with two columns it is 8 / 4 + 1 = 3
    // rows at most, a little over the two that are there.
    rows.reserve(std::min<std::size_t>(static_cast<std::size_t>(nRows), left / (2 * static_cast<std::size_t>(nColumns)) + 1));
    std::vector<double> buffer(static_cast<std::size_t>(room) + 1);
    const char* b = nullptr;
    const char* e = nullptr;
    for (int r = 0; r < nRows; ++r) {
        if (!lines.nextNonBlank(b, e))
            throw Exception("Storage: file \"" + fileName + "\" ends at line " + std::to_string(lines.line()) +
                            " after " + std::to_string(r) + " of " + std::to_string(nRows) + " data rows (nRows).");
        // With room < nColumns the line holds fewer than room numbers, so the count is exact.
        const int count = parseRow(b, e, buffer.data(), room, fileName, lines.line());
        // parseRow reports a surplus only as room + 1, so countTokens goes over the line again to
        // put the real number in the message.
        if (count != nColumns)
            throw Exception("Storage: " + where(fileName, lines.line()) + ": " +
                            std::to_string(count > nColumns ? countTokens(b, e) : count) +
                            " numbers where nColumns gives " + std::to_string(nColumns) + ".");
        if (std::isnan(buffer[0]))
            throw Exception("Storage: " + where(fileName, lines.line()) + ": the time is not a number.");
        // The first number becomes the row's time and the other nColumns - 1 its values, whichever
        // column is labelled as the time; placeTimeColumn sorts that out afterwards. With one
        // column the row has a time and no values.
        rows.emplace_back(buffer[0], nColumns - 1, buffer.data() + 1);
    }
    // Blank lines after the last row pass without a warning; only a line with content counts as
    // surplus.
    if (lines.nextNonBlank(b, e))
        warn("Storage: file \"", fileName, "\" holds more than ", nRows, " data rows (nRows); line ", lines.line(),
             " and what follows are ignored.");
}

/** Motion files may hold the time in any column, or none (then the header's "range" gives it):
 * the time is made the rows' time and label 0 "time". */
void placeTimeColumn(Array<std::string>& labels, std::vector<StateVector>& rows, const Header& header,
                     const std::string& fileName, int labelLine) {
    if (labels.getSize() == 0 || IO::Lowercase(labels[0]) == "time") return;
    int timeColumn = -1;
    // The search stops at the header's column count as well as at the last label, because a label
    // beyond the columns has no value in the rows to swap with.
    for (int j = 1; j < labels.getSize() && j < header.columns; ++j)
        if (IO::Lowercase(labels[j]) == "time") {
            timeColumn = j;
            break;
        }
    if (timeColumn > 0) {
        std::swap(labels[0], labels[timeColumn]);
        for (StateVector& row : rows) {
            // Column 0 lives in the row's time, so column j is value j - 1. For labels "hip time
            // knee" and the line "5 0.1 7" the row holds time 5 and values 0.1, 7; the swap makes
            // it time 0.1 and values 5, 7 under "time hip knee".
            double& v = row.getData()[timeColumn - 1];
            const double t = v;
            v = row.getTime();
            row.setTime(t);
        }
        return;
    }
    std::istringstream range(header.range);
    double t0 = 0.0, t1 = 0.0;
    if (header.range.empty() || !(range >> t0 >> t1))
        throw Exception("Storage: file \"" + fileName + "\", line " + std::to_string(labelLine) +
                        ": no column is labelled \"time\" (the first is \"" + labels[0] +
                        "\") and the header gives no time range.");
    labels.insert(0, "time");
    const int n = static_cast<int>(rows.size());
    for (int r = 0; r < n; ++r) {
        StateVector& row = rows[static_cast<std::size_t>(r)];
        std::vector<double>& v = row.getData().updVector();
        // What readRows stored as the time is really the first data column. It must go back to the
        // front of the values before setTime overwrites it.
        v.insert(v.begin(), row.getTime());
        // Spreads the rows evenly over the range, both ends included: "range 0 1" with five rows
        // gives 0, 0.25, 0.5, 0.75 and 1. A single row takes the start, which also avoids dividing
        // by zero.
        row.setTime(n > 1 ? t0 + r * (t1 - t0) / (n - 1) : t0);
    }
}

}  // namespace

Storage::Storage(const std::string& fileName, bool readHeadersOnly) : _name("UNKNOWN"), _columnLabels("") {
    raisingAbout(fileName, [&] {
        OPENSIM_RETHROW_AS("Storage: ERROR- reading file \"" + fileName + "\"", readFile(fileName, readHeadersOnly));
    });
}

// Parses text already in memory. The parser uses fileName for its messages and for the .mot rule
// on degrees, so the name's ending can change how the angles are understood.
Storage Storage::fromFileContent(const std::string& content, const std::string& fileName) {
    Storage storage(256, "UNKNOWN");
    raisingAbout(fileName, [&] {
        OPENSIM_RETHROW_AS("Storage: ERROR- reading file \"" + fileName + "\"",
                           storage.parseFile(content, fileName, false));
    });
    return storage;
}

void Storage::readFile(const std::string& fileName, bool readHeadersOnly) {
    if (fileName.empty()) throw Exception("Storage: no file name given.");
    // The temporary string lives until parseFile returns, which covers the whole time the
    // LineReader points into it.
    parseFile(readWholeFile(fileName), fileName, readHeadersOnly);
}

// Runs the stages in file order on one shared LineReader, each starting where the one before
// stopped. The members are set as the stages go, so an exception can leave the object partly
// filled; the constructor and fromFileContent both let such an object go.
void Storage::parseFile(const std::string& text, const std::string& fileName, bool readHeadersOnly) {
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        throw Exception("Storage: file \"" + fileName + "\" is empty.");
    LineReader lines(text.data(), text.data() + text.size());
    const Header header = readHeader(lines, fileName);
    // Without a name in the header the storage keeps the "UNKNOWN" it was constructed with.
    if (header.named) _name = header.name;
    _inDegrees = header.inDegrees;
    _unitsDeclaration = header.unitsDeclaration;
    _keyValues = header.keyValues;
    _headerText = header.text;
    int labelLine = 0;
    // A file that ends after its header and promises no rows is accepted: it keeps its header data
    // and gets no labels or rows.
    if (!readLabels(lines, fileName, header, _columnLabels, labelLine)) return;
    if (!readHeadersOnly) readRows(lines, text.data() + text.size(), fileName, header, _rows);
    // Runs even when only headers are read. With no rows it just rearranges the labels, so the
    // label order is the same as after a full read.
    placeTimeColumn(_columnLabels, _rows, header, fileName, labelLine);
}

//=============================================================================
// Writing
//=============================================================================
void Storage::writeFile(std::ostream& file, double dT, const std::string& comment, const std::string* title,
                        bool withDescription) const {
    fillRows();
    // A title stands in for the storage's own name in both places where the name is written, the
    // first line and the SIMM "name" line.
    const std::string& name = title ? *title : _name;
    const int nValues = getSmallestNumberOfStates();
    // Zero or a negative dT writes the stored rows as they are. An empty storage is never
    // resampled, as it has no first or last time to step between.
    const bool resampled = dT > 0 && getSize() > 0;
    // The count goes into the header before any row is written, so the resampling loop below must
    // produce exactly this many rows.
    const int nRows = resampled ? IO::ComputeNumberOfSteps(getFirstTime(), getLastTime(), dT)
                                : getSize();
    const NumberWriter number;

    // The text goes out in pieces of about this size.
    constexpr std::size_t kPiece = 1 << 20;
    std::string out;
    // The extra room lets the row that crosses the piece size fit, as a rule, without a
    // reallocation, since the size is checked only after a whole row.
    out.reserve(kPiece + 4096);
    auto flushIfFull = [&] {
        if (out.size() < kPiece) return;
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    };

    out += name + "\n";
    out += "version=1\n";
    out += "nRows=" + std::to_string(nRows) + "\n";
    // Rows fix the column count; an empty storage has only its labels to go by.
    const int nColumns =
        _rows.empty() ? std::max(1, _columnLabels.getSize()) : nValues + 1;
    out += "nColumns=" + std::to_string(nColumns) + "\n";
    // Written whatever the value, so that reading the file back does not depend on its extension.
    out += std::string("inDegrees=") + (_inDegrees ? "yes" : "no") + "\n";
    if (_writeSIMMHeader) {
        out += (comment.empty() ? std::string("# SIMM Motion File Header:") : comment) + "\n";
        out += "name " + name + "\n";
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
            // These three were written just above, the range from the current times; repeating the
            // stored ones would give the header duplicate or outdated lines.
            if (k == "#" || k == "range" || k == "otherdata") continue;
            out += kv.first + " " + kv.second + "\n";
        }
    }
    if (withDescription && !_description.empty()) {
        out += _description;
        // Without this line end "endheader" would be glued to the description's last line, and
        // readHeader would not find the end of the header.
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
            flushIfFull();
        }
    } else {
        // At least one element, so that data() points to real storage even when the rows hold
        // nothing but a time.
        std::vector<double> values(static_cast<std::size_t>(std::max(1, nValues)));
        const double t0 = getFirstTime();
        for (int i = 0; i < nRows; ++i) {
            // Computed from the row number instead of by adding dT repeatedly, so rounding errors
            // do not pile up over a long file.
            const double t = t0 + i * dT;
            const int count = getDataAtTime(t, nValues, values.data());
            number.put(out, t);
            for (int k = 0; k < count; ++k) {
                out += '\t';
                number.put(out, values[static_cast<std::size_t>(k)]);
            }
            out += '\n';
            flushIfFull();
        }
    }
    // Writes what is left since the last full piece; for a small file that is the entire text.
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
}

namespace {
/** Writes the text whole (after the file's previous content with mode "a"); an Exception with
 * the system's reason when it cannot. */
void writeTextOrThrow(const std::string& fileName, const std::string& mode,
                      const std::function<void(std::ostream&)>& text) {
    std::string previous;
    // Appending is done by rewriting: the old content is read first and written out again ahead of
    // the new text. It must be in memory before the write replaces the file. With mode "a" and no
    // such file yet, the result is the same as a fresh write.
    if (mode == "a" && IO::FileExists(fileName)) previous = readWholeFile(fileName);
    IO::WriteFileAtomically(fileName, [&](std::ostream& out) {
        if (!previous.empty()) out.write(previous.data(), static_cast<std::streamsize>(previous.size()));
        text(out);
    });
}

bool writeText(const std::string& fileName, const std::string& mode, const std::function<void(std::ostream&)>& text,
               const char* operation) {
    // Turns a failure into a warning and false, for callers that test the result. This includes
    // exceptions thrown while the text is being produced, since writeFile runs inside this call.
    try {
        writeTextOrThrow(fileName, mode, text);
        return true;
    } catch (const std::exception& e) {
        warn(operation, ": could not write \"", fileName, "\": ", e.what());
        return false;
    }
}
}  // namespace

bool Storage::print(const std::string& fileName, const std::string& mode,
                    const std::string& comment) const {
    return writeText(fileName, mode, [&](std::ostream& out) { writeFile(out, -1.0, comment); }, "Storage.print");
}

bool Storage::print(const std::string& fileName, double dT, const std::string& mode) const {
    return writeText(fileName, mode, [&](std::ostream& out) { writeFile(out, dT, ""); }, "Storage.print");
}

namespace {

/** Writes storage's file to dir/name+extension with write, or throws an Exception naming it. */
template <class Write>
void printResultFile(const std::string& name, const std::string& dir, const std::string& extension, Write write) {
    // An empty directory means the current one; this also ensures that back() below has a
    // character to look at.
    const std::string folder = dir.empty() ? std::string(".") : dir;
    // "out" and "out/" both lead to "out/run.sto" for the name "run" and the extension ".sto". The
    // extension is appended as given, so it must bring its own dot.
    const std::string path =
        (folder.back() == '/' ? folder : folder + "/") + name + extension;
    // A result that could not be written must fail the run that produced it, not leave it
    // reporting success over the previous run's files.
    try {
        writeTextOrThrow(path, "w", write);
    } catch (const std::exception& e) {
        throw Exception("Storage.printResult: ERROR- could not write result file \"" + path + "\" (" + e.what() + ").");
    }
}

}  // namespace

void Storage::printResult(const Storage* storage, const std::string& name,
                          const std::string& dir, double dT, const std::string& extension) {
    // A null storage is skipped without a message, and no file is written or touched.
    if (!storage) return;
    printResultFile(name, dir, extension, [&](std::ostream& out) { storage->writeFile(out, dT, ""); });
}

void Storage::printResultHeaded(const Storage* storage, const std::string& title, const std::string& name,
                                const std::string& dir, double dT, const std::string& extension) {
    if (!storage) return;
    // Differs from printResult in writing the given title instead of the storage's name and in
    // leaving out the description.
    printResultFile(name, dir, extension, [&](std::ostream& out) { storage->writeFile(out, dT, "", &title, false); });
}

}  // namespace OpenSim
