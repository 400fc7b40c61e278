/*
 * Makes an analyze tool from either kind of settings file. makeToolFromSettingsFile looks at which
 * element the document holds: an analyze tool's settings go straight to AnalyzeToolQar, while a
 * lab's are read into InverseDynamicsToolSettings, checked through LabSettingsReader and mapped by
 * toolFromLabSettings onto a tool with an inverse dynamics analysis and, if joints are listed, a
 * joint load analysis. The flag loadModelAndInput runs through all of it: without it no input is
 * opened or looked for, so that a run's results can be listed without its data.
 */
#include "SettingsFiles.h"

#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/PropertyBool.h>
#include <OpenSim/Common/PropertyDbl.h>
#include <OpenSim/Common/PropertyStr.h>
#include <OpenSim/Common/PropertyStrArray.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Common/Messages.h>
#include <OpenSim/Simulation/Model/AnalysisSet.h>
#include <OpenSim/Simulation/Model/Model.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "AnalyzeToolQar.h"
#include "InverseDynamicAnalysisQar.h"
#include "JointLoadAnalysis.h"

namespace OpenSim {

namespace {

namespace fs = std::filesystem;

// Serves both as the element type looked for in the document and as the opening of the error and
// warning messages.
const char* const kLabTool = "InverseDynamicsTool";

/** A lab's inverse dynamics settings, element by element as such files hold them. */
class InverseDynamicsToolSettings : public Object {
public:
    // The false puts off reading the values: the property members do not exist yet while the base
    // class is constructed. toolFromLabSettings calls updateFromXMLNode once they are registered.
    explicit InverseDynamicsToolSettings(const std::string& fileName) : Object(fileName, false) {
        setType(kLabTool);
        // A property left out of this list would keep its default whatever the file says.
        for (Property* p : std::initializer_list<Property*>{
                 &modelFile, &resultsDirectory, &inputDirectory, &timeRange, &coordinatesFile, &coordinatesInDegrees,
                 &cutoff, &externalLoadsFile, &forcesToExclude, &outputGenForceFile, &jointsToReportBodyForces,
                 &outputBodyForcesFile})
            _propertySet.append(p);
    }
    // The property set is given the addresses of this object's own members, so a copy could end up
    // pointing into the original.
    InverseDynamicsToolSettings(const InverseDynamicsToolSettings&) = delete;
    InverseDynamicsToolSettings& operator=(const InverseDynamicsToolSettings&) = delete;

    PropertyStr modelFile{"model_file", ""};
    PropertyStr resultsDirectory{"results_directory", ""};
    PropertyStr inputDirectory{"input_directory", ""};
    // Read as text, so that a range that is not two numbers can be said to be so.
    PropertyStr timeRange{"time_range", ""};
    PropertyStr coordinatesFile{"coordinates_file", ""};
    // This default is not what an absent element means: LabSettingsReader::coordinatesInDegrees
    // then asks the motion's header.
    PropertyBool coordinatesInDegrees{"coordinates_in_degrees", true};
    // Passed on unchanged to both the tool and the analysis, also when the element is absent.
    PropertyDbl cutoff{"lowpass_cutoff_frequency_for_coordinates", -1.0};
    PropertyStr externalLoadsFile{"external_loads_file", ""};
    PropertyStrArray forcesToExclude{"forces_to_exclude"};
    PropertyStr outputGenForceFile{"output_gen_force_file", ""};
    PropertyStrArray jointsToReportBodyForces{"joints_to_report_body_forces"};
    PropertyStr outputBodyForcesFile{"output_body_forces_file", ""};
};

/** Reads and checks one lab's settings file; every message names the file and the element. */
class LabSettingsReader {
public:
    // Reads input_directory at once, so the settings must have been updated from the document
    // before. They are held by reference and must outlive the reader.
    LabSettingsReader(InverseDynamicsToolSettings& settings, const std::string& fileName)
        : _settings(settings), _fileName(fileName) {
        _folder = fs::absolute(fs::path(fileName)).lexically_normal().parent_path();
        const std::string input = named(_settings.inputDirectory);
        // An absolute input_directory replaces the settings folder in this join; a relative one is
        // taken from it.
        _inputFolder = input.empty() ? _folder : (_folder / input).lexically_normal();
    }

