#ifndef OPENSIM_OBJECT_H_
#define OPENSIM_OBJECT_H_
/** @file
 * Object: the base of everything that settings and model files describe.
 *
 * An object has a type name (the XML tag under which files hold it), a name, a description and
 * a PropertySet. Derived classes follow one pattern: each constructor calls setNull(), which
 * calls setupProperties() to register the class's properties and then sets their defaults;
 * construction from a file then calls updateFromXMLNode() to read them.
 *
 * The type registry keeps one default object per type name (RegisterType keeps its own copy;
 * registering a type again replaces its default) and makes new objects by type name. The
 * registry is built on first use, so libraries may register from static initialisers in any
 * order. The debug level is process-wide and gates the layer's messages.
 */
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "PropertySet.h"

namespace pugi {
class xml_node;
}

namespace OpenSim {

class XmlFile;

class Object {
public:
    Object();
    /** Reads the document now; with updateFromXMLNode true also reads this object's settings.
     * Derived classes pass false and read after registering their own properties. A missing
     * file or malformed XML is an Exception naming the file. */
    explicit Object(const std::string& fileName, bool updateFromXMLNode = true);
    /** Copies type, name, description and the settings document; not the property set, which
     * each class registers anew for its own members. */
    Object(const Object& other);
    Object& operator=(const Object& other);
    virtual ~Object();

    /** A new copy of this object, owned by the caller. */
    virtual Object* copy() const;
    /** Equal types, names and property values. */
    virtual bool operator==(const Object& other) const;
    bool operator!=(const Object& other) const { return !(*this == other); }

    const std::string& getType() const { return _type; }
    void setType(const std::string& type) { _type = type; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getDescription() const { return _description; }
    void setDescription(const std::string& description) { _description = description; }

    /** True for this object's own type and every type it derives from (a Kinematics is an
     * "Analysis"), as isKindOf. */
    virtual bool isA(const char* type) const;
    /** True when this object is of the given type or derives from it ("Object" always). */
    virtual bool isKindOf(const char* type) const;

    PropertySet& getPropertySet() { return _propertySet; }
    const PropertySet& getPropertySet() const { return _propertySet; }

    /** Reads every registered property from this object's element of the settings document:
     * the element whose tag is the type name, directly under the root or as the root. A
     * document without one is an Exception naming the file and the type. */
    virtual void updateFromXMLNode();
    /** Reads name and properties from an element; fileName names it in messages. Elements that
     * no property takes get one warning each. */
    virtual void readFromXml(const pugi::xml_node& element, const std::string& fileName);
    /** Appends this object's element to parent. */
    virtual void writeToXml(pugi::xml_node& parent) const;
    /** Writes this object as a settings document; returns true on success. The file is written
     * whole (a failed write leaves the old file). */
    bool print(const std::string& fileName) const;
    /** The settings document this object was read from ("" when none). */
    const std::string& getDocumentFileName() const { return _documentFileName; }
    /** The settings document's version attribute (0 when none). */
    int getDocumentFileVersion() const { return _documentVersion; }
    /** Names the settings file this object was made from when it was not read from its own
     * element (a settings file of another kind mapped onto it): messages name that file, and
     * file names in it are taken from its folder. */
    void setDocumentFileName(const std::string& fileName) { _documentFileName = fileName; }
    /** True when the settings document holds an element of the type, as the root or directly
     * under it: the element updateFromXMLNode would read for an object of that type. */
    bool documentHoldsElementOfType(const std::string& type) const;

    // Debug level and type registry.
    static void setDebugLevel(int level);
    static int getDebugLevel();
    static void RegisterType(const Object& defaultObject);
    /** A new object of the registered type, or null when the type is not registered. */
    static Object* newInstanceOfType(const std::string& type);
    /** The registered default of a type, or null. */
    static const Object* getDefaultInstanceOfType(const std::string& type);
    static bool isTypeRegistered(const std::string& type);
    /** A new object made from an element by its tag and read from it, or null for an
     * unregistered tag. */
    static Object* makeObjectFromElement(const pugi::xml_node& element, const std::string& fileName);

protected:
    /** Elements that this object reads itself or skips on purpose: no warning for them. */
    void addQuietElement(const std::string& tag) { _quietElements.push_back(tag); }
    PropertySet _propertySet;

private:
    std::string _type;
    std::string _name;
    std::string _description;
    std::string _documentFileName;
    int _documentVersion = 0;
    std::shared_ptr<XmlFile> _document;
    std::vector<std::string> _quietElements;
};

}  // namespace OpenSim
#endif
