/*
 * Stores, prints and extends error messages, keeping the source place that raised an error apart
 * from the input file it is about.
 */
#include "Exception.h"

#include <ostream>

namespace OpenSim {

Exception::Exception(const std::string& message, const std::string& fileName, int lineNumber)
    : _msg(message), _file(fileName), _line(lineNumber) {}

void Exception::setMessage(const std::string& message) { _msg = message; }

const char* Exception::what() const noexcept { return _msg.c_str(); }

void Exception::print(std::ostream& out) const {
    // Messages that already carry their own tag ("ERROR-", or the analysis's "ERROR -") are
    // printed as they stand.
    const bool tagged = _msg.find("ERROR-") != std::string::npos || _msg.find("ERROR -") != std::string::npos;
    // The tag may stand anywhere: "Kinematics.record: ERROR- could not..." gets no second one,
    // while "Array index out of bounds." is printed with "ERROR- " in front.
    out << (tagged ? "" : "ERROR- ") << _msg << '\n';
    if (!_file.empty()) {
        out << "    thrown at " << _file;
        if (_line >= 0) out << ", line " << _line;
        out << '\n';
    }
    out.flush();
}

Exception namingFile(const Exception& error, const std::string& fileName) {
    // The first file named wins: an error about an inner file keeps that name when it passes
    // through the reader of an outer one.
    if (fileName.empty() || !error.getAboutFile().empty()) return error;
    Exception named(error.getMessage() + " (file \"" + fileName + "\")", error.getFileName(), error.getLineNumber());
    named.setAboutFile(fileName);
    return named;
}

}  // namespace OpenSim
