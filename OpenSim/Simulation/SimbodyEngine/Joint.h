#ifndef OPENSIM_JOINT_H_
#define OPENSIM_JOINT_H_
/** @file
 * Joint: the connection of a body (the child) to its parent body, and the coordinates that
 * parameterize it.
 *
 * Every joint has a frame F fixed in the parent (location_in_parent, orientation_in_parent)
 * and a frame M fixed in the child (location, orientation); orientations are body-fixed X-Y-Z
 * angles. The child's pose in the parent is X_PB = X_PF · X_FM(q) · X_BM⁻¹, where the joint
 * type defines X_FM(q). Each type adds its Simbody mobilizer(s) to a matter subsystem and tells
 * its coordinates where their q and u are. `reverse` builds the mobilizer in the reverse
 * direction (q and u defined from the child to the parent).
 *
 * A joint of the current generation (Version 4xxxx) names its frames instead:
 * `socket_parent_frame` and `socket_child_frame` are paths to frames (a body, the ground or an
 * offset frame of the joint's `frames`), which the model resolves into the parent body, X_PF,
 * the child body and X_BM (setParentFrame, setChildFrame). Its coordinates stand in its
 * `coordinates` list, in q order, and carry no motion type: the joint type decides it.
 *
 * The generation between (Version 30501) keeps its joints in a JointSet too, but names their
 * bodies rather than frames: a `<connectors>` list holds a Connector_PhysicalFrame_ named
 * `parent_body` and one named `child_body`, each with the body's name in `connectee_name`
 * (bare, or seen from the joint: "../ground"). Its frames are placed as in the older files,
 * the child's by `location_in_child` and `orientation_in_child`, and its coordinates stand in
 * its CoordinateSet, as there.
 */
#include <Simbody.h>

#include <string>

#include "OpenSim/Common/Object.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateSet.h"

namespace OpenSim {

class Body;

class Joint : public Object {
public:
    Joint();
    Joint(const Joint& other);
    Joint& operator=(const Joint& other);
    ~Joint() override;
    bool isKindOf(const char* type) const override;

    /** Reads the frames (or, in the current generation, the frame sockets), the coordinates
     * and `reverse`, then the type's own elements. A bad value is an Exception naming the file
     * and the joint. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    /** A new joint of the type named by the element's tag, read from it; an unknown type is an
     * Exception naming the file and the type. */
    static Joint* makeJointFromElement(const pugi::xml_node& element, const std::string& fileName);

    const std::string& getParentName() const { return _parentName; }
    void setParentName(const std::string& name) { _parentName = name; }
    const SimTK::Vec3& getLocationInParent() const { return _locationInParent; }
    void setLocationInParent(const SimTK::Vec3& p);
    const SimTK::Vec3& getOrientationInParent() const { return _orientationInParent; }
    void setOrientationInParent(const SimTK::Vec3& a);
    const SimTK::Vec3& getLocation() const { return _location; }
    void setLocation(const SimTK::Vec3& p);
    const SimTK::Vec3& getOrientation() const { return _orientation; }
    void setOrientation(const SimTK::Vec3& a);
    /** X_PF: the joint frame in the parent. */
    const SimTK::Transform& getParentFrame() const { return _parentFrame; }
    /** X_BM: the joint frame in the child. */
    const SimTK::Transform& getChildFrame() const { return _childFrame; }
    /** Sets X_PF (X_BM) as a whole; the location and orientation follow it. */
    void setParentFrame(const SimTK::Transform& X_PF);
    void setChildFrame(const SimTK::Transform& X_BM);

    /** True when the joint was read from a file of the current generation (frame sockets). */
    bool isCurrentFormat() const { return _currentFormat; }
    /** The paths in `socket_parent_frame` and `socket_child_frame` (current generation). */
    const std::string& getParentFrameSocket() const { return _parentFrameSocket; }
    const std::string& getChildFrameSocket() const { return _childFrameSocket; }
    /** True when the joint names its bodies in connectors (Version 30501). */
    bool isConnectorFormat() const { return _connectorFormat; }
    /** The child body its connectors name (Version 30501; empty otherwise). */
    const std::string& getChildName() const { return _childName; }
    bool getReverse() const { return _reverse; }
    void setReverse(bool reverse) { _reverse = reverse; }

    const CoordinateSet& getCoordinateSet() const { return _coordinateSet; }
    CoordinateSet& updCoordinateSet() { return _coordinateSet; }
    /** Takes a coordinate over, appending it to the joint's set. */
    void addCoordinate(Coordinate* coordinate);

    /** The child body (the body that owns this joint), or null. */
    const Body* getBody() const { return _body; }

    /** Number of coordinates the type needs (-1: any, as the joint's definition says). */
    virtual int getRequiredNumCoordinates() const = 0;

    /** Adds this joint's mobilizer(s) to the parent's subsystem, the child given by its mass
     * properties, and returns the child's mobilized body. Tells each coordinate its mobilized
     * body and its index among that mobilizer's q. */
    virtual SimTK::MobilizedBody addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const = 0;

protected:
    /** Reads the type's own elements (after the common ones). */
    virtual void readJointProperties(const pugi::xml_node& element, const std::string& fileName);
    /** Default coordinate names of this type ("<joint>_coord_<i>" unless the type says otherwise). */
    virtual std::string defaultCoordinateName(int index) const;
    /** What coordinate k of this type measures; files of the current generation give no motion
     * type, so the type decides (rotational unless the type says otherwise). */
    virtual Coordinate::MotionType coordinateMotionType(int index) const;
    /** Records where coordinate k's q is: mobilized body and index among that mobilizer's q. */
    void placeCoordinate(int k, SimTK::MobilizedBodyIndex body, int mobilizerQIndex) const;
    /** Forward or Reverse as the joint says. */
    SimTK::MobilizedBody::Direction direction() const {
        return _reverse ? SimTK::MobilizedBody::Reverse : SimTK::MobilizedBody::Forward;
    }
    /** `<Type> "name"`, for messages. */
    std::string where() const;

private:
    friend class Body;
    void adoptCoordinates();
    void readCoordinates(const pugi::xml_node& list, const std::string& fileName);
    void readConnectors(const pugi::xml_node& list, const std::string& fileName);

    std::string _parentName;
    SimTK::Vec3 _locationInParent{0};
    SimTK::Vec3 _orientationInParent{0};
    SimTK::Vec3 _location{0};
    SimTK::Vec3 _orientation{0};
    SimTK::Transform _parentFrame;
    SimTK::Transform _childFrame;
    bool _reverse = false;
    bool _currentFormat = false;
    bool _connectorFormat = false;
    std::string _childName;
    std::string _parentFrameSocket;
    std::string _childFrameSocket;
    CoordinateSet _coordinateSet;
    const Body* _body = nullptr;
};

}  // namespace OpenSim
#endif
