// Tests 900 and 901: terms of the alternating series for pi per millisecond, in single-precision
// floating point (900) and in 32-bit integers (901). The screen only shows a plain colour.
// Depends on the core records and the tick-based elapsed time the runner hands to update.
#pragma once

#include <cstdint>
#include <memory>

#include "core/test_descriptor.h"

namespace brisquel {

// What both CPU tests share: the plain screen and the score. Each variant's first update runs
// its series, the second one measures it.
class CpuTest {
  public:
    CpuTest(TestId id, const RunEnvironment* env);
    int32_t init(GraphicsContext* graphics);
    void render();
    std::unique_ptr<TestResult> finish();

  protected:
    TestId testId_ = 0;
    uint32_t startMs_ = 0;  // elapsed time when the work ran
    int32_t score_ = 0;     // terms per millisecond, set on the second update
};

class CpuFloatTest : public CpuTest {
  public:
    using CpuTest::CpuTest;
    int32_t update(uint32_t elapsedMs);

  private:
    float sum_ = 0.0f;  // 0 until the work has run
};

class CpuIntegerTest : public CpuTest {
  public:
    using CpuTest::CpuTest;
    int32_t update(uint32_t elapsedMs);

  private:
    int32_t sum_ = 0;  // 0 until the work has run
};

// Terms each test computes.
inline constexpr int32_t CPU_FLOAT_TERMS = 2000000;
inline constexpr int32_t CPU_INTEGER_TERMS = 20000000;

// terms / measured ms; an interval of 0 ms (work done within one tick) counts as 1 ms.
int32_t cpuScore(int32_t terms, uint32_t startMs, uint32_t elapsedMs);

// 4 x the series with `terms` terms, each 100000000 / (2k + 1) truncated, in 32-bit integers.
int32_t cpuIntegerSeries(int32_t terms);
// The same in single precision, each term 100000000 / (2k + 1).
float cpuFloatSeries(int32_t terms);

extern const TestOperations CpuFloatTestOperations;    // 900
extern const TestOperations CpuIntegerTestOperations;  // 901

}  // namespace brisquel
