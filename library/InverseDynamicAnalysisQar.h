#ifndef TORVANE_INVERSE_DYNAMIC_ANALYSIS_QAR_H_
#define TORVANE_INVERSE_DYNAMIC_ANALYSIS_QAR_H_
/** @file
 * InverseDynamicAnalysisQar: the inverse dynamics of a model along a recorded motion.
 *
 * A tool steps the analysis through the states of a motion (element "InverseDynamicAnalysisQar"
 * among a tool's analyses). The analysis takes only the times from those states: at begin() it
 * reads its own kinematics file ("input_kinematics_file"), converts rotational columns from
 * degrees when the analysis is set to degrees, low-pass filters it when a cut-off is set
 * ("lowpass_cutoff_frequency_for_kinematics"), finds each coordinate's position, speed
 * ("<name>_u") and acceleration ("<name>_udot") columns by label and completes missing speeds
 * and accelerations from GCV splines. At every recorded time it then solves, with Simbody, for
 * the generalized forces the model's degrees of freedom need on top of the applied forces
 * (gravity, external loads) to follow those kinematics, constraints ignored.
 *
 * Results: four tables, "InverseDynamics" (labels "<coordinate>_moment" for rotational,
 * "<coordinate>_force" for other coordinates, in N·m and N), "Positions", "Velocities" and
 * "Accelerations" (the q, u and udot solved with, rotations in radians). printResults() writes
 * them as InverseDynamics_<tag>, Q_<tag>, Qp_<tag> and Qpp_<tag>, the tag being the
 * "output_gen_force_file" setting.
 *
 * Typical use, inside a tool settings file:
 * @code
 *   <InverseDynamicAnalysisQar name="ID">
 *     <input_kinematics_file>walk_ik.mot</input_kinematics_file>
 *     <lowpass_cutoff_frequency_for_kinematics>6</lowpass_cutoff_frequency_for_kinematics>
 *     <output_gen_force_file>walk1</output_gen_force_file>
 *   </InverseDynamicAnalysisQar>
 * @endcode
 *
 * The tables exist while the analysis has a model and was on when it got it (setModel); the
 * analysis's storage list owns them. The analysis overwrites its model system's default state
 * at every recorded time.
 */
#include <OpenSim/Common/PropertyDbl.h>
#include <OpenSim/Common/PropertyStr.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Analysis.h>

#include <memory>
#include <string>

#include "SettingNames.h"
#include "TorvaneExport.h"

namespace SimTK {
class State;
}

namespace OpenSim {

class Model;

class TORVANE_API InverseDynamicAnalysisQar : public Analysis {
private:
    PropertyDbl _lowpassCutoffFrequencyForKinematicsProp;
    /** Cut-off (Hz) for the kinematics; negative: not filtered. */
    double& _lowpassCutoffFrequencyForKinematics;
    PropertyStr _inputKinematicsFileNameProp;
    /** The storage file the kinematics are read from. */
    std::string& _inputKinematicsFileName;
    PropertyStr _outputGenForceFileNameProp;
    /** Tag put, after an underscore, behind the name of every result file. */
    std::string& _outputGenForceFileName;

    /** The result tables; owned by the storage list, null while there are none. */
    Storage* _inverseDynamicsStore;
    Storage* _positionsStore;
    Storage* _velocitiesStore;
    Storage* _accelerationsStore;

    /** When not empty, the one file printResults writes (see setGeneralizedForcesFileName). */
    std::string _generalizedForcesFileName;
    /** How messages name the settings (see setSettingNames). */
    SettingNames _settingNames;

    /** The prepared kinematics of the last begin(), installed as the states store. */
    std::shared_ptr<const Storage> _preparedKinematics;
    /** The row of kinematics being solved with (a buffer kept from row to row). */
    std::vector<double> _rowValues;

    /** The times the kinematics file of the last begin() recorded (NaN before one), whether
     * they were padded for the filter, and whether this run has warned of a state that takes
     * an earlier row of the kinematics than its own time. */
    struct RecordedTimes {
        double first, last, samplingInterval;
        bool padded;
        bool warnedLag;
    };
    RecordedTimes _recordedTimes;

public:
    /** Also the default constructor. With a model the result tables are laid out at once. */
    explicit InverseDynamicAnalysisQar(Model* model = nullptr);
    /** Reads the analysis's settings (base settings included) from a settings file. */
    explicit InverseDynamicAnalysisQar(const std::string& fileName);
    /** Same settings and model; result tables of its own, empty. */
    InverseDynamicAnalysisQar(const InverseDynamicAnalysisQar& other);
    ~InverseDynamicAnalysisQar() override;
    /** Takes the other's settings and model; when it then has a model and is on, its tables are
     * replaced by new, empty ones. */
    InverseDynamicAnalysisQar& operator=(const InverseDynamicAnalysisQar& other);

    /** A new copy, owned by the caller. */
    Object* copy() const override;
    /** Assigns from other when it is an InverseDynamicAnalysisQar; otherwise an Exception and
     * this analysis is unchanged. */
    virtual void copy(const Object& other);

