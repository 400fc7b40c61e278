#ifndef OPENSIM_EXTERNAL_FORCE_H_
#define OPENSIM_EXTERNAL_FORCE_H_
/** @file
 * ExternalForce: a recorded force, its point of application and a torque, applied to one body
 * of a model (a ground reaction on a foot, a weight hung on a segment).
 *
 * The settings name the body the load acts on, the bodies whose frames the force (and torque)
 * and the point are given in, and, for each of force, point and torque, an identifier: the
 * common prefix of the three column labels of the data storage that hold its x, y and z
 * components, in column order. setDataSource() takes those columns and makes one function of
 * time per component (one row: a constant; two or three: straight lines; four or more: an
 * interpolating cubic GCV spline). connectToModel() finds the bodies. From then on
 * computeForce() adds the load at a state's time to a set of body forces: the force, turned
 * into ground axes, at the point taken as a station of the applied body, and the torque, turned
 * likewise. Without a point the force acts at the body origin. Within one sampling interval
 * before its first or after its last row the load is what its functions give there (a filtered
 * motion's grid starts half a microsecond early); further out it is taken as zero (one warning
 * per force says so).
 *
 * An ExternalForce is normally one of the ExternalLoads read from a loads file, which supplies
 * the data file and joins the model.
 */
#include <Simbody.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/PropertyStr.h"
#include "OpenSim/Simulation/Model/Force.h"

