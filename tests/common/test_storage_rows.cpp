// Storage as a table in memory: appending, row and column access, lookup by time, copies, and
// rows computed where they are read.
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Storage.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;

namespace {

// The array's constructor argument is its default value and adds no element, so the result has
// exactly as many labels as names are given: {"time", "x"} gives size 2.
Array<std::string> makeLabels(std::initializer_list<const char*> names) {
    Array<std::string> labels("");
    for (const char* n : names) labels.append(n);
    return labels;
}

// Rows at the given times (repeated times kept); row i holds n values 10 i + k.
Storage makeStorage(const std::vector<double>& times, int n) {
    // The 8 does not limit the rows: one test below builds 1000 of them through this helper.
    Storage s(8, "table");
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::vector<double> v(static_cast<std::size_t>(n));
        // With up to ten columns a value tells where it came from: in row 2 with n = 3 the values
        // are 20, 21 and 22, so 21 can only be row 2, column 1. The expectations below are read
        // off this pattern.
        for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = 10.0 * static_cast<double>(i) + k;
        // The last argument switches off the duplicate-time rule. With the rule on, the times 0.2,
        // 0.2, 0.2 would end as one row and the row numbers expected by the findIndex test would
        // shift.
        s.append(times[i], n, v.data(), false);
    }
    return s;
}

// Returns a copy of the row's values. A missing row and a row without values both come back as an
// empty vector, so a test that expects an empty row has to check the row count as well.
std::vector<double> rowValues(const Storage& s, int row) {
    const StateVector* v = s.getStateVector(row);
    return v ? v->getData().getVector() : std::vector<double>();
}

}  // namespace

// append answers with the number of rows after the call, not with the index of the new row. An
// unchanged count therefore means that the row was either refused or put in place of the last one,
// and the values read afterwards tell the two apart.
TEST(StorageRows, AppendFormsAndTheDuplicateTimeRule) {
    Storage s;
    EXPECT_EQ(s.getName(), "UNKNOWN");
    const double a[] = {1, 2, 3};
    EXPECT_EQ(s.append(0.0, 3, a), 1);
    EXPECT_EQ(s.append(0.1, 0, nullptr), 2);  // an empty row is a row
    EXPECT_EQ(s.getSmallestNumberOfStates(), 0);
    // A negative width is an error while a width of zero is not: the count stays at 2 and the row
    // at 0.1 is still the last.
    EXPECT_EQ(s.append(0.2, -1, a), 2);       // refused
    const double b[] = {7, 8};
    // The replacement takes over the width too: the empty row at 0.1 becomes one of two values.
    EXPECT_EQ(s.append(0.1, 2, b), 2);        // same time as the last row: replaces it
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{7, 8}));
    // Rows 1 and 2 now both stand at 0.1. The later reset(2) keeps rows 0 and 1, which is why the
    // last time is 0.1 after it.
    EXPECT_EQ(s.append(0.1, 2, a, false), 3); // without the check: a new row
    SimTK::Vector v(3);
    v[0] = 4; v[1] = 5; v[2] = 6;
    EXPECT_EQ(s.append(0.3, v), 4);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{4, 5, 6}));
    // The StateVector form follows the same rule. The row at 0.3 shrinks from three values to one,
    // which makes it the narrowest: the widths are now 3, 2, 2 and 1.
    EXPECT_EQ(s.append(StateVector(0.3, 1, a)), 4);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{1}));
    EXPECT_EQ(s.getSmallestNumberOfStates(), 1);

    Storage other = makeStorage({0.3, 0.4}, 2);  // its first row has the last row's time
    // The duplicate rule also holds where two tables meet: 4 rows plus 2 rows give 5, because the
    // first appended row, {0, 1} at 0.3, replaces the row {1} already there.
    EXPECT_EQ(s.append(other), 5);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{0, 1}));
    EXPECT_EQ(s.getLastTime(), 0.4);

    // Cuts the table to its first two rows, at 0.0 and 0.1, and returns the new count.
    EXPECT_EQ(s.reset(2), 2);
    EXPECT_EQ(s.getLastTime(), 0.1);
    s.setColumnLabels(makeLabels({"time", "x"}));
    // Purging drops the rows but leaves the column labels. The lookups that follow show how an
    // empty table answers: -1 for an index and null for a row, without an exception.
    s.purge();
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.getColumnLabels().getSize(), 2);
    EXPECT_EQ(s.findIndex(1.0), -1);
    EXPECT_EQ(s.getStateVector(0), nullptr);
    EXPECT_EQ(s.getLastStateVector(), nullptr);
}

