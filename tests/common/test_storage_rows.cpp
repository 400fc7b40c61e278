// Storage as a table in memory: appending, row and column access, lookup by time, copies.
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Storage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace OpenSim;

namespace {

// Starts from an empty array whose default element is the empty string, and keeps the given order.
// Callers put "time" first, so a state's index is one less than its label's position.
Array<std::string> makeLabels(std::initializer_list<const char*> names) {
    Array<std::string> labels("");
    for (const char* n : names) labels.append(n);
    return labels;
}

// Rows at the given times (repeated times kept); row i holds n values 10 i + k.
Storage makeStorage(const std::vector<double>& times, int n) {
    Storage s(8, "table");
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::vector<double> v(static_cast<std::size_t>(n));
        // For example, row 1 column 2 holds 10 * 1 + 2 = 12, so a wrong row or column shows up in
        // the value itself.
        for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = 10.0 * static_cast<double>(i) + k;
        // The final false turns off the same-time check. With it on, the three rows at 0.2 in the
        // lookup test would collapse into one and shift the expected indices.
        s.append(times[i], n, v.data(), false);
    }
    return s;
}

// A null row gives an empty vector, the same result as a row that holds no values, so check the
// size where that difference matters.
std::vector<double> rowValues(const Storage& s, int row) {
    const StateVector* v = s.getStateVector(row);
    return v ? v->getData().getVector() : std::vector<double>();
}

}  // namespace

// append returns the row count after the call, and each expected count builds on the calls before
// it, so the order of these statements matters.
TEST(StorageRows, AppendFormsAndTheDuplicateTimeRule) {
    Storage s;
    EXPECT_EQ(s.getName(), "UNKNOWN");
    const double a[] = {1, 2, 3};
    EXPECT_EQ(s.append(0.0, 3, a), 1);
    EXPECT_EQ(s.append(0.1, 0, nullptr), 2);  // an empty row is a row
    EXPECT_EQ(s.getSmallestNumberOfStates(), 0);
    EXPECT_EQ(s.append(0.2, -1, a), 2);       // refused
    const double b[] = {7, 8};
    EXPECT_EQ(s.append(0.1, 2, b), 2);        // same time as the last row: replaces it
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{7, 8}));
    EXPECT_EQ(s.append(0.1, 2, a, false), 3); // without the check: a new row
    SimTK::Vector v(3);
    v[0] = 4; v[1] = 5; v[2] = 6;
    EXPECT_EQ(s.append(0.3, v), 4);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{4, 5, 6}));
    // Replaces the three values just stored at 0.3 with one. The empty row at 0.1 was replaced
    // earlier, so the shortest row now has 1 value rather than 0.
    EXPECT_EQ(s.append(StateVector(0.3, 1, a)), 4);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{1}));
    EXPECT_EQ(s.getSmallestNumberOfStates(), 1);

    Storage other = makeStorage({0.3, 0.4}, 2);  // its first row has the last row's time
    // Two rows come in but the first replaces the row at 0.3, so the size goes from 4 to 4 + 2 - 1
    // = 5.
    EXPECT_EQ(s.append(other), 5);
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{0, 1}));
    EXPECT_EQ(s.getLastTime(), 0.4);

    EXPECT_EQ(s.reset(2), 2);
    EXPECT_EQ(s.getLastTime(), 0.1);
    s.setColumnLabels(makeLabels({"time", "x"}));
    // Drops the rows but keeps the labels. Lookups on the emptied storage then answer with -1 or
    // null.
    s.purge();
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.getColumnLabels().getSize(), 2);
    EXPECT_EQ(s.findIndex(1.0), -1);
    EXPECT_EQ(s.getStateVector(0), nullptr);
    EXPECT_EQ(s.getLastStateVector(), nullptr);
}

