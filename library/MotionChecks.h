#ifndef TORVANE_MOTION_CHECKS_H_
#define TORVANE_MOTION_CHECKS_H_
/** @file
 * Checks of a motion against the model it drives, for mistakes that would otherwise give wrong
 * moments without a word: angles in the other unit than the one they are read in, and times
 * outside the recorded ones. Each check returns what it found as a clause for a "WARNING: "
 * line (empty when nothing was found); the caller names the file and the setting to check.
 */
#include <limits>
#include <string>

#include "TorvaneExport.h"

namespace OpenSim {

class Model;
class Storage;

/** What the size of the model's rotational coordinates in a motion says about their unit.
 *
 * `radians` holds the motion as it will be used, angles in radians; only columns labelled with
 * a rotational coordinate's name are looked at. The angles look like degrees taken as radians
 * when one of them exceeds a full turn (2 pi) and twice its range in the model (when the model
 * gives one). They look like radians converted from degrees a second time when no angle
 * exceeds 5 degrees, some angle moves, and read 180/pi times larger every angle would still lie
 * within 1.5 times its range in the model. Only the rows from `firstTime` to `lastTime` are
 * looked at: for a padded motion, the recorded ones (the mirrored padding reaches sizes the
 * recording does not). Returns the finding ("knee_angle_r reaches 69.5 ...: the angles look like
 * degrees taken as radians"), or "" when the sizes are plausible. */
TORVANE_API std::string findAngleUnitMismatch(const Model& model, const Storage& radians,
                                              double firstTime = -std::numeric_limits<double>::infinity(),
                                              double lastTime = std::numeric_limits<double>::infinity());

/** A header that declares the angles' unit (Storage::getUnitsDeclaration) against the unit a
 * file is read in: "" when they agree or the header declares nothing, else a clause such as
 * "its header declares radians (\"inDegrees=no\")". */
TORVANE_API std::string findDeclaredUnitMismatch(const Storage& file, bool readInDegrees);

/** Which times of a run lie outside a file's recorded times [firstTime, lastTime], by more
 * than half its sampling interval (times resampled for the filter drift from the recorded
 * ones by their rounding): "" when none does, else a clause naming the times and where the
 * values of the rows outside come from (the filter's padding when `padded`, else the nearest
 * recorded row), led by a clause saying that the range misses the recording altogether when it
 * does. An infinite time checks only the other end. `what` names the file ("coordinates file
 * \"walk.mot\""). */
TORVANE_API std::string findTimesOutsideRecording(double initialTime, double finalTime, double firstTime,
                                                  double lastTime, double samplingInterval, bool padded,
                                                  const std::string& what);

/** Whether no time from initialTime to finalTime lies within a file's recorded times
 * [firstTime, lastTime], with findTimesOutsideRecording's tolerance: every row of such a run
 * would come from the filter's padding, or repeat the first or last recorded row. An infinite
 * time stands for an end not known yet: only the other one is compared. */
TORVANE_API bool rangeMissesRecording(double initialTime, double finalTime, double firstTime, double lastTime,
                                      double samplingInterval);

/** Where a motion's times stop increasing: "" when each row's time comes after the one before,
 * else a clause naming the row (counted from 1) and both times ("the time 0.8 of row 20 does not
 * come after the time 0.8 of row 19"). The filter and the splines need increasing times, and once
 * a motion is padded, where they fail no longer points at the recorded row. */
TORVANE_API std::string findTimesNotIncreasing(const Storage& motion);

/** A value of a storage that is not a finite number, where it stands. */
struct NonFiniteValue {
    bool found = false;
    double value = 0.0;
    double time = 0.0;
    /** The column's label, or its number (data columns counted from 1) when it has none. */
    std::string column;
    /** The row, counted from 1. */
    int row = 0;
};
/** The first value that is not a finite number, row by row and column by column, among the first
 * `columns` data columns (all when negative) and, with a model, only in columns labelled with
 * one of its coordinates: the other columns are never used. Such a value would reach Simbody as
 * a pose it rejects, or turn every result of the run into NaN. */
TORVANE_API NonFiniteValue findNonFiniteValue(const Storage& storage, const Model* model = nullptr, int columns = -1);
/** The mean interval between a storage's rows; 0 with fewer than two rows. */
TORVANE_API double meanSamplingInterval(const Storage& storage);

}  // namespace OpenSim
#endif
