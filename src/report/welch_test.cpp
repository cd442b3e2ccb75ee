/*
 * Turns two samples into a t statistic, a usually fractional number of degrees of freedom and a
 * two-sided p-value. welchTest computes the first two and passes them to studentTwoSidedP, which
 * maps them to a point between 0 and 1 for regularizedIncompleteBeta; that function scales the
 * continued fraction from betaFraction. Nothing is kept between calls.
 */
#include "report/welch_test.h"

#include <cmath>
#include <numeric>

#include "core/sample_summary.h"

namespace brisquel {
namespace {

// The continued fraction of the incomplete beta function, evaluated by the modified Lentz
// method; converges quickly for x < (a + 1) / (a + b + 2).
double betaFraction(double x, double a, double b) {
    constexpr int MAX_TERMS = 300;
    constexpr double EPSILON = 1e-15;
    constexpr double TINY = 1e-300;
    // Stands in for a vanishing denominator, so that neither 1 / d nor term / c divides by zero.
    auto nonZero = [](double v) { return std::fabs(v) < TINY ? TINY : v; };
    double c = 1.0;
    double d = 1.0 / nonZero(1.0 - (a + b) * x / (a + 1.0));
    double fraction = d;
    // One Lentz step: the factor the fraction takes for the next term.
    auto step = [&](double term) {
        d = 1.0 / nonZero(1.0 + term * d);
        c = nonZero(1.0 + term / c);
        return d * c;
    };
    for (int m = 1; m <= MAX_TERMS; ++m) {
        const double m2 = 2.0 * m;
        fraction *= step(m * (b - m) * x / ((a + m2 - 1.0) * (a + m2)));  // even
        const double delta = step(-(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0)));  // odd
        fraction *= delta;
        // A factor this close to 1 no longer changes the product; otherwise the loop ends at
        // MAX_TERMS with the value reached.
        if (std::fabs(delta - 1.0) < EPSILON) {
            break;
        }
    }
    return fraction;
}

double mean(std::span<const double> values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

double regularizedIncompleteBeta(double x, double a, double b) {
    if (x <= 0.0) {
        return 0.0;
    }
    if (x >= 1.0) {
        return 1.0;
    }
    // Summed as logarithms because the gamma function itself overflows a double just above 171.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) {
        return front * betaFraction(x, a, b) / a;
    }
    // The symmetry I_x(a, b) = 1 - I_(1-x)(b, a) moves x to the side where the fraction converges
    // quickly: x = 0.9 with a = 1, b = 0.5 exceeds 0.571 and is evaluated at 0.1.
    return 1.0 - front * betaFraction(1.0 - x, b, a) / b;
}

double studentTwoSidedP(double t, double df) {
    if (std::isinf(t)) {
        return 0.0;
    }
    return regularizedIncompleteBeta(df / (df + t * t), df / 2.0, 0.5);
}

WelchResult welchTest(std::span<const double> a, std::span<const double> b) {
    WelchResult result;
    if (a.size() < 2 || b.size() < 2) {
        return result;
    }
    result.valid = true;
    const double na = static_cast<double>(a.size());
    const double nb = static_cast<double>(b.size());
    const double va = sampleVariance(a) / na;
    const double vb = sampleVariance(b) / nb;
    // Taken as b minus a, so a positive t means that b has the larger mean.
    const double difference = mean(b) - mean(a);
    if (va + vb == 0.0) {
        // No spread on either side: any difference at all is certain, none is no evidence.
        result.t = difference == 0.0 ? 0.0 : std::copysign(INFINITY, difference);
        result.degreesOfFreedom = na + nb - 2.0;
        result.pValue = difference == 0.0 ? 1.0 : 0.0;
        return result;
    }
    result.t = difference / std::sqrt(va + vb);
    // Welch-Satterthwaite formula. Two sides of three values with equal variance give 4, the same
    // as na + nb - 2; if only a has no spread, it gives nb - 1.
    result.degreesOfFreedom = (va + vb) * (va + vb) / (va * va / (na - 1.0) + vb * vb / (nb - 1.0));
    result.pValue = studentTwoSidedP(result.t, result.degreesOfFreedom);
    return result;
}

}  // namespace brisquel
