#ifndef TORVANE_SETTING_NAMES_H_
#define TORVANE_SETTING_NAMES_H_
/** @file
 * The names a message uses to send the user to a setting, as the user wrote that setting.
 *
 * A run's analyze tool and inverse dynamics analysis may come from the analyze tool's own
 * settings (the defaults), from a lab's inverse dynamics settings file, mapped onto them
 * (ofInverseDynamicsTool), or from the arguments of a Python call that wrote the settings file
 * for its user (ofPythonInverseDynamics). A message about a time range, a unit or a cut-off then
 * names what that user can change.
 */
#include <string>

namespace OpenSim {

struct SettingNames {
    /** The settings of a run's first and last time. */
    std::string timeRange = "initial_time and final_time";
    /** Whether timeRange is one setting holding both times (else two, the first and the last). */
    bool oneTimeRange = false;
    /** What says whether the analysis reads its kinematics in degrees. */
    std::string inDegrees = "in_degrees";
    /** Whether that is the inDegrees line of the motion's header rather than a setting. */
    bool inDegreesFromHeader = false;
    /** The setting of the analysis's low-pass cut-off. */
    std::string kinematicsCutoff = "lowpass_cutoff_frequency_for_kinematics";
    /** The setting of the tool's low-pass cut-off. */
    std::string coordinatesCutoff = "lowpass_cutoff_frequency_for_coordinates";
    /** Where the settings are when they are not elements of the settings file the tool was read
     * from (which messages name then), e.g. "an argument of torvane.inverse_dynamics"; "" for
     * that file. */
    std::string where;

    /** What the in-degrees setting says, worded as where it is said ("in_degrees true"). */
    std::string inDegreesSetTo(bool degrees) const {
        if (inDegreesFromHeader) return std::string("inDegrees=") + (degrees ? "yes" : "no") + " in " + inDegrees;
        return inDegrees + (degrees ? " true" : " false");
    }

    /** A lab's inverse dynamics settings file (element InverseDynamicsTool). */
    static SettingNames ofInverseDynamicsTool() {
        SettingNames names;
        names.timeRange = "time_range";
        names.oneTimeRange = true;
        names.inDegrees = "coordinates_in_degrees";
        names.kinematicsCutoff = "lowpass_cutoff_frequency_for_coordinates";
        return names;
    }
    /** The arguments of torvane.inverse_dynamics in Python, which writes the settings file. */
    static SettingNames ofPythonInverseDynamics() {
        SettingNames names;
        names.timeRange = "time_range";
        names.oneTimeRange = true;
        names.inDegrees = "the header of coordinates";
        names.inDegreesFromHeader = true;
        names.kinematicsCutoff = "cutoff";
        names.coordinatesCutoff = "cutoff";
        names.where = "an argument of torvane.inverse_dynamics";
        return names;
    }
};

}  // namespace OpenSim
#endif
