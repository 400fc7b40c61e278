/*
 * Holds what the joint types share: the frames F and M, the names of the connected bodies and the
 * set of coordinates. Reading starts in makeJointFromElement, which creates the type that matches
 * the tag and lets readFromXml fill it: common elements first, then the type's own through
 * readJointProperties, then missing coordinates and the duplicate check. The derived types later
 * build their mobilizers from these frames and report through placeCoordinate where each q lies.
 * Locations and angles are stored beside the transforms, and the setters keep the two in step.
 */
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

#include <functional>
#include <map>

#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/SimbodyEngine/BallJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/CustomJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/FreeJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/GimbalJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/PinJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/PlanarJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/SliderJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/UniversalJoint.h"
#include "OpenSim/Simulation/SimbodyEngine/WeldJoint.h"

namespace OpenSim {

Joint::Joint() { setType("Joint"); }

// Lists its members by hand, as the assignment below does, so a new field must be added to both.
// The owning body is not copied: a copy starts with none.
Joint::Joint(const Joint& other)
    : Object(other), _parentName(other._parentName), _locationInParent(other._locationInParent),
      _orientationInParent(other._orientationInParent), _location(other._location),
      _orientation(other._orientation), _parentFrame(other._parentFrame), _childFrame(other._childFrame),
      _reverse(other._reverse), _currentFormat(other._currentFormat), _connectorFormat(other._connectorFormat),
      _childName(other._childName), _parentFrameSocket(other._parentFrameSocket),
      _childFrameSocket(other._childFrameSocket), _coordinateSet(other._coordinateSet) {
    adoptCoordinates();
}

Joint& Joint::operator=(const Joint& other) {
    if (this != &other) {
        Object::operator=(other);
        _parentName = other._parentName;
        _locationInParent = other._locationInParent;
        _orientationInParent = other._orientationInParent;
        _location = other._location;
        _orientation = other._orientation;
        _parentFrame = other._parentFrame;
        _childFrame = other._childFrame;
        _reverse = other._reverse;
        _currentFormat = other._currentFormat;
        _connectorFormat = other._connectorFormat;
        _childName = other._childName;
        _parentFrameSocket = other._parentFrameSocket;
        _childFrameSocket = other._childFrameSocket;
        _coordinateSet = other._coordinateSet;
        // The set now holds coordinates taken from another joint, so they must be pointed at this
        // one. The owning body of the assigned joint stays as it was.
        adoptCoordinates();
    }
    return *this;
}

Joint::~Joint() = default;

bool Joint::isKindOf(const char* type) const {
    return (type && std::string(type) == "Joint") || Object::isKindOf(type);
}

// The model pointer is cleared too, so a copied coordinate does not refer to the model of its
// source.
void Joint::adoptCoordinates() {
    for (int i = 0; i < _coordinateSet.getSize(); ++i) {
        Coordinate& c = _coordinateSet.get(i);
        c._joint = this;
        c._model = nullptr;
    }
}

// The pointer must not be null, and the set owns it from here on, so the caller must not delete
// it.
void Joint::addCoordinate(Coordinate* coordinate) {
    _coordinateSet.append(coordinate);
    coordinate->_joint = this;
}

std::string Joint::where() const { return getType() + " \"" + getName() + "\""; }

// This and the next three setters write the stored vector and the matching part of the transform
// together. Changing one alone would make the getters disagree with the frame used to build the
// mobilizer.
void Joint::setLocationInParent(const SimTK::Vec3& p) {
    _locationInParent = p;
    _parentFrame.updP() = p;
}

void Joint::setOrientationInParent(const SimTK::Vec3& a) {
    _orientationInParent = a;
    _parentFrame.updR() = ModelXml::bodyFixedXYZ(a);
}

void Joint::setLocation(const SimTK::Vec3& p) {
    _location = p;
    _childFrame.updP() = p;
}

void Joint::setOrientation(const SimTK::Vec3& a) {
    _orientation = a;
    _childFrame.updR() = ModelXml::bodyFixedXYZ(a);
}

void Joint::setParentFrame(const SimTK::Transform& X_PF) {
    _parentFrame = X_PF;
    _locationInParent = X_PF.p();
    // The angles are recovered from the rotation matrix. Where the second angle is ±90° the split
    // between the first and third is not unique, so they may differ from angles set earlier though
    // the rotation is the same.
    _orientationInParent = X_PF.R().convertRotationToBodyFixedXYZ();
}

void Joint::setChildFrame(const SimTK::Transform& X_BM) {
    _childFrame = X_BM;
    _location = X_BM.p();
    _orientation = X_BM.R().convertRotationToBodyFixedXYZ();
}

Coordinate::MotionType Joint::coordinateMotionType(int) const { return Coordinate::Rotational; }

std::string Joint::defaultCoordinateName(int index) const {
    return getName() + "_coord_" + std::to_string(index);
}

// Const because addToSystem is const; it changes the coordinate, not the joint's own fields. The
// index counts within the one mobilizer, not across the whole system, and k must be a valid
// position in the set.
void Joint::placeCoordinate(int k, SimTK::MobilizedBodyIndex body, int mobilizerQIndex) const {
    Coordinate& c = _coordinateSet.get(k);
    c._bodyIndex = body;
    c._mobilizerQIndex = mobilizerQIndex;
}

void Joint::readJointProperties(const pugi::xml_node&, const std::string&) {}

// The order matters: the name comes first because messages use it, the format flags decide which
// elements are read next, and the coordinates must exist before the type's own properties refer to
// them.
void Joint::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    using namespace ModelXml;
    setName(element.attribute("name").value());
    const std::string w = where();
    // One socket is enough to mark the current format, and the connectors are then ignored.
    _currentFormat = !child(element, "socket_parent_frame").empty() || !child(element, "socket_child_frame").empty();
    _parentFrameSocket = readString(element, "socket_parent_frame");
    _childFrameSocket = readString(element, "socket_child_frame");
    _parentName = readString(element, "parent_body");
    // readConnectors takes a slot that is already filled as a second naming, so a name left from
    // an earlier read has to go. A parent_body element standing beside the connectors is rejected
    // for the same reason.
    _childName.clear();
    _connectorFormat = !_currentFormat && !child(element, "connectors").empty();
    if (_connectorFormat) readConnectors(child(element, "connectors"), fileName);
    // The connector form names the child's frame as the parent's: "..._in_child".
    const char* location = _connectorFormat ? "location_in_child" : "location";
    const char* orientation = _connectorFormat ? "orientation_in_child" : "orientation";
    setLocationInParent(readVec3(element, "location_in_parent", SimTK::Vec3(0), w, fileName));
    setOrientationInParent(readVec3(element, "orientation_in_parent", SimTK::Vec3(0), w, fileName));
    setLocation(readVec3(element, location, SimTK::Vec3(0), w, fileName));
    setOrientation(readVec3(element, orientation, SimTK::Vec3(0), w, fileName));
    _reverse = readBool(element, "reverse", false, w, fileName);

