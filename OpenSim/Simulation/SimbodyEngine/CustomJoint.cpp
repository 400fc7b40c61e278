/*
 * Reads a joint's six-axis transform and turns it into one Simbody mobilizer. Reading settles the
 * coordinates' order and motion types first, then checks that the axes can serve as two
 * independent triples, three rotations and three translations. Building repeats the axis check,
 * picks a weld, function-based, built-in or spatial-transform mobilizer, and records where each
 * coordinate's q went. The position of a coordinate in the joint's set is its q index throughout,
 * so nothing may reorder the set between computing the index lists and placing the coordinates.
 */
#include "OpenSim/Simulation/SimbodyEngine/CustomJoint.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "OpenSim/Common/LinearFunction.h"
#include "OpenSim/Simulation/Model/ModelXml.h"
#include "OpenSim/Simulation/SimbodyEngine/BuiltInMobilizer.h"
#include "OpenSim/Simulation/SimbodyEngine/SpatialTransformMobilizer.h"

namespace OpenSim {

namespace {
// Simbody's function-based mobilizer asserts (and so aborts the process) when two of its unit
// axes of a kind have a cross product of norm 1e-5 or less; axes that close count as one here,
// with a margin, so that they never reach it.
bool collinear(const SimTK::Vec3& a, const SimTK::Vec3& b) { return (a % b).norm() < 1e-4; }
}  // namespace

// Joint::readFromXml calls this after the coordinates are read, because both branches below look
// the axes' names up in the joint's set. The transform is reset first, so reading into a used
// joint keeps nothing of its old axes when the element is absent.
void CustomJoint::readJointProperties(const pugi::xml_node& element, const std::string& fileName) {
    _spatialTransform = SpatialTransform();
    pugi::xml_node st = ModelXml::child(element, "SpatialTransform");
    if (!st.empty()) _spatialTransform.readFromXml(st, fileName, where());
    if (isCurrentFormat())
        setCurrentMotionTypes(fileName);
    else
        orderCoordinates(fileName);
    // Called for its exception alone; the returned axes are dropped. Collinear axes are thus
    // reported while the file name is known, rather than first when the system is built.
    independentAxes("readFromXml", fileName);
}

namespace {
// An axis that is its coordinate itself (or its negative): a LinearFunction of slope ±1.
bool isUnitLinear(const TransformAxis& axis) {
    // The comparison with 1.0 is exact: a first coefficient of 1 or -1 passes, 0.999 does not.
    // Further coefficients are not looked at, so a constant offset does not matter. An axis with
    // two coordinates fails whatever its function.
    const auto* linear = dynamic_cast<const LinearFunction*>(&axis.getFunction());
    if (!linear || axis.getCoordinateNames().size() != 1) return false;
    const Array<double>& c = linear->getCoefficients();
    return c.getSize() >= 1 && std::fabs(c[0]) == 1.0;
}
}  // namespace

// All names are checked before a motion type is set, so an unknown name leaves the coordinates'
// types as they were.
void CustomJoint::setCurrentMotionTypes(const std::string& fileName) {
    CoordinateSet& coords = updCoordinateSet();
    for (int i = 0; i < 6; ++i)
        for (const std::string& name : _spatialTransform[i].getCoordinateNames())
            if (coords.getIndex(name) < 0)
                throw Exception(ModelXml::errorPrefix("CustomJoint.readFromXml", fileName, where()) + ": " +
                                SpatialTransform::axisName(i) + " names coordinate \"" + name +
                                "\", which the joint's coordinates do not list.");
    // The coordinates keep the order of the joint's list. A coordinate is rotational when it
    // turns a rotation axis through a linear function of slope 1 (or -1, a mirrored side), else
    // translational when it moves a translation axis so, else coupled.
    for (int k = 0; k < coords.getSize(); ++k) {
        Coordinate& c = coords.get(k);
        Coordinate::MotionType type = Coordinate::Coupled;
        // Runs from translation3 down to rotation1 and lets later matches overwrite earlier ones,
        // so a rotation axis wins over a translation axis. A coordinate that drives axis 4 and
        // axis 0, both with slope 1, is first marked translational, then rotational.
        for (int i = 5; i >= 0; --i) {
            const std::vector<std::string>& names = _spatialTransform[i].getCoordinateNames();
            if (std::find(names.begin(), names.end(), c.getName()) != names.end() && isUnitLinear(_spatialTransform[i]))
                type = i < 3 ? Coordinate::Rotational : Coordinate::Translational;
        }
        c.setMotionType(type);
    }
}

// Collects the pointers in the new order first and rebuilds the set only at the end, so an
// exception for an unknown name leaves the set's order untouched. For example, with ty and flexion
// declared in that order, rotation1 naming flexion and translation2 naming ty and flexion, the
// result is flexion (rotational), then ty (translational).
void CustomJoint::orderCoordinates(const std::string& fileName) {
    CoordinateSet& coords = updCoordinateSet();
    std::vector<Coordinate*> ordered;
    for (int i = 0; i < 6; ++i) {
        for (const std::string& name : _spatialTransform[i].getCoordinateNames()) {
            const int k = coords.getIndex(name);
            if (k < 0)
                throw Exception(ModelXml::errorPrefix("CustomJoint.orderCoordinates", fileName, where()) + ": " +
                                SpatialTransform::axisName(i) + " names coordinate \"" + name +
                                "\", which the joint does not declare.");
            Coordinate* c = coords[k];
            // A coordinate met again is skipped before its type is set; otherwise a later
            // translation axis would overwrite the type its first axis gave it.
            if (std::find(ordered.begin(), ordered.end(), c) != ordered.end()) continue;
            c->setMotionType(i < 3 ? Coordinate::Rotational : Coordinate::Translational);
            ordered.push_back(c);
        }
    }
    // Coordinates that no axis names follow in their declared order and keep the motion type they
    // already had.
    for (int k = 0; k < coords.getSize(); ++k)
        if (std::find(ordered.begin(), ordered.end(), coords[k]) == ordered.end()) ordered.push_back(coords[k]);
    // Ownership is off while the set is emptied and refilled, so that shrinking it does not delete
    // the coordinates that the ordered list still points to. It must be on again afterwards, or
    // the joint would no longer free them.
    coords.setMemoryOwner(false);
    coords.setSize(0);
    for (Coordinate* c : ordered) coords.append(c);
    coords.setMemoryOwner(true);
}

// The inner lists keep each axis's own name order, which is the order of its function's arguments.
// An axis without coordinates gets an empty list. Names are resolved on each call, so the indices
// follow the set's current order.
std::vector<std::vector<int>> CustomJoint::axisCoordinateIndices() const {
    std::vector<std::vector<int>> indices(6);
    for (int i = 0; i < 6; ++i)
        for (const std::string& name : _spatialTransform[i].getCoordinateNames())
            indices[i].push_back(getCoordinateSet().getIndex(name));
    return indices;
}

// Works on copies of the axes and leaves the transform alone. Rotations and translations are
// checked separately, since a rotation axis may well be parallel to a translation axis.
std::vector<SimTK::Vec3> CustomJoint::independentAxes(const std::string& operation,
                                                      const std::string& fileName) const {
    std::vector<SimTK::Vec3> axes(6);
    std::vector<bool> used(6);
    for (int i = 0; i < 6; ++i) {
        const TransformAxis& axis = _spatialTransform[i];
        axes[i] = axis.getAxis();
        // An axis without coordinates still counts as used when its constant value is not zero,
        // because its direction then affects the pose.
        used[i] = !axis.getCoordinateNames().empty() || axis.calcValue(SimTK::Vector()) != 0.0;
    }
    for (int group = 0; group < 6; group += 3) {
        for (int i = group; i < group + 3; ++i) {
            // The other two axes of the same triple, taken cyclically: for i = 4 in group 3, j is
            // 5 and k is 3.
            const int j = (i - group + 1) % 3 + group;
            const int k = (i - group + 2) % 3 + group;
            if (!collinear(axes[i], axes[j]) && !collinear(axes[i], axes[k])) continue;
            if (used[i]) {
                // Only a used partner makes this an error; an unused one is replaced in its turn.
                const int partner = collinear(axes[i], axes[j]) && used[j] ? j
                                    : collinear(axes[i], axes[k]) && used[k] ? k : -1;
                if (partner < 0) continue;
                const std::string prefix =
                    fileName.empty() ? "CustomJoint." + operation + ": ERROR- " + where()
                                     : ModelXml::errorPrefix("CustomJoint." + operation, fileName, where());
                throw Exception(prefix + ": axes " + _spatialTransform[std::min(i, partner)].getName() + " and " +
                                _spatialTransform[std::max(i, partner)].getName() + " are collinear.");
            }
            const SimTK::Vec3& a = axes[j];
            const SimTK::Vec3& b = axes[k];
            // The cross product is perpendicular to both partners, so it is tried first. With x
            // used, an unused x and z, the middle axis becomes z × x = y. When the partners are
            // themselves parallel the product vanishes and a coordinate axis takes over.
            // Replacements are written back at once, so later axes are compared with them: three
            // unused x axes end as y, z, x.
            const SimTK::Vec3 candidates[4] = {a % b, SimTK::Vec3(1, 0, 0), SimTK::Vec3(0, 1, 0), SimTK::Vec3(0, 0, 1)};
            for (const SimTK::Vec3& c : candidates) {
                if (c.norm() < 1e-8) continue;
                const SimTK::Vec3 unit = c.normalize();
                if (collinear(unit, a) || collinear(unit, b)) continue;
                axes[i] = unit;
                break;
            }
        }
    }
    return axes;
}

// Mirrors the choices of addToSystem in the same order, so a change to one must be made in the
// other. Without coordinates the answer is a weld whatever type was set.
std::string CustomJoint::getMobilizerName() const {
    const int n = getCoordinateSet().getSize();
    if (n == 0) return "Weld";
    switch (_mobilizerType) {
        case MobilizerType::FunctionBased: return "FunctionBased";
        case MobilizerType::SpatialTransform: return "SpatialTransform";
        case MobilizerType::Cheapest: break;
    }
    const auto builtIn = BuiltInMobilizer::fit(_spatialTransform, axisCoordinateIndices(), n);
    return builtIn ? BuiltInMobilizer::name(builtIn->kind) : "SpatialTransform";
}

SimTK::MobilizedBody CustomJoint::addToSystem(SimTK::MobilizedBody& parent, const SimTK::Body& child) const {
    const int n = getCoordinateSet().getSize();
    if (n == 0) {
        // Nothing moves: the axes' constant values give one fixed transform.
        auto rotation = [this](int i) {
            return SimTK::Rotation(_spatialTransform[i].calcValue(SimTK::Vector()),
                                   SimTK::UnitVec3(_spatialTransform[i].getAxis()));
        };
        // The rotations compose in axis order, each about the frame turned by those before it,
        // while the translations below add up along the unrotated axes of F. The weld takes this
        // fixed transform as part of its parent frame, giving X_PF · (R, p) · X_BM⁻¹.
        const SimTK::Rotation R = rotation(0) * rotation(1) * rotation(2);
        SimTK::Vec3 p(0);
        for (int i = 3; i < 6; ++i) p += _spatialTransform[i].calcValue(SimTK::Vector()) * _spatialTransform[i].getAxis();
        return SimTK::MobilizedBody::Weld(parent, getParentFrame() * SimTK::Transform(R, p), child, getChildFrame());
    }
    const std::vector<std::vector<int>> indices = axisCoordinateIndices();
    // Checked again here because updSpatialTransform lets callers change the axes after reading.
    const std::vector<SimTK::Vec3> axes = independentAxes();
    SimTK::MobilizedBody mobod;
    if (_mobilizerType == MobilizerType::FunctionBased) {
        // Holds the new functions until the mobilizer exists, so an exception while making a later
        // one frees the earlier ones.
        std::vector<std::unique_ptr<SimTK::Function>> made;
        for (int i = 0; i < 6; ++i) {
            const TransformAxis& axis = _spatialTransform[i];
            // A constant of zero arguments matches the empty index list that this axis has.
            if (axis.getCoordinateNames().empty())
                made.emplace_back(new SimTK::Function::Constant(axis.calcValue(SimTK::Vector()), 0));
            else
                made.emplace_back(axis.getFunction().createSimTKFunction());
        }
        std::vector<const SimTK::Function*> functions;
        for (auto& f : made) functions.push_back(f.get());
        mobod = SimTK::MobilizedBody::FunctionBased(parent, getParentFrame(), child, getChildFrame(), n, functions,
                                                    indices, axes, direction());
        for (auto& f : made) f.release();  // the mobilizer owns them now
    } else if (const auto builtIn = _mobilizerType == MobilizerType::Cheapest
                                        ? BuiltInMobilizer::fit(_spatialTransform, indices, n)
                                        : std::nullopt) {
        mobod = builtIn->add(parent, getParentFrame(), child, getChildFrame(), direction());
    } else {
        // Reached when this mobilizer was asked for or when no built-in one fits. The axes get a
        // pointer to the transform's own function, not a new one as in the function-based branch.
        std::vector<SpatialTransformMobilizer::Axis> transformAxes(6);
        for (int i = 0; i < 6; ++i) {
            const TransformAxis& axis = _spatialTransform[i];
            transformAxes[i].direction = axes[i];
            transformAxes[i].coordinates = indices[i];
            if (indices[i].empty())
                transformAxes[i].value = axis.calcValue(SimTK::Vector());
            else
                transformAxes[i].function = &axis.getFunction();
        }
        mobod = SpatialTransformMobilizer::add(parent, transformAxes, n, getParentFrame(), child, getChildFrame(), direction());
    }
    // One mobilizer carries all n coordinates in set order, so coordinate k is its q number k.
    for (int k = 0; k < n; ++k) placeCoordinate(k, mobod.getMobilizedBodyIndex(), k);
    return mobod;
}

}  // namespace OpenSim
