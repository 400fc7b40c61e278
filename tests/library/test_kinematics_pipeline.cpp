// The steps of the kinematics preparation on small tables, what a run may reuse of them, a model
// without coordinates run through the tool, and the working directory put back however a run
// ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <KinematicsPipeline.h>
#include <SettingsFiles.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::captureStdout;
using torvane_test::CoutCapture;
using torvane_test::dataPath;
using torvane_test::messageOf;
using torvane_test::occurrences;
using torvane_test::TempDir;

namespace {

const double kPi = 3.14159265358979323846;

/** The example's leg: a hip and a knee, both rotational. */
Model& leg() {
    static Model model(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg.osim");
    return model;
}

/** A motion of the leg's two angles (degrees) as closed forms of time, at 100 Hz for a second,
 * with extra columns given as label and value. */
std::string legMotion(const TempDir& dir, const std::string& name, const std::string& extraLabels = "",
                      const std::string& extraValues = "", int rows = 101) {
    std::ostringstream text;
    text << "leg\nversion=1\nnRows=" << rows << "\nnColumns=" << 3 + (extraLabels.empty() ? 0 : 1)
         << "\ninDegrees=yes\nendheader\ntime\thip_flexion\tknee_angle" << extraLabels << "\n";
    text.precision(10);
    for (int i = 0; i < rows; ++i) {
        const double t = i / 100.0;
        text << t << "\t" << 30 * std::sin(2 * kPi * t) << "\t" << -40 + 20 * t * t << extraValues << "\n";
    }
    const std::string file = dir.file(name);
    std::ofstream(file) << text.str();
    return file;
}

}  // namespace

TEST(KinematicsSteps, EachStepOnASmallTable) {
    TempDir dir;
    CoutCapture quiet;
    const std::string file = legMotion(dir, "leg.mot");
    const Motion read = readMotion(file, MotionReader::Analysis);
    ASSERT_EQ(read->getSize(), 101);
    checkMotion(*read, file, leg(), MotionReader::Analysis);

    // Radians: the angles times pi/180, the table read unchanged.
    const Motion radians = convertToRadians(read, leg());
    double degrees = 0, converted = 0;
    read->getData(30, 0, degrees);
    radians->getData(30, 0, converted);
    EXPECT_DOUBLE_EQ(converted, degrees * kPi / 180);
    EXPECT_FALSE(radians->isInDegrees());

    // Unfiltered the table itself; filtered, padded by half its rows on each side.
    EXPECT_EQ(padAndFilter(radians, -1, MotionReader::Analysis), radians);
    EXPECT_EQ(padAndFilter(radians, 6, MotionReader::Analysis)->getSize(), 101 + 2 * 50);

    // Matched and completed: the knee's speed and acceleration of its closed form 20 t^2 (degrees).
    MatchedColumns matched;
    const Motion ordered = matchColumns(*radians, leg(), 0.0, file, matched);
    EXPECT_EQ(matched.positions, 2);
    EXPECT_EQ(matched.speeds, 0);
    const Motion complete = completeDerivatives(ordered, matched, radians, leg());
    ASSERT_EQ(complete->getSmallestNumberOfStates(), 6);
    double kneeSpeed = 0, kneeAcceleration = 0;
    complete->getData(50, 3, kneeSpeed);
    complete->getData(50, 5, kneeAcceleration);
    EXPECT_NEAR(kneeSpeed, 40 * 0.5 * kPi / 180, 1e-6);
    EXPECT_NEAR(kneeAcceleration, 40 * kPi / 180, 1e-4);
}

TEST(KinematicsSteps, ErrorsNameTheFileOnceAndCarryIt) {
    TempDir dir;
    CoutCapture quiet;
    const std::string nan = legMotion(dir, "nan.mot", "", "", 3);
    std::string text = torvane_test::readText(nan);
    text.replace(text.rfind("-40"), 3, "nan");
    std::ofstream(nan) << text;
    const Motion read = readMotion(nan, MotionReader::Analysis);
    try {
        checkMotion(*read, nan, leg(), MotionReader::Analysis);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getAboutFile(), nan);
        // Named where raised: a caller naming the file again adds nothing.
        EXPECT_EQ(namingFile(e, nan).getMessage(), e.getMessage());
        EXPECT_EQ(occurrences(captureStdout([&] { e.print(std::cout); }), nan), 1) << e.getMessage();
    }
    // An error that names no file is made about it by the caller, its message unchanged; it
    // is printed on a line of its own, once.
    const Exception plain("something failed");
    const Exception named = namingFile(namingFile(plain, nan), nan);
    EXPECT_EQ(named.getMessage(), "something failed");
    EXPECT_EQ(named.getAboutFile(), nan);
    EXPECT_EQ(captureStdout([&] { named.print(std::cout); }), "ERROR- something failed\n    file \"" + nan + "\"\n");
    EXPECT_EQ(messageWithFiles(named), "something failed\nfile \"" + nan + "\"");
}

