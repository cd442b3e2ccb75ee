// Fixed-point math against the plain float forms of the same work: multiply, 4x4 multiply,
// point transform, quaternion slerp and sine. Each case runs over a batch of varied inputs
// and reports ns_per_call; compare a fixed case with its float twin for the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "math/fixed.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brisquel {
namespace {

// Pairs each fixed-point operation with a float version that works on the same random inputs.
// Inputs are made before the timed loop from fixed seeds, and a pair uses equal seeds, ranges and
// order, so both sides see the same values apart from rounding. Each loop fills an output array of
// kBatch results, and perCall turns the time of a batch into the time of one call. To keep a pair
// comparable, change seeds, ranges and batch handling on both sides.
constexpr int kBatch = 1024;
using Mat4f = std::array<float, 16>;
struct Vec3f {
    float x, y, z;
};
struct Quatf {
    float x, y, z, w;
};

// The rate counter multiplies kBatch by the iterations and divides by the time; kInvert turns that
// into seconds per call. With 1000 iterations in 2.048 ms, 1,024,000 calls give 2e-9 s, which the
// console prints with an n suffix.
benchmark::Counter perCall() {
    return benchmark::Counter(
        kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same seed, range and count give the same sequence, which is how a fixed case and its float
// twin get matching inputs.
std::vector<float> floats(float lo, float hi, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> out(count);
    for (float& v : out) {
        v = dist(rng);
    }
    return out;
}

std::vector<Fixed> fixeds(const std::vector<float>& values) {
    std::vector<Fixed> out;
    for (float v : values) {
        // 65536 stands for 1.0, so 1.5 becomes 98304 and -100 becomes -6553600.
        out.push_back(static_cast<Fixed>(v * 65536.0f));
    }
    return out;
}

void BM_FixedMul(benchmark::State& state) {
    auto a = fixeds(floats(-100, 100, kBatch, 1));
    auto b = fixeds(floats(-100, 100, kBatch, 2));
    std::vector<Fixed> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            out[i] = fixedMul(a[i], b[i]);
        }
        // Handing the pointer to DoNotOptimize and then clobbering memory makes the compiler carry
        // out the stores; otherwise it could drop the loop, since nothing reads out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_FloatMul(benchmark::State& state) {
    auto a = floats(-100, 100, kBatch, 1);
    auto b = floats(-100, 100, kBatch, 2);
    std::vector<float> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            out[i] = a[i] * b[i];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

std::vector<Mat4> fixedMatrices(unsigned seed) {
    auto v = floats(-2, 2, kBatch * 16, seed);
    std::vector<Mat4> out(kBatch);
    for (int i = 0; i < kBatch * 16; ++i) {
        // Value i goes to matrix i / 16, entry i % 16, so value 35 lands in entry 3 of matrix 2.
        // floatMatrices uses the same order, so equal seeds give equal matrices.
        out[i / 16][i % 16] = static_cast<Fixed>(v[i] * 65536.0f);
    }
    return out;
}

std::vector<Mat4f> floatMatrices(unsigned seed) {
    auto v = floats(-2, 2, kBatch * 16, seed);
    std::vector<Mat4f> out(kBatch);
    for (int i = 0; i < kBatch * 16; ++i) {
        out[i / 16][i % 16] = v[i];
    }
    return out;
}

// Column-major product: entry 4 * c + r is row r of column c. out must be a different matrix from
// a and b, because it is written while they are still being read.
void floatMultiply(const Mat4f& a, const Mat4f& b, Mat4f& out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                // For c = 3 and r = 0 this sums a[0] * b[12] + a[4] * b[13] + a[8] * b[14] + a[12]
                // * b[15].
                sum += a[4 * k + r] * b[4 * c + k];
            }
            out[4 * c + r] = sum;
        }
    }
}

