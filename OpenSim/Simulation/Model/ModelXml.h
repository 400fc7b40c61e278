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
#include <vector>

namespace OpenSim {
namespace ModelXml {

/** The text directly inside an element (all its text nodes), trimmed. */
std::string textOf(const SimTK::Xml::Element& element);
/** The first child element with that tag, or an invalid element (also for an invalid parent). */
SimTK::Xml::Element child(const SimTK::Xml::Element& parent, const std::string& tag);
/** The child elements, in file order. */
std::vector<SimTK::Xml::Element> children(const SimTK::Xml::Element& parent);
/** The children of the `<objects>` list inside a set element (none when absent). */
std::vector<SimTK::Xml::Element> setObjects(const SimTK::Xml::Element& setElement);

/** Whitespace-separated words of a text. */
std::vector<std::string> words(const std::string& text);
/** Finite numbers of a text; anything else is an Exception naming file, where and tag. */
std::vector<double> numbers(const std::string& text, const std::string& where, const std::string& tag,
                            const std::string& fileName);

/** Readers of one child element; a missing child (or an empty one) gives the default. */
std::string readString(const SimTK::Xml::Element& parent, const std::string& tag, const std::string& def = "");
std::vector<std::string> readNames(const SimTK::Xml::Element& parent, const std::string& tag);
double readDouble(const SimTK::Xml::Element& parent, const std::string& tag, double def,
                  const std::string& where, const std::string& fileName);
SimTK::Vec3 readVec3(const SimTK::Xml::Element& parent, const std::string& tag, const SimTK::Vec3& def,
                     const std::string& where, const std::string& fileName);
std::vector<double> readNumbers(const SimTK::Xml::Element& parent, const std::string& tag,
                                const std::string& where, const std::string& fileName);
/** "true"/"false" in any case (also 1/0). */
bool readBool(const SimTK::Xml::Element& parent, const std::string& tag, bool def,
              const std::string& where, const std::string& fileName);

/** The error prefix "<operation>: ERROR- file \"<fileName>\": <where>". */
std::string errorPrefix(const std::string& operation, const std::string& fileName, const std::string& where);

/** Rotation from three angles (rad), body-fixed X-Y-Z: Rx(a0)·Ry(a1)·Rz(a2). */
SimTK::Rotation bodyFixedXYZ(const SimTK::Vec3& angles);

}  // namespace ModelXml
}  // namespace OpenSim
#endif
