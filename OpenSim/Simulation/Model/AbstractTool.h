#ifndef OPENSIM_ABSTRACT_TOOL_H_
#define OPENSIM_ABSTRACT_TOOL_H_
/** @file
 * AbstractTool: the base of the tools that settings files describe and run().
 *
 * A tool holds the settings every tool of the 2.x generation shares: the model file, force set
 * files that are added to (or replace) the model's forces, the results directory, the output
 * precision, the time range, the equilibrium and integrator settings, the set of analyses to
 * run ("AnalysisSet"), the controllers ("ControllerSet") and the external loads file. The
 * integrator and controller settings are read and written back but drive nothing here.
 *
 * Typical use by a derived tool read from a settings file:
 * @code
 *   MyTool::MyTool(const std::string& file) : AbstractTool(file, false) {
 *       setType("MyTool");  ...register own properties...
 *       updateFromXMLNode();          // the base's settings and the tool's own
 *       loadModel(file);              // model file relative to the settings file's folder
 *       updateModelForces(*_model, file);
 *       setModel(*_model);            // the tool's analyses join the model
 *       setToolOwnsModel(true);
 *   }
 * @endcode
 *
 * setModel() puts a copy of each of the tool's analyses into the model's analysis set, bound to
 * the model; the model owns those copies. The tool owns its model only after
 * setToolOwnsModel(true), and then deletes it with itself.
 */
#include <string>

#include "OpenSim/Common/Array.h"
#include "OpenSim/Common/ArrayPtrs.h"
#include "OpenSim/Common/Object.h"
#include "OpenSim/Common/PropertyBool.h"
#include "OpenSim/Common/PropertyDbl.h"
#include "OpenSim/Common/PropertyInt.h"
#include "OpenSim/Common/PropertyObj.h"
#include "OpenSim/Common/PropertyStr.h"
#include "OpenSim/Common/PropertyStrArray.h"
#include "OpenSim/Common/Set.h"

namespace OpenSim {

class Analysis;
class AnalysisSet;
class ForceSet;
class Model;
class Storage;

class AbstractTool : public Object {
protected:
    /** The model the tool runs on; owned only when _toolOwnsModel is set. */
    Model* _model;
    bool _toolOwnsModel;

    PropertyStr _modelFileProp;
    std::string& _modelFile;
    PropertyBool _replaceForceSetProp;
    bool& _replaceForceSet;
    PropertyStrArray _forceSetFilesProp;
    Array<std::string>& _forceSetFiles;
    PropertyStr _resultsDirProp;
    std::string& _resultsDir;
    PropertyInt _outputPrecisionProp;
    int& _outputPrecision;
    PropertyDbl _tiProp;
    double& _ti;
    PropertyDbl _tfProp;
    double& _tf;
    PropertyBool _solveForEquilibriumForAuxiliaryStatesProp;
    bool& _solveForEquilibriumForAuxiliaryStates;
    PropertyInt _maxStepsProp;
    int& _maxSteps;
    PropertyDbl _maxDTProp;
    double& _maxDT;
    PropertyDbl _minDTProp;
    double& _minDT;
    PropertyDbl _errorToleranceProp;
    double& _errorTolerance;
    /** Holds the AnalysisSet; reach it through getAnalysisSet(). */
    PropertyObj _analysisSetProp;
    /** Holds the controllers as read (a set of type "ControllerSet"); nothing runs them. */
    PropertyObj _controllerSetProp;
    PropertyStr _externalLoadsFileNameProp;
    std::string& _externalLoadsFileName;

public:
    AbstractTool();
    /** Opens a settings file; the settings are read now only when updateFromXMLNode is true, so
     * that a derived tool can register its own properties first and read them all at once. */
    explicit AbstractTool(const std::string& fileName, bool updateFromXMLNode = true);
    /** Same settings and analyses, the same model pointer, never owning it. */
    AbstractTool(const AbstractTool& other);
    /** Deletes the model when the tool owns it. */
    ~AbstractTool() override;
    /** Takes the other tool's settings, analyses and model pointer; this tool then owns no
     * model (an owned one is deleted first). */
    AbstractTool& operator=(const AbstractTool& other);
    bool isKindOf(const char* type) const override;

    // -- Model ---------------------------------------------------------------------------------

