/*
 * Supplies what the concrete property types share: writing a value as an element, extracting an
 * element's text and raising errors that name the property. The typed accessors here all refuse; a
 * concrete type overrides the one it answers, so a mismatched request ends in throwWrongType().
 * Writing takes its text from the subclass's toString().
 */
#include "Property.h"

#include <SimTKcommon.h>

#include "IO.h"

namespace OpenSim {

Property::Property(PropertyType type, const std::string& name) : _type(type), _name(name) {}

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

void Property::writeToXml(SimTK::Xml::Element& parent) const {
    if (!_comment.empty()) parent.appendNode(SimTK::Xml::Comment(_comment));
    parent.appendNode(SimTK::Xml::Element(_name, toString()));
}

std::string Property::textOf(const SimTK::Xml::Element& element) {
    std::string text;
    // The loop only reads, despite the cast. Text split by a comment node is joined, and trimming
    // comes last so that inner spaces survive.
    auto& e = const_cast<SimTK::Xml::Element&>(element);
    for (auto it = e.node_begin(SimTK::Xml::TextNode); it != e.node_end(); ++it)
        text += it->getNodeText();
    return IO::Trim(text);
}

void Property::throwBadValue(const std::string& text, const std::string& fileName,
                             const std::string& expected) const {
    throw Exception("Property.readFromXml: ERROR- element <" + _name + "> in file \"" + fileName +
                    "\" holds \"" + text + "\", which is not " + expected + ".");
}

// Asking a Dbl property named mass for an int reports that "mass" is a double property, not a int
// one.
void Property::throwWrongType(const char* asked) const {
    throw Exception(std::string("Property: \"") + _name + "\" is a " + getTypeAsString() +
                    " property, not a " + asked + " one.");
}

// throwWrongType() is not declared noreturn, so these accessors still need a return; the statics
// give the references something to bind to but are not reached.
bool& Property::getValueBool() { throwWrongType("bool"); static bool b; return b; }
int& Property::getValueInt() { throwWrongType("int"); static int i; return i; }
double& Property::getValueDbl() { throwWrongType("double"); static double d; return d; }
std::string& Property::getValueStr() { throwWrongType("string"); static std::string s; return s; }
Object* Property::getValueObjPtr() { throwWrongType("Object"); return nullptr; }
Array<int>& Property::getValueIntArray() { throwWrongType("intArray"); static Array<int> a; return a; }
Array<double>& Property::getValueDblArray() { throwWrongType("doubleArray"); static Array<double> a; return a; }
Array<std::string>& Property::getValueStrArray() { throwWrongType("stringArray"); static Array<std::string> a; return a; }

}  // namespace OpenSim
