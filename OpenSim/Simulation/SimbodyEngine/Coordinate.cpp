/*
 * Holds a coordinate's description as read from XML and, once a model has built its system, reads
 * and writes its value, speed and acceleration in a Simbody state. The coordinate keeps only
 * indices into q and u, so the numbers themselves live in the state passed to each call. Accessors
 * first check that a model is set, and the value accessors also check that the coordinate has its
 * own q. Until then, only the description can be used.
 */
#include "OpenSim/Simulation/SimbodyEngine/Coordinate.h"

#include <Simbody.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "OpenSim/Common/Messages.h"
#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

Coordinate::Coordinate(const std::string& name, MotionType motionType, double defaultValue,
                       double rangeMin, double rangeMax)
    : _motionType(motionType), _defaultValue(defaultValue), _rangeMin(rangeMin), _rangeMax(rangeMax) {
    setType("Coordinate");
    setName(name);
    // The initializers have already stored the range; this call adds the order check, and it
    // follows setName so that the exception can name the coordinate.
    setRange(rangeMin, rangeMax);
}

bool Coordinate::isKindOf(const char* type) const {
    return (type && std::string(type) == "Coordinate") || Object::isKindOf(type);
}

Coordinate::MotionType Coordinate::parseMotionType(const std::string& text) {
    // All whitespace is dropped, not just at the ends, and letters are lowered, so " Rotational\n"
    // compares as "rotational".
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.empty() || t == "rotational") return Rotational;
    if (t == "translational") return Translational;
    if (t == "coupled") return Coupled;
    throw Exception("Coordinate.parseMotionType: ERROR- unknown motion type \"" + text +
                    "\" (rotational, translational or coupled expected).");
}

void Coordinate::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    using namespace ModelXml;
    setName(element.attribute("name").value());
    const std::string where = "Coordinate \"" + getName() + "\"";
    // parseMotionType knows only the text, so its exception is caught and thrown again with the
    // file and the coordinate added.
    try {
        _motionType = parseMotionType(readString(element, "motion_type"));
    } catch (const Exception& e) {
        throw Exception(errorPrefix("Coordinate.readFromXml", fileName, where) + ": " + e.getMessage());
    }
    _defaultValue = readDouble(element, "default_value", 0.0, where, fileName);
    _defaultSpeedValue = readDouble(element, "default_speed_value", 0.0, where, fileName);
    const std::vector<double> range = readNumbers(element, "range", where, fileName);
    // An empty list keeps the range already held. Equal limits such as "0 0" are accepted.
    if (!range.empty()) {
        if (range.size() != 2)
            throw Exception(errorPrefix("Coordinate.readFromXml", fileName, where) +
                            ": <range> needs two numbers (min max).");
        if (range[1] < range[0])
            throw Exception(errorPrefix("Coordinate.readFromXml", fileName, where) +
                            ": the range maximum is below the minimum.");
        _rangeMin = range[0];
        _rangeMax = range[1];
    }
    _clamped = readBool(element, "clamped", false, where, fileName);
    _locked = readBool(element, "locked", false, where, fileName);
}

void Coordinate::setRange(double rangeMin, double rangeMax) {
    if (rangeMax < rangeMin)
        throw Exception("Coordinate.setRange: ERROR- coordinate \"" + getName() +
                        "\": the range maximum is below the minimum.");
    _rangeMin = rangeMin;
    _rangeMax = rangeMax;
}

double Coordinate::getClampedDefaultValue() const {
    // Applies whether or not the clamped flag is set: a default of 2 with range -1 to 1 gives 1.
    return std::min(std::max(_defaultValue, _rangeMin), _rangeMax);
}

void Coordinate::checkBuilt(const char* operation) const {
    if (!_model)
        throw Exception(std::string("Coordinate.") + operation + ": ERROR- coordinate \"" + getName() +
                        "\" is not part of a built system (call Model::initSystem first).");
}

void Coordinate::checkHasQ(const char* operation) const {
    // A negative index means that q has no entry for this coordinate. The speed and acceleration
    // accessors skip this check because they index u and udot through _speedIndex instead.
    if (_stateIndex < 0)
        throw Exception(std::string("Coordinate.") + operation + ": ERROR- coordinate \"" + getName() +
                        "\" belongs to a joint whose rotation uses quaternions; it has no q of its own.");
}

double Coordinate::getValue(const SimTK::State& s) const {
    checkBuilt("getValue");
    checkHasQ("getValue");
    return s.getQ()[_stateIndex];
}

void Coordinate::setValue(SimTK::State& s, double value, bool enforceConstraints) const {
    checkBuilt("setValue");
    checkHasQ("setValue");
    // Clamping comes before the lock test, so the lock judges the value that would really be
    // stored. With a maximum of 1.5 and q at 1.5, a request for 2 becomes 1.5 and passes a locked
    // coordinate without a warning.
    if (_clamped) value = std::min(std::max(value, _rangeMin), _rangeMax);
    if (_locked && value != s.getQ()[_stateIndex]) {
        warn("Coordinate.setValue: coordinate ", getName(), " is locked; its value is not changed.");
        return;
    }
    // Writing through updQ invalidates the state's Position stage and those above it, so the state
    // must be realized again before positions are used. The write comes before assembly so that
    // assemble receives the requested value.
    s.updQ()[_stateIndex] = value;
    if (enforceConstraints && _model->hasConstraintsToAssemble())
        const_cast<Model*>(_model)->assemble(s, this);
}

double Coordinate::getSpeedValue(const SimTK::State& s) const {
    checkBuilt("getSpeedValue");
    return s.getU()[_speedIndex];
}

void Coordinate::setSpeedValue(SimTK::State& s, double value) const {
    checkBuilt("setSpeedValue");
    s.updU()[_speedIndex] = value;
}

double Coordinate::getAccelerationValue(const SimTK::State& s) const {
    checkBuilt("getAccelerationValue");
    return s.getUDot()[_speedIndex];
}

}  // namespace OpenSim
