#ifndef OPENSIM_ANALYSIS_SET_H_
#define OPENSIM_ANALYSIS_SET_H_
/** @file
 * AnalysisSet: the analyses of a model or of a tool, stepped together.
 *
 * begin(), step() and end() pass the call on to every analysis of the set that is on, in set
 * order; printResults() asks every analysis to print (an analysis that is off says so itself).
 * In settings files the set stands as `<AnalysisSet name="Analyses">` with the analyses, tagged
 * with their type names, inside `<objects>`. An analysis type that is not registered, or a
 * registered type that is not an analysis, is an Exception naming it and the file: a run
 * without an analysis the settings ask for would quietly produce nothing.
 *
 * The set owns its analyses (Set's owner flag, on by default).
 */
#include <string>

#include "OpenSim/Common/Set.h"
#include "OpenSim/Simulation/Model/Analysis.h"

namespace SimTK {
class State;
}

namespace OpenSim {

class Model;

class AnalysisSet : public Set<Analysis> {
public:
    AnalysisSet();
    /** An empty set whose analyses will be bound to model as they are set up. */
    explicit AnalysisSet(Model* model);
    /** Reads the set from a settings document (its `<AnalysisSet>` element). */
    explicit AnalysisSet(const std::string& fileName);
    AnalysisSet(const AnalysisSet& other);
    AnalysisSet& operator=(const AnalysisSet& other);
    ~AnalysisSet() override;
    Object* copy() const override;
    bool isKindOf(const char* type) const override;

    /** Checks that every child of `<objects>` names a registered analysis type, then reads. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** Binds every analysis of the set to model. */
    void setModel(Model& model);
    Model* getModel() const { return _model; }
    /** Switches every analysis on or off. */
    void setOn(bool on);

    /** begin(s) of every analysis that is on. */
    void begin(SimTK::State& s);
    /** step(s, stepNumber) of every analysis that is on. */
    void step(const SimTK::State& s, int stepNumber);
    /** end(s) of every analysis that is on. */
    void end(SimTK::State& s);
    /** printResults of every analysis. */
    void printResults(const std::string& baseName, const std::string& dir = "", double dT = -1.0,
                      const std::string& extension = ".sto");

private:
    Model* _model = nullptr;
};

}  // namespace OpenSim
#endif
