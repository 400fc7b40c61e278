#ifndef OPENSIM_ARRAY_H_
#define OPENSIM_ARRAY_H_
/** @file
 * Array<T>: a growable array of values with a default value for new elements.
 *
 * Indexing with get() is checked and throws "Array index out of bounds."; operator[] is not
 * checked. Growing the array (setSize, set past the end) fills new elements with the default.
 */
#include <algorithm>
#include <ostream>
#include <vector>

#include "Exception.h"

namespace OpenSim {

template <class T>
class Array {
public:
    explicit Array(const T& defaultValue = T(), int size = 0, int capacity = 0)
        : _defaultValue(defaultValue) {
        if (capacity > 0) _data.reserve(static_cast<std::size_t>(capacity));
        if (size > 0) _data.assign(static_cast<std::size_t>(size), defaultValue);
    }

    bool operator==(const Array& other) const { return _data == other._data; }
    bool operator!=(const Array& other) const { return !(*this == other); }

    void setDefaultValue(const T& value) { _defaultValue = value; }
    const T& getDefaultValue() const { return _defaultValue; }

    int getSize() const { return static_cast<int>(_data.size()); }
    int size() const { return getSize(); }
    int getCapacity() const { return static_cast<int>(_data.capacity()); }
    bool ensureCapacity(int capacity) {
        if (capacity > 0) _data.reserve(static_cast<std::size_t>(capacity));
        return true;
    }
    /** Resizes to n elements; new ones take the default value. Negative n is refused. */
    bool setSize(int n) {
        if (n < 0) return false;
        _data.resize(static_cast<std::size_t>(n), _defaultValue);
        return true;
    }

    /** Appends a value; returns the new size. */
    int append(const T& value) {
        _data.push_back(value);
        return getSize();
    }
    int append(const Array& other) {
        _data.insert(_data.end(), other._data.begin(), other._data.end());
        return getSize();
    }
    int append(int n, const T* values) {
        if (n > 0 && values) _data.insert(_data.end(), values, values + n);
        return getSize();
    }
    /** Inserts before index (0..size); returns the new size, or -1 for a bad index. */
    int insert(int index, const T& value) {
        if (index < 0 || index > getSize()) return -1;
        _data.insert(_data.begin() + index, value);
        return getSize();
    }
    /** Removes the element at index; returns the new size, or -1 for a bad index. */
    int remove(int index) {
        if (index < 0 || index >= getSize()) return -1;
        _data.erase(_data.begin() + index);
        return getSize();
    }
    /** Sets element index, growing the array with default values if needed. */
    int set(int index, const T& value) {
        if (index < 0) return -1;
        if (index >= getSize()) setSize(index + 1);
        _data[static_cast<std::size_t>(index)] = value;
        return getSize();
    }

    T& get(int index) {
        checkIndex(index);
        return _data[static_cast<std::size_t>(index)];
    }
    const T& get(int index) const {
        checkIndex(index);
        return _data[static_cast<std::size_t>(index)];
    }
    /** The contiguous storage (null when empty). */
    T* get() { return _data.empty() ? nullptr : _data.data(); }
    const T* get() const { return _data.empty() ? nullptr : _data.data(); }
    T& getLast() { return get(getSize() - 1); }
    const T& getLast() const { return get(getSize() - 1); }
    T& operator[](int index) { return _data[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return _data[static_cast<std::size_t>(index)]; }

    /** Index of the first element equal to value, or -1. */
    int findIndex(const T& value) const {
        auto it = std::find(_data.begin(), _data.end(), value);
        return it == _data.end() ? -1 : static_cast<int>(it - _data.begin());
    }
    /** Index of the last element equal to value, or -1. */
    int rfindIndex(const T& value) const {
        for (int i = getSize() - 1; i >= 0; --i)
            if (_data[static_cast<std::size_t>(i)] == value) return i;
        return -1;
    }

    const std::vector<T>& getVector() const { return _data; }
    std::vector<T>& updVector() { return _data; }

private:
    void checkIndex(int index) const {
        if (index < 0 || index >= getSize()) throw Exception("Array index out of bounds.");
    }
    T _defaultValue;
    std::vector<T> _data;
};

template <class T>
std::ostream& operator<<(std::ostream& out, const Array<T>& array) {
    for (int i = 0; i < array.getSize(); ++i) out << (i ? " " : "") << array[i];
    return out;
}

}  // namespace OpenSim
#endif
