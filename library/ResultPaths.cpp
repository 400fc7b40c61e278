#include "ResultPaths.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>

#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "KinematicsPipeline.h"

namespace OpenSim {

namespace {

namespace fs = std::filesystem;

/** A file name setting's text; "Unassigned" names nothing, as everywhere in settings files. */
std::string named(const std::string& text) {
    const std::string trimmed = IO::Trim(text);
    return trimmed == "Unassigned" ? std::string() : trimmed;
}

fs::path absoluteFrom(const fs::path& folder, const std::string& name) {
    const fs::path path(name);
    return (path.is_absolute() ? path : folder / path).lexically_normal();
}

/** An input file and the element that names it. */
struct Input {
    std::string element;
    fs::path path;
};

/** The text of the first element of that name anywhere in an XML file; "" when the file cannot
 * be read (its reader reports that when the run reads it). Read quietly: the run reads the file
 * again and says what it finds there once. */
std::string firstElementText(const fs::path& file, const char* element) {
    // Only a regular file: a FIFO would hold the check up; the run says what is wrong with it.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "";
    pugi::xml_document document;
    if (!document.load_file(file.c_str())) return "";
    const pugi::xml_node node = document.find_node([&](const pugi::xml_node& n) {
        return n.type() == pugi::node_element && std::string(n.name()) == element;
    });
    return node ? node.text().get() : "";
}

std::vector<Input> inputsOf(const AnalyzeToolQar& tool, const std::string& settingsFile) {
    const fs::path settings = fs::absolute(settingsFile).lexically_normal();
    const fs::path settingsFolder = settings.parent_path();
    // The run reads these from where it stands (a host's folder that is gone: the settings').
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec) here = settingsFolder;
    std::vector<Input> inputs{{"the settings file", settings}};
    const auto add = [&](const std::string& element, const fs::path& folder, const std::string& text) {
        const std::string name = named(text);
        if (!name.empty()) inputs.push_back({element, absoluteFrom(folder, name)});
    };
    add("<model_file>", settingsFolder, tool.getModelFilename());
    const Array<std::string>& forceSets = tool.getForceSetFiles();
    for (int f = 0; f < forceSets.getSize(); ++f) add("<force_set_files>", settingsFolder, forceSets[f]);
    add("<states_file>", here, tool.getStatesFileName());
    add("<coordinates_file>", here, tool.getCoordinatesFileName());
    add("<speeds_file>", here, tool.getSpeedsFileName());
    const AnalysisSet& analyses = tool.getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i)
        if (const auto* id = dynamic_cast<const InverseDynamicAnalysisQar*>(&analyses.get(i)))
            // Read as the analyses begin, once the run stands in the settings file's folder.
            add("<input_kinematics_file>", settingsFolder, id->getInputKinematicsFileName());
    const std::string loads = named(tool.getExternalLoadsFileName());
    if (!loads.empty()) {
        const fs::path loadsFile = absoluteFrom(here, loads);
        inputs.push_back({"<external_loads_file>", loadsFile});
        add("<datafile>", loadsFile.parent_path(), firstElementText(loadsFile, "datafile"));
        add("<external_loads_model_kinematics_file>", loadsFile.parent_path(),
            firstElementText(loadsFile, "external_loads_model_kinematics_file"));
    }
    return inputs;
}

