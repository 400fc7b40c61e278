/*
 * Holds a rigid body's mass properties and owns its joint. readFromXml fills both from an element
 * and passes the moments through checkInertia, which throws; the triangle inequality is not tested
 * there but reported by findTriangleBreach and worded by describeTriangleBreach, so a breach alone
 * stops nothing here. The inertia is stored about the mass centre and shifted to the body origin
 * on each call of massPropertiesWithMoments. Joints are attached through setJoint, which keeps the
 * joint's pointer back to its body right.
 */
#include "OpenSim/Simulation/SimbodyEngine/Body.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"

namespace OpenSim {

Body::Body(const std::string& name, double mass, const SimTK::Vec3& massCenter,
           const SimTK::Vec3& inertiaMoments, const SimTK::Vec3& inertiaProducts)
    : _mass(mass), _massCenter(massCenter), _inertiaMoments(inertiaMoments), _inertiaProducts(inertiaProducts) {
    setType("Body");
    setName(name);
}

Body::Body(const Body& other)
    : Object(other), _mass(other._mass), _massCenter(other._massCenter),
      _inertiaMoments(other._inertiaMoments), _inertiaProducts(other._inertiaProducts), _index(other._index) {
    // The joint is owned by one body, so the copy gets its own; setJoint points it at this body,
    // not at other.
    if (other._joint) setJoint(static_cast<Joint*>(other._joint->copy()));
}

Body& Body::operator=(const Body& other) {
    if (this != &other) {
        Object::operator=(other);
        _mass = other._mass;
        _massCenter = other._massCenter;
        _inertiaMoments = other._inertiaMoments;
        _inertiaProducts = other._inertiaProducts;
        _index = other._index;
        // The copy is made before setJoint deletes the joint held so far; a source without a joint
        // clears this one's.
        setJoint(other._joint ? static_cast<Joint*>(other._joint->copy()) : nullptr);
    }
    return *this;
}

// Defined here because the header only forward-declares Joint, and deleting it through unique_ptr
// needs the complete type.
Body::~Body() = default;

bool Body::isKindOf(const char* type) const {
    return (type && std::string(type) == "Body") || Object::isKindOf(type);
}

void Body::readFromXml(const pugi::xml_node& element, const std::string& fileName) {
    using namespace ModelXml;
    setName(element.attribute("name").value());
    const std::string where = "Body \"" + getName() + "\"";
    _mass = readDouble(element, "mass", 0.0, where, fileName);
    if (_mass < 0)
        throw Exception(errorPrefix("Body.readFromXml", fileName, where) + ": the mass is negative.");
    _massCenter = readVec3(element, "mass_center", SimTK::Vec3(0), where, fileName);
    // The element's presence decides, not its content: an empty <inertia> throws for holding 0
    // numbers and does not fall back to inertia_xx and the others.
    if (!child(element, "inertia").empty()) {
        // The current generation: one 6-vector, xx yy zz xy xz yz.
        const std::vector<double> inertia = readNumbers(element, "inertia", where, fileName);
        if (inertia.size() != 6)
            throw Exception(errorPrefix("Body.readFromXml", fileName, where) + ": <inertia> holds " +
                            std::to_string(inertia.size()) + " numbers where six (xx yy zz xy xz yz) are expected.");
        _inertiaMoments = SimTK::Vec3(inertia[0], inertia[1], inertia[2]);
        _inertiaProducts = SimTK::Vec3(inertia[3], inertia[4], inertia[5]);
    } else {
        _inertiaMoments = SimTK::Vec3(readDouble(element, "inertia_xx", 0.0, where, fileName),
                                      readDouble(element, "inertia_yy", 0.0, where, fileName),
                                      readDouble(element, "inertia_zz", 0.0, where, fileName));
        _inertiaProducts = SimTK::Vec3(readDouble(element, "inertia_xy", 0.0, where, fileName),
                                       readDouble(element, "inertia_xz", 0.0, where, fileName),
                                       readDouble(element, "inertia_yz", 0.0, where, fileName));
    }
    checkInertia(errorPrefix("Body.readFromXml", fileName, where));
    // Drops a joint left from an earlier read, so an element with no <Joint>, or an empty one,
    // leaves the body without a joint.
    setJoint(nullptr);
    pugi::xml_node jointWrapper = child(element, "Joint");
    if (!jointWrapper.empty()) {
        const std::vector<pugi::xml_node> joints = children(jointWrapper);
        if (joints.size() > 1)
            throw Exception(errorPrefix("Body.readFromXml", fileName, where) +
                            ": <Joint> holds more than one joint.");
        if (joints.size() == 1) setJoint(Joint::makeJointFromElement(joints[0], fileName));
    }
}

// The values readFromXml passes on are already finite, so on that path just the sign of a moment
// can fail. With the tolerance -1e-15 passes, while -0.01 throws and is named with its axis.
void Body::checkInertia(const std::string& prefix) const {
    const char* names[3] = {"Ixx", "Iyy", "Izz"};
    for (int k = 0; k < 3; ++k) {
        // A moment below zero, beyond the rounding that Simbody allows for too, is no real body's.
        if (std::isfinite(_inertiaMoments[k]) && _inertiaMoments[k] >= -SimTK::SignificantReal) continue;
        std::ostringstream text;
        text.precision(8);
        text << prefix << ": the moment of inertia " << names[k] << " = " << _inertiaMoments[k]
             << (std::isfinite(_inertiaMoments[k]) ? " is negative." : " is not a finite number.");
        throw Exception(text.str());
    }
    // One index walks two vectors here: the products xy, xz, yz and the mass centre's x, y, z.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(_inertiaProducts[k]) || !std::isfinite(_massCenter[k]))
            throw Exception(prefix + ": its mass centre or products of inertia are not finite numbers.");
}

Body::TriangleBreach Body::findTriangleBreach() const {
    // Simbody's slop for the inequality is wider (it allows for rotated inertias): a few digits
    // less than a double holds, relative to the moments' size, counts as rounding here.
    const SimTK::Vec3& d = _inertiaMoments;
    // The floor of 1 makes the slop absolute when the moments sum to less than that; above it the
    // slop grows with the sum.
    const double slop = std::max(d[0] + d[1] + d[2], 1.0) * SimTK::NTraits<double>::getSignificant();
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        // Moments (1, 2, 4) pass for k = 0 and k = 1; at k = 2, 1 + 2 is less than 4, giving
        // exceeding = 2 and excess = 1.
        if (d[a] + d[b] + slop < d[k]) return TriangleBreach{k, d[k] - (d[a] + d[b])};
    }
    // The default has exceeding = -1, so it tests false.
    return TriangleBreach{};
}

