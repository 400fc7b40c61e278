// Reading and writing storage files: every real file of the data folder, the header variants
// that motion files use, the malformed cases, and the written format.
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::readText;
using torvane_test::TempDir;

namespace {

// Binary mode keeps the bytes as given, so the CRLF ends and NUL bytes that some cases need reach
// the file unchanged.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Splits at any white space, so tabs, runs of blanks and the CR of a CRLF end leave no trace; a
// blank line gives an empty list.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The file as plain text: the label words and the rows of words after "endheader".
struct FileText {
    // The words of the first line after "endheader" that is not blank, the time label included.
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> rows;
};

// A second, much simpler reader to hold Storage against. It passes through three states: header
// lines are skipped up to "endheader", the next line with words gives the labels, and each later
// line with words is a row.
FileText splitFile(const std::string& path) {
    std::istringstream in(readText(path));
    FileText f;
    std::string line;
    bool header = true, labels = false;
    while (std::getline(in, line)) {
        const std::vector<std::string> words = splitWords(line);
        if (header) {
            // Comparing words instead of the raw line lets "endheader" match with tabs or a CR
            // behind it.
            header = !(words.size() == 1 && words[0] == "endheader");
            // The search for labels starts on the very line that ends the header; that line itself
            // is passed over by the continue.
            labels = !header;
            continue;
        }
        if (words.empty()) continue;
        if (labels) {
            f.labels = words;
            labels = false;
        } else {
            f.rows.push_back(words);
        }
    }
    return f;
}

// Collects the .sto and .mot files from all levels of the data folder. The directory iterator
// promises no order, so callers must not rely on one.
std::vector<std::string> allStorageFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TORVANE_DATA)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".sto" || ext == ".mot"))
            files.push_back(entry.path().string());
    }
    return files;
}

using torvane_test::CoutCapture;

// Restores the process-wide number format after a test changes it.
struct PrecisionGuard {
    // The value is read when the guard is made, so the guard has to stand before the first
    // SetPrecision of the test. The destructor also runs when a failed ASSERT returns early.
    // Precision is the one setting it covers.
    int precision = IO::GetPrecision();
    ~PrecisionGuard() { IO::SetPrecision(precision); }
};

}  // namespace

TEST(StorageFiles, EveryDataFileReadsAsItsTextSays) {
    const std::vector<std::string> files = allStorageFiles();
    // Without a lower bound the loop below would pass on an empty or misplaced data folder.
    ASSERT_GE(files.size(), 9u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const FileText text = splitFile(path);
        Storage s(path);
        // This is an ASSERT because the loop below uses the row numbers of the storage to index
        // text.rows.
        ASSERT_EQ(s.getSize(), static_cast<int>(text.rows.size()));
        const Array<std::string>& labels = s.getColumnLabels();
        ASSERT_EQ(labels.getSize(), static_cast<int>(text.labels.size()));
        for (int j = 0; j < labels.getSize(); ++j) EXPECT_EQ(labels[j], text.labels[j]);
        for (int r = 0; r < s.getSize(); ++r) {
            const std::vector<std::string>& words = text.rows[r];
            const StateVector* row = s.getStateVector(r);
            ASSERT_NE(row, nullptr);
            // A StateVector keeps its time apart from its data, so a line of n words gives n - 1
            // values, and word k + 1 belongs to value k.
            ASSERT_EQ(row->getSize() + 1, static_cast<int>(words.size()));
            // The comparison is exact: Storage has to arrive at the same double as strtod for the
            // same word.
            ASSERT_EQ(row->getTime(), std::strtod(words[0].c_str(), nullptr)) << "row " << r;
            for (int k = 0; k < row->getSize(); ++k)
                ASSERT_EQ(row->getData()[k], std::strtod(words[k + 1].c_str(), nullptr))
                    << "row " << r << " column " << k;
        }
    }
}

