#ifndef OPENSIM_ARRAY_PTRS_H_
#define OPENSIM_ARRAY_PTRS_H_
/** @file
 * ArrayPtrs<T>: an array of pointers that owns its elements unless told otherwise.
 *
 * With the owner flag set (the default), removing elements, setSize() to a smaller size and
 * destruction delete the elements removed. Copying an owning array copies its elements
 * (T::copy() when T is an Object, else the copy constructor); copying a non-owning one copies
 * the pointers.
 */
#include <type_traits>
#include <vector>

#include "Exception.h"

namespace OpenSim {

template <class T>
class ArrayPtrs {
public:
    explicit ArrayPtrs(int capacity = 0) {
        if (capacity > 0) _data.reserve(static_cast<std::size_t>(capacity));
    }
    ArrayPtrs(const ArrayPtrs& other) { copyFrom(other); }
    ArrayPtrs& operator=(const ArrayPtrs& other) {
        if (this != &other) {
            clearAndDestroy();
            copyFrom(other);
        }
        return *this;
    }
    virtual ~ArrayPtrs() { clearAndDestroy(); }

    void setMemoryOwner(bool owner) { _owner = owner; }
    bool getMemoryOwner() const { return _owner; }

    int getSize() const { return static_cast<int>(_data.size()); }
    int size() const { return getSize(); }

    /** Shrinks or grows to n elements; elements cut off are deleted when owned. New slots hold
     * null. */
    bool setSize(int n) {
        if (n < 0) return false;
        while (getSize() > n) {
            if (_owner) delete _data.back();
            _data.pop_back();
        }
        _data.resize(static_cast<std::size_t>(n), nullptr);
        return true;
    }
    /** Deletes owned elements and empties the array. */
    void clearAndDestroy() { setSize(0); }

    bool append(T* element) {
        if (!element) return false;
        _data.push_back(element);
        return true;
    }
    bool insert(int index, T* element) {
        if (!element || index < 0 || index > getSize()) return false;
        _data.insert(_data.begin() + index, element);
        return true;
    }
    /** Removes (and, when owned, deletes) the element at index. */
    bool remove(int index) {
        if (index < 0 || index >= getSize()) return false;
        if (_owner) delete _data[static_cast<std::size_t>(index)];
        _data.erase(_data.begin() + index);
        return true;
    }
    bool remove(const T* element) { return remove(getIndex(element)); }
    /** Replaces the element at index (deleting the old one when owned). */
    bool set(int index, T* element) {
        if (!element || index < 0 || index >= getSize()) return false;
        if (_owner && _data[static_cast<std::size_t>(index)] != element)
            delete _data[static_cast<std::size_t>(index)];
        _data[static_cast<std::size_t>(index)] = element;
        return true;
    }

    T* get(int index) const {
        if (index < 0 || index >= getSize()) throw Exception("Array index out of bounds.");
        return _data[static_cast<std::size_t>(index)];
    }
    T* operator[](int index) const { return _data[static_cast<std::size_t>(index)]; }
    T* getLast() const { return _data.empty() ? nullptr : _data.back(); }
    int getIndex(const T* element) const {
        for (int i = 0; i < getSize(); ++i)
            if (_data[static_cast<std::size_t>(i)] == element) return i;
        return -1;
    }

private:
    template <class U>
    static auto cloneOf(const U& u, int) -> decltype(static_cast<U*>(u.copy())) {
        return static_cast<U*>(u.copy());
    }
    template <class U>
    static U* cloneOf(const U& u, long) {
        return new U(u);
    }
    void copyFrom(const ArrayPtrs& other) {
        _owner = other._owner;
        _data.reserve(other._data.size());
        for (T* p : other._data) _data.push_back(_owner && p ? cloneOf(*p, 0) : p);
    }

    std::vector<T*> _data;
    bool _owner = true;
};

}  // namespace OpenSim
#endif
