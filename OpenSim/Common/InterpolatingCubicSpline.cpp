/*
 * Evaluates a cubic curve through the knots kept by the KnotFunction base. Setting or reading
 * knots ends in useKnots, which checks them and rebuilds the pieces; values and derivatives then
 * come from the pieces alone, so knots changed without useKnots would leave the old curve in
 * force.
 */
#include "InterpolatingCubicSpline.h"

#include <limits>

namespace OpenSim {

InterpolatingCubicSpline::InterpolatingCubicSpline(const InterpolatingCubicSpline& other)
    : KnotFunction(other), _cubic(other._cubic) {}

InterpolatingCubicSpline& InterpolatingCubicSpline::operator=(const InterpolatingCubicSpline& other) {
    if (this != &other) {
        KnotFunction::operator=(other);
        // KnotFunction's assignment does not call useKnots, so the pieces have to be copied along
        // with the knots.
        _cubic = other._cubic;
    }
    return *this;
}

void InterpolatingCubicSpline::useKnots(const std::string& operation, const std::string& fileName) {
    KnotFunction::useKnots(operation, fileName);
    // The base check comes first because secondDerivatives expects at least two knots with
    // strictly increasing x.
    _cubic.build(_x.getVector(), _y.getVector(), secondDerivatives(_x.getVector(), _y.getVector()));
}

double InterpolatingCubicSpline::calcValue(const SimTK::Vector& x) const { return _cubic.evaluate(0, x[0]); }

double InterpolatingCubicSpline::calcDerivative(const std::vector<int>& derivComponents,
                                                const SimTK::Vector& x) const {
    // The length of the list is the derivative order: {0, 0} asks for the second derivative.
    return _cubic.evaluate(static_cast<int>(derivComponents.size()), x[0]);
}

int InterpolatingCubicSpline::getMaxDerivativeOrder() const { return std::numeric_limits<int>::max(); }

}  // namespace OpenSim
