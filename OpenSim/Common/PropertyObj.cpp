/*
 * Gives a property one polymorphic object, which it owns through a unique_ptr. Copying and
 * assigning clone the other property's object with copy(), so two properties never share one.
 * Reading and writing pass the element on to the held object, which handles its own content.
 */
#include "PropertyObj.h"
#include "XmlFile.h"

#include <SimTKcommon.h>

namespace OpenSim {

PropertyObj::PropertyObj(const std::string& name, const Object& value)
    : Property(Obj, name), _value(value.copy()) {}

PropertyObj::PropertyObj(const PropertyObj& other)
    : Property(other), _value(other._value->copy()) {}

PropertyObj& PropertyObj::operator=(const PropertyObj& other) {
    if (this != &other) {
        Property::operator=(other);
        _value.reset(other._value->copy());
    }
    return *this;
}

void PropertyObj::assignValue(const Property& other) {
    // The cast is unchecked, so other must be a PropertyObj.
    if (this != &other) _value.reset(static_cast<const PropertyObj&>(other)._value->copy());
}

bool PropertyObj::equalsValue(const Property& other) const {
    return other.getType() == Obj && *_value == *static_cast<const PropertyObj&>(other)._value;
}

bool PropertyObj::matchesElement(std::string_view tag) const {
    return tag == getName() || tag == _value->getType();
}

void PropertyObj::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    const std::string tag = element.name();
    // A tag equal to the property's name or the held type keeps the current object. Otherwise the
    // swap destroys it, and pointers from getValueObjPtr() dangle.
    if (tag != _value->getType() && tag != getName()) {
        // A derived type named by its own tag replaces the held default.
        std::unique_ptr<Object> made(Object::newInstanceOfType(tag));
        if (made) _value = std::move(made);
    }
    _value->readFromXml(element, fileName);
    setUseDefault(false);
}

void PropertyObj::writeToXml(pugi::xml_node& parent) const {
    if (!getComment().empty()) appendComment(parent, getComment());
    _value->writeToXml(parent);
}

std::string PropertyObj::toString() const { return "(" + _value->getType() + " " + _value->getName() + ")"; }

}  // namespace OpenSim
