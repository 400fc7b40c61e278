#ifndef TORVANE_SETTINGS_FILES_H_
#define TORVANE_SETTINGS_FILES_H_
/** @file
 * The settings files a run starts from, of either kind, read into one analyze tool.
 *
 * An analyze tool's own settings (element "AnalyzeToolQar") are read as they stand. The inverse
 * dynamics settings files that labs keep per trial (element "InverseDynamicsTool", of Versions
 * 20302 to 30000) are mapped onto an analyze tool with one inverse dynamics analysis, so that
 * they run as the analyze tool runs:
 * - the motion ("coordinates_file") is the tool's coordinates file and the analysis's
 *   kinematics file, both filtered with the one cut-off
 *   ("lowpass_cutoff_frequency_for_coordinates"); its unit is "coordinates_in_degrees" when the
 *   file gives it, else what the motion's header declares, else degrees;
 * - "time_range" gives the initial and final time (the whole motion when absent);
 * - "model_file", "coordinates_file" and "external_loads_file" are taken from the settings
 *   file's folder, or from "input_directory" (itself taken from there) when it is given; the
 *   results go into "results_directory", taken from the settings file's folder;
 * - the result is one table, the generalized forces, written with 8 decimals to the file
 *   "output_gen_force_file" exactly as named;
 * - "forces_to_exclude" names forces of the model, or the groups "all", "muscles" and
 *   "actuators" (any case); excluded forces are disabled;
 * - "joints_to_report_body_forces" (joint names, or All) adds a second table, the joints'
 *   loads (see JointLoadAnalysis), in ground, written with 8 decimals to
 *   "output_body_forces_file", by default "<output_gen_force_file's stem>_joint_loads.sto".
 *
 * @code
 *   std::unique_ptr<OpenSim::AnalyzeToolQar> tool = OpenSim::makeToolFromSettingsFile("ID/walk_Setup_ID.xml");
 *   tool->run();
 * @endcode
 */
#include <memory>
#include <string>

#include "TorvaneExport.h"

namespace OpenSim {

class AnalyzeToolQar;

/** The tool of a settings file of either kind (see the file's comment). With loadModelAndInput,
 * as the analyze tool's settings-file constructor with it: the model is loaded (the tool owns
 * it) and every run loads the motion anew. Throws an Exception naming the file (and for a lab's
 * inverse dynamics settings, the element) when the settings cannot be read or name input files
 * that do not exist. */
TORVANE_API std::unique_ptr<AnalyzeToolQar> makeToolFromSettingsFile(const std::string& fileName,
                                                                     bool loadModelAndInput = true);

}  // namespace OpenSim
#endif
