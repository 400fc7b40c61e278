#ifndef OPENSIM_GCV_SPLINE_SET_H_
#define OPENSIM_GCV_SPLINE_SET_H_
/** @file
 * GCVSplineSet: one GCVSpline per data column of a storage, to differentiate recorded motion.
 *
 * Spline i runs through the times of the rows that hold column i and that column's values, and
 * is named by the column's label (data_i when the storage has no label for it). Through
 * FunctionSet::evaluate(i, k, t) the set gives values and time derivatives of every column;
 * constructStorage() samples them all into a new storage.
 */
#include "FunctionSet.h"
#include "GCVSpline.h"

namespace OpenSim {

class Storage;

class GCVSplineSet : public FunctionSet {
public:
    GCVSplineSet();
    /** Fits a spline of the given degree (see GCVSpline) with the given error variance to every
     * data column of storage. A null storage, or a column with too few rows for the degree, is
     * an Exception. */
    GCVSplineSet(int degree, const Storage* storage, double errorVariance = 0.0);
    /** The splines of error variance 0 that the set fits to rows columns of values sharing times,
     * one column after the other (GCVSpline::FitColumns); an Exception naming storageName, as the
     * set's own, when they cannot be fitted. For tables whose splines are kept without a set. */
    static std::vector<std::unique_ptr<GCVSpline>> FitSharedColumns(int degree, int rows, const double* times,
                                                                    int columns, const double* values,
                                                                    const std::vector<std::string>& names,
                                                                    const std::string& storageName,
                                                                    bool keepValues = true);
    Object* copy() const override { return new GCVSplineSet(*this); }
    bool isKindOf(const char* type) const override;

    /** Spline index (null when index is out of range or the function there is not a spline). */
    GCVSpline* getGCVSpline(int index) const;
    /** Smallest first x and largest last x of the splines (0 for an empty set). */
    double getMinX() const;
    double getMaxX() const;

    /** A new storage, owned by the caller, of the derivOrder-th derivative of every spline:
     * with dx > 0 at minX, minX + dx, ... (the step added up) while not beyond maxX; otherwise at
     * the x values of the first spline. Labels: time, then the splines' names. */
    Storage* constructStorage(int derivOrder, double dx = -1.0) const;
};

}  // namespace OpenSim
#endif
