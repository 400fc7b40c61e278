// Bad input to the common layer: each case once made the library crash, hang or fail with a
// message that did not say what was wrong; now each is an Exception naming the culprit.
#include <gtest/gtest.h>

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/Function.h>
#include <OpenSim/Common/GCVSpline.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>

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
        SimTK::Xml::Document doc;
        doc.readFromString(c.xml);
        const std::string message = messageOf([&] {
            std::unique_ptr<Function> f(Function::makeFunctionFromElement(doc.getRootElement(), "leg.osim"));
        });
        EXPECT_NE(message.find("\"leg.osim\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.element), std::string::npos) << message;
        EXPECT_NE(message.find("not a finite number"), std::string::npos) << message;
    }
    SimTK::Xml::Document good;
    good.readFromString("<LinearFunction name=\"c\"><coefficients> 2 -1e300 </coefficients></LinearFunction>");
    std::unique_ptr<Function> f(Function::makeFunctionFromElement(good.getRootElement(), "leg.osim"));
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

// Simbody's XML reader recurses once per level of nesting and overflowed the stack on deep
// files; the check in front of it counts start and end tags, not what only looks like them.
TEST(BadInput, XmlNestedDeeperThanAnyModelIsRefusedBeforeSimbodyReadsIt) {
    TempDir dir;
    auto write = [&](const std::string& name, int levels, const std::string& inside) {
        std::string text = "<?xml version=\"1.0\"?>\n<OpenSimDocument>";
        for (int i = 1; i < levels; ++i) text += "<a x=\"1>2\">";
        text += inside;
        for (int i = 1; i < levels; ++i) text += "</a>";
        std::ofstream(dir.file(name)) << text << "</OpenSimDocument>\n";
        return dir.file(name);
    };
    const std::string tricky = "<!-- <b><b> --><![CDATA[<b><b>]]><c y='<' /><c/>";
    EXPECT_NO_THROW(IO::CheckXmlNesting(write("ok.xml", 1000, tricky), "Reader"));
    const std::string deep = write("deep.xml", 1001, tricky);
    std::string message = messageOf([&] { IO::CheckXmlNesting(deep, "Reader"); });
    EXPECT_NE(message.find("Reader: ERROR- file \"" + deep + "\" nests its elements more than 1000"), std::string::npos)
        << message;
    message = messageOf([&] { IO::CheckXmlNesting(write("deeper.xml", 100000, ""), "Reader"); });
    EXPECT_NE(message.find("deeper.xml"), std::string::npos) << message;
}
