// Matrices: building, post-multiplying, inverting, applying, and the view, projection and
// shadow matrices, checked against quoted values and double-precision references.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "math/mat4.h"
#include "reference.h"

namespace brisquel {
namespace {

using test::toDouble;
using test::toFixed;
using DMat = std::array<double, 16>;

Mat4 identity() {
    Mat4 m;
    mat4Identity(m);
    return m;
}

// Exact: a double holds any 32-bit integer, and dividing by a power of two changes just the
// exponent. Differences seen later therefore come from the fixed-point code.
DMat toDMat(const Mat4& m) {
    DMat d;
    for (int i = 0; i < 16; ++i) {
        d[i] = toDouble(m[i]);
    }
    return d;
}

// Column-major, with row r of column c at 4 * c + r. The result applies b first and a second, the
// order the matrix tests rely on. The array must start zeroed because the terms are accumulated
// into it.
DMat dmul(const DMat& a, const DMat& b) {
    DMat out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) {
                out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
            }
        }
    }
    return out;
}

// glRotate's matrix for a unit axis, in doubles.
DMat drotate(double degrees, double x, double y, double z) {
    double s = std::sin(test::radians(degrees));
    double c = std::cos(test::radians(degrees));
    double t = 1 - c;
    // Listed column by column. For 90 degrees about z, s = 1 lands at index 1 and -1 at index 4,
    // so x turns toward y; read as rows, the same list would turn the other way. The axis is not
    // normalised here.
    return {x * x * t + c,
            y * x * t + z * s,
            x * z * t - y * s,
            0,
            x * y * t - z * s,
            y * y * t + c,
            y * z * t + x * s,
            0,
            x * z * t + y * s,
            y * z * t - x * s,
            z * z * t + c,
            0,
            0,
            0,
            0,
            1};
}

// The largest difference in Fixed raw units between m and the reference.
double worstRaw(const Mat4& m, const DMat& ref) {
    double worst = 0;
    for (int i = 0; i < 16; ++i) {
        worst = std::max(worst, std::abs(m[i] - ref[i] * 65536.0));
    }
    return worst;
}

// Mixes values of a few raw units, whose products expose rounding, with large ones of both signs.
// The bottom row is 0, 0, 0, 1.0, so tests that need a full matrix have to overwrite it.
Mat4 sample() {
    return {65536, 2, -3, 0, 40000, -65536, 7, 0, -5, 123456, 98304, 0, -300000, 200000, 1, 65536};
}

TEST(Mat4Multiply, IdentityOnEitherSideIsExact) {
    Mat4 m = sample();
    m[3] = 17;  // a full matrix, bottom row included
    m[7] = -9;
    Mat4 out;
    // Multiplying by 1.0 shifts up and back down by 16 bits without loss, and the zero terms add
    // nothing, so exact equality is the right demand.
    mat4Multiply(identity(), m, out);
    EXPECT_EQ(out, m);
    mat4Multiply(m, identity(), out);
    EXPECT_EQ(out, m);
}

TEST(Mat4Multiply, EachProductFloorsOnItsOwn) {
    // Four products of -1 raw x 0.5 sum to -4 raw; a single shift of the sum would give -2.
    Mat4 a{};
    a.fill(-1);
    Mat4 b{};
    b.fill(32768);
    Mat4 out;
    mat4Multiply(a, b, out);
    for (Fixed v : out) {
        EXPECT_EQ(v, -4);
    }
}

TEST(Mat4MultiplyInPlace, MatchesMultiplyEvenWhenSquaring) {
    Mat4 m = sample();
    Mat4 n = identity();
    mat4Rotate(n, 33 * 65536, 0, 65536, 0);
    Mat4 expected;
    mat4Multiply(m, n, expected);
    Mat4 inPlace = m;
    mat4MultiplyInPlace(inPlace, n);
    EXPECT_EQ(inPlace, expected);

    mat4Multiply(m, m, expected);
    inPlace = m;
    // Destination and right operand are the same object here. An implementation that stored
    // elements while still reading them would mix new values into later sums.
    mat4MultiplyInPlace(inPlace, inPlace);
    EXPECT_EQ(inPlace, expected);
}

TEST(Mat4Rotate, ZeroAngleLeavesEveryBitAndQuarterTurnAboutZ) {
    Mat4 m = sample();
    Mat4 before = m;
    mat4Rotate(m, 0, 0, 0, 65536);
    EXPECT_EQ(m, before);

    // At 90 degrees sine and cosine are exactly 65536 and 0, so the result can be compared bit for
    // bit; x goes to y and y to minus x.
    Mat4 r = identity();
    mat4Rotate(r, 90 * 65536, 0, 0, 65536);
    const Mat4 expected = {0, 65536, 0, 0, -65536, 0, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536};
    EXPECT_EQ(r, expected);
}

