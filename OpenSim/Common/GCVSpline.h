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
 * Weights are written as read but the fit gives every point the same weight (a fitted spline
 * keeps none). A file without y but with coefficients (one per x) gives the spline of those
 * coefficients as they are.
 *
 * With error variance 0 the spline is fitted once at smoothing parameter 0, by GCVSPL's
 * computation done in this layer (FitInterpolatingColumns: the routine's bits, without its
 * cross-validation statistics). Columns that share their x (the columns of a storage) are best
 * fitted together with FitColumns: one factorisation for all of them, and one copy of x that the
 * splines share; they are evaluated together too (EvaluateColumns, EvaluateAll). A spline keeps
 * x, y and its coefficients once each and is evaluated on them directly.
 */
#include <SimTKmath.h>

#include <array>
#include <memory>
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

    /** Splines of the given degree with error variance 0 through k columns of n values that
     * share x (values holds the columns one after another), fitted in one call and sharing one
     * copy of x; spline j is named names[j]. The checks and errors of the constructor above
     * apply, the column named in them; what names the data (a file) is put into the messages.
     * Without keepValues the splines keep no y (evaluation needs only x and the coefficients;
     * written, they read back as the spline of their coefficients), for data whose values are
     * kept elsewhere. */
    static std::vector<std::unique_ptr<GCVSpline>> FitColumns(int degree, int n, const double* x, int k,
                                                              const double* values,
                                                              const std::vector<std::string>& names,
                                                              const std::string& source = "",
                                                              bool keepValues = true);

    /** Reads the element and fits the spline; bad data are an Exception naming the file. */
    void readFromXml(const pugi::xml_node& element, const std::string& fileName) override;
    void writeToXml(pugi::xml_node& parent) const override;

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
    int getSize() const { return getX().getSize(); }
    const Array<double>& getX() const { return _sharedX ? *_sharedX : _x; }
    const Array<double>& getY() const { return _y; }
    const Array<double>& getCoefficients() const { return _coefficients; }
    double getMinX() const;
    double getMaxX() const;

    /** The half-order that a requested degree gives. */
    static int HalfOrderOfDegree(int degree);

    /** Coefficients of the natural splines of half-order m (1..4) that interpolate k columns of
     * n values sharing their x: GCVSPL's fit at smoothing parameter 0, bit for bit what
     * SimTKmath's routine gives, with one banded factorisation for all columns and without the
     * routine's cross-validation statistics. values holds the columns one after another (n
     * each), and so does the result. x must be strictly increasing and n at least 2m; a
     * failure of the fit is an Exception saying what was fitted. With error variance 0 this is
     * the spline the variance criterion's search converges to (it ends at a parameter that is 0
     * for all practical purposes), found without the search. */
    static std::vector<double> FitInterpolatingColumns(int halfOrder, int n, const double* x, int k,
                                                       const double* values);

    /** What calcDerivative(order, t) gives for k splines of half-order m (1..4) on the same n
     * knots x, t within them (x[0] <= t <= x[n-1]): coefficients[j] holds spline j's n
     * coefficients, values receives the k results. It is GCVSPL's evaluation with its steps
     * done for all the columns at once, each column's value the same to the bit. order >= 0. */
    static void EvaluateColumns(int order, int halfOrder, int n, const double* x, int k,
                                const double* const* coefficients, double t, double* values);
    /** calcDerivative(order, t) of count splines into values; splines that share their knots (as
     * FitColumns makes them) are evaluated together, the same bits. */
    static void EvaluateAll(const std::unique_ptr<GCVSpline>* splines, int count, int order, double t,
                            double* values);

private:
    void setupProperties();
    void fit(const std::string& fileName);
    /** Prepares evaluation from x and the coefficients: the end derivatives outside the data. */
    void buildSpline();
    double extrapolate(int order, double t, const std::array<double, 8>& endDerivatives, double end) const;
    /** Derivative of the given order (0: value) within the knots. */
    double evaluateWithin(int order, double t) const;
    /** Refuses too few points, values that are not finite and x not strictly increasing (or
     * too close together for the fit); which names the data in the messages. */
    static void checkData(int halfOrder, int n, const double* x, const double* y, const std::string& which);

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

    // x when the spline shares it with the other columns it was fitted with (_x is empty then).
    std::shared_ptr<const Array<double>> _sharedX;
    // Derivatives of orders 0 .. m-1 at the first and last x, for evaluation outside the data.
    std::array<double, 8> _startDerivatives{};
    std::array<double, 8> _endDerivatives{};
};

}  // namespace OpenSim
#endif
