#ifndef TORVANE_RESULT_FILES_H_
#define TORVANE_RESULT_FILES_H_
/** @file
 * Which result files a settings file's run writes, known before anything runs.
 *
 * Many trials run at once (the command's -j, a batch on a cluster) must not write the same
 * result file: the last one to finish would silently replace the others' results. These
 * functions read only the settings (no model is loaded), so that such a set of trials can be
 * refused before the first one starts.
 *
 * @code
 *   const std::string clashes = Torvane::describeResultFileClashes(settingsFiles);
 *   if (!clashes.empty()) { std::cout << clashes; return 1; }
 * @endcode
 */
#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace Torvane {

/** The result files that running the settings file writes, as absolute, normalized paths: the
 * four tables of every inverse dynamics analysis that is on, the three of every kinematics
 * analysis that is on. Any other analysis that is on names its tables only as it runs; it is
 * given as the prefix all of its files share, followed by "*". Throws an OpenSim Exception
 * naming the settings file when it cannot be read. */
TORVANE_API std::vector<std::string> expectedResultFiles(const std::string& settingsFile);

/** One line per pair of the given settings files that would write the same result file (or files
 * sharing a prefix of an analysis that names its tables as it runs), naming both settings files
 * and the file; empty when there is no clash. A settings file that cannot be read clashes with
 * nothing here: its own run reports why it cannot be read. */
TORVANE_API std::string describeResultFileClashes(const std::vector<std::string>& settingsFiles);

}  // namespace Torvane

#endif
