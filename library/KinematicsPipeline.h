#ifndef TORVANE_KINEMATICS_PIPELINE_H_
#define TORVANE_KINEMATICS_PIPELINE_H_
/** @file
 * The preparation of a recorded motion for inverse dynamics, as a pipeline of steps.
 *
 * Each step takes a table and gives a new one, complete when it is handed out (tables are
 * shared, never changed once made), and prints its own progress lines; the tables a run writes
 * at debug level 3 are written by the step's caller. The analyze tool and the inverse dynamics
 * analysis call them in their own orders:
 * @code
 *   // the tool's coordinates (the kinematics engine then converts, splines and projects them)
 *   Motion motion = readMotion(file, MotionReader::Tool);
 *   checkMotion(*motion, file, model, MotionReader::Tool);
 *   motion = padAndFilter(motion, cutoff, MotionReader::Tool);
 *   // the analysis's kinematics
 *   Motion kinematics = readMotion(file, MotionReader::Analysis);
 *   checkMotion(*kinematics, file, model, MotionReader::Analysis);
 *   kinematics = convertToRadians(kinematics, model);
 *   kinematics = padAndFilter(kinematics, cutoff, MotionReader::Analysis);
 *   MatchedColumns matched;
 *   Motion cropped = matchColumns(*kinematics, model, time, file, matched);
 *   Motion prepared = completeDerivatives(cropped, matched, kinematics, model);
 * @endcode
 *
 * While a StepReuse is open (the tool opens one for its run), readMotion and padAndFilter hand
 * back what an earlier call of the same step on the same input gave: the same file content (and
 * kind), the same table and cut-off, compared in full. So a run's results are the same numbers to
 * the last bit whether the analysis reads the tool's own file or a copy of it under another name.
 */
#include <OpenSim/Common/InnermostScope.h>
#include <OpenSim/Common/Storage.h>

#include <memory>
#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace OpenSim {

class Model;

/** A table of the pipeline; never changed once made. */
using Motion = std::shared_ptr<const Storage>;

/** Who runs a step: its progress lines and errors are worded for that reader. */
enum class MotionReader {
    /** The analyze tool, of its input files (coordinates, states, speeds). */
    Tool,
    /** The analyze tool, of a motion a host hands it (setStatesFromMotion). */
    ToolGivenMotion,
    /** The inverse dynamics analysis, of its kinematics file. */
    Analysis
};

/** Reads a motion file (.mot, .sto). Prints that it loads it (debug level 1); for the tool, the
 * line names what the file holds (content: "coordinates", "states", "speeds"). */
TORVANE_API Motion readMotion(const std::string& fileName, MotionReader reader,
                              const std::string& content = "coordinates");

/** Throws an Exception naming the file when a value of the model's coordinate columns is not a
 * finite number, or when the times do not increase (the filter and the splines would fail later,
 * at a time of the padded motion that the file does not hold); and warns of a coordinate's
 * column given more than once (warnOfRepeatedCoordinateColumns). */
TORVANE_API void checkMotion(const Storage& motion, const std::string& fileName, const Model& model,
                             MotionReader reader);

/** Warns of every coordinate of the model that labels more than one column of the motion, naming
 * the file, the label and the columns: the last of them is used, without a word otherwise. Once
 * per run for one file read by the tool and its analysis alike. */
TORVANE_API void warnOfRepeatedCoordinateColumns(const Storage& motion, const std::string& fileName,
                                                 const Model& model);

/** The motion with the model's rotational coordinates converted from degrees to radians. For the
 * analysis, their columns and the columns of their speeds ("<name>_u") and accelerations
 * ("<name>_udot"), the table then marked as in radians, and a line saying so (debug level 1); for
 * the tool, as the model's kinematics engine converts: the columns of their values and speeds,
 * silently. */
TORVANE_API Motion convertToRadians(const Motion& motion, const Model& model,
                                    MotionReader reader = MotionReader::Analysis);

/** The factor convertToRadians multiplies the analysis's angles by: the double nearest pi/180. */
constexpr double RadiansPerDegree = 0.017453292519943295;

/** Multiplies, in place, the columns convertToRadians converts by factor. An Exception when the
 * motion has no labels to tell the columns by; its message names the operation as the analysis
 * has always named it (scaleRotationalDofColumns). */
TORVANE_API void scaleRotationalCoordinateColumns(Storage& motion, const Model& model, double factor);

/** The motion padded by half its rows (odd reflection, resampled to a uniform step) and low-pass
 * filtered at cutoff (Hz); the motion itself for a negative or NaN cut-off. Prints that it
 * filters (debug level 1). */
