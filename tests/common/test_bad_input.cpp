// Bad input to the common layer: each case once made the library crash, hang or fail with a
// message that did not say what was wrong; now each is an Exception naming the culprit.
#include <gtest/gtest.h>

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Function.h>
#include <OpenSim/Common/GCVSpline.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Common/XmlFile.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::TempDir;

namespace {

using torvane_test::messageOf;

}  // namespace

TEST(BadInput, AStorageFileThatIsAFolderIsNamed) {
    TempDir dir;
    const std::string message = messageOf([&] { Storage s(dir.path()); });
    EXPECT_NE(message.find(dir.path()), std::string::npos) << message;
    EXPECT_NE(message.find("folder"), std::string::npos) << message;
}

// Two knots as close as rounding over the whole span used to send the spline fitter into a
// loop that never ended.
TEST(BadInput, KnotsTooCloseTogetherForTheSplineFitterAreRefused) {
    const double x[] = {-1e-12, 0.0, 1e-12, 1e6, 2e6};
    const double y[] = {1, 1, 2, 1, 0};
    std::string message = messageOf([&] { GCVSpline(3, 5, x, y, "knee_angle_r"); });
    EXPECT_NE(message.find("knee_angle_r"), std::string::npos) << message;
    EXPECT_NE(message.find("too close"), std::string::npos) << message;

    Storage s(8, "gap");
    Array<std::string> labels;
    labels.append("time");
    labels.append("q");
    s.setColumnLabels(labels);
    for (int i = 0; i < 5; ++i) s.append(x[i], 1, &y[i]);
    message = messageOf([&] { s.lowpassIIR(6.0); });
    EXPECT_NE(message.find("\"gap\""), std::string::npos) << message;
    EXPECT_NE(message.find("too close"), std::string::npos) << message;
}

