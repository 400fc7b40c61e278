/*
 * Keeps typed values behind the Property interface, one value in PropertyScalar and a list in
 * PropertyArray, both templated on the value type and its PropertyType tag. Reading takes the
 * element's trimmed text, parses it into a local and stores the result only when all of it has
 * parsed, then clears the use-default flag. The concrete classes at the end fix both template
 * arguments, answer one typed accessor and override copy() so that a clone keeps its concrete
 * type.
 */
#ifndef OPENSIM_PROPERTY_VALUES_H_
#define OPENSIM_PROPERTY_VALUES_H_
/** @file
 * The value properties: booleans, integers, doubles and strings, single or as arrays.
 *
 * Each is a small class named as in settings-file code (PropertyDbl, PropertyStrArray, ...);
 * they share their reading and writing through the text conversions declared here.
 */
#include <string>
#include <type_traits>

#include "Property.h"

namespace OpenSim {

namespace PropertyText {
/** Parses one value; returns false when the text is not of the type. */
bool parse(std::string_view text, bool& value);
bool parse(std::string_view text, int& value);
bool parse(std::string_view text, double& value);
bool parse(std::string_view text, std::string& value);
std::string format(bool value);
std::string format(int value);
std::string format(double value);
std::string format(const std::string& value);
// The argument only selects the overload; its value is ignored. The words complete the error
// message for text that does not parse.
const char* typeWord(bool);
const char* typeWord(int);
const char* typeWord(double);
const char* typeWord(const std::string&);
}  // namespace PropertyText

/** A property holding one value of type T. */
template <class T, Property::PropertyType K>
class PropertyScalar : public Property {
public:
    explicit PropertyScalar(const std::string& name = "", const T& value = T())
        : Property(K, name), _value(value) {}
    // Each concrete class overrides this again. Without that, a clone would be a plain
    // PropertyScalar, whose typed accessor is the throwing one of Property.
    Property* copy() const override { return new PropertyScalar(*this); }
    void assignValue(const Property& other) override {
        // The cast is unchecked: other must carry the same tag K. The use-default flag stays as it
        // was.
        _value = static_cast<const PropertyScalar&>(other)._value;
    }
    bool equalsValue(const Property& other) const override;
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override {
        const std::string_view text = textOf(element);
        // Parsing into a local keeps the old value and the use-default flag when the text is bad,
        // because throwBadValue does not return.
        T value{};
        if (!PropertyText::parse(text, value))
            throwBadValue(text, fileName, PropertyText::typeWord(value));
        _value = value;
        setUseDefault(false);
    }
    std::string toString() const override { return PropertyText::format(_value); }
    // Writing through this reference, like setValue, leaves the use-default flag alone; only
    // reading from a file clears it here.
    T& getValue() { return _value; }
    const T& getValue() const { return _value; }
    void setValue(const T& value) { _value = value; }

protected:
    // Objects bind reference members to this value, so it is assigned in place and stays at the
    // same address for the property's lifetime.
    T _value;
};

template <class T, Property::PropertyType K>
bool PropertyScalar<T, K>::equalsValue(const Property& other) const {
    // The tag is compared before the cast, which is valid only for a property of the same kind.
    if (other.getType() != K) return false;
    const T& o = static_cast<const PropertyScalar&>(other)._value;
    if constexpr (std::is_same<T, double>::value) {
        // Only NaN differs from itself. With == alone, a NaN setting would count as changed even
        // against its own copy.
        if (_value != _value && o != o) return true;  // NaN settings are equal to each other
    }
    return _value == o;
}

/** A property holding an Array of values of type T, written space-separated. */
template <class T, Property::PropertyType K>
class PropertyArray : public Property {
public:
    explicit PropertyArray(const std::string& name = "", const Array<T>& value = Array<T>())
        : Property(K, name), _value(value) {}
    Property* copy() const override { return new PropertyArray(*this); }
    void assignValue(const Property& other) override {
        _value = static_cast<const PropertyArray&>(other)._value;
    }
    bool equalsValue(const Property& other) const override {
        if (other.getType() != K) return false;
        const Array<T>& o = static_cast<const PropertyArray&>(other)._value;
        // Equal sizes are settled first, so the loop can index both arrays with one counter.
        if (o.getSize() != _value.getSize()) return false;
        for (int i = 0; i < o.getSize(); ++i) {
            if constexpr (std::is_same<T, double>::value) {
                if (_value[i] != _value[i] && o[i] != o[i]) continue;  // NaN equals NaN here
            }
            if (!(_value[i] == o[i])) return false;
        }
        return true;
    }
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    std::string toString() const override {
        std::string out;
        // The separator goes before each value except the first, so 1, 2, 3 becomes "1 2 3". An
        // empty array gives an empty string, which reads back as an empty array.
        for (int i = 0; i < _value.getSize(); ++i)
            out += (i ? " " : "") + PropertyText::format(_value[i]);
        return out;
    }
    Array<T>& getValue() { return _value; }
    const Array<T>& getValue() const { return _value; }
    void setValue(const Array<T>& value) { _value = value; }
    void setValue(int n, const T* values) {
        // append adds at the end, so the old values are dropped first; otherwise the new ones
        // would follow them.
        _value.setSize(0);
        _value.append(n, values);
    }

protected:
    Array<T> _value;
};

// Splits the text at runs of white space and parses each piece. For "1  2.5" the first piece spans
// b = 0 to e = 1, the second b = 3 to e = 6, where the missing delimiter makes e the text's size.
// An empty element gives an empty array, not an error.
template <class T, Property::PropertyType K>
void PropertyArray<T, K>::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    const std::string_view text = textOf(element);
    Array<T> values;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t b = text.find_first_not_of(" \t\r\n", pos);
        if (b == std::string_view::npos) break;
        std::size_t e = text.find_first_of(" \t\r\n", b);
        if (e == std::string_view::npos) e = text.size();
        T value{};
        // One bad entry rejects the whole list. The message gets the full text, and _value still
        // holds the previous list because the entries collect in a local.
        if (!PropertyText::parse(text.substr(b, e - b), value))
            throwBadValue(text, fileName, std::string("a list of ") + PropertyText::typeWord(value));
        values.append(value);
        pos = e;
    }
    _value = values;
    setUseDefault(false);
}

