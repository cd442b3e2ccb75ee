/*
 * Times a fixed number of series terms by letting the work fall between two update calls. The
 * first update runs the series, keeps the elapsed time it was handed and asks for another call;
 * the second takes the difference as the cost, sets the score and ends the run. finish only
 * reports that score, so it needs both updates to have happened.
 */
#include "benchmarks/synthetic/cpu_test.h"

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "core/catalogue.h"
#include "core/precise_measure.h"
#include "core/test_family.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr TestId CPU_INTEGER_ID = 901;

// The precise score repeats the series for at least this long on the nanosecond clock, after
// the timed run the score comes from.
constexpr uint64_t PRECISE_SERIES_NS = 1000000000u;

// Where the repeated series leave their sums, so the compiler keeps them.
volatile float floatSink = 0;
volatile int32_t integerSink = 0;

void floatSeries(int32_t terms) {
    floatSink = cpuFloatSeries(terms);
}

void integerSeries(int32_t terms) {
    integerSink = cpuIntegerSeries(terms);
}

}  // namespace

CpuTest::CpuTest(TestId id, const RunEnvironment*) : testId_(id) {}

int32_t CpuTest::init(GraphicsContext* graphics) {
    // Colours are 16.16 fixed point, so 0x10000 is full intensity: blue for the integer test, red
    // for the float test.
    if (testId_ == CPU_INTEGER_ID) {
        glClearColorx(0, 0, 0x10000, 0);
    } else {
        glClearColorx(0x10000, 0, 0, 0);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    // Shown at once: the first update computes for a long time without a frame.
    eglSwapBuffers(graphics->display, graphics->surface);
    return 0;
}

void CpuTest::render() {
    glClear(GL_COLOR_BUFFER_BIT);
}

std::unique_ptr<TestResult> CpuTest::finish() {
    return makeResult(testId_, RESULT_SCORE, 0, 0, score_, score_);
}

int32_t CpuFloatTest::update(uint32_t elapsedMs) {
    // The sum doubles as the flag that the work has run, which holds because the full series comes
    // out near 314 million and not 0.
    if (sum_ != 0.0f) {
        score_ = cpuScore(CPU_FLOAT_TERMS, startMs_, elapsedMs);
        measureRepeatedSeries(currentOwnMeasure(), CPU_FLOAT_TERMS, floatSeries, PRECISE_SERIES_NS);
        return 0;
    }
    sum_ = cpuFloatSeries(CPU_FLOAT_TERMS);
    startMs_ = elapsedMs;
    return 1;
}

int32_t CpuIntegerTest::update(uint32_t elapsedMs) {
    if (sum_ != 0) {
        score_ = cpuScore(CPU_INTEGER_TERMS, startMs_, elapsedMs);
        // Runs after score_ is set, so the time spent repeating the series does not enter the
        // score.
        measureRepeatedSeries(currentOwnMeasure(), CPU_INTEGER_TERMS, integerSeries,
                              PRECISE_SERIES_NS);
        return 0;
    }
    startMs_ = elapsedMs;
    sum_ = cpuIntegerSeries(CPU_INTEGER_TERMS);
    return 1;
}

int32_t cpuScore(int32_t terms, uint32_t startMs, uint32_t elapsedMs) {
    // Subtracting as unsigned keeps the interval right if the counter wraps: from 0xFFFFFFFB to 5
    // is 10 ms. 2000000 terms in 400 ms score 5000.
    int32_t interval = static_cast<int32_t>(elapsedMs - startMs);
    if (interval == 0) {
        interval = 1;
    }
    return terms / interval;
}

int32_t cpuIntegerSeries(int32_t terms) {
    int32_t sum = 0;
    bool positive = true;
    const int32_t end = terms * 2 + 1;
    for (int32_t i = 1; i < end; i += 2) {
        const int32_t term = 100000000 / i;
        if (positive) {
            sum = sum + term;
        } else {
            sum = sum - term;
        }
        positive = !positive;
    }
    // Two terms give 100000000 - 33333333 = 66666667, returned as 266666668. The shift is done
    // unsigned to avoid signed overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(sum) << 2);
}

float cpuFloatSeries(int32_t terms) {
    float sum = 0.0f;
    float k = 0.0f;
    bool positive = true;
    // The counter is a float, so terms must not exceed 16777216 (2^24): from there adding 1 no
    // longer changes k and the loop would not end.
    const float end = static_cast<float>(terms);
    while (k < end) {
        const float term = 100000000.0f / (k * 2.0f + 1.0f);
        if (positive) {
            sum = term + sum;
        } else {
            sum = sum - term;
        }
        positive = !positive;
        k = k + 1.0f;
    }
    return sum * 4.0f;
}

const TestOperations CpuFloatTestOperations = FamilyOperations<CpuFloatTest>;
const TestOperations CpuIntegerTestOperations = FamilyOperations<CpuIntegerTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {900, "CPU: Float performance", 0, &CpuFloatTestOperations},
    {901, "CPU: Integer performance", 0, &CpuIntegerTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_cpu, TestFamily, {Rows})

}  // namespace brisquel
