/*
 * Stores and prints one time-stamped row of values. The constructor goes through setStates, so
 * both treat counts and null data alike; the indexed accessors refuse a bad index by returning 0.
 */
#include "StateVector.h"

#include <ostream>

#include "IO.h"

namespace OpenSim {

StateVector::StateVector(double t, int n, const double* data) : _t(t), _data(0.0) {
    setStates(t, n, data);
}

void StateVector::setStates(double t, int n, const double* y) {
    _t = t;
    std::vector<double>& v = _data.updVector();
    if (n <= 0) {
        v.clear();
    } else if (y) {
        // y may point into this row, as when a row is cut down to part of itself. vector::assign
        // must not be given its own elements, so they are copied out first.
        const bool aliased = !v.empty() && y >= v.data() && y < v.data() + v.size();
        if (aliased) {
            std::vector<double> copy(y, y + n);
            v.swap(copy);
        } else {
            v.assign(y, y + n);
        }
    } else {
        v.assign(static_cast<std::size_t>(n), 0.0);
    }
}

int StateVector::getDataValue(int i, double& v) const {
    if (i < 0 || i >= _data.getSize()) return 0;
    v = _data[i];
    return 1;
}

int StateVector::setDataValue(int i, double v) {
    if (i < 0 || i >= _data.getSize()) return 0;
    _data[i] = v;
    return 1;
}

void StateVector::print(std::ostream& out) const {
    out << IO::FormatDouble(_t);
    for (int i = 0; i < _data.getSize(); ++i) out << '\t' << IO::FormatDouble(_data[i]);
}

}  // namespace OpenSim
