/*
 * Works out which files a settings file's run would write, finds clashes between several such
 * runs, and describes a finished run in one line. Before a run, findSharedResultFile calls
 * resultFilesOf for each settings file, which reads it quietly without its model, and compares the
 * real paths. After a run, summarizeRun takes the moments from the first inverse dynamics analysis
 * that is on and searches them with peakOf for the root joint's largest residuals. It needs the
 * tool still holding its model and its recorded rows.
 */
#include "RunResults.h"

#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>
#include <OpenSim/Simulation/SimbodyEngine/Joint.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <sstream>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "KinematicsPipeline.h"
#include "ResultPaths.h"
#include "SettingsFiles.h"

namespace OpenSim {

namespace {

namespace fs = std::filesystem;

/** The folder of a settings file, absolute. */
fs::path folderOf(const std::string& settingsFile) {
    // A relative name is resolved against the current folder, so the answer depends on where the
    // process stands at the call.
    return fs::absolute(fs::path(settingsFile)).lexically_normal().parent_path();
}

// Precision counts significant digits, not decimals: 12.3456789 gives 12.3457 at the default 6 and
// 12.35 at 4.
std::string format(double value, int precision = 6) {
    std::ostringstream out;
    out.precision(precision);
    out << value;
    return out.str();
}

/** Where the value of greatest size of some columns of a table lies. */
struct Peak {
    // Keeps its sign; callers take the size. It stays 0 with an empty column when no value differs
    // from zero.
    double value = 0;
    std::string column;
    double time = 0;
};

Peak peakOf(const Storage& table, const std::vector<std::string>& labels) {
    Peak peak;
    const Array<std::string>& all = table.getColumnLabels();
    for (const std::string& label : labels)
        for (int j = 1; j < all.getSize(); ++j) {
            // Label 0 is the time column, which the data index does not count: label j belongs to
            // data column j - 1.
            if (all[j] != label) continue;
            for (int r = 0; r < table.getSize(); ++r) {
                double value = 0, t = 0;
                // The strict comparison keeps the earliest of equal sizes within a column, so 3,
                // -5, 5 gives -5 at its time. Written as a negated "greater", it also passes over
                // a NaN.
                if (!table.getData(r, j - 1, value) || !(std::fabs(value) > std::fabs(peak.value))) continue;
                table.getTime(r, t);
                peak = {value, label, t};
            }
        }
    return peak;
}

/** What reading the settings says belongs to the run. */
std::unique_ptr<AnalyzeToolQar> readQuietly(const std::string& settingsFile) {
    // Must live until the tool has been read, since the messages are held back for as long as this
    // object exists.
    const QuietMessages quiet;
    return makeToolFromSettingsFile(settingsFile, false);
}

}  // namespace

std::vector<std::string> resultFilesOf(const std::string& settingsFile, int debugLevel) {
    const std::unique_ptr<AnalyzeToolQar> read = readQuietly(settingsFile);
    std::vector<std::string> files;
    for (const ResultPath& result : resultPathsOf(*read, settingsFile, debugLevel)) files.push_back(result.path);
    return files;
}

std::string findSharedResultFile(const std::vector<std::string>& settingsFiles, int debugLevel) {
    // Filled as the list is walked, so a clash is reported at the first settings file that meets
    // an earlier one's result.
    std::map<std::string, std::string> writer;  // result file -> the settings file that writes it
    for (const std::string& settings : settingsFiles) {
        std::vector<std::string> files;
        try {
            files = resultFilesOf(settings, debugLevel);
        } catch (const Exception&) {
            continue;
        }
        // Compared by their real paths: two folders may be one through a link. Two analyses of one
        // settings file writing one table are refused as two files' are.
        const std::vector<std::string> tables = IntermediateTable::all();
        // Real path to the path as listed: the first is compared, the second is shown in messages.
        std::map<std::string, std::string> distinct;
        for (const std::string& file : files) {
            std::error_code ec;
            // The weak form accepts results that do not exist yet, resolving links in the part of
            // the path that does. If even that fails, the listed path is compared instead.
            const fs::path real = fs::weakly_canonical(file, ec);
            if (!distinct.emplace(ec ? file : real.string(), file).second)
                return "settings file \"" + settings + "\": two of its analyses would both write \"" + file +
                       "\"; give them different names or result tags (output_gen_force_file)";
        }
        for (const auto& [real, file] : distinct) {
            // emplace leaves an existing entry alone, so on a clash found.first still names the
            // settings file that claimed the path first.
            const auto found = writer.emplace(real, settings);
            // The intermediate tables of debug level 3 go to the settings file's folder under fixed names.
            const bool intermediate =
                std::find(tables.begin(), tables.end(), fs::path(file).filename().string()) != tables.end();
            if (!found.second && found.first->second != settings)
                return "settings files \"" + found.first->second + "\" and \"" + settings + "\" would both write \"" +
                       file + "\"; " +
                       (intermediate ? "at debug level 3 and above each writes its intermediate tables into its "
                                       "settings file's folder: keep them in folders of their own, or run them at a "
                                       "lower debug level"
                                     : "give them different results directories, or different result tags "
                                       "(output_gen_force_file) and tool names");
            // Repeats within one settings file were refused above, so the same name here means the
            // list holds it twice, as in {"a.xml", "a.xml"}.
            if (!found.second)
                return "settings file \"" + settings + "\" is given twice; its run would write \"" + file +
                       "\" twice";
        }
    }
    return "";
}

std::string summarizeRun(AnalyzeToolQar& tool, const std::vector<std::string>& resultFiles) {
    std::ostringstream line;
    line << tool.getName() << ":";
    Model& model = tool.getModel();

    // Stays null while the analyses that are on are of other types; the loop stops at the first
    // match.
    const InverseDynamicAnalysisQar* id = nullptr;
    const AnalysisSet& analyses = model.getAnalysisSet();
    for (int i = 0; i < analyses.getSize() && !id; ++i)
        if (analyses.get(i).getOn()) id = dynamic_cast<const InverseDynamicAnalysisQar*>(&analyses.get(i));
    const Storage* moments = id ? id->getInverseDynamicsStorage() : nullptr;

    if (moments && moments->getSize() > 0)
        line << " " << moments->getSize() << " rows from " << format(moments->getFirstTime()) << " to "
             << format(moments->getLastTime()) << " s;";
    else
        line << " no rows of inverse dynamics;";

    // A tool that was not read from a file has no folder of its own, so the current one stands in.
    const fs::path folder = tool.getDocumentFileName().empty() ? fs::current_path() : folderOf(tool.getDocumentFileName());
    line << " wrote";
    if (resultFiles.empty()) line << " nothing";
    for (std::size_t k = 0; k < resultFiles.size(); ++k) {
        const fs::path relative = fs::path(resultFiles[k]).lexically_relative(folder);
        // The empty test must come first, as an empty path has no first element to read. From
        // /lab/ID, /lab/ID/out/a.sto is shown as out/a.sto, while /lab/out/a.sto would begin with
        // ".." and is shown in full.
        const bool inside = !relative.empty() && *relative.begin() != "..";
        line << (k ? ", " : " ") << (inside ? relative.string() : resultFiles[k]);
    }

    // A free root joint: its residual loads say how well the motion and the loads agree.
    const JointSet& joints = model.getJointSet();
    // Both counts are checked before joint 0 is taken and its columns are searched.
    if (moments && moments->getSize() > 0 && joints.getSize() > 0) {
        const Joint& root = joints.get(0);
        std::vector<std::string> forces, torques;
        const CoordinateSet& coordinates = root.getCoordinateSet();
        for (int c = 0; c < coordinates.getSize(); ++c) {
            const Coordinate& coordinate = coordinates.get(c);
            // The suffixes must match the column labels of the moments table, or peakOf finds
            // nothing. A coordinate of any other motion type joins neither list.
            if (coordinate.getMotionType() == Coordinate::Translational)
                forces.push_back(coordinate.getName() + "_force");
            else if (coordinate.getMotionType() == Coordinate::Rotational)
                torques.push_back(coordinate.getName() + "_moment");
        }
        if (root.getParentName() == model.getGroundBody().getName() && forces.size() == 3) {
            // Peaks are of single components, not of the resultant: 30 N and -40 N at one time are
            // reported as 40 N on the second, not 50 N.
            const Peak force = peakOf(*moments, forces), torque = peakOf(*moments, torques);
            line << "; residuals of " << root.getName() << ": largest force " << format(std::fabs(force.value), 4)
                 << " N (" << force.column << " at " << format(force.time) << " s)";
            // A root that only translates has no moment to report.
            if (!torques.empty())
                line << ", largest moment " << format(std::fabs(torque.value), 4) << " N m (" << torque.column
                     << " at " << format(torque.time) << " s)";
        }
    }
    return line.str();
}

}  // namespace OpenSim
