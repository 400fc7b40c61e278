/*
 * Answers two questions about a model file, its total body mass and the motion each coordinate
 * gives its joint. Both functions load the file anew and share no state. The mass is a plain sum
 * over the body set, while the axes need the built multibody system: one state is reused for all
 * coordinates, given a unit speed for each in turn, and the resulting child velocities are read
 * back in the parent's frame.
 */
#include "ModelFacts.h"

#include <OpenSim/Simulation/Model/Model.h>
#include <OpenSim/Simulation/SimbodyEngine/Coordinate.h>
#include <OpenSim/Simulation/SimbodyEngine/Joint.h>

namespace OpenSim {

double modelMass(const std::string& modelFile) {
    const Model model(modelFile);
    double mass = 0.0;
    for (int i = 0; i < model.getBodySet().getSize(); ++i) mass += model.getBodySet().get(i).getMass();
    return mass;
}

std::vector<CoordinateAxis> coordinateAxes(const std::string& modelFile) {
    Model model(modelFile);
    SimTK::State state = model.initSystem();
    const SimTK::MultibodySystem& system = model.getMultibodySystem();
    const SimTK::SimbodyMatterSubsystem& matter = model.getMatterSubsystem();
    const CoordinateSet& coordinates = model.getCoordinateSet();
    std::vector<CoordinateAxis> axes;
    for (int k = 0; k < coordinates.getSize(); ++k) {
        const Coordinate& coordinate = coordinates.get(k);
        // The type and parent set here stand unless a test below replaces them.
        CoordinateAxis axis{coordinate.getName(), "rotational", "ground", {0, 0, 0}, {0, 0, 0}};
        if (coordinate.getMotionType() == Coordinate::Translational) axis.motionType = "translational";
        if (coordinate.getMotionType() == Coordinate::Coupled) axis.motionType = "coupled";
        // Clears the previous coordinate's unit speed; otherwise its motion would add to this
        // one's.
        state.updU() = 0;
        state.updU()[coordinate.getSpeedIndex()] = 1;
        // Changing the speeds invalidates the velocity stage, so it must be realized again before
        // any body velocity is read.
        system.realize(state, SimTK::Stage::Velocity);
        // Only this coordinate moves, so every body up the tree from its joint stands still and
        // the child's velocity in ground is its velocity relative to the parent.
        const SimTK::MobilizedBody& child = matter.getMobilizedBody(coordinate.getBodyIndex());
        // Ground's own frame unless the parent is a body.
        SimTK::MobilizedBodyIndex parentBody = SimTK::GroundIndex;
        if (const Joint* joint = coordinate.getJoint()) {
            const int parent = model.getBodySet().getIndex(joint->getParentName());
            if (parent >= 0) {
                axis.parent = joint->getParentName();
                // The position in the body set is not the index the matter subsystem takes.
                parentBody = model.getBodySet().get(parent).getIndex();
            }
        }
        const SimTK::Rotation& parentInGround = matter.getMobilizedBody(parentBody).getBodyRotation(state);
        // The transpose turns ground components into parent ones: with the parent turned 90
        // degrees about ground z, (0, 1, 0) becomes (1, 0, 0).
        const SimTK::Vec3 angular = ~parentInGround * child.getBodyAngularVelocity(state);
        const SimTK::Vec3 linear = ~parentInGround * child.getBodyOriginVelocity(state);
        for (int i = 0; i < 3; ++i) {
            axis.angular[i] = angular[i];
            axis.linear[i] = linear[i];
        }
        axes.push_back(axis);
    }
    return axes;
}

}  // namespace OpenSim
