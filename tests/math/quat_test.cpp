// Quaternions: spherical interpolation and the axis-angle form of key-frame orientations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/quat.h"
#include "reference.h"

namespace brisquel {
namespace {

using test::toDouble;
using test::toFixed;

Quat axisAngle(double degrees, double x, double y, double z) {
    double h = test::radians(degrees) / 2;
    double s = std::sin(h);
    return {toFixed(x * s), toFixed(y * s), toFixed(z * s), toFixed(std::cos(h))};
}

Quat negated(const Quat& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

double maxDiff(const Quat& a, const Quat& b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z),
                     std::abs(a.w - b.w)}) *
           1.0;
}

const Quat kSamples[] = {
    {0, 0, 0, 65536},
    axisAngle(90, 0, 0, 1),
    axisAngle(-30, 1, 0, 0),
    axisAngle(170, 0.6, 0.8, 0),
    axisAngle(300, 0, 0.6, -0.8),
};

const Fixed kTimes[] = {0, 1, 6554, 32768, 50000, 65535, 65536};

TEST(QuatSlerp, EqualQuaternionsStayPut) {
    for (const Quat& q : kSamples) {
        for (Fixed t : kTimes) {
            Quat out;
            quatSlerp(q, q, t, out);
            EXPECT_LE(maxDiff(out, q), 2) << t;
        }
    }
    // A dot of exactly 1.0 takes the linear weights, which sum back to 1.0 without loss.
    Quat one{0, 0, 0, 65536};
    for (Fixed t : kTimes) {
        Quat out;
        quatSlerp(one, one, t, out);
        EXPECT_EQ(out, one) << t;
    }
}

TEST(QuatSlerp, OppositeSignsAreTheSameRotation) {
    for (const Quat& q : kSamples) {
        for (Fixed t : kTimes) {
            Quat out;
            quatSlerp(q, negated(q), t, out);
            // Without flipping q1 first the path would pass through zero halfway.
            EXPECT_LE(maxDiff(out, negated(q)), 2) << t;
        }
    }
}

TEST(QuatSlerp, QuarterTurnHalfwayIsTheEighthTurn) {
    Quat a{0, 0, 0, 65536};
    Quat b = axisAngle(90, 0, 0, 1);
    Quat out;
    quatSlerp(a, b, 32768, out);
    Quat expected = axisAngle(45, 0, 0, 1);
    EXPECT_LE(maxDiff(out, expected), 8);
}

TEST(QuatSlerp, MatchesTheDoubleReferenceAndHitsTheEndpoints) {
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss;
    double worst = 0;
    for (int n = 0; n < 3000; ++n) {
        double a[4], b[4];
        for (double* q : {a, b}) {
            double len = 0;
            for (int i = 0; i < 4; ++i) {
                q[i] = gauss(rng);
                len += q[i] * q[i];
            }
            for (int i = 0; i < 4; ++i) {
                q[i] /= std::sqrt(len);
            }
        }
        Quat q1{toFixed(a[0]), toFixed(a[1]), toFixed(a[2]), toFixed(a[3])};
        Quat q2{toFixed(b[0]), toFixed(b[1]), toFixed(b[2]), toFixed(b[3])};
        double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        double sign = dot < 0 ? -1 : 1;
        double omega = std::acos(std::min(1.0, std::abs(dot)));
        if (omega < 0.05) {
            continue;  // the fixed path turns linear and coarse near equal quaternions
        }
        for (Fixed t : kTimes) {
            Quat out;
            quatSlerp(q1, q2, t, out);
            double tt = toDouble(t);
            double w0 = std::sin((1 - tt) * omega) / std::sin(omega);
            double w1 = std::sin(tt * omega) / std::sin(omega);
            double ref[4];
            for (int i = 0; i < 4; ++i) {
                ref[i] = sign * a[i] * w0 + b[i] * w1;
            }
            Quat expected{toFixed(ref[0]), toFixed(ref[1]), toFixed(ref[2]), toFixed(ref[3])};
            double diff = maxDiff(out, expected);
            worst = std::max(worst, diff);
            if (t == 0) {
                ASSERT_LE(diff, 4) << n;  // q1, sign-adjusted
            } else if (t == 65536) {
                ASSERT_LE(diff, 4) << n;  // q2
            }
        }
    }
    // Within 1/500 everywhere: the table arc cosine is coarsest near a dot of 1.
    EXPECT_LE(worst, 65536 / 500);
}

TEST(QuatToAxisAngle, RotationsAndTheIdentities) {
    const struct {
        double degrees;
        double x, y, z;
    } cases[] = {{90, 0, 0, 1}, {-60, 1, 0, 0}, {200, 0.6, 0.8, 0}, {10, 0, 0.6, -0.8}};
    for (const auto& c : cases) {
        Quat q = axisAngle(c.degrees, c.x, c.y, c.z);
        quatToAxisAngle(q);
        // A negative angle comes back as the positive angle about the reversed axis.
        double degrees = std::fmod(c.degrees + 720.0, 360.0);
        double sign = std::sin(test::radians(c.degrees) / 2) < 0 ? -1 : 1;
        EXPECT_NEAR(toDouble(q.w), c.degrees < 0 ? -c.degrees : degrees, 0.05) << c.degrees;
        EXPECT_NEAR(toDouble(q.x), sign * c.x, 2e-3) << c.degrees;
        EXPECT_NEAR(toDouble(q.y), sign * c.y, 2e-3) << c.degrees;
        EXPECT_NEAR(toDouble(q.z), sign * c.z, 2e-3) << c.degrees;
    }

    // w = +-1.0: fixedSqrt(0) is 512 raw, so the axis is scaled by 128 and the angle is 0 or
    // 360 degrees, both a rotation by nothing.
    Quat identity{1, -2, 0, 65536};
    quatToAxisAngle(identity);
    EXPECT_EQ(identity, (Quat{128, -256, 0, 0}));
    Quat flipped{0, 0, 0, -65536};
    quatToAxisAngle(flipped);
    EXPECT_EQ(flipped, (Quat{0, 0, 0, 0x1680000}));
}

}  // namespace
}  // namespace brisquel
