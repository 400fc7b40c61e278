/*
 * Reads a point-on-line constraint from XML and adds it to a Simbody matter subsystem. readFromXml
 * keeps the direction and the two points as written, in the frames the file names. setBodies then
 * supplies the body names with the transforms from those frames into the bodies, and addToSystem
 * finds the bodies by name and hands Simbody the transformed vectors. In the socket form the body
 * names can still be empty after reading, so setBodies has to run before addToSystem.
 */
#include "OpenSim/Simulation/SimbodyEngine/PointOnLineConstraint.h"

#include "OpenSim/Simulation/Model/Model.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

void PointOnLineConstraint::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    using namespace ModelXml;
    Constraint::readFromXml(element, fileName);
    const std::string where = "PointOnLineConstraint \"" + getName() + "\"";
    const std::string prefix = errorPrefix("PointOnLineConstraint.readFromXml", fileName, where);
    _lineBodySocket = readString(element, "socket_line_body");
    _followerBodySocket = readString(element, "socket_follower_body");
    _lineBody = readString(element, "line_body");
    _followerBody = readString(element, "follower_body");
    // Identity until setBodies replaces them: where the file names bodies directly, its vectors
    // are already in the body frames. Resetting also drops transforms left from an earlier read.
    _X_LF = _X_FoF = SimTK::Transform();
    const bool sockets = !_lineBodySocket.empty() || !_followerBodySocket.empty();
    // One socket is enough to select the socket form, and then both are required: socket_line_body
    // alone is refused even if line_body and follower_body are both given.
    if (sockets ? _lineBodySocket.empty() || _followerBodySocket.empty() : _lineBody.empty() || _followerBody.empty())
        throw Exception(prefix + (sockets ? " needs both socket_line_body and socket_follower_body."
                                          : " names no line body and follower body (socket_line_body and "
                                            "socket_follower_body, or in older files line_body and follower_body)."));
    _lineDirection = readVec3(element, "line_direction_vec", SimTK::Vec3(1, 0, 0), where, fileName);
    _pointOnLine = readVec3(element, "point_on_line", SimTK::Vec3(0), where, fileName);
    _pointOnFollower = readVec3(element, "point_on_follower", SimTK::Vec3(0), where, fileName);
    // A zero direction names no line; Simbody would normalise it to NaN.
    if (!(_lineDirection.norm() > 0))
        throw Exception(prefix + ": its line_direction_vec is zero.");
}

void PointOnLineConstraint::setBodies(const std::string& lineBody, const SimTK::Transform& X_LF,
                                      const std::string& followerBody, const SimTK::Transform& X_FoF) {
    _lineBody = lineBody;
    _X_LF = X_LF;
    _followerBody = followerBody;
    _X_FoF = X_FoF;
}

SimTK::UnitVec3 PointOnLineConstraint::getLineDirection() const {
    // Only the rotation applies, since shifting a frame does not turn a direction; the points take
    // the whole transform. UnitVec3 normalises, so a direction of (0, 0, 2) in an unrotated frame
    // gives (0, 0, 1).
    return SimTK::UnitVec3(_X_LF.R() * _lineDirection);
}

void PointOnLineConstraint::addToSystem(SimTK::SimbodyMatterSubsystem& matter, const Model& model) const {
    const std::string what = "PointOnLineConstraint.addToSystem: ERROR- constraint \"" + getName() + "\"";
    auto mobod = [&](const std::string& name, const char* role) -> SimTK::MobilizedBody& {
        // Two different indices are involved: i is the place in the body set, while the body's own
        // getIndex() gives its mobilized body in the subsystem.
        const int i = model.getBodySet().getIndex(name);
        if (i < 0) throw Exception(what + ": its " + role + " \"" + name + "\" is not a body of the model.");
        return matter.updMobilizedBody(model.getBodySet().get(i).getIndex());
    };
    SimTK::MobilizedBody& line = mobod(_lineBody, "line body");
    SimTK::MobilizedBody& follower = mobod(_followerBody, "follower body");
    if (line.getMobilizedBodyIndex() == follower.getMobilizedBodyIndex())
        throw Exception(what + ": its line body and its follower body are both \"" + _lineBody + "\".");
    // The constructor registers the constraint with the subsystem that owns the two bodies, so
    // this temporary handle can go at once.
    SimTK::Constraint::PointOnLine(line, getLineDirection(), getPointOnLine(), follower, getPointOnFollower());
}

}  // namespace OpenSim