TEST(Mat4Rotate, FollowsGlRotateForUnitAxes) {
    const struct {
        double degrees;
        double x, y, z;
    } cases[] = {{90, 1, 0, 0},      {-45, 0, 1, 0},       {180, 0, 0, 1},
                 {270, 0.6, 0.8, 0}, {37.5, 0, 0.6, -0.8}, {123.4, 0.48, -0.6, 0.64},
                 {-720.5, 1, 0, 0}};
    // The axes have unit length, for example 0.48, -0.6, 0.64, because the reference holds only
    // for those. -720.5 degrees must reduce to -0.5. Six raw units cover the rounding of the axis,
    // the trigonometry and the products.
    for (const auto& c : cases) {
        Mat4 m = identity();
        mat4Rotate(m, toFixed(c.degrees), toFixed(c.x), toFixed(c.y), toFixed(c.z));
        EXPECT_LE(worstRaw(m, drotate(c.degrees, c.x, c.y, c.z)), 6.0) << c.degrees;
    }
}

TEST(Mat4Compose, TranslateRotateScaleIsTRS) {
    Mat4 m = identity();
    mat4Translate(m, toFixed(1.5), toFixed(-2.0), toFixed(10.25));
    mat4Rotate(m, 60 * 65536, 0, 0, 65536);
    mat4Scale(m, 2 * 65536, toFixed(0.5), 3 * 65536);

    Mat4 t = identity();
    t[12] = toFixed(1.5);
    t[13] = toFixed(-2.0);
    t[14] = toFixed(10.25);
    Mat4 r = identity();
    mat4Rotate(r, 60 * 65536, 0, 0, 65536);
    Mat4 s = identity();
    s[0] = 2 * 65536;
    s[5] = toFixed(0.5);
    s[10] = 3 * 65536;
    // The grouping (T * R) * S follows the order of the calls. Products are floored at each
    // multiplication, so T * (R * S) could differ in the low bits and break the exact comparison.
    Mat4 tr;
    mat4Multiply(t, r, tr);
    Mat4 trs;
    mat4Multiply(tr, s, trs);
    EXPECT_EQ(m, trs);

    // The scale acts first, the translation last.
    Vec3 p{65536, 0, 0};
    // Traced by hand: 1.0 on x is scaled to 2.0, turned by 60 degrees to (1, 1.732), then moved to
    // (2.5, -0.268, 10.25).
    mat4TransformPoint(m, p);
    EXPECT_NEAR(toDouble(p.x), 1.5 + 2 * std::cos(test::radians(60)), 1e-4);
    EXPECT_NEAR(toDouble(p.y), -2.0 + 2 * std::sin(test::radians(60)), 1e-4);
    EXPECT_NEAR(toDouble(p.z), 10.25, 1e-4);
}

TEST(Mat4Translate, MovesByTheMatrixColumns) {
    Mat4 m = identity();
    mat4Scale(m, 2 * 65536, 2 * 65536, 2 * 65536);
    // The translation is post-multiplied, so its offsets pass through the scale already in the
    // matrix: 1, -1 and 3 arrive as 2, -2 and 6.
    mat4Translate(m, 65536, -65536, 3 * 65536);
    EXPECT_EQ(m[12], 2 * 65536);
    EXPECT_EQ(m[13], -2 * 65536);
    EXPECT_EQ(m[14], 6 * 65536);
    EXPECT_EQ(m[15], 65536);
}

