/*
 * Keeps a function's knots in two properties and passes each new set, given as arrays or read from
 * XML, through the virtual useKnots, where derived types build on them.
 */
#include "KnotFunction.h"
#include "XmlFile.h"

namespace OpenSim {

KnotFunction::KnotFunction() : _xProp("x"), _x(_xProp.getValue()), _yProp("y"), _y(_yProp.getValue()) {
    _propertySet.append(&_xProp);
    _propertySet.append(&_yProp);
}

// Delegating first binds _x and _y to this object's own properties rather than to those of other.
KnotFunction::KnotFunction(const KnotFunction& other) : KnotFunction() { *this = other; }

// Does not call useKnots itself, so a derived type has to copy or rebuild whatever it made from
// the knots.
KnotFunction& KnotFunction::operator=(const KnotFunction& other) {
    if (this != &other) {
        Function::operator=(other);
        assignPropertyValues(other);
    }
    return *this;
}

void KnotFunction::setKnots(int n, const double* x, const double* y, const std::string& operation) {
    _x.setSize(0);
    _y.setSize(0);
    _x.append(n, x);
    _y.append(n, y);
    useKnots(operation, "");
}

void KnotFunction::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    Function::readFromXml(element, fileName);
    useKnots("readFromXml", fileName);
}

void KnotFunction::useKnots(const std::string& operation, const std::string& fileName) {
    checkKnots(_x, _y, minimumKnots(), operation, fileName);
}

}  // namespace OpenSim
