#ifndef OPENSIM_STORAGE_H_
#define OPENSIM_STORAGE_H_
/** @file
 * Storage: a time history table, read from and written to .sto and .mot files.
 *
 * A storage is a sequence of rows (StateVector), each a time stamp and a vector of doubles,
 * with column labels in which label 0 names the time ("time") and label j names data column
 * j - 1. Rows normally have equal lengths, but need not; getSmallestNumberOfStates() gives the
 * shortest. Rows are kept in the order appended; lookups by time (findIndex) assume
 * non-decreasing times.
 *
 * Files are read line by line and checked as they are read: a header with a row count (nRows)
 * and a column count (nColumns, time included) ending in "endheader", one line of labels, then
 * nRows lines of exactly nColumns numbers. Anything else is an Exception naming the file and
 * the line. Files are written whole, in the number format of IO, so that a failure never
 * leaves a half-written file behind.
 *
 * pad() and lowpassIIR() prepare recorded motions for differentiation: padding by odd
 * reflection, resampling to a uniform step and a zero-phase Butterworth low-pass (see Signal).
 */
#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <SimTKcommon.h>

#include "Array.h"
#include "StateVector.h"


namespace OpenSim {

/** Computes the values of the rows of a storage made without them (Storage::setRowsFilledOnRead). */
class RowFiller {
public:
    virtual ~RowFiller() = default;
    /** The values of row (of time t) into values: as many as the storage's rows hold. */
    virtual void fill(int row, double t, double* values) const = 0;
};

class Storage {
public:
    /** An empty storage with room for capacity rows. */
    explicit Storage(int capacity = 256, const std::string& name = "UNKNOWN");
    /** Reads a .sto or .mot file. With readHeadersOnly, only the header and the labels are
     * read. Throws an Exception naming the file (and the line) when it cannot be read. */
    explicit Storage(const std::string& fileName, bool readHeadersOnly = false);
    /** A storage read from the content of a file already read (fileName names it in messages,
     * and its extension decides the unit of a motion file whose header does not). */
    static Storage fromFileContent(const std::string& content, const std::string& fileName);
    /** A copy; without copyData the copy has everything but the rows. */
    Storage(const Storage& source, bool copyData = true);
    /** A copy of n data columns from column start on, for every row (shorter rows give what
     * they hold); labels: the time label, then the labels of those columns. start < 0 or
     * n <= 0 gives no rows and no labels. The delimiter is accepted for interface
     * compatibility; files always use TAB. */
    Storage(const Storage& source, int start, int n, const char* delimiter = "\t");
    Storage& operator=(const Storage& source);
    /** Takes source's rows (rows still to be filled included) without copying them; source is
     * left without rows. */
    Storage(Storage&& source) noexcept;
    Storage& operator=(Storage&& source) noexcept;
    virtual ~Storage() = default;

    /** Replaces the rows by rows at times, of width values each, that filler computes when
     * they are read: the same numbers as if every row had been computed up front, so a reader
     * cannot tell. A row read through getData is computed for that read (the last one is kept),
     * so a long trial's rows are never all held at once; anything else that reads or changes
     * the rows (getStateVector, a column, a copy, printing, appending) computes and keeps every
     * row first. The filler must not read this storage. */
    void setRowsFilledOnRead(const std::vector<double>& times, int width, std::shared_ptr<const RowFiller> filler);
    /** Whether rows are still to be computed when read. */
    bool hasRowsToFill() const { return _rowsToFill.load(std::memory_order_acquire); }
    /** Computes and keeps every row still to be computed. */
    void fillRows() const;