TEST(StorageRows, RowAccessCountsWhatItCopies) {
    Storage s = makeStorage({0.0, 0.5}, 3);
    // The temporary vector lives until the end of this statement, so its pointer is good during
    // the append but not afterwards. The storage has to copy the values.
    s.append(1.0, 1, std::vector<double>{99}.data());
    // The -1 entries are markers: a slot that still holds -1 after a call was not written.
    double values[5] = {-1, -1, -1, -1, -1};
    // Five values are asked for and the row has three, so three are copied, 3 is returned and
    // values[3] keeps its marker.
    EXPECT_EQ(s.getData(1, 5, values), 3);
    EXPECT_EQ(values[2], 12);
    EXPECT_EQ(values[3], -1);
    EXPECT_EQ(s.getData(2, 2, values), 1);
    EXPECT_EQ(s.getData(3, 2, values), 0);
    EXPECT_EQ(s.getData(-1, 2, values), 0);
    double v = -1;
    // The form with a single value takes a column index in second place, not a count, and returns
    // 1 or 0 for found or not found. Column 2 of row 1 is 10 + 2 = 12.
    EXPECT_EQ(s.getData(1, 2, v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(s.getData(2, 1, v), 0);
    double t = -1;
    EXPECT_TRUE(s.getTime(2, t));
    EXPECT_EQ(t, 1.0);
    // The optional third argument asks for the time only if the row reaches that column. Row 2 has
    // one value, so column 0 is its last and column 1 fails, though the row and its time exist.
    EXPECT_FALSE(s.getTime(2, t, 1));  // that row has no column 1
    EXPECT_TRUE(s.getTime(1, t, 2));
    EXPECT_EQ(t, 0.5);
    EXPECT_FALSE(s.getTime(3, t));
    EXPECT_EQ(s.getFirstTime(), 0.0);
    EXPECT_EQ(s.getLastStateVector()->getTime(), 1.0);
    EXPECT_EQ(s.getSmallestNumberOfStates(), 1);

    // Rows handed out are the storage's own.
    const double y[] = {5, 6};
    // Writing through the pointer changes the table itself, the width included: row 0 goes from
    // three values to two.
    s.getStateVector(0)->setStates(0.25, 2, y);
    EXPECT_EQ(rowValues(s, 0), (std::vector<double>{5, 6}));
    StateVector* row = s.getStateVector(1);
    // The source points into the row being written. Row 1 holds {10, 11, 12} and must end as {11,
    // 12}, so setStates may not drop or overwrite its old values before it has read them.
    row->setStates(row->getTime(), 2, row->getData().get() + 1);  // from its own values
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{11, 12}));
}

TEST(StorageRows, FindIndexIsTheRowAtOrBeforeTheTime) {
    // Rows 2, 3 and 4 share the time 0.2. The lookup gives the last row whose time is not after t,
    // so 0.2 finds row 4 while 0.1999 still finds row 1. Times before the first row give 0 and
    // times past the end give the last row, 6.
    const Storage s = makeStorage({0.0, 0.1, 0.2, 0.2, 0.2, 0.5, 1.0}, 1);
    struct Case {
        double t;
        int row;
    };
    const Case cases[] = {
        {-5.0, 0}, {0.0, 0}, {0.05, 0}, {0.1, 1}, {0.1999, 1}, {0.2, 4}, {0.3, 4},
        {0.5, 5}, {0.99, 5}, {1.0, 6}, {7.0, 6},
    };
    // In order, in reverse, and from every hint: the answer never depends on earlier calls.
    for (const Case& c : cases) EXPECT_EQ(s.findIndex(c.t), c.row) << c.t;
    // Going backwards matters if a search starts from the last row found: it then has to step back
    // as well as forward.
    for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i)
        EXPECT_EQ(s.findIndex(cases[i].t), cases[i].row) << cases[i].t;
    // The first argument is a row to start looking from. The table has rows 0 to 6, so the hints
    // -1, 7 and 8 lie outside it and must do no harm.
    for (int start = -1; start <= 8; ++start)
        for (const Case& c : cases) EXPECT_EQ(s.findIndex(start, c.t), c.row) << start << " " << c.t;

    // A long storage, walked in time order and sampled at random jumps.
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) times.push_back(0.01 * i);
    const Storage big = makeStorage(times, 0);
    // The offset 0.004 is less than the step of 0.01, so the time falls between rows i and i + 1
    // and row i is the answer.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(big.findIndex(0.01 * i + 0.004), i);
    const int jumps[] = {3, 997, 500, 2, 999, 0, 640};
    // These times come from the same product 0.01 * j that built the table, so the doubles are
    // identical and the exact row is found without any tolerance.
    for (int j : jumps) EXPECT_EQ(big.findIndex(0.01 * j), j);
    // -1 is the answer for a table without rows. A time before the first row of a filled table
    // gives 0 instead.
    EXPECT_EQ(Storage().findIndex(0.0), -1);
}