    // Drops coordinates from an earlier read, which would otherwise count towards the required
    // number.
    _coordinateSet.clearAndDestroy();
    if (_currentFormat) {
        pugi::xml_node list = child(element, "coordinates");
        if (!list.empty()) readCoordinates(list, fileName);
    } else {
        pugi::xml_node set = child(element, "CoordinateSet");
        if (!set.empty()) readCoordinates(child(set, "objects"), fileName);
    }
    // A CustomJoint may reorder its coordinates in this call, so positions in the set are not
    // final before it returns.
    readJointProperties(element, fileName);

    const int required = getRequiredNumCoordinates();
    // A negative number means that the type takes as many coordinates as were read. Otherwise too
    // many is an error and too few are filled up: a gimbal joint named hip that lists one
    // coordinate gains hip_coord_1 and hip_coord_2.
    if (required >= 0) {
        if (_coordinateSet.getSize() > required)
            throw Exception(errorPrefix("Joint.readFromXml", fileName, w) + " has " +
                            std::to_string(_coordinateSet.getSize()) + " coordinates; a " + getType() +
                            " has " + std::to_string(required) + ".");
        for (int i = _coordinateSet.getSize(); i < required; ++i)
            addCoordinate(new Coordinate(defaultCoordinateName(i)));
    }
    // Runs after the filling, so that generated names are compared as well. Coordinates are looked
    // up by name, and a repeated name would make one of them unreachable that way.
    for (int i = 0; i < _coordinateSet.getSize(); ++i)
        for (int j = 0; j < i; ++j)
            if (_coordinateSet.get(i).getName() == _coordinateSet.get(j).getName())
                throw Exception(errorPrefix("Joint.readFromXml", fileName, w) + " declares coordinate \"" +
                                _coordinateSet.get(i).getName() + "\" twice.");
    // A CustomJoint's axes decide its motion types as it reads them.
    if (_currentFormat && required >= 0)
        for (int i = 0; i < _coordinateSet.getSize(); ++i) _coordinateSet.get(i).setMotionType(coordinateMotionType(i));
}

