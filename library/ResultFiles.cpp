/*
 * Predicts from settings alone which files a run would write, then looks for files that several
 * runs have in common. expectedResultFiles builds the tool without its model and turns the
 * analyses that are on into full paths, or into a path prefix ending in "*" where the table names
 * are not known beforehand. describeResultFileClashes gathers these lists first, then matches them
 * pair by pair with overlap, which understands both forms.
 */
#include "ResultFiles.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Simulation/Model/Analysis.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>

#include <filesystem>
#include <sstream>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"

namespace Torvane {

namespace {

// Works on the path's text: "a/../b" shrinks to "b", but links are not resolved. Results can then
// be compared as strings.
std::string absoluteNormalized(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

bool isPrefix(const std::string& name) { return !name.empty() && name.back() == '*'; }

/** Whether two entries of expectedResultFiles name a common file. */
bool overlap(const std::string& a, const std::string& b) {
    if (!isPrefix(a) && !isPrefix(b)) return a == b;
    const std::string pa = isPrefix(a) ? a.substr(0, a.size() - 1) : a;
    const std::string pb = isPrefix(b) ? b.substr(0, b.size() - 1) : b;
    // Two prefixes meet when either begins with the other: "/r/a_*" and "/r/a_b_*" overlap, since
    // "/r/a_b_x.sto" fits both.
    if (isPrefix(a) && isPrefix(b)) return pa.compare(0, pb.size(), pb) == 0 || pb.compare(0, pa.size(), pa) == 0;
    return isPrefix(a) ? pb.compare(0, pa.size(), pa) == 0 : pa.compare(0, pb.size(), pb) == 0;
}

}  // namespace

std::vector<std::string> expectedResultFiles(const std::string& settingsFile) {
    if (!OpenSim::IO::FileExists(settingsFile))
        throw OpenSim::Exception("Torvane.expectedResultFiles: ERROR- settings file \"" + settingsFile +
                                 "\" does not exist.");
    const std::filesystem::path settings = absoluteNormalized(settingsFile);
    // Only the settings are read: no model, no motion.
    OpenSim::AnalyzeToolQar tool(settings.string(), false);
    // An absolute results directory replaces the settings file's folder here; a relative one is
    // appended to it.
    const std::filesystem::path folder =
        settings.parent_path() / std::filesystem::path(OpenSim::IO::Trim(tool.getResultsDir()));
    const std::string extension = ".sto";

    std::vector<std::string> files;
    auto add = [&](const std::string& name) { files.push_back(absoluteNormalized(folder / name)); };
    OpenSim::AnalysisSet& analyses = tool.getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        OpenSim::Analysis& analysis = analyses.get(i);
        if (!analysis.getOn()) continue;
        if (auto* id = dynamic_cast<OpenSim::InverseDynamicAnalysisQar*>(&analysis)) {
            // Tag "run1" gives "InverseDynamics_run1.sto", "Q_run1.sto" and so on. The tool's name
            // takes no part, so equal tags in one folder clash.
            const std::string tag = "_" + id->getOutputGenForceFileName();
            for (const char* table : {"InverseDynamics", "Q", "Qp", "Qpp"}) add(table + tag + extension);
        } else if (analysis.getType() == "Kinematics") {
            const std::string prefix = tool.getName() + "_" + analysis.getName() + "_";
            for (const char* table : {"q", "u", "dudt"}) add(prefix + table + extension);
        } else {
            add(tool.getName() + "_" + analysis.getName() + "_");
            // Added after normalization, as the last character, where isPrefix looks for it.
            files.back() += "*";
        }
    }
    return files;
}

std::string describeResultFileClashes(const std::vector<std::string>& settingsFiles) {
    std::vector<std::vector<std::string>> expected(settingsFiles.size());
    for (std::size_t i = 0; i < settingsFiles.size(); ++i) {
        try {
            expected[i] = expectedResultFiles(settingsFiles[i]);
        } catch (const std::exception&) {
            expected[i].clear();
        }
    }
    std::ostringstream out;
    // Pairs go by position, so a path listed twice is compared with itself.
    for (std::size_t i = 0; i < settingsFiles.size(); ++i)
        for (std::size_t j = i + 1; j < settingsFiles.size(); ++j) {
            for (const std::string& a : expected[i]) {
                bool clash = false;
                for (const std::string& b : expected[j])
                    if (overlap(a, b)) {
                        // With one prefix and one exact name, the exact name is reported; the
                        // first match ends the search for this pair.
                        out << "ERROR- settings files \"" << settingsFiles[i] << "\" and \"" << settingsFiles[j]
                            << "\" would both write \"" << (isPrefix(a) ? b : a)
                            << "\": give them different results directories or result tags.\n";
                        clash = true;
                        break;
                    }
                if (clash) break;
            }
        }
    return out.str();
}

}  // namespace Torvane
