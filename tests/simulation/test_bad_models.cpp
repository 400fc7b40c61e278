// Model files, and the loads applied to them, changed into bad ones: each case once aborted
// the process inside Simbody, or passed NaN on silently, or failed far from the file at fault.
#include <gtest/gtest.h>

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Body.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::dataPath;
using torvane_test::readText;
using torvane_test::TempDir;

namespace {

/** The text with the first match of pattern replaced (a failure when nothing matches). */
std::string replaced(const std::string& text, const std::string& pattern, const std::string& by) {
    const std::regex re(pattern);
    EXPECT_TRUE(std::regex_search(text, re)) << "no match for " << pattern;
    return std::regex_replace(text, re, by, std::regex_constants::format_first_only);
}

/** SinglePin's rotation2 axis (no coordinate, constant 0) given a direction, and optionally
 * moved by the joint's coordinate r1_z through the identity function. */
std::string singlePinWithRotation2(const std::string& axis, bool moved) {
    std::string text = readText(dataPath("models/SinglePin.osim"));
    text = replaced(text, "(<TransformAxis name=\"rotation2\">[\\s\\S]*?<axis>)[^<]*(</axis>)", "$1 " + axis + " $2");
    if (moved) {
        text = replaced(text, "(<TransformAxis name=\"rotation2\">\\s*<function>)[\\s\\S]*?(</function>)",
                        "$1<LinearFunction><coefficients> 1 0 </coefficients></LinearFunction>$2");
        text = replaced(text, "(<TransformAxis name=\"rotation2\">[\\s\\S]*?<coordinates>)[^<]*(</coordinates>)",
                        "$1 r1_z $2");
    }
    return text;
}

/** A model document whose Model element holds elements nested levels deep. */
std::string nested(int levels) {
    std::string text = "<OpenSimDocument><Model name=\"deep\">";
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text + "</Model></OpenSimDocument>";
}

using torvane_test::messageOf;

/** Rotation of body rod1 in ground with SinglePin's coordinate at q. */
SimTK::Rotation rod1At(const std::string& file, double q) {
    Model model(file);
    SimTK::State& s = model.initSystem();
    model.getCoordinateSet().get("r1_z").setValue(s, q);
    model.getMultibodySystem().realize(s, SimTK::Stage::Position);
    return model.getMatterSubsystem().getMobilizedBody(model.getBodySet().get("rod1").getIndex()).getBodyRotation(s);
}

}  // namespace

