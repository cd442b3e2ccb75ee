// How long the build's scene generation takes: each of the three scenes with its textures
// written into a scratch folder (images, quantisation, zlib and the file together).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "scenegen/scenes.h"

namespace {

using brisquel::scenegen::SceneSummary;

std::string scratch() {
    const auto dir = std::filesystem::temp_directory_path() / "bench-scenegen";
    std::filesystem::create_directories(dir);
    return dir.string();
}

template <SceneSummary (*Generate)(const std::string&)>
void BM_GenerateScene(benchmark::State& state) {
    const std::string dir = scratch();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const SceneSummary s = Generate(dir);
        if (!s.error.empty()) {
            state.SkipWithError(s.error.c_str());
            break;
        }
        bytes = s.bytes;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_GenerateScene<&brisquel::scenegen::generateMapScene>)
    ->Name("generate/map")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateScene<&brisquel::scenegen::generateDinoScene>)
    ->Name("generate/lanydino5")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateScene<&brisquel::scenegen::generateCarScene>)
    ->Name("generate/texturedcar2n")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