TEST(KinematicsSteps, WithinARunAStepHandsBackOnlyWhatTheSameStepMadeOfTheSameInput) {
    TempDir dir;
    CoutCapture quiet;
    const std::string file = legMotion(dir, "leg.mot");
    const std::string copy = dir.file("copy.mot"), asSto = dir.file("copy.sto");
    std::filesystem::copy_file(file, copy);
    std::filesystem::copy_file(file, asSto);
    {
        const StepReuse reuse;
        const Motion first = readMotion(file, MotionReader::Tool);
        EXPECT_EQ(readMotion(copy, MotionReader::Analysis), first) << "the same bytes of the same kind";
        // A .sto of the same bytes is another kind of file (its unit is read differently).
        EXPECT_NE(readMotion(asSto, MotionReader::Analysis), first);
        const Motion filtered = padAndFilter(first, 6, MotionReader::Tool);
        EXPECT_EQ(padAndFilter(first, 6, MotionReader::Analysis), filtered);
        EXPECT_NE(padAndFilter(first, 5, MotionReader::Analysis), filtered);
        EXPECT_NE(padAndFilter(convertToRadians(first, leg()), 6, MotionReader::Analysis), filtered);
        EXPECT_EQ(reuse.reused(), 2);
    }
    // Outside a run every call computes.
    EXPECT_NE(readMotion(file, MotionReader::Tool), readMotion(file, MotionReader::Tool));
}

TEST(KinematicsSteps, ARunsReuseLetsGoOfItsResultsWhenReleasedAndComputesAnyAskedForAgain) {
    TempDir dir;
    CoutCapture quiet;
    const std::string file = legMotion(dir, "leg.mot");
    StepReuse reuse;
    std::weak_ptr<const Storage> read, filtered;
    Array<double> before;
    {
        const Motion first = readMotion(file, MotionReader::Tool);
        const Motion once = padAndFilter(first, 6, MotionReader::Tool);
        read = first;
        filtered = once;
        before = once->getStateVector(once->getSize() / 2)->getData();
    }
    EXPECT_FALSE(read.expired()) << "kept for a later step";
    reuse.releaseReads();
    EXPECT_FALSE(read.expired()) << "the filter's input, kept with its output";
    EXPECT_EQ(padAndFilter(read.lock(), 6, MotionReader::Analysis), filtered.lock());
    EXPECT_NE(readMotion(file, MotionReader::Analysis), read.lock()) << "read anew";
    reuse.release();
    EXPECT_TRUE(read.expired());
    EXPECT_TRUE(filtered.expired());
    const Motion again = padAndFilter(readMotion(file, MotionReader::Analysis), 6, MotionReader::Analysis);
    EXPECT_EQ(reuse.computed(), 5);
    EXPECT_EQ(reuse.reused(), 1);
    EXPECT_TRUE(again->getStateVector(again->getSize() / 2)->getData() == before);
}