    /** Puts a copy of each of the tool's analyses, bound to model, into model's analysis set
     * (the model owns them), replacing those an earlier setModel on the same model put there. */
    virtual void setModel(Model& model);
    /** The model; an Exception when none is set. */
    virtual Model& getModel() const;
    bool hasModel() const { return _model != nullptr; }
    /** With true, the tool deletes its model when it is destroyed or given another one. */
    void setToolOwnsModel(bool owns) { _toolOwnsModel = owns; }
    bool getToolOwnsModel() const { return _toolOwnsModel; }

    /** Reads the model named by "model_file" (relative to the folder of settingsFileName) and
     * makes it the tool's model, not yet owned and without the tool's analyses (setModel adds
     * them). With originalForceSet, the model's forces are copied into it. An empty model file
     * setting or a missing model file is an Exception naming it. */
    void loadModel(const std::string& settingsFileName, ForceSet* originalForceSet = nullptr);
    /** Applies "force_set_files" (each relative to the folder of settingsFileName) to model:
     * with "replace_force_set" the model's forces are removed first, otherwise the files' forces
     * are added. With originalForceSet, the forces as they stood after the removal are copied
     * into it. Takes effect at the model's next initSystem. */
    void updateModelForces(Model& model, const std::string& settingsFileName, ForceSet* originalForceSet = nullptr);

    /** Makes the external loads of a loads file act on model; an empty or "Unassigned" name
     * means none. loadKinematics, when given, are the coordinates that re-express loads applied
     * at points fixed in ground. Returns true when loads were added. */
    bool createExternalLoads(const std::string& externalLoadsFileName, Model& model,
                             const Storage* loadKinematics = nullptr);

    // -- Settings ------------------------------------------------------------------------------

    const std::string& getModelFilename() const { return _modelFile; }
    void setModelFilename(const std::string& fileName) { _modelFile = fileName; }
    bool getReplaceForceSet() const { return _replaceForceSet; }
    void setReplaceForceSet(bool replace) { _replaceForceSet = replace; }
    const Array<std::string>& getForceSetFiles() const { return _forceSetFiles; }
    void setForceSetFiles(const Array<std::string>& files) { _forceSetFiles = files; }
    const std::string& getResultsDir() const { return _resultsDir; }
    void setResultsDir(const std::string& dir) { _resultsDir = dir; }
    int getOutputPrecision() const { return _outputPrecision; }
    void setOutputPrecision(int precision) { _outputPrecision = precision; }
    double getInitialTime() const { return _ti; }
    void setInitialTime(double t) { _ti = t; }
    double getFinalTime() const { return _tf; }
    void setFinalTime(double t) { _tf = t; }
    bool getSolveForEquilibrium() const { return _solveForEquilibriumForAuxiliaryStates; }
    void setSolveForEquilibrium(bool solve) { _solveForEquilibriumForAuxiliaryStates = solve; }
    int getMaximumNumberOfSteps() const { return _maxSteps; }
    void setMaximumNumberOfSteps(int steps) { _maxSteps = steps; }
    double getMaxDT() const { return _maxDT; }
    void setMaxDT(double dt) { _maxDT = dt; }
    double getMinDT() const { return _minDT; }
    void setMinDT(double dt) { _minDT = dt; }
    double getErrorTolerance() const { return _errorTolerance; }
    void setErrorTolerance(double tolerance) { _errorTolerance = tolerance; }
    const std::string& getExternalLoadsFileName() const { return _externalLoadsFileName; }
    void setExternalLoadsFileName(const std::string& fileName) { _externalLoadsFileName = fileName; }

    /** The tool's own analyses as read from the settings (setModel puts copies into the model). */
    AnalysisSet& getAnalysisSet();
    const AnalysisSet& getAnalysisSet() const;
    /** The controllers as read from the settings. */
    Set<Object>& getControllerSet();

    // -- Running -------------------------------------------------------------------------------

    /** Runs the tool; true when the run completed. */
    virtual bool run() = 0;
    /** Has every analysis of the model write its results into dir (made when missing). An
     * Exception when the tool has no model or dir cannot be made. */
    virtual void printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                              const std::string& extension = ".sto");

protected:
    /** The results folder that the run under way made and checked before it computed: its
     * results are printed into it without checking it again ("" between runs). */
    std::string _checkedResultsDir;

private:
    void setNull();
    void setupProperties();
    /** Takes this tool's analysis copies out of the model they were put into. */
    void removeAnalysisCopiesFromModel();
    /** Copies of the tool's analyses that setModel put into _model (owned by the model). */
    ArrayPtrs<Analysis> _analysisCopies;
};

}  // namespace OpenSim
#endif