TEST(StorageRows, ColumnsByIndexAndByLabel) {
    Storage s = makeStorage({0.0, 1.0, 2.0}, 3);
    // The last row is shorter than the others. It has column 0 only, and the checks on columns 1
    // and 2 below depend on that.
    s.append(3.0, 1, std::vector<double>{30}.data());
    s.setColumnLabels(makeLabels({"time", "a", "b", "a"}));
    // State columns are counted without the time column, so the label at position 1 is column 0.
    // The label "a" occurs twice; the optional second argument is the column to start from, and
    // starting at 1 finds the second "a" at column 2.
    EXPECT_EQ(s.getStateIndex("a"), 0);
    EXPECT_EQ(s.getStateIndex("a", 1), 2);
    EXPECT_EQ(s.getStateIndex("b"), 1);
    // Time is not a state column, so its label is reported as absent, just like an unknown one.
    EXPECT_EQ(s.getStateIndex("time"), -1);
    EXPECT_EQ(s.getStateIndex("zz"), -1);

    Array<double> times;
    EXPECT_EQ(s.getTimeColumn(times), 4);
    EXPECT_EQ(times.getVector(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(s.getTimeColumn(times, 2), 3);  // the last row has no column 2

    // The array's default value is set to NaN because no stored value can be mistaken for it. It
    // marks the rows where the column does not exist.
    Array<double> column(std::numeric_limits<double>::quiet_NaN());
    // The returned count and the array size differ: 3 rows have column 2, but the array gets one
    // entry for each of the 4 rows, so that entry i still belongs to row i.
    EXPECT_EQ(s.getDataColumn(2, column), 3);
    ASSERT_EQ(column.getSize(), 4);
    EXPECT_EQ(column[1], 12);
    EXPECT_TRUE(std::isnan(column[3]));  // a row without the column gives the default
    EXPECT_EQ(s.getDataColumn("b", column), 3);
    EXPECT_EQ(column[2], 21);
    // An unknown label throws here, whereas getStateIndex answers -1 for the same label.
    EXPECT_THROW(s.getDataColumn("zz", column), OpenSim::Exception);

    Array<double> values(0.0);
    // One value for each of the four rows. The fourth, -4, has nowhere to go because row 3 has no
    // column 1, and that row stays {30}.
    for (double v : {-1.0, -2.0, -3.0, -4.0}) values.append(v);
    s.setDataColumn(1, values);
    EXPECT_EQ(rowValues(s, 2), (std::vector<double>{20, -3, 22}));
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{30}));
    values.setSize(2);
    // Two values for four rows is an error, unlike a row that is too short for the column, which
    // is passed over.
    EXPECT_THROW(s.setDataColumn(1, values), OpenSim::Exception);

    // Row 1 goes from {10, -2, 12} to {5, -2, 12}. Row 3 does have column 0, so it is scaled too,
    // from 30 to 15.
    s.multiplyColumn(0, 0.5);
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{5, -2, 12}));
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{15}));
}

