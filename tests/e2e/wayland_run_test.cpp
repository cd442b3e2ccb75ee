// `brisquel run --window wayland` on a real compositor: a Weston of the test's own (headless
// backend, software renderer, desktop shell) in a private runtime folder. The swap, quality and
// CPU tests run on it, the HD scene's last frame matches the headless one within the golden
// pictures' tolerance, and auto takes the compositor when WAYLAND_DISPLAY answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "process.h"
#include "support/temp_folder.h"
#include "texture/image.h"

namespace brisquel {
namespace {

using testing::brisquelPath;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runProcess;

constexpr int SCREEN_WIDTH = 160;
constexpr int SCREEN_HEIGHT = 120;

// Whether a client sees xdg_wm_base on the compositor yet (the shell has loaded).
bool shellAnswers(const std::string& runtime, const std::string& socket) {
    const std::string path = runtime + "/" + socket;
    wl_display* display = wl_display_connect(path.c_str());
    if (display == nullptr) {
        return false;
    }
    bool shell = false;
    wl_registry* registry = wl_display_get_registry(display);
    const wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "xdg_wm_base") == 0) {
                *static_cast<bool*>(data) = true;
            }
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &shell);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && shell;
}

// Weston with its headless backend in a runtime folder of its own (mode 0700, as Wayland
// wants) inside a temporary folder; stopped and removed when destroyed.
class Weston {
  public:
    Weston() {
        runtime_ = folder_.path("runtime");
        if (mkdir(runtime_.c_str(), 0700) != 0) {
            return;
        }
        socket_ = "brisquel-" + std::to_string(getpid());
        const std::string log = runtime_ + "/weston.log";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            const std::string socketOption = "--socket=" + socket_;
            const std::string width = "--width=" + std::to_string(SCREEN_WIDTH);
            const std::string height = "--height=" + std::to_string(SCREEN_HEIGHT);
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman",
                   "--shell=desktop-shell.so", "--no-config", "--idle-time=0",
                   socketOption.c_str(), width.c_str(), height.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            if (shellAnswers(runtime_, socket_)) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Weston() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ready() const { return ready_; }
    std::string log() const {
        std::ifstream in(runtime_ + "/weston.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The environment a client of this compositor runs in: no X display beside it.
    ProcessOptions clientOptions() const {
        ProcessOptions options;
        options.setEnv["XDG_RUNTIME_DIR"] = runtime_;
        options.setEnv["WAYLAND_DISPLAY"] = socket_;
        options.unsetEnv.push_back("DISPLAY");
        return options;
    }

  private:
    testing::TempFolder folder_;
    std::string runtime_;
    std::string socket_;
    int pid_ = -1;
    bool ready_ = false;
};

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Channel difference and share of differing pixels the golden pictures allow.
constexpr int CHANNEL_TOLERANCE = 24;
constexpr double DIFFERING_SHARE = 0.01;
constexpr int SCENE_BLOCK = 40;
// The share of block x block squares whose average differs by more than the tolerance in some
// channel (block 1: of pixels, as the golden pictures are compared); -1 when the pictures do not
// have the same layout.
double differingBlockShare(const Image& a, const Image& b, int block) {
    if (a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel ||
        a.width % block != 0 || a.height % block != 0) {
        return -1;
    }
    const int bpp = a.bytesPerPixel;
    size_t differing = 0;
    size_t blocks = 0;
    for (int by = 0; by < a.height; by += block) {
        for (int bx = 0; bx < a.width; bx += block) {
            bool off = false;
            for (int c = 0; c < 3; ++c) {
                int sumA = 0;
                int sumB = 0;
                for (int y = by; y < by + block; ++y) {
                    for (int x = bx; x < bx + block; ++x) {
                        const size_t at = (static_cast<size_t>(y) * a.width + x) * bpp + c;
                        sumA += a.pixels[at];
                        sumB += b.pixels[at];
                    }
                }
                off = off || std::abs(sumA - sumB) > CHANNEL_TOLERANCE * block * block;
            }
            differing += off ? 1 : 0;
            ++blocks;
        }
    }
    return static_cast<double>(differing) / static_cast<double>(blocks);
}

// Copies the two pictures of a failed comparison where a person can look at them; that folder.
std::string keepPictures(const std::string& folder, const std::string& id) {
    const std::string kept = testing::keptOutputFolder();
    std::error_code ignored;
    for (const char* side : {"wayland", "headless"}) {
        std::filesystem::copy_file(folder + side + "/" + id + ".png",
                                   kept + "wayland_" + id + "_" + side + ".png",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return kept;
}

class WaylandRun : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(weston.ready()) << "Weston did not start:\n" << weston.log(); }
    Weston weston;
};

TEST_F(WaylandRun, SwapQualityAndCpuTestsRunOnTheCompositor) {
    const testing::TempFolder temp;
    const std::string report = temp.path("run.json");
    const std::string folder = temp.folder();
    const ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "100,401,900", "--window", "wayland",
                    "--json", report},
                   weston.clientOptions());
    ASSERT_EQ(run.status, 0) << run.err;
    // The quality test's frame stands still, so it matches the headless one as the golden
    // pictures match theirs: pixel by pixel. Its texture comes from rand(), so each run has the
    // test alone in a fresh program.
    auto quality = std::async(std::launch::async, [&] {
        return runProcess({brisquelPath(), "run", "--tests", "401", "--window", "wayland",
                           "--screenshot", folder + "wayland"},
                          weston.clientOptions());
    });
    const ProcessResult headless =
        runProcess({brisquelPath(), "run", "--tests", "401", "--window", "headless", "--size",
                    std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT),
                    "--screenshot", folder + "headless"});
    ASSERT_EQ(headless.status, 0) << headless.err;
    const ProcessResult onCompositor = quality.get();
    ASSERT_EQ(onCompositor.status, 0) << onCompositor.err;
    Image onWayland;
    Image offScreen;
    ASSERT_EQ(imageReadPng((folder + "wayland/401.png").c_str(), onWayland), 0);
    ASSERT_EQ(imageReadPng((folder + "headless/401.png").c_str(), offScreen), 0);
    EXPECT_EQ(onWayland.width, SCREEN_WIDTH);
    EXPECT_EQ(onWayland.height, SCREEN_HEIGHT);
    const double share = differingBlockShare(onWayland, offScreen, 1);
    EXPECT_GE(share, 0.0) << "the pictures differ in layout";
    if (share > DIFFERING_SHARE) {
        ADD_FAILURE() << share * 100 << " % of the pixels differ; the pictures are in "
                      << keepPictures(folder, "401");
    }
    const std::vector<std::string> view = lines(run.out);
    ASSERT_GE(view.size(), 4u) << run.out;
    EXPECT_TRUE(std::regex_match(view[0], std::regex(R"(Swapbuffers: [1-9]\d* Frames \( *\d+\.\d Fps\))")))
        << view[0];
    EXPECT_TRUE(std::regex_match(
        view[1], std::regex(R"(3D Rendering Quality: Bilinear Filter: Success \(\d+%\))")))
        << view[1];
    EXPECT_TRUE(std::regex_match(view[2], std::regex(R"(CPU: Float performance: [1-9]\d*)")))
        << view[2];
    const nlohmann::json json = readJson(report);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["windowSystem"], "wayland");
    EXPECT_EQ(json["screen"]["width"], SCREEN_WIDTH);
    EXPECT_EQ(json["screen"]["height"], SCREEN_HEIGHT);
    ASSERT_EQ(json["results"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(json["results"][i]["kindName"], "Failed") << i;
        EXPECT_NE(json["results"][i]["kindName"], "Skipped") << i;
    }
}

