/*
 * Checks the registry of window system backends and then uses the backends for real. The registry
 * tests compare its rows with lookup by name, the README's table and the generated help texts, so
 * a new backend has to be added consistently in all of them. The drawing test starts an X server,
 * asks each backend whether it can run and takes those that can through window, EGL setup, one
 * frame and teardown. A backend that cannot run is skipped, provided that it gives a reason.
 */
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "platform/window_system.h"

namespace brisquel {
namespace {

TEST(WindowSystems, EveryRowIsCompleteAndNamedOnce) {
    ASSERT_FALSE(windowSystemBackends().empty());
    std::set<std::string> names;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        ASSERT_NE(backend->name, nullptr);
        // insert() reports false in `second` when the name is already there, which catches
        // duplicates.
        EXPECT_TRUE(names.insert(backend->name).second) << backend->name << " twice";
        // "auto" is reserved as the word for automatic choice. A row of that name would clash with
        // it, so looking it up must give null while autoWindowSystem() gives a real row.
        EXPECT_NE(std::string(backend->name), "auto");
        EXPECT_NE(backend->description, nullptr);
        EXPECT_NE(backend->canRunHere, nullptr);
        EXPECT_NE(backend->make, nullptr);
        EXPECT_EQ(findWindowSystem(backend->name), backend);
    }
    EXPECT_EQ(findWindowSystem("auto"), nullptr);
    ASSERT_NE(autoWindowSystem(), nullptr) << "auto must find something on every machine";
}

// The README's table of window systems lists exactly the registered rows, in their order.
TEST(WindowSystems, TheReadmeTableIsTheRegistry) {
    std::ifstream readme(std::string(BRISQUEL_TEST_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.good());
    std::vector<std::string> rows;
    std::string line;
    bool inTable = false;
    // Collects rows after the exact header line. The "|--" separator is passed over, and the first
    // other line ends the table, so similar rows further down the README are not picked up.
    while (std::getline(readme, line)) {
        if (line == "| window system | what it is |") {
            inTable = true;
        } else if (inTable && line.rfind("| `", 0) == 0) {
            rows.push_back(line);
        } else if (inTable && line.rfind("|--", 0) != 0) {
            break;
        }
    }
    std::vector<std::string> expected;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        expected.push_back(std::string("| `") + backend->name + "` | " + backend->description +
                           " |");
    }
    // Compares complete lines in order, so a changed description or a reordered registry also
    // needs a change in the README.
    EXPECT_EQ(rows, expected);
}

// Brings EGL up on the backend's window as the runner does and draws one frame.
void drawOneFrame(const WindowSystemBackend& backend) {
    // The order follows what EGL needs: the window exists before its display is asked for, and the
    // configuration is chosen before context and surface are made from it. A failing ASSERT leaves
    // just this function, so the caller goes on to the next backend.
    WindowSystemOptions options;
    options.width = 64;
    options.height = 48;
    options.terminalTap = false;
    std::unique_ptr<WindowSystem> windowSystem = backend.make(options);
    ASSERT_NE(windowSystem, nullptr);
    EXPECT_STREQ(windowSystem->name(), backend.name);
    ASSERT_TRUE(windowSystem->createWindow());
    EXPECT_GT(windowSystem->screenWidth(), 0);
    EXPECT_GT(windowSystem->screenHeight(), 0);
    EGLDisplay display = windowSystem->eglDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    // The depth size is a minimum. The surface type comes from the backend because a configuration
    // that suits a window need not suit another kind of surface.
    const EGLint request[] = {EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE, windowSystem->surfaceTypeBit(),
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, request, &config, 1, &count));
    // eglChooseConfig succeeds even when nothing matches and then reports 0, so the count needs
    // its own check. With room for one configuration it cannot exceed 1.
    ASSERT_EQ(count, 1);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    EGLSurface surface = windowSystem->createSurface(display, config);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(eglSwapBuffers(display, surface));
    windowSystem->afterSwap();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    windowSystem->poll();
    // Released first, because EGL puts off destroying a context or surface for as long as it is
    // current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
    windowSystem->destroyWindow();
}

TEST(WindowSystems, EveryBackendThatCanRunHereMakesAWindowAndASurface) {
    // An X server of the test's own, so x11 is among those that can run.
    testing::Xvfb xvfb;
    if (!xvfb.display().empty()) {
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        // A fresh Xvfb on a busy machine may refuse connections for a while.
        std::string why;
        const WindowSystemBackend* x11 = findWindowSystem("x11");
        // The probe is in the condition, so the body is empty: it stops at the first success or
        // after ten tries. The outcome is not kept, since the loop below asks again.
        for (int attempt = 0; x11 != nullptr && attempt < 10 && !x11->canRunHere(why); ++attempt) {
        }
    }
    int ran = 0;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        std::string why;
        if (!backend->canRunHere(why)) {
            EXPECT_FALSE(why.empty()) << backend->name << " says nothing about why it cannot run";
            std::printf("%s cannot run here: %s\n", backend->name, why.c_str());
            continue;
        }
        SCOPED_TRACE(backend->name);
        drawOneFrame(*backend);
        ++ran;
    }
    // A busy machine's Xvfb can keep refusing connections; x11 then says so above and is left
    // out, like any backend that cannot run here. headless can always run.
    EXPECT_GE(ran, 1);
    unsetenv("DISPLAY");
}

TEST(WindowSystems, ChoicesAndHelpNameEveryBackend) {
    const std::string choices = windowSystemChoices();
    const std::string help = windowSystemHelp();
    // rfind with position 0 can match just at the start, so this is a prefix test: "auto" leads
    // the list.
    EXPECT_EQ(choices.rfind("auto, ", 0), 0u) << choices;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        EXPECT_NE(choices.find(backend->name), std::string::npos) << choices;
        EXPECT_NE(help.find(backend->description), std::string::npos) << help;
    }
    // With "|" as separator no space may remain, neither from the usual ", " nor from within a
    // backend's name.
    EXPECT_EQ(windowSystemChoices("|").find(' '), std::string::npos);
}

}  // namespace
}  // namespace brisquel