// Needs a breach that tests true, since exceeding indexes names and the moments. For moments (1,
// 2, 4) the text offers Izz to 3, Ixx to 2 or Iyy to 3; each of these alone brings the inequality
// to equality.
std::string Body::describeTriangleBreach(const TriangleBreach& breach) const {
    const char* names[3] = {"Ixx", "Iyy", "Izz"};
    const SimTK::Vec3& d = _inertiaMoments;
    // min and max put the other two in axis order, so a breach by Iyy reads Ixx + Izz and not Izz
    // + Ixx.
    const int k = breach.exceeding, a = std::min((k + 1) % 3, (k + 2) % 3), b = std::max((k + 1) % 3, (k + 2) % 3);
    std::ostringstream text;
    text.precision(8);
    text << "body \"" << getName() << "\": the moments of inertia Ixx = " << d[0] << ", Iyy = " << d[1]
         << ", Izz = " << d[2] << " (kg m^2, about the mass centre) break the triangle inequality " << names[k]
         << " <= " << names[a] << " + " << names[b] << ": " << names[k] << " exceeds " << names[a] << " + " << names[b]
         << " = " << d[a] + d[b] << " by " << breach.excess << ". Changing one moment by " << breach.excess
         << " mends it (" << names[k] << " to " << d[a] + d[b] << ", or " << names[a] << " to " << d[a] + breach.excess
         << ", or " << names[b] << " to " << d[b] + breach.excess << "); the results use the moments as the file gives them.";
    return text.str();
}

// Stores the values as given; the checks made by readFromXml are not repeated.
void Body::setInertia(const SimTK::Vec3& moments, const SimTK::Vec3& products) {
    _inertiaMoments = moments;
    _inertiaProducts = products;
}

SimTK::MassProperties Body::getMassProperties() const { return massPropertiesWithMoments(_inertiaMoments); }

SimTK::MassProperties Body::massPropertiesWithMoments(const SimTK::Vec3& centralMoments) const {
    // The file's inertia is about the mass centre; Simbody wants it about the body origin
    // (parallel axes: I_o = I_c + m (|c|^2 1 - c c^T)).
    const SimTK::Vec3& c = _massCenter;
    const double m = _mass;
    // With m = 2 and c = (1, 2, 0) the moments grow by 8, 2 and 10, and the product xy falls by 4
    // while xz and yz stay. The products take the minus sign of -m c c^T.
    const SimTK::Vec3 moments(centralMoments[0] + m * (c[1] * c[1] + c[2] * c[2]),
                              centralMoments[1] + m * (c[0] * c[0] + c[2] * c[2]),
                              centralMoments[2] + m * (c[0] * c[0] + c[1] * c[1]));
    const SimTK::Vec3 products(_inertiaProducts[0] - m * c[0] * c[1], _inertiaProducts[1] - m * c[0] * c[2],
                               _inertiaProducts[2] - m * c[1] * c[2]);
    return SimTK::MassProperties(m, c, SimTK::Inertia(moments, products));
}

const Joint& Body::getJoint() const {
    if (!_joint) throw Exception("Body.getJoint: ERROR- body \"" + getName() + "\" has no joint.");
    return *_joint;
}

Joint& Body::updJoint() {
    if (!_joint) throw Exception("Body.updJoint: ERROR- body \"" + getName() + "\" has no joint.");
    return *_joint;
}

// The joint must be allocated with new and have no other owner, as reset deletes it later and
// deletes the previous one now. It must not be the joint already held, which reset would delete
// before the next line uses it.
void Body::setJoint(Joint* joint) {
    _joint.reset(joint);
    if (_joint) _joint->_body = this;
}

}  // namespace OpenSim