    // Identity.
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getDescription() const { return _description; }
    void setDescription(const std::string& description) { _description = description; }
    bool isInDegrees() const { return _inDegrees; }
    void setInDegrees(bool inDegrees) { _inDegrees = inDegrees; }
    /** The header line by which the file read declared its angles' unit ("inDegrees=no",
     * "Angles are in degrees."), empty when its header said nothing and the unit was assumed.
     * Copies keep it; setInDegrees does not change it. */
    const std::string& getUnitsDeclaration() const { return _unitsDeclaration; }
    /** The free text of the header of the file read: its lines after the first that are not
     * settings (hold no "="), up to "endheader", blank ones at the end left out, each ended by a
     * newline; empty when it has none or the table was not read from a file. Copies keep it;
     * it is never written (a table's own text is its description). */
    const std::string& getHeaderText() const { return _headerText; }
    int getStepInterval() const { return _stepInterval; }
    void setStepInterval(int interval) { _stepInterval = interval; }
    /** Whether print() adds the SIMM motion header block. */
    void setWriteSIMMHeader(bool write) { _writeSIMMHeader = write; }
    bool getWriteSIMMHeader() const { return _writeSIMMHeader; }

    // Labels.
    const Array<std::string>& getColumnLabels() const { return _columnLabels; }
    void setColumnLabels(const Array<std::string>& labels) { _columnLabels = labels; }
    /** Data column index of the first column at or after data column start whose label is
     * label; -1 when there is none. The time label is not a data column. */
    int getStateIndex(const std::string& label, int start = 0) const;

    // Rows.
    int getSize() const {
        return static_cast<int>(hasRowsToFill() ? _filling->times.size() : _rows.size());
    }
    /** Time of the first / last row; -SimTK::Infinity / +SimTK::Infinity when empty. */
    double getFirstTime() const;
    double getLastTime() const;
    /** Time of a row into t. With column >= 0, only when the row holds that column. Returns
     * false (t untouched) otherwise or for a bad row. */
    bool getTime(int row, double& t, int column = -1) const;
    /** The first n values of a row (fewer if the row is shorter) into values; returns how many
     * were copied, 0 for a bad row. */
    int getData(int row, int n, double* values) const;
    /** One value; returns 1, or 0 when the row or column does not exist. */
    int getData(int row, int column, double& value) const;
    /** The row itself (null when out of range). The pointer stays valid until rows are added
     * or removed. */
    StateVector* getStateVector(int row);
    const StateVector* getStateVector(int row) const;
    StateVector* getLastStateVector();
    const StateVector* getLastStateVector() const;
    /** Length of the shortest row (time excluded); 0 when empty. */
    int getSmallestNumberOfStates() const;
    /** Smallest difference of successive times; +SimTK::Infinity for fewer than two rows. */
    double getMinTimeStep() const;

    /** The row at or before time t: the last row whose time is <= t; 0 before the first row;
     * the last row at or after it; -1 when empty. Consecutive lookups in time order cost O(1). */
    int findIndex(double t) const;
    /** The same, searching from row start on (and from row 0 when row start is later than t). */
    int findIndex(int start, double t) const;

    /** Times of the rows into times (all rows when column is -1, else the rows that hold that
     * column); returns the count. */
    int getTimeColumn(Array<double>& times, int column = -1) const;
    /** Values of a data column, one per row, into data; rows without the column give data's
     * default value. Returns the number of rows that hold the column. */
    int getDataColumn(int column, Array<double>& data) const;
    /** The same for the column with that label; an Exception when no column has it. */
    int getDataColumn(const std::string& label, Array<double>& data) const;
    /** Writes data[i] into the column of row i (rows without the column are skipped). The
     * array must have one value per row. */
    void setDataColumn(int column, const Array<double>& data);
    /** Multiplies a data column by factor in every row that holds it. */
    void multiplyColumn(int column, double factor);

    /** Values at time t by linear interpolation between the bracketing rows (extrapolation
     * from the first or last two rows outside them) into the first n entries of values;
     * returns how many were set. */
    int getDataAtTime(double t, int n, double* values) const;

    // Appending and removing rows.
    /** Appends a row of n values. With checkForDuplicateTime, a row whose time equals the last
     * row's replaces that row. n < 0 is refused. Returns the number of rows. */
    int append(double t, int n, const double* values, bool checkForDuplicateTime = true);
    int append(double t, const SimTK::Vector& values, bool checkForDuplicateTime = true);
    int append(const StateVector& row, bool checkForDuplicateTime = true);
    /** Appends every row of other (duplicate times replace the last row). */
    int append(const Storage& other);
    /** Removes all rows; name, labels and the rest stay. */
    void purge();
    /** Keeps the first index rows (none for index <= 0); returns the number of rows. */
    int reset(int index = 0);

