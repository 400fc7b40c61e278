// Models of each kind that the layer reads beyond the shared data (a body whose moments of
// inertia break the triangle inequality, the joint form of Version 30501, a point kept on a line)
// run through the analyze tool as a lab runs them: on a motion of zeros of their coordinates, one
// finite column per coordinate; the body's warning in the run, and a strict run that stops on it.
// The moments of the arm whose hand has such moments are those its file gives, checked against
// the runs of arms whose hands Simbody accepts (the moments are affine in a body's inertia).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Storage.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

using namespace OpenSim;
using testing::HasSubstr;
using torvane_test::Ran;
using torvane_test::readText;
using torvane_test::runCapturing;
using torvane_test::TempDir;

namespace {

std::string fixture(const std::string& name) { return std::string(TORVANE_SOURCE_DIR) + "/tests/fixtures/" + name; }

/** A motion file of the coordinates, in radians: each coordinate k at value(k, t). */
template <class F>
std::string writeMotion(const TempDir& dir, const std::string& name, const std::vector<std::string>& coordinates,
                        F value) {
    const std::string file = dir.file(name);
    std::ofstream out(file);
    out.precision(17);
    const int rows = 61;
    out << name << "\nversion=1\nnRows=" << rows << "\nnColumns=" << coordinates.size() + 1
        << "\ninDegrees=no\nendheader\ntime";
    for (const std::string& c : coordinates) out << "\t" << c;
    out << "\n";
    for (int r = 0; r < rows; ++r) {
        const double t = r / 60.0;
        out << t;
        for (std::size_t k = 0; k < coordinates.size(); ++k) out << "\t" << value(static_cast<int>(k), t);
        out << "\n";
    }
    return file;
}

/** A lab's inverse dynamics settings file for a model and motion. */
std::string writeLabSettings(const TempDir& dir, const std::string& name, const std::string& model,
                             const std::string& motion) {
    const std::string file = dir.file(name + ".xml");
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"30000\">\n"
                        << "<InverseDynamicsTool name=\"" << name << "\"><model_file>" << model
                        << "</model_file><results_directory>Results_" << name << "</results_directory>"
                        << "<coordinates_file>" << motion << "</coordinates_file>"
                        << "<lowpass_cutoff_frequency_for_coordinates>-1</lowpass_cutoff_frequency_for_coordinates>"
                        << "<output_gen_force_file>" << name << ".sto</output_gen_force_file>"
                        << "</InverseDynamicsTool>\n</OpenSimDocument>\n";
    return file;
}

/** An analyze tool settings file that writes its moments, and the loads of every joint, at 20
 * digits. */
std::string writePreciseSettings(const TempDir& dir, const std::string& name, const std::string& model,
                                 const std::string& motion) {
    const std::string file = dir.file(name + ".xml");
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<OpenSimDocument Version=\"20302\">\n"
                        << "<AnalyzeToolQar name=\"" << name << "\"><model_file>" << model << "</model_file>"
                        << "<results_directory>Results_" << name << "</results_directory>"
                        << "<output_precision>20</output_precision><initial_time>0</initial_time>"
                        << "<final_time>1</final_time><coordinates_file>" << motion << "</coordinates_file>"
                        << "<AnalysisSet name=\"Analyses\"><objects><InverseDynamicAnalysisQar name=\"InverseDynamics\">"
                        << "<on>true</on><input_kinematics_file>" << motion << "</input_kinematics_file>"
                        << "<in_degrees>false</in_degrees><output_gen_force_file>" << name
                        << "</output_gen_force_file></InverseDynamicAnalysisQar>"
                        << "<JointLoadAnalysis name=\"JointLoads\"><joints>All</joints></JointLoadAnalysis>"
                        << "</objects><groups/></AnalysisSet>"
                        << "</AnalyzeToolQar>\n</OpenSimDocument>\n";
    return file;
}

std::string resultOf(const Ran& ran, const std::string& ending) {
    for (const std::string& f : ran.run.files)
        if (f.size() >= ending.size() && f.compare(f.size() - ending.size(), ending.size(), ending) == 0) return f;
    ADD_FAILURE() << "no result ending in " << ending << "; error: " << ran.error;
    return "";
}

/** The arm with its hand's six inertia elements replaced. */
std::string armWithHandInertia(const std::vector<std::string>& values) {
    std::string text = readText(fixture("arm_small_body_inertia.osim"));
    const std::size_t hand = text.find("<Body name=\"hand\">");
    std::string tail = text.substr(hand);
    const char* tags[6] = {"inertia_xx", "inertia_yy", "inertia_zz", "inertia_xy", "inertia_xz", "inertia_yz"};
    for (int k = 0; k < 6; ++k)
        tail = std::regex_replace(tail, std::regex("<" + std::string(tags[k]) + ">[^<]*<"),
                                  "<" + std::string(tags[k]) + "> " + values[k] + " <",
                                  std::regex_constants::format_first_only);
    return text.substr(0, hand) + tail;
}

class ModelKindsRuns : public ::testing::Test {
protected:
    void SetUp() override { Object::setDebugLevel(0); }
    TempDir _dir;
};

}  // namespace

