#ifndef TORVANE_RUN_KINEMATICS_H_
#define TORVANE_RUN_KINEMATICS_H_
/** @file
 * The kinematics a settings file's run solves its inverse dynamics with, as the analyze tool
 * writes them: positions, speeds and accelerations at the run's result rows.
 *
 * A lab's inverse dynamics settings write only the generalized forces; joint powers need the
 * speeds of the same rows. writeRunKinematics runs the settings file (either kind) as
 * runSettingsFile does, with its inverse dynamics analysis writing the positions, speeds and
 * accelerations tables into a folder of the caller's, and nothing else of the run: so the tables
 * are those the analyze tool writes for the same settings, to the last digit.
 * @code
 *   const OpenSim::RunKinematics tables = OpenSim::writeRunKinematics("ID/walk_Setup_ID.xml", 0, "/tmp/k");
 *   OpenSim::Storage speeds(tables.speeds);
 * @endcode
 */
#include <string>

#include "TorvaneExport.h"

namespace OpenSim {

/** The three tables writeRunKinematics wrote, absolute paths. */
struct RunKinematics {
    std::string coordinates;    ///< "Q_" table: rad, m
    std::string speeds;         ///< "Qp_" table: rad/s, m/s
    std::string accelerations;  ///< "Qpp_" table: rad/s², m/s²
};

/** Runs the settings file as runSettingsFile does (from its folder, at the debug level, warnings
 * to the caller's RunWarnings), writing only the first inverse dynamics analysis's positions,
 * speeds and accelerations tables into folder, which must exist; the run's other analyses and its
 * own results folder are left alone. Throws an Exception naming the settings file when it runs
 * no inverse dynamics analysis, and the run's Exception when it fails. */
TORVANE_API RunKinematics writeRunKinematics(const std::string& settingsFile, int debugLevel,
                                             const std::string& folder, const std::string& caller);

}  // namespace OpenSim
#endif
