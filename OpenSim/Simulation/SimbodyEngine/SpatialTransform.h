#ifndef OPENSIM_SPATIALTRANSFORM_H_
#define OPENSIM_SPATIALTRANSFORM_H_
/** @file
 * SpatialTransform: the six axes of a CustomJoint, rotation1…3 then translation1…3.
 *
 * With s_i the value of axis i, the mobilizer transform is
 * R_FM = Rot(s1, a1)·Rot(s2, a2)·Rot(s3, a3) (each axis taken in the frame the preceding
 * rotations produce) and p_FM = s4·a4 + s5·a5 + s6·a6 in F: translations are not rotated.
 * Axes are matched by name in the file; an axis the file leaves out moves nothing.
 */
#include <SimTKcommon.h>

#include <string>

#include "OpenSim/Simulation/SimbodyEngine/TransformAxis.h"

namespace OpenSim {

class SpatialTransform {
public:
    SpatialTransform();

    /** Reads the `<SpatialTransform>` element: TransformAxis elements named rotation1 …
     * translation3 (another name, or one given twice, is an Exception naming the file). */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName, const std::string& where);

    /** Axis i: 0-2 rotations, 3-5 translations. */
    const TransformAxis& operator[](int i) const { return _axes[i]; }
    TransformAxis& operator[](int i) { return _axes[i]; }
    static const char* axisName(int i);

private:
    TransformAxis _axes[6];
};

}  // namespace OpenSim
#endif
