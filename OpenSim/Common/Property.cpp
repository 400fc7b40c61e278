/*
 * Holds the behaviour shared by properties of every type: naming the type, writing the value as
 * XML text and reporting errors. The value accessors at the end all refuse, with a message giving
 * the property's real type and the one asked for.
 */
#include "Property.h"

#include "IO.h"
#include "XmlFile.h"

namespace OpenSim {

Property::Property(PropertyType type, const std::string& name) : _type(type), _name(name) {}

// The result appears in the wrong-type messages; a type without a case here is reported as "none".
const char* Property::getTypeAsString() const {
    switch (_type) {
        case Bool: return "bool";
        case Int: return "int";
        case Dbl: return "double";
        case Str: return "string";
        case Obj: return "Object";
        case IntArray: return "intArray";
        case DblArray: return "doubleArray";
        case StrArray: return "stringArray";
        case ObjArray: return "ObjectArray";
        default: return "none";
    }
}

// Suits values that toString() can express as plain text. PropertyObjArrayBase writes nested
// elements instead and so has its own version.
void Property::writeToXml(pugi::xml_node& parent) const {
    if (!_comment.empty()) appendComment(parent, _comment);
    appendElement(parent, _name, toString());
}

// The qualifier selects the free function; an unqualified call would find this member and recurse.
std::string_view Property::textOf(const pugi::xml_node& element) { return OpenSim::textOf(element); }

// The expected text completes the sentence, so pass it with its article: "a number" ends the
// message with "which is not a number."
void Property::throwBadValue(std::string_view text, const std::string& fileName,
                             const std::string& expected) const {
    throw Exception("Property.readFromXml: ERROR- element <" + _name + "> in file \"" + fileName +
                    "\" holds \"" + std::string(text) + "\", which is not " + expected + ".");
}

void Property::throwWrongType(const char* asked) const {
    throw Exception(std::string("Property: \"") + _name + "\" is a " + getTypeAsString() +
                    " property, not a " + asked + " one.");
}

// throwWrongType never returns normally, so the statics in these accessors are not reached; they
// only give the functions a reference to return.
bool& Property::getValueBool() { throwWrongType("bool"); static bool b; return b; }
int& Property::getValueInt() { throwWrongType("int"); static int i; return i; }
double& Property::getValueDbl() { throwWrongType("double"); static double d; return d; }
std::string& Property::getValueStr() { throwWrongType("string"); static std::string s; return s; }
Object* Property::getValueObjPtr() { throwWrongType("Object"); return nullptr; }
Array<int>& Property::getValueIntArray() { throwWrongType("intArray"); static Array<int> a; return a; }
Array<double>& Property::getValueDblArray() { throwWrongType("doubleArray"); static Array<double> a; return a; }
Array<std::string>& Property::getValueStrArray() { throwWrongType("stringArray"); static Array<std::string> a; return a; }

}  // namespace OpenSim