TEST(StorageRows, CopiesWholeAndSubRange) {
    Storage s = makeStorage({0.0, 1.0}, 4);
    // A row of two values in a table labelled for four, so that the column ranges below can run
    // past the end of a row.
    s.append(2.0, 2, std::vector<double>{7, 8}.data());
    s.setColumnLabels(makeLabels({"time", "a", "b", "c", "d"}));
    s.setName("orig");
    s.setDescription("desc");
    s.setInDegrees(true);
    s.setStepInterval(3);

    const Storage full(s);
    EXPECT_EQ(full.getSize(), 3);
    EXPECT_EQ(rowValues(full, 2), (std::vector<double>{7, 8}));
    // With false the copy takes the labels and the degrees flag but no rows.
    const Storage headerOnly(s, false);
    EXPECT_EQ(headerOnly.getSize(), 0);
    EXPECT_EQ(headerOnly.getColumnLabels(), s.getColumnLabels());
    EXPECT_TRUE(headerOnly.isInDegrees());
    Storage assigned;
    assigned = s;
    EXPECT_EQ(assigned.getName(), "orig");
    EXPECT_EQ(rowValues(assigned, 1), rowValues(s, 1));

    struct Case {
        int start, n;
        // The labels expected in the copy, time included. An empty list means that the range
        // selects nothing.
        std::vector<std::string> labels;
        std::vector<double> row0, row2;
    };
    // The range counts state columns from 0. Start 1 with 2 columns takes {1, 2} out of row 0, {0,
    // 1, 2, 3}, and {8} out of row 2, {7, 8}, which has nothing at column 2.
    const Case cases[] = {
        {0, 2, {"time", "a", "b"}, {0, 1}, {7, 8}},
        {1, 2, {"time", "b", "c"}, {1, 2}, {8}},
        {2, 5, {"time", "c", "d"}, {2, 3}, {}},  // cut at the row end and the label end
        {-1, 2, {}, {}, {}},
        {0, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.n));
        const Storage sub(s, c.start, c.n, "\t");
        EXPECT_EQ(sub.getName(), "orig");
        EXPECT_EQ(sub.getDescription(), "desc");
        EXPECT_EQ(sub.getStepInterval(), 3);
        ASSERT_EQ(sub.getColumnLabels().getSize(), static_cast<int>(c.labels.size()));
        for (std::size_t j = 0; j < c.labels.size(); ++j)
            EXPECT_EQ(sub.getColumnLabels()[static_cast<int>(j)], c.labels[j]);
        // A negative start or a count of zero leaves no labels and no rows, but the name,
        // description and step interval are still those of the source.
        if (c.labels.empty()) {
            EXPECT_EQ(sub.getSize(), 0);
            continue;
        }
        // A row with no value in the range is kept as an empty row with its time. For start 2 the
        // third row is empty and the count is still 3.
        ASSERT_EQ(sub.getSize(), 3);
        EXPECT_EQ(sub.getStateVector(2)->getTime(), 2.0);
        EXPECT_EQ(rowValues(sub, 0), c.row0);
        EXPECT_EQ(rowValues(sub, 2), c.row2);
    }
}

TEST(StorageRows, DataAtTimeInterpolatesAndExtrapolatesLinearly) {
    Storage s(4, "lin");
    for (double t : {0.0, 0.4, 1.0}) {
        // The first column is a straight line in t, so linear interpolation reproduces it at any
        // time. The second is curved and shows which two rows were used.
        const double v[] = {3 * t - 1, t * t};
        s.append(t, 2, v);
    }
    double v[2];
    ASSERT_EQ(s.getDataAtTime(0.1, 2, v), 2);
    EXPECT_NEAR(v[0], -0.7, 1e-15);
    // The chord gives 0.04 at t = 0.1, where the curve itself would give 0.01.
    EXPECT_NEAR(v[1], 0.1 * 0.16 / 0.4, 1e-15);   // chord of t^2 between 0 and 0.4
    s.getDataAtTime(0.7, 2, v);
    // 0.7 lies midway between the rows at 0.4 and 1.0, hence the factor 0.5 and the value 0.58.
    EXPECT_NEAR(v[1], 0.16 + 0.5 * (1 - 0.16), 1e-15);
    s.getDataAtTime(-1.0, 2, v);                   // before: the first two rows' line
    EXPECT_NEAR(v[0], -4.0, 1e-14);
    s.getDataAtTime(2.0, 2, v);                    // after: the last two rows' line
    // The last two rows have the slope 0.84 / 0.6 = 1.4, so one unit past the end the value is
    // 2.4, well away from the curve's 4.
    EXPECT_NEAR(v[1], 1.0 + (1.0 - 0.16) / 0.6, 1e-14);
    EXPECT_EQ(s.getDataAtTime(0.5, 1, v), 1);
    EXPECT_EQ(Storage().getDataAtTime(0.5, 2, v), 0);
}

