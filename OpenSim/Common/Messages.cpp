/*
 * Prints progress, errors and warnings on standard output, with two kinds of scope deciding what
 * happens: an open QuietMessages silences all three, and the innermost RunWarnings records each
 * warning printed.
 */
#include "Messages.h"

#include <iostream>

#include "Exception.h"
#include "Object.h"

namespace OpenSim {

namespace {
Exception strictRunError(const std::string& line) {
    return Exception("Strict run: ERROR- the run stops at its first warning (" + line +
                     "); nothing of it was written.");
}
}  // namespace

QuietMessages*& QuietMessages::innermostSlot() {
    static QuietMessages* innermost = nullptr;
    return innermost;
}

bool informs(int level) { return !QuietMessages::current() && Object::getDebugLevel() >= level; }

void informLine(int level, const std::string& text) {
    if (informs(level)) std::cout << text << std::endl;
}

void reportError(const Exception& error) {
    if (QuietMessages::current()) return;
    std::ostringstream text;
    error.print(text);
    std::cout << text.str() << std::flush;
}

void warnLine(const std::string& text) {
    if (QuietMessages::current()) return;
    const std::string line = "WARNING: " + text;
    std::cout << line << std::endl;
    RunWarnings* run = RunWarnings::current();
    if (!run) return;
    // Recorded before the throw, so checkStrict still finds the line when something in between has
    // caught the Exception.
    run->_lines.push_back(line);
    if (run->_strict) throw strictRunError(line);
}

RunWarnings*& RunWarnings::innermostSlot() {
    static RunWarnings* innermost = nullptr;
    return innermost;
}

// The base class is constructed first, so outer() already gives the enclosing scope here, and
// strictness passes down through any depth of nesting.
RunWarnings::RunWarnings(bool strict) : _strict(strict || (outer() && outer()->isStrict())) {}

// The base destructor runs after this body, so outer() is still valid; the lines land behind those
// the outer scope already holds.
RunWarnings::~RunWarnings() {
    if (outer()) outer()->_lines.insert(outer()->_lines.end(), _lines.begin(), _lines.end());
}

void RunWarnings::checkStrict() const {
    if (_strict && !_lines.empty()) throw strictRunError(_lines.front());
}

std::string countOfWarnings(int count) {
    return " " + std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

}  // namespace OpenSim
