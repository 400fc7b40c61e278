/*
 * Converts setting text to values and back, with the overload picked by the value's type. The
 * boolean and integer forms of parse trim the text first and leave the target untouched when they
 * fail.
 */
#include "PropertyValues.h"

#include <cctype>
#include <charconv>

#include "IO.h"

namespace OpenSim {
namespace PropertyText {

namespace {
// Only text is folded to lower case, so word must already be lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}
}  // namespace

bool parse(std::string_view text, bool& value) {
    const std::string_view t = IO::TrimView(text);
    if (equalsIgnoringCase(t, "true") || t == "1") { value = true; return true; }
    if (equalsIgnoringCase(t, "false") || t == "0") { value = false; return true; }
    return false;
}

bool parse(std::string_view text, int& value) {
    std::string_view t = IO::TrimView(text);
    // from_chars accepts no leading plus, so it is dropped: "+5" reads as 5. "+-5" keeps its plus
    // and fails instead of becoming -5.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);  // as strtol reads it
    int v;
    const auto parsed = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be used up: "3.5" stops at the point and fails, as does a number too
    // large for int.
    if (t.empty() || parsed.ec != std::errc() || parsed.ptr != t.data() + t.size()) return false;
    value = v;
    return true;
}

bool parse(std::string_view text, double& value) { return IO::ParseDouble(text, value); }

bool parse(std::string_view text, std::string& value) {
    value = std::string(IO::TrimView(text));
    return true;
}

std::string format(bool value) { return value ? "true" : "false"; }
std::string format(int value) { return std::to_string(value); }
std::string format(double value) { return IO::FormatRoundTrip(value); }
std::string format(const std::string& value) { return value; }
const char* typeWord(bool) { return "true or false"; }
const char* typeWord(int) { return "an integer"; }
const char* typeWord(double) { return "a number"; }
const char* typeWord(const std::string&) { return "text"; }

}  // namespace PropertyText

bool PropertyStr::isValidFileName() const {
    const std::string t = IO::Trim(_value);
    return !t.empty() && t != "Unassigned";
}

}  // namespace OpenSim
