#ifndef OPENSIM_MODEL_H_
#define OPENSIM_MODEL_H_
/** @file
 * Model: a musculoskeletal model read from a model file and built as a Simbody multibody system.
 *
 * Reading a model file gives the bodies with their joints and coordinates, the gravity, the
 * forces and the constraints. Files of the older generations (2.x, 3.x) hold each joint in its
 * child body; files of the current generation (Version 4xxxx, recognised by their `Ground`
 * element or model-level `JointSet`) hold the joints apart and name their frames by path
 * (see ModelFrames.h); those of Version 30501 hold them apart too but name their bodies (see
 * Joint.h). All give the same model and the same mechanics. initSystem() then builds the
 * multibody system anew: one mobilized body per joint (several for a joint that needs
 * intermediate frames), uniform gravity, and one pair of auxiliary states per muscle. The state's
 * Y holds all q (coordinate-set order), then all u, then the muscle states in force-set order,
 * so coordinate k is state entry k and the state names follow Y.
 *
 * Muscles and actuators apply no force: inverse dynamics here excludes them. Markers, display
 * geometry, wrap objects and muscle paths have no effect on the mechanics and are skipped.
 */
#include <Simbody.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/Array.h"
#include "OpenSim/Common/Object.h"
#include "OpenSim/Simulation/Model/AnalysisSet.h"
#include "OpenSim/Simulation/Model/ForceSet.h"
#include "OpenSim/Simulation/SimbodyEngine/BodySet.h"
#include "OpenSim/Simulation/SimbodyEngine/ConstraintSet.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateSet.h"
#include "OpenSim/Simulation/SimbodyEngine/JointSet.h"
#include "OpenSim/Simulation/SimbodyEngine/SimbodyEngine.h"

namespace OpenSim {

class Storage;
class ExternalLoads;
namespace ModelFrames {
class FrameGraph;
}

class Model : public Object {
public:
    /** An empty model: ground only, standard gravity. */
    Model();
    /** Reads a model file. A missing or malformed file, a bad value, or a joint, function or
     * constraint type the layer does not know is an Exception naming the file. */
    explicit Model(const std::string& fileName);
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    /** Models are not copied: an Exception. */
    Object* copy() const override;
    bool isKindOf(const char* type) const override;

    /** The model file as it was given to the constructor ("" for a model not read from one). */
    const std::string& getInputFileName() const { return _fileName; }
    /** The folder of the model file, ending with a separator ("" when none). */
    std::string getFilePath() const;

    // -- The multibody system -----------------------------------------------------------------

    /** Builds the multibody system anew from the model and returns its working state: default
     * q (pulled into range) and u, muscle states at their defaults, assembled when the model
     * has constraints, realized to Stage::Position. The system's default state holds the same
     * values. A locked coordinate is held at its default value by a constraint; a change of
     * the locked flag applies from the next initSystem. */
    SimTK::State& initSystem();
    /** True once initSystem has built a system. */
    bool isSystemBuilt() const { return _system != nullptr; }

    const SimTK::MultibodySystem& getMultibodySystem() const;
    SimTK::MultibodySystem& updMultibodySystem();
    const SimTK::MultibodySystem& getSystem() const { return getMultibodySystem(); }
    SimTK::MultibodySystem& updSystem() { return updMultibodySystem(); }
    const SimTK::SimbodyMatterSubsystem& getMatterSubsystem() const;
    SimTK::SimbodyMatterSubsystem& updMatterSubsystem();
    const SimTK::GeneralForceSubsystem& getForceSubsystem() const;
    SimTK::GeneralForceSubsystem& updForceSubsystem();
    /** The state that initSystem returned. */
    const SimTK::State& getWorkingState() const;
    SimTK::State& updWorkingState();

    /** Brings the state's q into agreement with the model's constraints (coordinate couplers
     * and locked coordinates) while keeping the free coordinates as close as possible to their
     * values in the state: each coordinate that is neither locked nor a coupler's dependent
     * counts with weight 1, the coordinate given (if any) with the given weight. The speeds
     * follow: a dependent coordinate's speed is its coupler's chain rule of the independent
     * speeds, a locked coordinate's is 0, and the result is projected onto the velocity
     * constraints, so the other speeds stay as they are. The state is left realized to
     * Stage::Velocity. A model without constraints has nothing to assemble: the state is left
     * untouched (not even realized). */
    void assemble(SimTK::State& s, const Coordinate* coord = nullptr, double weight = 10.0);
    /** True when the built system has constraints to assemble (couplers or locks). */
    bool hasConstraintsToAssemble() const { return _hasConstraints; }

