/*
 * Computes the net load that chosen joints pass to their child bodies, and turns a finished table
 * of such loads from ground axes into body axes. The solver's constructor resolves joint names
 * once into a fixed list of bodies, offsets and labels; each calcLoads call then makes one pass
 * over the whole body tree and reads the chosen joints' entries out of it. expressJointLoads needs
 * no forces or accelerations: it poses the model from a table of positions and rotates the numbers
 * already there. The two meet in the column labels, so a change to their pattern has to be made in
 * both.
 */
#include "JointLoads.h"

#include <OpenSim/Common/Exception.h>
#include <OpenSim/Common/IO.h>
#include <OpenSim/Common/Storage.h>
#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Body.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>
#include <OpenSim/Simulation/SimbodyEngine/Joint.h>

#include <Simbody.h>

#include <cmath>
#include <limits>
#include <set>

namespace OpenSim {

namespace {

// Order matters: calcLoads writes force then moment in this order, and expressJointLoads expects
// the six columns side by side in it.
const char* const kComponents[6] = {"fx", "fy", "fz", "mx", "my", "mz"};

const Body& parentOf(const Model& model, const Joint& joint) {
    const BodySet& bodies = model.getBodySet();
    const int index = bodies.getIndex(joint.getParentName());
    if (index < 0)
        throw Exception("JointLoads: ERROR- joint \"" + joint.getName() + "\" of model \"" + model.getName() +
                        "\" names parent body \"" + joint.getParentName() + "\", which the model lacks.");
    return bodies.get(index);
}

// Ground falls under default, so an enumerator added without a case here would be labelled
// "ground".
std::string frameName(JointLoadFrame frame, const Body& child, const Body& parent) {
    switch (frame) {
    case JointLoadFrame::Child: return child.getName();
    case JointLoadFrame::Parent: return parent.getName();
    default: return "ground";
    }
}

}  // namespace

// Case and surrounding blanks are ignored, so " Child " gives Child, while the error quotes the
// setting as it was written.
JointLoadFrame jointLoadFrameNamed(const std::string& name, const std::string& where) {
    const std::string frame = IO::Lowercase(IO::Trim(name));
    if (frame == "ground") return JointLoadFrame::Ground;
    if (frame == "child") return JointLoadFrame::Child;
    if (frame == "parent") return JointLoadFrame::Parent;
    throw Exception(where + ": ERROR- the frame to express joint loads in is \"" + name +
                    "\"; it must be ground, child or parent.");
}

JointLoadSolver::JointLoadSolver(const Model& model, const std::vector<std::string>& joints, JointLoadFrame frame,
                                 const std::string& where)
    : _model(model), _frame(frame) {
    const JointSet& set = model.getJointSet();
    // chosen keeps the order of first mention, which becomes the order of labels and values; seen
    // only drops repeats. {"knee_r", "All"} puts knee_r first and then the other joints in model
    // order.
    std::vector<int> chosen;
    std::set<int> seen;
    for (const std::string& entry : joints) {
        const std::string name = IO::Trim(entry);
        if (name.empty()) continue;
        if (IO::Lowercase(name) == "all") {
            for (int j = 0; j < set.getSize(); ++j)
                if (seen.insert(j).second) chosen.push_back(j);
            continue;
        }
        const int j = set.getIndex(name);
        if (j < 0)
            throw Exception(where + ": ERROR- joint \"" + name + "\" is not a joint of model \"" + model.getName() +
                            "\"; name joints of the model, or All.");
        if (seen.insert(j).second) chosen.push_back(j);
    }
    for (int j : chosen) {
        const Joint& joint = set.get(j);
        const Body* child = joint.getBody();
        if (!child)
            throw Exception(where + ": ERROR- joint \"" + joint.getName() + "\" of model \"" + model.getName() +
                            "\" connects no body.");
        const Body& parent = parentOf(model, joint);
        // One entry here goes with six labels below. calcLoads writes six values per entry, so
        // getNumValues() is the right buffer size only while the two lists grow together. The body
        // pointers refer into the model.
        _joints.push_back({child, &parent, joint.getChildFrame().p()});
        // For example, joint knee_r with child tibia_r gives "knee_r_on_tibia_r_in_ground_fx" in
        // Ground, and "knee_r_on_tibia_r_in_tibia_r_fx" in Child.
        const std::string stem =
            joint.getName() + "_on_" + child->getName() + "_in_" + frameName(frame, *child, parent) + "_";
        for (const char* component : kComponents) _labels.push_back(stem + component);
    }
}

void JointLoadSolver::calcLoads(const SimTK::State& state, const SimTK::Vector& udot, double* values) const {
    if (_joints.empty()) return;
    const SimTK::MultibodySystem& system = _model.getMultibodySystem();
    const SimTK::SimbodyMatterSubsystem& matter = system.getMatterSubsystem();
    const int nb = matter.getNumBodies();

    // One entry per body, ground included. In a SpatialVec, [0] is the angular part (moment) and
    // [1] the linear part (force), here and in all the sums below.
    SimTK::Vector_<SimTK::SpatialVec> A_GB;
    matter.calcBodyAccelerationFromUDot(state, udot, A_GB);
    const SimTK::Vector_<SimTK::SpatialVec>& applied = system.getRigidBodyForces(state, SimTK::Stage::Dynamics);
    // A body built with other moments than its file gives: the couple its file's inertia lacks
    // (or has too much of) acts as one more applied load, as in the inverse dynamics.
    SimTK::Vector_<SimTK::SpatialVec> makeUp;
    if (_model.hasInertiaCorrections()) {
        // makeUp stays empty without corrections, which the pass below tests by its size. It is
        // zeroed because resize does not set the values.
        makeUp.resize(nb);
        makeUp.setToZero();
        _model.addMissingInertiaForces(state, udot, makeUp);
    }

    // Tip to base: what body b's mobilizer passes to b, about b's origin, in ground, is what b
    // needs (M·A + gyroscopic force) less the applied loads on b, plus what b passes on to its
    // children (their mobilizers' loads, which act back on b). Simbody numbers every body after
    // its parent.
    std::vector<SimTK::SpatialVec> through(nb, SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0)));
    // Counting down means every child has added its share to through[b] before b is visited, hence
    // the += below. The loop stops at 1 because ground has no mobilizer load to find.
    for (int b = nb - 1; b >= 1; --b) {
        const SimTK::MobilizedBodyIndex index(b);
        const SimTK::MobilizedBody& body = matter.getMobilizedBody(index);
        through[b] += body.getBodySpatialInertiaInGround(state) * A_GB[b] + matter.getGyroscopicForce(state, index) -
                      applied[b];
        if (makeUp.size()) through[b] -= makeUp[b];
        const SimTK::MobilizedBody& parent = body.getParentMobilizedBody();
        const SimTK::MobilizedBodyIndex p = parent.getMobilizedBodyIndex();
        // Nothing is reported for ground, so loads passed to it are not summed.
        if (p == SimTK::GroundIndex) continue;
        // Moving a force from b's origin to the parent's adds the moment of the offset: a force
        // (0, 100, 0) at p_PB = (0.5, 0, 0) adds (0, 0, 50). Without this term, moments would be
        // wrong for every joint nearer the base.
        const SimTK::Vec3 p_PB = body.getBodyOriginLocation(state) - parent.getBodyOriginLocation(state);
        through[p][0] += through[b][0] + p_PB % through[b][1];
        through[p][1] += through[b][1];
    }

    // The pass covers all bodies even when few joints are reported, since a joint's load depends
    // on everything outboard of it.
    for (const Reported& joint : _joints) {
        const SimTK::MobilizedBodyIndex b = joint.child->getIndex();
        const SimTK::MobilizedBody& child = matter.getMobilizedBody(b);
        const SimTK::Rotation& R_GB = child.getBodyRotation(state);
        const SimTK::Vec3& force = through[b][1];
        // About the joint frame's origin on the child rather than the body's origin.
        const SimTK::Vec3 moment = through[b][0] - (R_GB * joint.p_BM) % force;
        SimTK::Vec3 f = force, m = moment;
        // Only the axes change here. The moment stays about the joint frame's origin on the child,
        // even when expressed in the parent's frame.
        if (_frame != JointLoadFrame::Ground) {
            const SimTK::Rotation& R_GF = _frame == JointLoadFrame::Child
                                              ? R_GB
                                              : matter.getMobilizedBody(joint.parent->getIndex()).getBodyRotation(state);
            // R_GF takes frame axes to ground, so its transpose goes the other way: with the frame
            // turned 90 degrees about z, a ground force (0, 10, 0) becomes (10, 0, 0).
            f = ~R_GF * force;
            m = ~R_GF * moment;
        }
        for (int k = 0; k < 3; ++k) {
            values[k] = f[k];
            values[3 + k] = m[k];
        }
        values += 6;
    }
}

