#ifndef OPENSIM_MUSCLE_ANALYSIS_H_
#define OPENSIM_MUSCLE_ANALYSIS_H_
/** @file
 * MuscleAnalysis: the analysis of muscle quantities that settings files and tools name.
 *
 * Muscles here keep their states but apply no force (inverse dynamics without muscles), so
 * there are no muscle lengths, forces or moment arms to record: the analysis is registered,
 * reads its settings ("muscle_list", "moment_arm_coordinate_list", "compute_moments") and can
 * be added to a model and switched off; when it is on, it records nothing and says so once (at
 * debug level 1 and above) rather than writing empty tables.
 */
#include <string>

#include "OpenSim/Common/Array.h"
#include "OpenSim/Common/PropertyBool.h"
#include "OpenSim/Common/PropertyStrArray.h"
#include "OpenSim/Simulation/Model/Analysis.h"

namespace OpenSim {

class Model;

class MuscleAnalysis : public Analysis {
public:
    explicit MuscleAnalysis(Model* model = nullptr);
    /** Reads the analysis's settings from a settings file (its `<MuscleAnalysis>` element). */
    explicit MuscleAnalysis(const std::string& fileName);
    MuscleAnalysis(const MuscleAnalysis& other);
    ~MuscleAnalysis() override;
    MuscleAnalysis& operator=(const MuscleAnalysis& other);
    Object* copy() const override;
    bool isKindOf(const char* type) const override;

    const Array<std::string>& getMuscleList() const { return _muscleList; }
    void setMuscles(const Array<std::string>& names) { _muscleList = names; }
    const Array<std::string>& getCoordinateList() const { return _coordinateList; }
    void setCoordinates(const Array<std::string>& names) { _coordinateList = names; }
    bool getComputeMoments() const { return _computeMoments; }
    void setComputeMoments(bool compute) { _computeMoments = compute; }

    int begin(SimTK::State& s) override;
    int step(const SimTK::State& s, int stepNumber) override;
    int end(SimTK::State& s) override;
    int printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                     const std::string& extension = ".sto") override;

private:
    void setNull();
    void setupProperties();
    /** The one message that nothing is recorded, the first time a hook would record. */
    void noteNothingRecorded();

    PropertyStrArray _muscleListProp;
    Array<std::string>& _muscleList;
    PropertyStrArray _coordinateListProp;
    Array<std::string>& _coordinateList;
    PropertyBool _computeMomentsProp;
    bool& _computeMoments;
    bool _noted = false;
};

}  // namespace OpenSim
#endif