    // Declared as not returning because the checks below rely on it: the code after a failed check
    // assumes that the check held.
    [[noreturn]] void fail(const std::string& element, const std::string& problem) const {
        throw Exception(std::string(kLabTool) + ": ERROR- settings file \"" + _fileName + "\": <" + element + "> " +
                        problem + ".");
    }

    void warnOf(const std::string& element, const std::string& problem) const {
        warn(kLabTool, ": <", element, "> in settings file \"", _fileName, "\" ", problem);
    }

    /** The file an input element names, as an absolute path; with mustExist, one that is not
     * there is an error saying where it was looked for. "" when the element names none. */
    std::string inputFile(PropertyStr& element, bool required, bool mustExist) const {
        const std::string name = named(element);
        if (name.empty()) {
            if (required) fail(element.getName(), "is missing or empty: it must name a file");
            return "";
        }
        // With inputs in /lab/ID, "../motion/walk.mot" gives /lab/motion/walk.mot; an absolute
        // name is kept as it is.
        const fs::path path = (_inputFolder / name).lexically_normal();
        // Leaves the disk untouched, so a settings file whose inputs are elsewhere can still have
        // its results listed.
        if (!mustExist) return path.string();
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        // The system's reason when it gave one: a folder that may not be entered is no missing file.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            fail(element.getName(), "names \"" + name + "\", which cannot be reached at \"" + path.string() +
                                        "\": " + ec.message());
        if (!fs::exists(status))
            fail(element.getName(), "names \"" + name + "\", which is not in the folder \"" +
                                        path.parent_path().string() + "\"");
        // Tested on its own because a folder passes the existence test.
        if (fs::is_directory(status))
            fail(element.getName(), "names \"" + name + "\", which is a folder (\"" + path.string() + "\"), not a file");
        // A file's status can be had without the right to read it, so this is asked separately;
        // otherwise the failure would come later, from whatever opens the file.
        if (::access(path.c_str(), R_OK) != 0)
            fail(element.getName(), "names \"" + name + "\", which cannot be read at \"" + path.string() +
                                        "\": " + std::strerror(errno));
        return path.string();
    }

