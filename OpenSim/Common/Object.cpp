/*
 * Gives model objects their reading, writing, comparison and creation by type name. Loading from a
 * file parses the document, finds the element of the object's type and hands its children to the
 * properties that the derived constructors appended to _propertySet. Objects inside lists are made
 * from a registry of default instances: the element's tag selects one, a copy of it is taken, and
 * the copy reads the element. A type must therefore be registered before a file that contains it
 * in a list is read.
 */
#include "Object.h"

#include <SimTKcommon.h>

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
    // Each entry owns the default instance that new objects of its type are copied from.
    static std::map<std::string, std::unique_ptr<Object>> types;
    return types;
}

std::shared_ptr<SimTK::Xml::Document> readDocument(const std::string& fileName) {
    if (!IO::FileExists(fileName))
        throw Exception("Object: ERROR- could not open settings file \"" + fileName + "\": no such file" +
                        IO::WhereLookedFor(fileName) + ".");
    std::error_code ec;
    // With an error code this query does not throw; if it fails, the reader below is left to
    // report the problem.
    if (std::filesystem::is_directory(fileName, ec))
        throw Exception("Object: ERROR- could not open settings file \"" + fileName + "\": it is a folder.");
    auto document = std::make_shared<SimTK::Xml::Document>();
    readXmlFile(fileName, "XML file", "Object", *document);
    return document;
}

}  // namespace

Object::Object() : _type("Object") {}

Object::Object(const std::string& fileName, bool updateFromXMLNode) : _type("Object") {
    _documentFileName = fileName;
    _document = readDocument(fileName);
    SimTK::Xml::Element root = _document->getRootElement();
    // The version is taken only from an <OpenSimDocument> root that states one; other files are
    // read without it.
    if (root.getElementTag() == "OpenSimDocument" && root.hasAttribute("Version")) {
        const std::string version = IO::Trim(root.getRequiredAttributeValue("Version"));
        const char* end = version.data() + version.size();
        const auto parsed = std::from_chars(version.data(), end, _documentVersion);
        // The parse stops at the first character that is no digit, so "20302b" yields 20302 and
        // only the test against end rejects it. A number too large for the type is caught by the
        // error code.
        if (version.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            throw Exception("Object: ERROR- file \"" + fileName + "\": the Version \"" + version +
                            "\" of <OpenSimDocument> is not a whole number.");
    }
    // At this point _type is still "Object" and no derived property exists, so this reads an
    // <Object> element. A derived type can read its own element only after its constructor has set
    // its type and appended its properties.
    if (updateFromXMLNode) this->updateFromXMLNode();
}

// The property set is not copied, because it holds pointers to members of the other object. Each
// derived constructor appends its own properties, and the derived assignment then copies their
// values. The parsed document is shared between the copies.
Object::Object(const Object& other)
    : _type(other._type), _name(other._name), _description(other._description),
      _documentFileName(other._documentFileName), _documentVersion(other._documentVersion),
      _document(other._document), _quietElements(other._quietElements) {}

// Property values are left to the derived operators, which call assignPropertyValues. The target
// also keeps its own quiet elements, set up by its constructor.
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

// Derived types must override this; otherwise their copies, and so the instances made through the
// registry, would be plain Objects.
Object* Object::copy() const { return new Object(*this); }

// Properties are compared by position, so both objects must have appended them in the same order.
// The description, file name and version do not count.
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
SimTK::Xml::Element elementOfType(SimTK::Xml::Document& document, const std::string& type) {
    SimTK::Xml::Element root = document.getRootElement();
    if (root.getElementTag() == type) return root;
    auto it = root.element_begin(type);
    // Only direct children of the root are searched. An element nested deeper is not found, and
    // the result is then an empty handle for which isValid is false.
    return it != root.element_end() ? *it : SimTK::Xml::Element();
}
}  // namespace

bool Object::documentHoldsElementOfType(const std::string& type) const {
    return _document && elementOfType(*_document, type).isValid();
}

void Object::updateFromXMLNode() {
    // An object that was not loaded from a file has no document and stays as it is.
    if (!_document) return;
    SimTK::Xml::Element node = elementOfType(*_document, _type);
    if (!node.isValid())
        throw Exception("Object.updateFromXMLNode: ERROR- file \"" + _documentFileName +
                        "\" holds no element of type \"" + _type + "\".");
    OPENSIM_RETHROW_AS("Object.updateFromXMLNode: ERROR- reading " + _type + " from file \"" + _documentFileName + "\"",
                       readFromXml(node, _documentFileName));
}

// A property whose element is absent keeps its present value, which is how defaults survive
// reading. If an element occurs twice, the same property reads it twice.
void Object::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    auto& e = const_cast<SimTK::Xml::Element&>(element);
    if (e.hasAttribute("name")) _name = e.getRequiredAttributeValue("name");
    // Tags already reported, so that an unknown element repeated many times in one object warns
    // once.
    std::set<std::string> warned;
    for (auto it = e.element_begin(); it != e.element_end(); ++it) {
        const std::string tag = it->getElementTag();
        Property* target = nullptr;
        // Exact names are tried on all properties before matchesElement gets a turn, so a property
        // that accepts further tags cannot take an element bearing the exact name of a later one.
        for (int i = 0; i < _propertySet.getSize() && !target; ++i)
            if (_propertySet.get(i)->getName() == tag) target = _propertySet.get(i);
        for (int i = 0; i < _propertySet.getSize() && !target; ++i)
            if (_propertySet.get(i)->matchesElement(tag)) target = _propertySet.get(i);
        if (target) {
            target->readFromXml(*it, fileName);
            continue;
        }
        // Quiet elements belong to a derived type that reads them itself, as MultiplierFunction
        // does with its inner function.
        if (std::find(_quietElements.begin(), _quietElements.end(), tag) != _quietElements.end())
            continue;
        if (warned.insert(tag).second)
            warn(_type, " \"", _name, "\" in file \"", fileName, "\": unknown element <", tag, "> ignored.");
    }
}

