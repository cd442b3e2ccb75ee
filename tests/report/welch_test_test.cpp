#include "report/welch_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brisquel {
namespace {

TEST(StudentT, TwoSidedTailsMatchTheTables) {
    struct Case {
        double t, df, p, tolerance;
    };
    const Case cases[] = {
        {0, 3, 1, 1e-12},
        {1, 1, 0.5, 1e-12},                     // Cauchy: P(|T| > 1) = 1/2
        {1, 2, 1 - 1 / std::sqrt(3.0), 1e-12},  // df 2: 1 - t / sqrt(2 + t^2)
        {-1, 2, 1 - 1 / std::sqrt(3.0), 1e-12},
        {12.7062047, 1, 0.05, 1e-7},  // the 97.5% points of the t tables
        {4.30265273, 2, 0.05, 1e-7},
        {2.77644511, 4, 0.05, 1e-7},
        {2.22813885, 10, 0.05, 1e-7},
        {3.74694739, 4, 0.02, 1e-7},
        {1.95996398, 1e7, 0.05, 1e-6},  // close to the normal distribution
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(studentTwoSidedP(c.t, c.df), c.p, c.tolerance) << c.t << " " << c.df;
    }
    EXPECT_EQ(studentTwoSidedP(INFINITY, 3), 0);
}

TEST(WelchTest, KnownSamplesAndDegenerateOnes) {
    const std::vector<double> a{1, 2, 3};
    const std::vector<double> b{4, 5, 6};
    const WelchResult r = welchTest(a, b);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.t, 3 / std::sqrt(2.0 / 3.0), 1e-12);
    EXPECT_NEAR(r.degreesOfFreedom, 4, 1e-12);
    // Between the 98% and 95% points for 4 degrees of freedom.
    EXPECT_GT(r.pValue, 0.02);
    EXPECT_LT(r.pValue, 0.05);

    // Unequal variances and sizes: Welch-Satterthwaite degrees of freedom.
    const std::vector<double> c{10, 12, 14, 16};
    const std::vector<double> d{10, 11, 12};
    const WelchResult u = welchTest(c, d);
    const double vc = (20.0 / 3.0) / 4;
    const double vd = 1.0 / 3;
    EXPECT_NEAR(u.t, (11 - 13) / std::sqrt(vc + vd), 1e-12);
    EXPECT_NEAR(u.degreesOfFreedom, (vc + vd) * (vc + vd) / (vc * vc / 3 + vd * vd / 2), 1e-12);

    EXPECT_FALSE(welchTest(std::vector<double>{1}, b).valid);
    // No spread anywhere: equal means prove nothing, different ones are certain.
    EXPECT_EQ(welchTest(std::vector<double>{5, 5, 5}, std::vector<double>{5, 5, 5}).pValue, 1);
    EXPECT_EQ(welchTest(std::vector<double>{5, 5, 5}, std::vector<double>{6, 6, 6}).pValue, 0);
}

TEST(IncompleteBeta, EndsAndSymmetry) {
    EXPECT_EQ(regularizedIncompleteBeta(0, 2, 3), 0);
    EXPECT_EQ(regularizedIncompleteBeta(1, 2, 3), 1);
    // I_x(1, 1) = x; I_x(a, b) = 1 - I_{1-x}(b, a).
    EXPECT_NEAR(regularizedIncompleteBeta(0.3, 1, 1), 0.3, 1e-12);
    EXPECT_NEAR(regularizedIncompleteBeta(0.7, 2.5, 4) + regularizedIncompleteBeta(0.3, 4, 2.5), 1,
                1e-12);
    // I_x(2, 1) = x^2.
    EXPECT_NEAR(regularizedIncompleteBeta(0.6, 2, 1), 0.36, 1e-12);
}

}  // namespace
}  // namespace brisquel
