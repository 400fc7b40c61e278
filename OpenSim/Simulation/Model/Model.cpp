/*
 * Reads a model file into sets of bodies, joints, coordinates, forces and constraints, then builds
 * a Simbody system from them and keeps a working state for it. Reading creates the bodies, ties
 * joints and constraints to them by resolving frame paths, and orders the joints so that parents
 * precede children. That order carries over into the system build and the numbering of
 * coordinates. initSystem must run before the subsystems or the working state are asked for, and
 * running it again replaces them. Assembly first solves couplers and locks in closed form and
 * searches numerically for what is left.
 */
#include "OpenSim/Simulation/Model/Model.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/Messages.h"
#include "OpenSim/Common/Function.h"
#include "OpenSim/Common/XmlFile.h"
#include "OpenSim/Simulation/Model/ExternalLoads.h"
#include "OpenSim/Simulation/Model/ModelFrames.h"
#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/Model/Muscle.h"
#include "OpenSim/Simulation/SimbodyEngine/CoordinateCouplerConstraint.h"
#include "OpenSim/Simulation/SimbodyEngine/Joint.h"
#include "OpenSim/Simulation/SimbodyEngine/PointOnLineConstraint.h"

namespace OpenSim {

namespace {

// Keeps the auxiliary states of the muscles in the system's Z, in force-set order; applies
// no force.
class AuxiliaryStates : public SimTK::Force::Custom::Implementation {
public:
    // The defaults are copied, so the caller's vector may go away before the topology is realized.
    AuxiliaryStates(SimTK::SubsystemIndex subsystem, const SimTK::Vector& defaults)
        : _subsystem(subsystem), _defaults(defaults) {}
    void calcForce(const SimTK::State&, SimTK::Vector_<SimTK::SpatialVec>&, SimTK::Vector_<SimTK::Vec3>&,
                   SimTK::Vector&) const override {}
    SimTK::Real calcPotentialEnergy(const SimTK::State&) const override { return 0; }
    // The states come into being here, when Simbody realizes the topology, so the element must be
    // in the force subsystem before that. The index returned by allocateZ counts within this
    // subsystem.
    void realizeTopology(SimTK::State& s) const override { _first = s.allocateZ(_subsystem, _defaults); }
    /** Index of the first of these states in Y (needs Stage::Model). */
    int firstYIndex(const SimTK::State& s) const {
        // Adds up three offsets: where Z begins in Y, where this subsystem's part begins in Z, and
        // where these states begin in that part. With 10 q and 10 u, and no other Z before them,
        // the result is 20 + 0 + 0 = 20.
        return s.getZStart() + s.getZStart(_subsystem) + _first;
    }

private:
    SimTK::SubsystemIndex _subsystem;
    SimTK::Vector _defaults;
    // Mutable because Simbody's realizeTopology is const, yet the index is known only once the
    // states are allocated.
    mutable SimTK::ZIndex _first;
};

// In m/s^2 with Y pointing up; used by a model without a file and as the default when a file's
// gravity is read.
const SimTK::Vec3 StandardGravity(0, -9.80665, 0);

// The newest generation of model files read here (Version 4.5).
const long NewestVersion = 40500;

// Constraint errors left after assembly and speed projection: far below what inverse dynamics
// of recorded motion can resolve.
const double AssemblyAccuracy = 1e-10;

}  // namespace

// A model made without a file starts with the ground body alone, which linkBodiesAndJoints and
// addBodiesToSystem look up by name.
Model::Model() : _gravity(StandardGravity), _analysisSet(this) {
    setType("Model");
    _bodySet.append(new Body("ground"));
    // The joints listed here hang on their bodies and the coordinates on their joints, so these
    // two sets must not delete them; doing so would free the same objects twice.
    _jointSet.setMemoryOwner(false);
    _coordinateSet.setMemoryOwner(false);
    _simbodyEngine.setModel(*this);
}

// Adds no ground itself: whether the ground has to be created or is listed among the file's bodies
// is decided in readFile.
Model::Model(const std::string& fileName) : _fileName(fileName), _gravity(StandardGravity), _analysisSet(this) {
    setType("Model");
    _jointSet.setMemoryOwner(false);
    _coordinateSet.setMemoryOwner(false);
    _simbodyEngine.setModel(*this);
    OPENSIM_RETHROW_AS("Model: ERROR- reading model file \"" + fileName + "\"", readFile(fileName));
}

// The subsystem handles were made on the system, so they are released before it. buildSystem tears
// down in the same order.
Model::~Model() {
    _forces.reset();
    _matter.reset();
    _system.reset();
}

Object* Model::copy() const {
    throw Exception("Model.copy: ERROR- models are not copied; read the model file again instead.");
}

bool Model::isKindOf(const char* type) const {
    return (type && std::string(type) == "Model") || Object::isKindOf(type);
}

// Keeps the trailing separator so that a file name can be appended directly: "data/leg.osim" gives
// "data/", and a bare "leg.osim" gives an empty string. Both kinds of slash count, whichever comes
// last.
std::string Model::getFilePath() const {
    const std::size_t slash = _fileName.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : _fileName.substr(0, slash + 1);
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

void Model::readFile(const std::string& fileName) {
    using namespace ModelXml;
    const XmlFile doc(fileName, "model file", "Model");
    const pugi::xml_node root = doc.root();
    // The Model element may be the root itself or a child of a wrapping document element. The
    // Version is read from the root in either case, the name from the Model element.
    const pugi::xml_node model = tagOf(root) == "Model" ? root : child(root, "Model");
    if (model.empty())
        throw Exception("Model: ERROR- file \"" + fileName + "\" holds no <Model> element.");
    setName(model.attribute("name").value());
    // Functions are read as settings objects are, which warn of their own repeated elements.
    // A model repeats few tags: each is looked up once (the names are the document's, alive
    // while it is walked).
    std::unordered_map<std::string_view, bool> functionTags;
    warnOfRepeatedSettings(model, fileName, "Model", [&](const pugi::xml_node& element) {
        const std::string_view tag(element.name());
        const auto known = functionTags.find(tag);
        if (known != functionTags.end()) return known->second;
        const bool isFunction =
            dynamic_cast<const Function*>(Object::getDefaultInstanceOfType(std::string(tag))) != nullptr;
        functionTags.emplace(tag, isFunction);
        return isFunction;
    });
    const std::string where = "Model \"" + getName() + "\"";
    // A file without a Version is accepted as it is; its generation is judged below from the
    // elements it holds.
    if (root.attribute("Version")) {
        // As for settings files: a Version that is no whole number names no generation at all.
        const std::string version = IO::Trim(root.attribute("Version").value());
        long v = 0;
        const char* end = version.data() + version.size();
        // The number must use up the whole trimmed text: "40500" passes, "4.5" stops at the point
        // and is refused, and a number too large for a long comes back as an error code.
        const auto parsed = std::from_chars(version.data(), end, v);
        if (version.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            throw Exception("Model: ERROR- model file \"" + fileName + "\": the Version \"" + version + "\" of <" +
                            std::string(root.name()) + "> is not a whole number.");
        if (v > NewestVersion)
            throw Exception("Model: ERROR- model file \"" + fileName + "\" is of Version " + version +
                            "; the newest Version this layer reads is " + std::to_string(NewestVersion) + ".");
    }
    _gravity = readVec3(model, "gravity", StandardGravity, where, fileName);

    // The current generation keeps its ground and its joints apart from the bodies.
    const bool currentFormat = !child(model, "Ground").empty() || !child(model, "JointSet").empty();
    // Files of Version 30501 may still list their ground in the BodySet.
    bool groundListed = false;
    // Looks ahead for a listed ground before any body is appended, so that a ground created here
    // takes the first place in the set.
    for (const pugi::xml_node& e : setObjects(child(model, "BodySet")))
        groundListed = groundListed || std::string(e.attribute("name").value()) == "ground";
    // A Ground element leads to a created ground body, and so does a current file that mentions no
    // ground at all. A current file with its ground in the BodySet gets it from the loop below. An
    // older file gets none here, and linkBodiesAndJoints refuses it if its BodySet lists none.
    if (currentFormat && (!child(model, "Ground").empty() || !groundListed)) _bodySet.append(new Body("ground"));
    for (const pugi::xml_node& e : setObjects(child(model, "BodySet"))) {
        if (tagOf(e) != "Body")
            throw Exception(errorPrefix("Model.readFile", fileName, where) + ": <" + e.name() +
                            "> in the BodySet is not a Body.");
        auto* body = new Body();
        // The set receives the body before it is read, so the body already has an owner if
        // readFromXml throws.
        _bodySet.append(body);
        body->readFromXml(e, fileName);
    }
    std::vector<Joint*> jointOrder;
    ModelFrames::FrameGraph frames(fileName);
    // For older files jointOrder stays empty, which tells linkBodiesAndJoints to follow the order
    // of the bodies instead.
    if (currentFormat) jointOrder = readJointSet(model, fileName, frames);
    for (const pugi::xml_node& e : setObjects(child(model, "ForceSet")))
        _forceSet.append(Force::makeForceFromElement(e, fileName));
    for (const pugi::xml_node& e : setObjects(child(model, "ConstraintSet")))
        _constraintSet.append(Constraint::makeConstraintFromElement(e, fileName));
    // Has to follow readJointSet, which fills the frame graph that the sockets are looked up in.
    // Older files have no such graph and pass null.
    resolveConstraintFrames(model, fileName, currentFormat ? &frames : nullptr);

    // linkBodiesAndJoints knows nothing of the file, so the file's name is put in front of its
    // message here.
    try {
        linkBodiesAndJoints(jointOrder);
    } catch (const Exception& e) {
        throw Exception("Model: ERROR- model file \"" + fileName + "\": " + e.getMessage());
    }
    reportForces();
}

namespace {
/** The name attribute of a set element, or def when it has none. */
std::string nameOfSet(const pugi::xml_node& set, const std::string& def) {
    // A missing set and a set with an empty name both fall back to the default, so paths can be
    // formed in either case.
    const std::string name = !set.empty() ? std::string(set.attribute("name").value()) : std::string();
    return name.empty() ? def : name;
}
}  // namespace

// Turns the socket paths of point-on-line constraints into a body name and the transform of the
// frame on that body, which the constraint needs when it is added to the system. Constraints of
// other types are passed over.
void Model::resolveConstraintFrames(const pugi::xml_node& model, const std::string& fileName,
                                    const ModelFrames::FrameGraph* frames) {
    using namespace ModelXml;
    const std::string setPath = "/" + nameOfSet(child(model, "ConstraintSet"), "constraintset");
    for (int i = 0; i < _constraintSet.getSize(); ++i) {
        auto* c = dynamic_cast<PointOnLineConstraint*>(&_constraintSet.get(i));
        // Without a line body socket the constraint keeps the bodies it has from reading.
        if (!c || c->getLineBodySocket().empty()) continue;
        const std::string what = "PointOnLineConstraint \"" + c->getName() + "\"";
        if (!frames)
            throw Exception(errorPrefix("Model.readFile", fileName, what) +
                            " names its bodies by socket_line_body and socket_follower_body, which only files of the "
                            "current generation (with a Ground element or a model-level JointSet) resolve.");
        // The path of the constraint itself, handed to resolve with each socket; a constraint
        // "track" in an unnamed set has "/constraintset/track".
        const std::string owner = setPath + "/" + c->getName();
        const ModelFrames::BodyFrame line = frames->resolve(owner, c->getLineBodySocket(), "the socket_line_body of " + what);
        const ModelFrames::BodyFrame follower =
            frames->resolve(owner, c->getFollowerBodySocket(), "the socket_follower_body of " + what);
        c->setBodies(line.body, line.X_BF, follower.body, follower.X_BF);
    }
}

// Works in two passes. The first enters the ground, the bodies, the joints and their component
// frames into the graph; the second resolves each joint's parent and child and hands the joint to
// its child body. One pass would not do, since a joint may refer to a frame that is entered later.
// The returned pointers are in file order and do not own the joints.
std::vector<Joint*> Model::readJointSet(const pugi::xml_node& model, const std::string& fileName,
                                        ModelFrames::FrameGraph& frames) {
    using namespace ModelXml;
    const auto setName = nameOfSet;
    const pugi::xml_node groundElement = child(model, "Ground");
    const std::string groundName = setName(groundElement, "ground");
    frames.addGround(groundName);
    if (!groundElement.empty()) frames.addComponents("/" + groundName, child(groundElement, "components"));
    const pugi::xml_node bodySet = child(model, "BodySet");
    const std::string bodySetName = setName(bodySet, "bodyset");
    for (const pugi::xml_node& e : setObjects(bodySet)) {
        const std::string name = e.attribute("name").value();
        frames.addBody(bodySetName, name);
        frames.addComponents("/" + bodySetName + "/" + name, child(e, "components"));
    }
    // Components directly under the model have paths that start at the root, hence the empty
    // prefix.
    frames.addComponents("", child(model, "components"));
    const pugi::xml_node componentSet = child(model, "ComponentSet");
    frames.addComponents("/" + setName(componentSet, "componentset"), child(componentSet, "objects"));

    const pugi::xml_node jointSet = child(model, "JointSet");
    const std::string jointSetName = setName(jointSet, "jointset");
    // Holds the joints until a body takes them over, so those not yet handed on are freed if a
    // later one is refused.
    std::vector<std::unique_ptr<Joint>> joints;
    for (const pugi::xml_node& e : setObjects(jointSet)) {
        // A joint's type and name are available only after it is read, and the graph needs both;
        // its own frames are then entered below its path, as in "/jointset/knee".
        joints.emplace_back(Joint::makeJointFromElement(e, fileName));
        frames.addJoint(jointSetName, joints.back()->getName(), joints.back()->getType());
        frames.addComponents("/" + jointSetName + "/" + joints.back()->getName(), child(e, "frames"));
    }
    std::vector<Joint*> order;
    for (std::unique_ptr<Joint>& joint : joints) {
        const std::string what = joint->getType() + " \"" + joint->getName() + "\"";
        const std::string jointPath = "/" + jointSetName + "/" + joint->getName();
        ModelFrames::BodyFrame parent, childFrame;
        // A joint refers to its bodies in one of two ways: by sockets that lead to frames, or by
        // connectors that name bodies directly. Both end as a body name and a transform, so the
        // checks below serve both.
        if (joint->isCurrentFormat()) {
            parent = frames.resolve(jointPath, joint->getParentFrameSocket(), "the socket_parent_frame of " + what);
            childFrame = frames.resolve(jointPath, joint->getChildFrameSocket(), "the socket_child_frame of " + what);
        } else if (joint->isConnectorFormat()) {
            // Bodies by name; the joint's frames are its own locations and orientations.
            auto body = [&](const std::string& name, const char* role) {
                // The ground may go by the name of its element or by "ground". Both become
                // "ground", the name under which the body set holds it and which the check on the
                // child frame compares with.
                if (name == groundName || name == "ground") return ModelFrames::BodyFrame{"ground", SimTK::Transform()};
                if (_bodySet.getIndex(name) < 0)
                    throw Exception(errorPrefix("Model.readFile", fileName, what) + ": its " + role +
                                    " connector names body \"" + name + "\", which the model does not have.");
                return ModelFrames::BodyFrame{name, SimTK::Transform()};
            };
            parent = body(joint->getParentName(), "parent_body");
            childFrame = body(joint->getChildName(), "child_body");
        } else {
            throw Exception(errorPrefix("Model.readFile", fileName, what) +
                            " names neither its frames (socket_parent_frame and socket_child_frame) nor its bodies "
                            "(the connectors parent_body and child_body of Version 30501).");
        }
        if (childFrame.body == "ground")
            throw Exception(errorPrefix("Model.readFile", fileName, what) +
                            ": its child frame is fixed to the ground; the ground can only be a parent.");
        // Compares the bodies and not the frames: two different frames on one body would still
        // join that body to itself.
        if (childFrame.body == parent.body)
            throw Exception(errorPrefix("Model.readFile", fileName, what) + ": its parent and child frames are both fixed to body \"" +
                            parent.body + "\".");
        Body& body = _bodySet.get(childFrame.body);
        // With one joint to each child body the joints form a tree, which is what
        // addBodiesToSystem builds. A second joint would otherwise replace the first in setJoint.
        if (body.hasJoint())
            throw Exception(errorPrefix("Model.readFile", fileName, what) + ": body \"" + childFrame.body +
                            "\" is already the child of " + body.getJoint().getType() + " \"" + body.getJoint().getName() +
                            "\"; a body has one joint to its parent.");
        joint->setParentName(parent.body);
        // Only sockets yield offsets to set. A connector joint has identity transforms here, and
        // writing them would wipe out the locations and orientations it read for itself.
        if (joint->isCurrentFormat()) {
            joint->setParentFrame(parent.X_BF);
            joint->setChildFrame(childFrame.X_BF);
        }
        // The pointer is noted before release, which leaves the unique_ptr empty.
        order.push_back(joint.get());
        body.setJoint(joint.release());
    }
    return order;
}

// Checks that the bodies form one tree rooted at the ground and fills the joint and coordinate
// sets in an order where parents come first. It places whatever has a placed parent and sweeps
// again until nothing is left. If the list is shank (parent thigh), thigh (parent ground), the
// first sweep skips shank and places thigh, and the second places shank.
void Model::linkBodiesAndJoints(const std::vector<Joint*>& jointOrder) {
    // Both sets are refilled from scratch, so a second call does not list a joint or coordinate
    // twice.
    _jointSet.setSize(0);
    _coordinateSet.setSize(0);
    const int ground = _bodySet.getIndex("ground");
    if (ground < 0)
        throw Exception("Model.linkBodiesAndJoints: ERROR- no body is named \"ground\": a model file of the older "
                        "generation lists its ground as <Body name=\"ground\"> in the BodySet, one of the current "
                        "generation (Version 4xxxx) has a <Ground> element and a <JointSet>; this file has neither.");
    if (_bodySet.get(ground).hasJoint())
        throw Exception("Model.linkBodiesAndJoints: ERROR- the ground body has a joint.");
    for (int i = 0; i < _bodySet.getSize(); ++i) {
        const Body& b = _bodySet.get(i);
        // The search starts behind body i, so each pair is compared once. It precedes the skip of
        // the ground, so a second body named "ground" is caught too.
        if (_bodySet.getIndex(b.getName(), i + 1) >= 0)
            throw Exception("Model.linkBodiesAndJoints: ERROR- two bodies are named \"" + b.getName() + "\".");
        if (i == ground) continue;
        if (!b.hasJoint())
            throw Exception("Model.linkBodiesAndJoints: ERROR- body \"" + b.getName() + "\" has no joint.");
        // With each parent known to exist, the sweep below can index placed by the parent without
        // a further check.
        if (_bodySet.getIndex(b.getJoint().getParentName()) < 0)
            throw Exception("Model.linkBodiesAndJoints: ERROR- the parent \"" + b.getJoint().getParentName() +
                            "\" of body \"" + b.getName() + "\" is not a body of the model.");
    }
    // Parents before children; among joints whose parents are placed, the order of the
    // JointSet (current generation) or of the bodies (older generation).
    std::vector<int> candidates;
    for (const Joint* joint : jointOrder) candidates.push_back(_bodySet.getIndex(joint->getBody()->getName()));
    // The ground's own index may be among the candidates; it does no harm, since the ground is
    // marked as placed before the sweeps begin.
    if (jointOrder.empty())
        for (int i = 0; i < _bodySet.getSize(); ++i) candidates.push_back(i);
    std::vector<bool> placed(_bodySet.getSize(), false);
    placed[ground] = true;
    // The count starts at 1 for the ground. A model of the ground alone does not enter the loop.
    for (int added = 1; added < _bodySet.getSize();) {
        bool progress = false;
        for (int i : candidates) {
            if (placed[i]) continue;
            Joint& joint = _bodySet.get(i).updJoint();
            if (!placed[_bodySet.getIndex(joint.getParentName())]) continue;
            placed[i] = true;
            ++added;
            progress = true;
            _jointSet.append(&joint);
            for (int k = 0; k < joint.getCoordinateSet().getSize(); ++k) {
                Coordinate* c = joint.updCoordinateSet()[k];
                // Names must be unique across the whole model because couplers and state names
                // refer to coordinates without naming the joint.
                if (_coordinateSet.contains(c->getName()))
                    throw Exception("Model.linkBodiesAndJoints: ERROR- two coordinates are named \"" +
                                    c->getName() + "\".");
                _coordinateSet.append(c);
            }
        }
        // Every body here has a joint and an existing parent, so a sweep that places nothing means
        // that the remaining bodies lie on a closed chain or hang from one. Without this check the
        // loop would not end.
        if (!progress)
            throw Exception("Model.linkBodiesAndJoints: ERROR- the joints form a loop; some bodies do not "
                            "connect to ground.");
    }
}

void Model::reportForces() const {
    int muscles = 0, actuators = 0;
    for (int i = 0; i < _forceSet.getSize(); ++i) {
        const Force& f = _forceSet.get(i);
        // Muscles are tested first, so an element that answers to both kinds is counted once, as a
        // muscle.
        if (f.isKindOf("Muscle"))
            ++muscles;
        else if (f.isKindOf("Actuator"))
            ++actuators;
    }
    if (muscles + actuators > 0)
        inform(1, "Model ", getName(), ": ", muscles, " muscles and ", actuators,
               " actuators read; they apply no force (muscles keep their states).");
}

// ---------------------------------------------------------------------------------------------
// The system
// ---------------------------------------------------------------------------------------------

namespace {
/** Simbody's refusal of the system being built, worded without the operation that says it. */
class SystemBuildError : public Exception {
public:
    using Exception::Exception;
};
}  // namespace

// Builds the system anew on each call and returns the model's own working state, not a copy.
// Changes made through the reference are therefore seen by getWorkingState, and the next call
// overwrites them.
SimTK::State& Model::initSystem() {
    const std::string prefix = "Model.initSystem: ERROR- ";
    // Most faults found here are faults of the model file; say which.
    const std::string file = _fileName.empty() ? std::string() : "model file \"" + _fileName + "\": ";
    try {
        buildSystem();
    } catch (const SystemBuildError& e) {
        throw Exception(prefix + file + e.getMessage()).setAboutFile(_fileName);
    } catch (const Exception& e) {
        // With no file to name, an error of this layer goes on unchanged. Simbody's own errors get
        // the prefix above in both cases, as they say nothing of the operation.
        if (_fileName.empty()) throw;
        throw Exception(prefix + file + e.getMessage()).setAboutFile(_fileName);
    }
    return _workingState;
}

// Runs after a successful build, so a failed one reports its error without these warnings.
// Disabled elements are passed over because leaving them out changes no result.
void Model::warnOfForcesNotBuilt() const {
    for (int i = 0; i < _forceSet.getSize(); ++i) {
        const Force& f = _forceSet.get(i);
        if (f.isAccountedFor() || f.isDisabled()) continue;
        warn("Model ", getName(), ": force ", f.getType(), " \"", f.getName(),
             "\" is not built; results leave it out.");
    }
}

void Model::buildSystem() {
    try {
        // This pointer refers to an object held by the force subsystem, so it is cleared before
        // that subsystem goes.
        _auxiliaryStates = nullptr;
        _forces.reset();
        _matter.reset();
        _system.reset();
        _system = std::make_unique<SimTK::MultibodySystem>();
        _matter = std::make_unique<SimTK::SimbodyMatterSubsystem>(*_system);
        _forces = std::make_unique<SimTK::GeneralForceSubsystem>(*_system);
        // The Gravity object is just a handle; the force element itself stays in the subsystem
        // after the handle is gone.
        SimTK::Force::Gravity(*_forces, *_matter, _gravity);
        ExternalLoads::addForceToSystem(*this, *_forces);
        // Bodies come before constraints, since constraints attach to mobilized bodies and locks
        // use the body indices of the coordinates. Everything that adds to the system has to be
        // done before the topology is realized.
        addBodiesToSystem();
        addConstraintsToSystem();
        addForceStatesToSystem();
        _system->realizeTopology();
        SimTK::State& defaults = _system->updDefaultState();
        // The numbers of q and u, and the places of the states in Y, are fixed at this stage; the
        // steps below rely on them.
        _system->realizeModel(defaults);
        _numQ = defaults.getNQ();
        _numU = defaults.getNU();
        setDefaultsInState(defaults);
        prepareAssembly(defaults);
        // Copied after assembly, so the working state starts from defaults that already satisfy
        // the constraints.
        _workingState = defaults;
        _system->realize(_workingState, SimTK::Stage::Position);
    } catch (const Exception&) {
        // Errors of this layer already carry their own wording, so they are let through before the
        // general handler can wrap them.
        throw;
    } catch (const std::exception& e) {
        throw SystemBuildError("building the system of model " + getName() + ": " + e.what(), __FILE__, __LINE__);
    }
    warnOfInertiasNotBuilt();
    warnOfForcesNotBuilt();
}

// Walks the joints in the order set by linkBodiesAndJoints, so each parent has its mobilized body
// index before a child looks it up. The index is stored in the body for constraints, loads and
// later queries.
void Model::addBodiesToSystem() {
    _bodySet.get("ground")._index = SimTK::GroundIndex;
    _inertiaCorrections.clear();
    for (int j = 0; j < _jointSet.getSize(); ++j) {
        const Joint& joint = _jointSet.get(j);
        Body& child = const_cast<Body&>(*joint.getBody());
        child.checkInertia("Body \"" + child.getName() + "\"");
        SimTK::MobilizedBody& parent = _matter->updMobilizedBody(_bodySet.get(joint.getParentName()).getIndex());
        // Simbody refuses moments that break the triangle inequality when it builds the body
        // (its check is compiled into the libraries). Such a body gets the smallest change of one
        // moment that it accepts, a smaller moment raised by the excess, which leaves the products
        // as they were and within its bounds; the residuals add back what that moment lacks.
        const Body::TriangleBreach breach = child.findTriangleBreach();
        SimTK::Vec3 added(0);
        if (breach) {
            // The two moments that do not exceed are found by counting on cyclically from the one
            // that does, and the smaller of them is raised. For moments (1, 2, 4) with an excess
            // of 1, exceeding is 2, a is 0 and b is 1; moment 0 grows by 1, and (2, 2, 4) just
            // meets 2 + 2 = 4.
            const int a = (breach.exceeding + 1) % 3, b = (breach.exceeding + 2) % 3;
            added[child.getInertiaMoments()[a] <= child.getInertiaMoments()[b] ? a : b] = breach.excess;
        }
        const SimTK::MassProperties massProperties =
            breach ? child.massPropertiesWithMoments(child.getInertiaMoments() + added) : child.getMassProperties();
        SimTK::MobilizedBody mobod = joint.addToSystem(parent, SimTK::Body::Rigid(massProperties));
        child._index = mobod.getMobilizedBodyIndex();
        // Stores the file's moments minus the built ones. Since the built body has too much, the
        // entry is negative: (-1, 0, 0) for moments (1, 2, 4) raised to (2, 2, 4).
        if (breach) _inertiaCorrections.push_back(InertiaCorrection{&child, child._index, -added});
    }
}

void Model::warnOfInertiasNotBuilt() const {
    for (const InertiaCorrection& correction : _inertiaCorrections)
        warn("Model ", getName(), ": ", correction.of->describeTriangleBreach(correction.of->findTriangleBreach()));
}

// Inverse dynamics should come through here and not straight from the matter subsystem, or the
// residuals of bodies with altered moments would belong to the altered ones. Without such bodies
// the call passes straight through and copies nothing.
void Model::calcResidualForceIgnoringConstraints(const SimTK::State& s, const SimTK::Vector& appliedMobilityForces,
                                                 const SimTK::Vector_<SimTK::SpatialVec>& appliedBodyForces,
                                                 const SimTK::Vector& knownUdot, SimTK::Vector& residual) const {
    checkSystem("calcResidualForceIgnoringConstraints");
    if (_inertiaCorrections.empty()) {
        _matter->calcResidualForceIgnoringConstraints(s, appliedMobilityForces, appliedBodyForces, knownUdot, residual);
        return;
    }
    // A copy, because the caller's applied forces are const and the correction couples must not
    // show up in them.
    SimTK::Vector_<SimTK::SpatialVec> bodyForces = appliedBodyForces;
    addMissingInertiaForces(s, knownUdot, bodyForces);
    _matter->calcResidualForceIgnoringConstraints(s, appliedMobilityForces, bodyForces, knownUdot, residual);
}

// Takes the missing moment into account as a couple. Suppose D is (-1, 0, 0), the body is at rest
// and its angular acceleration is 3 about x. The built moment 2 asks for 6, the couple added is
// +3, and the residual becomes 3, as the file's moment 1 requires.
void Model::addMissingInertiaForces(const SimTK::State& s, const SimTK::Vector& knownUdot,
                                    SimTK::Vector_<SimTK::SpatialVec>& bodyForces) const {
    checkSystem("addMissingInertiaForces");
    if (_inertiaCorrections.empty()) return;
    // The built body lacks the inertia D (about its mass centre, in its own axes) that the file
    // gives it. Its rate of angular momentum, D alpha + omega x D omega, is what the joints must
    // supply besides: applied to the body as a couple with the opposite sign, it enters the
    // residual as the file's inertia would.
    SimTK::Vector_<SimTK::SpatialVec> A_GB;
    // The state must be realized to Stage::Velocity, since the accelerations of the bodies also
    // depend on the current speeds.
    _matter->calcBodyAccelerationFromUDot(s, knownUdot, A_GB);
    for (const InertiaCorrection& correction : _inertiaCorrections) {
        const SimTK::MobilizedBody& mobod = _matter->getMobilizedBody(correction.body);
        const SimTK::Rotation& R_GB = mobod.getBodyRotation(s);
        // Simbody gives angular velocity and acceleration in ground axes. They are turned into
        // body axes, where the correction is diagonal and constant, so that it multiplies
        // component by component.
        const SimTK::Vec3 w_B = ~R_GB * mobod.getBodyAngularVelocity(s);
        const SimTK::Vec3 a_B = ~R_GB * A_GB[correction.body][0];
        const SimTK::Vec3& D = correction.missingMoments;
        const SimTK::Vec3 Dw(D[0] * w_B[0], D[1] * w_B[1], D[2] * w_B[2]);
        const SimTK::Vec3 Da(D[0] * a_B[0], D[1] * a_B[1], D[2] * a_B[2]);
        // Element 0 of a spatial vector is its rotational part. The couple is turned back into
        // ground axes, in which body forces are expressed, and needs no point of application.
        bodyForces[correction.body][0] -= R_GB * (Da + w_B % Dw);
    }
}

// Disabled constraints are not added at all, so enabling one takes effect at the next initSystem.
void Model::addConstraintsToSystem() {
    for (int i = 0; i < _constraintSet.getSize(); ++i)
        if (!_constraintSet.get(i).isDisabled()) _constraintSet.get(i).addToSystem(*_matter, *this);
    // A lock is a constraint like any other, so that assembly, the speed projection and the
    // dynamics all see the coordinate as fixed.
    for (int k = 0; k < _coordinateSet.getSize(); ++k) {
        const Coordinate& c = _coordinateSet.get(k);
        if (c.getLocked())
            SimTK::Constraint::ConstantCoordinate(_matter->updMobilizedBody(c._bodyIndex),
                                                  SimTK::MobilizerQIndex(c._mobilizerQIndex),
                                                  c.getClampedDefaultValue());
    }
}

// Records what assemble needs: the couplings as indices into the coordinate set, and the
// coordinates whose values are to be preserved. Then it assembles the default state. Without
// constraints both lists stay empty and assemble has nothing to do.
void Model::prepareAssembly(SimTK::State& defaults) {
    _hasConstraints = _matter->getNumConstraints() > 0;
    _assemblyGoals.clear();
    _couplings.clear();
    if (!_hasConstraints) return;
    std::vector<bool> dependent(_coordinateSet.getSize(), false);
    // Coupled and locked coordinates must have a q of their own, because setCoupledValues writes
    // to that entry directly. The check is made here once, so the later steps can use the state
    // index as it is.
    auto needQ = [&](const std::string& name, const std::string& role) {
        const int k = _coordinateSet.getIndex(name);
        if (k >= 0 && _coordinateSet.get(k).getStateIndex() < 0)
            throw Exception("Model.initSystem: ERROR- coordinate \"" + name + "\" is " + role +
                            " but belongs to a joint whose rotation uses quaternions.");
        return k;
    };
    for (int i = 0; i < _constraintSet.getSize(); ++i) {
        const auto* coupler = dynamic_cast<const CoordinateCouplerConstraint*>(&_constraintSet.get(i));
        if (!coupler || coupler->isDisabled()) continue;
        Coupling coupling{i, {}, -1};
        for (const std::string& name : coupler->getIndependentCoordinateNames())
            coupling.independent.push_back(needQ(name, "coupled by constraint " + coupler->getName()));
        coupling.dependent = needQ(coupler->getDependentCoordinateName(), "coupled by constraint " + coupler->getName());
        // Marked before the goals are chosen below, since a coordinate may come earlier in the set
        // than the coupler that determines it.
        dependent[coupling.dependent] = true;
        _couplings.push_back(coupling);
    }
    for (int k = 0; k < _coordinateSet.getSize(); ++k) {
        const Coordinate& c = _coordinateSet.get(k);
        // Called for its check alone; the index it returns is already known.
        if (c.getLocked()) needQ(c.getName(), "locked");
        // A dependent coordinate's value is whatever its coupler makes it; only the others
        // carry information to stay close to.
        if (!c.getLocked() && !dependent[k] && c.getStateIndex() >= 0) _assemblyGoals.push_back(k);
    }
    assemble(defaults);
}

// Collects the default values force by force and, within a force, state by state.
// setDefaultsInState and getStateNames count in the same order, and all three must change
// together.
void Model::addForceStatesToSystem() {
    std::vector<double> defaults;
    for (int i = 0; i < _forceSet.getSize(); ++i) {
        const Force& f = _forceSet.get(i);
        for (int k = 0; k < f.getNumStateVariables(); ++k) defaults.push_back(f.getDefaultStateVariableValue(k));
    }
    _auxiliaryStates = nullptr;
    // Without states no element is added, and the null pointer tells setDefaultsInState that there
    // is no first index.
    if (defaults.empty()) return;
    SimTK::Vector z(static_cast<int>(defaults.size()), defaults.data());
    // The Custom force takes over the implementation and deletes it with the subsystem; the
    // pointer kept here is for looking up the index.
    auto* states = new AuxiliaryStates(_forces->getMySubsystemIndex(), z);
    SimTK::Force::Custom(*_forces, states);
    _auxiliaryStates = states;
}

// Gives each coordinate and force its place in the state and writes the default values. It needs
// Stage::Model, where the first q and u of each body are known.
void Model::setDefaultsInState(SimTK::State& s) const {
    // Where each coordinate's q and u are; for Euler-angle joints coordinate k is entry k.
    for (int k = 0; k < _coordinateSet.getSize(); ++k) {
        Coordinate& c = _coordinateSet.get(k);
        const SimTK::MobilizedBody& mobod = _matter->getMobilizedBody(c._bodyIndex);
        c._model = this;
        // The coordinate's number within its joint is added to the first u of the body: the third
        // coordinate (index 2) of a body whose speeds begin at 6 has speed 8.
        c._speedIndex = mobod.getFirstUIndex(s) + c._mobilizerQIndex;
        // Equal numbers of q and u mean that each coordinate has its own q. A joint using
        // quaternions has one q more than u, so no single q stands for a coordinate; the index is
        // then -1, while the speed stays usable.
        c._stateIndex = mobod.getNumQ(s) == mobod.getNumU(s) ? mobod.getFirstQIndex(s) + c._mobilizerQIndex : -1;
        if (c._stateIndex >= 0) s.updQ()[c._stateIndex] = c.getClampedDefaultValue();
        s.updU()[c._speedIndex] = c.getDefaultSpeedValue();
    }
    const int y0 = _auxiliaryStates ? static_cast<const AuxiliaryStates*>(_auxiliaryStates)->firstYIndex(s) : -1;
    int y = y0;
    for (int i = 0; i < _forceSet.getSize(); ++i) {
        Force& f = _forceSet.get(i);
        // States follow one another without gaps. If they start at 20 and two muscles have two
        // states each, the first gets 20 and the second 22; an element without states gets -1 and
        // takes no room.
        f._firstStateIndex = f.getNumStateVariables() > 0 ? y : -1;
        if (f.getNumStateVariables() > 0) y += f.getNumStateVariables();
    }
}

// Guards the methods that need the built system and names the caller's operation in the message,
// instead of letting them dereference a null pointer.
void Model::checkSystem(const char* operation) const {
    if (!_system)
        throw Exception(std::string("Model.") + operation + ": ERROR- the system of model " + getName() +
                        " is not built (call initSystem first).");
}

// References to the system and its subsystems last until the next initSystem, which destroys those
// objects and makes new ones.
const SimTK::MultibodySystem& Model::getMultibodySystem() const {
    checkSystem("getMultibodySystem");
    return *_system;
}
SimTK::MultibodySystem& Model::updMultibodySystem() {
    checkSystem("updMultibodySystem");
    return *_system;
}
const SimTK::SimbodyMatterSubsystem& Model::getMatterSubsystem() const {
    checkSystem("getMatterSubsystem");
    return *_matter;
}
SimTK::SimbodyMatterSubsystem& Model::updMatterSubsystem() {
    checkSystem("updMatterSubsystem");
    return *_matter;
}
const SimTK::GeneralForceSubsystem& Model::getForceSubsystem() const {
    checkSystem("getForceSubsystem");
    return *_forces;
}
SimTK::GeneralForceSubsystem& Model::updForceSubsystem() {
    checkSystem("updForceSubsystem");
    return *_forces;
}
// Unlike the subsystems, the working state is a member that is assigned anew, so a reference to it
// survives a rebuild but then shows the new contents.
const SimTK::State& Model::getWorkingState() const {
    checkSystem("getWorkingState");
    return _workingState;
}
SimTK::State& Model::updWorkingState() {
    checkSystem("updWorkingState");
    return _workingState;
}

// Changes s so that it meets the constraints, with the free coordinates kept as near to their
// present values as possible. A goal for coord counts with the given weight, the others with 1; a
// null coord weights them equally. A dependent coordinate named here has its value saved before
// the couplers overwrite it, and its search runs even if the constraints are already met. Speeds
// are made consistent afterwards, as they depend on the final q.
void Model::assemble(SimTK::State& s, const Coordinate* coord, double weight) {
    checkSystem("assemble");
    if (!_hasConstraints) return;
    OPENSIM_RETHROW_AS("Model.assemble: ERROR- assembling model " + getName(), {
        bool named = false;
        for (int k : _assemblyGoals) named = named || &_coordinateSet.get(k) == coord;
        // A dependent coordinate asked for by name: come as close to it as its coupler allows.
        const bool namedDependent =
            coord && !named && coord->isBuilt() && coord->getStateIndex() >= 0 && !coord->getLocked();
        const double namedValue = namedDependent ? coord->getValue(s) : 0.0;

        // Couplers and locks have their answer in closed form: the free coordinates stay
        // exactly where they are (the goals' optimum) and the others follow. Only what that
        // leaves unsatisfied (couplers chained out of order, other constraints) needs the
        // Assembler's search.
        setCoupledValues(s);
        _system->realize(s, SimTK::Stage::Position);
        if (namedDependent || SimTK::max(SimTK::abs(s.getQErr())) > AssemblyAccuracy) {
            SimTK::Assembler assembler(*_system);
            assembler.setAccuracy(AssemblyAccuracy);
            // The Assembler takes over each goal, so the goals are created with new and not
            // deleted here.
            auto goal = [&](const Coordinate& c, double value, double w) {
                assembler.adoptAssemblyGoal(
                    new SimTK::QValue(c.getBodyIndex(), SimTK::MobilizerQIndex(c.getMobilizerQIndex()), value), w);
            };
            // The free coordinates still have the values they came with, since the closed-form
            // step writes to dependent and locked ones only.
            for (int k : _assemblyGoals) {
                const Coordinate& c = _coordinateSet.get(k);
                goal(c, c.getValue(s), &c == coord ? weight : 1.0);
            }
            // Uses the saved value: by now the state holds what the coupler made of this
            // coordinate.
            if (namedDependent) goal(*coord, namedValue, weight);
            assembler.assemble(s);
        }
        setConstrainedSpeeds(s);
        _system->projectU(s, AssemblyAccuracy);
    });
}

// Computes each dependent coordinate as the scale factor times the function of the independent
// ones: with scale 2, a function x squared and x = 3, it is 18. Couplers run in the order of the
// constraint set, so a chained one sees the new value of its source only if it comes after it.
void Model::setCoupledValues(SimTK::State& s) const {
    SimTK::Vector x;
    for (const Coupling& coupling : _couplings) {
        const auto& coupler = static_cast<const CoordinateCouplerConstraint&>(_constraintSet.get(coupling.constraint));
        const int n = static_cast<int>(coupling.independent.size());
        x.resize(n);
        for (int i = 0; i < n; ++i) x[i] = _coordinateSet.get(coupling.independent[i]).getValue(s);
        s.updQ()[_coordinateSet.get(coupling.dependent).getStateIndex()] = coupler.getScaleFactor() * coupler.getFunction().calcValue(x);
    }
    // Locks are applied after the couplers, so a coordinate that is both dependent and locked ends
    // at its locked value. Whatever conflict remains shows in the constraint errors that assemble
    // looks at.
    for (int k = 0; k < _coordinateSet.getSize(); ++k) {
        const Coordinate& c = _coordinateSet.get(k);
        if (c.getLocked()) s.updQ()[c.getStateIndex()] = c.getClampedDefaultValue();
    }
}

void Model::setConstrainedSpeeds(SimTK::State& s) const {
    // The projection alone would spread the correction over all speeds, recorded ones
    // included; the dependent speeds are known exactly from the independent ones.
    SimTK::Vector x;
    for (const Coupling& coupling : _couplings) {
        const auto& coupler = static_cast<const CoordinateCouplerConstraint&>(_constraintSet.get(coupling.constraint));
        const int n = static_cast<int>(coupling.independent.size());
        x.resize(n);
        for (int i = 0; i < n; ++i) x[i] = _coordinateSet.get(coupling.independent[i]).getValue(s);
        // The chain rule: the sum of each partial derivative times the speed of its coordinate.
        // With derivatives 3 and 1, speeds 0.5 and 4 and a scale factor of 2, the sum is 5.5 and
        // the dependent speed 11.
        double u = 0;
        for (int i = 0; i < n; ++i)
            u += coupler.getFunction().calcDerivative({i}, x) * _coordinateSet.get(coupling.independent[i]).getSpeedValue(s);
        _coordinateSet.get(coupling.dependent).setSpeedValue(s, coupler.getScaleFactor() * u);
    }
    // A locked coordinate does not move, so its speed is zero whatever a coupler or the recording
    // gave it.
    for (int k = 0; k < _coordinateSet.getSize(); ++k)
        if (_coordinateSet.get(k).getLocked()) _coordinateSet.get(k).setSpeedValue(s, 0.0);
}

// Leaves the state unchanged: the element that holds the auxiliary states computes no force from
// them, so no equilibrium is sought.
void Model::computeEquilibriumForAuxiliaryStates(SimTK::State&) {}

void Model::addAnalysis(Analysis* analysis) {
    if (analysis) _analysisSet.append(analysis);
}

// Takes ownership of the loads and deletes those set before; null removes them.
void Model::setExternalLoads(ExternalLoads* loads) { _externalLoads.reset(loads); }

// ---------------------------------------------------------------------------------------------
// Sizes and states
// ---------------------------------------------------------------------------------------------

int Model::getNumCoordinates() const { return _system ? _numQ : _coordinateSet.getSize(); }

// Before the build each coordinate counts as one speed. Afterwards the number is the system's own,
// and the same holds for the coordinates, where quaternions add entries.
int Model::getNumSpeeds() const { return _system ? _numU : _coordinateSet.getSize(); }

// For example, 10 coordinates, 10 speeds and two muscles with two states each make 24. Disabled
// forces count too, since addForceStatesToSystem gives them states as well.
int Model::getNumStates() const {
    int n = getNumCoordinates() + getNumSpeeds();
    for (int i = 0; i < _forceSet.getSize(); ++i) n += _forceSet.get(i).getNumStateVariables();
    return n;
}

// Appends to names without clearing it first. The order is that of the state vector: q, then u,
// then the states of the forces.
void Model::getStateNames(Array<std::string>& names) const {
    std::vector<std::string> q(getNumCoordinates()), u(getNumSpeeds());
    for (int k = 0; k < _coordinateSet.getSize(); ++k) {
        const Coordinate& c = _coordinateSet.get(k);
        // Before the build a coordinate's place in the set stands in for its index in the state.
        const int qi = _system ? c.getStateIndex() : k;
        const int ui = _system ? c.getSpeedIndex() : k;
        if (qi >= 0 && qi < static_cast<int>(q.size())) q[qi] = c.getName();
        if (ui >= 0 && ui < static_cast<int>(u.size())) u[ui] = c.getSpeedName();
    }
    // Entries that belong to no single coordinate, such as quaternion elements, get their position
    // as a name: entry 3 becomes "q3".
    for (std::size_t i = 0; i < q.size(); ++i) names.append(q[i].empty() ? "q" + std::to_string(i) : q[i]);
    for (std::size_t i = 0; i < u.size(); ++i) names.append(u[i].empty() ? "u" + std::to_string(i) : u[i]);
    for (int i = 0; i < _forceSet.getSize(); ++i) {
        const Force& f = _forceSet.get(i);
        for (int k = 0; k < f.getNumStateVariables(); ++k) names.append(f.getStateVariableName(k));
    }
}

Array<std::string> Model::getStateNames() const {
    Array<std::string> names;
    getStateNames(names);
    return names;
}

// Rearranges a recording into the model's state order by matching column labels exactly, so the
// source's columns may come in another order or include others. The two storages must be different
// objects, since the destination is emptied before the source's rows are read.
void Model::formStateStorage(const Storage& source, Storage& statesStorage) const {
    const Array<std::string> names = getStateNames();
    const Array<std::string>& labels = source.getColumnLabels();
    const int n = names.getSize();
    std::vector<int> column(n, -1);  // data column of each state in the source
    for (int i = 0; i < n; ++i) {
        for (int j = 1; j < labels.getSize(); ++j)
            if (labels[j] == names[i]) {
                // Label 0 is the time, which is not among a row's data values, so the column
                // labelled at position 3 is data column 2. The first of several equal labels is
                // taken.
                column[i] = j - 1;
                break;
            }
        // The state's values change from the recording's to 0: a warning, which a strict run stops at.
        if (column[i] < 0) warn("Column ", names[i], " not found in formStateStorage, assuming 0.");
    }
    // A differing count does not stop the conversion: surplus columns are dropped and missing ones
    // are filled with 0.
    if (labels.getSize() - 1 != n)
        warn("Model.formStateStorage: the storage ", source.getName(), " has ", labels.getSize() - 1,
             " data columns and model ", getName(), " has ", n, " states.");
    statesStorage.purge();
    Array<std::string> outLabels;
    outLabels.append("time");
    for (int i = 0; i < n; ++i) outLabels.append(names[i]);
    statesStorage.setColumnLabels(outLabels);
    std::vector<double> values(n);
    for (int row = 0; row < source.getSize(); ++row) {
        const StateVector* sv = source.getStateVector(row);
        for (int i = 0; i < n; ++i) {
            // Set to 0 anew for each state, so one without a column does not take over the value
            // of the state before it.
            double v = 0.0;
            if (column[i] >= 0) sv->getDataValue(column[i], v);
            values[i] = v;
        }
        statesStorage.append(sv->getTime(), n, values.data(), false);
    }
}

// ---------------------------------------------------------------------------------------------
// Contents
// ---------------------------------------------------------------------------------------------

const Body& Model::getGroundBody() const { return _bodySet.get("ground"); }

// Adds the masses read for the bodies, so it works without a built system. The ground is left out,
// as its mass is no part of the moving model.
double Model::getTotalMass() const {
    double m = 0;
    for (int i = 0; i < _bodySet.getSize(); ++i)
        if (_bodySet.get(i).getName() != "ground") m += _bodySet.get(i).getMass();
    return m;
}

}  // namespace OpenSim
