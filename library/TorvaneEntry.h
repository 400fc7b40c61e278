#ifndef TORVANE_ENTRY_H_
#define TORVANE_ENTRY_H_
/** @file
 * The library's two plain entry points.
 *
 * dllRun runs a tool settings file: it sets the debug level, registers the inverse dynamics
 * analysis, builds one analyze tool from the settings file on its first successful call and
 * runs that same tool on every call. Later file names are not read: a call naming another file
 * than the one the tool was built from (compared as absolute paths) prints a "WARNING: " line
 * saying which file runs, and dllRunRanTheNamedFile() says so afterwards. It returns 0 when the
 * run finished and -1 when it failed; the error has then been printed to standard output.
 *
 * RegisterTypes_IDAnalysis makes the library's two object types known to the type registry;
 * loading the library does it once by itself.
 *
 * Neither may be entered from two threads at once, nor again while a call is running.
 */
#include <string>

#include "TorvaneExport.h"

/** Debug level (truncated toward zero) in *debugLevel; the settings file name. */
TORVANE_API int dllRun(double* debugLevel, const std::string& settingsFileName);

extern "C" TORVANE_API void RegisterTypes_IDAnalysis();

/** Whether the last call of dllRun ran the settings file it was given: false when it ran the kept
 * tool for another settings file, or for the same file changed since the tool read it, so that a
 * host can tell its caller "ran, but not the file you named"; true before any call and when the
 * call built the tool. */
extern "C" TORVANE_API bool dllRunRanTheNamedFile();

#endif
