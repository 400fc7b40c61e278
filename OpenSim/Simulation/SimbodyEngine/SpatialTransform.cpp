/*
 * Holds six transform axes in fixed slots, rotations at 0-2 and translations at 3-5. The
 * constructor gives each slot a name, a direction and a zero function; reading XML then overwrites
 * the slots whose names occur in the element. The order of elements in the file therefore does not
 * matter.
 */
#include "OpenSim/Simulation/SimbodyEngine/SpatialTransform.h"

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Simulation/Model/ModelXml.h"

namespace OpenSim {

const char* SpatialTransform::axisName(int i) {
    static const char* const names[6] = {"rotation1",    "rotation2",    "rotation3",
                                         "translation1", "translation2", "translation3"};
    return names[i];
}

SpatialTransform::SpatialTransform() {
    for (int i = 0; i < 6; ++i) {
        // Directions cycle through X, Y, Z within each triple: i = 4 gives 4 % 3 == 1, so
        // translation2 points along (0, 1, 0).
        _axes[i] = TransformAxis(axisName(i), SimTK::Vec3(i % 3 == 0, i % 3 == 1, i % 3 == 2));
        _axes[i].setFunction(new Constant(0.0));
    }
}

void SpatialTransform::readFromXml(const pugi::xml_node& element, const std::string& fileName,
                                   const std::string& where) {
    using namespace ModelXml;
    bool seen[6] = {false, false, false, false, false, false};
    for (const pugi::xml_node& e : children(element)) {
        if (tagOf(e) != "TransformAxis") continue;
        const std::string name = e.attribute("name").value();
        int i = 0;
        while (i < 6 && name != axisName(i)) ++i;
        if (i == 6)
            throw Exception(errorPrefix("SpatialTransform.readFromXml", fileName, where) + ": TransformAxis \"" +
                            name + "\" is not one of rotation1 … translation3.");
        // Without this check the second element would silently replace the first.
        if (seen[i])
            throw Exception(errorPrefix("SpatialTransform.readFromXml", fileName, where) + ": TransformAxis \"" +
                            name + "\" appears twice.");
        seen[i] = true;
        _axes[i].readFromXml(e, fileName, where);
    }
}

}  // namespace OpenSim