void Object::writeToXml(SimTK::Xml::Element& parent) const {
    SimTK::Xml::Element element(_type);
    element.setAttributeValue("name", _name);
    // Elements appear in the order in which the constructors appended the properties.
    for (int i = 0; i < _propertySet.getSize(); ++i) _propertySet.get(i)->writeToXml(element);
    parent.appendNode(element);
}

// Failures are printed and reported as false instead of thrown, so callers must look at the
// result.
bool Object::print(const std::string& fileName) const {
    try {
        SimTK::Xml::Document document;
        document.setRootTag("OpenSimDocument");
        SimTK::Xml::Element root = document.getRootElement();
        // An object with a version from its file writes the same one back; without one it writes
        // 20302.
        root.setAttributeValue("Version", std::to_string(_documentVersion > 0 ? _documentVersion : 20302));
        writeToXml(root);
        SimTK::String text;
        document.writeToString(text);
        // The text is complete before the file is written, so an error while building it leaves an
        // existing file untouched.
        IO::WriteFileAtomically(fileName, [&](std::ostream& out) { out << text << '\n'; });
        return true;
    } catch (const Exception& e) {
        std::cout << "Object.print: " << e.getMessage() << std::endl;
        return false;
    } catch (const std::exception& e) {
        std::cout << "Object.print: cannot write \"" << fileName << "\": " << e.what() << std::endl;
        return false;
    }
}

void Object::setDebugLevel(int level) { gDebugLevel = level; }
int Object::getDebugLevel() { return gDebugLevel; }

void Object::RegisterType(const Object& defaultObject) {
    // Stores a copy, so the caller keeps its object. Registering a type again replaces and deletes
    // the earlier default.
    registry()[defaultObject.getType()].reset(defaultObject.copy());
}

Object* Object::newInstanceOfType(const std::string& type) {
    auto& types = registry();
    auto it = types.find(type);
    // The caller owns the new object; an unregistered type gives null.
    return it == types.end() ? nullptr : it->second->copy();
}

const Object* Object::getDefaultInstanceOfType(const std::string& type) {
    auto& types = registry();
    auto it = types.find(type);
    // The registry keeps ownership. The pointer is valid until the same type is registered again.
    return it == types.end() ? nullptr : it->second.get();
}

bool Object::isTypeRegistered(const std::string& type) { return registry().count(type) > 0; }

Object* Object::makeObjectFromElement(const SimTK::Xml::Element& element, const std::string& fileName) {
    // Held by a unique_ptr so that the object is freed if reading it throws.
    std::unique_ptr<Object> object(newInstanceOfType(element.getElementTag()));
    // An unregistered tag is not an error here; the caller decides whether to warn.
    if (!object) return nullptr;
    object->readFromXml(element, fileName);
    return object.release();
}

// PropertySet and PropertyObjArray need Object complete; they live here.

Property* PropertySet::get(const std::string& name) const {
    Property* p = contains(name);
    // Unlike contains, which answers null for an unknown name, this throws, so the result needs no
    // check.
    if (!p) throw Exception("PropertySet.get: no property named \"" + name + "\".");
    return p;
}

void PropertyObjArrayBase::readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) {
    // Reading replaces the list; without this the objects already in it, such as defaults, would
    // stay beside those from the file.
    clearObjects();
    auto& e = const_cast<SimTK::Xml::Element&>(element);
    for (auto it = e.element_begin(); it != e.element_end(); ++it) {
        const std::string tag = it->getElementTag();
        std::unique_ptr<Object> object(Object::makeObjectFromElement(*it, fileName));
        if (!object) {
            warn("<", getName(), "> in file \"", fileName, "\": unknown object type <", tag, "> ignored.");
            continue;
        }
        // When adoptObject accepts the object the list owns it, and the unique_ptr must let go or
        // it would be deleted twice. A refused object is freed at the end of the pass.
        if (adoptObject(object.get())) {
            object.release();
        } else {
            warn("<", getName(), "> in file \"", fileName, "\": object <", tag,
                 "> is not of a type this list holds; ignored.");
        }
    }
    // Set for an empty element too: an empty list in the file is a value of its own.
    setUseDefault(false);
}

void PropertyObjArrayBase::writeToXml(SimTK::Xml::Element& parent) const {
    if (!getComment().empty()) parent.appendNode(SimTK::Xml::Comment(getComment()));
    SimTK::Xml::Element list(getName());
    // Each object writes an element named after its type, the tag by which readFromXml finds it in
    // the registry.
    for (int i = 0; i < objectCount(); ++i) objectAt(i)->writeToXml(list);
    parent.appendNode(list);
}

std::string PropertyObjArrayBase::toString() const {
    std::string out;
    // Objects named a and b give "a b"; an empty list gives an empty string.
    for (int i = 0; i < objectCount(); ++i) out += (i ? " " : "") + objectAt(i)->getName();
    return out;
}

}  // namespace OpenSim