Storage expressJointLoads(const Model& model, const Storage& loadsInGround, const Storage& positions,
                          JointLoadFrame frame) {
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    const SimTK::SimbodyMatterSubsystem& matter = system.getMatterSubsystem();
    const Array<std::string>& labels = loadsInGround.getColumnLabels();
    // All changes go into this copy; the caller's table stays in ground.
    Storage result(loadsInGround);
    // Ground returns before any check, so neither the positions nor the presence of joint load
    // columns matters then.
    if (frame == JointLoadFrame::Ground) return result;

    // Which columns hold which joint's loads, by the model's joint and body names.
    struct Group {
        int first;  // data column of fx
        SimTK::MobilizedBodyIndex body;
    };
    std::vector<Group> groups;
    Array<std::string> newLabels = labels;
    const JointSet& joints = model.getJointSet();
    for (int j = 0; j < joints.getSize(); ++j) {
        const Joint& joint = joints.get(j);
        if (!joint.getBody()) continue;
        const Body& child = *joint.getBody();
        const Body& parent = parentOf(model, joint);
        const std::string stem = joint.getName() + "_on_" + child.getName() + "_in_ground_";
        const int fx = labels.findIndex(stem + "fx");
        // Label 0 is time, so a load column starts at 1 or later; joints the table does not hold
        // are skipped.
        if (fx < 1) continue;
        const std::string renamed = joint.getName() + "_on_" + child.getName() + "_in_" +
                                    frameName(frame, child, parent) + "_";
        for (int k = 0; k < 6; ++k) {
            // The search uses the original labels, not newLabels, so renaming one group cannot
            // affect the lookup of another.
            if (labels.findIndex(stem + kComponents[k]) != fx + k)
                throw Exception("expressJointLoads: ERROR- table \"" + loadsInGround.getName() + "\" has no column \"" +
                                stem + kComponents[k] + "\" after \"" + stem + "fx\".");
            newLabels[fx + k] = renamed + kComponents[k];
        }
        // Labels count the time column and data columns do not, hence the minus one: fx at label 7
        // is data column 6, with the force in 6 to 8 and the moment in 9 to 11.
        groups.push_back({fx - 1, frame == JointLoadFrame::Child ? child.getIndex() : parent.getIndex()});
    }
    // Turning nothing would hand back loads in ground named as they were, as if they had been turned.
    if (groups.empty())
        throw Exception("expressJointLoads: ERROR- table \"" + loadsInGround.getName() +
                        "\" holds no joint loads in ground of a joint of model \"" + model.getName() +
                        "\" (columns <joint>_on_<child>_in_ground_fx ...).");
    result.setColumnLabels(newLabels);

    // Each coordinate's column of the positions, and the factor that brings it to radians.
    const CoordinateSet& coordinates = model.getCoordinateSet();
    const int nq = coordinates.getSize();
    std::vector<int> columns(nq);
    std::vector<double> factors(nq, 1.0);
    for (int k = 0; k < nq; ++k) {
        const Coordinate& coordinate = coordinates.get(k);
        columns[k] = positions.getStateIndex(coordinate.getName());
        if (columns[k] < 0)
            throw Exception("expressJointLoads: ERROR- the positions \"" + positions.getName() +
                            "\" have no column for coordinate \"" + coordinate.getName() + "\" of model \"" +
                            model.getName() + "\".");
        // Translational coordinates keep the factor 1 even in a table in degrees, as they are
        // lengths.
        if (positions.isInDegrees() && coordinate.getMotionType() == Coordinate::Rotational)
            factors[k] = SimTK_DEGREE_TO_RADIAN;
    }

    // One state serves all rows. Only its q are set, as body rotations depend on no speeds.
    SimTK::State state = system.getDefaultState();
    for (int r = 0; r < result.getSize(); ++r) {
        StateVector* row = result.getStateVector(r);
        // No interpolation: with positions at 0.10 and 0.11, loads at 0.105 are turned with the
        // pose at 0.10.
        const int at = positions.findIndex(row->getTime());
        if (at < 0)
            throw Exception("expressJointLoads: ERROR- the positions \"" + positions.getName() +
                            "\" have no row at or before time " + IO::FormatRoundTrip(row->getTime()) + ".");
        for (int k = 0; k < nq; ++k) {
            // Starting from NaN keeps a value that was not read from passing as a plausible angle.
            double q = std::numeric_limits<double>::quiet_NaN();
            positions.getData(at, columns[k], q);
            // Coordinate k of the model's set fills slot k of q, so the two orders have to agree.
            state.updQ()[k] = q * factors[k];
        }
        // Writing q invalidates the positions realized for the row before, so this is repeated for
        // each row before any rotation is read.
        system.realize(state, SimTK::Stage::Position);
        Array<double>& data = row->getData();
        for (const Group& group : groups) {
            const SimTK::Rotation& R_GF = matter.getMobilizedBody(group.body).getBodyRotation(state);
            // Part 0 is the force, part 1 the moment. All three components are read into v before
            // any is overwritten, since each result depends on all three.
            for (int part = 0; part < 2; ++part) {
                const int c = group.first + 3 * part;
                const SimTK::Vec3 v = ~R_GF * SimTK::Vec3(data[c], data[c + 1], data[c + 2]);
                for (int k = 0; k < 3; ++k) data[c + k] = v[k];
            }
        }
    }
    return result;
}

}  // namespace OpenSim
