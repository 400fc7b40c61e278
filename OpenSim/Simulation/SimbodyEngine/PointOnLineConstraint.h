#ifndef OPENSIM_POINTONLINECONSTRAINT_H_
#define OPENSIM_POINTONLINECONSTRAINT_H_
/** @file
 * PointOnLineConstraint: a point fixed in one body (the follower) kept on a line fixed in
 * another (the line body).
 *
 * Read in the current generation's form: `socket_line_body` and `socket_follower_body` name
 * the two frames by path (a body, the ground or an offset frame), `line_direction_vec` and
 * `point_on_line` place the line in the line body's frame, `point_on_follower` the point in the
 * follower's. Files of the older generations name the bodies in `line_body` and
 * `follower_body`. The model resolves the frames into the bodies they are fixed to
 * (setBodies) before the system is built, where the constraint is Simbody's point-on-line
 * constraint: two position equations, the point's distance from the line across it, and
 * their rates.
 */
#include <string>

#include "OpenSim/Simulation/SimbodyEngine/Constraint.h"

namespace OpenSim {

class PointOnLineConstraint : public Constraint {
public:
    PointOnLineConstraint() { setType("PointOnLineConstraint"); }
    Object* copy() const override { return new PointOnLineConstraint(*this); }
    bool isKindOf(const char* type) const override {
        return (type && std::string(type) == "PointOnLineConstraint") || Constraint::isKindOf(type);
    }

    /** Reads the sockets (or body names), the direction and the two points; a direction of
     * length zero or a constraint without both bodies is an Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** The frame paths of a file of the current generation (empty in older files). */
    const std::string& getLineBodySocket() const { return _lineBodySocket; }
    const std::string& getFollowerBodySocket() const { return _followerBodySocket; }

    /** The bodies and, in each, the frame the file's vectors are given in (X_BF). */
    void setBodies(const std::string& lineBody, const SimTK::Transform& X_LF, const std::string& followerBody,
                   const SimTK::Transform& X_FoF);
    const std::string& getLineBodyName() const { return _lineBody; }
    const std::string& getFollowerBodyName() const { return _followerBody; }
    /** The line's direction (unit) and a point on it, in the line body's frame. */
    SimTK::UnitVec3 getLineDirection() const;
    SimTK::Vec3 getPointOnLine() const { return _X_LF * _pointOnLine; }
    /** The follower's point in the follower body's frame. */
    SimTK::Vec3 getPointOnFollower() const { return _X_FoF * _pointOnFollower; }

    /** Adds Simbody's point-on-line constraint between the two built bodies; a body the model
     * does not have is an Exception naming the constraint. */
    void addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const override;

private:
    std::string _lineBodySocket;
    std::string _followerBodySocket;
    std::string _lineBody;
    std::string _followerBody;
    SimTK::Transform _X_LF;
    SimTK::Transform _X_FoF;
    SimTK::Vec3 _lineDirection{1, 0, 0};
    SimTK::Vec3 _pointOnLine{0};
    SimTK::Vec3 _pointOnFollower{0};
};

}  // namespace OpenSim
#endif