// Expects both name slots to be empty unless parent_body was read, and fills them in whichever
// order the connectors come.
void Joint::readConnectors(const pugi::xml_node& list, const std::string& fileName) {
    using namespace ModelXml;
    const std::string prefix = errorPrefix("Joint.readFromXml", fileName, where());
    for (const pugi::xml_node& e : children(list)) {
        const std::string role = e.attribute("name").value();
        if (tagOf(e) != "Connector_PhysicalFrame_" || (role != "parent_body" && role != "child_body"))
            throw Exception(prefix + ": <" + e.name() + " name=\"" + role +
                            "\"> in its connectors is not a Connector_PhysicalFrame_ named parent_body or child_body.");
        // The connectee is a body of the model, by its name, or by the name seen from the joint
        // ("../ground").
        std::string name = readString(e, "connectee_name");
        while (name.compare(0, 3, "../") == 0) name.erase(0, 3);
        if (name.empty() || name.find('/') != std::string::npos)
            throw Exception(prefix + ": its " + role + " connector names \"" + readString(e, "connectee_name") +
                            "\", which is no body name.");
        std::string& slot = role == "parent_body" ? _parentName : _childName;
        if (!slot.empty())
            throw Exception(prefix + ": its connectors name the " + role + " twice.");
        slot = name;
    }
    // Both bodies are needed; when neither is named the message mentions the parent.
    if (_parentName.empty() || _childName.empty())
        throw Exception(prefix + ": its connectors name no " + (_parentName.empty() ? "parent_body" : "child_body") + ".");
}

void Joint::readCoordinates(const pugi::xml_node& list, const std::string& fileName) {
    using namespace ModelXml;
    // A CoordinateSet without an objects element ends here with no coordinates, and readFromXml
    // then supplies the defaults where the type has a fixed number.
    if (list.empty()) return;
    for (const pugi::xml_node& e : children(list)) {
        if (tagOf(e) != "Coordinate")
            throw Exception(errorPrefix("Joint.readFromXml", fileName, where()) + ": <" + e.name() +
                            "> in its " + (_currentFormat ? "coordinates" : "CoordinateSet") + " is not a Coordinate.");
        auto* c = new Coordinate();
        // Added before it is read, so the set already owns it if reading throws, and its joint
        // pointer is set during the read.
        addCoordinate(c);
        c->readFromXml(e, fileName);
    }
}

// The caller owns the returned joint.
Joint* Joint::makeJointFromElement(const pugi::xml_node& element, const std::string& fileName) {
    // Built once, on the first call. A new joint type can be read from a file only after it has an
    // entry here, and its key must equal the element's tag exactly.
    static const std::map<std::string, std::function<Joint*()>> makers = {
        {"CustomJoint", [] { return new CustomJoint(); }},
        {"PinJoint", [] { return new PinJoint(); }},
        {"WeldJoint", [] { return new WeldJoint(); }},
        {"BallJoint", [] { return new BallJoint(); }},
        {"FreeJoint", [] { return new FreeJoint(); }},
        {"SliderJoint", [] { return new SliderJoint(); }},
        {"UniversalJoint", [] { return new UniversalJoint(); }},
        {"PlanarJoint", [] { return new PlanarJoint(); }},
        {"GimbalJoint", [] { return new GimbalJoint(); }},
    };
    const std::string tag = element.name();
    const auto it = makers.find(tag);
    if (it == makers.end())
        throw Exception("Joint.makeJointFromElement: ERROR- file \"" + fileName + "\": unknown joint type <" +
                        tag + "> (joint \"" + element.attribute("name").value() + "\").");
    // Held by a smart pointer so that an exception while reading frees the half-read joint;
    // ownership passes on only after the read succeeds.
    std::unique_ptr<Joint> joint(it->second());
    joint->readFromXml(element, fileName);
    return joint.release();
}

}  // namespace OpenSim
