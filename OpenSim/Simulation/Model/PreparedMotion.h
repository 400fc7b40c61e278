#ifndef OPENSIM_PREPARED_MOTION_H_
#define OPENSIM_PREPARED_MOTION_H_
/** @file
 * PreparedMotion: a motion file as a run has already prepared it for differentiation, offered
 * to the run's analyses so that none prepares the same file the same way again.
 *
 * A tool that reads a coordinates file converts it to radians, pads and low-pass filters it
 * and differentiates it by quintic splines. An analysis that would do the same to the same
 * file (same cut-off, converted from degrees, the same column for every coordinate) can take
 * the result from here instead. The values are taken as differentiated, before the tool's own
 * path projects, clamps or locks anything, so they are what the analysis would make itself,
 * whatever the model. They are offered for the run that made them only
 * (Analysis::setPreparedMotion). An analysis that reads the same file for any other purpose
 * takes a copy of its rows as read instead of reading it again.
 */
#include <memory>
#include <string>
#include <vector>

#include "OpenSim/Common/Storage.h"

namespace OpenSim {

struct PreparedMotion {
    /** The file as read, made absolute against the working directory it was read in. */
    std::string fileName;
    /** The cut-off it was filtered with (Hz); negative: not filtered. */
    double cutoff = -1.0;
    /** Data column of the file each coordinate's values came from, in coordinate-set order. */
    std::vector<int> columns;
    /** Per row of the prepared file (times of the padded and filtered motion): every
     * coordinate's value, then every speed, then every acceleration, in coordinate-set order
     * and radians; labelled "time" and the file's first labels. */
    std::shared_ptr<const Storage> kinematics;
    /** The file's rows as read: its labels, header and values, before any conversion, padding
     * or filtering. */
    std::shared_ptr<const Storage> asRead;
};

}  // namespace OpenSim
#endif
