#ifndef TORVANE_JOINT_LOAD_ANALYSIS_H_
#define TORVANE_JOINT_LOAD_ANALYSIS_H_
/** @file
 * JointLoadAnalysis: the net load through joints of a model along the inverse dynamics of a run.
 *
 * A tool steps it with its other analyses (element "JointLoadAnalysis"); it must come after an
 * InverseDynamicAnalysisQar of the same tool, whose solution it takes: at every row that
 * analysis records, it records the loads (see JointLoads.h) of the joints that "joints" names
 * ("All": every joint), with the same kinematics, gravity and external loads, expressed in the
 * frame "frame" names: ground (the default), child or parent (the joint's child or parent
 * body). One table, named "Joint Loads"; printResults writes it as <baseName>_JointLoads, or,
 * with setLoadsFileName, under exactly that name.
 *
 * @code
 *   <JointLoadAnalysis name="JointLoads">
 *     <joints>hip_r knee_r</joints>
 *     <frame>child</frame>
 *   </JointLoadAnalysis>
 * @endcode
 */
#include <OpenSim/Common/PropertyStr.h>
#include <OpenSim/Common/PropertyStrArray.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Analysis.h>

#include <memory>
#include <string>

#include "TorvaneExport.h"

namespace OpenSim {

class InverseDynamicAnalysisQar;
class JointLoadSolver;

class TORVANE_API JointLoadAnalysis : public Analysis {
public:
    explicit JointLoadAnalysis(Model* model = nullptr);
    /** Reads the analysis's settings from a settings file. */
    explicit JointLoadAnalysis(const std::string& fileName);
    /** Same settings and model; a table of its own, empty. */
    JointLoadAnalysis(const JointLoadAnalysis& other);
    ~JointLoadAnalysis() override;
    JointLoadAnalysis& operator=(const JointLoadAnalysis& other);
    Object* copy() const override;
    bool isKindOf(const char* type) const override;
    bool isA(const char* type) const override { return isKindOf(type); }

    /** Binds the model; the joints and frame are checked (an Exception naming what is wrong)
     * and an empty table laid out when the analysis is on. */
    void setModel(Model& model) override;
    /** False: the loads come from the inverse dynamics' kinematics, not from the states. */
    bool usesTheStatesValues() const override { return false; }

    /** Joint names, or "All"; applies at the next setModel. */
    void setJoints(const Array<std::string>& joints) { _joints = joints; }
    const Array<std::string>& getJoints() const { return _joints; }
    /** "ground", "child" or "parent"; applies at the next setModel. */
    void setFrame(const std::string& frame) { _frame = frame; }
    const std::string& getFrame() const { return _frame; }
    /** When not empty, the one file name printResults writes, whole (no extension added),
     * headed as a lab's result tables are (no description). Copies keep it. */
    void setLoadsFileName(const std::string& fileName) { _loadsFileName = fileName; }
    const std::string& getLoadsFileName() const { return _loadsFileName; }

    /** The table (null while there is none). */
    Storage* getLoadsStorage() const { return _loadsStore; }

    int begin(SimTK::State& s) override;
    int step(const SimTK::State& s, int stepNumber) override;
    int end(SimTK::State& s) override;
    std::vector<ResultTable> getResultTables(const std::string& baseName) const override;
    int printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                     const std::string& extension = ".sto") override;

protected:
    /** Appends the loads of the row the inverse dynamics recorded at s's time, if it did. */
    virtual int record(const SimTK::State& s);

private:
    void setNull();
    void setupProperties();
    void allocateStorage();
    /** The inverse dynamics analysis before this one in the model's analyses; an Exception when
     * there is none. */
    const InverseDynamicAnalysisQar& findInverseDynamics() const;

    PropertyStrArray _jointsProp;
    Array<std::string>& _joints;
    PropertyStr _frameProp;
    std::string& _frame;
    std::string _loadsFileName;
    Storage* _loadsStore;
    std::unique_ptr<JointLoadSolver> _solver;
    /** The inverse dynamics this run takes its rows from, found at begin. */
    const InverseDynamicAnalysisQar* _inverseDynamics;
    /** Where the loads are solved when the state the inverse dynamics left behind is not this
     * row's any more: a copy of the model's default state, made at begin. */
    std::unique_ptr<SimTK::State> _state;
};

}  // namespace OpenSim
#endif
