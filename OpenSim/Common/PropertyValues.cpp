#include "PropertyValues.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "IO.h"

namespace OpenSim {
namespace PropertyText {

bool parse(std::string_view text, bool& value) {
    const std::string t = IO::Lowercase(IO::Trim(std::string(text)));
    if (t == "true" || t == "1") { value = true; return true; }
    if (t == "false" || t == "0") { value = false; return true; }
    return false;
}

bool parse(std::string_view text, int& value) {
    const std::string t = IO::Trim(std::string(text));
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool parse(std::string_view text, double& value) { return IO::ParseDouble(text, value); }

bool parse(std::string_view text, std::string& value) {
    value = IO::Trim(std::string(text));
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
