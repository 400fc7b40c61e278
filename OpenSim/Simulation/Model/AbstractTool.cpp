/*
 * Holds the settings shared by tools that are described in XML files, and prepares the model such
 * a tool runs on. The settings live in property objects registered in one property set, and the
 * plain members are references into those properties, so reading a file, assigning a tool and
 * calling a setter change the same values. For a run, loadModel builds the model,
 * updateModelForces changes its forces, and setModel puts bound copies of the tool's analyses into
 * it, which printResults later has written out. The model pointer, its ownership flag and the list
 * of analysis copies describe one model and must change together.
 */
#include "AbstractTool.h"

#include <SimTKcommon.h>

#include <iostream>
#include <memory>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/XmlFile.h"
#include "OpenSim/Simulation/Model/Analysis.h"
#include "OpenSim/Simulation/Model/AnalysisSet.h"
#include "OpenSim/Simulation/Model/ExternalLoads.h"
#include "OpenSim/Simulation/Model/Force.h"
#include "OpenSim/Simulation/Model/ForceSet.h"
#include "OpenSim/Simulation/Model/Model.h"

namespace OpenSim {

namespace {

// Default object of the Analyses property. Its C++ type matters: getAnalysisSet casts the
// property's object back to AnalysisSet and throws if that fails.
AnalysisSet namedAnalysisSet() {
    AnalysisSet set;
    set.setName("Analyses");
    return set;
}

/** The controllers of a settings file are kept as read: a set of whatever objects it names. */
Set<Object> namedControllerSet() {
    Set<Object> set;
    // The type name is a label for the settings file, while the C++ type stays Set<Object>, which
    // is what getControllerSet casts to.
    set.setType("ControllerSet");
    set.setName("Controllers");
    return set;
}

/** A name from a settings file, taken relative to the folder of that file unless absolute. */
std::string relativeToSettings(const std::string& settingsFileName, const std::string& name) {
    // With settings file "/data/run/setup.xml" and name "arm.osim" the result is
    // "/data/run/arm.osim", whatever the working directory of the process is.
    return IO::joinPath(IO::getParentDirectory(settingsFileName), name);
}

}  // namespace

// Property objects exist before the references into them are bound; the members are declared in
// that order.
#define OPENSIM_ABSTRACT_TOOL_MEMBERS                                                               \
    _model(nullptr), _toolOwnsModel(false), _modelFileProp("model_file", ""),                     \
        _modelFile(_modelFileProp.getValue()), _replaceForceSetProp("replace_force_set", true),    \
        _replaceForceSet(_replaceForceSetProp.getValue()), _forceSetFilesProp("force_set_files"),  \
        _forceSetFiles(_forceSetFilesProp.getValue()), _resultsDirProp("results_directory", "./"), \
        _resultsDir(_resultsDirProp.getValue()), _outputPrecisionProp("output_precision", 8),      \
        _outputPrecision(_outputPrecisionProp.getValue()), _tiProp("initial_time", 0.0),           \
        _ti(_tiProp.getValue()), _tfProp("final_time", 1.0), _tf(_tfProp.getValue()),              \
        _solveForEquilibriumForAuxiliaryStatesProp("solve_for_equilibrium_for_auxiliary_states", false), \
        _solveForEquilibriumForAuxiliaryStates(_solveForEquilibriumForAuxiliaryStatesProp.getValue()), \
        _maxStepsProp("maximum_number_of_integrator_steps", 20000), _maxSteps(_maxStepsProp.getValue()), \
        _maxDTProp("maximum_integrator_step_size", 1.0), _maxDT(_maxDTProp.getValue()),            \
        _minDTProp("minimum_integrator_step_size", 1.0e-8), _minDT(_minDTProp.getValue()),         \
        _errorToleranceProp("integrator_error_tolerance", 1.0e-5),                                 \
        _errorTolerance(_errorToleranceProp.getValue()),                                           \
        _analysisSetProp("Analyses", namedAnalysisSet()),                                          \
        _controllerSetProp("Controllers", namedControllerSet()),                                   \
        _externalLoadsFileNameProp("external_loads_file", ""),                                     \
        _externalLoadsFileName(_externalLoadsFileNameProp.getValue())

// setNull needs the member list to be complete, because it registers the addresses of the property
// members.
AbstractTool::AbstractTool() : OPENSIM_ABSTRACT_TOOL_MEMBERS { setNull(); }

// The Object base gets false so that it doesn't read the settings itself: the properties they go
// into are constructed after the base and registered by setNull. Reading can start only after
// that.
AbstractTool::AbstractTool(const std::string& fileName, bool updateFromXMLNode)
    : Object(fileName, false), OPENSIM_ABSTRACT_TOOL_MEMBERS {
    setNull();
    if (updateFromXMLNode) this->updateFromXMLNode();
}

// The full member list is used here too, so that each reference is bound to this tool's own
// property; a memberwise copy would leave the references pointing into the other tool. setNull has
// to run before the assignment, which walks this tool's registered properties and would otherwise
// find none of them.
AbstractTool::AbstractTool(const AbstractTool& other) : Object(other), OPENSIM_ABSTRACT_TOOL_MEMBERS {
    setNull();
    *this = other;
}

#undef OPENSIM_ABSTRACT_TOOL_MEMBERS

// The flag decides, not the pointer: a model taken over by loadModel, or newly given to setModel,
// is left alone here until setToolOwnsModel(true) has been called.
AbstractTool::~AbstractTool() {
    // The analysis copies belong to the model; they go with it when the tool owns it.
    if (_toolOwnsModel) delete _model;
}

// Copies settings by value but the model by pointer, so both tools then refer to one model. The
// source keeps its own ownership flag, and this tool doesn't take ownership from it.
AbstractTool& AbstractTool::operator=(const AbstractTool& other) {
    if (this == &other) return *this;
    Object::operator=(other);
    // A tool keeps owning its model when assigned from a tool that only points at that model.
    if (_model != other._model) {
        // Must come before _model is overwritten, as this is the last pointer the tool has to the
        // model it owns. The flag is cleared with it, or the destructor would delete the other
        // tool's model.
        if (_toolOwnsModel) delete _model;
        _toolOwnsModel = false;
    }
    _model = other._model;
    // The list describes what this tool's own setModel did. The source's copies are not taken
    // over, so this tool will not later remove analyses that the other one added.
    _analysisCopies.setSize(0);
    // Properties are matched by name and then by type, not by position, so tools of different
    // classes can be assigned to each other. A property that just one side has, or that differs in
    // type, keeps its value here.
    for (int i = 0; i < _propertySet.getSize(); ++i) {
        Property* mine = _propertySet.get(i);
        if (const Property* theirs = other._propertySet.contains(mine->getName())) {
            if (mine->getType() == theirs->getType()) mine->assignValue(*theirs);
        }
    }
    return *this;
}

// Each class compares its own name and then asks its base, so a derived tool also answers to
// "AbstractTool". The null test comes first because a std::string can't be made from a null
// pointer.
bool AbstractTool::isKindOf(const char* type) const {
    return (type && std::string(type) == "AbstractTool") || Object::isKindOf(type);
}

// Common part of the constructors, run once per object: a second call would append every property
// to the set again. A derived tool sets its own type name afterwards, replacing the one given
// here.
void AbstractTool::setNull() {
    setType("AbstractTool");
    setupProperties();
    // The model's analysis set owns the copies. If this list owned them as well, they would be
    // deleted twice.
    _analysisCopies.setMemoryOwner(false);
}

// Attaches the explanatory text to each property and registers it. The defaults are not set here
// but in the constructors' member list.
void AbstractTool::setupProperties() {
    _modelFileProp.setComment("Name of the .osim file used to construct a model.");
    _replaceForceSetProp.setComment("Replace the model's force set with sets specified in <force_set_files>? "
                                    "If false, the force set is appended to.");
    _forceSetFilesProp.setComment("List of xml files used to construct an force set for the model.");
    _resultsDirProp.setComment("Directory used for writing results.");
    _outputPrecisionProp.setComment("Output precision.  It is 8 by default.");
    _tiProp.setComment("Initial time for the simulation.");
    _tfProp.setComment("Final time for the simulation.");
    _solveForEquilibriumForAuxiliaryStatesProp.setComment(
        "Flag indicating whether or not to compute equilibrium values for states other than the "
        "coordinates or speeds.  For example, equilibrium muscle fiber lengths or muscle forces.");
    _maxStepsProp.setComment("Maximum number of integrator steps.");
    _maxDTProp.setComment("Maximum integration step size.");
    _minDTProp.setComment("Minimum integration step size.");
    _errorToleranceProp.setComment("Integrator error tolerance. When the error is greater, the integrator "
                                   "step size is decreased.");
    _analysisSetProp.setComment("Set of analyses to be run during the investigation.");
    _controllerSetProp.setComment("Controller objects in the model.");
    _externalLoadsFileNameProp.setComment("XML file (.xml) containing the forces applied to the model as "
                                          "ExternalLoads.");
    // The set receives pointers to members of this object. A new setting must be added to this
    // list too, or operator= will not carry it over. The casts give the braced list a single
    // element type, which the loop needs to deduce it.
    for (Property* p : {static_cast<Property*>(&_modelFileProp), static_cast<Property*>(&_replaceForceSetProp),
                        static_cast<Property*>(&_forceSetFilesProp), static_cast<Property*>(&_resultsDirProp),
                        static_cast<Property*>(&_outputPrecisionProp), static_cast<Property*>(&_tiProp),
                        static_cast<Property*>(&_tfProp),
                        static_cast<Property*>(&_solveForEquilibriumForAuxiliaryStatesProp),
                        static_cast<Property*>(&_maxStepsProp), static_cast<Property*>(&_maxDTProp),
                        static_cast<Property*>(&_minDTProp), static_cast<Property*>(&_errorToleranceProp),
                        static_cast<Property*>(&_analysisSetProp), static_cast<Property*>(&_controllerSetProp),
                        static_cast<Property*>(&_externalLoadsFileNameProp)})
        _propertySet.append(p);
}

// ---------------------------------------------------------------------------------------------
// Settings objects
// ---------------------------------------------------------------------------------------------

AnalysisSet& AbstractTool::getAnalysisSet() {
    // The property hands out a plain Object, so the cast checks what it really holds. A failure is
    // reported at once instead of leaving callers with a null set.
    auto* set = dynamic_cast<AnalysisSet*>(&_analysisSetProp.getValueObj());
    if (!set) throw Exception("AbstractTool.getAnalysisSet: ERROR- the tool's analyses are not an AnalysisSet.");
    return *set;
}

const AnalysisSet& AbstractTool::getAnalysisSet() const {
    // Shares the check and the exception of the non-const version; the cast is needed only to call
    // it, and that version changes nothing in the tool.
    return const_cast<AbstractTool*>(this)->getAnalysisSet();
}

// Gives access to the controllers as stored objects; setModel does not hand them to the model.
Set<Object>& AbstractTool::getControllerSet() {
    auto* set = dynamic_cast<Set<Object>*>(&_controllerSetProp.getValueObj());
    if (!set) throw Exception("AbstractTool.getControllerSet: ERROR- the tool's controllers are not a set.");
    return *set;
}

// ---------------------------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------------------------

void AbstractTool::removeAnalysisCopiesFromModel() {
    // Without a model there is nothing to remove from, but the list is still emptied below.
    if (_model) {
        AnalysisSet& modelAnalyses = _model->getAnalysisSet();
        // Removal is by pointer, so analyses that the model got from elsewhere stay, even if they
        // have the same name as one of the tool's.
        for (int i = 0; i < _analysisCopies.getSize(); ++i) modelAnalyses.remove(_analysisCopies[i]);
    }
    // The pointers must not be used after the removal, so the list is cleared before setModel
    // fills it again.
    _analysisCopies.setSize(0);
}

// May be called repeatedly. With two analyses in the tool, a second call on the same model takes
// the two earlier copies out and adds two new ones, so the model still has two from this tool.
// Changes made to the tool's analyses after a call reach the model only through another call.
void AbstractTool::setModel(Model& model) {
    if (_model == &model) {
        removeAnalysisCopiesFromModel();
    } else {
        // Giving a different model ends the ownership of the old one, and the new one starts out
        // not owned; setToolOwnsModel(true) therefore belongs after this call. With the same model
        // the flag stays as it was.
        if (_toolOwnsModel) delete _model;
        _toolOwnsModel = false;
        _analysisCopies.setSize(0);
    }
    _model = &model;
    const AnalysisSet& analyses = getAnalysisSet();
    for (int i = 0; i < analyses.getSize(); ++i) {
        // The unique_ptr holds the copy until it is bound, so an exception from its setModel frees
        // it. copy() is virtual and yields the analysis's own class.
        std::unique_ptr<Analysis> copy(static_cast<Analysis*>(analyses.get(i).copy()));
        copy->setModel(model);
        Analysis* added = copy.release();
        model.addAnalysis(added);
        // Recorded one by one, so that if a later analysis throws, the copies already added are
        // known and the next setModel on this model removes them.
        _analysisCopies.append(added);
    }
}

// Returns a modifiable model from a const tool, since the tool merely points at it. Callers that
// can do without a model should ask hasModel first.
Model& AbstractTool::getModel() const {
    if (!_model) throw Exception("AbstractTool.getModel: ERROR- tool \"" + getName() + "\" has no model.");
    return *_model;
}

void AbstractTool::loadModel(const std::string& settingsFileName, ForceSet* originalForceSet) {
    // Trimming makes a name of nothing but blanks count as empty, so it gets the message about the
    // missing setting and not one about a missing file.
    const std::string name = IO::Trim(_modelFile);
    if (name.empty() || name == "Unassigned")
        throw Exception("AbstractTool.loadModel: ERROR- no model file is named (<model_file> is empty) in "
                        "settings file \"" + settingsFileName + "\".");
    const std::string path = relativeToSettings(settingsFileName, name);
    if (!IO::FileExists(path))
        throw Exception("AbstractTool.loadModel: ERROR- model file \"" + path + "\" named in settings file \"" +
                        settingsFileName + "\" does not exist.");
    inform(1, "AbstractTool ", getName(), " loading model '", path, "'");
    // The new model is complete before the old one is touched. If the file can't be read, the
    // exception leaves the tool with its earlier model, ownership flag and list of copies.
    auto model = std::make_unique<Model>(path);
    if (_toolOwnsModel) delete _model;
    _toolOwnsModel = false;
    // The listed copies were in the previous model. Keeping their pointers would make a later
    // setModel try to remove them from the new one.
    _analysisCopies.setSize(0);
    _model = model.release();
    // These are the forces as the model file gives them, taken before updateModelForces has had a
    // chance to change them.
    if (originalForceSet) *originalForceSet = _model->getForceSet();
}

// Works on the model passed in, which need not be the tool's own. Example: a model with 3 forces
// and two files of 2 forces each ends with 4 forces when replacing and with 7 when appending;
// originalForceSet receives 0 forces in the first case and 3 in the second.
void AbstractTool::updateModelForces(Model& model, const std::string& settingsFileName,
                                     ForceSet* originalForceSet) {
    // Read every file first, so that a bad one leaves the model's forces as they were.
    std::vector<std::unique_ptr<Force>> added;
    for (int f = 0; f < _forceSetFiles.getSize(); ++f) {
        const std::string name = IO::Trim(_forceSetFiles[f]);
        // A blank entry is skipped, whereas a name whose file is missing stops the whole update.
        if (name.empty()) continue;
        const std::string path = relativeToSettings(settingsFileName, name);
        if (!IO::FileExists(path))
            throw Exception("AbstractTool.updateModelForces: ERROR- force set file \"" + path +
                            "\" named in settings file \"" + settingsFileName + "\" does not exist.");
        const XmlFile document(path, "force set file", "AbstractTool.updateModelForces");
        const pugi::xml_node root = document.root();
        // The set may be the root element itself or a direct child of it; one nested deeper is not
        // found.
        const pugi::xml_node forceSet = tagOf(root) == "ForceSet" ? root : root.child("ForceSet");
        if (forceSet.empty())
            throw Exception("AbstractTool.updateModelForces: ERROR- force set file \"" + path +
                            "\" holds no <ForceSet>.");
        inform(1, "Adding force object set from ", path);
        // Every <objects> list in the set is read, and each element in it becomes one force, in
        // file order. A set without such a list is accepted and adds nothing.
        for (const pugi::xml_node list : forceSet.children("objects"))
            for (const pugi::xml_node e : elementsOf(list))
                OPENSIM_RETHROW_AS("AbstractTool.updateModelForces: ERROR- reading force set file \"" + path + "\"",
                                   added.emplace_back(Force::makeForceFromElement(e, path)));
    }
    // From here on the model changes. The removal depends on the flag alone, so with replacing on
    // and no files listed the model ends up without forces.
    ForceSet& forces = model.updForceSet();
    if (_replaceForceSet) forces.setSize(0);
    if (originalForceSet) *originalForceSet = forces;
    // Ownership passes from the unique_ptr to the model's force set, in the order the files were
    // listed.
    for (auto& force : added) forces.append(force.release());
}

// Uses the name exactly as given: neither the tool's own external loads setting nor the folder of
// a settings file is applied here, so a caller that wants either must pass the resulting path.
bool AbstractTool::createExternalLoads(const std::string& externalLoadsFileName, Model& model,
                                       const Storage* loadKinematics) {
    return ExternalLoads::applyToModel(externalLoadsFileName, model, loadKinematics);
}

// ---------------------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------------------

void AbstractTool::printResults(const std::string& baseName, const std::string& dir, double dT,
                                const std::string& extension) {
    // Checked first, so that a tool without a model creates no folder.
    if (!_model)
        throw Exception("AbstractTool.printResults: ERROR- tool \"" + getName() + "\" has no model whose "
                        "analyses could print.");
    inform(1, "Printing results of investigation ", getName(), " to ", dir, ".");
    // A folder that the current run has already checked takes the shorter route. An empty name
    // skips both branches, so no folder is made.
    if (!dir.empty() && dir == _checkedResultsDir) IO::makeCheckedDirectory(dir);
    else if (!dir.empty()) IO::makeWritableDirectory(dir);
    // One set: a failure of any analysis's file leaves every file of the previous run in place.
    ResultFileSet results;
    // Goes through the model's analysis set, not the tool's: it prints the copies that took part
    // in the run, along with analyses the model had of its own. The tool's originals recorded
    // nothing.
    _model->getAnalysisSet().printResults(baseName, dir, dT, extension);
    results.commit();
}

}  // namespace OpenSim