TEST(StorageFiles, HeadersOfTheDataFiles) {
    struct Case {
        const char* file;
        const char* name;
        int rows;
        // Counted as in the file, with the time column.
        int columns;
        bool inDegrees;
        double lastTime;
        const char* lastLabel;
    };
    const Case cases[] = {
        {"arm26/arm26_InverseKinematics.mot", "Coordinates", 121, 3, true, 1.0, "r_elbow_flex"},
        {"arm26/std_arm26_InverseDynamics.sto", "Inverse Dynamics", 121, 3, false,
         0.99999939999998499, "r_elbow_flex_moment"},
        {"arm26/FilteredResults/arm26_InverseDynamics.sto", "Inverse Dynamics", 121, 3, false,
         0.99999940, "r_elbow_flex_moment"},
        {"models/double_pendulum_states.sto", "double_pendulum_states", 46, 5, false, 2.0,
         "q2_u"},
        {"models/double_pendum1sec.sto", "Results", 52, 5, true, 1.0, "/jointset/pin2/q2/speed"},
        {"models/pendulum_external_load.sto", "test_external_loads.sto", 3, 10, false, 2.0,
         "torqueZ"},
        {"subject01_walk/subject01_walk1_ik.mot", "Coordinates", 211, 24, true, 4.0,
         "lumbar_rotation"},
        {"subject01_walk/subject01_walk1_grf.mot", "subject01_walk1_grf.mot", 1501, 19, true,
         2.5, "1_ground_torque_z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Storage s(dataPath(c.file));
        EXPECT_EQ(s.getName(), c.name);
        EXPECT_EQ(s.getSize(), c.rows);
        // The time is no state: the 24 columns of the walking kinematics leave 23 states.
        EXPECT_EQ(s.getSmallestNumberOfStates(), c.columns - 1);
        EXPECT_EQ(s.isInDegrees(), c.inDegrees);
        EXPECT_EQ(s.getLastTime(), c.lastTime);
        EXPECT_EQ(s.getColumnLabels()[0], "time");
        EXPECT_EQ(s.getColumnLabels().getLast(), c.lastLabel);
    }
    // A few values read straight off the text of the files.
    Storage ik(dataPath("arm26/arm26_InverseKinematics.mot"));
    double v = 0;
    // The arguments are row and state, both from 0 and the time not counted, so this is the third
    // column of the fifth row. The call returns 1 when it found a value.
    ASSERT_EQ(ik.getData(4, 1, v), 1);
    EXPECT_EQ(v, 0.27576038);
    Storage grf(dataPath("subject01_walk/subject01_walk1_grf.mot"));
    ASSERT_EQ(grf.getData(1, 0, v), 1);
    EXPECT_EQ(v, 103.2043876);
    double t = 0;
    ASSERT_TRUE(grf.getTime(3, t));
    EXPECT_EQ(t, 0.005);
    Storage states(dataPath("models/double_pendulum_states.sto"));
    ASSERT_EQ(states.getData(45, 3, v), 1);
    EXPECT_EQ(v, 3.67718871);
}

TEST(StorageFiles, ReadWriteReadKeepsLabelsTimesAndValues) {
    TempDir dir;
    for (const std::string& path : allStorageFiles()) {
        SCOPED_TRACE(path);
        Storage a(path);
        // The same name serves for all files, so each round also writes over the copy of the round
        // before.
        const std::string copy = dir.file("copy.sto");
        ASSERT_TRUE(a.print(copy));
        Storage b(copy);
        EXPECT_EQ(b.getName(), a.getName());
        EXPECT_EQ(b.isInDegrees(), a.isInDegrees());
        ASSERT_EQ(b.getSize(), a.getSize());
        ASSERT_EQ(b.getColumnLabels(), a.getColumnLabels());
        // %16.8lf keeps 8 decimals: half a unit of the last one, plus the round-off of large values.
        for (int r = 0; r < a.getSize(); ++r) {
            const StateVector& x = *a.getStateVector(r);
            const StateVector& y = *b.getStateVector(r);
            // A time written with 8 decimals is off by at most 5e-9; the factor adds a little room
            // for rounding in the reading and in the subtraction.
            ASSERT_NEAR(y.getTime(), x.getTime(), 5e-9 * (1 + 1e-6));
            ASSERT_EQ(y.getSize(), x.getSize());
            for (int k = 0; k < x.getSize(); ++k)
                ASSERT_NEAR(y.getData()[k], x.getData()[k], 5e-9 + 1e-15 * std::fabs(x.getData()[k]));
        }
    }
}

TEST(StorageFiles, HighPrecisionWriteReadsBackExactly) {
    // It has to be made before SetPrecision below, so that later tests get the usual number of
    // decimals back.
    PrecisionGuard guard;
    TempDir dir;
    Storage s(16, "Exact");
    Array<std::string> labels("");
    labels.append("time");
    labels.append("a");
    labels.append("b");
    s.setColumnLabels(labels);
    for (int i = 0; i < 20; ++i) {
        // Thirds and reciprocals have no short decimal form, so decimals lost in writing would
        // show.
        const double v[2] = {std::sin(0.1 * i) / 3.0, -1.0 / (i + 7.0)};
        s.append(i / 3.0, 2, v);
    }
    IO::SetPrecision(20);
    ASSERT_TRUE(s.print(dir.file("exact.sto")));
    const std::string text = readText(dir.file("exact.sto"));
    // 20 decimals in 28-character fields.
    EXPECT_NE(text.find("\n      0.33333333333333331483\t"), std::string::npos) << text;
    Storage back(dir.file("exact.sto"));
    for (int r = 0; r < s.getSize(); ++r) {
        // The tolerance is smaller than the gap between neighbouring doubles at these sizes: the
        // nonzero values start near 0.03, where the gap is about 7e-18. So in effect the same
        // double has to come back.
        EXPECT_NEAR(back.getStateVector(r)->getTime(), s.getStateVector(r)->getTime(), 1e-19);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(back.getStateVector(r)->getData()[k], s.getStateVector(r)->getData()[k], 1e-19);
    }
}

TEST(StorageFiles, WrittenFormat) {
    TempDir dir;
    Storage s(4, "Inverse Dynamics");
    s.setDescription("Two lines\nof description");
    Array<std::string> labels("");
    for (const char* l : {"time", "q", "u"}) labels.append(l);
    s.setColumnLabels(labels);
    const double r0[] = {1.5, -2.0};
    const double r1[] = {0.125, 3.0, 99.0};  // a longer row: nColumns counts the shortest
    // Each row carries its own length, so rows of two and of three values can stand in one
    // storage.
    s.append(0.0, 2, r0);
    s.append(0.5, 3, r1);
    s.setInDegrees(true);
    ASSERT_TRUE(s.print(dir.file("f.sto")));
    // nColumns is 3: two states in the shortest row plus the time. Numbers fill 16 characters, 8
    // decimals plus a pad of 8, and are joined by tabs. The longer row is written whole, with its
    // fourth number beyond the last label.
    EXPECT_EQ(readText(dir.file("f.sto")),
              "Inverse Dynamics\nversion=1\nnRows=2\nnColumns=3\ninDegrees=yes\n"
              "Two lines\nof description\nendheader\ntime\tq\tu\n"
              "      0.00000000\t      1.50000000\t     -2.00000000\n"
              "      0.50000000\t      0.12500000\t      3.00000000\t     99.00000000\n");

    // No labels: time, state_0, ...; no description: nothing between the counts and endheader.
    Storage bare(4, "bare");
    bare.append(1.0, 2, r0);
    ASSERT_TRUE(bare.print(dir.file("g.sto")));
    // The made-up labels count the states from 0 and follow the time label.
    EXPECT_EQ(readText(dir.file("g.sto")),
              "bare\nversion=1\nnRows=1\nnColumns=3\ninDegrees=no\nendheader\n"
              "time\tstate_0\tstate_1\n      1.00000000\t      1.50000000\t     -2.00000000\n");

    // Mode "a" adds to what the file held.
    const std::string once = readText(dir.file("g.sto"));
    ASSERT_TRUE(bare.print(dir.file("g.sto"), "a"));
    // The whole text, header included, is there twice; appending does not merge the rows into the
    // first table.
    EXPECT_EQ(readText(dir.file("g.sto")), once + once);

    // The SIMM block sits between the counts and the description, and reads back.
    Storage motion(4, "motion");
    motion.setColumnLabels(labels);
    motion.setDescription("desc");
    motion.append(0.0, 2, r0);
    // The length given is 2, so the third number of r1 is not taken, and all rows of this storage
    // have the same length.
    motion.append(0.5, 2, r1);
    motion.setWriteSIMMHeader(true);
    ASSERT_TRUE(motion.print(dir.file("simm.mot"), "w", "# made by a test"));
    const std::string simm = readText(dir.file("simm.mot"));
    // The caller's comment line opens the block. datacolumns counts the time column, and range
    // holds the first and last time in the same 16-character fields as the rows.
    EXPECT_NE(simm.find("inDegrees=no\n# made by a test\nname motion\ndatacolumns 3\n"
                        "datarows 2\notherdata 1\nrange       0.00000000       0.50000000\n"
                        "desc\nendheader\n"),
              std::string::npos)
        << simm;
    Storage simmBack(dir.file("simm.mot"));
    EXPECT_EQ(simmBack.getName(), "motion");
    EXPECT_EQ(simmBack.getSize(), 2);
    // A .mot file without a mark for its angles is read as degrees, so the "inDegrees=no" written
    // in the header must win over the extension.
    EXPECT_FALSE(simmBack.isInDegrees());

    // An empty storage reads back as an empty storage with its labels.
    Storage empty(4, "empty");
    empty.setColumnLabels(labels);
    ASSERT_TRUE(empty.print(dir.file("e.sto")));
    // With nRows=0 the labels are the last line of the file, and that must not be taken for a file
    // cut short.
    Storage e(dir.file("e.sto"));
    EXPECT_EQ(e.getSize(), 0);
    EXPECT_EQ(e.getColumnLabels(), labels);
}

TEST(StorageFiles, NumbersAreWrittenExactlyAsIOFormatsThem) {
    // Ties, values that round to a signed zero, huge and tiny magnitudes, non-finite values.
    const double values[] = {0.125, -0.125, 2.5, 0.375, 1e-10, -1e-10, -0.0, 123456789.987654321,
                             1e22, -3.0e15, 5e-324, 0.1, 2.0 / 3.0, 1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    const int n = static_cast<int>(std::size(values));
    // One setting of the process-wide number format: decimals, padding, and the two switches for
    // scientific and %g style.
    struct Format {
        int precision, pad;
        bool scientific, gFormat;
    };
    const Format formats[] = {{8, 8, false, false}, {2, 8, false, false}, {20, 8, false, false},
                              {0, 8, false, false}, {5, -1, false, false}, {6, 8, true, false},
                              {8, 8, false, true}};
    TempDir dir;
    Storage s(2, "fmt");
    // All values go into one row, so a single line of the file shows each of them in the format
    // under test.
    s.append(0.0, n, values);
    // Both settings are read before the loop changes them, and are put back after it; the two
    // switches go back to false.
    const int precision = IO::GetPrecision(), pad = IO::GetDigitsPad();
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.precision) + "/" + std::to_string(f.pad));
        IO::SetPrecision(f.precision);
        IO::SetDigitsPad(f.pad);
        IO::SetScientific(f.scientific);
        IO::SetGFormatForDoubleOutput(f.gFormat);
        // The line expected is put together with FormatDouble itself: the time first, then a tab
        // before each value. The test thus ties the table writer to that function, whatever the
        // format.
        std::string expected = IO::FormatDouble(0.0);
        for (double v : values) expected += "\t" + IO::FormatDouble(v);
        ASSERT_TRUE(s.print(dir.file("fmt.sto")));
        const std::string text = readText(dir.file("fmt.sto"));
        // The search starts before the final newline, so it finds the one that ends the line
        // above. In "a\nbc\n", of size 5, it starts at 3, finds 1, and the last line begins at 2.
        const auto lastLine = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_EQ(text.substr(lastLine), expected + "\n");
    }
    IO::SetPrecision(precision);
    IO::SetDigitsPad(pad);
    IO::SetScientific(false);
    IO::SetGFormatForDoubleOutput(false);
}

