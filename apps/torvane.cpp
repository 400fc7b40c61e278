// torvane: runs a tool settings file through the analyze tool.
//
//   torvane SETTINGS_FILE [DEBUG_LEVEL]
//
// The settings file names the model, the motion, the time range, the results directory and the
// analyses. The command runs from the settings file's folder, so that every relative file name in
// it (model, motion, results directory) is taken from there, whatever folder it was started in.
#include <AnalyzeToolQar.h>
#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: torvane SETTINGS_FILE [DEBUG_LEVEL]\n"
                 "Runs the analyses of a tool settings file (element AnalyzeToolQar) and writes\n"
                 "their results into the settings' results directory.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return usage();
    const std::string settings = argv[1];
    if (settings == "-h" || settings == "--help") return usage();
    int debugLevel = 1;
    if (argc == 3) {
        double level = 0;
        if (!OpenSim::IO::ParseDouble(argv[2], level) || level != level) {
            std::cerr << "torvane: the debug level \"" << argv[2] << "\" is not a number.\n";
            return 2;
        }
        debugLevel = static_cast<int>(level);
    }
    OpenSim::Object::setDebugLevel(debugLevel);
    try {
        // Said here: the move to the settings file's folder would otherwise fail first, and
        // name only the folder.
        if (!OpenSim::IO::FileExists(settings))
            throw OpenSim::Exception("torvane: ERROR- settings file \"" + settings + "\" does not exist.");
        const std::string folder = OpenSim::IO::getParentDirectory(settings);
        OpenSim::IO::chDir(folder);
        OpenSim::AnalyzeToolQar tool(OpenSim::IO::GetFileNameFromURI(settings), true);
        tool.run();
        std::cout << "Results are in " << OpenSim::IO::joinPath(OpenSim::IO::getCwd(), tool.getResultsDir())
                  << std::endl;
    } catch (const OpenSim::Exception& e) {
        e.print(std::cout);
        return 1;
    } catch (const std::exception& e) {
        std::cout << "ERROR- torvane: " << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cout << "ERROR- torvane: the run failed with an error of unknown type." << std::endl;
        return 1;
    }
    return 0;
}
