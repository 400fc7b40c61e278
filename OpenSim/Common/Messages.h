#ifndef OPENSIM_MESSAGES_H_
#define OPENSIM_MESSAGES_H_
/** @file
 * Messages: the one way the layer and everything built on it speak on standard output.
 *
 * inform() prints a progress line when the debug level (Object::getDebugLevel) is at least the
 * line's level: 1 for progress, 2 for the result tag, 4 for traces; MessageLevel::Always for
 * the lines printed whatever the level (the run's two flag lines, a front end's summary).
 * reportError() prints an error as Exception::print lays it out.
 *
 * warn() prints one line on standard output, "WARNING: " followed by the text (which begins with
 * the class and operation that warns), and hands the line to the RunWarnings collecting the
 * current run's warnings, when one does. A host that runs settings files opens a RunWarnings for
 * each run: it counts the run's warnings for the summary, keeps their lines for the caller, and
 * in a strict run ends the run at its first warning with an Exception, so that nothing of such a
 * run is written.
 * @code
 *   OpenSim::RunWarnings warnings(strict);
 *   tool.run();                     // every warning goes through warn()
 *   if (warnings.count() > 0) ...   // warnings.lines() holds them, "WARNING: " included
 * @endcode
 * Outside any RunWarnings a warning is only printed. Warnings are process-wide, as the debug
 * level is: one run at a time.
 */
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "InnermostScope.h"

namespace OpenSim {

class Exception;

namespace MessageLevel {
/** The level of a line printed at every debug level, negative ones included. */
constexpr int Always = std::numeric_limits<int>::min();
}  // namespace MessageLevel

/** Prints the text as one line when the debug level is at least level. */
void informLine(int level, const std::string& text);

/** Whether a line of the level would be printed now. */
bool informs(int level);

/** informLine of the parts written one after another as a stream writes them; nothing is
 * formatted when the line would not be printed. */
template <class... Parts>
void inform(int level, const Parts&... parts) {
    if (!informs(level)) return;
    std::ostringstream text;
    (text << ... << parts);
    informLine(level, text.str());
}

/** Prints an error whatever the debug level, as Exception::print lays it out. */
void reportError(const Exception& error);

/** Prints "WARNING: " and the text as one line and hands it to the collecting RunWarnings; in a
 * strict run, throws the Exception that ends the run once the line is printed. */
void warnLine(const std::string& text);

/** warnLine of the parts written one after another as a stream writes them. */
template <class... Parts>
void warn(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    warnLine(text.str());
}

/** Collects the warnings of one run while it lives; the innermost one collects, and hands its
 * lines on to the one it was opened within when it closes, so that a host counting the warnings
 * of several runs sees them all. */
class RunWarnings : public InnermostScope<RunWarnings> {
public:
    /** strict: the run's first warning ends it (see warnLine). Opened within a strict one, it is
     * strict whatever strict says. */
    explicit RunWarnings(bool strict = false);
    ~RunWarnings();

    bool isStrict() const { return _strict; }
    int count() const { return static_cast<int>(_lines.size()); }
    /** The warning lines, "WARNING: " included, in the order they were printed. */
    const std::vector<std::string>& lines() const { return _lines; }
    /** Throws the strict run's Exception when this is a strict run that has warned (for a host
     * that must not write anything of such a run, whatever caught the first one). */
    void checkStrict() const;

private:
    friend class InnermostScope<RunWarnings>;
    friend void warnLine(const std::string& text);
    static RunWarnings*& innermostSlot();
    bool _strict;
    std::vector<std::string> _lines;
};

/** While one lives nothing is printed, and warnings are neither printed nor collected: for a
 * look at a settings file ahead of its run, whose messages belong to the run. */
class QuietMessages : public InnermostScope<QuietMessages> {
public:
    QuietMessages() = default;

private:
    friend class InnermostScope<QuietMessages>;
    static QuietMessages*& innermostSlot();
};

/** " 1 warning" or " N warnings": how a summary counts them. */
std::string countOfWarnings(int count);

}  // namespace OpenSim
#endif
