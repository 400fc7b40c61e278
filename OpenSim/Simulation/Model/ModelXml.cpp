/*
 * Turns the text inside XML elements into strings, word lists, finite doubles, vectors, flags and
 * rotations. The readers share one path: child() finds the element, textOf() joins and trims its
 * text, and numbers(), words() or lower() interprets it. A missing element and an empty one
 * therefore end alike, in the caller's default or an empty list. Numbers and flags that are
 * present but malformed throw instead of falling back, with a message led by errorPrefix().
 */
#include "OpenSim/Simulation/Model/ModelXml.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "OpenSim/Common/Exception.h"

namespace OpenSim {
namespace ModelXml {

namespace {
// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// non-ASCII bytes are where char is signed. Text of nothing but spaces ends with b == e and gives
// an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string textOf(const SimTK::Xml::Element& element) {
    // Copying an Element copies a handle to the same node, not the XML below it; the iterator
    // calls need a non-const one.
    SimTK::Xml::Element e = element;
    std::string text;
    // A comment or child element can split the text into several nodes, which are joined here with
    // no separator. Text inside nested elements is not included.
    for (auto it = e.node_begin(SimTK::Xml::TextNode); it != e.node_end(); ++it) text += it->getNodeText();
    return trim(text);
}

SimTK::Xml::Element child(const SimTK::Xml::Element& parent, const std::string& tag) {
    if (!parent.isValid()) return SimTK::Xml::Element();
    SimTK::Xml::Element e = parent;
    return e.getOptionalElement(tag);
}

std::vector<SimTK::Xml::Element> children(const SimTK::Xml::Element& parent) {
    SimTK::Xml::Element e = parent;
    std::vector<SimTK::Xml::Element> out;
    for (auto it = e.element_begin(); it != e.element_end(); ++it) out.push_back(*it);
    return out;
}

std::vector<SimTK::Xml::Element> setObjects(const SimTK::Xml::Element& setElement) {
    // A set that is absent and a set without an objects list both read as an empty set, so callers
    // can loop over the result unchecked.
    if (!setElement.isValid()) return {};
    SimTK::Xml::Element objects = child(setElement, "objects");
    if (!objects.isValid()) return {};
    return children(objects);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::string errorPrefix(const std::string& operation, const std::string& fileName, const std::string& where) {
    std::string p = operation + ": ERROR- file \"" + fileName + "\"";
    if (!where.empty()) p += ": " + where;
    return p;
}

std::vector<double> numbers(const std::string& text, const std::string& where, const std::string& tag,
                            const std::string& fileName) {
    std::vector<double> out;
    for (const std::string& w : words(text)) {
        // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE
        // would reject a good number.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        // The tests catch, in order, a word with no number at its start, trailing characters as in
        // "1.2kg", a value out of range such as 1e999, and "nan" or "inf", which strtod accepts. A
        // list separated by commas without spaces is one word and fails the second test.
        if (end == w.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
            throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds \"" + w +
                            "\", which is not a finite number.");
        out.push_back(v);
    }
    return out;
}

std::string readString(const SimTK::Xml::Element& parent, const std::string& tag, const std::string& def) {
    SimTK::Xml::Element e = child(parent, tag);
    if (!e.isValid()) return def;
    const std::string t = textOf(e);
    return t.empty() ? def : t;
}

std::vector<std::string> readNames(const SimTK::Xml::Element& parent, const std::string& tag) {
    SimTK::Xml::Element e = child(parent, tag);
    return e.isValid() ? words(textOf(e)) : std::vector<std::string>{};
}

std::vector<double> readNumbers(const SimTK::Xml::Element& parent, const std::string& tag,
                                const std::string& where, const std::string& fileName) {
    SimTK::Xml::Element e = child(parent, tag);
    return e.isValid() ? numbers(textOf(e), where, tag, fileName) : std::vector<double>{};
}

double readDouble(const SimTK::Xml::Element& parent, const std::string& tag, double def,
                  const std::string& where, const std::string& fileName) {
    SimTK::Xml::Element e = child(parent, tag);
    if (!e.isValid()) return def;
    const std::vector<double> v = numbers(textOf(e), where, tag, fileName);
    if (v.empty()) return def;
    // Only an empty list takes the default; "1 2" throws rather than silently using the first
    // number.
    if (v.size() != 1)
        throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds " +
                        std::to_string(v.size()) + " numbers where one is expected.");
    return v[0];
}

SimTK::Vec3 readVec3(const SimTK::Xml::Element& parent, const std::string& tag, const SimTK::Vec3& def,
                     const std::string& where, const std::string& fileName) {
    SimTK::Xml::Element e = child(parent, tag);
    if (!e.isValid()) return def;
    const std::vector<double> v = numbers(textOf(e), where, tag, fileName);
    if (v.empty()) return def;
    if (v.size() != 3)
        throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds " +
                        std::to_string(v.size()) + " numbers where three are expected.");
    return SimTK::Vec3(v[0], v[1], v[2]);
}

bool readBool(const SimTK::Xml::Element& parent, const std::string& tag, bool def,
              const std::string& where, const std::string& fileName) {
    // readString() gives "" for a missing or blank element, which selects def below. "TRUE" is
    // compared as "true", and an error message quotes the lower-case form.
    const std::string t = lower(readString(parent, tag));
    if (t.empty()) return def;
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds \"" + t +
                    "\" where true or false is expected.");
}

SimTK::Rotation bodyFixedXYZ(const SimTK::Vec3& a) {
    // Each angle turns about the axis as already moved by the earlier ones. With a = (pi/2, 0,
    // pi/2), the Z factor takes x to y and the X factor then takes y to z, so the result maps x to
    // z.
    return SimTK::Rotation(SimTK::BodyRotationSequence, a[0], SimTK::XAxis, a[1], SimTK::YAxis, a[2],
                           SimTK::ZAxis);
}

}  // namespace ModelXml
}  // namespace OpenSim