TEST(Mat4Determinant3, FixedAndFloatAgree) {
    // The 9s in the swap case sit in the translation column and must not affect the result. The
    // last case expands to 1 * (50 - 48) - 4 * (20 - 24) + 7 * (12 - 15) = -3.
    const struct {
        Mat4 m;
        double expected;
    } cases[] = {
        {identity(), 1.0},
        {{2 * 65536, 0, 0, 0, 0, 3 * 65536, 0, 0, 0, 0, toFixed(0.5), 0, 0, 0, 0, 65536}, 3.0},
        {{0, 65536, 0, 0, 65536, 0, 0, 0, 0, 0, 65536, 0, 9, 9, 9, 65536}, -1.0},  // a swap
        {{65536, 2 * 65536, 3 * 65536, 0, 4 * 65536, 5 * 65536, 6 * 65536, 0, 7 * 65536, 8 * 65536,
          10 * 65536, 0, 0, 0, 0, 65536},
         -3.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(toDouble(mat4Determinant3(c.m)), c.expected, 1e-4);
        Mat4Float f;
        for (int i = 0; i < 16; ++i) {
            f[i] = static_cast<float>(toDouble(c.m[i]));
        }
        EXPECT_NEAR(mat4Determinant3Float(f), c.expected, 1e-5);
    }
}

TEST(Mat4InvertAffine, IdentityAndTranslation) {
    // Both inverses share a signature, so one loop holds them to the same exact results; with a
    // linear part of 1.0 neither has anything to round.
    for (auto invert : {mat4InvertAffine, mat4InvertAffineFloat}) {
        Mat4 out;
        invert(identity(), out);
        EXPECT_EQ(out, identity());

        Mat4 t = identity();
        mat4Translate(t, 65536, 2 * 65536, 3 * 65536);
        invert(t, out);
        Mat4 expected = identity();
        mat4Translate(expected, -65536, -2 * 65536, -3 * 65536);
        EXPECT_EQ(out, expected);
    }
}

TEST(Mat4InvertAffine, FixedFloorsAndFloatTruncates) {
    // diag(1.5, -1.5, 3.0): the fixed form multiplies by the truncated reciprocal of -6.75 and
    // floors each product; the float form truncates its exact results toward zero.
    Mat4 m = identity();
    m[0] = toFixed(1.5);
    m[5] = toFixed(-1.5);
    m[10] = 3 * 65536;
    const struct {
        void (*invert)(const Mat4&, Mat4&);
        // The reciprocal of -6.75 truncates to -9709 raw. Times the cofactors -4.5, 4.5 and -2.25
        // it gives 43690.5, -43690.5 and 21845.25, which floor to 43690, -43691 and 21845. Only d5
        // is negative with a fraction, so only there do the two forms part.
        Fixed d0, d5, d10;
    } cases[] = {{mat4InvertAffine, 43690, -43691, 21845},
                 {mat4InvertAffineFloat, 43690, -43690, 21845}};
    for (const auto& c : cases) {
        Mat4 out;
        c.invert(m, out);
        EXPECT_EQ(out[0], c.d0);
        EXPECT_EQ(out[5], c.d5);
        EXPECT_EQ(out[10], c.d10);
    }
}

TEST(Mat4InvertAffine, TimesTheMatrixIsNearTheIdentity) {
    // Well-conditioned: a rotation about a random axis, scales in [0.5, 2], translations
    // within +-100. The 3x3 part comes back within 5e-4 of the identity. The fixed
    // translation is within 5e-4 too; the float inverse truncates its 3x3 values toward zero
    // after computing its translation from the exact ones, and those raw units, times
    // translations of 100, leave up to 6e-3.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (int n = 0; n < 2000; ++n) {
        double ax = unit(rng), ay = unit(rng), az = unit(rng);
        double len = std::sqrt(ax * ax + ay * ay + az * az);
        // A very short vector gives a poor direction once divided by its length, and mat4Rotate is
        // meant to receive a unit axis.
        if (len < 0.1) {
            continue;
        }
        Mat4 m = identity();
        mat4Translate(m, toFixed(100 * unit(rng)), toFixed(100 * unit(rng)),
                      toFixed(100 * unit(rng)));
        mat4Rotate(m, toFixed(180 * unit(rng)), toFixed(ax / len), toFixed(ay / len),
                   toFixed(az / len));
        // The rotation leaves the volume alone, so the determinant is the product of the scales,
        // between 0.125 and 8, and its reciprocal stays well inside 16.16.
        mat4Scale(m, toFixed(scale(rng)), toFixed(scale(rng)), toFixed(scale(rng)));

        const struct {
            void (*invert)(const Mat4&, Mat4&);
            double translation;
        } inverses[] = {{mat4InvertAffine, 5e-4}, {mat4InvertAffineFloat, 6e-3}};
        for (const auto& inverse : inverses) {
            Mat4 inv;
            inverse.invert(m, inv);
            // Multiplied in doubles so that the error measured belongs to the inverse and not to a
            // second fixed-point product.
            DMat product = dmul(toDMat(inv), toDMat(m));
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r) {
                    double want = r == c ? 1.0 : 0.0;
                    double tolerance = c == 3 ? inverse.translation : 5e-4;
                    ASSERT_NEAR(product[4 * c + r], want, tolerance)
                        << n << " at " << c << "," << r;
                }
            }
        }
    }
}

