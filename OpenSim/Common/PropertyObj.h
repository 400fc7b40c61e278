#ifndef OPENSIM_PROPERTY_OBJ_H_
#define OPENSIM_PROPERTY_OBJ_H_
/** @file
 * PropertyObj: a property whose value is one object, held by copy.
 *
 * In files the object stands as its own element, tagged with its type name (a tool's
 * `<AnalysisSet name="Analyses">`), or tagged with the property's name. Assigning a value
 * replaces the held object; read it through getValueObj() rather than keeping a reference.
 */
#include <memory>

#include "Object.h"
#include "Property.h"

namespace OpenSim {

class PropertyObj : public Property {
public:
    PropertyObj(const std::string& name, const Object& value);
    PropertyObj(const PropertyObj& other);
    PropertyObj& operator=(const PropertyObj& other);

    Property* copy() const override { return new PropertyObj(*this); }
    void assignValue(const Property& other) override;
    bool equalsValue(const Property& other) const override;
    bool matchesElement(std::string_view tag) const override;
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void writeToXml(pugi::xml_node& parent) const override;
    std::string toString() const override;

    Object* getValueObjPtr() override { return _value.get(); }
    Object& getValueObj() { return *_value; }
    const Object& getValueObj() const { return *_value; }
    /** Holds a copy of the given object from now on. */
    void setValue(const Object& value) { _value.reset(value.copy()); }

private:
    std::unique_ptr<Object> _value;
};

}  // namespace OpenSim
#endif
