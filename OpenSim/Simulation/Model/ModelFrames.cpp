#include "OpenSim/Simulation/Model/ModelFrames.h"

#include <algorithm>
#include <vector>

#include "OpenSim/Common/Exception.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {
namespace ModelFrames {

namespace {
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
std::string quoted(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

void FrameGraph::addGround(const std::string& name) {
    _components["/" + name] = Component{"Ground", "ground", "", SimTK::Transform()};
}

void FrameGraph::addBody(const std::string& setName, const std::string& name) {
    _components["/" + setName + "/" + name] = Component{"Body", name, "", SimTK::Transform()};
}

void FrameGraph::addComponents(const std::string& ownerPath, const SimTK::Xml::Element& list) {
    using namespace ModelXml;
    if (!list.isValid()) return;
    for (const SimTK::Xml::Element& e : children(list)) {
        const std::string name = e.getOptionalAttributeValue("name");
        if (name.empty()) continue;  // nothing can name it
        const std::string path = ownerPath + "/" + name;
        Component c{e.getElementTag(), "", "", SimTK::Transform()};
        if (c.type == "PhysicalOffsetFrame") {
            const std::string where = "PhysicalOffsetFrame " + quoted(path);
            c.parent = readString(e, "socket_parent");
            c.offset = SimTK::Transform(bodyFixedXYZ(readVec3(e, "orientation", SimTK::Vec3(0), where, _fileName)),
                                        readVec3(e, "translation", SimTK::Vec3(0), where, _fileName));
        }
        _components[path] = c;
        addComponents(path, child(e, "components"));
    }
}

std::string FrameGraph::absolutePath(const std::string& ownerPath, const std::string& path) {
    const std::string full = !path.empty() && path[0] == '/' ? path : ownerPath + "/" + path;
    std::vector<std::string> parts;
    std::size_t b = 0;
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
    return out.empty() ? "/" : out;
}

BodyFrame FrameGraph::resolve(const std::string& ownerPath, const std::string& path, const std::string& what) const {
    const std::string prefix = ModelXml::errorPrefix("Model.readFile", _fileName, what);
    if (path.empty()) throw Exception(prefix + " names no frame (the socket is empty).");
    const std::string absolute = absolutePath(ownerPath, path);
    if (absolute.empty())
        throw Exception(prefix + ": the path " + quoted(path) + " leads above the model.");
    return resolveAbsolute(absolute, what + " (" + quoted(path) + ")", 0);
}

BodyFrame FrameGraph::resolveAbsolute(const std::string& path, const std::string& what, int depth) const {
    const std::string prefix = ModelXml::errorPrefix("Model.readFile", _fileName, what);
    const auto it = _components.find(path);
    if (it == _components.end())
        throw Exception(prefix + ": no frame of the model is at " + quoted(path) + ".");
    const Component& c = it->second;
    if (c.type == "Ground" || c.type == "Body") return BodyFrame{c.body, SimTK::Transform()};
    if (c.type != "PhysicalOffsetFrame") {
        if (endsWith(c.type, "Frame"))
            throw Exception(prefix + ": " + quoted(path) + " is a " + c.type +
                            ", a frame type this layer does not build (PhysicalOffsetFrame, a body or the "
                            "ground are).");
        throw Exception(prefix + ": " + quoted(path) + " is a " + c.type + ", not a frame.");
    }
    // Every step of a chain visits a new offset frame; more steps than there are components
    // can only go round in a loop.
    if (depth > static_cast<int>(_components.size()))
        throw Exception(prefix + ": the offset frames from " + quoted(path) +
                        " lead back to themselves through their socket_parent (a frame loop).");
    const std::string parentPath = absolutePath(path, c.parent);
    if (c.parent.empty() || parentPath.empty())
        throw Exception(prefix + ": PhysicalOffsetFrame " + quoted(path) + " has " +
                        (c.parent.empty() ? std::string("no socket_parent.")
                                          : "the socket_parent " + quoted(c.parent) + ", which leads above the model."));
    BodyFrame parent;
    try {
        parent = resolveAbsolute(parentPath, what, depth + 1);
    } catch (const Exception& e) {
        // Name the offset frame whose parent failed once, at the innermost level.
        if (e.getMessage().find("socket_parent of PhysicalOffsetFrame") != std::string::npos ||
            e.getMessage().find("a frame loop") != std::string::npos)
            throw;
        throw Exception(e.getMessage() + " (the socket_parent of PhysicalOffsetFrame " + quoted(path) + ")");
    }
    return BodyFrame{parent.body, parent.X_BF * c.offset};
}

}  // namespace ModelFrames
}  // namespace OpenSim