TEST(StorageFiles, PrintIntoAMissingFolderFailsWithoutThrowing) {
    TempDir dir;
    Storage s(4, "x");
    const double v[] = {1.0};
    s.append(0.0, 1, v);
    CoutCapture out;
    // Failure is told by the return value, and the line on standard output has to name the file.
    EXPECT_FALSE(s.print(dir.file("no/such/folder/x.sto")));
    EXPECT_NE(out.text().find("x.sto"), std::string::npos);
}

TEST(StorageFiles, PrintResultResamplesLinearlyAtMultiplesOfTheStep) {
    TempDir dir;
    Storage s(8, "Lin");
    // Non-uniform rows of a linear function of time: linear interpolation reproduces it.
    const double times[] = {0.0, 0.13, 0.2, 0.61, 0.95};
    for (double t : times) {
        const double v[] = {2.0 * t + 1.0, -t};
        s.append(t, 2, v);
    }
    // The file name is made of the second argument and the extension, inside the given folder; the
    // 0.1 is the time step of the rows written.
    Storage::printResult(&s, "Lin_tag", dir.path(), 0.1, ".sto");
    Storage r(dir.file("Lin_tag.sto"));
    // ComputeNumberOfSteps(0, 0.95, 0.1): floor 9, 0.9 < 0.95 - 0.001 so 9 + 2 rows, the last
    // at 1.0, beyond the data (extrapolated).
    ASSERT_EQ(r.getSize(), 11);
    for (int i = 0; i < r.getSize(); ++i) {
        const double t = i * 0.1;
        double rt = 0, a = 0, b = 0;
        ASSERT_TRUE(r.getTime(i, rt));
        // The rows lie at multiples of the step from 0, and the tolerance is the rounding of 8
        // written decimals.
        EXPECT_NEAR(rt, t, 5e-9);
        r.getData(i, 0, a);
        r.getData(i, 1, b);
        // The last row checks the extrapolation as well: at t = 1.0 the line through the rows at
        // 0.61 and 0.95 gives 3 and -1.
        EXPECT_NEAR(a, 2.0 * t + 1.0, 5e-9);
        EXPECT_NEAR(b, -t, 5e-9);
    }
    // dT <= 0 writes the rows as they are; a null storage writes nothing.
    Storage::printResult(&s, "Raw", dir.path(), -1, ".mot");
    // These are the five rows appended above, at their own uneven times.
    EXPECT_EQ(Storage(dir.file("Raw.mot")).getSize(), 5);
    Storage::printResult(nullptr, "None", dir.path(), -1, ".sto");
    EXPECT_FALSE(std::filesystem::exists(dir.file("None.sto")));
}

