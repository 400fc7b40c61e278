// Functions of model files: values and derivatives against hand formulas, the knee splines of a
// real gait model checked against an independent construction, reading and writing through the
// type registry, and the SimTK::Function handed to the multibody system.
#include <gtest/gtest.h>

#include <SimTKcommon.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "OpenSim/Common/Constant.h"
#include "OpenSim/Common/Function.h"
#include "OpenSim/Common/LinearFunction.h"
#include "OpenSim/Common/MultiplierFunction.h"
#include "OpenSim/Common/NaturalCubicSpline.h"
#include "OpenSim/Common/PiecewiseLinearFunction.h"
#include "OpenSim/Common/PolynomialFunction.h"
#include "OpenSim/Common/SimmSpline.h"
#include "OpenSim/Common/StepFunction.h"
#include "OpenSim/Common/XmlFile.h"
#include "TestSupport.h"

using namespace OpenSim;

namespace {

std::unique_ptr<Function> functionFromText(const std::string& xml, const std::string& fileName = "inline.xml") {
    const auto doc = XmlFile::fromText(xml, fileName, "XML file", "Test");
    return std::unique_ptr<Function>(Function::makeFunctionFromElement(doc->root(), fileName));
}

double eval(const Function& f, int order, double t) { return f.evaluate(order, t); }

// ---- independent construction of interpolating cubic splines --------------------------------

/** Dense Gaussian elimination with partial pivoting (nothing shared with the library's solver). */
std::vector<double> solveDense(std::vector<std::vector<double>> A, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        std::swap(A[k], A[p]);
        std::swap(b[k], b[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = A[i][k] / A[k][k];
            for (std::size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= A[i][j] * x[j];
        x[i] = s / A[i][i];
    }
    return x;
}

/** Leading coefficient of the cubic through four points, in Lagrange form. */
double cubicLeadingCoefficient(const double* x, const double* y) {
    double a = 0.0;
    for (int j = 0; j < 4; ++j) {
        double denominator = 1.0;
        for (int k = 0; k < 4; ++k)
            if (k != j) denominator *= x[j] - x[k];
        a += y[j] / denominator;
    }
    return a;
}

/** Second derivatives at the knots: natural (zero at the ends) or with the end third
 * derivatives of the cubics through the end four knots. */
std::vector<double> knotSecondDerivatives(const std::vector<double>& x, const std::vector<double>& y, bool natural) {
    const std::size_t n = x.size();
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
    std::vector<double> b(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double hp = x[i] - x[i - 1], hn = x[i + 1] - x[i];
        A[i][i - 1] = hp / 6.0;
        A[i][i] = (hp + hn) / 3.0;
        A[i][i + 1] = hn / 6.0;
        b[i] = (y[i + 1] - y[i]) / hn - (y[i] - y[i - 1]) / hp;
    }
    if (natural) {
        A[0][0] = 1.0;
        A[n - 1][n - 1] = 1.0;
    } else {
        // S''' on the first interval is (M1 - M0) / h0, and likewise at the end.
        A[0][0] = -1.0 / (x[1] - x[0]);
        A[0][1] = 1.0 / (x[1] - x[0]);
        b[0] = 6.0 * cubicLeadingCoefficient(&x[0], &y[0]);
        A[n - 1][n - 2] = -1.0 / (x[n - 1] - x[n - 2]);
        A[n - 1][n - 1] = 1.0 / (x[n - 1] - x[n - 2]);
        b[n - 1] = 6.0 * cubicLeadingCoefficient(&x[n - 4], &y[n - 4]);
    }
    return solveDense(A, b);
}

/** The textbook form of a cubic spline on [x_i, x_i+1] from its knot second derivatives. */
struct HandSpline {
    std::vector<double> x, y, M;
    double value(double t) const {
        const std::size_t i = interval(t);
        const double h = x[i + 1] - x[i], a = x[i + 1] - t, b = t - x[i];
        return M[i] * a * a * a / (6 * h) + M[i + 1] * b * b * b / (6 * h) + (y[i] / h - M[i] * h / 6) * a +
               (y[i + 1] / h - M[i + 1] * h / 6) * b;
    }
    double slope(double t) const {
        const std::size_t i = interval(t);
        const double h = x[i + 1] - x[i], a = x[i + 1] - t, b = t - x[i];
        return -M[i] * a * a / (2 * h) + M[i + 1] * b * b / (2 * h) + (y[i + 1] - y[i]) / h - (M[i + 1] - M[i]) * h / 6;
    }
    double curvature(double t) const {
        const std::size_t i = interval(t);
        const double h = x[i + 1] - x[i];
        return (M[i] * (x[i + 1] - t) + M[i + 1] * (t - x[i])) / h;
    }
    std::size_t interval(double t) const {
        std::size_t i = 0;
        while (i + 2 < x.size() && t >= x[i + 1]) ++i;
        return i;
    }
};

/** Finds the element with the given tag and name attribute anywhere below e. */
pugi::xml_node findNamed(pugi::xml_node e, const std::string& tag, const std::string& name) {
    return e.find_node([&](pugi::xml_node n) { return n.name() == tag && n.attribute("name").value() == name; });
}

std::vector<double> numbers(pugi::xml_node e, const std::string& tag) {
    std::vector<double> v;
    std::istringstream in(e.child(tag.c_str()).child_value());
    for (double d; in >> d;) v.push_back(d);
    return v;
}

struct KneeSpline {
    std::string axis;
    pugi::xml_node element;  // the NaturalCubicSpline element of the model file
};

class KneeSplines : public ::testing::Test {
protected:
    void SetUp() override {
        file = torvane_test::dataPath("subject01_walk/subject01.osim");
        // pugixml's own reading of the file, not the layer's
        ASSERT_TRUE(doc.load_file(file.c_str()));
        pugi::xml_node knee = findNamed(doc.document_element(), "CustomJoint", "knee_r");
        ASSERT_TRUE(knee);
        for (const char* axis : {"translation1", "translation2"}) {
            pugi::xml_node ta = findNamed(knee, "TransformAxis", axis);
            ASSERT_TRUE(ta);
            pugi::xml_node f = ta.child("function").child("NaturalCubicSpline");
            ASSERT_TRUE(f);
            splines.push_back({axis, f});
        }
    }
    std::string file;
    pugi::xml_document doc;
    std::vector<KneeSpline> splines;
};

}  // namespace

// Natural cubic of the knee: knots, continuity of first and second derivatives at inner knots,
// zero curvature at the ends, and values between knots from the textbook form.
TEST_F(KneeSplines, NaturalCubicSplineMatchesIndependentConstruction) {
    for (const KneeSpline& k : splines) {
        SCOPED_TRACE(k.axis);
        std::unique_ptr<Function> f(Function::makeFunctionFromElement(k.element, file));
        ASSERT_TRUE(f->isKindOf("NaturalCubicSpline"));
        const std::vector<double> x = numbers(k.element, "x"), y = numbers(k.element, "y");
        ASSERT_GE(x.size(), 7u);
        HandSpline hand{x, y, knotSecondDerivatives(x, y, true)};
        const std::size_t n = x.size();
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(eval(*f, 0, x[i]), y[i], 1e-15);
        EXPECT_NEAR(eval(*f, 2, x[0]), 0.0, 1e-12);
        EXPECT_NEAR(eval(*f, 2, x[n - 1]), 0.0, 1e-12);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double d = 1e-9;
            EXPECT_NEAR(eval(*f, 1, x[i] - d), eval(*f, 1, x[i] + d), 1e-8);
            EXPECT_NEAR(eval(*f, 2, x[i] - d), eval(*f, 2, x[i] + d), 1e-6);
        }
        for (std::size_t i = 0; i + 1 < n; ++i)
            for (double u : {0.25, 0.5, 0.8}) {
                const double t = x[i] + u * (x[i + 1] - x[i]);
                EXPECT_NEAR(eval(*f, 0, t), hand.value(t), 1e-13);
                EXPECT_NEAR(eval(*f, 1, t), hand.slope(t), 1e-11);
                EXPECT_NEAR(eval(*f, 2, t), hand.curvature(t), 1e-9);
            }
        // Past the ends: the line of the end slope.
        for (double t : {x[0] - 0.3, x[n - 1] + 0.4}) {
            const double end = t < x[0] ? x[0] : x[n - 1];
            EXPECT_NEAR(eval(*f, 0, t), hand.value(end) + hand.slope(end) * (t - end), 1e-13);
            EXPECT_NEAR(eval(*f, 1, t), hand.slope(end), 1e-11);
            EXPECT_EQ(eval(*f, 2, t), 0.0);
        }
    }
}

// The same knots as a SimmSpline: the end third derivatives are those of the cubics through the
// end four knots.
TEST_F(KneeSplines, SimmSplineOnKneeKnotsMatchesIndependentConstruction) {
    for (const KneeSpline& k : splines) {
        SCOPED_TRACE(k.axis);
        const std::vector<double> x = numbers(k.element, "x"), y = numbers(k.element, "y");
        const std::size_t n = x.size();
        SimmSpline f(static_cast<int>(n), x.data(), y.data());
        HandSpline hand{x, y, knotSecondDerivatives(x, y, false)};
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(eval(f, 0, x[i]), y[i], 1e-15);
        EXPECT_NEAR(eval(f, 3, 0.5 * (x[0] + x[1])), 6 * cubicLeadingCoefficient(&x[0], &y[0]), 1e-8);
        EXPECT_NEAR(eval(f, 3, 0.5 * (x[n - 2] + x[n - 1])), 6 * cubicLeadingCoefficient(&x[n - 4], &y[n - 4]), 1e-8);
        for (std::size_t i = 0; i + 1 < n; ++i)
            for (double u : {0.3, 0.7}) {
                const double t = x[i] + u * (x[i + 1] - x[i]);
                EXPECT_NEAR(eval(f, 0, t), hand.value(t), 1e-13);
                EXPECT_NEAR(eval(f, 1, t), hand.slope(t), 1e-11);
                EXPECT_NEAR(eval(f, 2, t), hand.curvature(t), 1e-9);
            }
    }
}

// A SimmSpline reproduces a cubic from its samples (the end conditions are exact for cubics);
// a natural spline does not, its curvature being zero at the ends.
TEST(SimmSpline, ReproducesCubicAndNaturalSplineDoesNot) {
    auto p = [](double t) { return 0.3 * t * t * t - t * t + 2 * t - 1; };
    const std::vector<double> x{-1.0, -0.2, 0.1, 0.9, 1.5, 2.6, 3.0};
    std::vector<double> y;
    for (double t : x) y.push_back(p(t));
    SimmSpline simm(7, x.data(), y.data());
    NaturalCubicSpline natural(7, x.data(), y.data());
    for (double t : {-0.9, -0.5, 0.0, 0.5, 1.2, 2.0, 2.9}) {
        EXPECT_NEAR(eval(simm, 0, t), p(t), 1e-12);
        EXPECT_NEAR(eval(simm, 1, t), 0.9 * t * t - 2 * t + 2, 1e-11);
        EXPECT_NEAR(eval(simm, 2, t), 1.8 * t - 2, 1e-10);
        EXPECT_NEAR(eval(simm, 3, t), 1.8, 1e-9);
        EXPECT_EQ(eval(simm, 4, t), 0.0);
    }
    EXPECT_GT(std::fabs(eval(natural, 0, -0.6) - p(-0.6)), 1e-3);
    EXPECT_NEAR(eval(natural, 2, -1.0), 0.0, 1e-12);
    // Outside the knots the end slope continues and the curvature vanishes.
    EXPECT_NEAR(eval(simm, 0, 3.5), p(3.0) + 0.5 * (0.9 * 9 - 6 + 2), 1e-10);
    EXPECT_NEAR(eval(simm, 1, -2.0), 0.9 + 2 + 2, 1e-10);
    EXPECT_EQ(eval(simm, 2, -2.0), 0.0);
}

// Few knots: three give the parabola through them, two the line, one the constant.
TEST(CubicSplines, FewKnots) {
    const double x3[] = {0.0, 1.0, 3.0}, y3[] = {1.0, 2.0, 0.0};
    // The parabola through the three points, in Lagrange form.
    auto parabola = [&](double t) {
        return y3[0] * (t - 1) * (t - 3) / 3.0 + y3[1] * t * (t - 3) / -2.0 + y3[2] * t * (t - 1) / 6.0;
    };
    const double x2[] = {1.0, 2.0}, y2[] = {3.0, 5.0};
    const double x1[] = {1.0}, y1[] = {4.0};
    std::vector<std::unique_ptr<Function>> threes, twos;
    threes.emplace_back(new SimmSpline(3, x3, y3));
    threes.emplace_back(new NaturalCubicSpline(3, x3, y3));
    twos.emplace_back(new SimmSpline(2, x2, y2));
    twos.emplace_back(new NaturalCubicSpline(2, x2, y2));
    // One knot fixes no curve.
    EXPECT_THROW(SimmSpline(1, x1, y1), Exception);
    EXPECT_THROW(NaturalCubicSpline(1, x1, y1), Exception);
    for (auto& f : threes) {
        SCOPED_TRACE(f->getType());
        for (double t : {0.5, 2.0, 2.7}) {
            EXPECT_NEAR(eval(*f, 0, t), parabola(t), 1e-14);
            EXPECT_NEAR(eval(*f, 2, t), 2 * (1.0 / 3 - 1.0), 1e-14);
        }
    }
    for (auto& f : twos) {
        EXPECT_NEAR(eval(*f, 0, 1.25), 3.5, 1e-15);
        EXPECT_NEAR(eval(*f, 0, 3.0), 7.0, 1e-15);
        EXPECT_NEAR(eval(*f, 1, 1.5), 2.0, 1e-15);
        EXPECT_EQ(eval(*f, 2, 1.5), 0.0);
    }
}

// The simple types against hand values.
TEST(Functions, SimpleTypesAgainstHandValues) {
    PolynomialFunction poly;
    EXPECT_EQ(eval(poly, 0, 2.0), 0.0);
    Array<double> c;
    for (double v : {2.0, -3.0, 0.5, 4.0}) c.append(v);
    poly.setCoefficients(c);  // 2t^3 - 3t^2 + 0.5t + 4
    const double t = 1.5;
    EXPECT_DOUBLE_EQ(eval(poly, 0, t), 2 * 3.375 - 3 * 2.25 + 0.75 + 4);
    EXPECT_DOUBLE_EQ(eval(poly, 1, t), 6 * 2.25 - 6 * 1.5 + 0.5);
    EXPECT_DOUBLE_EQ(eval(poly, 2, t), 12 * 1.5 - 6);
    EXPECT_DOUBLE_EQ(eval(poly, 3, t), 12.0);
    EXPECT_EQ(eval(poly, 4, t), 0.0);

    LinearFunction line(2.0, -1.0);
    EXPECT_DOUBLE_EQ(eval(line, 0, 3.0), 5.0);
    EXPECT_DOUBLE_EQ(eval(line, 1, 3.0), 2.0);
    EXPECT_EQ(eval(line, 2, 3.0), 0.0);
    EXPECT_EQ(LinearFunction().evaluate(0, 0.7), 0.7);  // the default passes its argument through

    Constant k(0.7);
    EXPECT_EQ(eval(k, 0, 100.0), 0.7);
    EXPECT_EQ(eval(k, 1, 100.0), 0.0);
    EXPECT_EQ(k.calcValue(SimTK::Vector()), 0.7);  // an axis that no coordinate moves

    const double x[] = {0.0, 1.0, 3.0}, y[] = {0.0, 2.0, 1.0};
    PiecewiseLinearFunction pl(3, x, y);
    StepFunction step(3, x, y);
    const struct { double t, value, slope, held; } cases[] = {
        {-1.0, -2.0, 2.0, 0.0}, {0.5, 1.0, 2.0, 0.0}, {1.0, 2.0, -0.5, 2.0},
        {2.0, 1.5, -0.5, 2.0},  {3.0, 1.0, -0.5, 1.0}, {5.0, 0.0, -0.5, 1.0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.t);
        EXPECT_DOUBLE_EQ(eval(pl, 0, cs.t), cs.value);
        EXPECT_DOUBLE_EQ(eval(pl, 1, cs.t), cs.slope);
        EXPECT_EQ(eval(pl, 2, cs.t), 0.0);
        EXPECT_EQ(eval(step, 0, cs.t), cs.held);
        EXPECT_EQ(eval(step, 1, cs.t), 0.0);
    }
}

// Several arguments: a linear function of three coordinates, its partials and mixed partials,
// directly and through the SimTK::Function the mobilizer uses.
TEST(Functions, LinearFunctionOfSeveralArguments) {
    auto f = functionFromText("<LinearFunction name=\"l\"><coefficients> 2 -1 0.5 3 </coefficients></LinearFunction>");
    ASSERT_EQ(f->getArgumentSize(), 3);
    EXPECT_DOUBLE_EQ(f->evaluate(0, 1.0, 2.0, 3.0), 2 - 2 + 1.5 + 3);
    EXPECT_DOUBLE_EQ(f->evaluate(1, 1.0, 2.0, 3.0), 2.0);
    std::unique_ptr<SimTK::Function> s(f->createSimTKFunction());
    f.reset();  // the SimTK function owns its own copy
    const SimTK::Vector q(SimTK::Vec3(1.0, 2.0, 3.0));
    EXPECT_EQ(s->getArgumentSize(), 3);
    EXPECT_DOUBLE_EQ(s->calcValue(q), 4.5);
    EXPECT_DOUBLE_EQ(s->calcDerivative(std::vector<int>{1}, q), -1.0);
    EXPECT_DOUBLE_EQ(s->calcDerivative(std::vector<int>{2}, q), 0.5);
    EXPECT_EQ(s->calcDerivative(std::vector<int>{0, 1}, q), 0.0);
    EXPECT_EQ(s->calcDerivative(std::vector<int>{2, 2}, q), 0.0);
}

// Every type through the registry from its element, written back and read again; the copy
// through SimTK::Function (and its clone) gives the same values and derivatives.
TEST(Functions, ReadWriteAndSimTKFunctionForEveryType) {
    const char* elements[] = {
        "<Constant name=\"c\"><value> -0.25 </value></Constant>",
        "<LinearFunction name=\"\"><coefficients> 1.5 0.2 </coefficients></LinearFunction>",
        "<PolynomialFunction name=\"p\"><coefficients> 1 0 -2 1 </coefficients></PolynomialFunction>",
        "<SimmSpline name=\"s\"><x> 0 0.5 1.2 2 2.5 </x><y> 0 0.3 0.2 -0.4 0.1 </y></SimmSpline>",
        "<NaturalCubicSpline name=\"\"><x> 0 0.5 1.2 2 2.5 </x><y> 0 0.3 0.2 -0.4 0.1 </y></NaturalCubicSpline>",
        "<natCubicSpline name=\"old\"><x> 0 1 2 3 </x><y> 1 0 1 0 </y></natCubicSpline>",
        "<PiecewiseLinearFunction name=\"\"><x> 0 1 2 </x><y> 0 1 0 </y></PiecewiseLinearFunction>",
        "<StepFunction name=\"\"><x> 0 1 2 </x><y> 5 6 7 </y></StepFunction>",
        "<MultiplierFunction name=\"m\"><function><SimmSpline name=\"\"><x> 0 1 2 3 </x><y> 0 1 8 27 </y>"
        "</SimmSpline></function><scale> 0.5 </scale></MultiplierFunction>",
        "<GCVSpline name=\"g\"><half_order> 2 </half_order><error_variance> 0 </error_variance>"
        "<x> 0 0.5 1 1.5 2 2.5 </x><y> 0 0.4 0.9 1.1 0.8 0.2 </y></GCVSpline>",
    };
    for (const char* text : elements) {
        SCOPED_TRACE(text);
        auto f = functionFromText(text);
        ASSERT_TRUE(f);
        pugi::xml_document doc;
        pugi::xml_node parent = doc.append_child("parent");
        f->writeToXml(parent);
        const pugi::xml_node written = parent.first_child();
        EXPECT_EQ(written.name(), f->getType());
        std::unique_ptr<Function> again(Function::makeFunctionFromElement(written, "written.xml"));
        EXPECT_TRUE(*again == *f);
        std::unique_ptr<SimTK::Function> s(again->createSimTKFunction());
        std::unique_ptr<SimTK::Function> clone(s->clone());
        s.reset();
        for (double t : {0.3, 1.1, 1.9}) {
            const SimTK::Vector x(1, t);
            EXPECT_DOUBLE_EQ(clone->calcValue(x), f->evaluate(0, t));
            EXPECT_DOUBLE_EQ(clone->calcDerivative(std::vector<int>{0}, x), f->evaluate(1, t));
            EXPECT_DOUBLE_EQ(clone->calcDerivative(std::vector<int>{0, 0}, x), f->evaluate(2, t));
            // Derivatives agree with central differences of the order below (no knot is this close).
            const double h = 1e-5;
            for (int k = 1; k <= 2; ++k)
                EXPECT_NEAR(f->evaluate(k, t), (f->evaluate(k - 1, t + h) - f->evaluate(k - 1, t - h)) / (2 * h), 1e-6)
                    << "order " << k << " at " << t;
        }
    }
    // Hand values of the scaled cubic: 0.5 t^3, which the SimmSpline reproduces.
    auto m = functionFromText(elements[8]);
    EXPECT_NEAR(m->evaluate(0, 1.5), 0.5 * 3.375, 1e-12);
    EXPECT_NEAR(m->evaluate(1, 1.5), 0.5 * 3 * 2.25, 1e-12);
    EXPECT_NEAR(m->evaluate(2, 1.5), 0.5 * 6 * 1.5, 1e-12);
    // The older spelling keeps its tag and is a natural cubic spline.
    auto old = functionFromText(elements[5]);
    EXPECT_EQ(old->getType(), "natCubicSpline");
    EXPECT_TRUE(old->isKindOf("NaturalCubicSpline"));
    EXPECT_NEAR(old->evaluate(2, 0.0), 0.0, 1e-15);
}

// Bad elements: unknown types, objects that are not functions, malformed knots and a multiplier
// without a function are Exceptions naming the file and what is wrong.
TEST(Functions, BadElementsAreExceptionsNamingTheFile) {
    const struct { const char* xml; const char* says; } cases[] = {
        {"<CosineFunction name=\"\"><x> 0 1 </x></CosineFunction>", "CosineFunction"},
        {"<FunctionSet name=\"\"><objects/></FunctionSet>", "not a function"},
        {"<SimmSpline name=\"s\"><x> 0 2 1 </x><y> 0 1 2 </y></SimmSpline>", "increase"},
        {"<NaturalCubicSpline name=\"\"><x> 0 1 2 </x><y> 0 1 </y></NaturalCubicSpline>", "y values"},
        {"<NaturalCubicSpline name=\"\"><x> 0 1 </x><y> 0 nan </y></NaturalCubicSpline>", "finite"},
        {"<PiecewiseLinearFunction name=\"\"></PiecewiseLinearFunction>", "a PiecewiseLinearFunction needs at least 2"},
        // One knot fixes no curve: a coupled translation of one point would follow no angle.
        {"<SimmSpline name=\"\"><x> 0.5 </x><y> 0.1 </y></SimmSpline>", "has 1 point; a SimmSpline needs at least 2"},
        {"<NaturalCubicSpline name=\"\"><x> 0.5 </x><y> 0.1 </y></NaturalCubicSpline>", "a NaturalCubicSpline needs at least 2"},
        {"<PiecewiseLinearFunction name=\"\"><x> 0.5 </x><y> 0.1 </y></PiecewiseLinearFunction>", "has 1 point"},
        {"<MultiplierFunction name=\"\"><scale> 2 </scale></MultiplierFunction>", "<function>"},
        {"<MultiplierFunction name=\"\"><function><Wiggle/></function></MultiplierFunction>", "Wiggle"},
        {"<LinearFunction name=\"\"><coefficients> </coefficients></LinearFunction>", "no coefficients"},
        {"<Constant name=\"\"><value> zero </value></Constant>", "zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            functionFromText(c.xml, "leg_model.osim");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.getMessage().find("leg_model.osim"), std::string::npos) << e.getMessage();
            EXPECT_NE(e.getMessage().find(c.says), std::string::npos) << e.getMessage();
        }
    }
}

// Every function element of the real model files reads, and gives finite values and derivatives
// (at its knots where it has them, where the values must be the file's).
TEST(Functions, EveryFunctionOfTheRealModelsReads) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TORVANE_DATA)) {
        if (entry.path().extension() != ".osim") continue;
        const std::string file = entry.path().string();
        const XmlFile doc(file, "model file", "Test");
        std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node e) {
            for (auto it = e.begin(); it != e.end(); ++it) {
                if (it->type() != pugi::node_element) continue;
                if (dynamic_cast<const Function*>(Object::getDefaultInstanceOfType(it->name()))) {
                    SCOPED_TRACE(file + ": <" + it->name() + ">");
                    std::unique_ptr<Function> f(Function::makeFunctionFromElement(*it, file));
                    ++count;
                    if (f->getArgumentSize() != 1) continue;
                    std::vector<double> x{-1.0, 0.0, 1.0}, y;
                    if (it->child("x")) {
                        x = numbers(*it, "x");
                        y = numbers(*it, "y");
                    }
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        if (!y.empty() && f->isKindOf("NaturalCubicSpline")) {
                            EXPECT_NEAR(f->evaluate(0, x[i]), y[i], 1e-12);
                        }
                        for (int k = 0; k <= 2; ++k) EXPECT_TRUE(std::isfinite(f->evaluate(k, x[i])));
                    }
                    continue;
                }
                visit(*it);
            }
        };
        visit(doc.root());
    }
    EXPECT_GT(count, 100) << count;
}
