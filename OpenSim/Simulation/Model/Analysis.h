#ifndef OPENSIM_ANALYSIS_H_
#define OPENSIM_ANALYSIS_H_
/** @file
 * Analysis: the base of everything a tool steps through the states of a motion.
 *
 * A tool (or any driver) hands an analysis the states of a model one at a time: begin() at the
 * first, step() with the step number at each one in between, end() at the last; afterwards
 * printResults() writes what the analysis recorded. Derived classes override those four hooks
 * and record into Storage tables kept in their storage list, which deletes them when it owns
 * them. proceed() says whether a step number is one to record, by the "step_interval" setting.
 *
 * Settings every analysis reads from a settings file: "on", "start_time", "end_time",
 * "step_interval" and "in_degrees". The analysis knows its model by pointer (it never owns it)
 * and reads the states store, a Storage the caller keeps alive, by pointer as well.
 *
 * Typical derived class:
 * @code
 *   class MyAnalysis : public Analysis {
 *   public:
 *       int step(const SimTK::State& s, int stepNumber) override {
 *           if (!proceed(stepNumber)) return 0;
 *           ...record s...
 *           return 0;
 *       }
 *   };
 * @endcode
 */
#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/ArrayPtrs.h"
#include "OpenSim/Common/Object.h"
#include "OpenSim/Common/PropertyBool.h"
#include "OpenSim/Common/PropertyDbl.h"
#include "OpenSim/Common/PropertyInt.h"
#include "OpenSim/Common/Storage.h"

namespace SimTK {
class State;
}

namespace OpenSim {

class Model;

class Analysis : public Object {
protected:
    /** The model analysed; not owned. Null until setModel (or a constructor) gives one. */
    Model* _model;
    /** The states the caller steps through; not owned. */
    const Storage* _statesStore;

private:
    PropertyBool _onProp;
    bool& _on;
    PropertyDbl _startTimeProp;
    double& _startTime;
    PropertyDbl _endTimeProp;
    double& _endTime;
    PropertyInt _stepIntervalProp;
    int& _stepInterval;
    PropertyBool _inDegreesProp;
    bool& _inDegrees;
    /** The analysis's result tables. Not an owner unless a derived class makes it one. */
    ArrayPtrs<Storage> _storageList;
    /** The file the settings were read from; empty for an analysis made in code. */
    std::string _settingsFileName;

public:
    /** An analysis of the given model (none by default), with the default settings. */
    explicit Analysis(Model* model = nullptr);
    /** Opens a settings file; the settings are read now only when updateFromXMLNode is true, so
     * that a derived class can register its own properties first and read them all at once. */
    explicit Analysis(const std::string& fileName, bool updateFromXMLNode = false);
    /** Copies the settings, the model pointer and the states store pointer; not the tables. */
    Analysis(const Analysis& other);
    ~Analysis() override;
    Analysis& operator=(const Analysis& other);
    Object* copy() const override;
    bool isKindOf(const char* type) const override;

    /** Reads the settings and remembers the file they came from. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    /** The file the settings were read from (the analysis's own file, or the settings file of
     * the tool it stands in); empty for an analysis made in code. Copies keep it. */
    const std::string& getSettingsFileName() const { return _settingsFileName; }

    // -- Model ---------------------------------------------------------------------------------

    /** Binds the analysis to a model (not owned). Derived classes lay out their tables here. */
    virtual void setModel(Model& model);
    Model* getModel() const { return _model; }

    // -- Settings ------------------------------------------------------------------------------

    bool getOn() const { return _on; }
    void setOn(bool on) { _on = on; }
    double getStartTime() const { return _startTime; }
    void setStartTime(double t) { _startTime = t; }
    double getEndTime() const { return _endTime; }
    void setEndTime(double t) { _endTime = t; }
    int getStepInterval() const { return _stepInterval; }
    /** Intervals below 1 count as 1. */
    void setStepInterval(int interval) { _stepInterval = interval; }
    bool getInDegrees() const { return _inDegrees; }
    void setInDegrees(bool inDegrees) { _inDegrees = inDegrees; }

    /** True when the analysis is on and stepNumber is a multiple of the step interval. */
    virtual bool proceed(int stepNumber = 0);
    /** Whether the analysis's results are computed from the states the tool steps it through
     * (true for the analyses here); an analysis that reads kinematics of its own and takes only
     * the states' times says false, so that a doubt about the tool's motion is not raised about
     * its results. */
    virtual bool usesTheStatesValues() const { return true; }

    // -- States store and tables ---------------------------------------------------------------

    /** The analysis reads states from store from now on; the caller keeps it alive. */
    virtual void setStatesStore(const Storage& store);
    /** The states store; an Exception when none has been set. */
    const Storage& getStatesStore() const;
    bool hasStatesStore() const { return _statesStore != nullptr; }
    /** The result tables. Whether the list deletes them is its owner flag. */
    virtual ArrayPtrs<Storage>& getStorageList();


    // -- Hooks ---------------------------------------------------------------------------------

    /** At the first state of a run. The base records nothing and returns 0. */
    virtual int begin(SimTK::State& s);
    /** At every state between the first and the last; stepNumber is the driver's index. */
    virtual int step(const SimTK::State& s, int stepNumber);
    /** At the last state of a run. */
    virtual int end(SimTK::State& s);
    /** A result file of the analysis: its table (null while there is none) and its name without
     * folder; wholeName: the name is the file's whole name, no extension is added to it. */
    struct ResultTable {
        const Storage* table;
        std::string name;
        bool wholeName = false;
    };
    /** The result files printResults writes for baseName, named also while the tables do not
     * exist yet, so that what lists a run's results and what writes them agree. The base's are
     * the tables of its storage list as "<baseName>_<analysis name>_<table name>". */
    virtual std::vector<ResultTable> getResultTables(const std::string& baseName) const;
    /** Writes the result tables (getResultTables) into dir; dT > 0 resamples them at that step.
     * An analysis that is off writes none and says so at debug level 1. */
    virtual int printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                             const std::string& extension = ".sto");

private:
    void setNull();
    void setupProperties();
};

}  // namespace OpenSim
#endif
