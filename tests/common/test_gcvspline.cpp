// GCV splines: interpolation with error variance 0, exact derivatives of polynomials the spline
// space holds, close derivatives of a sine, the degree mapping, the errors for bad data, and the
// set that splines every column of a storage.
#include <gtest/gtest.h>

#include <SimTKcommon.h>
#include <SimTKmath.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "OpenSim/Common/FunctionSet.h"
#include "OpenSim/Common/GCVSpline.h"
#include "OpenSim/Common/GCVSplineSet.h"
#include "OpenSim/Common/Storage.h"
#include "OpenSim/Common/XmlFile.h"
#include "TestSupport.h"

using namespace OpenSim;

namespace {

/** Irregular sample times on [0, 2]. */
std::vector<double> irregularTimes(int n) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(2.0 * i / (n - 1) + (i > 0 && i < n - 1 ? 0.01 * std::sin(7.0 * i) : 0.0));
    return x;
}

std::vector<double> sample(const std::vector<double>& x, double (*f)(double)) {
    std::vector<double> y;
    for (double t : x) y.push_back(f(t));
    return y;
}

double wave(double t) { return std::sin(3.0 * t) + 0.1 * t * t; }
double quadratic(double t) { return 1.5 * t * t - 2.0 * t + 0.25; }

GCVSpline fit(int degree, const std::vector<double>& x, const std::vector<double>& y, double variance = 0.0) {
    return GCVSpline(degree, static_cast<int>(x.size()), x.data(), y.data(), "s", variance);
}

}  // namespace

// With error variance 0 the spline passes through its data, for every half-order.
TEST(GCVSpline, ZeroErrorVarianceInterpolates) {
    const std::vector<double> x = irregularTimes(40);
    const std::vector<double> y = sample(x, wave);
    for (int degree : {1, 3, 5, 7}) {
        SCOPED_TRACE(degree);
        const GCVSpline s = fit(degree, x, y);
        EXPECT_EQ(s.getDegree(), degree);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(s.evaluate(0, x[i]), y[i], 1e-11);
    }
    // A positive variance smooths: the data are no longer met.
    std::vector<double> noisy = y;
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] += (i % 2 ? 0.05 : -0.05);
    const GCVSpline smooth = fit(5, x, noisy, 0.05 * 0.05);
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(smooth.evaluate(0, x[i]) - noisy[i]));
    EXPECT_GT(worst, 0.02);
}

// A quintic natural spline holds every quadratic: first and second derivatives are exact to
// round-off everywhere in the data, on the samples and between them; the third is zero.
TEST(GCVSpline, QuinticDerivativesOfQuadraticAreExact) {
    const std::vector<double> x = irregularTimes(30);
    const GCVSpline s = fit(5, x, sample(x, quadratic));
    for (double t = 0.0; t <= 2.0; t += 0.0125) {
        EXPECT_NEAR(s.evaluate(0, t), quadratic(t), 1e-13);
        EXPECT_NEAR(s.evaluate(1, t), 3.0 * t - 2.0, 1e-12);
        EXPECT_NEAR(s.evaluate(2, t), 3.0, 1e-10);
        EXPECT_NEAR(s.evaluate(3, t), 0.0, 1e-9);
    }
}

// A sine sampled at 100 Hz: quintic derivatives close to the analytic ones away from the ends
// (closer than a cubic's second derivative gets, about 7e-4 relative here).
TEST(GCVSpline, QuinticDerivativesOfSineAreCloseInTheInterior) {
    std::vector<double> x, y;
    const double w = 2.0 * SimTK::Pi * 1.5;
    for (int i = 0; i <= 100; ++i) {
        x.push_back(0.01 * i);
        y.push_back(std::sin(w * x.back()));
    }
    const GCVSpline s = fit(5, x, y);
    for (double t = 0.1; t <= 0.9; t += 0.005) {
        EXPECT_NEAR(s.evaluate(1, t), w * std::cos(w * t), 1e-6 * w);
        EXPECT_NEAR(s.evaluate(2, t), -w * w * std::sin(w * t), 2e-5 * w * w);
    }
}

