#ifndef TORVANE_RESULT_TABLES_H_
#define TORVANE_RESULT_TABLES_H_
/** @file
 * How the plug-in's analyses print their result tables.
 */
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Analysis.h>

#include <string>
#include <vector>

namespace OpenSim {

/** Prints an analysis's result tables into dir (dT > 0 resamples them at that step) as one set
 * of files, also when a host prints the analysis on its own; under a tool's printResults they
 * join the run's set. A table named whole is headed as the results that scripts reading a lab's
 * files expect: no description, and the title heading unless heading is empty; the others are
 * printed as they are, with the extension. */
inline void printResultTables(const std::vector<Analysis::ResultTable>& tables, const std::string& dir, double dT,
                              const std::string& extension, const std::string& heading = "") {
    ResultFileSet results;
    for (const Analysis::ResultTable& result : tables) {
        if (!result.table) continue;
        if (!result.wholeName) {
            Storage::printResult(result.table, result.name, dir, dT, extension);
            continue;
        }
        Storage::printResultHeaded(result.table, heading.empty() ? result.table->getName() : heading, result.name, dir,
                                   dT, "");
    }
    results.commit();
}

}  // namespace OpenSim
#endif
