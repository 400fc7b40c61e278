// Fuzzes the external loads reader together with its data file: the input is a loads file, the
// separator line of FuzzInput.h, and the data file the loads name as "data.mot". The loads are
// applied to a small model whose bodies the shared loads files name (a pelvis and both feet), the
// system built, and the forces computed at times across the data; any input is applied or
// refused with an Exception.
#include <OpenSim/Simulation/Model/ExternalLoads.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <Simbody.h>

#include <filesystem>

#include "FuzzInput.h"

namespace {

const char* const kModel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenSimDocument Version=\"20302\"><Model name=\"feet\">"
    "<BodySet><objects><Body name=\"ground\"><mass>0</mass><Joint/></Body>"
    "<Body name=\"pelvis\"><mass>10</mass><mass_center>0 0 0</mass_center><inertia_xx>0.1</inertia_xx>"
    "<inertia_yy>0.1</inertia_yy><inertia_zz>0.1</inertia_zz><Joint><PinJoint name=\"hip\"><parent_body>ground"
    "</parent_body><CoordinateSet><objects><Coordinate name=\"tilt\"/></objects></CoordinateSet></PinJoint></Joint></Body>"
    "<Body name=\"calcn_r\"><mass>1</mass><mass_center>0.1 0 0</mass_center><Joint><PinJoint name=\"ankle_r\">"
    "<parent_body>pelvis</parent_body><location_in_parent>0 -1 0.1</location_in_parent><CoordinateSet><objects>"
    "<Coordinate name=\"ankle_r\"/></objects></CoordinateSet></PinJoint></Joint></Body>"
    "<Body name=\"calcn_l\"><mass>1</mass><mass_center>0.1 0 0</mass_center><Joint><PinJoint name=\"ankle_l\">"
    "<parent_body>pelvis</parent_body><location_in_parent>0 -1 -0.1</location_in_parent><CoordinateSet><objects>"
    "<Coordinate name=\"ankle_l\"/></objects></CoordinateSet></PinJoint></Joint></Body>"
    "</objects></BodySet></Model></OpenSimDocument>\n";

/** A folder of the fuzzer's own with the model in it. */
const std::string& folder() {
    static const std::string name = [] {
        const std::string tmpl = torvane_fuzz::inputFile(".dir");
        const std::string dir = tmpl + ".d";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/feet.osim") << kModel;
        return dir;
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(name, ec);
        }
    } remover;
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find(torvane_fuzz::kDataSeparator);
    const std::string loads = folder() + "/loads.xml", dataFile = folder() + "/data.mot";
    std::ofstream(loads, std::ios::binary | std::ios::trunc) << text.substr(0, cut);
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc)
        << (cut == std::string::npos ? std::string() : text.substr(cut + std::strlen(torvane_fuzz::kDataSeparator)));
    try {
        OpenSim::Model model(folder() + "/feet.osim");
        OpenSim::ExternalLoads::applyToModel(loads, model);
        SimTK::State& s = model.initSystem();
        const OpenSim::ExternalLoads* applied = model.getExternalLoads();
        if (applied && applied->getSize() > 0) {
            const double t0 = applied->get(0).getDataStartTime(), t1 = applied->get(0).getDataEndTime();
            for (int k = 0; k <= 4 && std::isfinite(t0) && std::isfinite(t1); ++k) {
                s.setTime(t0 + (t1 - t0) * k / 4);
                model.getMultibodySystem().realize(s, SimTK::Stage::Dynamics);
            }
        }
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
