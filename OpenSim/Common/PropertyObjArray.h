#ifndef OPENSIM_PROPERTY_OBJ_ARRAY_H_
#define OPENSIM_PROPERTY_OBJ_ARRAY_H_
/** @file
 * PropertyObjArray<T>: a property holding a list of objects of type T or derived types.
 *
 * In files it is one element named as the property (the `<objects>` list of a set) whose
 * children are objects tagged with their registered type names. A child whose type is not
 * registered, or is not a T, gets one warning naming it and is left out.
 */
#include <iostream>

#include "ArrayPtrs.h"
#include "Object.h"
#include "Property.h"

namespace pugi {
class xml_node;
}

namespace OpenSim {

/** Reading and writing shared by every PropertyObjArray<T>. */
class PropertyObjArrayBase : public Property {
public:
    using Property::Property;
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void writeToXml(pugi::xml_node& parent) const override;
    std::string toString() const override;

protected:
    virtual int objectCount() const = 0;
    virtual const Object* objectAt(int index) const = 0;
    virtual void clearObjects() = 0;
    /** Takes the object when it is of the held type; otherwise returns false (caller deletes). */
    virtual bool adoptObject(Object* object) = 0;
    virtual const char* heldTypeName() const = 0;
};

template <class T = Object>
class PropertyObjArray : public PropertyObjArrayBase {
public:
    explicit PropertyObjArray(const std::string& name = "") : PropertyObjArrayBase(ObjArray, name) {}
    Property* copy() const override { return new PropertyObjArray(*this); }
    void assignValue(const Property& other) override {
        _value = static_cast<const PropertyObjArray&>(other)._value;
    }
    bool equalsValue(const Property& other) const override {
        if (other.getType() != ObjArray) return false;
        const auto* o = dynamic_cast<const PropertyObjArray*>(&other);
        if (!o || o->_value.getSize() != _value.getSize()) return false;
        for (int i = 0; i < _value.getSize(); ++i)
            if (*_value[i] != *o->_value[i]) return false;
        return true;
    }
    ArrayPtrs<T>& getValueObjArray() { return _value; }
    const ArrayPtrs<T>& getValueObjArray() const { return _value; }

protected:
    int objectCount() const override { return _value.getSize(); }
    const Object* objectAt(int index) const override { return _value[index]; }
    void clearObjects() override { _value.setSize(0); }
    bool adoptObject(Object* object) override {
        T* typed = dynamic_cast<T*>(object);
        if (!typed) return false;
        _value.append(typed);
        return true;
    }
    const char* heldTypeName() const override { return "object"; }

private:
    ArrayPtrs<T> _value;
};

}  // namespace OpenSim
#endif
