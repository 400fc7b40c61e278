#ifndef OPENSIM_MODEL_XML_H_
#define OPENSIM_MODEL_XML_H_
/** @file
 * Reading plain values from the elements of a model file.
 *
 * Model files hold numbers, flags and names as whitespace-separated text inside one element,
 * often padded with spaces (`<mass>  1.2 </mass>`). These helpers read them and, for text that
 * is not what the element needs, throw an Exception that names the file, the object being read
 * (`where`, e.g. `Body "femur_r"`) and the element.
 */
#include <SimTKcommon.h>

#include <string>
#include <string_view>
#include <vector>

#include "OpenSim/Common/XmlFile.h"

namespace OpenSim {
namespace ModelXml {

/** The first child element with that tag, or an empty node (also for an empty parent). */
inline pugi::xml_node child(const pugi::xml_node& parent, const char* tag) { return parent.child(tag); }
/** The child elements, in file order. */
std::vector<pugi::xml_node> children(const pugi::xml_node& parent);
/** The children of the `<objects>` list inside a set element (none when absent). */
std::vector<pugi::xml_node> setObjects(const pugi::xml_node& setElement);

/** Whitespace-separated words of a text. */
std::vector<std::string> words(std::string_view text);
/** Finite numbers of a text; anything else is an Exception naming file, where and tag. */
std::vector<double> numbers(std::string_view text, const std::string& where, std::string_view tag,
                            const std::string& fileName);

/** Readers of one child element; a missing child (or an empty one) gives the default. */
std::string readString(const pugi::xml_node& parent, const char* tag, const std::string& def = "");
std::vector<std::string> readNames(const pugi::xml_node& parent, const char* tag);
double readDouble(const pugi::xml_node& parent, const char* tag, double def,
                  const std::string& where, const std::string& fileName);
SimTK::Vec3 readVec3(const pugi::xml_node& parent, const char* tag, const SimTK::Vec3& def,
                     const std::string& where, const std::string& fileName);
std::vector<double> readNumbers(const pugi::xml_node& parent, const char* tag,
                                const std::string& where, const std::string& fileName);
/** "true"/"false" in any case (also 1/0). */
bool readBool(const pugi::xml_node& parent, const char* tag, bool def,
              const std::string& where, const std::string& fileName);

/** The error prefix "<operation>: ERROR- file \"<fileName>\": <where>". */
std::string errorPrefix(const std::string& operation, const std::string& fileName, const std::string& where);

/** Rotation from three angles (rad), body-fixed X-Y-Z: Rx(a0)·Ry(a1)·Rz(a2). */
SimTK::Rotation bodyFixedXYZ(const SimTK::Vec3& angles);

}  // namespace ModelXml
}  // namespace OpenSim
#endif
