/*
 * Keeps a list of analyses bound to one model and passes each stage of a run on to them in set
 * order. Reading settings checks each listed type first, lets the base set build the objects, then
 * binds them to the model if one is known. The model pointer is not owned, and a copied set points
 * at the same model as its source.
 */
#include "AnalysisSet.h"

#include <SimTKcommon.h>

#include "OpenSim/Common/XmlFile.h"

namespace OpenSim {

AnalysisSet::AnalysisSet() { setType("AnalysisSet"); }

AnalysisSet::AnalysisSet(Model* model) : _model(model) { setType("AnalysisSet"); }

AnalysisSet::AnalysisSet(const std::string& fileName) : Set<Analysis>(fileName, false) {
    setType("AnalysisSet");
    // Called from this body and not from the base constructor, because virtual calls made here
    // reach the overrides of this class. The model is still null, so setModel() must follow.
    updateFromXMLNode();
}

AnalysisSet::AnalysisSet(const AnalysisSet& other) : Set<Analysis>(other), _model(other._model) {}

AnalysisSet& AnalysisSet::operator=(const AnalysisSet& other) {
    if (this != &other) {
        Set<Analysis>::operator=(other);
        _model = other._model;
    }
    return *this;
}

AnalysisSet::~AnalysisSet() = default;

Object* AnalysisSet::copy() const { return new AnalysisSet(*this); }

bool AnalysisSet::isKindOf(const char* type) const {
    return (type && std::string(type) == "AnalysisSet") || Set<Analysis>::isKindOf(type);
}

// The check runs before the base class reads, so a wrong type throws before that read starts.
void AnalysisSet::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    for (const pugi::xml_node list : element.children("objects")) {
        for (const pugi::xml_node e : elementsOf(list)) {
            const std::string tag = e.name();
            const Object* known = Object::getDefaultInstanceOfType(tag);
            if (!known)
                throw Exception("AnalysisSet.readFromXml: ERROR- analysis type \"" + tag + "\" in file \"" +
                                fileName + "\" is not a registered type.");
            if (!dynamic_cast<const Analysis*>(known))
                throw Exception("AnalysisSet.readFromXml: ERROR- type \"" + tag + "\" in file \"" + fileName +
                                "\" is not an analysis.");
        }
    }
    Set<Analysis>::readFromXml(element, fileName);
    if (_model)
        for (int i = 0; i < getSize(); ++i) get(i).setModel(*_model);
}

void AnalysisSet::setModel(Model& model) {
    // Kept so that analyses read later are bound to the same model.
    _model = &model;
    for (int i = 0; i < getSize(); ++i) get(i).setModel(model);
}

void AnalysisSet::setOn(bool on) {
    for (int i = 0; i < getSize(); ++i) get(i).setOn(on);
}

// The on switch is looked up at every call, not remembered from begin() to end().
void AnalysisSet::begin(SimTK::State& s) {
    for (int i = 0; i < getSize(); ++i)
        if (get(i).getOn()) get(i).begin(s);
}

void AnalysisSet::step(const SimTK::State& s, int stepNumber) {
    for (int i = 0; i < getSize(); ++i)
        if (get(i).getOn()) get(i).step(s, stepNumber);
}

void AnalysisSet::end(SimTK::State& s) {
    for (int i = 0; i < getSize(); ++i)
        if (get(i).getOn()) get(i).end(s);
}

void AnalysisSet::printResults(const std::string& baseName, const std::string& dir, double dT,
                               const std::string& extension) {
    for (int i = 0; i < getSize(); ++i) get(i).printResults(baseName, dir, dT, extension);
}

}  // namespace OpenSim
