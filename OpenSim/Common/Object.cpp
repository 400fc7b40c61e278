/*
 * Reads, writes, compares and creates objects described by XML. On reading, the constructor loads
 * the document, updateFromXMLNode finds the element of the object's type, and readFromXml hands
 * its children to the registered properties; object lists come back through makeObjectFromElement,
 * which creates each entry from the type registry. Writing runs the other way, with print adding
 * the document root. The registry and the debug level are shared by the whole process and used
 * without locking. A type has to be registered before a list holding it is read, or its elements
 * are skipped with a warning.
 */
#include "Object.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "IO.h"
#include "PropertyObjArray.h"
#include "Messages.h"
#include "XmlFile.h"

namespace OpenSim {

namespace {

int gDebugLevel = 0;

/** Built on first use, so that registrations from static initialisers of any library work. */
std::map<std::string, std::unique_ptr<Object>>& registry() {
    static std::map<std::string, std::unique_ptr<Object>> types;
    return types;
}

// Missing files and folders are turned away before parsing so that the message can state the
// actual reason.
std::shared_ptr<XmlFile> readDocument(const std::string& fileName) {
    if (!IO::FileExists(fileName))
        throw Exception("Object: ERROR- could not open settings file \"" + fileName + "\": no such file" +
                        IO::WhereLookedFor(fileName) + ".");
    // With an error code, is_directory returns false on failure instead of throwing, so a path
    // that cannot be examined goes on to XmlFile.
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        throw Exception("Object: ERROR- could not open settings file \"" + fileName + "\": it is a folder.");
    return std::make_shared<XmlFile>(fileName, "XML file", "Object");
}

}  // namespace

Object::Object() : _type("Object") {}

Object::Object(const std::string& fileName, bool updateFromXMLNode) : _type("Object") {
    _documentFileName = fileName;
    _document = readDocument(fileName);
    const pugi::xml_node root = _document->root();
    // A document with another root, or without the attribute, leaves the version at 0.
    if (tagOf(root) == "OpenSimDocument" && root.attribute("Version")) {
        const std::string version = IO::Trim(root.attribute("Version").value());
        const char* end = version.data() + version.size();
        const auto parsed = std::from_chars(version.data(), end, _documentVersion);
        // The whole trimmed text must be consumed: "20302" passes, while "2.3" stops at the dot
        // and is refused, as are an empty text and a number too large for int.
        if (version.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            throw Exception("Object: ERROR- file \"" + fileName + "\": the Version \"" + version +
                            "\" of <OpenSimDocument> is not a whole number.");
    }
    // Inside this constructor the virtual call reaches Object's own version, and _type is still
    // "Object". A derived class therefore has to read later, once its type and properties are in
    // place.
    if (updateFromXMLNode) this->updateFromXMLNode();
}

// The property set starts empty because it holds pointers to members of the object that registered
// them; copied pointers would lead back into the other object. The parsed document is shared, not
// duplicated.
Object::Object(const Object& other)
    : _type(other._type), _name(other._name), _description(other._description),
      _documentFileName(other._documentFileName), _documentVersion(other._documentVersion),
      _document(other._document), _quietElements(other._quietElements) {}

// The property set and the quiet elements stay as this object's constructors set them up; derived
// classes assign their property values themselves.
Object& Object::operator=(const Object& other) {
    if (this != &other) {
        _type = other._type;
        _name = other._name;
        _description = other._description;
        _documentFileName = other._documentFileName;
        _documentVersion = other._documentVersion;
        _document = other._document;
    }
    return *this;
}

Object::~Object() = default;

Object* Object::copy() const { return new Object(*this); }

// Properties are compared by position, so both objects must have registered them in the same
// order. The description and the source document do not count.
bool Object::operator==(const Object& other) const {
    if (_type != other._type || _name != other._name) return false;
    if (_propertySet.getSize() != other._propertySet.getSize()) return false;
    for (int i = 0; i < _propertySet.getSize(); ++i) {
        const Property* a = _propertySet.get(i);
        const Property* b = other._propertySet.get(i);
        if (a->getName() != b->getName() || !a->equalsValue(*b)) return false;
    }
    return true;
}

bool Object::isA(const char* type) const { return isKindOf(type); }

bool Object::isKindOf(const char* type) const {
    return type && (std::string(type) == "Object" || _type == type);
}

namespace {
/** The element of the type in a settings document: the root, or the first one under it. */
pugi::xml_node elementOfType(const XmlFile& document, const std::string& type) {
    const pugi::xml_node root = document.root();
    return tagOf(root) == type ? root : root.child(type.c_str());
}
}  // namespace

bool Object::documentHoldsElementOfType(const std::string& type) const {
    return _document && elementOfType(*_document, type);
}

void Object::updateFromXMLNode() {
    // An object without a document keeps its current values, and this is no error.
    if (!_document) return;
    const pugi::xml_node node = elementOfType(*_document, _type);
    if (!node)
        throw Exception("Object.updateFromXMLNode: ERROR- file \"" + _documentFileName +
                        "\" holds no element of type \"" + _type + "\".");
    OPENSIM_RETHROW_AS("Object.updateFromXMLNode: ERROR- reading " + _type + " from file \"" + _documentFileName + "\"",
                       readFromXml(node, _documentFileName));
}

void Object::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // An element without a name attribute leaves the current name in place.
    if (const pugi::xml_attribute name = element.attribute("name")) _name = name.value();
    std::set<std::string_view> warned;
    // Tracks properties, not tags, so two different tags that lead to the same property also count
    // as a repeat.
    std::set<const Property*> read;
    for (const pugi::xml_node e : elementsOf(element)) {
        const std::string_view tag = tagOf(e);
        Property* target = nullptr;
        // Exact names are tried across the whole set before the looser matchesElement, so an
        // earlier property cannot take an element that a later one owns by name.
        for (int i = 0; i < _propertySet.getSize() && !target; ++i)
            if (_propertySet.get(i)->getName() == tag) target = _propertySet.get(i);
        for (int i = 0; i < _propertySet.getSize() && !target; ++i)
            if (_propertySet.get(i)->matchesElement(tag)) target = _propertySet.get(i);
        if (target) {
            // Two copies of a setting are a slip that would otherwise be resolved without a word;
            // the first counts, as in model and loads files.
            if (!read.insert(target).second) {
                warn(_type, " \"", _name, "\" in file \"", fileName, "\": <", tag, "> is given twice; the copy on line ",
                     lineOf(e), " is ignored (the first counts).");
                continue;
            }
            target->readFromXml(e, fileName);
            continue;
        }
        // This comes after the property search, so a quiet tag that also matches a property is
        // still read.
        if (std::find(_quietElements.begin(), _quietElements.end(), tag) != _quietElements.end())
            continue;
        if (warned.insert(tag).second)
            warn(_type, " \"", _name, "\" in file \"", fileName, "\": unknown element <", tag, "> ignored.");
    }
}

void Object::writeToXml(pugi::xml_node& parent) const {
    pugi::xml_node element = appendElement(parent, _type);
    element.append_attribute("name") = _name.c_str();
    for (int i = 0; i < _propertySet.getSize(); ++i) _propertySet.get(i)->writeToXml(element);
}

bool Object::print(const std::string& fileName) const {
    try {
        pugi::xml_document document;
        startDocument(document);
        pugi::xml_node root = appendElement(document, "OpenSimDocument");
        // A version read from a file is kept, so 20301 is written back as 20301; an object with
        // version 0 gets 20302.
        root.append_attribute("Version") = _documentVersion > 0 ? _documentVersion : 20302;
        writeToXml(root);
        // The text is complete before the file is touched, so an exception while building it
        // cannot affect an existing file.
        const std::string text = documentText(document);
        IO::WriteFileAtomically(fileName, [&](std::ostream& out) { out << text; });
        return true;
    } catch (const Exception& e) {
        warn("Object.print: ", e.getMessage());
        return false;
    } catch (const std::exception& e) {
        warn("Object.print: cannot write \"", fileName, "\": ", e.what());
        return false;
    }
}

void Object::setDebugLevel(int level) { gDebugLevel = level; }
int Object::getDebugLevel() { return gDebugLevel; }

void Object::RegisterType(const Object& defaultObject) {
    // Replacing a default deletes the earlier one, so pointers obtained from
    // getDefaultInstanceOfType for that type stop being valid.
    registry()[defaultObject.getType()].reset(defaultObject.copy());
}

Object* Object::newInstanceOfType(const std::string& type) {
    auto& types = registry();
    auto it = types.find(type);
    // The virtual copy() yields the registered class, and the new object starts from whatever that
    // class copies out of the default.
    return it == types.end() ? nullptr : it->second->copy();
}

const Object* Object::getDefaultInstanceOfType(const std::string& type) {
    auto& types = registry();
    auto it = types.find(type);
    // The registry keeps ownership; the caller must not delete the result.
    return it == types.end() ? nullptr : it->second.get();
}

bool Object::isTypeRegistered(const std::string& type) { return registry().count(type) > 0; }

Object* Object::makeObjectFromElement(const pugi::xml_node& element, const std::string& fileName) {
    // Held by a unique_ptr so that the object is freed if reading it throws; ownership passes to
    // the caller only at the end.
    std::unique_ptr<Object> object(newInstanceOfType(element.name()));
    if (!object) return nullptr;
    object->readFromXml(element, fileName);
    return object.release();
}

// PropertySet and PropertyObjArray need Object complete; they live here.

Property* PropertySet::get(const std::string& name) const {
    Property* p = contains(name);
    if (!p) throw Exception("PropertySet.get: no property named \"" + name + "\".");
    return p;
}

void PropertyObjArrayBase::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    // Reading replaces the list instead of adding to it, so an empty element results in an empty
    // list.
    clearObjects();
    for (const pugi::xml_node e : elementsOf(element)) {
        const std::string_view tag = tagOf(e);
        std::unique_ptr<Object> object(Object::makeObjectFromElement(e, fileName));
        if (!object) {
            warn("<", getName(), "> in file \"", fileName, "\": unknown object type <", tag, "> ignored.");
            continue;
        }
        // Ownership moves to the list only when adoptObject returns true. After a refusal the
        // unique_ptr still owns the object and deletes it at the end of the pass.
        if (adoptObject(object.get())) {
            object.release();
        } else {
            warn("<", getName(), "> in file \"", fileName, "\": object <", tag,
                 "> is not of a type this list holds; ignored.");
        }
    }
    setUseDefault(false);
}

void PropertyObjArrayBase::writeToXml(pugi::xml_node& parent) const {
    if (!getComment().empty()) appendComment(parent, getComment());
    pugi::xml_node list = appendElement(parent, getName());
    // Each object writes itself under its type name, which is the tag readFromXml looks up in the
    // registry. An empty list still writes its element.
    for (int i = 0; i < objectCount(); ++i) objectAt(i)->writeToXml(list);
}

std::string PropertyObjArrayBase::toString() const {
    std::string out;
    // The separator precedes every name but the first: objects named hip and knee give "hip knee".
    for (int i = 0; i < objectCount(); ++i) out += (i ? " " : "") + objectAt(i)->getName();
    return out;
}

}  // namespace OpenSim