TEST(Mat4InvertAffineFloat, OutOfRangeValuesSaturate) {
    // A scale of 1/65536 inverts to 65536.0, beyond the 16.16 range.
    Mat4 m = identity();
    // One raw unit. The inverse would need raw 2^32, twice the range of the type, and a plain C++
    // cast from a float that large is undefined, hence the expected clamp to the maximum.
    m[0] = 1;
    Mat4 out;
    mat4InvertAffineFloat(m, out);
    EXPECT_EQ(out[0], std::numeric_limits<Fixed>::max());
    EXPECT_EQ(out[5], 65536);

    // With a determinant of 0 the other entries have no meaningful value, so the test pins just
    // the constant corner element.
    Mat4 singular = identity();
    singular[0] = 0;
    mat4InvertAffineFloat(singular, out);  // defined bits, no trap
    EXPECT_EQ(out[15], 65536);
}

TEST(Mat4Transform, OneShiftOfTheSumAndTheFourthRowIgnored) {
    Mat4 m = identity();
    m[0] = m[4] = m[8] = 32768;  // x' = (x + y + z) / 2
    // Nonzero entries in the fourth row would disturb the result if a w were computed and divided
    // by.
    m[3] = m[7] = m[11] = 12345;
    m[12] = 100;
    // Three products of 1 raw by 0.5 sum to 98304, which shifts down to 1, and the point adds its
    // 100 for 101. With -1 the sum shifts to -2, giving 98. The vector form leaves the translation
    // out.
    const struct {
        Vec3 in;
        Fixed pointX;
        Fixed vectorX;
    } cases[] = {
        {{1, 1, 1}, 101, 1},     // three fixedMul calls would give 0
        {{-1, -1, -1}, 98, -2},  // and -3 here
        {{65536, 65536, 65536}, 98404, 98304},
    };
    for (const auto& c : cases) {
        Vec3 p = c.in;
        mat4TransformPoint(m, p);
        EXPECT_EQ(p.x, c.pointX);
        Vec3 v = c.in;
        mat4TransformVector(m, v);
        EXPECT_EQ(v.x, c.vectorX);
        EXPECT_EQ(v.y, c.in.y);
        EXPECT_EQ(v.z, c.in.z);
    }
}

TEST(Mat4Transform, ReadsAllInputsBeforeWriting) {
    // Exchanges x and y. Storing x before reading y would turn (3, 5) into (5, 5).
    Mat4 swap = {0, 65536, 0, 0, 65536, 0, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536};
    Vec3 v{3 * 65536, 5 * 65536, 7};
    mat4TransformVector(swap, v);
    EXPECT_EQ(v, (Vec3{5 * 65536, 3 * 65536, 7}));
}

TEST(Mat4LookAt, EyeAtOriginLookingDownMinusZIsIdentity) {
    Mat4 out;
    mat4LookAt(0, 0, 0, 0, 0, -65536, 0, 65536, 0, out);
    EXPECT_EQ(out, identity());
}