// The picture check itself, on made-up pictures: a shift by one pixel fails pixel by pixel and
// passes as block averages; a flipped or colour-swapped frame fails both.
TEST(WaylandPictureCompare, OnePixelShiftPassesAsBlocksAFlipOrSwapNever) {
    auto picture = [](int shift, bool flip, bool swap) {
        Image image;
        image.width = 64;
        image.height = 32;
        image.bytesPerPixel = 3;
        image.pixels = std::make_unique<uint8_t[]>(64 * 32 * 3);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                const int sx = x + shift;
                const int sy = flip ? 31 - y : y;
                uint8_t* p = image.pixels.get() + (y * 64 + x) * 3;
                // Bricks: a fine pattern, red above, blue below.
                const uint8_t fine = ((sx / 2 + sy / 2) % 2) != 0 ? 200 : 40;
                p[swap ? 2 : 0] = sy < 16 ? fine : 0;
                p[1] = 30;
                p[swap ? 0 : 2] = sy < 16 ? 0 : fine;
            }
        }
        return image;
    };
    const Image reference = picture(0, false, false);
    EXPECT_EQ(differingBlockShare(reference, picture(0, false, false), 1), 0.0);
    EXPECT_GT(differingBlockShare(reference, picture(1, false, false), 1), 0.25);
    EXPECT_LE(differingBlockShare(reference, picture(1, false, false), 4), DIFFERING_SHARE);
    for (int block : {1, 4, 16}) {
        EXPECT_GT(differingBlockShare(reference, picture(0, true, false), block), 0.5) << block;
        EXPECT_GT(differingBlockShare(reference, picture(0, false, true), block), 0.5) << block;
    }
}

