#ifndef OPENSIM_EXTERNAL_LOADS_H_
#define OPENSIM_EXTERNAL_LOADS_H_
/** @file
 * ExternalLoads: the external forces of one loads file (typically the ground reactions of a
 * gait trial), with the data file that holds their force, point and torque columns.
 *
 * Reading a loads file with a model reads the data file (a name relative to the loads file's
 * folder), hands it to every ExternalForce and finds their bodies in the model. A model holds
 * at most one ExternalLoads (Model::setExternalLoads, which replaces any earlier one); the
 * system that Model::initSystem builds applies them through one Simbody force element, so
 * that the rigid-body forces at Stage::Dynamics include them.
 *
 * A loads file may name model kinematics (a coordinate history of the trial). Points recorded
 * in ground then move with the body they act on: transformPointsExpressedInGroundToAppliedBodies()
 * re-expresses them in that body, sampled at the kinematics' times.
 *
 * applyToModel() is the whole operation a tool performs for its external loads setting.
 */
#include <Simbody.h>

#include <string>

#include "OpenSim/Common/PropertyDbl.h"
#include "OpenSim/Common/PropertyStr.h"
#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/Model/ExternalForce.h"

namespace OpenSim {

class Model;
class Storage;

class ExternalLoads : public Set<ExternalForce> {
public:
    ExternalLoads();
    /** Reads a loads file (settings only; no data, no model). A missing or malformed file is an
     * Exception naming it. */
    explicit ExternalLoads(const std::string& fileName, bool updateFromXMLNode = true);
    /** Reads a loads file and its data file, and connects the forces to the model. A missing
     * or unreadable data file, bad identifiers or an unknown applied body are an Exception
     * naming the loads file and the fault. */
    ExternalLoads(const Model& model, const std::string& fileName);
    ExternalLoads(const ExternalLoads& other);
    ExternalLoads& operator=(const ExternalLoads& other);
    Object* copy() const override { return new ExternalLoads(*this); }
    bool isKindOf(const char* type) const override;

    // -- Settings -----------------------------------------------------------------------------

    const std::string& getDataFileName() const { return _dataFileName; }
    void setDataFileName(const std::string& name) { _dataFileName = name; }
    const std::string& getExternalLoadsModelKinematicsFileName() const { return _kinematicsFileName; }
    void setExternalLoadsModelKinematicsFileName(const std::string& name) { _kinematicsFileName = name; }
    /** Hz; negative: the load kinematics are not filtered. */
    double getLowpassCutoffFrequencyForLoadKinematics() const { return _lowpassCutoff; }
    void setLowpassCutoffFrequencyForLoadKinematics(double hz) { _lowpassCutoff = hz; }

    /** A setting's file name resolved against the folder of the loads file ("" when the name is
     * empty or "Unassigned"). Absolute names stay as they are. */
    std::string resolveFileName(const std::string& name) const;

    // -- Data and model -----------------------------------------------------------------------

    /** Reads the data file and hands it to every force. */
    void loadDataFile();
    /** Hands one data storage to every force (sourceFileName names it in messages). */
    void setDataSource(const Storage& data, const std::string& sourceFileName = "");
    /** Finds the bodies of every force in the model. */
    void connectToModel(const Model& model);

    /** Replaces each enabled force whose point is given in ground and whose applied body is not
     * ground by a copy named "<name>_transformedP" whose point is given in the applied body:
     * for the kinematics rows from findIndex(startTime) - 1 to findIndex(endTime) + 1 (within
     * the force's data range when the times are infinite), the model is posed at the row's
     * coordinates (its q, in coordinate-set order, radians) and the force, the point (turned
     * into the body) and the torque are sampled at the row's time. Needs the model's system
     * built and the forces connected. */
    void transformPointsExpressedInGroundToAppliedBodies(const Model& model, const Storage& kinematics,
                                                         double startTime = -SimTK::Infinity,
                                                         double endTime = SimTK::Infinity);

    /** Adds every enabled force at the state's time to bodyForces. */
    void computeForces(const SimTK::State& s, const SimTK::SimbodyMatterSubsystem& matter,
                       SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const;

    // -- Operations for the model and the tools -----------------------------------------------

    /** The external loads of a tool run: an empty or "Unassigned" file name means none (a
     * message at debug level 1) and removes the model's loads. Otherwise the loads file is
     * read with its data file and connected to the model; when it names model kinematics,
     * points given in ground are re-expressed in their applied bodies from loadKinematics, or,
     * when that is null, from the kinematics file itself (either prepared as coordinates are:
     * matched to the coordinates by label, degrees turned into radians, and with a cut-off of 0
     * or more padded by half their rows and low-pass filtered). The loads then replace any the
     * model held, so that repeated runs never add them twice. Returns true when loads were
     * applied. */
    static bool applyToModel(const std::string& externalLoadsFileName, Model& model,
                             const Storage* loadKinematics = nullptr);

    /** Coordinate storage for transformPointsExpressedInGroundToAppliedBodies from a kinematics
     * storage: one column per coordinate of the model in coordinate-set order (the column of
     * the same label; missing: 0 with a warning), rotational coordinates of a storage in
     * degrees turned into radians, and, for cutoff >= 0, padded by half its rows and low-pass
     * filtered at cutoff Hz. */
    static Storage prepareLoadKinematics(const Model& model, const Storage& kinematics, double cutoff);

    /** Adds to a system being built the one force element that applies the model's external
     * loads (those it holds when forces are evaluated). Model::initSystem calls it. */
    static void addForceToSystem(const Model& model, SimTK::GeneralForceSubsystem& forces);

private:
    void setupProperties();

    PropertyStr _dataFileNameProp;
    std::string& _dataFileName;
    PropertyStr _kinematicsFileNameProp;
    std::string& _kinematicsFileName;
    PropertyDbl _lowpassCutoffProp;
    double& _lowpassCutoff;
};

}  // namespace OpenSim
#endif