    // Files.
    /** Writes the storage to a file (mode "w"; "a" appends to what the file held). comment
     * stands in for the first line of the SIMM block when that is written. On failure the
     * previous file stays as it was, a message goes to standard output and false is returned. */
    bool print(const std::string& fileName, const std::string& mode = "w",
               const std::string& comment = "") const;
    /** Writes the storage resampled at step dT (rows at t0 + i dT, linear interpolation); dT
     * <= 0 writes the rows as they are. */
    bool print(const std::string& fileName, double dT, const std::string& mode = "w") const;
    /** Writes storage to dir/name+extension ("." for an empty dir) as print(file, dT) does;
     * nothing for a null storage. A file that cannot be written is an Exception naming it
     * (any earlier file of that name is left as it was). */
    static void printResult(const Storage* storage, const std::string& name,
                            const std::string& dir, double dT, const std::string& extension);
    /** As printResult, the file headed with title in place of the storage's name and without
     * the storage's description: a long result printed under another heading is not copied. */
    static void printResultHeaded(const Storage* storage, const std::string& title, const std::string& name,
                                  const std::string& dir, double dT, const std::string& extension);

    // Numerics.
    /** Adds n rows at each end by odd reflection of the times and of every column about the end
     * rows; rows are cut to the shortest row. n <= 0, or fewer than 2 rows: no change. */
    void pad(int n);
    /** Resamples to the smallest time step and low-pass filters every column (third-order
     * Butterworth, forward and backward) with cut-off fc in Hz. Not filtered, with a warning:
     * times decreasing or repeated somewhere, fewer than 4 rows, or a cut-off that is not
     * positive. */
    void lowpassIIR(double fc);
    /** Replaces the rows by rows at t_first, t_first + dt, ... (the step added up row by row)
     * up to the last time, the values taken from an interpolating spline of each column
     * (degree as GCVSpline maps it: 5 is quintic, 4 and 3 cubic). A dt more than 1000
     * times below the storage's typical (median) step is raised to it. Returns the step used. */
    double resample(double dt, int degree);

private:
    void readFile(const std::string& fileName, bool readHeadersOnly);
    /** Reads a file's text: its header, its labels, its rows (unless readHeadersOnly). */
    void parseFile(const std::string& text, const std::string& fileName, bool readHeadersOnly);
    void copyHeaderFrom(const Storage& source);
    /** Writes the file's text to out, a piece at a time, so that a long storage is never held
     * twice in memory (once as rows, once as text). */
    void writeFile(std::ostream& out, double dT, const std::string& comment, const std::string* title = nullptr,
                   bool withDescription = true) const;
    int searchFrom(int hint, double t) const;
    /** Copies values first .. first+n-1 of a row (as many as it holds) into values, computing a
     * row still to be filled; returns how many, -1 for a bad row. */
    int copyRow(int row, int first, int n, double* values) const;
    /** The times of the rows still to be filled; null once the rows hold their values. */
    const std::vector<double>* timesToFill() const { return hasRowsToFill() ? &_filling->times : nullptr; }

    /** The filler of rows still to be computed, and the last row it computed for a read. */
    struct Filling {
        std::shared_ptr<const RowFiller> filler;
        /** The rows' times; the rows themselves are made when they are filled. */
        std::vector<double> times;
        int width = 0;
        std::mutex mutex;
        int row = -1;
        std::vector<double> values;
    };

    std::string _name;
    std::string _description;
    Array<std::string> _columnLabels;
    // Rows still to be filled are their times alone (in _filling); filling them is no change a
    // reader sees.
    mutable std::vector<StateVector> _rows;
    mutable std::atomic<bool> _rowsToFill{false};
    mutable std::unique_ptr<Filling> _filling;
    bool _inDegrees = false;
    std::string _unitsDeclaration;
    std::string _headerText;
    int _stepInterval = 1;
    bool _writeSIMMHeader = false;
    // SIMM header entries kept from reading (key, value) and written back with the SIMM block.
    std::vector<std::pair<std::string, std::string>> _keyValues;
    mutable int _lastIndex = 0;
};

}  // namespace OpenSim
#endif
