/*
 * Keeps the settings of a muscle analysis and records no data. The three constructors share one
 * initializer macro, and setNull() registers the properties so that a settings file can fill them.
 * During a run begin(), step() and end() ask proceed() and, when let through, call
 * noteNothingRecorded(), whose _noted flag limits the message to one per object. No table is made
 * on the way, so printResults() writes no files.
 */
#include "MuscleAnalysis.h"
#include "OpenSim/Common/Messages.h"

#include <iostream>

namespace OpenSim {

namespace {

Array<std::string> all() {
    Array<std::string> names;
    names.append("all");
    return names;
}

}  // namespace

// Each reference is bound to the value inside its own property. The class declares every property
// just before its reference, so the property exists when the reference is taken; keep that order
// in the class.
#define OPENSIM_MUSCLE_ANALYSIS_MEMBERS                                                         \
    _muscleListProp("muscle_list", all()), _muscleList(_muscleListProp.getValue()),           \
        _coordinateListProp("moment_arm_coordinate_list", all()),                             \
        _coordinateList(_coordinateListProp.getValue()), _computeMomentsProp("compute_moments", true), \
        _computeMoments(_computeMomentsProp.getValue())

MuscleAnalysis::MuscleAnalysis(Model* model) : Analysis(model), OPENSIM_MUSCLE_ANALYSIS_MEMBERS { setNull(); }

MuscleAnalysis::MuscleAnalysis(const std::string& fileName)
    : Analysis(fileName, false), OPENSIM_MUSCLE_ANALYSIS_MEMBERS {
    setNull();
    updateFromXMLNode();
}

MuscleAnalysis::MuscleAnalysis(const MuscleAnalysis& other) : Analysis(other), OPENSIM_MUSCLE_ANALYSIS_MEMBERS {
    setNull();
    *this = other;
}

#undef OPENSIM_MUSCLE_ANALYSIS_MEMBERS

MuscleAnalysis::~MuscleAnalysis() = default;

// Reference members rule out a generated assignment, so each setting is copied through its
// reference into this object's own property. _noted is not copied: a copy of an analysis that has
// already given its message can give it again.
MuscleAnalysis& MuscleAnalysis::operator=(const MuscleAnalysis& other) {
    if (this == &other) return *this;
    Analysis::operator=(other);
    _muscleList = other._muscleList;
    _coordinateList = other._coordinateList;
    _computeMoments = other._computeMoments;
    return *this;
}

Object* MuscleAnalysis::copy() const { return new MuscleAnalysis(*this); }

bool MuscleAnalysis::isKindOf(const char* type) const {
    return (type && std::string(type) == "MuscleAnalysis") || Analysis::isKindOf(type);
}

void MuscleAnalysis::setNull() {
    setType("MuscleAnalysis");
    setName("MuscleAnalysis");
    setupProperties();
    setDescription("Muscle quantities of the model. Muscles apply no force in this model layer, so none "
                   "are recorded.\n");
}

void MuscleAnalysis::setupProperties() {
    _muscleListProp.setComment("List of muscles for which to perform the analysis. Use 'all' to perform the "
                               "analysis for all muscles.");
    _coordinateListProp.setComment("List of generalized coordinates for which to compute moment arms. Use "
                                   "'all' to compute for all coordinates.");
    _computeMomentsProp.setComment("Flag indicating whether moments should be computed.");
    _propertySet.append(&_muscleListProp);
    _propertySet.append(&_coordinateListProp);
    _propertySet.append(&_computeMomentsProp);
}

void MuscleAnalysis::noteNothingRecorded() {
    if (_noted) return;
    // Set even if the debug level keeps the message hidden, so raising the level later does not
    // bring it out. A second begin() does not clear it either.
    _noted = true;
    inform(1, "MuscleAnalysis \"", getName(), "\": muscles apply no force in this model layer; nothing is recorded.");
}

int MuscleAnalysis::begin(SimTK::State&) {
    if (proceed()) noteNothingRecorded();
    return 0;
}

int MuscleAnalysis::step(const SimTK::State&, int stepNumber) {
    if (proceed(stepNumber)) noteNothingRecorded();
    return 0;
}

int MuscleAnalysis::end(SimTK::State&) {
    if (proceed()) noteNothingRecorded();
    return 0;
}

int MuscleAnalysis::printResults(const std::string&, const std::string&, double, const std::string&) {
    if (!getOn()) inform(1, "MuscleAnalysis.printResults: Off- not printing.");
    return 0;
}

}  // namespace OpenSim
