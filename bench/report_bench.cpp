// How long the HTML report takes to draw: the min/max reduction of a long series, one
// frame-time chart, and whole pages of a synthetic 37-test run (frame times for every test
// that draws, 40,000 for the swap test) alone and three side by side; and one thumbnail of a
// 480 x 640 screenshot.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/test_result.h"
#include "report/html_format.h"
#include "report/html_report.h"
#include "report/svg_chart.h"
#include "report/thumbnail.h"

namespace brisquel {
namespace {

// Times the report code on made-up data: chart reduction and drawing on one long series, whole
// pages on synthetic runs, and a thumbnail from a PNG written for the purpose. Inputs come from
// fixed seeds and are built before the timed loops. The series built here holds frames near 1 ms,
// with a 40 ms spike at each multiple of 9973, five of them in 40,000 points; x is the running sum
// of frame times, so it increases along the series.
std::vector<ChartPoint> frames(size_t count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    std::vector<ChartPoint> points;
    double at = 0;
    for (size_t i = 0; i < count; ++i) {
        const double ms = i % 9973 == 0 ? 40.0 : jitter(random);
        at += ms;
        points.push_back({at, ms});
    }
    return points;
}

// Builds a run with one result for each catalogue test. speed scales the scores and measures up
// and the frame times down, so runs of different speed give the comparison something to show.
HtmlRun wholeRun(double speed) {
    HtmlRun run;
    run.label = "run.json";
    run.store.glStrings = {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "OpenGL ES-CM 1.1", "x"};
    run.store.configs.assign(40, EglConfigRecord{});
    run.store.configCount = 40;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    for (const CatalogueEntry& entry : catalogueTests()) {
        const bool quality = entry.id >= 400 && entry.id < 500;
        const bool cpu = entry.id >= 900;
        appendResult(run.store,
                     makeResult(entry.id, quality ? RESULT_PERCENT : RESULT_FRAMES_IN_TIME, 0, 0,
                                10000, static_cast<int32_t>(5000 * speed)));
        // Quality and processor tests keep their result but get no frame series.
        if (quality || cpu) {
            continue;
        }
        HtmlTest& test = run.tests[entry.id];
        const size_t count = entry.id == 100 ? 40000 : 5000;
        for (size_t i = 0; i < count; ++i) {
            // Microseconds: speed 1 gives 1800 to 2200, while 1.05 centres the times near 1905.
            test.frameTimesUs.push_back(2000 / speed * jitter(random));
        }
        // Fixed figures that match speed 1; they are not computed from the series and do not
        // follow speed.
        test.frames = FrameStatistics{.count = count,
                                      .meanUs = 2000,
                                      .medianUs = 2000,
                                      .p99Us = 2200,
                                      .minUs = 1800,
                                      .maxUs = 2200};
        // 2000 us a frame is 500 frames a second, so this agrees with the series: 1.05 gives 525.
        test.measure = 500 * speed;
    }
    return run;
}

void BM_ReduceMinMax40000(benchmark::State& state) {
    const std::vector<ChartPoint> series = frames(40000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reduceMinMax(series));
    }
}
BENCHMARK(BM_ReduceMinMax40000);

void BM_FrameTimeChart40000(benchmark::State& state) {
    FrameTimeChart chart;
    chart.title = "frame times";
    chart.frames = frames(40000);
    // Chosen to match the series, whose ordinary frames lie between 0.9 and 1.1 ms.
    chart.medianMs = 1;
    chart.p99Ms = 1.1;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string svg = svgFrameTimeChart(chart);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FrameTimeChart40000);

void BM_HtmlReportWholeRuns(benchmark::State& state) {
    std::vector<HtmlRun> runs;
    for (int64_t r = 0; r < state.range(0); ++r) {
        // Three runs get the speeds 1.0, 1.05 and 1.1; the first is the one the others are
        // compared with.
        runs.push_back(wholeRun(1.0 + 0.05 * static_cast<double>(r)));
    }
    // Done once before the loop, so only the page text is timed.
    compareWithFirst(runs);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = htmlReportText(runs);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HtmlReportWholeRuns)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Thumbnail480x640(benchmark::State& state) {
    std::string path = "/tmp/brisquel-bench-XXXXXX";
    // mkstemp replaces the X characters inside path, so from here on path names the file it
    // created.
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Only the name is needed; libpng opens the file again by path.
    close(fd);
    std::vector<uint8_t> pixels(480 * 640 * 3);
    std::mt19937 random(9);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The column number gives a gradient and the four random low bits add noise, so the image
        // does not compress like a flat one.
        pixels[i] = static_cast<uint8_t>((i / 3 % 480) ^ (random() & 15));
    }
    // libpng's simplified interface expects a zeroed structure with the version set before it is
    // used.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 480;
    image.height = 640;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows, which is how pixels is laid out.
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
    for (auto _ : state) {
        Thumbnail thumbnail;
        std::string error;
        benchmark::DoNotOptimize(makeThumbnail(path, THUMBNAIL_SIDE, thumbnail, error));
    }
    // The file has to stay until the loop ends, because each iteration reads it again.
    unlink(path.c_str());
}
BENCHMARK(BM_Thumbnail480x640)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brisquel

BENCHMARK_MAIN();