// Degree 4 is the cubic of degree 3 (half-order 2); the degree sets which derivatives vanish.
TEST(GCVSpline, DegreeMapsToHalfOrder) {
    EXPECT_EQ(GCVSpline::HalfOrderOfDegree(4), 2);
    EXPECT_EQ(GCVSpline::HalfOrderOfDegree(5), 3);
    EXPECT_EQ(GCVSpline::HalfOrderOfDegree(0), 1);
    EXPECT_EQ(GCVSpline::HalfOrderOfDegree(11), 4);
    const std::vector<double> x = irregularTimes(25);
    const std::vector<double> y = sample(x, wave);
    const GCVSpline four = fit(4, x, y), three = fit(3, x, y), five = fit(5, x, y);
    EXPECT_EQ(four.getDegree(), 3);
    EXPECT_EQ(four.getCoefficients(), three.getCoefficients());
    for (double t : {0.0, 0.33, 1.01, 2.0})
        for (int k = 0; k <= 4; ++k) EXPECT_EQ(four.evaluate(k, t), three.evaluate(k, t));
    // Cubic: third derivative constant within an interval, fourth zero. Quintic: sixth zero.
    const double a = x[10] + 0.2 * (x[11] - x[10]), b = x[10] + 0.7 * (x[11] - x[10]);
    EXPECT_NEAR(three.evaluate(3, a), three.evaluate(3, b), 1e-9 * std::fabs(three.evaluate(3, a)));
    EXPECT_NE(three.evaluate(3, a), 0.0);
    EXPECT_EQ(three.evaluate(4, a), 0.0);
    EXPECT_NE(five.evaluate(5, a), 0.0);
    EXPECT_EQ(five.evaluate(6, a), 0.0);
}

// Outside the data a natural spline of half-order m continues as a polynomial of degree m - 1.
TEST(GCVSpline, ContinuesOutsideTheData) {
    const std::vector<double> x = irregularTimes(20);
    const GCVSpline s = fit(5, x, sample(x, wave));
    for (double end : {0.0, 2.0}) {
        const double h = end == 0.0 ? -0.3 : 0.4;
        const double v = s.evaluate(0, end), d1 = s.evaluate(1, end), d2 = s.evaluate(2, end);
        EXPECT_NEAR(s.evaluate(0, end + h), v + d1 * h + 0.5 * d2 * h * h, 1e-9);
        EXPECT_NEAR(s.evaluate(1, end + h), d1 + d2 * h, 1e-8);
        EXPECT_NEAR(s.evaluate(2, end + h), d2, 1e-7);
        EXPECT_NEAR(s.evaluate(3, end + h), 0.0, 1e-6);
    }
}

// Bad data: too few points for the degree, x not increasing, values that are not numbers.
TEST(GCVSpline, BadDataAreExceptions) {
    const std::vector<double> x5{0, 1, 2, 3, 4}, y5{1, 2, 0, 1, 3};
    const struct { int degree; std::vector<double> x, y; const char* says; } cases[] = {
        {5, x5, y5, "too few"},
        {4, {0, 1, 2}, {1, 2, 3}, "too few"},
        {3, {0, 1, 1, 2, 3}, y5, "strictly increasing"},
        {3, {0, 2, 1, 3, 4}, y5, "strictly increasing"},
        {3, x5, {1, 2, std::nan(""), 1, 3}, "finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            GCVSpline(c.degree, static_cast<int>(c.x.size()), c.x.data(), c.y.data(), "knee_angle_r");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.getMessage().find(c.says), std::string::npos) << e.getMessage();
            EXPECT_NE(e.getMessage().find("knee_angle_r"), std::string::npos) << e.getMessage();
        }
    }
    EXPECT_NO_THROW(GCVSpline(4, 4, x5.data(), y5.data()));  // four points suffice for a cubic
}

