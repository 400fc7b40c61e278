#ifndef TORVANE_JOINT_LOADS_H_
#define TORVANE_JOINT_LOADS_H_
/** @file
 * Joint loads: the net force and moment that a joint's parent body applies to its child body
 * through the joint, from the kinematics the inverse dynamics were solved with.
 *
 * A joint's load is everything the parent passes to the child through the joint: the joint's
 * generalized forces (so that the moment about a pin joint's axis is its inverse dynamics
 * moment) and the loads along the directions the joint does not move in. It is found by a
 * tip-to-base Newton-Euler pass over the multibody tree: the load at the joint of body B is the
 * rate of change of momentum of B's subtree minus the gravity and external loads on it. The
 * force and the moment about the origin of the joint's frame in the child (the frame the joint's
 * location and orientation in the child give) are expressed in ground, in the child body's
 * frame or in the parent body's frame. Constraints of the model are ignored, as the inverse
 * dynamics ignore them; forces the model applies across a joint (mobility forces) are part of
 * what the parent passes to the child.
 *
 * @code
 *   const OpenSim::JointLoadSolver loads(model, {"All"}, OpenSim::JointLoadFrame::Ground, "my run");
 *   std::vector<double> row(loads.getNumValues());
 *   loads.calcLoads(state, udot, row.data());   // state realized to Dynamics
 * @endcode
 */
#include <SimTKcommon.h>  // SimTK::Vec3, SimTK::Vector

#include <string>
#include <vector>

#include "TorvaneExport.h"

namespace SimTK {
class State;
}

namespace OpenSim {

class Body;
class Model;
class Storage;

/** The frame joint loads are expressed in. */
enum class JointLoadFrame { Ground, Child, Parent };

/** The frame a setting names ("ground", "child" or "parent", any case); anything else is an
 * Exception that names `where` and the value. */
TORVANE_API JointLoadFrame jointLoadFrameNamed(const std::string& name, const std::string& where);

/** The joint loads of some joints of a model, one row at a time. The model must outlive the
 * solver; its system must be built when loads are computed. */
class TORVANE_API JointLoadSolver {
public:
    /** joints names joints of the model, or holds "All" (any case: every joint, weld joints
     * included, in the model's order); empty entries are skipped, a joint named twice counts
     * once. A name the model lacks is an Exception naming it, the model and `where`. */
    JointLoadSolver(const Model& model, const std::vector<std::string>& joints, JointLoadFrame frame,
                    const std::string& where);

    /** Six values per joint: "<joint>_on_<child>_in_<frame>_<fx|fy|fz|mx|my|mz>", the frame
     * being "ground" or the name of the child's or parent's body. */
    const std::vector<std::string>& getColumnLabels() const { return _labels; }
    int getNumValues() const { return static_cast<int>(_labels.size()); }
    JointLoadFrame getFrame() const { return _frame; }

    /** The loads at the state's q and u with the accelerations udot (N and N·m) into
     * values[0 .. getNumValues()). The state must be realized to Dynamics: gravity and the
     * external loads are the system's body forces at that stage. */
    void calcLoads(const SimTK::State& state, const SimTK::Vector& udot, double* values) const;

private:
    struct Reported {
        const Body* child;
        const Body* parent;
        SimTK::Vec3 p_BM;  // the joint frame's origin in the child
    };
    const Model& _model;
    JointLoadFrame _frame;
    std::vector<Reported> _joints;
    std::vector<std::string> _labels;
};

/** A table of joint loads in ground (columns "<joint>_on_<child>_in_ground_<..>", any subset
 * of joints, whole groups of six) re-expressed in the child's or parent's body frame along the
 * motion given by positions: a table with a column per coordinate of the model, by name (in
 * degrees when its header says so), at the loads' times (the row at or before each time is
 * taken). Columns that are not joint loads in ground are left as they are; a table without any
 * is an Exception, as are missing columns and coordinates, which it names. */
TORVANE_API Storage expressJointLoads(const Model& model, const Storage& loadsInGround, const Storage& positions,
                                      JointLoadFrame frame);

}  // namespace OpenSim
#endif
