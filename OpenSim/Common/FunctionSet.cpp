/*
 * Evaluates the functions of a set by index at one time t, singly or together into an array. The
 * array form calls the single form for each index, so both report errors alike.
 */
#include "FunctionSet.h"

namespace OpenSim {

FunctionSet::FunctionSet() { setType("FunctionSet"); }

FunctionSet::FunctionSet(const std::string& fileName) : Set<Function>(fileName, false) {
    setType("FunctionSet");
    updateFromXMLNode();
}

bool FunctionSet::isKindOf(const char* type) const {
    return (type && std::string(type) == "FunctionSet") || Set<Function>::isKindOf(type);
}

double FunctionSet::evaluate(int index, int derivOrder, double t) const {
    if (index < 0 || index >= getSize())
        throw Exception("FunctionSet.evaluate: ERROR- no function at index " + std::to_string(index) + " in set \"" +
                        getName() + "\" of " + std::to_string(getSize()) + " functions.");
    // A negative derivOrder passes through unchecked; Function::evaluate is what refuses it.
    return get(index).evaluate(derivOrder, t);
}

void FunctionSet::evaluate(Array<double>& values, int derivOrder, double t) const {
    values.setSize(getSize());
    for (int i = 0; i < getSize(); ++i) values[i] = evaluate(i, derivOrder, t);
}

}  // namespace OpenSim
