// brisquel-import on the five largest models with triangles of Debian's assimp-testmodels: the
// wall time of one import (reading, conversion, textures, the scene file) and the peak
// resident memory of the importer process, each import in a child process of its own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Runs the importer as a child process once per iteration and gathers its wall time, peak memory
// and output size. The command line and a scratch folder are prepared once per model, outside the
// timing; the loop spawns the program, waits for it and reads its resource usage. A failure leaves
// the loop early but still reaches the code that removes the folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Indexed by the benchmark argument, so the range registered at the end must match the number of
// entries.
const char* const MODELS[] = {
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    "FBX/embedded_ascii/box_embedded_texture_fragmented.fbx",
    "Collada/human.zae",
    "SMD/WusonSMD.smd",
    "PLY/Wuson.ply",
};

std::string program() {
    const char* dir = std::getenv("BRISQUEL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : IMPORT_BENCH_BINARY_DIR) + "/brisquel-import";
}

void BM_Import(benchmark::State& state) {
    const char* models = std::getenv("BRISQUEL_TEST_MODELS");
    const fs::path model =
        fs::path(models != nullptr ? models : "/usr/share/assimp/models") / MODELS[state.range(0)];
    if (!fs::exists(model)) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    // The process id keeps two benchmark runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("bench-import-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string exe = program();
    const std::string scene = (dir / "scene.m3g").string();
    std::vector<std::string> args = {exe, "-q", model.string(), "-o", scene};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged while children
    // are spawned; the list ends with a null pointer as exec requires.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    long peakKb = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to /dev/null, so it cannot mix with the benchmark's
        // report.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawn returns an error number rather than -1, hence the comparison with 0.
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("cannot start brisquel-import");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        // Unlike getrusage for all children, wait4 reports this child alone, so one import's peak
        // does not carry over into the next.
        wait4(pid, &status, 0, &usage);
        // Exit codes 0 and 1 both count as a finished import; a higher code or death by a signal
        // ends the case.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            state.SkipWithError("brisquel-import failed");
            break;
        }
        peakKb = std::max(peakKb, usage.ru_maxrss);
        bytes = fs::file_size(scene);
    }
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200 MB.
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["model_bytes"] = static_cast<double>(fs::file_size(model));
    state.counters["scene_bytes"] = static_cast<double>(bytes);
    state.SetLabel(MODELS[state.range(0)]);
    fs::remove_all(dir);
}

// Real time is needed because the work happens in the child, which the parent's own processor time
// leaves out.
BENCHMARK(BM_Import)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