TEST(Mat4LookAt, MapsEyeToOriginAndCentreOntoMinusZ) {
    // Up must not be parallel to the line of sight, or no sideways axis can be formed. The last
    // case looks almost straight down y and so takes x as its up.
    const struct {
        double eye[3];
        double centre[3];
        double up[3];
    } cases[] = {
        {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {{5, 3, -4}, {0, 1, 0}, {0, 1, 0}},
        {{-20, 8, 12}, {1, 1, 1}, {0, 0, 1}},
        {{2, 0, 0}, {2, -9, 0.5}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        Mat4 out;
        mat4LookAt(toFixed(c.eye[0]), toFixed(c.eye[1]), toFixed(c.eye[2]), toFixed(c.centre[0]),
                   toFixed(c.centre[1]), toFixed(c.centre[2]), toFixed(c.up[0]), toFixed(c.up[1]),
                   toFixed(c.up[2]), out);
        Vec3 eye{toFixed(c.eye[0]), toFixed(c.eye[1]), toFixed(c.eye[2])};
        mat4TransformPoint(out, eye);
        EXPECT_NEAR(toDouble(eye.x), 0, 2e-3);
        EXPECT_NEAR(toDouble(eye.y), 0, 2e-3);
        EXPECT_NEAR(toDouble(eye.z), 0, 2e-3);

        double dist =
            std::hypot(c.centre[0] - c.eye[0], c.centre[1] - c.eye[1], c.centre[2] - c.eye[2]);
        Vec3 centre{toFixed(c.centre[0]), toFixed(c.centre[1]), toFixed(c.centre[2])};
        mat4TransformPoint(out, centre);
        EXPECT_NEAR(toDouble(centre.x), 0, 2e-3);
        EXPECT_NEAR(toDouble(centre.y), 0, 2e-3);
        // With the eye at (0, 0, 10) and the centre at the origin the distance is 10, so the
        // centre lands at z = -10. The tolerance grows with the distance because errors in the
        // axes are multiplied by it.
        EXPECT_NEAR(toDouble(centre.z), -dist, 2e-3 * dist);

        // The up direction stays in the upper half of the view.
        Vec3 up{toFixed(c.up[0]), toFixed(c.up[1]), toFixed(c.up[2])};
        mat4TransformVector(out, up);
        // Only the sign is checked: up is not generally perpendicular to the view direction, so
        // part of it falls on z. Its x must vanish because the sideways axis is perpendicular to
        // up.
        EXPECT_GT(up.y, 0);
        EXPECT_NEAR(toDouble(up.x), 0, 2e-3);
    }
}

TEST(Mat4Perspective, QuotedCaseAndGluPerspective) {
    Mat4 out;
    // A nonzero filler shows that the function writes its zeros itself and does not count on a
    // cleared matrix.
    out.fill(77);
    mat4Perspective(90.0f, 1.0f, 1.0f, 3.0f, out);
    EXPECT_NEAR(out[0], 65536, 1);
    EXPECT_NEAR(out[5], 65536, 1);
    // With near 1 and far 3 the depth terms are -(3 + 1) / 2 = -2.0 and -2 * 3 * 1 / 2 = -3.0.
    EXPECT_EQ(out[10], -131072);
    EXPECT_EQ(out[14], -196608);
    EXPECT_EQ(out[11], -65536);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) {
        EXPECT_EQ(out[i], 0) << i;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(0.008726646f), 0x3C0EFA35u);

    const struct {
        float fovy, aspect, zNear, zFar;
    } cases[] = {{60, 480.0f / 640, 1, 1000}, {45, 1.5f, 0.1f, 50}, {30, 2, 10, 20}};
    for (const auto& c : cases) {
        mat4Perspective(c.fovy, c.aspect, c.zNear, c.zFar, out);
        double cot = 1.0 / std::tan(test::radians(c.fovy) / 2);
        double d = c.zFar - c.zNear;
        EXPECT_NEAR(out[0], cot / c.aspect * 65536, 2) << c.fovy;
        EXPECT_NEAR(out[5], cot * 65536, 2) << c.fovy;
        EXPECT_NEAR(out[10], -(c.zFar + c.zNear) / d * 65536, 2) << c.fovy;
        EXPECT_NEAR(out[14], -2.0 * c.zFar * c.zNear / d * 65536, 2) << c.fovy;
    }
}

TEST(Mat4PlanarShadow, ProjectsOntoTheGroundFromTheLight) {
    // Cleared first because mat4PlanarShadow leaves nine elements as it finds them, and the
    // projection needs those to be zero.
    Mat4 m{};
    Vec3 light{toFixed(2.0), toFixed(10.0), toFixed(-3.0)};
    mat4PlanarShadow(m, light);
    const struct { double p[3]; } points[] = {{{0, 0, 0}}, {{1, 5, 1}}, {{-3, 2, 4}}, {{2, 9, -3}}};
    for (const auto& pt : points) {
        // Homogeneous projection of P along the ray from L onto y = 0.
        DMat d = toDMat(m);
        double x = d[0] * pt.p[0] + d[4] * pt.p[1] + d[8] * pt.p[2] + d[12];
        double y = d[1] * pt.p[0] + d[5] * pt.p[1] + d[9] * pt.p[2] + d[13];
        double z = d[2] * pt.p[0] + d[6] * pt.p[1] + d[10] * pt.p[2] + d[14];
        double w = d[3] * pt.p[0] + d[7] * pt.p[1] + d[11] * pt.p[2] + d[15];
        // Stretch from the light to the ground. For (1, 5, 1) it is 10 / 5 = 2, which puts the
        // shadow at x = 2 - 2 = 0 and z = -3 + 8 = 5. Points must stay below the light's height of
        // 10, where the divisor reaches 0.
        double k = 10.0 / (10.0 - pt.p[1]);
        EXPECT_NEAR(y, 0.0, 1e-9);
        EXPECT_NEAR(x / w, 2.0 + (pt.p[0] - 2.0) * k, 1e-6);
        EXPECT_NEAR(z / w, -3.0 + (pt.p[2] + 3.0) * k, 1e-6);
    }
    // Only the seven shadow values are written.
    Mat4 marked;
    marked.fill(5);
    mat4PlanarShadow(marked, light);
    for (int i : {1, 2, 3, 8, 9, 11, 12, 13, 14}) {
        EXPECT_EQ(marked[i], 5) << i;
    }
}

}  // namespace
}  // namespace brisquel
