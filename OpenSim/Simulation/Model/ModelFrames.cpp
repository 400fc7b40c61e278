/*
 * Records the components of a model file in one map keyed by absolute path, then turns a path into
 * a body name and a fixed transform in that body. The add methods fill the map and store each
 * offset frame's socket_parent as written, unchecked. Parents are looked up only during resolve,
 * so a frame may be recorded before its parent, but everything a path leads through must be
 * recorded before that path is resolved. Failures are thrown as exceptions.
 */
#include "OpenSim/Simulation/Model/ModelFrames.h"

#include <algorithm>
#include <set>
#include <vector>

#include "OpenSim/Common/Exception.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {
namespace ModelFrames {

namespace {
// The size test must come first: for a shorter s the unsigned subtraction would wrap around.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

void FrameGraph::addGround(const std::string& name) {
    // The key takes the name given in the file, while the body is fixed as "ground", whatever that
    // name is.
    _components["/" + name] = Component{"Ground", "ground", "", SimTK::Transform()};
}

void FrameGraph::addBody(const std::string& setName, const std::string& name) {
    _components["/" + setName + "/" + name] = Component{"Body", name, "", SimTK::Transform()};
}

void FrameGraph::addJoint(const std::string& setName, const std::string& name, const std::string& type) {
    const std::string path = "/" + setName + "/" + name;
    // Assigning to an existing key would replace the earlier joint, so the duplicate is caught
    // first.
    if (_components.count(path))
        throw Exception(ModelXml::errorPrefix("Model.readFile", _fileName, "") + ": two joints are named " +
                        inQuotes(name) + ".");
    _components[path] = Component{type, "", "", SimTK::Transform()};
}

void FrameGraph::addComponents(const std::string& ownerPath, const pugi::xml_node& list) {
    using namespace ModelXml;
    if (list.empty()) return;
    for (const pugi::xml_node& e : children(list)) {
        const std::string name = e.attribute("name").value();
        // Skipping the element also skips whatever is nested in its own components.
        if (name.empty()) continue;  // nothing can name it
        const std::string path = ownerPath + "/" + name;
        Component c{std::string(e.name()), "", "", SimTK::Transform()};
        if (_components.count(path))
            throw Exception(ModelXml::errorPrefix("Model.readFile", _fileName, "") + ": two components are at " +
                            inQuotes(path) + " (a " + _components[path].type + " and a " + c.type +
                            "); a path must name one.");
        if (c.type == "PhysicalOffsetFrame") {
            const std::string where = "PhysicalOffsetFrame " + inQuotes(path);
            c.parent = readString(e, "socket_parent");
            c.offset = SimTK::Transform(bodyFixedXYZ(readVec3(e, "orientation", SimTK::Vec3(0), where, _fileName)),
                                        readVec3(e, "translation", SimTK::Vec3(0), where, _fileName));
        }
        _components[path] = c;
        // The recursion makes this component the owner of the next level and stops at an empty
        // list.
        addComponents(path, child(e, "components"));
    }
}

// From "/jointset/hip", "../../bodyset/base" first becomes "/jointset/hip/../../bodyset/base"; the
// two ".." drop hip and jointset, leaving "/bodyset/base".
std::string FrameGraph::absolutePath(const std::string& ownerPath, const std::string& path) {
    const std::string full = !path.empty() && path[0] == '/' ? path : ownerPath + "/" + path;
    std::vector<std::string> parts;
    std::size_t b = 0;
    // The last part sets b to size + 1, which ends the loop; empty parts from leading or doubled
    // slashes are dropped.
    while (b <= full.size()) {
        std::size_t e = full.find('/', b);
        if (e == std::string::npos) e = full.size();
        const std::string part = full.substr(b, e - b);
        if (part == "..") {
            if (parts.empty()) return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        b = e + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    // The model itself is "/", which keeps "" free to mean a path that leads above it.
    return out.empty() ? "/" : out;
}

BodyFrame FrameGraph::resolve(const std::string& ownerPath, const std::string& path, const std::string& what) const {
    const std::string prefix = ModelXml::errorPrefix("Model.readFile", _fileName, what);
    // Tested before the path is made absolute, because an empty path would otherwise yield the
    // owner itself.
    if (path.empty()) throw Exception(prefix + " names no frame (the socket is empty).");
    const std::string absolute = absolutePath(ownerPath, path);
    if (absolute.empty())
        throw Exception(prefix + ": the path " + inQuotes(path) + " leads above the model.");
    return resolveAbsolute(absolute, what + " (" + inQuotes(path) + ")");
}

BodyFrame FrameGraph::resolveAbsolute(const std::string& path, const std::string& what) const {
    const std::string prefix = ModelXml::errorPrefix("Model.readFile", _fileName, what);
    // Walk up the chain of offset frames to the body; X_BF is the product of their offsets.
    std::vector<const Component*> chain;
    std::set<std::string> visited;
    std::string at = path;
    for (;;) {
        const auto it = _components.find(at);
        if (it == _components.end()) {
            std::string message = prefix + ": no frame of the model is at " + inQuotes(at);
            if (at != path) message += " (the socket_parent of the offset frame it reaches)";
            throw Exception(message + ".");
        }
        const Component& c = it->second;
        if (c.type == "Ground" || c.type == "Body") {
            SimTK::Transform X_BF;
            // The chain runs from the named frame towards the body, so it is multiplied in
            // reverse, body side first. With offsets of 0.1 for the named frame and 0.2 for its
            // parent along one axis, unrotated, the result is 0.3. An empty chain, for a path
            // naming a body directly, leaves the identity.
            for (auto offset = chain.rbegin(); offset != chain.rend(); ++offset) X_BF = X_BF * (*offset)->offset;
            return BodyFrame{c.body, X_BF};
        }
        if (c.type != "PhysicalOffsetFrame") {
            // The tag's ending only selects the message; both cases throw.
            if (endsWith(c.type, "Frame"))
                throw Exception(prefix + ": " + inQuotes(at) + " is a " + c.type +
                                ", a frame type this layer does not build (PhysicalOffsetFrame, a body or the "
                                "ground are).");
            throw Exception(prefix + ": " + inQuotes(at) + " is a " + c.type + ", not a frame.");
        }
        // Each offset frame may be entered once, which guarantees that the walk ends.
        if (!visited.insert(at).second)
            throw Exception(prefix + ": the offset frames from " + inQuotes(at) +
                            " lead back to themselves through their socket_parent (a frame loop).");
        // The socket is relative to the offset frame itself, not to its owner. An empty one would
        // resolve to the frame's own path and look like a loop, hence the separate test below.
        const std::string parent = absolutePath(at, c.parent);
        if (c.parent.empty() || parent.empty())
            throw Exception(prefix + ": PhysicalOffsetFrame " + inQuotes(at) + " has " +
                            (c.parent.empty() ? std::string("no socket_parent.")
                                              : "the socket_parent " + inQuotes(c.parent) + ", which leads above the model."));
        // The pointer stays valid because the map is not changed during the walk.
        chain.push_back(&c);
        at = parent;
    }
}

}  // namespace ModelFrames
}  // namespace OpenSim