// -- Rows computed where they are read ---------------------------------------------------------

namespace {

// Value k of row r at time t, in closed form.
double rowValue(int row, int k, double t) { return std::sin(3.0 * t + k) + 0.125 * row * (k + 1); }

/** Computes rowValue and counts its calls. */
class CountingFiller : public RowFiller {
public:
    explicit CountingFiller(int width) : _width(width) {}
    // Writes as many values as the filler was built for, so that width must equal the one given to
    // the storage.
    void fill(int row, double t, double* values) const override {
        ++calls;
        for (int k = 0; k < _width; ++k) values[k] = rowValue(row, k, t);
    }
    // Mutable because fill is const, and atomic because one test has several threads reading
    // through the same filler.
    mutable std::atomic<int> calls{0};

private:
    int _width;
};

// Must agree with the four column labels a to d given to both tables below.
const int Width = 4;

std::vector<double> lazyTimes(int rows) {
    std::vector<double> times;
    // The step changes by about 0.01 + 0.001 cos(0.01 r), which stays positive, so the times rise
    // strictly and each one belongs to a single row.
    for (int r = 0; r < rows; ++r) times.push_back(0.01 * r + 0.1 * std::sin(0.01 * r));  // uneven steps
    return times;
}

/** The table with its rows computed up front. */
Storage eagerStorage(int rows) {
    Storage s(rows, "computed");
    s.setColumnLabels(makeLabels({"time", "a", "b", "c", "d"}));
    std::vector<double> v(Width);
    const std::vector<double> times = lazyTimes(rows);
    for (int r = 0; r < rows; ++r) {
        // Calls the same function with the same doubles as the filler does, so the two tables can
        // be compared for exact equality.
        for (int k = 0; k < Width; ++k) v[static_cast<std::size_t>(k)] = rowValue(r, k, times[static_cast<std::size_t>(r)]);
        s.append(times[static_cast<std::size_t>(r)], Width, v.data(), false);
    }
    return s;
}

/** The same table with its rows computed where they are read. */
Storage lazyStorage(int rows, std::shared_ptr<const CountingFiller>& filler) {
    Storage s(1, "computed");
    s.setColumnLabels(makeLabels({"time", "a", "b", "c", "d"}));
    // The caller gets the same filler that the storage uses, so it can read the number of calls at
    // any moment.
    filler = std::make_shared<const CountingFiller>(Width);
    // Only times and width are handed over here; no value is computed until a row is read.
    s.setRowsFilledOnRead(lazyTimes(rows), Width, filler);
    return s;
}

}  // namespace