TEST(BadModels, FaultsThatSimbodyWouldAbortOnOrMisreportAreExceptionsNamingTheFile) {
    const std::string singlePin = readText(dataPath("models/SinglePin.osim"));
    const std::string coupled = readText(dataPath("models/PathOnConstrainedBodyMomentArmTest.osim"));
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        // Simbody asserts that no two axes of a kind are within 1e-5 of each other.
        {"two moved rotation axes 1e-6 apart", singlePinWithRotation2("0 1e-6 1", true), "rotation1 and rotation2 are collinear"},
        {"two moved rotation axes 1e-5 apart", singlePinWithRotation2("0 1e-5 1", true), "rotation1 and rotation2 are collinear"},
        {"a coupler whose dependent coordinate is independent too",
         replaced(coupled, "<dependent_coordinate_name> tib_tx_r", "<dependent_coordinate_name> knee_angle_r"),
         "\"knee_angle_r\" is also one of its independent ones"},
        {"a coupler naming a coordinate the model does not have",
         replaced(coupled, "<independent_coordinate_names> knee_angle_r", "<independent_coordinate_names> knee_angel_r"),
         "the model has no coordinate \"knee_angel_r\""},
        // Simbody's XML reader recurses once per level and overflowed the stack.
        {"elements nested 50000 deep",
         nested(50000),
         "nests its elements more than 1000 levels deep"},
        {"a NaN coefficient of a joint function",
         replaced(singlePin, "<coefficients>[^<]*</coefficients>", "<coefficients> nan 0 </coefficients>"),
         "<coefficients> holds NaN"},
        // Simbody refused it when the system was built, naming no body.
        {"a negative moment of inertia",
         replaced(singlePin, "<inertia_zz>       0.02500000 </inertia_zz>", "<inertia_zz> -0.0001 </inertia_zz>"),
         "Body \"rod1\": the moment of inertia Izz = -0.0001 is negative."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("bad.osim");
        std::ofstream(file, std::ios::binary) << c.text;
        const std::string message = messageOf([&] {
            Model model(file);
            model.initSystem();
        });
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    const std::string message = messageOf([&] { Model model(dir.path()); });
    EXPECT_NE(message.find(dir.path() + "\" could not be read: it is a folder"), std::string::npos) << message;
}

// Each of these used to abort inside Simbody's function-based mobilizer; each is a model that
// means something, checked here against the rotation it describes.
TEST(BadModels, AxesThatSimbodyWouldAbortOnAreBuiltAsTheyAreMeant) {
    TempDir dir;
    const double q = 0.7;
    auto expectRotation = [](const SimTK::Rotation& actual, const SimTK::Rotation& expected) {
        EXPECT_LT(SimTK::max(SimTK::abs((~actual * expected).convertRotationToBodyFixedXYZ())), 1e-12);
    };
    // An unused axis 1e-6 from the used one: replaced, the pin still turns about z.
    std::string file = dir.file("unused.osim");
    std::ofstream(file, std::ios::binary) << singlePinWithRotation2("0 1e-6 1", false);
    expectRotation(rod1At(file, q), SimTK::Rotation(q, SimTK::ZAxis));

    // A Constant on an axis that lists a coordinate: the axis turns by the constant whatever
    // the coordinate.
    file = dir.file("constant.osim");
    std::ofstream(file, std::ios::binary)
        << replaced(readText(dataPath("models/SinglePin.osim")), "<LinearFunction name=\"\">[\\s\\S]*?</LinearFunction>",
                    "<Constant><value> 0.3 </value></Constant>");
    expectRotation(rod1At(file, q), SimTK::Rotation(0.3, SimTK::ZAxis));
    expectRotation(rod1At(file, -q), SimTK::Rotation(0.3, SimTK::ZAxis));

    // An axis given by components whose squares overflow.
    file = dir.file("huge.osim");
    std::ofstream(file, std::ios::binary)
        << replaced(readText(dataPath("models/SinglePin.osim")),
                    "(<TransformAxis name=\"rotation1\">[\\s\\S]*?<axis>)[^<]*(</axis>)", "$1 1e300 1e300 0 $2");
    expectRotation(rod1At(file, q), SimTK::Rotation(q, SimTK::UnitVec3(1, 1, 0)));
}

// A data file of one row becomes a constant load; a NaN there used to become a NaN force.
TEST(BadModels, ANonFiniteLoadIsAnExceptionNamingTheDataFileAndColumnWhateverTheRowCount) {
    TempDir dir;
    Model model(dataPath("models/pendulum.osim"));
    for (int rows : {1, 2, 5}) {
        SCOPED_TRACE(rows);
        const std::string data = dir.file("load" + std::to_string(rows) + ".sto");
        std::ofstream out(data);
        out << "load\nnRows=" << rows << "\nnColumns=10\nendheader\n"
            << "time\tforceX\tforceY\tforceZ\tpointX\tpointY\tpointZ\ttorqueX\ttorqueY\ttorqueZ\n";
        for (int i = 0; i < rows; ++i) out << i << "\t0\t" << (i == rows - 1 ? "nan" : "-9.8") << "\t0\t0\t0\t0\t0\t0\t0\n";
        out.close();
        const std::string loads = dir.file("loads.xml");
        std::ofstream(loads) << replaced(readText(dataPath("models/pendulum_external_load.xml")),
                                         "pendulum_external_load\\.sto", data);
        const std::string message = messageOf([&] { ExternalLoads external(model, loads); });
        EXPECT_NE(message.find(loads), std::string::npos) << message;
        EXPECT_NE(message.find("\"forceY\" of data file \"" + data + "\" holds NaN at time " + std::to_string(rows - 1)),
                  std::string::npos) << message;
    }
}

// A NaN in the load kinematics used to reach Simbody as a pose, whose complaint named no file.
TEST(BadModels, ANonFiniteValueInTheLoadKinematicsNamesThatFile) {
    TempDir dir;
    Model model(dataPath("models/pendulum.osim"));
    const std::string kinematics = dir.file("kinematics.mot");
    std::ofstream(kinematics) << "k\nnRows=3\nnColumns=2\ninDegrees=yes\nendheader\ntime\tPendulum_r1\n0 3\n1 nan\n2 1\n";
    std::string text = replaced(readText(dataPath("models/pendulum_external_load.xml")), "pendulum_external_load\\.sto",
                                dataPath("models/pendulum_external_load.sto"));
    text = replaced(text, "<point_expressed_in_body> pendulum", "<point_expressed_in_body> ground");
    text = replaced(text, "<external_loads_model_kinematics_file>[^<]*<", "<external_loads_model_kinematics_file> " + kinematics + " <");
    const std::string loads = dir.file("loads.xml");
    std::ofstream(loads) << text;
    const std::string message = messageOf([&] { ExternalLoads::applyToModel(loads, model, nullptr); });
    EXPECT_NE(message.find(loads), std::string::npos) << message;
    EXPECT_NE(message.find("kinematics file \"" + kinematics + "\" holds NaN at time 1 in column \"Pendulum_r1\""),
              std::string::npos) << message;
}