// Read from its element, written and read again; an element that gives coefficients but no y is
// the spline of those coefficients.
TEST(GCVSpline, ReadAndWrite) {
    std::unique_ptr<XmlFile> doc = XmlFile::fromText(
        "<GCVSpline name=\"hip\"><half_order> 3 </half_order><error_variance> 0 </error_variance>"
        "<x> 0 0.1 0.2 0.3 0.4 0.5 0.6 </x><y> 0 0.2 0.1 0.5 0.4 0.3 0.6 </y></GCVSpline>",
        "hip.xml", "XML file", "Test");
    std::unique_ptr<Function> f(Function::makeFunctionFromElement(doc->root(), "hip.xml"));
    auto& s = dynamic_cast<GCVSpline&>(*f);
    EXPECT_EQ(s.getDegree(), 5);
    EXPECT_NEAR(s.evaluate(0, 0.3), 0.5, 1e-9);
    pugi::xml_document written;
    pugi::xml_node parent = written.append_child("p");
    s.writeToXml(parent);
    std::unique_ptr<Function> again(Function::makeFunctionFromElement(parent.first_child(), "written.xml"));
    EXPECT_TRUE(*again == s);
    EXPECT_EQ(again->evaluate(2, 0.25), s.evaluate(2, 0.25));

    std::ostringstream coefficientsOnly;
    coefficientsOnly << "<GCVSpline name=\"c\"><half_order>3</half_order><x> 0 0.1 0.2 0.3 0.4 0.5 0.6 </x><coefficients>";
    for (int i = 0; i < s.getCoefficients().getSize(); ++i) coefficientsOnly << ' ' << SimTK::String(s.getCoefficients()[i], "%.17g");
    coefficientsOnly << "</coefficients></GCVSpline>";
    doc = XmlFile::fromText(coefficientsOnly.str(), "c.xml", "XML file", "Test");
    std::unique_ptr<Function> fromCoefficients(Function::makeFunctionFromElement(doc->root(), "c.xml"));
    for (double t : {0.05, 0.3, 0.55}) EXPECT_DOUBLE_EQ(fromCoefficients->evaluate(1, t), s.evaluate(1, t));

    doc = XmlFile::fromText("<GCVSpline name=\"short\"><half_order>3</half_order><x>0 1 2</x><y>0 1 2</y></GCVSpline>",
                            "short.xml", "XML file", "Test");
    try {
        std::unique_ptr<Function>(Function::makeFunctionFromElement(doc->root(), "short.xml"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("short.xml"), std::string::npos) << e.getMessage();
    }
}

namespace {

/** A storage of three columns on irregular times; the last row lacks column c. */
Storage threeColumns(bool labelled) {
    Storage st(64, "motion");
    if (labelled) {
        Array<std::string> labels;
        for (const char* l : {"time", "a", "b", "c"}) labels.append(l);
        st.setColumnLabels(labels);
    }
    const std::vector<double> x = irregularTimes(21);
    for (std::size_t r = 0; r < x.size(); ++r) {
        const double t = x[r];
        const double v[3] = {quadratic(t), wave(t), std::cos(t)};
        st.append(t, r + 1 < x.size() ? 3 : 2, v);
    }
    return st;
}

}  // namespace

// One spline per column, named by its label, over the rows that hold the column; evaluate()
// gives the splines' values and derivatives; constructStorage samples them.
TEST(GCVSplineSet, SplinesEveryColumnOfAStorage) {
    const Storage st = threeColumns(true);
    GCVSplineSet set(5, &st);
    ASSERT_EQ(set.getSize(), 3);
    EXPECT_EQ(set.get(0).getName(), "a");
    EXPECT_EQ(set.get(2).getName(), "c");
    EXPECT_EQ(set.getGCVSpline(0)->getSize(), 21);
    EXPECT_EQ(set.getGCVSpline(2)->getSize(), 20);
    EXPECT_EQ(set.getGCVSpline(3), nullptr);
    EXPECT_EQ(set.getMinX(), 0.0);
    EXPECT_EQ(set.getMaxX(), 2.0);
    for (int r = 0; r < st.getSize(); ++r) {
        const StateVector* row = st.getStateVector(r);
        for (int i = 0; i < row->getSize(); ++i) EXPECT_NEAR(set.evaluate(i, 0, row->getTime()), row->getData()[i], 1e-9);
        EXPECT_NEAR(set.evaluate(0, 1, row->getTime()), 3.0 * row->getTime() - 2.0, 1e-9);
        EXPECT_NEAR(set.evaluate(0, 2, row->getTime()), 3.0, 1e-8);
    }
    EXPECT_THROW(set.evaluate(3, 0, 0.5), Exception);

    std::unique_ptr<Storage> d1(set.constructStorage(1));
    ASSERT_EQ(d1->getSize(), st.getSize());
    EXPECT_EQ(d1->getColumnLabels().getSize(), 4);
    EXPECT_EQ(d1->getColumnLabels()[3], "c");
    for (int r = 0; r < d1->getSize(); ++r) {
        double t = 0.0, v[3];
        ASSERT_TRUE(d1->getTime(r, t));
        ASSERT_EQ(d1->getData(r, 3, v), 3);
        EXPECT_EQ(t, st.getStateVector(r)->getTime());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], set.getGCVSpline(i)->calcDerivative(1, t));
    }
    std::unique_ptr<Storage> sampled(set.constructStorage(0, 0.3));
    std::vector<double> times;
    for (double t = 0.0; t <= 2.0; t += 0.3) times.push_back(t);
    ASSERT_EQ(sampled->getSize(), static_cast<int>(times.size()));
    for (int r = 0; r < sampled->getSize(); ++r) {
        double t = -1.0, v = 0.0;
        sampled->getTime(r, t);
        sampled->getData(r, 1, v);
        EXPECT_EQ(t, times[r]);
        EXPECT_EQ(v, set.evaluate(1, 0, t));
    }
}