    /** True for "InverseDynamicAnalysisQar" (exactly) and every type an Analysis is. */
    bool isKindOf(const char* type) const override;
    /** The same as isKindOf. */
    bool isA(const char* type) const override;
    /** object as an InverseDynamicAnalysisQar, or null when it is not one. */
    static InverseDynamicAnalysisQar* safeDownCast(Object* object);
    /** Registers a default instance with the type registry. */
    static void registerTypes();

    /** Binds the model and lays out new, empty result tables (when the analysis is on). */
    void setModel(Model& model) override;
    /** False: the kinematics come from the analysis's own file; the states give only the times. */
    bool usesTheStatesValues() const override { return false; }

    // -- Settings ------------------------------------------------------------------------------

    const std::string& getInputKinematicsFileName() const { return _inputKinematicsFileName; }
    void setInputKinematicsFileName(const std::string& fileName) { _inputKinematicsFileName = fileName; }
    const std::string& getOutputGenForceFileName() const { return _outputGenForceFileName; }
    void setOutputGenForceFileName(const std::string& tag) { _outputGenForceFileName = tag; }
    double getLowpassCutoffFrequencyForKinematics() const { return _lowpassCutoffFrequencyForKinematics; }
    void setLowpassCutoffFrequencyForKinematics(double frequency) {
        _lowpassCutoffFrequencyForKinematics = frequency;
    }

    /** With a file name, printResults writes only the generalized forces, to exactly that file
     * name (no tag, no extension added), headed as the inverse dynamics results of a lab's own
     * settings files are ("Inverse Dynamics Generalized Forces", no description); the positions,
     * speeds and accelerations tables are not written. Empty (the default): the four tables. Not
     * a setting of the analysis's own settings; copies keep it. */
    void setGeneralizedForcesFileName(const std::string& fileName) { _generalizedForcesFileName = fileName; }
    const std::string& getGeneralizedForcesFileName() const { return _generalizedForcesFileName; }

    /** How messages name the settings, when the analysis was made from another kind of settings
     * (see AnalyzeToolQar::setSettingNames). Not a setting; copies keep it. */
    void setSettingNames(const SettingNames& names) { _settingNames = names; }
    const SettingNames& getSettingNames() const { return _settingNames; }

    // -- Result tables (null while there are none) ---------------------------------------------

    Storage* getInverseDynamicsStorage() const { return _inverseDynamicsStore; }
    Storage* getPositionsStorage() const { return _positionsStore; }
    Storage* getVelocitiesStorage() const { return _velocitiesStore; }
    Storage* getAccelerationsStorage() const { return _accelerationsStore; }

    // -- Hooks ---------------------------------------------------------------------------------

    /** Empties the tables, prepares the kinematics from the kinematics file, installs them as
     * the states store and records the first state. Returns what record returns (0 at once
     * when proceed(0) is false). */
    int begin(SimTK::State& s) override;
    /** Records s when proceed(stepNumber) lets it through; returns 0. */
    int step(const SimTK::State& s, int stepNumber) override;
    /** Records the last state when proceed(0) lets it through; returns 0. */
    int end(SimTK::State& s) override;
    /** InverseDynamics_<tag>, Q_<tag>, Qp_<tag> and Qpp_<tag>, or only the generalized forces file
     * (setGeneralizedForcesFileName); baseName is not used. */
    std::vector<ResultTable> getResultTables(const std::string& baseName) const override;
    /** Writes InverseDynamics_<tag>, Q_<tag>, Qp_<tag> and Qpp_<tag> with the extension into
     * dir, or only the generalized forces file (setGeneralizedForcesFileName); baseName is not
     * used. Returns 0. */
    int printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                     const std::string& extension = ".sto") override;

protected:
    /** Solves the inverse dynamics at the time of s (only its time is read) from the states
     * store's row at or before that time, and appends a row to each table. Returns 0, or -1
     * (nothing recorded) without a model, when off, or without tables. */
    virtual int record(const SimTK::State& s);

private:
    void setNull();
    void setupProperties();
    void constructDescription();
    void allocateStorageObjects();
    void setColumnLabels();
    /** Warns when the kinematics file's header declares another unit than in_degrees reads it in,
     * or when the sizes of its angles (inRadians: as read, converted) say so. */
    void warnOfUnits(const Storage& recorded, const Storage& inRadians) const;
    /** Makes the prepared kinematics the states store (intermediate tables at debug level 3). */
    void installKinematics(std::shared_ptr<const Storage> prepared);
    /** Whether no inverse dynamics analysis that is on comes after this one in its model's
     * analyses (false when it is not among them): begin() then prepares the run's last kinematics. */
    bool isLastToPrepareKinematics() const;
    /** Warns when the run's times from initialTime to finalTime reach outside the recorded times. */
    void checkRecordedTimes(double initialTime, double finalTime) const;
    /** Warns, once per run, when the state at time t takes a kinematics row of an earlier time. */
    void checkKinematicsRowTime(double t, const Storage& kinematics, int row);
};

}  // namespace OpenSim
#endif