void BM_Mat4Multiply(benchmark::State& state) {
    auto a = fixedMatrices(3);
    auto b = fixedMatrices(4);
    std::vector<Mat4> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            mat4Multiply(a[i], b[i], out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_FloatMat4Multiply(benchmark::State& state) {
    auto a = floatMatrices(3);
    auto b = floatMatrices(4);
    std::vector<Mat4f> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            floatMultiply(a[i], b[i], out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_Mat4TransformPoint(benchmark::State& state) {
    Mat4 m = fixedMatrices(5)[0];
    auto v = fixeds(floats(-50, 50, kBatch * 3, 6));
    std::vector<Vec3> points(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Reloads the point from the inputs on each pass, so a result never feeds the next
            // iteration and values cannot grow from pass to pass.
            points[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
            mat4TransformPoint(m, points[i]);
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_FloatTransformPoint(benchmark::State& state) {
    Mat4f m = floatMatrices(5)[0];
    auto v = floats(-50, 50, kBatch * 3, 6);
    std::vector<Vec3f> points(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            float x = v[3 * i], y = v[3 * i + 1], z = v[3 * i + 2];
            // Takes w as 1 and leaves out the bottom row (entries 3, 7, 11 and 15), so there is no
            // perspective division; entries 12 to 14 are the translation.
            points[i] = {m[0] * x + m[4] * y + m[8] * z + m[12],
                         m[1] * x + m[5] * y + m[9] * z + m[13],
                         m[2] * x + m[6] * y + m[10] * z + m[14]};
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

std::vector<Quatf> unitQuats(unsigned seed) {
    auto v = floats(-1, 1, kBatch * 4, seed);
    std::vector<Quatf> out(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        float x = v[4 * i], y = v[4 * i + 1], z = v[4 * i + 2], w = v[4 * i + 3];
        // Dividing by the length gives unit quaternions, which slerp needs for the dot product to
        // be the cosine of the angle between them.
        float len = std::sqrt(x * x + y * y + z * z + w * w);
        out[i] = {x / len, y / len, z / len, w / len};
    }
    return out;
}

void BM_QuatSlerp(benchmark::State& state) {
    auto fa = unitQuats(7);
    auto fb = unitQuats(8);
    std::vector<Quat> a(kBatch), b(kBatch), out(kBatch);
    // Converting here keeps the float-to-fixed step out of the timed loop.
    for (int i = 0; i < kBatch; ++i) {
        auto f = [](float v) { return static_cast<Fixed>(v * 65536.0f); };
        a[i] = {f(fa[i].x), f(fa[i].y), f(fa[i].z), f(fa[i].w)};
        b[i] = {f(fb[i].x), f(fb[i].y), f(fb[i].z), f(fb[i].w)};
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // The weight runs from 0 to 65472 over the batch, that is 0 to just under 1.0 in fixed
            // point; i = 512 gives 32768, or 0.5.
            quatSlerp(a[i], b[i], (i * 64) & 0xFFFF, out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

// The same shape in float: flip to the short arc, linear weights when nearly equal.
void floatSlerp(Quatf q1, const Quatf& q2, float t, Quatf& out) {
    float dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // A quaternion and its negative are the same rotation, so negating one input when the dot
    // product is negative takes the shorter way round.
    if (dot < 0) {
        q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
        dot = -dot;
    }
    float s0 = 1 - t;
    float s1 = t;
    // Close to equal inputs make sin(w) approach 0, so the linear weights stay in use there. This
    // also keeps a dot product rounded slightly above 1 away from acos, which would return NaN.
    if (1 - dot > 0.0015f) {
        float w = std::acos(dot);
        float sw = std::sin(w);
        // For perpendicular inputs and t = 0.5, w is pi / 2 and both weights are sin(pi / 4),
        // about 0.707.
        s0 = std::sin((1 - t) * w) / sw;
        s1 = std::sin(t * w) / sw;
    }
    out = {q1.x * s0 + q2.x * s1, q1.y * s0 + q2.y * s1, q1.z * s0 + q2.z * s1,
           q1.w * s0 + q2.w * s1};
}

void BM_FloatSlerp(benchmark::State& state) {
    auto a = unitQuats(7);
    auto b = unitQuats(8);
    std::vector<Quatf> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Dividing by 65536 yields the same weights as the fixed case, so both take the same
            // mix of positions along the arc.
            floatSlerp(a[i], b[i], static_cast<float>((i * 64) & 0xFFFF) / 65536.0f, out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_FixedSin(benchmark::State& state) {
    // The angles are in degrees, two full turns either way, so arguments outside the first turn
    // are part of the measurement.
    auto angles = fixeds(floats(-720, 720, kBatch, 9));
    std::vector<Fixed> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            out[i] = fixedSin(angles[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

void BM_FloatSin(benchmark::State& state) {
    auto angles = floats(-720, 720, kBatch, 9);
    std::vector<float> out(kBatch);
    constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // std::sin expects radians, so the conversion is timed as part of the float call.
            out[i] = std::sin(angles[i] * kRadiansPerDegree);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] = perCall();
}

BENCHMARK(BM_FixedMul);
BENCHMARK(BM_FloatMul);
BENCHMARK(BM_Mat4Multiply);
BENCHMARK(BM_FloatMat4Multiply);
BENCHMARK(BM_Mat4TransformPoint);
BENCHMARK(BM_FloatTransformPoint);
BENCHMARK(BM_QuatSlerp);
BENCHMARK(BM_FloatSlerp);
BENCHMARK(BM_FixedSin);
BENCHMARK(BM_FloatSin);

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