TEST(StorageRowsFilledOnRead, ReadsComputeTheRowsReadOnceEachAndNothingElseComputesThem) {
    std::shared_ptr<const CountingFiller> filler;
    // The table is const, and yet reads compute rows and fillRows later fills the whole table:
    // both work through a const reference.
    const Storage s = lazyStorage(50, filler);
    const std::vector<double> times = lazyTimes(50);
    ASSERT_TRUE(s.hasRowsToFill());

    // What the times and the width answer is no reason to compute a row.
    EXPECT_EQ(s.getSize(), 50);
    EXPECT_EQ(s.getSmallestNumberOfStates(), Width);
    double t = -1;
    // The width is the same for all rows, so whether a row has a column can be answered without
    // its values: column 3 exists, column 4 does not.
    EXPECT_TRUE(s.getTime(7, t, Width - 1));
    EXPECT_EQ(t, times[7]);
    EXPECT_FALSE(s.getTime(7, t, Width));
    Array<double> timeColumn;
    EXPECT_EQ(s.getTimeColumn(timeColumn), 50);
    EXPECT_EQ(timeColumn.getVector(), times);
    EXPECT_EQ(s.findIndex(times[20]), 20);
    EXPECT_EQ(s.getFirstTime(), times[0]);
    EXPECT_EQ(s.getLastTime(), times[49]);
    EXPECT_EQ(filler->calls, 0);

    // A row read whole, then value by value: computed once, exactly the closed form.
    double row[Width + 2] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(s.getData(12, Width + 2, row), Width);  // no more than the row holds
    EXPECT_EQ(row[Width], -1);
    for (int k = 0; k < Width; ++k) {
        EXPECT_EQ(row[k], rowValue(12, k, times[12])) << k;
        double v = -1;
        EXPECT_EQ(s.getData(12, k, v), 1);
        EXPECT_EQ(v, rowValue(12, k, times[12])) << k;
    }
    EXPECT_EQ(filler->calls, 1);

    // Other rows, some read again; a part of a row; a column or a row that is not there.
    double v = -1;
    // Reading part of a row computes the whole row. The read of column 3 that follows finds it
    // ready, so the two reads cost one call.
    EXPECT_EQ(s.getData(30, 2, row), 2);
    EXPECT_EQ(row[1], rowValue(30, 1, times[30]));
    EXPECT_EQ(s.getData(30, 3, v), 1);
    EXPECT_EQ(v, rowValue(30, 3, times[30]));
    EXPECT_EQ(filler->calls, 2);
    // Reading row 30 pushed out row 12, so going back to row 12 costs a third call.
    EXPECT_EQ(s.getData(12, 0, v), 1);  // the row before last: computed again, the same numbers
    EXPECT_EQ(v, rowValue(12, 0, times[12]));
    EXPECT_EQ(filler->calls, 3);
    // Columns and rows out of range are turned down before the filler is asked, which is why the
    // count stays at 3.
    EXPECT_EQ(s.getData(12, Width, v), 0);
    EXPECT_EQ(s.getData(12, -1, v), 0);
    EXPECT_EQ(s.getData(50, Width, row), 0);
    EXPECT_EQ(s.getData(-1, 0, v), 0);
    EXPECT_EQ(filler->calls, 3);
    EXPECT_TRUE(s.hasRowsToFill());

    // Filled, the rows are kept and the filler is asked no more.
    s.fillRows();
    EXPECT_FALSE(s.hasRowsToFill());
    // Filling computes all 50 rows afresh, rows 12 and 30 included, on top of the 3 calls made for
    // single reads.
    EXPECT_EQ(filler->calls, 3 + 50);
    EXPECT_EQ(s.getData(30, 3, v), 1);
    EXPECT_EQ(v, rowValue(30, 3, times[30]));
    // A second fill finds nothing left to do and adds no calls.
    s.fillRows();
    EXPECT_EQ(filler->calls, 3 + 50);
    torvane_test::expectSameRows(s, eagerStorage(50));

    // Rows let go of before they are read are never computed.
    std::shared_ptr<const CountingFiller> unread;
    Storage purged = lazyStorage(50, unread);
    purged.purge();
    EXPECT_EQ(purged.getSize(), 0);
    EXPECT_FALSE(purged.hasRowsToFill());
    EXPECT_EQ(unread->calls, 0);
}