TORVANE_API Motion padAndFilter(const Motion& motion, double cutoff, MotionReader reader);

/** Where matchColumns found each coordinate's values, speeds and accelerations. */
struct MatchedColumns {
    /** The motion's columns in the model's coordinate order, before the columns found are kept
     * (a table of the motion's width; debug level 3 writes it as IntermediateTable::Ordered). */
    Motion ordered;
    int positions = 0, speeds = 0, accelerations = 0;
    /** Data column of the motion holding each coordinate's acceleration (-1: none). */
    std::vector<int> accelerationColumns;
    /** Accelerations given without speeds: the speeds come from the positions' splines and the
     * accelerations are taken from the motion as they stand. */
    bool accelerationsWithoutSpeeds = false;
};

/** The motion's columns in the model's coordinate order, found by label: positions (each
 * coordinate's name; required), then speeds ("_u") and accelerations ("_udot") when the motion
 * has more columns than coordinates, kept as far as found. currentTime picks the row whose width
 * counts. Prints what it found (debug level 1; labels and indexes at 4). */
TORVANE_API Motion matchColumns(const Storage& motion, const Model& model, double currentTime,
                                const std::string& fileName, MatchedColumns& matched);

/** Per row of cropped (matchColumns's table) every coordinate's value, speed and acceleration:
 * what the motion gave, the rest from GCV splines through its positions (degree 5) or its speeds
 * (degree 4), fitted over every row; cropped itself when the motion gave them all. Every row of
 * the table holds 3·nq values, computed where they are read (Storage::setRowsFilledOnRead):
 * the rows of a run's time range, and all of them for a reader of the whole table. motion is the
 * table cropped was matched from, read only for its accelerations where they are given without
 * speeds (it may be empty otherwise); the table keeps what it needs of both. Prints what it
 * splines (debug level 1). */
TORVANE_API Motion completeDerivatives(Motion cropped, const MatchedColumns& matched, const Motion& motion,
                                       const Model& model);

/** The intermediate tables the inverse dynamics analysis's preparation writes at debug level 3
 * into the working directory, named here once for the analysis that writes them and for what
 * lists a run's files. */
namespace IntermediateTable {
constexpr const char* Ordered = "InverseDynamicAnalysisQar_orderedStorage.sto";
constexpr const char* Input = "InverseDynamicAnalysisQar_inputKinematics.sto";
constexpr const char* Cropped = "InverseDynamicAnalysisQar_orderedStorageCropped.sto";
constexpr const char* StatesBefore = "InverseDynamicAnalysisQar__stateStore_preSet.sto";
constexpr const char* StatesAfter = "InverseDynamicAnalysisQar__stateStore_postSet.sto";
/** All five, in the order above. */
inline std::vector<std::string> all() { return {Ordered, Input, Cropped, StatesBefore, StatesAfter}; }
}  // namespace IntermediateTable

/** Lets the steps of one run reuse what they computed already, while it lives; the innermost one
 * serves. Process-wide, as a run is. */
class TORVANE_API StepReuse : public InnermostScope<StepReuse> {
public:
    StepReuse() = default;

    /** How many steps handed back an earlier result, and how many computed theirs. */
    int reused() const { return _reused; }
    int computed() const { return _computed; }

    /** Lets go of every result kept so far (a long trial's file, its table and its filtered
     * motions), once no later step of the run can ask for them; a step asking all the same
     * computes its result anew, the same numbers. The counts stay. */
    void release();
    /** Lets go of the files read only (their bytes and the tables read from them, where no kept
     * filtered motion holds one), once no later step of the run reads a file. */
    void releaseReads();
    /** Lets go of everything (as release does) within the next padAndFilter, as soon as it has
     * taken what it reuses and before it filters: for the last filter of a run. */
    void releaseAtNextFilter() { _releaseAtNextFilter = true; }

private:
    friend class InnermostScope<StepReuse>;
    static StepReuse*& innermostSlot();
    friend Motion readMotion(const std::string&, MotionReader, const std::string&);
    friend Motion padAndFilter(const Motion&, double, MotionReader);
    struct Read {
        std::string bytes;
        bool motionFile;
        Motion table;
    };
    struct Filtered {
        Motion input;
        double cutoff;
        Motion output;
    };
    std::vector<Read> _reads;
    std::vector<Filtered> _filtered;
    int _reused = 0, _computed = 0;
    bool _releaseAtNextFilter = false;
};

}  // namespace OpenSim
#endif