/** The path with every link resolved as far as it exists; the path itself where that fails. */
fs::path real(const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

/** real() of files of a few folders: each folder resolved once, a file that is no link then by
 * its name in it (what resolving it whole gives). */
class RealPaths {
public:
    fs::path operator()(const fs::path& path) {
        const fs::path folder = path.parent_path(), name = path.filename();
        struct stat status {};
        const bool link = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        if (link || folder.empty() || name.empty() || name == "." || name == "..") return real(path);
        for (const auto& [known, resolved] : _folders)
            if (known == folder) return resolved / name;
        _folders.emplace_back(folder, real(folder));
        return _folders.back().second / name;
    }

private:
    std::vector<std::pair<fs::path, fs::path>> _folders;
};

/** What tells a file from another: its path with links resolved, and the file it names now. */
struct FileIdentity {
    FileIdentity(const fs::path& path, RealPaths& realPaths) : resolved(realPaths(path)) {
        struct stat status {};
        exists = ::stat(path.c_str(), &status) == 0;
        device = status.st_dev;
        inode = status.st_ino;
    }
    fs::path resolved;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/** The same file by its resolved path, or by being one file under two names (a hard link). */
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.resolved == b.resolved || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

/** A name as a message shows it: control characters as \xNN, so that the line stays one line. */
std::string shown(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

/** What is wrong with one part of a result name; "" when it is a plain file name. */
std::string faultOfName(const std::string& name, bool whole) {
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "holds a control character";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return "has a folder part";
    if (whole && (name.empty() || name == "." || name == "..")) return "is no file name";
    return "";
}

/** The tool's results folder, absolute. */
fs::path resultsFolderOf(const AnalyzeToolQar& tool, const fs::path& settings) {
    const std::string resultsName = IO::Trim(tool.getResultsDir());
    return absoluteFrom(settings.parent_path(), resultsName.empty() ? "." : resultsName);
}

std::string whatOf(const Analysis& analysis) {
    return "<" + analysis.getType() + "> \"" + shown(analysis.getName()) + "\"";
}

}  // namespace

std::vector<ResultPath> resultPathsOf(const AnalyzeToolQar& tool, const std::string& settingsFile, int debugLevel) {
    const fs::path settings = fs::absolute(settingsFile).lexically_normal();
    const fs::path folder = resultsFolderOf(tool, settings);
    std::vector<ResultPath> results;
    bool intermediate = debugLevel >= 3;
    const AnalysisSet& analyses = tool.getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        const Analysis& analysis = analyses.get(i);
        if (!analysis.getOn()) continue;
        for (const Analysis::ResultTable& table : analysis.getResultTables(tool.getName())) {
            const std::string name = table.name + (table.wholeName ? "" : ".sto");
            results.push_back({whatOf(analysis), (folder / name).lexically_normal().string()});
        }
        if (intermediate && dynamic_cast<const InverseDynamicAnalysisQar*>(&analysis)) {
            // Under fixed names: written once, whichever inverse dynamics analyses write them.
            for (const std::string& table : IntermediateTable::all())
                results.push_back({"the intermediate table of debug level 3",
                                   (settings.parent_path() / table).lexically_normal().string(), false});
            intermediate = false;
        }
    }
    return results;
}

std::vector<std::string> inputFilesOf(const AnalyzeToolQar& tool, const std::string& settingsFile) {
    std::vector<std::string> files;
    for (const Input& input : inputsOf(tool, settingsFile)) files.push_back(input.path.string());
    return files;
}

void checkResultPaths(const AnalyzeToolQar& tool, const std::string& settingsFile, int debugLevel) {
    const fs::path settings = fs::absolute(settingsFile).lexically_normal();
    const fs::path folder = resultsFolderOf(tool, settings);
    const std::string start = "AnalyzeToolQar: ERROR- settings file \"" + settings.string() + "\": ";
    const auto fail = [&](const std::string& problem) {
        throw Exception(start + problem + "; nothing was run.").setAboutFile(settings.string());
    };

    // The settings each result name is made of, and the names themselves.
    const AnalysisSet& analyses = tool.getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        const Analysis& analysis = analyses.get(i);
        if (!analysis.getOn()) continue;
        std::vector<std::pair<std::string, std::string>> parts;
        if (const auto* id = dynamic_cast<const InverseDynamicAnalysisQar*>(&analysis)) {
            parts.push_back({"<output_gen_force_file>", id->getGeneralizedForcesFileName().empty()
                                                          ? id->getOutputGenForceFileName()
                                                          : id->getGeneralizedForcesFileName()});
        } else {
            parts.push_back({"the name of <" + tool.getType() + ">", tool.getName()});
            parts.push_back({"the name of " + whatOf(analysis), analysis.getName()});
        }
        for (const auto& [element, text] : parts) {
            const std::string fault = faultOfName(text, false);
            if (!fault.empty())
                fail(element + " holds \"" + shown(text) + "\", which " + fault +
                     ": a result is written into its results folder \"" + folder.string() + "\" under a name of its own");
        }
        for (const Analysis::ResultTable& table : analysis.getResultTables(tool.getName())) {
            const std::string name = table.name + (table.wholeName ? "" : ".sto");
            const std::string fault = faultOfName(name, true);
            if (!fault.empty())
                fail(whatOf(analysis) + " would write \"" + shown(name) + "\", which " + fault +
                     ": a result is written into its results folder under a name of its own");
        }
    }

    const std::vector<ResultPath> results = resultPathsOf(tool, settingsFile, debugLevel);

    const fs::path realFolder = real(folder);
    std::map<fs::path, const ResultPath*> written;
    const std::vector<Input> inputs = inputsOf(tool, settingsFile);
    // Each path is resolved once, however many it is compared with.
    RealPaths realPaths;
    std::vector<FileIdentity> inputIdentities;
    for (const Input& input : inputs) inputIdentities.emplace_back(input.path, realPaths);
    for (const ResultPath& result : results) {
        const FileIdentity identity(result.path, realPaths);
        const fs::path& resolved = identity.resolved;
        if (result.inResultsFolder && resolved.parent_path() != realFolder)
            fail(result.what + " would write \"" + result.path + "\", which is a link to \"" + resolved.string() +
                 "\", outside its results folder");
        const auto [at, isNew] = written.emplace(resolved, &result);
        if (!isNew)
            fail(at->second->what + " and " + result.what + " would both write \"" + result.path +
                 "\": give them different names or result tags (output_gen_force_file)");
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Input& input = inputs[i];
            if (sameFile(identity, inputIdentities[i]))
                fail(result.what + " would write \"" + result.path + "\", which is " + input.element +
                     (input.element == "the settings file" ? "" : " \"" + input.path.string() + "\"") +
                     ", an input of the run: a result never replaces an input");
        }
    }
}

}  // namespace OpenSim