TEST_F(WaylandRun, HdSceneLastFrameMatchesTheHeadlessOne) {
    const testing::TempFolder temp;
    const std::string folder = temp.folder();
    // Both runs take the test's 30 s; they run side by side.
    auto onWayland = std::async(std::launch::async, [&] {
        return runProcess({brisquelPath(), "run", "--tests", "200", "--window", "wayland",
                           "--screenshot", folder + "wayland"},
                          weston.clientOptions());
    });
    const ProcessResult headless =
        runProcess({brisquelPath(), "run", "--tests", "200", "--window", "headless", "--size",
                    std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT),
                    "--screenshot", folder + "headless"});
    const ProcessResult wayland = onWayland.get();
    ASSERT_EQ(wayland.status, 0) << wayland.err;
    ASSERT_EQ(headless.status, 0) << headless.err;
    const std::regex frames(R"(Brisquel HD ES 1\.0: [1-9]\d* Frames)");
    EXPECT_TRUE(std::regex_search(wayland.out, frames)) << wayland.out;

    Image a;
    Image b;
    ASSERT_EQ(imageReadPng((folder + "wayland/200.png").c_str(), a), 0);
    ASSERT_EQ(imageReadPng((folder + "headless/200.png").c_str(), b), 0);
    ASSERT_EQ(a.width, SCREEN_WIDTH);
    ASSERT_EQ(a.height, SCREEN_HEIGHT);
    size_t lit = 0;
    const size_t total = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t* p = a.pixels.get() + i * a.bytesPerPixel;
        lit += p[0] + p[1] + p[2] > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, total / 2) << "the Wayland frame is mostly black";
    // The golden pictures are made on the fake clock at an exact time. A real-time run's last
    // frame comes up to a frame time after the test's end, and that differs between two runs
    // (on a loaded machine by a tenth of a second and more), so the camera stands apart and
    // every textured edge differs. The scene is compared as averages of 40 x 40 squares: a
    // black, cut, flipped or colour-swapped frame is still far off. The exact comparison is the
    // quality test's static frame (SwapQualityAndCpuTestsRunOnTheCompositor).
    const double scene = differingBlockShare(a, b, SCENE_BLOCK);
    std::printf("%.2f %% of the %d x %d squares differ by more than %d\n", scene * 100,
                SCENE_BLOCK, SCENE_BLOCK, CHANNEL_TOLERANCE);
    EXPECT_GE(scene, 0.0) << "the pictures differ in layout";
    if (scene > DIFFERING_SHARE) {
        ADD_FAILURE() << "the pictures are in " << keepPictures(folder, "200");
    }
}

TEST_F(WaylandRun, AutoTakesTheCompositorOnlyWhenItAnswers) {
    const testing::TempFolder temp;
    const std::string report = temp.path("auto.json");
    ProcessOptions live = weston.clientOptions();
    ProcessResult run = runProcess({brisquelPath(), "run", "--tests", "900", "--json", report}, live);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readJson(report)["windowSystem"], "wayland");

    ProcessOptions dead = weston.clientOptions();
    dead.setEnv["WAYLAND_DISPLAY"] = "brisquel-no-such-compositor";
    run = runProcess({brisquelPath(), "run", "--tests", "900", "--json", report}, dead);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readJson(report)["windowSystem"], "headless");
}

TEST(WaylandRunWithoutCompositor, ExitsThreeWithOneLine) {
    ProcessOptions options;
    options.unsetEnv = {"WAYLAND_DISPLAY", "DISPLAY"};
    const ProcessResult run =
        runProcess({brisquelPath(), "run", "--tests", "900", "--window", "wayland"}, options);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("WAYLAND_DISPLAY"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace brisquel
