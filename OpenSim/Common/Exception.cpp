/*
 * Holds an error's message, the files it concerns and its notes, and renders them as text in two
 * ways: print() writes an indented block to a stream, messageWithFiles() returns a string. Both
 * pass the files through the same filter, so a file already in the message is not repeated. Adding
 * files or notes leaves the message itself alone.
 */
#include "Exception.h"

#include <ostream>

namespace OpenSim {

namespace {
/** The files an error is about that its message does not name. */
std::vector<std::string> filesNotNamed(const Exception& error) {
    // Plain substring test: "arm.osim" is left out when the message holds "models/arm.osim", but
    // "models/arm.osim" is still listed when the message says only "arm.osim".
    std::vector<std::string> files;
    for (const std::string& file : error.getAboutFiles())
        if (error.getMessage().find(file) == std::string::npos) files.push_back(file);
    return files;
}
}  // namespace

Exception::Exception(const std::string& message, const std::string& fileName, int lineNumber)
    : _msg(message), _file(fileName), _line(lineNumber) {}

void Exception::setMessage(const std::string& message) { _msg = message; }

const std::string& Exception::getAboutFile() const {
    // The result is a reference, so the no-file case needs a string that outlives the call.
    static const std::string none;
    return _about.empty() ? none : _about.front();
}

Exception& Exception::setAboutFile(const std::string& fileName) {
    _about.clear();
    if (!fileName.empty()) _about.push_back(fileName);
    return *this;
}

Exception& Exception::setAboutFiles(const std::vector<std::string>& fileNames) {
    _about.clear();
    for (const std::string& name : fileNames)
        if (!name.empty()) _about.push_back(name);
    return *this;
}

Exception& Exception::addNote(const std::string& note) {
    _notes.push_back(note);
    return *this;
}

const char* Exception::what() const noexcept { return _msg.c_str(); }

void Exception::print(std::ostream& out) const {
    // Messages that already carry their own tag ("ERROR-", or the analysis's "ERROR -") are
    // printed as they stand.
    const bool tagged = _msg.find("ERROR-") != std::string::npos || _msg.find("ERROR -") != std::string::npos;
    out << (tagged ? "" : "ERROR- ") << _msg << '\n';
    for (const std::string& file : filesNotNamed(*this)) out << "    file \"" << file << "\"\n";
    for (const std::string& note : _notes) out << "    " << note << '\n';
    if (!_file.empty()) {
        out << "    thrown at " << _file;
        if (_line >= 0) out << ", line " << _line;
        out << '\n';
    }
    out.flush();
}

Exception namingFile(const Exception& error, const std::string& fileName) {
    // The first file set wins: an error that already has one comes back as an unchanged copy.
    if (fileName.empty() || !error.getAboutFile().empty()) return error;
    Exception named(error);
    named.setAboutFile(fileName);
    return named;
}

std::string messageWithFiles(const Exception& error) {
    std::string text = error.getMessage();
    // The newline goes in front of each added line, so none is added at the end, unlike print().
    for (const std::string& file : filesNotNamed(error)) text += "\nfile \"" + file + "\"";
    for (const std::string& note : error.getNotes()) text += "\n" + note;
    return text;
}

}  // namespace OpenSim