// Without labels the splines are called data_i; a storage too short for the degree, or none,
// is an Exception.
TEST(GCVSplineSet, NamesAndErrors) {
    const Storage unlabelled = threeColumns(false);
    GCVSplineSet set(3, &unlabelled);
    ASSERT_EQ(set.getSize(), 3);
    EXPECT_EQ(set.get(1).getName(), "data_1");
    EXPECT_EQ(set.getGCVSpline(1)->getDegree(), 3);

    Storage shortOne(8, "short");
    Array<std::string> labels;
    labels.append("time");
    labels.append("hip_flexion_r");
    shortOne.setColumnLabels(labels);
    for (int r = 0; r < 5; ++r) {
        const double v = r * r;
        shortOne.append(0.1 * r, 1, &v);
    }
    try {
        GCVSplineSet tooShort(5, &shortOne);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().find("too few"), std::string::npos) << e.getMessage();
        EXPECT_NE(e.getMessage().find("hip_flexion_r"), std::string::npos) << e.getMessage();
    }
    EXPECT_THROW(GCVSplineSet(5, nullptr), Exception);
}

// A recorded motion: the splines meet the file's values at its time stamps.
TEST(GCVSplineSet, InterpolatesRecordedMotion) {
    const std::string file = torvane_test::dataPath("arm26/arm26_InverseKinematics.mot");
    const Storage motion(file);
    GCVSplineSet set(5, &motion);
    ASSERT_EQ(set.getSize(), 2);
    EXPECT_EQ(set.get(0).getName(), "r_shoulder_elev");
    EXPECT_EQ(set.get(1).getName(), "r_elbow_flex");
    // Compare with the numbers as the file writes them.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && line != "endheader") {}
    std::getline(in, line);  // labels
    int rows = 0;
    for (double t, a, b; in >> t >> a >> b; ++rows) {
        EXPECT_NEAR(set.evaluate(0, 0, t), a, 1e-7);
        EXPECT_NEAR(set.evaluate(1, 0, t), b, 1e-7);
    }
    EXPECT_EQ(rows, 121);
}

