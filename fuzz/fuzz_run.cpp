// Fuzzes a whole run with a broken motion: the embedded example's model and settings, the input
// as the motion both the tool and the inverse dynamics analysis read. Every input runs to its
// results or is refused with an Exception.
#include <Run.h>
#include <SettingsFiles.h>
#include <OpenSim/Common/Exception.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "FuzzInput.h"

namespace {

/** The example's settings file, its motion replaced by the fuzzer's input file, in a folder of
 * the fuzzer's own. */
const std::string& settingsFile() {
    static const std::string name = [] {
        const std::string& motion = torvane_fuzz::inputFile(".mot");
        const std::string dir = motion + ".d";
        std::filesystem::create_directories(dir);
        std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg_setup.xml");
        std::ostringstream text;
        text << in.rdbuf();
        std::string settings = std::regex_replace(text.str(), std::regex("planar_leg_motion\\.mot"), motion);
        settings = std::regex_replace(settings, std::regex("planar_leg\\.osim"),
                                      std::string(TORVANE_SOURCE_DIR) + "/examples/planar_leg.osim");
        std::ofstream(dir + "/setup.xml") << settings;
        return dir + "/setup.xml";
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(name).parent_path(), ec);
        }
    } remover;
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& settings = settingsFile();
    torvane_fuzz::writeInput(data, size, ".mot");
    try {
        OpenSim::runSettingsFile(settings, 0, "fuzz");
    } catch (const OpenSim::Exception&) {
    }
    return 0;
}
