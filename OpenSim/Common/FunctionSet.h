#ifndef OPENSIM_FUNCTION_SET_H_
#define OPENSIM_FUNCTION_SET_H_
/** @file
 * FunctionSet: a set of functions of time (element FunctionSet), evaluated by index.
 *
 * Each function is taken as a function of one argument, time; evaluate(index, k, t) gives its
 * value (k = 0) or its k-th time derivative. GCVSplineSet fills such a set with one spline per
 * column of a storage to differentiate recorded motion.
 */
#include "Function.h"
#include "Set.h"

namespace OpenSim {

class FunctionSet : public Set<Function> {
public:
    FunctionSet();
    /** Reads the set from a settings document. */
    explicit FunctionSet(const std::string& fileName);
    FunctionSet(const FunctionSet& other) = default;
    FunctionSet& operator=(const FunctionSet& other) = default;
    ~FunctionSet() override = default;
    Object* copy() const override { return new FunctionSet(*this); }
    bool isKindOf(const char* type) const override;

    /** Value (derivOrder 0) or derivOrder-th derivative of function index at t. A bad index or
     * a negative order is an Exception. */
    double evaluate(int index, int derivOrder, double t) const;
    /** The same for every function, into values (resized to the set's size). */
    void evaluate(Array<double>& values, int derivOrder, double t) const;
};

}  // namespace OpenSim
#endif