TEST_F(ModelKindsRuns, EachKindRunsOnAMotionOfZerosWithOneFiniteColumnPerCoordinate) {
    const struct {
        const char* model;
        std::vector<std::string> coordinates;
        const char* warning;  // the one warning of the run, if any
    } kinds[] = {
        {"arm_small_body_inertia.osim", {"shoulder_flex", "elbow_flex", "wrist_x", "wrist_y", "wrist_z"}, "body \"hand\""},
        {"pendulum_version30501.osim", {"q1", "q2"}, nullptr},
        {"crank_slider_point_on_line.osim", {"crank_angle", "coupler_angle"}, nullptr},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.model);
        const std::string motion = writeMotion(_dir, "zeros.mot", kind.coordinates, [](int, double) { return 0.0; });
        const std::string settings = writeLabSettings(_dir, "zeros", fixture(kind.model), motion);
        const Ran ran = runCapturing(settings);
        ASSERT_EQ(ran.error, "") << ran.out;
        ASSERT_EQ(ran.warnings.size(), kind.warning ? 1u : 0u) << ran.out;
        if (kind.warning) {
            EXPECT_THAT(ran.warnings[0], HasSubstr(kind.warning));
        }
        Storage result(resultOf(ran, "zeros.sto"));
        ASSERT_EQ(result.getColumnLabels().getSize(), static_cast<int>(kind.coordinates.size()) + 1);
        for (std::size_t k = 0; k < kind.coordinates.size(); ++k)
            EXPECT_EQ(result.getColumnLabels()[static_cast<int>(k) + 1], kind.coordinates[k] + "_moment");
        ASSERT_GT(result.getSize(), 10);
        for (int row = 0; row < result.getSize(); ++row)
            for (std::size_t k = 0; k < kind.coordinates.size(); ++k) {
                double v = NAN;
                result.getStateVector(row)->getDataValue(static_cast<int>(k), v);
                EXPECT_TRUE(std::isfinite(v)) << row << " " << k;
            }
        std::filesystem::remove_all(ran.run.resultsDirectory);

        if (!kind.warning) continue;
        const Ran strict = runCapturing(settings, true);
        EXPECT_THAT(strict.error, HasSubstr("Strict run"));
        EXPECT_THAT(strict.error, HasSubstr(kind.warning));
        EXPECT_FALSE(std::filesystem::exists(_dir.file("Results_zeros/zeros.sto")));
    }
}

TEST_F(ModelKindsRuns, TheArmWhoseHandBreaksTheTriangleInequalityGetsTheMomentsOfItsFileInertia) {
    const std::vector<std::string> coordinates = {"shoulder_flex", "elbow_flex", "wrist_x", "wrist_y", "wrist_z"};
    const std::string motion = writeMotion(_dir, "swing.mot", coordinates, [](int k, double t) {
        return 0.6 * std::sin(2 * M_PI * (0.7 + 0.3 * k) * t + k);
    });
    // The file's hand (Ixx 1e-4, Iyy 3.5e-4, Izz 1e-4), the same plus D (1e-4 on Ixx and Izz),
    // D alone and no inertia: the last three Simbody accepts.
    const std::vector<std::vector<std::string>> hands = {
        {"0.0001", "0.00035", "0.0001", "0.000001", "-0.000002", "0.000003"},
        {"0.0002", "0.00035", "0.0002", "0.000001", "-0.000002", "0.000003"},
        {"0.0001", "0", "0.0001", "0", "0", "0"},
        {"0", "0", "0", "0", "0", "0"}};
    // Per hand: the moments, then the joint loads, row by row.
    std::vector<std::vector<std::vector<double>>> moments, loads;
    const auto rowsOf = [](const Storage& table) {
        std::vector<std::vector<double>> rows;
        const int n = table.getColumnLabels().getSize() - 1;
        for (int row = 0; row < table.getSize(); ++row) {
            rows.emplace_back(n);
            for (int k = 0; k < n; ++k) table.getStateVector(row)->getDataValue(k, rows.back()[k]);
        }
        return rows;
    };
    for (std::size_t h = 0; h < hands.size(); ++h) {
        const std::string model = _dir.file("arm" + std::to_string(h) + ".osim");
        std::ofstream(model) << armWithHandInertia(hands[h]);
        const Ran ran = runCapturing(writePreciseSettings(_dir, "arm" + std::to_string(h), model, motion));
        ASSERT_EQ(ran.error, "") << ran.out;
        EXPECT_EQ(ran.warnings.size(), h == 0 ? 1u : 0u) << ran.out;
        moments.push_back(rowsOf(Storage(resultOf(ran, "InverseDynamics_arm" + std::to_string(h) + ".sto"))));
        loads.push_back(rowsOf(Storage(resultOf(ran, "arm" + std::to_string(h) + "_JointLoads.sto"))));
    }
    ASSERT_GT(moments[0].size(), 50u);
    double handsPart = 0;
    for (std::size_t row = 0; row < moments[0].size(); ++row)
        for (std::size_t k = 0; k < coordinates.size(); ++k) {
            const double expected = moments[1][row][k] - moments[2][row][k] + moments[3][row][k];
            EXPECT_NEAR(moments[0][row][k], expected, 1e-12) << row << " " << k;
            handsPart = std::max(handsPart, std::fabs(moments[0][row][k] - moments[3][row][k]));
        }
    // The hand's inertia shows in the moments well above that agreement.
    EXPECT_GT(handsPart, 1e-5);
    // The loads through the joints are affine in the hand's inertia as well.
    ASSERT_EQ(loads[0].size(), moments[0].size());
    ASSERT_GE(loads[0][0].size(), 18u);
    double loadsPart = 0;
    for (std::size_t row = 0; row < loads[0].size(); ++row)
        for (std::size_t k = 0; k < loads[0][row].size(); ++k) {
            const double expected = loads[1][row][k] - loads[2][row][k] + loads[3][row][k];
            EXPECT_NEAR(loads[0][row][k], expected, 1e-11) << row << " " << k;
            loadsPart = std::max(loadsPart, std::fabs(loads[0][row][k] - loads[3][row][k]));
        }
    EXPECT_GT(loadsPart, 1e-5);
}