    /** The generalized forces that, with the applied forces given, produce the accelerations
     * knownUdot, constraints ignored: Simbody's calcResidualForceIgnoringConstraints for the
     * mass properties the model file gives. Simbody refuses moments of inertia that break the
     * triangle inequality; initSystem builds such a body with one moment raised until they
     * keep it (and warns), and this residual adds back the inertia that moment lacks. The
     * state must be realized to Stage::Velocity. */
    void calcResidualForceIgnoringConstraints(const SimTK::State& s, const SimTK::Vector& appliedMobilityForces,
                                              const SimTK::Vector_<SimTK::SpatialVec>& appliedBodyForces,
                                              const SimTK::Vector& knownUdot, SimTK::Vector& residual) const;
    /** Adds to bodyForces (Simbody's applied body forces, by mobilized body) the couple that
     * makes up, at the accelerations knownUdot, for the inertia that a body built with other
     * moments than its file gives lacks (see calcResidualForceIgnoringConstraints); nothing for
     * other models. For computations on the solved accelerations that take applied body forces
     * (joint reactions, say). The state must be realized to Stage::Velocity. */
    void addMissingInertiaForces(const SimTK::State& s, const SimTK::Vector& knownUdot,
                                 SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const;
    /** True when the built system holds a body whose file moments break the triangle
     * inequality (see calcResidualForceIgnoringConstraints). */
    bool hasInertiaCorrections() const { return !_inertiaCorrections.empty(); }

    // -- Sizes and states ---------------------------------------------------------------------

    /** Number of generalized coordinates (state q entries; the coordinate-set size except
     * where a joint uses quaternions). Known after initSystem; before it, the coordinate count. */
    int getNumCoordinates() const;
    /** Number of generalized speeds (the coordinate-set size). */
    int getNumSpeeds() const;
    /** Number of states: all q, all u, then two per muscle. */
    int getNumStates() const;
    /** Number of bodies, ground included. */
    int getNumBodies() const { return _bodySet.getSize(); }
    int getNumJoints() const { return _jointSet.getSize(); }
    /** Names of the states in Y order: coordinate names, "<coordinate>_u", then
     * "<muscle>.activation", "<muscle>.fiber_length" for each muscle in force-set order. */
    void getStateNames(Array<std::string>& names) const;
    Array<std::string> getStateNames() const;

    /** Fills statesStorage with one full state vector per row of source: each state name is
     * taken from the column of exactly that label (first match); a state without a column is
     * 0 in every row, with the message "Column <name> not found in formStateStorage, assuming
     * 0.". Rows keep the source's times; labels are "time" and the state names. */
    void formStateStorage(const Storage& source, Storage& statesStorage) const;

    // -- Contents -----------------------------------------------------------------------------

    const CoordinateSet& getCoordinateSet() const { return _coordinateSet; }
    CoordinateSet& updCoordinateSet() { return _coordinateSet; }
    const BodySet& getBodySet() const { return _bodySet; }
    BodySet& updBodySet() { return _bodySet; }
    const JointSet& getJointSet() const { return _jointSet; }
    const ForceSet& getForceSet() const { return _forceSet; }
    ForceSet& updForceSet() { return _forceSet; }
    const ConstraintSet& getConstraintSet() const { return _constraintSet; }
    ConstraintSet& updConstraintSet() { return _constraintSet; }
    const Body& getGroundBody() const;

    /** Gravity in ground axes (m/s^2). A change applies from the next initSystem. */
    const SimTK::Vec3& getGravity() const { return _gravity; }
    void setGravity(const SimTK::Vec3& gravity) { _gravity = gravity; }
    /** Sum of the bodies' masses. */
    double getTotalMass() const;

    /** The analyses run on the model; the set owns them. */
    AnalysisSet& getAnalysisSet() { return _analysisSet; }
    const AnalysisSet& getAnalysisSet() const { return _analysisSet; }
    /** Appends an analysis to the analysis set, which takes it over (null is ignored). The
     * analysis is not bound to the model here: that is its own setModel. */
    void addAnalysis(Analysis* analysis);

    const SimbodyEngine& getSimbodyEngine() const { return _simbodyEngine; }
    SimbodyEngine& updSimbodyEngine() { return _simbodyEngine; }

    /** The external loads applied to the model (null when none). setExternalLoads takes them
     * over and replaces any earlier ones (null removes them); the system applies the loads the
     * model holds when its forces are evaluated. */
    const ExternalLoads* getExternalLoads() const { return _externalLoads.get(); }
    void setExternalLoads(ExternalLoads* loads);

    // -- Controllers and auxiliary states -----------------------------------------------------

    /** The model has no controllers that act: switching them on or off changes nothing but
     * the flag. */
    void setAllControllersEnabled(bool enabled) { _allControllersEnabled = enabled; }
    bool getAllControllersEnabled() const { return _allControllersEnabled; }
    /** Brings auxiliary states to equilibrium. Muscles here apply no force, so their states
     * have no equilibrium to reach and are left as they are. */
    void computeEquilibriumForAuxiliaryStates(SimTK::State& s);

private:
    void readFile(const std::string& fileName);
    /** Reads the joints of a file of the current generation, resolves their frames and gives
     * each to its child body; returns them in JointSet order. frames receives every frame of
     * the file, for the constraints that name frames too. */
    std::vector<Joint*> readJointSet(const pugi::xml_node& model, const std::string& fileName,
                                     ModelFrames::FrameGraph& frames);
    /** Gives each constraint that names its bodies by frame paths the bodies and frames they
     * lead to (frames: null for a file of the older generations, whose constraints name bodies). */
    void resolveConstraintFrames(const pugi::xml_node& model, const std::string& fileName,
                                 const ModelFrames::FrameGraph* frames);
    void linkBodiesAndJoints(const std::vector<Joint*>& jointOrder);
    void buildSystem();
    void addBodiesToSystem();
    void addConstraintsToSystem();
    void addForceStatesToSystem();
    void setDefaultsInState(SimTK::State& s) const;
    void prepareAssembly(SimTK::State& defaults);
    /** The summary line of the muscles and actuators read (debug level 1). */
    void reportForces() const;
    /** Warns of each enabled force element the system leaves out: one that was disabled in the
     * file or by a tool (a force excluded from the run) leaves out nothing it asked for. */
    void warnOfForcesNotBuilt() const;
    void checkSystem(const char* operation) const;

    std::string _fileName;
    SimTK::Vec3 _gravity;
    BodySet _bodySet;          // owns the bodies, each owning its joint
    JointSet _jointSet;        // the joints in build order (not owning)
    CoordinateSet _coordinateSet;  // the coordinates in Q order (not owning)
    ForceSet _forceSet;
    ConstraintSet _constraintSet;
    SimbodyEngine _simbodyEngine;
    AnalysisSet _analysisSet;
    bool _allControllersEnabled = true;

    std::unique_ptr<ExternalLoads> _externalLoads;

    // Built by initSystem; the subsystem handles refer into the system.
    std::unique_ptr<SimTK::MultibodySystem> _system;
    std::unique_ptr<SimTK::SimbodyMatterSubsystem> _matter;
    std::unique_ptr<SimTK::GeneralForceSubsystem> _forces;
    SimTK::State _workingState;
    const SimTK::Force::Custom::Implementation* _auxiliaryStates = nullptr;  // owned by the system
    int _numQ = 0;
    int _numU = 0;
    bool _hasConstraints = false;
    std::vector<int> _assemblyGoals;  // coordinates kept near their values when assembling
    struct Coupling {                 // an enabled coordinate coupler, by coordinate-set index
        int constraint;
        std::vector<int> independent;
        int dependent;
    };
    std::vector<Coupling> _couplings;
    void setConstrainedSpeeds(SimTK::State& s) const;
    void setCoupledValues(SimTK::State& s) const;  // and the locked ones
    struct InertiaCorrection {  // a body built with other moments than its file gives
        const Body* of;
        SimTK::MobilizedBodyIndex body;
        SimTK::Vec3 missingMoments;  // file minus built, about the mass centre, in body axes
    };
    std::vector<InertiaCorrection> _inertiaCorrections;
    void warnOfInertiasNotBuilt() const;
};

}  // namespace OpenSim
#endif