TEST(StorageFiles, APrintedResultHeadedAnotherWayIsTheFileOfARenamedCopyWithoutDescription) {
    TempDir dir;
    Storage s(4, "Own name");
    s.setDescription("A description\nof two lines");
    Array<std::string> labels("");
    for (const char* label : {"time", "a", "b"}) labels.append(label);
    s.setColumnLabels(labels);
    for (double t : {0.0, 0.5, 1.0}) {
        const double v[] = {t, -2.0 * t};
        s.append(t, 2, v);
    }
    // The SIMM block carries a name of its own, so the heading has to be right with and without
    // it.
    for (bool simm : {false, true}) {
        s.setWriteSIMMHeader(simm);
        // The copy is taken after the SIMM switch is set, so both storages write the same kind of
        // header. Only its name and description are then changed.
        Storage copy(s);
        copy.setName("Heading");
        copy.setDescription("");
        Storage::printResult(&copy, "copy", dir.path(), -1, ".sto");
        // The heading goes inside the file and the next argument names the file, so the two can
        // differ.
        Storage::printResultHeaded(&s, "Heading", "headed", dir.path(), -1, ".sto");
        EXPECT_EQ(readText(dir.file("headed.sto")), readText(dir.file("copy.sto"))) << "SIMM header " << simm;
        // With a positive step the result is resampled first; the heading must come through that
        // path too. copy.sto is written again with the same step for the comparison.
        Storage::printResultHeaded(&s, "Heading", "resampled", dir.path(), 0.25, ".sto");
        Storage::printResult(&copy, "copy", dir.path(), 0.25, ".sto");
        EXPECT_EQ(readText(dir.file("resampled.sto")), readText(dir.file("copy.sto"))) << "SIMM header " << simm;
    }
    // The source keeps its own name and description: the other heading applies to the file written
    // and not to the storage.
    EXPECT_EQ(s.getName(), "Own name");
    EXPECT_EQ(s.getDescription(), "A description\nof two lines");
    Storage::printResultHeaded(nullptr, "Heading", "None", dir.path(), -1, ".sto");
    EXPECT_FALSE(std::filesystem::exists(dir.file("None.sto")));
}