namespace OpenSim {

class Body;
class Function;
class GCVSpline;
class Model;
class Storage;

class ExternalForce : public Force {
public:
    ExternalForce();
    ExternalForce(const ExternalForce& other);
    ExternalForce& operator=(const ExternalForce& other);
    ~ExternalForce() override;
    Object* copy() const override { return new ExternalForce(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads the name, isDisabled and the settings. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void writeToXml(pugi::xml_node& parent) const override;

    // -- Settings -----------------------------------------------------------------------------

    const std::string& getAppliedToBodyName() const { return _appliedToBodyName; }
    void setAppliedToBodyName(const std::string& name) { _appliedToBodyName = name; }
    /** The body whose axes the force and the torque are given in. */
    const std::string& getForceExpressedInBodyName() const { return _forceExpressedInBodyName; }
    void setForceExpressedInBodyName(const std::string& name) { _forceExpressedInBodyName = name; }
    /** The body whose frame the point is given in. */
    const std::string& getPointExpressedInBodyName() const { return _pointExpressedInBodyName; }
    void setPointExpressedInBodyName(const std::string& name) { _pointExpressedInBodyName = name; }
    const std::string& getForceIdentifier() const { return _forceIdentifier; }
    void setForceIdentifier(const std::string& identifier) { _forceIdentifier = identifier; }
    const std::string& getPointIdentifier() const { return _pointIdentifier; }
    void setPointIdentifier(const std::string& identifier) { _pointIdentifier = identifier; }
    const std::string& getTorqueIdentifier() const { return _torqueIdentifier; }
    void setTorqueIdentifier(const std::string& identifier) { _torqueIdentifier = identifier; }
    const std::string& getDataSourceName() const { return _dataSourceName; }
    void setDataSourceName(const std::string& name) { _dataSourceName = name; }

    /** True for a non-empty identifier: the load has that part. */
    bool appliesForce() const;
    bool specifiesPoint() const;
    bool appliesTorque() const;

    // -- Data ---------------------------------------------------------------------------------

    /** Takes the force, point and torque histories from the columns of dataSource that the
     * identifiers select, and makes their functions of time. Force and torque identifiers both
     * empty, a point without a force, an identifier that does not select exactly three columns,
     * a storage without rows or data that cannot be interpolated are each an Exception naming
     * the force, the identifier and sourceFileName (the storage's name when empty). */
    void setDataSource(const Storage& dataSource, const std::string& sourceFileName = "");
    /** The columns of dataSource that setDataSource splines together for this force, one after
     * the other, appended to columns (and their labels to names); false, with nothing appended,
     * where they are not splined together. Forces of one data source share its times, so their
     * columns can be fitted in one fit, each column's spline the same to the bit. */
    bool appendColumnsSplinedTogether(const Storage& dataSource, std::vector<double>& columns,
                                      std::vector<std::string>& names) const;
    /** The splines of columns of dataSource (as appendColumnsSplinedTogether gives them), fitted
     * in one fit; none when they cannot be fitted so: each force then makes its own components
     * (makeComponents), which says what is wrong. */
    static std::vector<std::unique_ptr<GCVSpline>> SplineColumnsTogether(const Storage& dataSource,
                                                                          const std::vector<double>& columns,
                                                                          const std::vector<std::string>& names,
                                                                          const std::string& sourceFileName);
    /** setDataSource with the splines of those columns made already, in their order. */
    void setDataSource(const Storage& dataSource, const std::string& sourceFileName,
                       std::vector<std::unique_ptr<GCVSpline>> splinedTogether);
    bool hasData() const { return _hasData; }
    /** The file (or storage) setDataSource took the data from; empty before it. */
    const std::string& getDataFileName() const { return _dataFileName; }
    /** The time range of the data ([+inf, -inf] before setDataSource). */
    double getDataStartTime() const { return _startTime; }
    double getDataEndTime() const { return _endTime; }
    /** The mean interval between the data's rows (0 with fewer than two). */
    double getDataSamplingInterval() const { return _dataRows > 1 ? (_endTime - _startTime) / (_dataRows - 1) : 0.0; }

    /** The components at time t, in the frames the settings name (zero for a part the force
     * does not have). These ignore the time range: outside it they extend the data. */
    SimTK::Vec3 getForceAtTime(double t) const;
    SimTK::Vec3 getPointAtTime(double t) const;
    SimTK::Vec3 getTorqueAtTime(double t) const;

    // -- In a model ---------------------------------------------------------------------------

    /** Finds the bodies by name in the model's body set. An unknown applied body is an
     * Exception naming it; an unknown expressed-in body is taken as ground, with a warning. */
    void connectToModel(const Model& model);
    bool isConnected() const { return _appliedBody != nullptr; }
    /** The bodies found by connectToModel (null before it). */
    const Body* getAppliedBody() const { return _appliedBody; }
    const Body* getForceExpressedInBody() const { return _forceBody; }
    const Body* getPointExpressedInBody() const { return _pointBody; }

    /** Adds the load at the state's time to bodyForces (one spatial force per mobilized body,
     * ground axes), as a Simbody force element does. Needs the state at Stage::Position of the
     * system the model built; nothing for a disabled force or further than one sampling
     * interval outside the data's time range. */
    void computeForce(const SimTK::State& s, const SimTK::SimbodyMatterSubsystem& matter,
                      SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const;

private:
    using Components = std::array<std::unique_ptr<Function>, 3>;

    void setupProperties();
    void copyData(const ExternalForce& other);
    /** "ExternalForce "NAME" (data file "FILE")" for warnings. */
    std::string describe() const;
    Components makeComponents(const Storage& data, const std::string& identifier, const char* what,
                              const std::string& sourceFileName) const;
    static SimTK::Vec3 evaluate(const Components& components, double t);

    PropertyStr _appliedToBodyNameProp;
    std::string& _appliedToBodyName;
    PropertyStr _forceExpressedInBodyNameProp;
    std::string& _forceExpressedInBodyName;
    PropertyStr _pointExpressedInBodyNameProp;
    std::string& _pointExpressedInBodyName;
    PropertyStr _forceIdentifierProp;
    std::string& _forceIdentifier;
    PropertyStr _pointIdentifierProp;
    std::string& _pointIdentifier;
    PropertyStr _torqueIdentifierProp;
    std::string& _torqueIdentifier;
    PropertyStr _dataSourceNameProp;
    std::string& _dataSourceName;

    bool _hasData = false;
    int _dataRows = 0;
    /** The data file (or storage) the data came from, for messages; empty before setDataSource. */
    std::string _dataFileName;
    double _startTime;
    double _endTime;
    double _startStep = 0.0;  // the data's first and last sampling intervals
    double _endStep = 0.0;
    Components _force;
    Components _point;
    Components _torque;

    const Body* _appliedBody = nullptr;  // owned by the model's body set
    const Body* _forceBody = nullptr;
    const Body* _pointBody = nullptr;
    mutable bool _warnedOutsideData = false;
};

}  // namespace OpenSim
#endif
