#ifndef OPENSIM_COORDINATE_H_
#define OPENSIM_COORDINATE_H_
/** @file
 * Coordinate: one generalized coordinate of a model, as its joint declares it.
 *
 * A coordinate is read from a joint's CoordinateSet in a model file: its motion type, default
 * value and speed, range, and the clamped and locked flags. When the model builds its multibody
 * system, the joint tells each of its coordinates which mobilizer holds it and where; from then
 * on the coordinate reads and writes its value and speed in any state of that system. Coordinate
 * k of the model's coordinate set is entry k of the state's q and u.
 */
#include <Simbody.h>

#include <string>

#include "OpenSim/Common/Object.h"

namespace OpenSim {

class Joint;
class Model;

class Coordinate : public Object {
public:
    /** What the coordinate measures: an angle (rad), a displacement (m), or a mix. */
    enum MotionType { Rotational, Translational, Coupled };

    explicit Coordinate(const std::string& name = "", MotionType motionType = Rotational,
                        double defaultValue = 0.0, double rangeMin = -999999.9,
                        double rangeMax = 999999.9);
    Object* copy() const override { return new Coordinate(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads name, motion_type, default_value, default_speed_value, range, clamped and locked
     * from a `<Coordinate>` element; a bad value is an Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;

    MotionType getMotionType() const { return _motionType; }
    void setMotionType(MotionType motionType) { _motionType = motionType; }
    /** "rotational", "translational" or "coupled" (any case; empty means rotational);
     * other text is an Exception. */
    static MotionType parseMotionType(const std::string& text);

    /** The name of the coordinate's generalized speed: the coordinate name + "_u". */
    std::string getSpeedName() const { return getName() + "_u"; }

    double getDefaultValue() const { return _defaultValue; }
    void setDefaultValue(double value) { _defaultValue = value; }
    double getDefaultSpeedValue() const { return _defaultSpeedValue; }
    void setDefaultSpeedValue(double value) { _defaultSpeedValue = value; }
    double getRangeMin() const { return _rangeMin; }
    double getRangeMax() const { return _rangeMax; }
    /** A maximum below the minimum is an Exception. */
    void setRange(double rangeMin, double rangeMax);
    bool getClamped() const { return _clamped; }
    void setClamped(bool clamped) { _clamped = clamped; }
    bool getLocked() const { return _locked; }
    /** A locked coordinate is held at its default value (pulled into range) by a constraint of
     * the multibody system, so it has no speed or acceleration there; the flag takes effect at
     * the next Model::initSystem. */
    void setLocked(bool locked) { _locked = locked; }

    /** The joint that declares this coordinate (null for a free-standing coordinate). */
    const Joint* getJoint() const { return _joint; }

    // -- In a built system (after Model::initSystem) ------------------------------------------

    /** True once a model has built its system with this coordinate in it. */
    bool isBuilt() const { return _model != nullptr; }
    /** The mobilized body whose mobilizer holds this coordinate. */
    SimTK::MobilizedBodyIndex getBodyIndex() const { return _bodyIndex; }
    /** The index of this coordinate among its mobilizer's q. */
    int getMobilizerQIndex() const { return _mobilizerQIndex; }
    /** The index of this coordinate in the state's q (-1 where the joint's rotation uses
     * quaternions: there q has no entry per coordinate). */
    int getStateIndex() const { return _stateIndex; }
    /** The index of this coordinate's speed in the state's u. */
    int getSpeedIndex() const { return _speedIndex; }

    double getValue(const SimTK::State& s) const;
    /** Sets q; a clamped coordinate takes the value pulled into its range. A locked
     * coordinate refuses a different value with a warning. With enforceConstraints, a model
     * with constraints then assembles the state around this coordinate (Model::assemble with
     * this coordinate and the default weight), moving the coordinates coupled to it. */
    void setValue(SimTK::State& s, double value, bool enforceConstraints = true) const;
    double getSpeedValue(const SimTK::State& s) const;
    void setSpeedValue(SimTK::State& s, double value) const;
    /** The generalized acceleration (state's udot; needs Stage::Acceleration or a set udot). */
    double getAccelerationValue(const SimTK::State& s) const;

    /** The default value pulled into the range (what a new system starts from). */
    double getClampedDefaultValue() const;

private:
    friend class Joint;
    friend class Model;
    void checkBuilt(const char* operation) const;
    void checkHasQ(const char* operation) const;

    MotionType _motionType;
    double _defaultValue;
    double _defaultSpeedValue = 0.0;
    double _rangeMin;
    double _rangeMax;
    bool _clamped = false;
    bool _locked = false;

    const Joint* _joint = nullptr;
    const Model* _model = nullptr;
    SimTK::MobilizedBodyIndex _bodyIndex;
    int _mobilizerQIndex = -1;
    int _stateIndex = -1;
    int _speedIndex = -1;
};

}  // namespace OpenSim
#endif