// A non-finite number in a function read from a file used to surface only later, as a NaN
// mass matrix or pose, without the file.
TEST(BadInput, NonFiniteNumbersInAFunctionNameTheFunctionTheElementAndTheFile) {
    const struct {
        const char* xml;
        const char* element;
    } cases[] = {
        {"<Constant name=\"c\"><value> nan </value></Constant>", "<value>"},
        {"<LinearFunction name=\"c\"><coefficients> 1 nan </coefficients></LinearFunction>", "<coefficients>"},
        {"<PolynomialFunction name=\"c\"><coefficients> 1 -inf 2 </coefficients></PolynomialFunction>",
         "<coefficients>"},
        {"<MultiplierFunction name=\"c\"><function><Constant><value>1</value></Constant></function>"
         "<scale> NaN </scale></MultiplierFunction>",
         "<scale>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto doc = XmlFile::fromText(c.xml, "leg.osim", "model file", "Test");
        const std::string message = messageOf([&] {
            std::unique_ptr<Function> f(Function::makeFunctionFromElement(doc->root(), "leg.osim"));
        });
        EXPECT_NE(message.find("\"leg.osim\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.element), std::string::npos) << message;
        EXPECT_NE(message.find("not a finite number"), std::string::npos) << message;
    }
    const auto good = XmlFile::fromText("<LinearFunction name=\"c\"><coefficients> 2 -1e300 </coefficients></LinearFunction>",
                                        "leg.osim", "model file", "Test");
    std::unique_ptr<Function> f(Function::makeFunctionFromElement(good->root(), "leg.osim"));
    EXPECT_EQ(f->evaluate(0, 0.5), 1.0 - 1e300);
}

// A result that cannot be written, here because the file system refuses more than a few bytes
// (in a child process), fails the run and leaves the earlier result as it was, with no
// half-written or temporary file beside it.
TEST(BadInputDeathTest, AResultThatCannotBeWrittenIsAnExceptionAndKeepsTheEarlierFile) {
    TempDir dir;
    Storage table(4, "table");
    Array<std::string> labels;
    labels.append("time");
    labels.append("q");
    table.setColumnLabels(labels);
    for (int i = 0; i < 200; ++i) {
        const double q = 0.001 * i;
        table.append(0.01 * i, 1, &q);
    }
    const std::string good = "earlier result\n";
    std::ofstream(dir.file("r_q.sto")) << good;
    auto printWithLittleRoom = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 512;
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            torvane_test::CoutCapture quiet;
            Storage::printResult(&table, "r_q", dir.path(), -1.0, ".sto");
        } catch (const Exception& e) {
            std::exit(e.getMessage().find(dir.file("r_q.sto")) != std::string::npos ? 3 : 4);
        }
        std::exit(0);
    };
    EXPECT_EXIT(printWithLittleRoom(), ::testing::ExitedWithCode(3), "");
    std::ifstream in(dir.file("r_q.sto"));
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), good);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// What an XML file may not hold is refused with its place, whether the parser itself stops at it
// (a cut-off file, a mismatched tag) or lets it pass and the reader's own checks find it (NUL
// bytes, control characters, bytes that are not UTF-8, DOCTYPEs, deep nesting, a second root,
// duplicate attributes, '<' in an attribute, undefined entities).
TEST(BadInput, XmlThatIsNotWellFormedIsRefusedWithItsPlace) {
    TempDir dir;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    std::vector<std::pair<std::string, std::string>> cases;  // text, what the message says
    for (std::size_t n = 1; n < declaration.size(); ++n) cases.emplace_back(declaration.substr(0, n), "at line 1");
    std::string nested = declaration + "\n<OpenSimDocument>";
    for (int i = 0; i < 1000; ++i) nested += "<a x=\"1>2\">";
    for (int i = 0; i < 1000; ++i) nested += "</a>";
    nested += "</OpenSimDocument>";
    cases.insert(cases.end(), {
        {declaration + "\n<a name=\"x", "unclosed token at line 2"},
        {declaration + "\n<a name=\"x\"/>", ""},  // well-formed
        {declaration + "\n<a>" + std::string(1, '\0') + "</a>", "holds a NUL byte at line 2, column 4"},
        {std::string("<a/>") + '\0', "holds a NUL byte at line 1, column 5"},
        {"<a>\n  <b>\x01</b></a>", "holds the control character U+0001 at line 2, column 6"},
        {"<a><b></a>", "mismatched tag at line 1, column 9"},
        {"<a y='<'/>", "'<' inside an attribute value at line 1, column 7"},
        {"<a y='1' y='2'/>", "duplicate attribute \"y\" at line 1, column 10"},
        {"<a>\n<b>&nbsp;</b></a>", "a reference to an undefined entity at line 2, column 4"},
        {"<a y='&#1;'/>", "a reference to an undefined entity at line 1"},
        {"", "no element found at line 1, column 1"},
        {nested, "nests its elements more than 1000 levels deep at line 2"},
        {"<a><!-- <b><b> --><![CDATA[<b>]]><c y='&lt;' /><c/></a>", ""},
        {"<a/><b/>", "junk after document element (a second root element) at line 1, column 6"},
        {"<a/>\nabc", "junk after document element (text outside the root) at line 2, column 1"},
        {"<a>caf\xc3\xa9</a>", ""},
        {"<a>caf\xe9</a>", "holds bytes that are not UTF-8 at line 1, column 7"},
        {"<a>\xed\xa0\x80</a>", "holds bytes that are not UTF-8 at line 1, column 4"},  // a surrogate
        {std::string("\xff\xfe<\0a\0/\0>\0", 10), "is encoded in UTF-16 or UTF-32; save it as UTF-8"},
        // Another declared encoding is read byte by byte.
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a name=\"caf\xe9\"/>", ""},
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a name=\"caf\xe9\">", "at line 1"},
    });
    for (const auto& c : cases) {
        const std::string& text = c.first;
        const std::string& says = c.second;
        const std::string file = dir.file("f.xml");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        if (says.empty()) {
            EXPECT_NO_THROW(XmlFile(file, "settings file", "Reader")) << text;
            continue;
        }
        const std::string message = messageOf([&] { XmlFile(file, "settings file", "Reader"); });
        EXPECT_NE(message.find("Reader: ERROR- settings file \"" + file + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(says), std::string::npos) << "for " << text << ": " << message;
        // Text already read gives the same error.
        const std::string fromText = messageOf([&] { XmlFile::fromText(text, file, "settings file", "Reader"); });
        EXPECT_EQ(fromText, message);
    }
    std::string fine = "<OpenSimDocument>";
    for (int i = 1; i < 1000; ++i) fine += "<a x=\"1>2\">";
    for (int i = 1; i < 1000; ++i) fine += "</a>";
    std::ofstream(dir.file("fine.xml")) << fine << "</OpenSimDocument>";
    EXPECT_EQ(tagOf(XmlFile(dir.file("fine.xml"), "settings file", "Reader").root()), "OpenSimDocument");
}

// The text the readers see: references replaced, text that comments split joined, white space
// around it dropped, the bytes of a file in another encoding kept.
TEST(BadInput, XmlTextIsReadAsTheFileMeansIt) {
    const auto file = XmlFile::fromText(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<a n='x &amp; &#x3C;y&gt; &quot;z&quot;\tw'><b>\n  1 2<!-- cut -->3 &#65;&lt;\n</b>"
        "<c><![CDATA[&amp;]]></c><d>caf\xe9</d><e/></a>",
        "text.xml", "settings file", "Reader");
    const pugi::xml_node a = file->root();
    EXPECT_EQ(attributeOf(a, "n"), "x & <y> \"z\" w");
    EXPECT_EQ(textOf(a.child("b")), "1 23 A<");
    EXPECT_EQ(textOf(a.child("c")), "&amp;");
    EXPECT_EQ(textOf(a.child("d")), "caf\xe9");
    EXPECT_EQ(textOf(a.child("e")), "");
    EXPECT_EQ(textOf(a.child("missing")), "");
    std::vector<std::string> tags;
    for (const pugi::xml_node e : elementsOf(a)) tags.emplace_back(tagOf(e));
    EXPECT_EQ(tags, (std::vector<std::string>{"b", "c", "d", "e"}));
}