    /** An input_directory that is given must be a folder: else every input would be reported
     * missing from it. */
    void checkInputDirectory() const {
        const std::string input = named(_settings.inputDirectory);
        // Without the element the inputs are taken from the settings file's own folder, and there
        // is nothing to check.
        if (input.empty()) return;
        std::error_code ec;
        const fs::file_status status = fs::status(_inputFolder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            fail("input_directory", "names \"" + input + "\", which cannot be reached at \"" + _inputFolder.string() +
                                        "\": " + ec.message());
        if (!fs::exists(status))
            fail("input_directory", "names \"" + input + "\", which does not exist (\"" + _inputFolder.string() + "\")");
        if (!fs::is_directory(status))
            fail("input_directory", "names \"" + input + "\", which is not a folder (\"" + _inputFolder.string() + "\")");
    }

    /** The first and last time of time_range; the whole motion when it is absent (when the
     * motion is not read, the infinities that stand for it). */
    std::pair<double, double> timeRange(const std::string& coordinates, bool readMotion) const {
        const std::string text = IO::Trim(_settings.timeRange.getValue());
        // Only an absent element means the whole motion. One that is given but blank goes on to
        // the parsing, yields no words and is an error.
        if (_settings.timeRange.getUseDefault() && text.empty()) {
            if (!readMotion)
                return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
            // Loads the whole motion, not just its header, since the last time stands in its last
            // row.
            const Storage motion(coordinates);
            return {motion.getFirstTime(), motion.getLastTime()};
        }
        std::istringstream words(text);
        std::vector<std::string> parts;
        for (std::string word; words >> word;) parts.push_back(word);
        double first = 0, last = 0;
        // "0.5 1.2" passes as two words; "0.5,1.2" is one word and fails. The finite test also
        // turns away infinities and NaN, should the parser accept such words; the infinities above
        // are reserved for a motion that is not read.
        if (parts.size() != 2 || !IO::ParseDouble(parts[0], first) || !IO::ParseDouble(parts[1], last) ||
            !std::isfinite(first) || !std::isfinite(last))
            fail("time_range", "holds \"" + text + "\", which is not two numbers (the first and the last time, in s)");
        return {first, last};
    }

    /** coordinates_in_degrees when given; else what the motion's header declares, degrees when
     * it declares nothing. */
    bool coordinatesInDegrees(const std::string& coordinates) const {
        // A value the user gave wins over the header, even when the two disagree.
        if (!_settings.coordinatesInDegrees.getUseDefault()) return _settings.coordinatesInDegrees.getValue();
        std::error_code ec;
        // Checked before opening, so a missing motion gives the default instead of an exception
        // from Storage.
        if (coordinates.empty() || !fs::exists(coordinates, ec)) return true;
        const Storage header(coordinates, true);
        // isInDegrees is consulted only when the header declares units, so that silence counts as
        // degrees rather than as whatever it would answer.
        return header.getUnitsDeclaration().empty() ? true : header.isInDegrees();
    }

    /** Disables the model's forces that forces_to_exclude names, by name or group. */
    void excludeForces(Model& model) const {
        // Changes the loaded model in memory, so it has to run after loadModel.
        ForceSet& forces = model.updForceSet();
        const Array<std::string>& names = _settings.forcesToExclude.getValue();
        for (int n = 0; n < names.getSize(); ++n) {
            const std::string name = IO::Trim(names[n]);
            if (name.empty()) continue;
            // Names and groups are compared in lower case: "MUSCLES" and "Muscles" select the same
            // forces.
            const std::string group = IO::Lowercase(name);
            bool matched = false;
            for (int i = 0; i < forces.getSize(); ++i) {
                Force& force = forces.get(i);
                // The search goes on after a match, because a group can cover several forces. A
                // force covered by two entries is simply disabled twice.
                const bool excluded = group == "all" || (group == "muscles" && force.isKindOf("Muscle")) ||
                                      (group == "actuators" && force.isKindOf("Actuator")) ||
                                      IO::Lowercase(force.getName()) == group;
                if (!excluded) continue;
                force.setDisabled(true);
                matched = true;
            }
            // A group that matches nothing is no mistake: "Muscles" on a model without muscles
            // passes silently, while a misspelt force name is warned of and the run goes on.
            const bool isGroup = group == "all" || group == "muscles" || group == "actuators";
            if (!matched && !isGroup)
                warnOf("forces_to_exclude",
                       "names \"" + name + "\", which is neither a force of model \"" + model.getName() +
                           "\" nor a group (All, Muscles, Actuators); nothing is excluded for it.");
        }
    }

    /** The results folder as the settings give it; the analyze tool takes it from the settings
     * file's folder. */
    std::string resultsDirectory() const {
        const std::string name = named(_settings.resultsDirectory);
        // "." stands for the settings file's folder, since the tool resolves a relative results
        // directory from there.
        return name.empty() ? "." : name;
    }

    std::string outputFile() const {
        const std::string name = named(_settings.outputGenForceFile);
        // jointLoadsFile compares with this result, so the default name is guarded against a clash
        // as well.
        return name.empty() ? "inverse_dynamics.sto" : name;
    }

    /** The joints whose loads the run reports (joints_to_report_body_forces), trimmed. */
    Array<std::string> jointsToReport() const {
        // Blank entries are dropped, so a list holding nothing else counts as empty and adds no
        // joint load analysis.
        const Array<std::string>& listed = _settings.jointsToReportBodyForces.getValue();
        Array<std::string> joints;
        for (int j = 0; j < listed.getSize(); ++j)
            if (!IO::Trim(listed[j]).empty()) joints.append(IO::Trim(listed[j]));
        return joints;
    }

    /** output_body_forces_file, or beside the generalized forces as "<their stem>_joint_loads.sto".
     * The generalized forces' own file is an error: one table would replace the other. */
    std::string jointLoadsFile() const {
        const std::string name = named(_settings.outputBodyForcesFile);
        // Normalized before comparing, so "./id.sto" and "id.sto" count as one file. The
        // comparison is of the text alone; links are not followed.
        if (!name.empty() && fs::path(name).lexically_normal() == fs::path(outputFile()).lexically_normal())
            fail("output_body_forces_file", "names \"" + name +
                                                "\", the file of the generalized forces (output_gen_force_file); "
                                                "name another file for the joint loads");
        if (!name.empty()) return name;
        // Keeps the folder part: "out/walk.sto" gives "out/walk_joint_loads.sto".
        const fs::path forces(outputFile());
        return (forces.parent_path() / (forces.stem().string() + "_joint_loads.sto")).string();
    }

    /** Every joint listed is one of the model's (or All). */
    void checkJoints(const Model& model) const {
        // Fails at the first unknown name, before the run computes anything. "All" is accepted in
        // any case of letters and is not looked up.
        const Array<std::string> joints = jointsToReport();
        for (int j = 0; j < joints.getSize(); ++j)
            if (IO::Lowercase(joints[j]) != "all" && model.getJointSet().getIndex(joints[j]) < 0)
                fail("joints_to_report_body_forces", "names \"" + joints[j] + "\", which is not a joint of model \"" +
                                                         model.getName() + "\" (name its joints, or All)");
    }

private:
    /** An element's text, trimmed; "Unassigned" names nothing, as in the analyze tool's files. */
    static std::string named(PropertyStr& element) {
        // Trimmed before the comparison, so padding around "Unassigned" does not turn it into a
        // file name.
        const std::string text = IO::Trim(element.getValue());
        return text == "Unassigned" ? std::string() : text;
    }

    // A reference, so the const methods can still pass the properties on to helpers that take them
    // as non-const.
    InverseDynamicsToolSettings& _settings;
    std::string _fileName;
    fs::path _folder;
    fs::path _inputFolder;
};

std::unique_ptr<AnalyzeToolQar> toolFromLabSettings(InverseDynamicsToolSettings& settings, const std::string& fileName,
                                                    bool loadModelAndInput) {
    // Must come before the reader is made, whose constructor already uses input_directory.
    settings.updateFromXMLNode();
    const LabSettingsReader reader(settings, fileName);
    // Comes before the input files, so that a wrong folder is reported itself and not as a missing
    // model.
    if (loadModelAndInput) reader.checkInputDirectory();
    const std::string model = reader.inputFile(settings.modelFile, true, loadModelAndInput);
    const std::string coordinates = reader.inputFile(settings.coordinatesFile, true, loadModelAndInput);
    // The one input that may be left out: its path is then "", which is handed to the tool as it
    // is.
    const std::string loads = reader.inputFile(settings.externalLoadsFile, false, loadModelAndInput);
    // Needs the checked coordinates path, because an absent time_range is filled from the motion
    // itself.
    const auto [first, last] = reader.timeRange(coordinates, loadModelAndInput);
    const std::string output = reader.outputFile();
    const double cutoff = settings.cutoff.getValue();

    auto tool = std::make_unique<AnalyzeToolQar>();
    tool->setName(settings.getName());
    // The results directory is resolved from this file's folder, and summarizeRun shortens the
    // paths it prints against it.
    tool->setDocumentFileName(fileName);
    tool->setModelFilename(model);
    tool->setResultsDir(reader.resultsDirectory());
    tool->setOutputPrecision(8);
    tool->setInitialTime(first);
    tool->setFinalTime(last);
    // Muscles apply no force here; their equilibrium changes no result.
    tool->setSolveForEquilibrium(false);
    tool->setExternalLoadsFileName(loads);
    tool->setCoordinatesFileName(coordinates);
    // One lab setting feeds two: this cut-off of the tool and, below, the one of the analysis.
    tool->setLowpassCutoffFrequency(cutoff);

    auto analysis = std::make_unique<InverseDynamicAnalysisQar>(nullptr);
    analysis->setName("InverseDynamics");
    // When inputs are not loaded the motion's header is not opened, and true is set without
    // asking.
    analysis->setInDegrees(loadModelAndInput ? reader.coordinatesInDegrees(coordinates) : true);
    analysis->setInputKinematicsFileName(coordinates);
    analysis->setLowpassCutoffFrequencyForKinematics(cutoff);
    // Both names are set from the one element; writeRunKinematics replaces both when it wants the
    // kinematics tables instead.
    analysis->setOutputGenForceFileName(output);
    analysis->setGeneralizedForcesFileName(output);
    // Given to the analysis here and to the tool below, so that messages of either point to
    // time_range and not to initial_time, which a lab's file does not have.
    analysis->setSettingNames(SettingNames::ofInverseDynamicsTool());
    // release hands ownership to the analysis set; the pointer is empty afterwards, so settings
    // must be made before this line.
    tool->getAnalysisSet().adoptAndAppend(analysis.release());
    tool->setSettingNames(SettingNames::ofInverseDynamicsTool());

    const Array<std::string> joints = reader.jointsToReport();
    if (joints.getSize() > 0) {
        // Inside this block loads is the analysis and hides the external loads path of the same
        // name above.
        auto loads = std::make_unique<JointLoadAnalysis>(nullptr);
        loads->setJoints(joints);
        // Called only when joints are listed, so a clash between the two output files is an error
        // only in a run that would write both.
        loads->setLoadsFileName(reader.jointLoadsFile());
        tool->getAnalysisSet().adoptAndAppend(loads.release());
    }

    // The analyses are in place before the model is loaded. Loading comes first here, since the
    // joint and force checks look names up in the model.
    if (loadModelAndInput) {
        tool->setLoadModelAndInput(true);
        tool->loadModel(fileName, nullptr);
        // Set before the checks below, which can throw: the model then goes with the tool.
        tool->setToolOwnsModel(true);
        reader.checkJoints(tool->getModel());
        reader.excludeForces(tool->getModel());
        // Comes last, so that the tool is handed the model with its excluded forces already
        // disabled.
        tool->setModel(tool->getModel());
    }
    return tool;
}

}  // namespace

std::unique_ptr<AnalyzeToolQar> makeToolFromSettingsFile(const std::string& fileName, bool loadModelAndInput) {
    // Opens the document for either kind; its lab properties are filled only if the second test
    // below succeeds.
    InverseDynamicsToolSettings labSettings(fileName);
    // Tested first, so a document holding both elements is read as an analyze tool's settings.
    if (labSettings.documentHoldsElementOfType("AnalyzeToolQar"))
        return std::make_unique<AnalyzeToolQar>(fileName, loadModelAndInput);
    if (labSettings.documentHoldsElementOfType(kLabTool))
        return toolFromLabSettings(labSettings, fileName, loadModelAndInput);
    throw Exception("Object.updateFromXMLNode: ERROR- file \"" + fileName +
                    "\" holds no element of type \"AnalyzeToolQar\" (an analyze tool's settings) nor of type \"" +
                    kLabTool + "\" (inverse dynamics settings).");
}

}  // namespace OpenSim