TEST(StorageFiles, HeaderVariantsOfMotionFiles) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* ext;  // a .mot without degree marks is in degrees
        const char* text;
        const char* name;
        bool inDegrees;
        std::vector<std::string> labels;
        // The times expected after reading, wherever the time column stood in the file, and also
        // when it had none.
        std::vector<double> times;
        std::vector<double> firstValues;  // data values of row 0
    };
    // A time column found further right is moved to the front: "10 0.0 20" under "knee time hip"
    // becomes time 0 with the values 10 and 20. Without one, the times are spread evenly over the
    // range: 1.0 to 2.0 in three rows is a step of 0.5, giving 1.0, 1.5 and 2.0.
    const Case cases[] = {
        {"keys with spaces, description, no version (.sto radians)", ".sto",
         "Walk\nnRows 2\nnColumns\t3\nsome free text = with equals\n\nendheader\n"
         "time a b\n0 1 2\n0.5 3 4\n",
         "Walk", false, {"time", "a", "b"}, {0.0, 0.5}, {1, 2}},
        {"CRLF line ends, trailing tabs, labels padded with spaces", ".sto",
         "Crlf\t\t\r\nversion=1\t\r\nnRows=2\t\t\r\nnColumns=2\t\r\ninDegrees=yes\t\r\n"
         "endheader\t\t\r\n  time  \t  x \t\r\n0.1\t7\t\t\r\n0.2\t8\t\r\n",
         "Crlf", true, {"time", "x"}, {0.1, 0.2}, {7}},
        {"Angles are in radians.", ".mot",
         "R\nnRows=1\nnColumns=2\nAngles are in radians.\nendheader\ntime\tq\n1 2\n",
         "R", false, {"time", "q"}, {1.0}, {2}},
        {"SIMM header, time column not first", ".mot",
         "name simm_motion\ndatacolumns 3\ndatarows 2\notherdata 1\nrange 0 1\nendheader\n"
         "knee time hip\n10 0.0 20\n11 1.0 21\n",
         "simm_motion", true, {"time", "knee", "hip"}, {0.0, 1.0}, {10, 20}},
        {"SIMM header without a time column: times from the range", ".mot",
         "name ranged\ndatacolumns 2\ndatarows 3\nrange 1.0 2.0\nendheader\nknee hip\n"
         "10 20\n11 21\n12 22\n",
         "ranged", true, {"time", "knee", "hip"}, {1.0, 1.5, 2.0}, {10, 20}},
        {"numbers in other spellings", ".sto",
         "N\nnRows=2\nnColumns=2\nendheader\ntime v\n+1.0 -inf\n2 1e-3\n",
         "N", false, {"time", "v"}, {1.0, 2.0}, {-HUGE_VAL}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extension is part of the case, since it decides the unit of the angles when the
        // header does not.
        const std::string path = dir.file("case" + std::to_string(i++) + c.ext);
        writeText(path, c.text);
        CoutCapture out;
        Storage s(path);
        // These variants count as regular input, so reading them prints no warning.
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(s.getName(), c.name);
        EXPECT_EQ(s.isInDegrees(), c.inDegrees);
        ASSERT_EQ(s.getColumnLabels().getSize(), static_cast<int>(c.labels.size()));
        for (std::size_t j = 0; j < c.labels.size(); ++j)
            EXPECT_EQ(s.getColumnLabels()[static_cast<int>(j)], c.labels[j]);
        ASSERT_EQ(s.getSize(), static_cast<int>(c.times.size()));
        for (int r = 0; r < s.getSize(); ++r) EXPECT_DOUBLE_EQ(s.getStateVector(r)->getTime(), c.times[r]);
        const StateVector& row0 = *s.getStateVector(0);
        // The number of values is checked before they are compared, because firstValues is indexed
        // with the row's own length.
        ASSERT_EQ(row0.getSize(), static_cast<int>(c.firstValues.size()));
        for (int k = 0; k < row0.getSize(); ++k) EXPECT_EQ(row0.getData()[k], c.firstValues[k]);
    }
}

