#include "RunKinematics.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "Run.h"
#include "SettingsFiles.h"

namespace fs = std::filesystem;

namespace OpenSim {

namespace {

// The result tag of the tables in the caller's folder: their names do not depend on the settings.
const char* const kTag = "run";

}  // namespace

RunKinematics writeRunKinematics(const std::string& settingsFile, int debugLevel, const std::string& folder,
                                 const std::string& caller) {
    RunScope scope;
    Object::setDebugLevel(debugLevel);
    checkSettingsFileExists(settingsFile, caller);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw Exception(caller + ": ERROR- folder \"" + folder + "\" for the kinematics tables does not exist.");
    const fs::path settings = fs::absolute(settingsFile).lexically_normal();
    const std::string into = fs::absolute(folder).lexically_normal().string();
    IO::chDir(settings.parent_path().string());
    const std::string name = settings.string();
    const std::unique_ptr<AnalyzeToolQar> tool = makeToolFromSettingsFile(name, true);
    struct StatesGoWithTheTool {
        AnalyzeToolQar& tool;
        ~StatesGoWithTheTool() { tool.deleteStatesStorage(); }
    } freeStates{*tool};

    // The model's analyses are the ones the run steps: the tool's copies and the model file's own.
    InverseDynamicAnalysisQar* chosen = nullptr;
    AnalysisSet& analyses = tool->getModel().getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        Analysis& analysis = analyses.get(i);
        auto* inverseDynamics = dynamic_cast<InverseDynamicAnalysisQar*>(&analysis);
        if (inverseDynamics && analysis.getOn() && !chosen) {
            chosen = inverseDynamics;
            continue;
        }
        // Nothing else of the run is written; switching an analysis off changes no other's rows.
        analysis.setOn(false);
    }
    if (!chosen)
        throw Exception(caller + ": ERROR- settings file \"" + name +
                        "\" runs no inverse dynamics analysis that is on, whose kinematics these would be.");
    // A lab's settings write the generalized forces alone; the tables the analyze tool writes
    // beside them hold the kinematics.
    chosen->setGeneralizedForcesFileName("");
    chosen->setOutputGenForceFileName(kTag);
    tool->setResultsDir(into);
    scope.checkResults(*tool, name);
    tool->run();
    scope.commit();

    const std::string tag = std::string("_") + kTag + ".sto";
    const fs::path base(into);
    return {(base / ("Q" + tag)).string(), (base / ("Qp" + tag)).string(), (base / ("Qpp" + tag)).string()};
}

}  // namespace OpenSim
