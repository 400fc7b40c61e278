#ifndef OPENSIM_BODY_H_
#define OPENSIM_BODY_H_
/** @file
 * Body: a rigid body of a model, with its mass properties and the joint that connects it to
 * its parent.
 *
 * The file gives the mass, the mass centre in the body frame and the inertia about the mass
 * centre in body axes; getMassProperties() shifts the inertia to the body origin, as Simbody
 * takes it. Every body but ground owns the one joint that connects it (the child) to its
 * parent. After Model::initSystem the body knows its mobilized body in the system.
 */
#include <Simbody.h>

#include <memory>
#include <string>

#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Joint;

class Body : public Object {
public:
    explicit Body(const std::string& name = "", double mass = 0.0,
                  const SimTK::Vec3& massCenter = SimTK::Vec3(0),
                  const SimTK::Vec3& inertiaMoments = SimTK::Vec3(0),
                  const SimTK::Vec3& inertiaProducts = SimTK::Vec3(0));
    Body(const Body& other);
    Body& operator=(const Body& other);
    ~Body() override;
    Object* copy() const override { return new Body(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads mass, mass_center, inertia_xx … inertia_yz (or, in the current generation,
     * `inertia` as one 6-vector xx yy zz xy xz yz) and the body's joint from a `<Body>` element
     * (the current generation keeps joints apart); a bad value or an unknown joint type is an
     * Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    double getMass() const { return _mass; }
    void setMass(double mass) { _mass = mass; }
    const SimTK::Vec3& getMassCenter() const { return _massCenter; }
    void setMassCenter(const SimTK::Vec3& massCenter) { _massCenter = massCenter; }
    /** Inertia about the mass centre: moments (xx, yy, zz) and products (xy, xz, yz). */
    const SimTK::Vec3& getInertiaMoments() const { return _inertiaMoments; }
    const SimTK::Vec3& getInertiaProducts() const { return _inertiaProducts; }
    void setInertia(const SimTK::Vec3& moments, const SimTK::Vec3& products);
    /** Mass, mass centre and inertia about the body origin (Simbody's convention). */
    SimTK::MassProperties getMassProperties() const;

    /** Where the central moments break the triangle inequality that the moments of every
     * rigid body keep (each at most the sum of the other two), if they do: the moment that
     * exceeds the sum of the others (0 xx, 1 yy, 2 zz; -1 when none does) and by how much.
     * Moments that are not negative break at most one of the three. */
    struct TriangleBreach {
        int exceeding = -1;
        double excess = 0;
        explicit operator bool() const { return exceeding >= 0; }
    };
    TriangleBreach findTriangleBreach() const;
    /** The breach in words: the body, its moments, the inequality and the changes of one
     * moment that mend it. */
    std::string describeTriangleBreach(const TriangleBreach& breach) const;
    /** As getMassProperties, with other central moments (and the body's products). */
    SimTK::MassProperties massPropertiesWithMoments(const SimTK::Vec3& centralMoments) const;

    bool hasJoint() const { return _joint != nullptr; }
    /** The joint to the parent; a body without one (ground) is an Exception. */
    const Joint& getJoint() const;
    Joint& updJoint();
    /** Takes the joint over (null removes it). */
    void setJoint(Joint* joint);

    /** The body's mobilized body in the built system (Ground's index for ground). */
    SimTK::MobilizedBodyIndex getIndex() const { return _index; }

private:
    friend class Model;
    /** An Exception, led by prefix, when a moment of inertia is negative or a value of the
     * mass properties is not finite. */
    void checkInertia(const std::string& prefix) const;
    double _mass;
    SimTK::Vec3 _massCenter;
    SimTK::Vec3 _inertiaMoments;
    SimTK::Vec3 _inertiaProducts;
    std::unique_ptr<Joint> _joint;
    SimTK::MobilizedBodyIndex _index;
};

}  // namespace OpenSim
#endif