TEST(KinematicsSteps, TheSameMotionInRadiansIsFilteredOnlyInTheColumnsTheConversionChanged) {
    // The walking trial in degrees: its three pelvis translations keep their bits in radians.
    CoutCapture quiet;
    const Model model(dataPath("subject01_walk/subject01.osim"));
    const std::string file = dataPath("subject01_walk/subject01_walk1_ik.mot");
    const Motion recorded = readMotion(file, MotionReader::Tool);
    const Motion alone = padAndFilter(convertToRadians(recorded, model), 6, MotionReader::Analysis);
    Motion inRun;
    {
        const StepReuse reuse;
        const Motion read = readMotion(file, MotionReader::Tool);
        padAndFilter(read, 6, MotionReader::Tool);
        inRun = padAndFilter(convertToRadians(readMotion(file, MotionReader::Analysis), model), 6,
                             MotionReader::Analysis);
        EXPECT_EQ(reuse.computed(), 3);  // the read, the tool's filter and the other columns' filter
    }
    ASSERT_EQ(inRun->getSize(), alone->getSize());
    EXPECT_EQ(inRun->isInDegrees(), alone->isInDegrees());
    EXPECT_EQ(inRun->getColumnLabels(), alone->getColumnLabels());
    EXPECT_EQ(inRun->getName(), alone->getName());
    for (int r = 0; r < alone->getSize(); ++r) {
        const StateVector& a = *alone->getStateVector(r);
        const StateVector& b = *inRun->getStateVector(r);
        const double ta = a.getTime(), tb = b.getTime();
        ASSERT_EQ(a.getSize(), b.getSize());
        ASSERT_EQ(std::memcmp(&ta, &tb, sizeof ta), 0) << "row " << r;
        ASSERT_EQ(std::memcmp(a.getData().get(), b.getData().get(), sizeof(double) * a.getSize()), 0) << "row " << r;
    }
}

TEST(KinematicsSteps, AModelWithoutCoordinatesRunsAndWritesItsTimes) {
    TempDir dir;
    std::ostringstream motion;
    motion << "times\nversion=1\nnRows=101\nnColumns=1\ninDegrees=yes\nendheader\ntime\n";
    for (int i = 0; i <= 100; ++i) motion << i / 100.0 << "\n";
    std::ofstream(dir.file("times.mot")) << motion.str();
    std::ofstream(dir.file("setup.xml"))
        << "<OpenSimDocument Version=\"20302\"><AnalyzeToolQar name=\"frames\"><model_file>"
        << dataPath("v4/frames/StationDefinedFrames_Basic.osim")
        << "</model_file><results_directory>Results</results_directory><final_time>1</final_time>"
        << "<coordinates_file>times.mot</coordinates_file><AnalysisSet name=\"Analyses\"><objects>"
        << "<InverseDynamicAnalysisQar name=\"ID\"><input_kinematics_file>times.mot</input_kinematics_file>"
        << "<output_gen_force_file>frames</output_gen_force_file></InverseDynamicAnalysisQar></objects></AnalysisSet>"
        << "</AnalyzeToolQar></OpenSimDocument>";
    const torvane_test::Ran ran = torvane_test::runCapturing(dir.file("setup.xml"));
    ASSERT_EQ(ran.error, "") << ran.out;
    const Storage forces(dir.file("Results/InverseDynamics_frames.sto"));
    EXPECT_EQ(forces.getSize(), 101);
    EXPECT_EQ(forces.getColumnLabels().getSize(), 1);
}

TEST(WorkingDirectory, IsPutBackHoweverTheScopeIsLeft) {
    TempDir dir;
    const std::string cwd = IO::getCwd();
    try {
        const WorkingDirectoryGuard restore;
        IO::chDir(dir.path());
        throw std::runtime_error("not the layer's own");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(IO::getCwd(), cwd);
    // A run that fails after it moved to its settings file's folder leaves the caller where it was.
    std::ofstream(dir.file("setup.xml"))
        << "<OpenSimDocument Version=\"20302\"><AnalyzeToolQar name=\"leg\"><model_file>" << TORVANE_SOURCE_DIR
        << "/examples/planar_leg.osim</model_file><final_time>1</final_time><coordinates_file>" << TORVANE_SOURCE_DIR
        << "/examples/planar_leg_motion.mot</coordinates_file><AnalysisSet name=\"Analyses\"><objects>"
        << "<InverseDynamicAnalysisQar name=\"ID\"><input_kinematics_file>missing.mot</input_kinematics_file>"
        << "</InverseDynamicAnalysisQar></objects></AnalysisSet></AnalyzeToolQar></OpenSimDocument>";
    CoutCapture quiet;
    EXPECT_THAT(messageOf([&] { makeToolFromSettingsFile(dir.file("setup.xml"), true)->run(); }),
                HasSubstr("missing.mot"));
    EXPECT_EQ(IO::getCwd(), cwd);
}
