#ifndef TORVANE_ANALYZE_TOOL_QAR_H_
#define TORVANE_ANALYZE_TOOL_QAR_H_
/** @file
 * AnalyzeToolQar: the tool that runs a model's analyses along a recorded motion.
 *
 * Read from a settings file (element "AnalyzeToolQar"), the tool loads the model named there,
 * turns the motion into a history of full model states (from a states file, or from a
 * coordinates file, optionally low-pass filtered, with speeds differentiated or taken from a
 * speeds file), checks that history against the model and steps every analysis of the model
 * through the rows of the time range: begin at the first row, step at each row between, end at
 * the last. Then the analyses print their results into the results directory.
 *
 * Typical use:
 * @code
 *   OpenSim::AnalyzeToolQar tool("setup.xml", true);  // reads settings, loads the model
 *   tool.run();
 * @endcode
 *
 * The states history is held by pointer (see setStatesStorage for who owns it).
 */
#include <OpenSim/Common/PropertyDbl.h>
#include <OpenSim/Common/PropertyStr.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/AbstractTool.h>

#include <limits>
#include <memory>
#include <string>

#include "SettingNames.h"
#include "TorvaneExport.h"

namespace SimTK {
class State;
}

namespace OpenSim {

class Model;

class TORVANE_API AnalyzeToolQar : public AbstractTool {
private:
    PropertyStr _statesFileNameProp;
    std::string& _statesFileName;
    PropertyStr _coordinatesFileNameProp;
    std::string& _coordinatesFileName;
    PropertyStr _speedsFileNameProp;
    std::string& _speedsFileName;
    PropertyDbl _lowpassCutoffFrequencyProp;
    double& _lowpassCutoffFrequency;
    /** The states history; see setStatesStorage for ownership. */
    Storage* _statesStorage;
    /** Whether run(bool) has the analyses print their result files. */
    bool _printResultFiles;
    /** Whether run(bool) loads the states history from the input files first. */
    bool _loadModelAndInput;
    /** How messages name the settings (see setSettingNames). */
    SettingNames _settingNames;

public:
    AnalyzeToolQar();
    /** Reads the settings file; with loadModelAndInput also loads the model it names (the tool
     * owns that model) and has every run load the states history anew. */
    AnalyzeToolQar(const std::string& fileName, bool loadModelAndInput = true);
    /** A tool on an existing model (not owned); adds a switched-off MuscleAnalysis to the model
     * when it has none. */
    explicit AnalyzeToolQar(Model& model);
    /** Same settings and the same states storage pointer; never loads input by itself. */
    AnalyzeToolQar(const AnalyzeToolQar& tool);
    ~AnalyzeToolQar() override;
    AnalyzeToolQar& operator=(const AnalyzeToolQar& tool);
    Object* copy() const override;

    const std::string& getStatesFileName() const { return _statesFileName; }
    void setStatesFileName(const std::string& fileName) { _statesFileName = fileName; }
    const std::string& getCoordinatesFileName() const { return _coordinatesFileName; }
    void setCoordinatesFileName(const std::string& fileName) { _coordinatesFileName = fileName; }
    const std::string& getSpeedsFileName() const { return _speedsFileName; }
    void setSpeedsFileName(const std::string& fileName) { _speedsFileName = fileName; }
    double getLowpassCutoffFrequency() const { return _lowpassCutoffFrequency; }
    void setLowpassCutoffFrequency(double frequency) { _lowpassCutoffFrequency = frequency; }
    /** The held states history; valid only while one is held. */
    Storage& getStatesStorage() { return *_statesStorage; }
    bool hasStatesStorage() const { return _statesStorage != nullptr; }
    /** Deletes the states history the tool holds: for a host that is done with a tool whose runs
     * loaded it (the tool itself never deletes it but at its next loadStatesFromFile), so that
     * many runs in one process do not pile them up. */
    void deleteStatesStorage() {
        delete _statesStorage;
        _statesStorage = nullptr;
    }
    /** Points the tool at the caller's storage. The tool deletes what it holds at its next
     * loadStatesFromFile, so hand in a storage made with new only if the tool may load later. */
    /** How messages name the settings: as the user wrote them when the tool was made from
     * another kind of settings (a lab's file, a Python call). The analyses have their own. */
    void setSettingNames(const SettingNames& names) { _settingNames = names; }
    const SettingNames& getSettingNames() const { return _settingNames; }
    void setStatesStorage(Storage& storage) { _statesStorage = &storage; }
    void setPrintResultFiles(bool print) { _printResultFiles = print; }
    bool getPrintResultFiles() const { return _printResultFiles; }
    bool getLoadModelAndInput() const { return _loadModelAndInput; }
    /** Whether run(bool) loads the states history from the input files first; for a tool whose
     * settings were mapped from another kind of settings file. */
    void setLoadModelAndInput(bool load) { _loadModelAndInput = load; }

    // States input.
    /** Builds the states history from the states file, or from the coordinates (and speeds)
     * files named in the settings. */
    void loadStatesFromFile(SimTK::State& state);
    /** Builds the states history from a motion the caller holds (not changed). */
    void setStatesFromMotion(const SimTK::State& state, const Storage& motion, bool inDegrees);
    /** Joins coordinates and speeds row by row into a new states storage owned by the caller. */
    static Storage* createStatesStorageFromCoordinatesAndSpeeds(const Model& model, const Storage& coordinates,
                                                                const Storage& speeds);

    // Running.
    bool run() override;
    /** The whole run; with plotting the model's system is taken as built and its default state
     * is used. Returns true whenever it returns. */
    virtual bool run(bool plotting);
    /** Sets every analysis's states store and steps the analyses through rows iInitial to
     * iFinal (inclusive) of the states storage. */
    static void run(SimTK::State& state, Model& model, int iInitial, int iFinal, const Storage& states,
                    bool solveForEquilibrium);
    /** Checks that a states history is held and that its rows hold the model's states. */
    void verifyControlsStates();
    /** Throws an Exception naming the first row and column of a result table of the model's
     * analyses that holds a value that is not a finite number: such results are not written. */
    void checkResultsAreFinite() const;

private:
    void setNull();
    void setupProperties();
    /** Warns when the time range reaches outside the times recorded in an input file (what
     * names it; filtered: the storage is padded before filtering). */
    void checkInput(const Storage& file, const std::string& what, bool filtered) const;
    /** Warns when the times of the model's external loads do not fit those of the motion read
     * (what names it): a span or a sampling interval that only another unit explains. */
    void checkLoadsAgainstMotion(const Storage& motion, const std::string& what) const;
    /** Warns when the states history's angles look like the other unit (findAngleUnitMismatch)
     * or the file's header declares another unit than it is read in (declared, from
     * findDeclaredUnitMismatch): one line for both. Only the states from firstTime to lastTime,
     * the recorded ones, are looked at. */
    void checkAngles(const std::string& what, const std::string& declared,
                     double firstTime = -std::numeric_limits<double>::infinity(),
                     double lastTime = std::numeric_limits<double>::infinity()) const;
};

}  // namespace OpenSim
#endif