TEST(StorageRowsFilledOnRead, EveryAccessToTheWholeTableFindsEveryRowAsIfComputedUpFront) {
    torvane_test::TempDir dir;
    const int rows = 40;
    struct Case {
        const char* what;
        // Applied alike to the table computed up front and to the one computed where read; a
        // table it makes of it (a copy) is compared in its place.
        std::function<void(Storage& s, const std::string& tag, std::unique_ptr<Storage>& made)> access;
    };
    using Made = std::unique_ptr<Storage>;
    // Carries the column read from the table computed up front over to the check on the other one.
    // This works because the loop below runs the access on the eager table first.
    std::vector<double> column;
    const Case cases[] = {
        {"getStateVector", [](Storage& s, const std::string&, Made&) { ASSERT_NE(s.getStateVector(5), nullptr); }},
        {"getDataColumn",
         [&](Storage& s, const std::string& tag, Made&) {
             Array<double> c;
             EXPECT_EQ(s.getDataColumn(2, c), rows);
             if (tag == "eager") {
                 column = c.getVector();
             } else {
                 EXPECT_EQ(c.getVector(), column);
             }
         }},
        {"copy construction", [](Storage& s, const std::string&, Made& made) { made = std::make_unique<Storage>(s); }},
        {"assignment",
         [](Storage& s, const std::string&, Made& made) {
             made = std::make_unique<Storage>();
             *made = s;
         }},
        {"print",
         [&](Storage& s, const std::string& tag, Made&) {
             // The eager table is printed first, so its file is there when the lazy one is
             // compared with it. A failing ASSERT here leaves this lambda only, not the test.
             ASSERT_TRUE(s.print(dir.file(tag + ".sto")));
             if (tag == "lazy") {
                 EXPECT_EQ(torvane_test::readText(dir.file("lazy.sto")), torvane_test::readText(dir.file("eager.sto")));
             }
         }},
        {"append a row", [](Storage& s, const std::string&, Made&) { s.append(9.0, 1, std::vector<double>{2.5}.data()); }},
        {"append a table",
         [](Storage& s, const std::string&, Made&) {
             // 8.0 lies after the last time of the table, about 0.43, so no row is replaced and
             // the joined table has 41 rows.
             Storage more(1, "more");
             more.append(8.0, 2, std::vector<double>{1, 2}.data());
             s.append(more);
         }},
        {"appended to another table",
         [](Storage& s, const std::string&, Made& made) {
             made = std::make_unique<Storage>(1, "before");
             // The row at -1.0 comes before the first time, 0.0, so all rows of the source are
             // added behind it.
             made->append(-1.0, 1, std::vector<double>{4}.data());
             made->append(s);
         }},
        {"multiplyColumn", [](Storage& s, const std::string&, Made&) { s.multiplyColumn(1, -3.0); }},
        {"pad", [](Storage& s, const std::string&, Made&) { s.pad(7); }},
        {"lowpassIIR", [](Storage& s, const std::string&, Made&) { s.lowpassIIR(5.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Storage eager = eagerStorage(rows);
        std::shared_ptr<const CountingFiller> filler;
        Storage lazy = lazyStorage(rows, filler);
        double v = 0;
        // Makes sure that a row computed earlier for a single read does not disturb the later
        // fill.
        lazy.getData(3, 1, v);  // a row computed for a read before: it stays as it was
        Made eagerMade, lazyMade;
        c.access(eager, "eager", eagerMade);
        c.access(lazy, "lazy", lazyMade);
        EXPECT_FALSE(lazy.hasRowsToFill());
        // One call for the read of row 3 and 40 for the fill, 41 in all. Row 3 is counted twice.
        EXPECT_EQ(filler->calls, 1 + rows) << "every row computed once when filled";
        // Both accesses must have made a table, or neither; after this, checking one pointer is
        // enough before both are used.
        ASSERT_EQ(!eagerMade, !lazyMade);
        if (lazyMade) torvane_test::expectSameRows(*lazyMade, *eagerMade);
        // The source tables are compared as well, so a copy or a print that altered its source
        // would show up here.
        torvane_test::expectSameRows(lazy, eager);
    }
}

TEST(StorageRowsFilledOnRead, ConcurrentReadersGetEveryRowExactly) {
    std::shared_ptr<const CountingFiller> filler;
    const int rows = 200;
    const Storage s = lazyStorage(rows, filler);
    const std::vector<double> times = lazyTimes(rows);
    // The threads only count mismatches; the checks on the counters run on the main thread after
    // the joins.
    std::atomic<int> wrong{0}, reads{0};
    auto reader = [&](unsigned seed, bool fillsHalfWay) {
        // A fixed seed for each reader makes the choice of rows repeatable from run to run. The
        // order in which threads meet is not.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pick(0, rows - 1);
        double values[Width];
        for (int i = 0; i < 1000; ++i) {
            if (fillsHalfWay && i == 500) {
                Array<double> c;  // fills every row while the others read
                // Reading a column goes over the whole table and so fills it, while the other
                // three readers may be in the middle of a row.
                s.getDataColumn(0, c);
                for (int r = 0; r < rows; ++r)
                    if (c[r] != rowValue(r, 0, times[static_cast<std::size_t>(r)])) ++wrong;
            }
            const int r = pick(random);
            if (s.getData(r, Width, values) != Width) ++wrong;
            for (int k = 0; k < Width; ++k)
                if (values[k] != rowValue(r, k, times[static_cast<std::size_t>(r)])) ++wrong;
            ++reads;
        }
    };
    // The order of the two passes matters. Both use the same table, and once filled it stays
    // filled, so the pass that only reads has to come first.
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "one reader fills the table half way" : "reads only");
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < 4; ++i) threads.emplace_back(reader, 17 + i, filled && i == 0);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(wrong, 0);
        // Four readers with 1000 reads each.
        EXPECT_EQ(reads, 4000);
        EXPECT_EQ(s.hasRowsToFill(), !filled);
        // The threads have been joined, so the counters can be cleared for the next pass without
        // any reader still adding to them.
        wrong = 0;
        reads = 0;
    }
}