TEST(StorageRows, RowAccessCountsWhatItCopies) {
    Storage s = makeStorage({0.0, 0.5}, 3);
    // A short third row, so that requests can run past a row's end as well as past the last row.
    s.append(1.0, 1, std::vector<double>{99}.data());
    double values[5] = {-1, -1, -1, -1, -1};
    // Five values are asked of a row of three: the return is the number copied, and the rest of
    // the buffer keeps its -1.
    EXPECT_EQ(s.getData(1, 5, values), 3);
    EXPECT_EQ(values[2], 12);
    EXPECT_EQ(values[3], -1);
    EXPECT_EQ(s.getData(2, 2, values), 1);
    EXPECT_EQ(s.getData(3, 2, values), 0);
    EXPECT_EQ(s.getData(-1, 2, values), 0);
    double v = -1;
    EXPECT_EQ(s.getData(1, 2, v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(s.getData(2, 1, v), 0);
    double t = -1;
    EXPECT_TRUE(s.getTime(2, t));
    EXPECT_EQ(t, 1.0);
    EXPECT_FALSE(s.getTime(2, t, 1));  // that row has no column 1
    EXPECT_TRUE(s.getTime(1, t, 2));
    EXPECT_EQ(t, 0.5);
    EXPECT_FALSE(s.getTime(3, t));
    EXPECT_EQ(s.getFirstTime(), 0.0);
    EXPECT_EQ(s.getLastStateVector()->getTime(), 1.0);
    EXPECT_EQ(s.getSmallestNumberOfStates(), 1);

    // Rows handed out are the storage's own.
    const double y[] = {5, 6};
    s.getStateVector(0)->setStates(0.25, 2, y);
    EXPECT_EQ(rowValues(s, 0), (std::vector<double>{5, 6}));
    StateVector* row = s.getStateVector(1);
    // Source and destination overlap: the pointer starts at the second value of {10, 11, 12}. An
    // implementation that cleared or reallocated the row before copying would read lost data.
    row->setStates(row->getTime(), 2, row->getData().get() + 1);  // from its own values
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{11, 12}));
}

TEST(StorageRows, FindIndexIsTheRowAtOrBeforeTheTime) {
    const Storage s = makeStorage({0.0, 0.1, 0.2, 0.2, 0.2, 0.5, 1.0}, 1);
    struct Case {
        double t;
        int row;
    };
    // Times before the first row clamp to row 0, times after the last to row 6, and the repeated
    // 0.2 gives the last of its three rows, 4.
    const Case cases[] = {
        {-5.0, 0}, {0.0, 0}, {0.05, 0}, {0.1, 1}, {0.1999, 1}, {0.2, 4}, {0.3, 4},
        {0.5, 5}, {0.99, 5}, {1.0, 6}, {7.0, 6},
    };
    // In order, in reverse, and from every hint: the answer never depends on earlier calls.
    for (const Case& c : cases) EXPECT_EQ(s.findIndex(c.t), c.row) << c.t;
    for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i)
        EXPECT_EQ(s.findIndex(cases[i].t), cases[i].row) << cases[i].t;
    // The hints run from -1 to 8 while the rows are 0 to 6, so hints outside the storage are
    // covered too.
    for (int start = -1; start <= 8; ++start)
        for (const Case& c : cases) EXPECT_EQ(s.findIndex(start, c.t), c.row) << start << " " << c.t;

    // A long storage, walked in time order and sampled at random jumps.
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) times.push_back(0.01 * i);
    const Storage big = makeStorage(times, 0);
    // The 0.004 offset lies well inside the 0.01 spacing, so rounding cannot push a query into a
    // neighbouring row.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(big.findIndex(0.01 * i + 0.004), i);
    const int jumps[] = {3, 997, 500, 2, 999, 0, 640};
    // The query repeats the expression that built the row's time, so the two are equal bit for bit
    // and an exact match is fair.
    for (int j : jumps) EXPECT_EQ(big.findIndex(0.01 * j), j);
    EXPECT_EQ(Storage().findIndex(0.0), -1);
}