// With error variance 0 the splines are fitted once at smoothing parameter 0 instead of by the
// variance criterion's search; on real motions and ground reactions, raw and as a run prepares
// them (padded and filtered), values and derivatives stay those of the search within 1e-9 of
// their peak, and so does resampling.
TEST(GCVSplineSet, ZeroVarianceFitKeepsTheSearchsResultsOnRecordedMotions) {
    struct Case {
        const char* file;
        int degree;
        bool prepared;
    };
    const Case cases[] = {{"arm26/arm26_InverseKinematics.mot", 5, false},
                          {"arm26/arm26_InverseKinematics.mot", 5, true},
                          {"subject01_walk/subject01_walk1_ik.mot", 5, false},
                          {"subject01_walk/subject01_walk1_ik.mot", 5, true},
                          {"subject01_walk/subject01_walk1_ik.mot", 4, true},
                          {"subject01_walk/subject01_walk1_grf.mot", 3, false}};
    std::vector<double> worstOfAll(3, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " degree " + std::to_string(c.degree) + (c.prepared ? " prepared" : ""));
        Storage motion(torvane_test::dataPath(c.file));
        if (c.prepared) {
            motion.pad(motion.getSize() / 2);
            motion.lowpassIIR(6.0);
        }
        const GCVSplineSet set(c.degree, &motion, 0.0);
        const int degree = 2 * GCVSpline::HalfOrderOfDegree(c.degree) - 1;
        Array<double> times;
        const int n = motion.getTimeColumn(times);
        const SimTK::Vector x(n, times.get());
        ASSERT_EQ(set.getSize(), motion.getSmallestNumberOfStates());
        for (int column = 0; column < set.getSize(); ++column) {
            Array<double> values;
            motion.getDataColumn(column, values);
            SimTK::Spline search =
                SimTK::SplineFitter<double>::fitFromErrorVariance(degree, x, SimTK::Vector(n, values.get()), 0.0)
                    .getSpline();
            // A constant column (a force plate's unused axis) has nothing but rounding in its
            // derivatives.
            const auto [low, high] = std::minmax_element(values.get(), values.get() + n);
            const int orders = *low == *high ? 0 : std::min(2, degree - 1);
            for (int order = 0; order <= orders; ++order) {
                double peak = 0.0, worst = 0.0;
                for (int r = 0; r < n; ++r) {
                    // At the samples and half-way between them.
                    for (double t : {times[r], r + 1 < n ? 0.5 * (times[r] + times[r + 1]) : times[r]}) {
                        const double expected = order == 0 ? search.calcValue(t) : search.calcDerivative(order, t);
                        peak = std::max(peak, std::abs(expected));
                        worst = std::max(worst, std::abs(set.evaluate(column, order, t) - expected));
                    }
                }
                EXPECT_LE(worst, 1e-9 * peak) << "column " << column << ", derivative order " << order;
                worstOfAll[static_cast<std::size_t>(order)] =
                    std::max(worstOfAll[static_cast<std::size_t>(order)], worst / peak);
            }
        }
    }
    std::cout << "[ figures  ] fit at 0 against the search, worst of peak: values " << worstOfAll[0]
              << ", first derivatives " << worstOfAll[1] << ", second derivatives " << worstOfAll[2] << std::endl;

    // Resampling (inside the low-pass filter) evaluates the same splines.
    Storage padded(torvane_test::dataPath("subject01_walk/subject01_walk1_ik.mot"));
    padded.pad(padded.getSize() / 2);
    Storage resampled(padded);
    const double dt = resampled.resample(padded.getMinTimeStep(), 5);
    Array<double> times;
    const int n = padded.getTimeColumn(times);
    const SimTK::Vector x(n, times.get());
    for (int column = 0; column < padded.getSmallestNumberOfStates(); ++column) {
        Array<double> values;
        padded.getDataColumn(column, values);
        SimTK::Spline search =
            SimTK::SplineFitter<double>::fitFromErrorVariance(5, x, SimTK::Vector(n, values.get()), 0.0).getSpline();
        double peak = 0.0, worst = 0.0;
        for (int r = 0; r < resampled.getSize(); ++r) {
            double t = 0.0, value = 0.0;
            resampled.getTime(r, t);
            resampled.getData(r, column, value);
            peak = std::max(peak, std::abs(search.calcValue(t)));
            worst = std::max(worst, std::abs(value - search.calcValue(t)));
        }
        EXPECT_LE(worst, 1e-9 * peak) << "column " << column;
    }
    EXPECT_GT(dt, 0.0);
}

