/*
 * Turns the text of XML elements into words, finite doubles, vectors and flags, and builds
 * rotations from angles. One scanner, forEachWord, splits text for both words() and numbers();
 * numbers() passes each word to finiteNumber, and readDouble, readVec3 and readNumbers build on
 * it, so they accept the same spellings and refuse a bad word with the same message. No state is
 * kept between calls: where and fileName are passed along just to be named in an Exception.
 */
#include "OpenSim/Simulation/Model/ModelXml.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "OpenSim/Common/Exception.h"

namespace OpenSim {
namespace ModelXml {

namespace {
std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for bytes above 127, hence the step through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::vector<pugi::xml_node> children(const pugi::xml_node& parent) {
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node e : elementsOf(parent)) out.push_back(e);
    return out;
}

std::vector<pugi::xml_node> setObjects(const pugi::xml_node& setElement) {
    return children(setElement.child("objects"));
}

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/** Calls f with each whitespace-separated word of text, as a view into it. */
template <class F>
void forEachWord(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        const std::size_t b = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        // Trailing whitespace brings i to the end with nothing after b; the test keeps that from
        // being passed on as an empty word.
        if (i > b) f(text.substr(b, i - b));
    }
}

/** One finite number, the whole word; a leading '+' and hexadecimal forms are read as strtod
 * reads them. */
bool finiteNumber(std::string_view word, double& value) {
    std::string_view digits = word;
    // std::from_chars takes no leading '+', so one is dropped. A second sign keeps the word whole:
    // "+-5" is then refused by both parsers instead of being read as -5.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) return false;
    // from_chars also accepts "inf" and "nan", so a fully parsed word must still pass isfinite.
    if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) return std::isfinite(value);
    // Words that from_chars does not consume whole get a second try: of "0x1A" it reads just the
    // 0, while strtod gives 26. The copy supplies the terminating null that strtod needs and a
    // view lacks.
    const std::string w(word);
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(w.c_str(), &end);
    return end != w.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}
}  // namespace

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    forEachWord(text, [&](std::string_view w) { out.emplace_back(w); });
    return out;
}

// An empty where leaves out its colon too, so the prefix then ends with the quoted file name.
std::string errorPrefix(const std::string& operation, const std::string& fileName, const std::string& where) {
    std::string p = operation + ": ERROR- file \"" + fileName + "\"";
    if (!where.empty()) p += ": " + where;
    return p;
}

// Text without words gives an empty vector and no Exception; readDouble and readVec3 take that as
// the sign to return their default.
std::vector<double> numbers(std::string_view text, const std::string& where, std::string_view tag,
                            const std::string& fileName) {
    std::vector<double> out;
    forEachWord(text, [&](std::string_view w) {
        double v;
        if (!finiteNumber(w, v))
            throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + std::string(tag) + "> holds \"" +
                            std::string(w) + "\", which is not a finite number.");
        out.push_back(v);
    });
    return out;
}

std::string readString(const pugi::xml_node& parent, const char* tag, const std::string& def) {
    const std::string_view t = textOf(parent.child(tag));
    return t.empty() ? def : std::string(t);
}

std::vector<std::string> readNames(const pugi::xml_node& parent, const char* tag) {
    return words(textOf(parent.child(tag)));
}

std::vector<double> readNumbers(const pugi::xml_node& parent, const char* tag, const std::string& where,
                                const std::string& fileName) {
    return numbers(textOf(parent.child(tag)), where, tag, fileName);
}

// A blank element counts as a missing one, but a wrong count does not fall back to def: "1.2 3"
// throws, reporting 2 numbers.
double readDouble(const pugi::xml_node& parent, const char* tag, double def, const std::string& where,
                  const std::string& fileName) {
    const std::vector<double> v = numbers(textOf(parent.child(tag)), where, tag, fileName);
    if (v.empty()) return def;
    if (v.size() != 1)
        throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds " +
                        std::to_string(v.size()) + " numbers where one is expected.");
    return v[0];
}

SimTK::Vec3 readVec3(const pugi::xml_node& parent, const char* tag, const SimTK::Vec3& def, const std::string& where,
                     const std::string& fileName) {
    const std::vector<double> v = numbers(textOf(parent.child(tag)), where, tag, fileName);
    if (v.empty()) return def;
    if (v.size() != 3)
        throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds " +
                        std::to_string(v.size()) + " numbers where three are expected.");
    return SimTK::Vec3(v[0], v[1], v[2]);
}

// The whole text is compared after lowering, so "TRUE" is accepted and "true false" throws; the
// message quotes the lowered text.
bool readBool(const pugi::xml_node& parent, const char* tag, bool def, const std::string& where,
              const std::string& fileName) {
    const std::string t = lower(readString(parent, tag));
    if (t.empty()) return def;
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + tag + "> holds \"" + t +
                    "\" where true or false is expected.");
}

// Each angle turns about an axis already moved by the turns before it, so the order of the three
// pairs matters.
SimTK::Rotation bodyFixedXYZ(const SimTK::Vec3& a) {
    return SimTK::Rotation(SimTK::BodyRotationSequence, a[0], SimTK::XAxis, a[1], SimTK::YAxis, a[2],
                           SimTK::ZAxis);
}

}  // namespace ModelXml
}  // namespace OpenSim