TEST(StorageFiles, LabelCountDifferentFromColumnsIsAcceptedWithOneWarning) {
    TempDir dir;
    const std::string path = dir.file("labels.sto");
    // The header and the rows agree on three columns, and just the labels are one short.
    writeText(path, "L\nnRows=2\nnColumns=3\nendheader\ntime\ta\n0 1 2\n1 3 4\n");
    CoutCapture out;
    Storage s(path);
    EXPECT_EQ(out.count("WARNING: "), 1) << out.text();
    EXPECT_NE(out.text().find("labels.sto"), std::string::npos);
    EXPECT_EQ(s.getColumnLabels().getSize(), 2);
    // The rows decide the number of states, so both values stay although the second has no label.
    EXPECT_EQ(s.getSmallestNumberOfStates(), 2);
}

TEST(StorageFiles, ReadHeadersOnlyKeepsLabelsAndNoRows) {
    // The second argument stops the reading after the labels, so the 211 rows of this file are not
    // loaded.
    Storage s(dataPath("subject01_walk/subject01_walk1_ik.mot"), true);
    EXPECT_EQ(s.getSize(), 0);
    EXPECT_EQ(s.getColumnLabels().getSize(), 24);
    EXPECT_EQ(s.getName(), "Coordinates");
}

TEST(StorageFiles, MalformedFilesNameTheFileAndTheLine) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* text;  // null: the file does not exist
        const char* place; // text the message must hold besides the file name
    };
    const char* head = "Bad\nversion=1\nnRows=3\nnColumns=3\nendheader\ntime\ta\tb\n";
    const std::string h(head);
    const std::string shortRow = h + "0 1 2\n0.1 1\n0.2 1 2\n";
    const std::string longRow = h + "0 1 2\n0.1 1 2\n0.2 1 2 3\n";
    const std::string notNumber = h + "0 1 2\n0.1 1 2x\n0.2 1 2\n";
    const std::string word = h + "0 1 2\n0.1 1 abc\n0.2 1 2\n";
    const std::string fewRows = h + "0 1 2\n0.1 1 2\n\n";
    const std::string nanTime = h + "0 1 2\nnan 1 2\n0.2 1 2\n";
    // The cases hold bare pointers into the strings above, so those strings have to outlive the
    // loop. Columns are counted from 1 with the time: in "0.1 1 2x" the bad word is column 3.
    const Case cases[] = {
        {"a row with fewer numbers", shortRow.c_str(), "line 8:"},
        {"a row with more numbers", longRow.c_str(), "line 9:"},
        {"a number with trailing letters", notNumber.c_str(), "line 8, column 3"},
        {"a word among the numbers", word.c_str(), "line 8, column 3"},
        {"fewer data lines than nRows", fewRows.c_str(), "line 9 after 2 of 3"},
        {"a time that is not a number", nanTime.c_str(), "line 8:"},
        {"no endheader", "Bad\nnRows=1\nnColumns=2\ntime\ta\n0 1\n", "endheader"},
        {"no row count", "Bad\nnColumns=2\nendheader\ntime\ta\n0 1\n", "nRows"},
        {"no column count", "Bad\nnRows=1\nendheader\ntime\ta\n0 1\n", "nColumns"},
        {"an unreadable row count", "Bad\nnRows=many\nnColumns=2\nendheader\ntime a\n0 1\n",
         "line 2"},
        {"no line of labels", "Bad\nnRows=2\nnColumns=2\nendheader\n0 1\n0.1 2\n", "line 5"},
        {"nothing after the header", "Bad\nnRows=1\nnColumns=2\nendheader\n", "line 4"},
        {"no time column", "Bad\nnRows=1\nnColumns=2\nendheader\nknee\thip\n0 1\n", "time"},
        {"an empty file", "", "empty"},
        {"a file of blank lines", "\n \r\n\t\n", "empty"},
        {"a missing file", nullptr, "cannot read file"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad" + std::to_string(i++) + ".sto");
        // A null text leaves the path without a file, while an empty text makes an empty file; the
        // two must give different messages.
        if (c.text) writeText(path, c.text);
        try {
            Storage s(path);
            ADD_FAILURE() << "no exception";
        } catch (const OpenSim::Exception& e) {
            const std::string msg = e.getMessage();
            EXPECT_NE(msg.find(path), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.place), std::string::npos) << msg;
            // Searching backwards from position 0 can match at the very start alone, so this
            // checks that the message begins with "Storage".
            EXPECT_EQ(msg.rfind("Storage", 0), 0u) << msg;
        }
    }
}