class PropertyBool : public PropertyScalar<bool, Property::Bool> {
public:
    using PropertyScalar::PropertyScalar;
    Property* copy() const override { return new PropertyBool(*this); }
    bool& getValueBool() override { return _value; }
};

class PropertyInt : public PropertyScalar<int, Property::Int> {
public:
    using PropertyScalar::PropertyScalar;
    Property* copy() const override { return new PropertyInt(*this); }
    int& getValueInt() override { return _value; }
};

class PropertyDbl : public PropertyScalar<double, Property::Dbl> {
public:
    using PropertyScalar::PropertyScalar;
    Property* copy() const override { return new PropertyDbl(*this); }
    double& getValueDbl() override { return _value; }
};

// Reading accepts whatever text the element holds, since parsing to a string cannot fail; an empty
// element gives an empty string.
class PropertyStr : public PropertyScalar<std::string, Property::Str> {
public:
    using PropertyScalar::PropertyScalar;
    Property* copy() const override { return new PropertyStr(*this); }
    std::string& getValueStr() override { return _value; }
    /** True when the value, trimmed of white space, is neither empty nor "Unassigned". */
    bool isValidFileName() const;
};

// Each entry must be a whole integer, so the list "1 2.5" throws and does not truncate.
class PropertyIntArray : public PropertyArray<int, Property::IntArray> {
public:
    using PropertyArray::PropertyArray;
    Property* copy() const override { return new PropertyIntArray(*this); }
    Array<int>& getValueIntArray() override { return _value; }
};

class PropertyDblArray : public PropertyArray<double, Property::DblArray> {
public:
    using PropertyArray::PropertyArray;
    Property* copy() const override { return new PropertyDblArray(*this); }
    Array<double>& getValueDblArray() override { return _value; }
};

// Entries are separated by white space alone, without quoting: the text "a b" reads as two
// strings.
class PropertyStrArray : public PropertyArray<std::string, Property::StrArray> {
public:
    using PropertyArray::PropertyArray;
    Property* copy() const override { return new PropertyStrArray(*this); }
    Array<std::string>& getValueStrArray() override { return _value; }
};

}  // namespace OpenSim
#endif
