#ifndef OPENSIM_GCV_SPLINE_H_
#define OPENSIM_GCV_SPLINE_H_
/** @file
 * GCVSpline: a natural smoothing spline of odd degree 2m-1 through sampled data, fitted by
 * generalized cross-validation (element GCVSpline, children half_order, error_variance, x, y,
 * weights, coefficients).
 *
 * It is how recorded coordinates are differentiated. The fit is Simbody's GCVSPL
 * (SimTK::SplineFitter) with a known error variance: 0 gives, for all practical purposes, the
 * interpolating spline, a positive variance smooths, a negative one lets cross-validation choose
 * the smoothing. A requested degree d maps to the half-order m = floor((d+1)/2), clamped to
 * 1..4, so degree 4 gives the cubic that degree 3 gives and degree 5 the quintic. At least 2m
 * points are needed. Derivatives of every order are exact (zero from order 2m on). Outside the
 * data the spline continues as a natural spline does: as the polynomial of degree m-1 that
 * meets it at the end.
 *
 * Weights are written as read but the fit gives every point the same weight. A file without y
 * but with coefficients (one per x) gives the spline of those coefficients as they are.
 */
#include <SimTKmath.h>

#include <array>
#include <vector>

#include "Function.h"
#include "PropertyDbl.h"
#include "PropertyDblArray.h"
#include "PropertyInt.h"

namespace OpenSim {

class GCVSpline : public Function {
public:
    GCVSpline();
    /** Fits a spline of the given degree to n points; too few points for the degree, x values
     * not strictly increasing or values that are not finite are an Exception. */
    GCVSpline(int degree, int n, const double* x, const double* y, const std::string& name = "",
              double errorVariance = 0.0);
    GCVSpline(const GCVSpline& other);
    GCVSpline& operator=(const GCVSpline& other);
    Object* copy() const override { return new GCVSpline(*this); }
    bool isKindOf(const char* type) const override;

    /** Reads the element and fits the spline; bad data are an Exception naming the file. */
    void readFromXml(const SimTK::Xml::Element& element, const std::string& fileName) override;

    double calcValue(const SimTK::Vector& x) const override;
    double calcDerivative(const std::vector<int>& derivComponents, const SimTK::Vector& x) const override;
    int getMaxDerivativeOrder() const override;
    double evaluate(int derivOrder, double x = 0.0, double = 0.0, double = 0.0) const override {
        return derivOrder < 0 ? Function::evaluate(derivOrder, x) : calcDerivative(derivOrder, x);
    }

    /** Value (order 0) or derivative of the given order at t. */
    double calcDerivative(int order, double t) const;

    int getHalfOrder() const { return _halfOrder; }
    /** Order 2m of the spline. */
    int getOrder() const { return 2 * _halfOrder; }
    /** Degree 2m-1 of the spline. */
    int getDegree() const { return 2 * _halfOrder - 1; }
    double getErrorVariance() const { return _errorVariance; }
    int getSize() const { return _x.getSize(); }
    const Array<double>& getX() const { return _x; }
    const Array<double>& getY() const { return _y; }
    const Array<double>& getCoefficients() const { return _coefficients; }
    double getMinX() const;
    double getMaxX() const;

    /** The half-order that a requested degree gives. */
    static int HalfOrderOfDegree(int degree);

    /** Coefficients of the natural splines of half-order m that interpolate k columns of n
     * values sharing their x: SimTKmath's GCVSPL at smoothing parameter 0, one banded
     * factorisation for all columns. values holds the columns one after another (n each), and
     * so does the result. x must be strictly increasing and n at least 2m; a failure of the fit
     * is an Exception saying what was fitted. With error variance 0 this is the spline the
     * variance criterion's search converges to (it ends at a parameter that is 0 for all
     * practical purposes), found without the search. */
    static std::vector<double> FitInterpolatingColumns(int halfOrder, int n, const double* x, int k,
                                                       const double* values);

private:
    void setupProperties();
    void fit(const std::string& fileName);
    /** Builds the evaluator from x and coefficients (a deep copy, shared with no one). */
    void buildSpline();
    double extrapolate(int order, double t, const std::array<double, 8>& endDerivatives, double end) const;

    PropertyInt _halfOrderProp;
    int& _halfOrder;
    PropertyDbl _errorVarianceProp;
    double& _errorVariance;
    PropertyDblArray _xProp;
    Array<double>& _x;
    PropertyDblArray _yProp;
    Array<double>& _y;
    PropertyDblArray _weightsProp;
    Array<double>& _weights;
    PropertyDblArray _coefficientsProp;
    Array<double>& _coefficients;

    SimTK::Spline _spline;
    // Derivatives of orders 0 .. m-1 at the first and last x, for evaluation outside the data.
    std::array<double, 8> _startDerivatives{};
    std::array<double, 8> _endDerivatives{};
};

}  // namespace OpenSim
#endif