// A NUL byte ended the number before it: "-0.036\0 57365" was read as -0.036.
TEST(StorageFiles, AControlCharacterInsideANumberIsAnErrorThatShowsIt) {
    TempDir dir;
    // Built by length, since a string literal converted to std::string would end at its first NUL.
    const std::string nul(1, '\0');
    struct Case {
        // Each case pairs the raw word with its spelling in the message, where the control
        // character appears as a backslash, an x and two hex digits.
        std::string number, shown;
    } cases[] = {{"-0.036" + nul, "\"-0.036\\x00\""}, {"1.5\x01", "\"1.5\\x01\""}, {"2" + nul + "5", "\"2\\x005\""}};
    for (const Case& c : cases) {
        const std::string path = dir.file("nul.sto");
        writeText(path, "x\nversion=1\nnRows=2\nnColumns=3\nendheader\ntime\ta\tb\n0\t" + c.number + " 57365\n1\t2\t3\n");
        // It stays empty if nothing is thrown, and then the search below fails as it should.
        std::string message;
        try {
            Storage s(path);
        } catch (const OpenSim::Exception& e) {
            message = e.getMessage();
        }
        SCOPED_TRACE(message);
        EXPECT_NE(message.find("file \"" + path + "\", line 7, column 2: " + c.shown +
                               " is not a number (it holds a character that belongs in no number)."),
                  std::string::npos);
    }
}

// Counts in a header used to be trusted for memory: nRows=2147483647 reserved 86 GB and
// nColumns=2147483647 17 GB before a row was read (std::bad_alloc, or the machine swapping).
// What the file can hold bounds both; the rows actually read decide the rest. The child runs
// with 2 GB of address space (not under AddressSanitizer, which reserves far more for itself).
TEST(StorageFilesDeathTest, HeaderCountsReserveNoMoreThanTheFileCanHold) {
    TempDir dir;
    const std::string manyRows = dir.file("rows.sto");
    const std::string manyColumns = dir.file("columns.sto");
    writeText(manyRows, "Huge\nnRows=2147483647\nnColumns=3\nendheader\ntime\ta\tb\n0 1 2\n0.1 1 2\n");
    writeText(manyColumns, "Huge\nnRows=2\nnColumns=2147483647\nendheader\ntime\ta\tb\n0 1 2\n0.1 1 2\n");
    // Runs in the child process of EXPECT_EXIT, so the memory limit set here does not touch the
    // test program itself.
    auto readBoth = [&] {
#if !TORVANE_TEST_UNDER_ASAN
        rlimit limit;
        // The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
        limit.rlim_cur = limit.rlim_max = rlim_t(2) << 30;
        setrlimit(RLIMIT_AS, &limit);
#endif
        const std::string rows = torvane_test::messageOf([&] { Storage s(manyRows); });
        const std::string columns = torvane_test::messageOf([&] { Storage s(manyColumns); });
        const bool ok = rows.find("file \"" + manyRows + "\" ends at line 7 after 2 of 2147483647 data rows") !=
                            std::string::npos &&
                        columns.find("file \"" + manyColumns + "\", line 6: 3 numbers where nColumns gives 2147483647") !=
                            std::string::npos;
        // On failure the two messages go to standard error, the channel a death test captures from
        // its child.
        if (!ok) std::cerr << rows << "\n" << columns << std::endl;
        // The result travels in the exit code. _Exit ends the child at once, without running exit
        // handlers or the destructors of static objects.
        std::_Exit(ok ? 0 : 1);
    };
    // The empty pattern accepts whatever the child wrote to standard error, so the exit code alone
    // decides.
    EXPECT_EXIT(readBoth(), ::testing::ExitedWithCode(0), "");
}

