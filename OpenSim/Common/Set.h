#ifndef OPENSIM_SET_H_
#define OPENSIM_SET_H_
/** @file
 * Set<T>: a named collection of objects of type T, read from and written to an `<objects>` list.
 *
 * The set owns its objects unless told otherwise (setMemoryOwner). Objects are found by name
 * with getIndex(name, start) and get(name); operator[] and get(index) give them by position.
 * Copying a set copies its objects.
 */
#include <string>

#include "Array.h"
#include "Object.h"
#include "PropertyObjArray.h"

namespace OpenSim {

template <class T>
class Set : public Object {
public:
    Set() : _objectsProp("objects"), _objects(_objectsProp.getValueObjArray()) {
        setType("Set");
        setNull();
    }
    /** Reads the set from a settings document (the element tagged with the set's type). */
    explicit Set(const std::string& fileName, bool updateFromXMLNode = true)
        : Object(fileName, false), _objectsProp("objects"), _objects(_objectsProp.getValueObjArray()) {
        setType("Set");
        setNull();
        if (updateFromXMLNode) this->updateFromXMLNode();
    }
    Set(const Set& other)
        : Object(other), _objectsProp("objects"), _objects(_objectsProp.getValueObjArray()) {
        setNull();
        _objects = other._objects;
    }
    Set& operator=(const Set& other) {
        if (this != &other) {
            Object::operator=(other);
            _objects = other._objects;
        }
        return *this;
    }
    ~Set() override = default;

    Object* copy() const override { return new Set(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "Set") || Object::isKindOf(type);
    }

    void setMemoryOwner(bool owner) { _objects.setMemoryOwner(owner); }
    bool getMemoryOwner() const { return _objects.getMemoryOwner(); }

    int getSize() const { return _objects.getSize(); }
    /** Index of the first object named so at or after start, or -1. */
    int getIndex(const std::string& name, int start = 0) const {
        for (int i = start < 0 ? 0 : start; i < getSize(); ++i)
            if (_objects[i]->getName() == name) return i;
        return -1;
    }
    int getIndex(const T* object) const { return _objects.getIndex(object); }
    bool contains(const std::string& name) const { return getIndex(name) >= 0; }
    void getNames(Array<std::string>& names) const {
        for (int i = 0; i < getSize(); ++i) names.append(_objects[i]->getName());
    }

    /** The object at index; a bad index is an Exception. */
    T& get(int index) const { return *_objects.get(index); }
    /** The object of that name; an unknown name is an Exception naming it. */
    T& get(const std::string& name) const {
        const int i = getIndex(name);
        if (i < 0) throw Exception("Set.get: ERROR- no object named \"" + name + "\" in set \"" + getName() + "\".");
        return *_objects[i];
    }
    T* operator[](int index) const { return _objects.get(index); }

    /** Appends an object; an owning set takes it over. */
    virtual bool append(T* object) { return _objects.append(object); }
    bool adoptAndAppend(T* object) { return append(object); }
    virtual bool insert(int index, T* object) { return _objects.insert(index, object); }
    virtual bool remove(int index) { return _objects.remove(index); }
    bool remove(const T* object) { return _objects.remove(object); }
    void setSize(int n) { _objects.setSize(n); }
    void clearAndDestroy() { _objects.setSize(0); }

protected:
    PropertyObjArray<T> _objectsProp;
    ArrayPtrs<T>& _objects;

private:
    void setNull() {
        _propertySet.append(&_objectsProp);
        addQuietElement("groups");
    }
};

}  // namespace OpenSim
#endif
