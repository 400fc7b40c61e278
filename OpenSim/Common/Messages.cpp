/*
 * Prints progress and warning lines and records the warnings of the current run. gCollecting
 * points to the innermost live RunWarnings, and each one remembers the one before it in _outer, so
 * they must be destroyed in the reverse order of their construction.
 */
#include "Messages.h"

#include <iostream>

#include "Exception.h"
#include "Object.h"

namespace OpenSim {

namespace {
RunWarnings* gCollecting = nullptr;

Exception strictRunError(const std::string& line) {
    return Exception("Strict run: ERROR- the run stops at its first warning (" + line +
                     "); nothing of it was written.");
}
}  // namespace

bool informs(int level) { return Object::getDebugLevel() >= level; }

void informLine(int level, const std::string& text) {
    if (informs(level)) std::cout << text << std::endl;
}

void warnLine(const std::string& text) {
    const std::string line = "WARNING: " + text;
    std::cout << line << std::endl;
    RunWarnings* run = gCollecting;
    if (!run) return;
    // Stored before the throw, so that checkStrict can still end the run if something on the way
    // catches the first exception.
    run->_lines.push_back(line);
    if (run->_strict) throw strictRunError(line);
}

RunWarnings::RunWarnings(bool strict) : _strict(strict), _outer(gCollecting) { gCollecting = this; }

RunWarnings::~RunWarnings() { gCollecting = _outer; }

void RunWarnings::checkStrict() const {
    // Names the first warning, the same line that warnLine threw for.
    if (_strict && !_lines.empty()) throw strictRunError(_lines.front());
}

RunWarnings* RunWarnings::current() { return gCollecting; }

std::string countOfWarnings(int count) {
    return " " + std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

}  // namespace OpenSim
