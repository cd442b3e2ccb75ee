// Welch's t-test of two independent samples with unequal variances, two-sided. It works from
// three values a side, where a rank test cannot reach 95% with fewer than four a side.
#pragma once

#include <span>

namespace brisquel {

struct WelchResult {
    bool valid = false;  // false with fewer than two values on a side
    double t = 0;
    double degreesOfFreedom = 0;
    double pValue = 1;  // two-sided
};

WelchResult welchTest(std::span<const double> a, std::span<const double> b);

// P(|T| > |t|) for Student's t with `df` degrees of freedom (df > 0).
double studentTwoSidedP(double t, double df);

// The regularised incomplete beta function I_x(a, b), 0 <= x <= 1, a, b > 0.
double regularizedIncompleteBeta(double x, double a, double b);

}  // namespace brisquel
