#ifndef TORVANE_RUN_RESULTS_H_
#define TORVANE_RUN_RESULTS_H_
/** @file
 * What a run of a tool settings file writes, and a one-line account of a finished run.
 *
 * resultFilesOf reads a settings file (without loading its model) and lists the files its run
 * would write; findSharedResultFile compares several settings files so that a batch can refuse
 * two runs that would overwrite each other's results, before any of them starts:
 * @code
 *   const std::string clash = OpenSim::findSharedResultFile({"trial1.xml", "trial2.xml"});
 *   if (!clash.empty()) throw OpenSim::Exception(clash);
 * @endcode
 * summarizeRun describes a tool after its run: rows, time range, files written and the residual
 * loads of a free root joint.
 */
#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace OpenSim {

class AnalyzeToolQar;

/** The files that running the settings file writes, as absolute paths: the result tables of its
 * analyses that are on, in its results directory (taken from the settings file's folder, where
 * the run prints them). At debug level 3 and above also the inverse dynamics analysis's
 * intermediate tables, which go into the settings file's folder (resultPathsOf, the list the run
 * checks before it starts). Analyses whose results this
 * system does not know contribute nothing. Prints nothing (the run reports what it finds in the
 * settings); throws what reading the settings file throws. */
TORVANE_API std::vector<std::string> resultFilesOf(const std::string& settingsFile, int debugLevel = 0);

/** "" when no two of the settings files, nor two analyses of one of them, would write the same
 * file; else a message naming the first two settings files (or the one) that would, and the file. A settings file that cannot be read is left out (its run
 * reports its own error). */
TORVANE_API std::string findSharedResultFile(const std::vector<std::string>& settingsFiles, int debugLevel = 0);

/** One line about a tool whose run has finished: the number of rows recorded, their time
 * range and the result files (written into resultsFolder, which the paths are given relative
 * to); and, when the model's first joint gives a body three translations relative to ground,
 * the largest residual force and moment of that joint found by the inverse dynamics analysis,
 * with their coordinates and times, as a check of the data's consistency. */
TORVANE_API std::string summarizeRun(AnalyzeToolQar& tool, const std::vector<std::string>& resultFiles);

}  // namespace OpenSim
#endif