TEST(StorageFiles, TheHeadersFreeTextIsKeptAsReadAndNeverWritten) {
    const std::string text =
        "Coordinates\n\nversion=1\nnRows=2\nnColumns=2\nThe knee, filmed at 100 Hz.\r\n\n  Second line.  \n"
        "inDegrees=yes\n \nendheader\ntime\tknee\n0\t1\n0.01\t2\n";
    const Storage read = Storage::fromFileContent(text, "knee.mot");
    // The lines with keys are taken out, as are the blank lines before and after the free text.
    // The blank line within it and the spaces around "Second line." stay, and the CR is dropped.
    EXPECT_EQ(read.getHeaderText(), "The knee, filmed at 100 Hz.\n\n  Second line.  \n");
    EXPECT_EQ(read.getDescription(), "");
    // A copied storage carries the text along.
    EXPECT_EQ(Storage(read).getHeaderText(), read.getHeaderText());
    EXPECT_EQ(Storage::fromFileContent("t\nnRows=1\nnColumns=2\nendheader\ntime\tq\n0\t1\n", "q.sto").getHeaderText(), "");
    TempDir dir;
    ASSERT_TRUE(read.print(dir.file("again.mot")));
    // The free text is kept apart from the description, which is empty here, so printing has
    // nothing to put in its place.
    EXPECT_EQ(readText(dir.file("again.mot")).find("filmed"), std::string::npos);
}

// Tables are written with IO::ToCharsFixed, which must write what std::to_chars writes: the
// exact binary value rounded half to even. Ties, values a unit in the last place beside them,
// signed zeros, the largest values of its short way and random values of every size.
TEST(StorageFiles, FixedNumbersAreWrittenAsToCharsWritesThem) {
    std::vector<std::pair<double, int>> cases;
    for (int p = 0; p <= 20; ++p)
        for (double v : {0.0, -0.0, 1e-300, -1e-300, 0.5, 1.5, 2.5, -2.5, 0.125, -0.375, 1e15, 4.6e18, 9.2e18, 1e19,
                         123456789.123456789, -0.000000005, 0.000000015})
            cases.emplace_back(v, p);
    for (int p = 0; p <= 15; ++p)
        for (int k = -2000; k <= 2000; ++k) {
            // A tie lies halfway between two results of p decimals. With p = 1 and k = 2 it is
            // 0.25, which rounds to the even 0.2, while the next double above it must give 0.3.
            // Where the quotient is not exact in binary, the value still lies very close to the
            // halfway point.
            const double tie = (k + 0.5) / std::pow(10.0, p);
            // Eighths are exact in binary, so they give true ties: 0.125 with two decimals has to
            // become 0.12.
            for (double v : {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300), k / 8.0})
                cases.emplace_back(v, p);
        }
    // The fixed seed gives the same sequence of generator output on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-12, 14), precision(0, 20);
    for (int i = 0; i < 200000; ++i) cases.emplace_back(unit(random) * std::pow(10.0, exponent(random)), precision(random));
    int wrong = 0;
    for (const auto& [v, p] : cases) {
        // There is ample room: the longest result, 1e19 with 20 decimals, takes 20 digits, a point
        // and 20 more, 41 characters.
        char ours[400], theirs[400];
        // The return value points just past the last character. The text is compared by length,
        // without relying on a terminating zero.
        const char* end = IO::ToCharsFixed(ours, ours + sizeof ours, v, p);
        const auto expected = std::to_chars(theirs, theirs + sizeof theirs, v, std::chars_format::fixed, p);
        ASSERT_EQ(expected.ec, std::errc());
        const std::string a = end ? std::string(ours, static_cast<std::size_t>(end - ours)) : "(none)";
        const std::string b(theirs, static_cast<std::size_t>(expected.ptr - theirs));
        // The count goes up for each mismatch, but only the first five are reported one by one, so
        // a broken writer does not flood the log.
        if (a != b && ++wrong <= 5) ADD_FAILURE() << "value " << IO::FormatRoundTrip(v) << ", precision " << p << ": " << a << " instead of " << b;
    }
    EXPECT_EQ(wrong, 0);
    char small[4];
    // "12.50" needs five characters and the buffer has four, so the answer is a null pointer.
    EXPECT_EQ(IO::ToCharsFixed(small, small + sizeof small, 12.5, 2), nullptr) << "no room: nothing claimed written";
}

// A written file is an ordinary file: readable as the process's umask allows (not only by its
// owner, as its temporary file was made), with nothing left beside it; a file written again is
// replaced whole.
TEST(StorageFiles, AWrittenFileHasTheUmasksPermissionsAndReplacesTheOldOne) {
    TempDir dir;
    const std::string file = dir.file("written.sto");
    // A new file starts from 0666 and loses the bits of the mask: 022 gives 0644, 077 gives 0600
    // and 002 gives 0664. The later rounds write over the file of the round before, so its old
    // permissions must not survive.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        // The mask belongs to the whole process. It is put back right after the write, before any
        // check could leave the test.
        const mode_t saved = ::umask(mask);
        IO::WriteFileAtomically(file, [&](std::ostream& out) { out << "mask " << mask << "\n"; });
        ::umask(saved);
        // Both sides write the mask in decimal, so 022 appears as "mask 18". An exact match also
        // shows that nothing of the previous content is left.
        EXPECT_EQ(readText(file), "mask " + std::to_string(mask) + "\n");
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
    // After three writes the folder holds a single entry, the file itself, so no temporary file
    // was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
