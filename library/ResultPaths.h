#ifndef TORVANE_RESULT_PATHS_H_
#define TORVANE_RESULT_PATHS_H_
/** @file
 * The check that a run's results stay in their folder and off its inputs, made before anything
 * runs.
 *
 * A result file's name is made of names the settings file gives (the tool's name, an analysis's
 * name, the inverse dynamics tag output_gen_force_file); joined to the results folder as it
 * stands, a name such as "../IK/walk.mot" would replace the motion the run reads. So every part
 * of a result name must be a plain file name (no folder part, no control character, not "." or
 * ".."), no two results of one run may be one file, and no result may be one of the run's input
 * files, compared by their real paths and by what the file system says is one file (links).
 * The results folder itself may be anywhere, an absolute one included.
 *
 * @code
 *   std::unique_ptr<OpenSim::AnalyzeToolQar> tool = OpenSim::makeToolFromSettingsFile(settings);
 *   OpenSim::checkResultPaths(*tool, settings, OpenSim::Object::getDebugLevel());
 *   tool->run();
 * @endcode
 */
#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace OpenSim {

class AnalyzeToolQar;

/** The input files a run of the tool reads, as absolute paths: the settings file, the model,
 * the force set files, the states, coordinates and speeds files, the analyses' kinematics files,
 * the external loads file with its data and kinematics files. Relative names are taken as the run
 * takes them (the model, the force sets and the analyses' kinematics from the settings file's
 * folder, the states, coordinates, speeds and loads from the current folder, the loads file's own
 * from its folder). Files that are named but cannot be
 * read are listed all the same. */
TORVANE_API std::vector<std::string> inputFilesOf(const AnalyzeToolQar& tool, const std::string& settingsFile);

/** A file a run of the tool writes. */
struct ResultPath {
    /** The analysis or table that writes it, for messages. */
    std::string what;
    /** Absolute. */
    std::string path;
    /** False for the intermediate tables of debug level 3, which go into the settings file's folder. */
    bool inResultsFolder = true;
};

/** The files a run of the tool writes, in the order it writes them: the result tables of its
 * analyses that are on, in its results folder (taken from the settings file's folder), and at
 * debugLevel 3 and above, after those of the first inverse dynamics analysis, the intermediate
 * tables. Reads and checks nothing. */
TORVANE_API std::vector<ResultPath> resultPathsOf(const AnalyzeToolQar& tool, const std::string& settingsFile,
                                                  int debugLevel);

/** Throws an Exception naming the settings file and the element when a result the run of the
 * tool would write (at debugLevel: from 3 on, also the intermediate tables of inverse dynamics,
 * which go into the settings file's folder) is not a plain name in its results folder, is written
 * by two of its analyses, or is one of its input files (inputFilesOf). Reads no result file and
 * writes nothing. */
TORVANE_API void checkResultPaths(const AnalyzeToolQar& tool, const std::string& settingsFile, int debugLevel);

}  // namespace OpenSim
#endif
