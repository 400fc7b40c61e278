#ifndef OPENSIM_PROPERTY_H_
#define OPENSIM_PROPERTY_H_
/** @file
 * Property: one named, commented setting of an Object, read from and written to its XML element.
 *
 * An object registers its properties in its PropertySet and binds reference members to their
 * values, so that reading a settings file fills the members. Each concrete property type
 * (PropertyBool, PropertyInt, PropertyDbl, PropertyStr, their array forms, PropertyObj and
 * PropertyObjArray) answers only its own typed accessor; the others throw.
 *
 * Text forms are those of settings files: white space around values is ignored, booleans are
 * "true"/"false", arrays are space-separated, and "infinity", "-infinity" and "NaN" are numbers.
 * Numbers are written so that they read back exactly.
 */
#include <string>
#include <string_view>

#include "Array.h"

namespace pugi {
class xml_node;
}

namespace OpenSim {

class Object;

class Property {
public:
    enum PropertyType { None, Bool, Int, Dbl, Str, Obj, IntArray, DblArray, StrArray, ObjArray };

    explicit Property(PropertyType type = None, const std::string& name = "");
    Property(const Property&) = default;
    Property& operator=(const Property&) = default;
    virtual ~Property() = default;

    /** A new copy of this property (name, comment, value), owned by the caller. */
    virtual Property* copy() const = 0;
    /** Takes the value of another property of the same type (name and comment stay). */
    virtual void assignValue(const Property& other) = 0;
    /** True when the other property has the same type and an equal value. */
    virtual bool equalsValue(const Property& other) const = 0;

    /** Reads the value from its element; fileName names the document in error messages. */
    virtual void readFromXml(const pugi::xml_node& element, const std::string& fileName) = 0;
    /** Appends this property's element (preceded by its comment) to parent. */
    virtual void writeToXml(pugi::xml_node& parent) const;
    /** The value as it stands in a settings file. */
    virtual std::string toString() const = 0;
    /** True when this property takes the element: by default an element named as the property. */
    virtual bool matchesElement(std::string_view tag) const { return tag == _name; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getComment() const { return _comment; }
    void setComment(const std::string& comment) { _comment = comment; }
    PropertyType getType() const { return _type; }
    const char* getTypeAsString() const;
    /** True until a value has been read from a file. */
    bool getUseDefault() const { return _useDefault; }
    void setUseDefault(bool useDefault) { _useDefault = useDefault; }

    // Typed access; each concrete property answers its own and throws for the others.
    virtual bool& getValueBool();
    virtual int& getValueInt();
    virtual double& getValueDbl();
    virtual std::string& getValueStr();
    virtual Object* getValueObjPtr();
    virtual Array<int>& getValueIntArray();
    virtual Array<double>& getValueDblArray();
    virtual Array<std::string>& getValueStrArray();

protected:
    /** The element's text with surrounding white space removed (comments skipped). */
    static std::string_view textOf(const pugi::xml_node& element);
    [[noreturn]] void throwBadValue(std::string_view text, const std::string& fileName,
                                    const std::string& expected) const;
    void throwWrongType(const char* asked) const;

private:
    PropertyType _type;
    std::string _name;
    std::string _comment;
    bool _useDefault = true;
};

}  // namespace OpenSim
#endif
