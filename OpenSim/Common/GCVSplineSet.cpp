/*
 * Turns a table of rows over time into one spline per column, and samples the splines or their
 * derivatives back into a table. The constructor appends splines in column order, so a function's
 * index is also its data column's index. Columns present in every row can go through one joint fit
 * in FitSharedColumns; the rest are fitted singly from the rows that reach them. getGCVSpline does
 * the checked downcast on which the range queries and constructStorage rely.
 */
#include "GCVSplineSet.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Storage.h"

namespace OpenSim {

GCVSplineSet::GCVSplineSet() { setType("GCVSplineSet"); }

// The delegated default constructor has finished before this body runs, so an Exception thrown
// below still runs the destructor on the partly filled set.
GCVSplineSet::GCVSplineSet(int degree, const Storage* storage, double errorVariance) : GCVSplineSet() {
    if (!storage) throw Exception("GCVSplineSet: ERROR- no storage to spline.");
    setName(storage->getName());
    const int rows = storage->getSize();
    int columns = 0;
    // Rows may differ in length and the widest one sets the column count; a storage without rows
    // gives 0 columns and an empty set.
    for (int r = 0; r < rows; ++r) columns = std::max(columns, storage->getStateVector(r)->getSize());
    const Array<std::string>& labels = storage->getColumnLabels();
    // Label 0 belongs to time, hence the shift by one: with labels time, a, b, column 1 is "b" and
    // column 2 becomes "data_2".
    auto nameOf = [&](int i) { return i + 1 < labels.getSize() ? labels[i + 1] : "data_" + std::to_string(i); };

    // Columns that every row holds share the rows' times; with error variance 0 they are
    // fitted together.
    const int shared = errorVariance == 0.0 && rows > 0 ? storage->getSmallestNumberOfStates() : 0;
    if (shared > 0) {
        std::vector<double> times(static_cast<std::size_t>(rows));
        std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(shared));
        std::vector<std::string> names;
        for (int r = 0; r < rows; ++r) {
            const StateVector* row = storage->getStateVector(r);
            times[static_cast<std::size_t>(r)] = row->getTime();
            const double* data = row->getData().get();
            // Each column lies contiguously, as the joint fit expects: with 100 rows, column 2 of
            // row 5 goes to index 205.
            for (int i = 0; i < shared; ++i) values[static_cast<std::size_t>(i) * rows + r] = data[i];
        }
        for (int i = 0; i < shared; ++i) names.push_back(nameOf(i));
        for (auto& spline : FitSharedColumns(degree, rows, times.data(), shared, values.data(), names, storage->getName()))
            append(spline.release());
    }

    std::vector<double> x, y;
    // Starts after the jointly fitted columns: rows of 6 and 4 values with error variance 0 leave
    // columns 4 and 5 to this loop, while a nonzero variance leaves all of them.
    for (int i = shared; i < columns; ++i) {
        x.clear();
        y.clear();
        for (int r = 0; r < rows; ++r) {
            const StateVector* row = storage->getStateVector(r);
            // A short row gives neither time nor value, which keeps x and y paired.
            if (row->getSize() <= i) continue;
            x.push_back(row->getTime());
            y.push_back(row->getData()[i]);
        }
        const std::string name = nameOf(i);
        try {
            append(new GCVSpline(degree, static_cast<int>(x.size()), x.data(), y.data(), name, errorVariance));
        } catch (const Exception& e) {
            throw Exception("GCVSplineSet: ERROR- splining column " + std::to_string(i) + " (\"" + name +
                            "\") of storage \"" + storage->getName() + "\": " + e.getMessage());
        }
    }
}

std::vector<std::unique_ptr<GCVSpline>> GCVSplineSet::FitSharedColumns(int degree, int rows, const double* times,
                                                                        int columns, const double* values,
                                                                        const std::vector<std::string>& names,
                                                                        const std::string& storageName,
                                                                        bool keepValues) {
    try {
        return GCVSpline::FitColumns(degree, rows, times, columns, values, names, "", keepValues);
    } catch (const Exception& e) {
        throw Exception("GCVSplineSet: ERROR- splining the columns of storage \"" + storageName + "\": " +
                        e.getMessage());
    }
}

// The null test must come first, since a std::string cannot be built from a null pointer.
bool GCVSplineSet::isKindOf(const char* type) const {
    return (type && std::string(type) == "GCVSplineSet") || FunctionSet::isKindOf(type);
}

GCVSpline* GCVSplineSet::getGCVSpline(int index) const {
    if (index < 0 || index >= getSize()) return nullptr;
    return dynamic_cast<GCVSpline*>(&get(index));
}

double GCVSplineSet::getMinX() const {
    double minX = 0.0;
    // Without this flag the initial 0 would win over splines that start at 2 and 3, where the
    // answer is 2.
    bool any = false;
    for (int i = 0; i < getSize(); ++i) {
        const GCVSpline* s = getGCVSpline(i);
        if (!s || s->getSize() == 0) continue;
        minX = any ? std::min(minX, s->getMinX()) : s->getMinX();
        any = true;
    }
    return minX;
}

double GCVSplineSet::getMaxX() const {
    double maxX = 0.0;
    bool any = false;
    for (int i = 0; i < getSize(); ++i) {
        const GCVSpline* s = getGCVSpline(i);
        if (!s || s->getSize() == 0) continue;
        maxX = any ? std::max(maxX, s->getMaxX()) : s->getMaxX();
        any = true;
    }
    return maxX;
}

Storage* GCVSplineSet::constructStorage(int derivOrder, double dx) const {
    if (derivOrder < 0)
        throw Exception("GCVSplineSet.constructStorage: ERROR- negative derivative order " +
                        std::to_string(derivOrder) + ".");
    std::vector<double> times;
    if (dx > 0.0) {
        const double maxX = getMaxX();
        // The last x is sampled only if a step lands on it: from 0 to 1 by 0.3 the times end near
        // 0.9.
        for (double t = getMinX(); t <= maxX; t += dx) times.push_back(t);
    } else if (const GCVSpline* first = getGCVSpline(0)) {
        times = first->getX().getVector();
    }
    const int n = getSize();
    // Resolving every function first makes a foreign one fail before any storage is built.
    std::vector<const GCVSpline*> splines(n);
    for (int i = 0; i < n; ++i) {
        splines[i] = getGCVSpline(i);
        if (!splines[i])
            throw Exception("GCVSplineSet.constructStorage: ERROR- function " + std::to_string(i) +
                            " of set \"" + getName() + "\" is not a GCVSpline.");
    }
    auto storage = std::make_unique<Storage>(static_cast<int>(times.size()) + 1, getName().empty() ? "UNKNOWN" : getName());
    Array<std::string> labels;
    labels.append("time");
    for (int i = 0; i < n; ++i) labels.append(splines[i]->getName());
    storage->setColumnLabels(labels);
    std::vector<double> values(n);
    for (double t : times) {
        for (int i = 0; i < n; ++i) values[i] = splines[i]->calcDerivative(derivOrder, t);
        storage->append(t, n, values.data(), false);
    }
    return storage.release();
}

}  // namespace OpenSim