// Columns fitted together are the splines each column gets alone; they share one x, which
// outlives the set they came from in a copy, and are written with it.
TEST(GCVSpline, ColumnsFittedTogetherAreTheColumnsFittedAlone) {
    const std::vector<double> x = irregularTimes(30);
    std::vector<double> columns = sample(x, wave);
    const std::vector<double> second = sample(x, quadratic);
    columns.insert(columns.end(), second.begin(), second.end());
    std::unique_ptr<GCVSpline> kept;
    {
        std::vector<std::unique_ptr<GCVSpline>> together =
            GCVSpline::FitColumns(5, 30, x.data(), 2, columns.data(), {"wave", "quadratic"});
        ASSERT_EQ(together.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            const GCVSpline alone = fit(5, x, std::vector<double>(columns.begin() + 30 * j, columns.begin() + 30 * (j + 1)));
            for (double t : {0.0, 0.37, 1.2, 2.0, 2.3})
                for (int order = 0; order <= 3; ++order)
                    EXPECT_NEAR(together[j]->evaluate(order, t), alone.evaluate(order, t),
                                1e-12 * (1.0 + std::abs(alone.evaluate(order, t))))
                        << j << " " << t << " " << order;
        }
        EXPECT_EQ(&together[0]->getX(), &together[1]->getX());
        EXPECT_EQ(together[1]->getName(), "quadratic");
        kept.reset(static_cast<GCVSpline*>(together[1]->copy()));
    }
    EXPECT_NEAR(kept->evaluate(2, 0.8), 3.0, 1e-6);
    pugi::xml_document written;
    pugi::xml_node parent = written.append_child("p");
    kept->writeToXml(parent);
    std::unique_ptr<Function> read(Function::makeFunctionFromElement(parent.first_child(), "written.xml"));
    EXPECT_EQ(dynamic_cast<GCVSpline&>(*read).getX().getVector(), x);
    EXPECT_NEAR(read->evaluate(1, 0.8), kept->evaluate(1, 0.8), 1e-12);
    // Bad data name the column they are in.
    columns[45] = std::nan("");
    const std::string message =
        torvane_test::messageOf([&] { GCVSpline::FitColumns(5, 30, x.data(), 2, columns.data(), {"wave", "quadratic"}); });
    EXPECT_NE(message.find("\"quadratic\""), std::string::npos) << message;
}

// Splines on shared knots evaluated together give, bit for bit, what GCVSPL's own evaluation gives
// each of them: every half-order and derivative order, at the knots, beside them, near both ends
// (where the evaluation continues the polynomial) and between, for more columns than one block.
TEST(GCVSpline, ColumnsEvaluatedTogetherHaveTheBitsOfGCVSPLsOwnEvaluation) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> value(0.0, 10.0);
    std::uniform_real_distribution<double> step(0.001, 0.1);
    long compared = 0;
    for (int m = 1; m <= 4; ++m)
        for (int n : {2 * m, 2 * m + 1, 23, 60}) {
            std::vector<double> x(static_cast<std::size_t>(n));
            double s = -0.3;
            for (double& xi : x) xi = s += step(random);
            const int k = 37;
            std::vector<double> c(static_cast<std::size_t>(n) * k);
            for (double& ci : c) ci = value(random);
            std::vector<const double*> columns;
            for (int j = 0; j < k; ++j) columns.push_back(c.data() + static_cast<std::size_t>(j) * n);
            std::vector<double> times;
            for (double xi : x) {
                times.push_back(xi);
                times.push_back(std::nextafter(xi, 1e9));
                times.push_back(std::nextafter(xi, -1e9));
            }
            std::uniform_real_distribution<double> within(x.front(), x.back());
            for (int i = 0; i < 40; ++i) times.push_back(within(random));
            std::vector<double> together(k);
            for (double t : times) {
                if (t < x.front() || t > x.back()) continue;
                for (int order = 0; order <= 2 * m; ++order) {
                    GCVSpline::EvaluateColumns(order, m, n, x.data(), k, columns.data(), t, together.data());
                    for (int j = 0; j < k; ++j) {
                        int ider = order, mm = m, nn = n, interval = 1;
                        double tt = t, work[8];
                        const double alone =
                            SimTK_splder_(&ider, &mm, &nn, &tt, x.data(), columns[static_cast<std::size_t>(j)], &interval, work, 1);
                        ASSERT_EQ(std::memcmp(&alone, &together[static_cast<std::size_t>(j)], sizeof alone), 0)
                            << "m " << m << " n " << n << " order " << order << " t " << t << " column " << j << ": "
                            << alone << " alone, " << together[static_cast<std::size_t>(j)] << " together";
                        ++compared;
                    }
                }
            }
        }
    EXPECT_GT(compared, 100000);
    const double x[] = {0.0, 1.0, 2.0, 3.0};
    const double* none[] = {x};
    EXPECT_THROW(GCVSpline::EvaluateColumns(0, 3, 4, x, 1, none, 1.0, nullptr), Exception);
    EXPECT_THROW(GCVSpline::EvaluateColumns(-1, 2, 4, x, 1, none, 1.0, nullptr), Exception);
}

