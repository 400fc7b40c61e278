#ifndef OPENSIM_MODEL_FRAMES_H_
#define OPENSIM_MODEL_FRAMES_H_
/** @file
 * The frames of a model file of the current generation (Version 4xxxx), and the paths that
 * name them.
 *
 * In that generation a joint does not carry its frames as locations in its bodies: its
 * `socket_parent_frame` and `socket_child_frame` name frames, as a path relative to the joint
 * (`base_offset`, `../../bodyset/base`) or from the model (`/bodyset/base`, `/ground`). A
 * frame is the ground, a body, or a PhysicalOffsetFrame: a fixed `translation` and
 * `orientation` (body-fixed X-Y-Z angles) from the frame its own `socket_parent` names, which
 * may itself be an offset frame. FrameGraph records every component of the file that such a
 * path can reach and resolves a path to the body the frame is fixed to and the frame's
 * transform in that body. The multibody system never sees the offset frames: they fold into
 * the joints' frames.
 */
#include <SimTKcommon.h>

#include <map>
#include <string>

namespace pugi {
class xml_node;
}

namespace OpenSim {
namespace ModelFrames {

/** Where a frame is: the body it is fixed to ("ground" for the ground) and X_BF. */
struct BodyFrame {
    std::string body;
    SimTK::Transform X_BF;
};

class FrameGraph {
public:
    explicit FrameGraph(const std::string& fileName) : _fileName(fileName) {}

    /** The ground at "/<name>"; it is the model's body "ground". */
    void addGround(const std::string& name);
    /** A body at "/<setName>/<name>". */
    void addBody(const std::string& setName, const std::string& name);
    /** A joint at "/<setName>/<name>" (not a frame; its `frames` follow with addComponents).
     * A second joint of that name is an Exception. */
    void addJoint(const std::string& setName, const std::string& name, const std::string& type);
    /** Records every child element of list as a component below ownerPath ("" for the model),
     * and their own `components` below them: a PhysicalOffsetFrame with its socket and
     * offset, anything else by its type only (so that a joint naming it learns what it is).
     * Two components at one path are an Exception. */
    void addComponents(const std::string& ownerPath, const pugi::xml_node& list);

    /** The frame that path names, seen from the component at ownerPath. A path that names
     * nothing, a component that is not a frame or is a frame type not built here, and offset
     * frames that lead back to themselves are Exceptions naming the file, `what` (the socket
     * and its owner) and the path. */
    BodyFrame resolve(const std::string& ownerPath, const std::string& path, const std::string& what) const;

    /** The absolute form of path seen from ownerPath ("." and ".." resolved); "" when ".."
     * would leave the model. */
    static std::string absolutePath(const std::string& ownerPath, const std::string& path);

private:
    struct Component {
        std::string type;       // the element's tag
        std::string body;       // ground and bodies: the model's body name
        std::string parent;     // offset frames: socket_parent
        SimTK::Transform offset;  // offset frames: X_parent_frame
    };
    BodyFrame resolveAbsolute(const std::string& path, const std::string& what) const;
    std::string _fileName;
    std::map<std::string, Component> _components;
};

}  // namespace ModelFrames
}  // namespace OpenSim
#endif
