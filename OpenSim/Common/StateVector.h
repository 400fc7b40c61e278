#ifndef OPENSIM_STATE_VECTOR_H_
#define OPENSIM_STATE_VECTOR_H_
/** @file
 * StateVector: one row of a Storage, a time stamp and the values recorded at that time.
 *
 * A storage keeps its rows as StateVectors; Storage::getStateVector() hands out a row so that
 * callers can read it or replace its values in place (setStates). The values are an Array<double>
 * whose length may differ from row to row; the storage's column labels name them.
 */
#include <iosfwd>

#include "Array.h"

namespace OpenSim {

class StateVector {
public:
    /** A row at time t holding the first n values of data (none when data is null). */
    explicit StateVector(double t = 0.0, int n = 0, const double* data = nullptr);

    double getTime() const { return _t; }
    void setTime(double t) { _t = t; }

    /** Number of values in the row (the time not counted). */
    int getSize() const { return _data.getSize(); }
    Array<double>& getData() { return _data; }
    const Array<double>& getData() const { return _data; }

    /** Replaces time and values: the row then holds the first n values of y (n < 0 counts as
     * 0; a null y gives n zeros). */
    void setStates(double t, int n, const double* y);

    /** Value i into v; returns 1, or 0 (v untouched) when the row has no value i. */
    int getDataValue(int i, double& v) const;
    /** Sets value i; returns 1, or 0 when the row has no value i. */
    int setDataValue(int i, double v);

    /** The row as it is written in storage files: the time, then a TAB and each value, in the
     * number format of IO; no line end. */
    void print(std::ostream& out) const;

private:
    double _t;
    Array<double> _data;
};

}  // namespace OpenSim
#endif