// EvaluateAll gives each spline's calcDerivative: splines fitted together share their knots and go
// together, a spline fitted on its own and times outside the knots (or not a number) go alone.
TEST(GCVSpline, EvaluateAllGivesEachSplinesOwnValue) {
    const std::vector<double> x = irregularTimes(30);
    std::vector<double> values;
    for (int j = 0; j < 20; ++j)
        for (double t : x) values.push_back(std::sin((1.0 + 0.3 * j) * t) + 0.1 * j * t);
    std::vector<std::unique_ptr<GCVSpline>> splines = GCVSpline::FitColumns(5, 30, x.data(), 20, values.data(), {});
    splines.insert(splines.begin() + 7, std::make_unique<GCVSpline>(fit(3, x, sample(x, wave))));
    const int count = static_cast<int>(splines.size());
    for (double t : {0.0, 0.41, 1.3, 2.0, -0.2, 2.5, std::nan("")})
        for (int order = 0; order <= 6; ++order) {
            std::vector<double> all(splines.size());
            GCVSpline::EvaluateAll(splines.data(), count, order, t, all.data());
            for (int j = 0; j < count; ++j) {
                const double own = splines[static_cast<std::size_t>(j)]->calcDerivative(order, t);
                EXPECT_EQ(std::memcmp(&own, &all[static_cast<std::size_t>(j)], sizeof own), 0)
                    << "t " << t << " order " << order << " spline " << j;
            }
        }
}

// The interpolating fit gives, bit for bit, the coefficients SimTKmath's GCVSPL gives at smoothing
// parameter 0 with unit weights: every half-order, the fewest points and many (and more than a
// fit keeps its basis for), one column and several, knots irregular or nearly even.
TEST(GCVSpline, InterpolatingFitHasTheBitsOfGCVSPLsOwnFit) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> value(0.0, 10.0);
    std::vector<std::tuple<int, int, int>> cases;  // half-order, points, columns
    for (int m = 1; m <= 4; ++m)
        for (int n : {2 * m, 2 * m + 1, 57, 1500})
            for (int k : {1, 7}) cases.emplace_back(m, n, k);
    cases.emplace_back(4, 160000, 2);
    for (const auto& [m, n, k] : cases) {
        std::vector<double> x(static_cast<std::size_t>(n));
        std::uniform_real_distribution<double> step(n % 2 ? 0.001 : 0.00833, n % 2 ? 0.1 : 0.00834);
        double s = -0.5;
        for (double& xi : x) xi = s += step(random);
        std::vector<double> y(static_cast<std::size_t>(n) * k);
        for (double& yi : y) yi = value(random);
        const std::vector<double> ours = GCVSpline::FitInterpolatingColumns(m, n, x.data(), k, y.data());
        std::vector<double> theirs(y.size()), wx(x.size(), 1.0), wy(static_cast<std::size_t>(k), 1.0),
            work(static_cast<std::size_t>(6 * (m * n + 1) + n));
        int ny = n, mm = m, nn = n, kk = k, mode = 1, nc = n, error = -1;
        double parameter = 0.0;
        SimTK_gcvspl_(x.data(), y.data(), &ny, wx.data(), wy.data(), &mm, &nn, &kk, &mode, &parameter,
                      theirs.data(), &nc, work.data(), &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(double)), 0)
                << "m " << m << " n " << n << " k " << k << " at " << i << ": " << ours[i] << " ours, "
                << theirs[i] << " GCVSPL's";
    }
    const double x[] = {0.0, 1.0, 1.0, 2.0, 3.0, 4.0};
    const double y[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    EXPECT_NE(torvane_test::messageOf([&] { GCVSpline::FitInterpolatingColumns(2, 6, x, 1, y); })
                  .find("x not strictly increasing"),
              std::string::npos);
    EXPECT_THROW(GCVSpline::FitInterpolatingColumns(3, 5, x, 1, y), Exception);
}