TEST(StorageRows, ColumnsByIndexAndByLabel) {
    Storage s = makeStorage({0.0, 1.0, 2.0}, 3);
    s.append(3.0, 1, std::vector<double>{30}.data());
    s.setColumnLabels(makeLabels({"time", "a", "b", "a"}));
    EXPECT_EQ(s.getStateIndex("a"), 0);
    // The second argument takes the search past the first "a" to the duplicate at index 2.
    EXPECT_EQ(s.getStateIndex("a", 1), 2);
    EXPECT_EQ(s.getStateIndex("b"), 1);
    EXPECT_EQ(s.getStateIndex("time"), -1);
    EXPECT_EQ(s.getStateIndex("zz"), -1);

    Array<double> times;
    EXPECT_EQ(s.getTimeColumn(times), 4);
    EXPECT_EQ(times.getVector(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(s.getTimeColumn(times, 2), 3);  // the last row has no column 2

    // NaN as the array's default cannot be mistaken for a stored value. The return counts the rows
    // that had the column, while the array keeps one entry per row and stays aligned with them.
    Array<double> column(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.getDataColumn(2, column), 3);
    ASSERT_EQ(column.getSize(), 4);
    EXPECT_EQ(column[1], 12);
    EXPECT_TRUE(std::isnan(column[3]));  // a row without the column gives the default
    EXPECT_EQ(s.getDataColumn("b", column), 3);
    EXPECT_EQ(column[2], 21);
    EXPECT_THROW(s.getDataColumn("zz", column), OpenSim::Exception);

    Array<double> values(0.0);
    for (double v : {-1.0, -2.0, -3.0, -4.0}) values.append(v);
    // Row 3 has no column 1, so its entry, -4, is ignored and the row does not grow. An array with
    // fewer entries than rows throws, as the call with two values shows.
    s.setDataColumn(1, values);
    EXPECT_EQ(rowValues(s, 2), (std::vector<double>{20, -3, 22}));
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{30}));
    values.setSize(2);
    EXPECT_THROW(s.setDataColumn(1, values), OpenSim::Exception);

    s.multiplyColumn(0, 0.5);
    EXPECT_EQ(rowValues(s, 1), (std::vector<double>{5, -2, 12}));
    EXPECT_EQ(rowValues(s, 3), (std::vector<double>{15}));
}

TEST(StorageRows, CopiesWholeAndSubRange) {
    Storage s = makeStorage({0.0, 1.0}, 4);
    s.append(2.0, 2, std::vector<double>{7, 8}.data());
    s.setColumnLabels(makeLabels({"time", "a", "b", "c", "d"}));
    s.setName("orig");
    s.setDescription("desc");
    s.setInDegrees(true);
    s.setStepInterval(3);

    const Storage full(s);
    EXPECT_EQ(full.getSize(), 3);
    EXPECT_EQ(rowValues(full, 2), (std::vector<double>{7, 8}));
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
        std::vector<std::string> labels;
        std::vector<double> row0, row2;
    };
    // Row 2 holds just {7, 8}: starting at column 1 leaves {8}, and starting at 2 leaves nothing,
    // yet the row and its time remain.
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
        // A negative start or a count of zero still copies the name, description and step
        // interval, but no labels and no rows.
        if (c.labels.empty()) {
            EXPECT_EQ(sub.getSize(), 0);
            continue;
        }
        ASSERT_EQ(sub.getSize(), 3);
        EXPECT_EQ(sub.getStateVector(2)->getTime(), 2.0);
        EXPECT_EQ(rowValues(sub, 0), c.row0);
        EXPECT_EQ(rowValues(sub, 2), c.row2);
    }
}

TEST(StorageRows, DataAtTimeInterpolatesAndExtrapolatesLinearly) {
    Storage s(4, "lin");
    for (double t : {0.0, 0.4, 1.0}) {
        // The first column is a line, which linear interpolation reproduces. The second is curved,
        // so its result reveals which two rows were used.
        const double v[] = {3 * t - 1, t * t};
        s.append(t, 2, v);
    }
    double v[2];
    ASSERT_EQ(s.getDataAtTime(0.1, 2, v), 2);
    EXPECT_NEAR(v[0], -0.7, 1e-15);
    // This gives 0.04, where the curve itself would be 0.01.
    EXPECT_NEAR(v[1], 0.1 * 0.16 / 0.4, 1e-15);   // chord of t^2 between 0 and 0.4
    s.getDataAtTime(0.7, 2, v);
    EXPECT_NEAR(v[1], 0.16 + 0.5 * (1 - 0.16), 1e-15);
    s.getDataAtTime(-1.0, 2, v);                   // before: the first two rows' line
    EXPECT_NEAR(v[0], -4.0, 1e-14);
    s.getDataAtTime(2.0, 2, v);                    // after: the last two rows' line
    // The slope is 0.84 / 0.6 = 1.4, so one unit past the last row gives 2.4.
    EXPECT_NEAR(v[1], 1.0 + (1.0 - 0.16) / 0.6, 1e-14);
    EXPECT_EQ(s.getDataAtTime(0.5, 1, v), 1);
    EXPECT_EQ(Storage().getDataAtTime(0.5, 2, v), 0);
}
