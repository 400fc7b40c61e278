#include "OpenSim/Simulation/SimbodyEngine/Body.h"

#include <algorithm>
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
        setJoint(other._joint ? static_cast<Joint*>(other._joint->copy()) : nullptr);
    }
    return *this;
}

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

void Body::checkInertia(const std::string& prefix) const {
    // Simbody refuses such a body when the system is built, without saying which body it is. Its
    // slop: a few digits less than a double holds, relative to the moments' size.
    const SimTK::Vec3& d = _inertiaMoments;
    const double slop = std::max(d[0] + d[1] + d[2], 1.0) * SimTK::NTraits<double>::getSignificant();
    const char* names[3] = {"Ixx", "Iyy", "Izz"};
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        if (d[a] + d[b] + slop >= d[k]) continue;
        std::ostringstream text;
        text.precision(8);
        text << prefix << ": the moments of inertia Ixx = " << d[0] << ", Iyy = " << d[1] << ", Izz = " << d[2]
             << " (kg m^2, about the mass centre) break the triangle inequality that the moments of every rigid "
                "body keep: "
             << names[k] << " = " << d[k] << " exceeds " << names[std::min(a, b)] << " + " << names[std::max(a, b)]
             << " = " << d[a] + d[b] << ".";
        throw Exception(text.str());
    }
}

void Body::setInertia(const SimTK::Vec3& moments, const SimTK::Vec3& products) {
    _inertiaMoments = moments;
    _inertiaProducts = products;
}

SimTK::MassProperties Body::getMassProperties() const {
    // The file's inertia is about the mass centre; Simbody wants it about the body origin
    // (parallel axes: I_o = I_c + m (|c|^2 1 - c c^T)).
    const SimTK::Vec3& c = _massCenter;
    const double m = _mass;
    const SimTK::Vec3 moments(_inertiaMoments[0] + m * (c[1] * c[1] + c[2] * c[2]),
                              _inertiaMoments[1] + m * (c[0] * c[0] + c[2] * c[2]),
                              _inertiaMoments[2] + m * (c[0] * c[0] + c[1] * c[1]));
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

void Body::setJoint(Joint* joint) {
    _joint.reset(joint);
    if (_joint) _joint->_body = this;
}

}  // namespace OpenSim
