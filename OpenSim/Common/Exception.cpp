#include "Exception.h"

#include <ostream>

namespace OpenSim {

Exception::Exception(const std::string& message, const std::string& fileName, int lineNumber)
    : _msg(message), _file(fileName), _line(lineNumber) {
    buildWhat();
}

void Exception::setMessage(const std::string& message) {
    _msg = message;
    buildWhat();
}

void Exception::buildWhat() {
    _what = _msg;
    if (!_file.empty()) {
        _what += " (" + _file;
        if (_line >= 0) _what += ":" + std::to_string(_line);
        _what += ")";
    }
}

const char* Exception::what() const noexcept { return _what.c_str(); }

void Exception::print(std::ostream& out) const {
    // Messages that already carry their own "ERROR-" tag are printed as they stand.
    const bool tagged = _msg.find("ERROR-") != std::string::npos;
    out << (tagged ? "" : "ERROR- ") << _msg << '\n';
    if (!_file.empty()) {
        out << "    thrown at " << _file;
        if (_line >= 0) out << ", line " << _line;
        out << '\n';
    }
    out.flush();
}

}  // namespace OpenSim
