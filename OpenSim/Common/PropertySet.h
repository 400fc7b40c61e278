#ifndef OPENSIM_PROPERTY_SET_H_
#define OPENSIM_PROPERTY_SET_H_
/** @file
 * PropertySet: the properties of one object, in the order in which they were registered.
 *
 * The set does not own its properties: they are members of the object, which registers them
 * in setupProperties(). A base class registers first, so its settings come first in files.
 */
#include <string>
#include <vector>

#include "Property.h"

namespace OpenSim {

class PropertySet {
public:
    PropertySet() = default;
    /** A new object starts with no properties: it registers its own members. */
    PropertySet(const PropertySet&) {}
    PropertySet& operator=(const PropertySet&) { return *this; }

    void append(Property* property) { _properties.push_back(property); }
    int getSize() const { return static_cast<int>(_properties.size()); }
    Property* get(int index) const { return _properties.at(static_cast<std::size_t>(index)); }
    /** The property of that name, or null. */
    Property* contains(const std::string& name) const {
        for (Property* p : _properties)
            if (p->getName() == name) return p;
        return nullptr;
    }
    Property* get(const std::string& name) const;
    void clear() { _properties.clear(); }

private:
    std::vector<Property*> _properties;
};

}  // namespace OpenSim
#endif
