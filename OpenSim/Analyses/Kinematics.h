#ifndef OPENSIM_KINEMATICS_H_
#define OPENSIM_KINEMATICS_H_
/** @file
 * Kinematics: records the generalized coordinates, speeds and accelerations of a model along a
 * run.
 *
 * At begin(), at every step() that proceed() lets through and at end(), one row goes into each
 * of three tables: "Coordinates" (q), "Speeds" (u) and "Accelerations" (udot, from the state
 * realized to Stage::Acceleration), one column per recorded coordinate, labelled with the
 * coordinate's name. The "coordinates" setting names the coordinates to record; "all" (the
 * default) records every coordinate in coordinate-set order. With in-degrees set, the values of
 * rotational coordinates are in degrees (translational ones stay in metres). begin() empties
 * the tables, so they hold one run.
 *
 * printResults() writes "<base>_<name>_q", "<base>_<name>_u" and "<base>_<name>_dudt" with the
 * extension; the name is "Kinematics" unless a settings file renames the analysis.
 */
#include <string>
#include <vector>

#include "OpenSim/Common/Array.h"
#include "OpenSim/Common/PropertyStrArray.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Simulation/Model/Analysis.h"

namespace OpenSim {

class Model;

class Kinematics : public Analysis {
public:
    /** Records model's coordinates (tables laid out at once when a model is given). */
    explicit Kinematics(Model* model = nullptr);
    /** Reads the analysis's settings from a settings file (its `<Kinematics>` element). */
    explicit Kinematics(const std::string& fileName);
    /** Same settings and model; tables of its own, empty. */
    Kinematics(const Kinematics& other);
    ~Kinematics() override;
    Kinematics& operator=(const Kinematics& other);
    Object* copy() const override;
    bool isKindOf(const char* type) const override;

    /** Binds the model and lays out new, empty tables for the coordinates to record. */
    void setModel(Model& model) override;

    /** Coordinate names to record ("all": every coordinate); applies at the next setModel. */
    void setCoordinates(const Array<std::string>& names) { _coordinates = names; }
    const Array<std::string>& getCoordinates() const { return _coordinates; }

    /** The tables (null until the analysis has a model). */
    Storage* getPositionStorage() const { return _qStore; }
    Storage* getVelocityStorage() const { return _uStore; }
    Storage* getAccelerationStorage() const { return _dudtStore; }

    int begin(SimTK::State& s) override;
    int step(const SimTK::State& s, int stepNumber) override;
    int end(SimTK::State& s) override;
    /** "<base>_<name>_q", "_u" and "_dudt". */
    std::vector<ResultTable> getResultTables(const std::string& baseName) const override;
    int printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                     const std::string& extension = ".sto") override;

protected:
    /** Appends one row for the state's time to each table; -1 when there is nothing to record
     * into (no model, or off). */
    virtual int record(const SimTK::State& s);

private:
    void setNull();
    void setupProperties();
    void allocateStorage();

    PropertyStrArray _coordinatesProp;
    Array<std::string>& _coordinates;
    /** Indexes into the model's coordinate set of the coordinates recorded, in column order. */
    Array<int> _recorded;
    Storage* _qStore;
    Storage* _uStore;
    Storage* _dudtStore;
};

}  // namespace OpenSim
#endif
