// The headless window system's EGL platform: Mesa's surfaceless one where EGL offers it, else an
// EGL device; --egl-device N asks for a device. The choice from the client extensions, then the
// window system on Mesa, which offers both (its software device is device 0).
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless_window_system.h"
#include "platform/messages.h"

namespace brisquel {
namespace {

// Tests the headless platform choice first as a plain function of an extension string and a
// requested device number, with no EGL display involved. Then a real window system is created for
// both platforms and taken through context, surface, drawing and read-back, to show that they
// behave alike. A last test asks for a device that is not there and reads the refusal through the
// message sink.
TEST(HeadlessPlatform, ChoiceFromTheClientExtensions) {
    const char* const mesa =
        "EGL_EXT_device_base EGL_EXT_device_enumeration EGL_EXT_platform_base "
        "EGL_EXT_platform_device EGL_MESA_platform_gbm EGL_MESA_platform_surfaceless";
    // This list lacks the surfaceless extension, so with no request the choice falls back to
    // device 0.
    const char* const vendor = "EGL_EXT_platform_base EGL_EXT_device_base "
                               "EGL_EXT_device_enumeration EGL_EXT_platform_device";
    // A requested value of -1 means that no device was asked for, and a chosen device of -1 means
    // that none is used.
    const struct {
        const char* extensions;
        int requested;
        bool surfaceless;
        int device;
        const char* errorNames;  // what the message must name; null: no error
    } cases[] = {
        {mesa, -1, true, -1, nullptr},
        {mesa, 0, false, 0, nullptr},
        {mesa, 2, false, 2, nullptr},  // whether device 2 exists shows when devices are listed
        {vendor, -1, false, 0, nullptr},
        {vendor, 1, false, 1, nullptr},
        // Names that only start like the extensions do not count.
        {"EGL_MESA_platform_surfaceless_x EGL_EXT_platform_devices EGL_EXT_device_enumeration",
         -1, false, -1, "EGL_MESA_platform_surfaceless"},
        {"EGL_EXT_platform_device", -1, false, -1, "EGL_EXT_device_enumeration"},
        {"EGL_MESA_platform_surfaceless", 0, false, -1, "EGL_EXT_platform_device"},
        {"", -1, false, -1, "EGL_MESA_platform_surfaceless"},
        {nullptr, -1, false, -1, "eglQueryString"},
    };
    for (const auto& c : cases) {
        // The null row needs this check, since building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.extensions ? c.extensions : "(null)") + " / " +
                     std::to_string(c.requested));
        const HeadlessPlatformChoice choice = headlessChoosePlatform(c.extensions, c.requested);
        // In rows with an error just the message is compared; their surfaceless and device columns
        // are not checked.
        if (c.errorNames == nullptr) {
            EXPECT_EQ(choice.error, "");
            EXPECT_EQ(choice.surfaceless, c.surfaceless);
            EXPECT_EQ(choice.device, c.device);
        } else {
            EXPECT_NE(choice.error.find(c.errorNames), std::string::npos) << choice.error;
        }
    }
}

// Collects the messages the window system shows.
struct Messages {
    Messages() {
        // The sink points into this object, so the destructor must take it out again before the
        // lines are destroyed.
        setMessageSink([this](MessageCaption, const std::string& text) { lines.push_back(text); });
    }
    ~Messages() { setMessageSink({}); }
    std::vector<std::string> lines;
};

TEST(HeadlessPlatform, DeviceZeroDrawsLikeSurfaceless) {
    for (const char* device : {"", "0"}) {
        SCOPED_TRACE(std::string("--egl-device '") + device + "'");
        WindowSystemOptions options;
        options.width = 32;
        options.height = 16;
        options.terminalTap = false;
        options.backendOption = device;
        HeadlessWindowSystem windowSystem(options);
        ASSERT_TRUE(windowSystem.createWindow());
        EGLDisplay display = windowSystem.eglDisplay();
        ASSERT_NE(display, EGL_NO_DISPLAY);
        EXPECT_EQ(windowSystem.eglPlatform(), device[0] == '\0' ? "surfaceless" : "device 0");
        ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
        const EGLint request[] = {EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        ASSERT_TRUE(eglChooseConfig(display, request, &config, 1, &count));
        // eglChooseConfig also succeeds when no config matches, so the count has to be checked
        // before config is used.
        ASSERT_EQ(count, 1);
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        EGLSurface surface = windowSystem.createSurface(display, config);
        ASSERT_NE(surface, EGL_NO_SURFACE);
        ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uint8_t pixel[4] = {};
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // The array starts as zeros, so red alone would pass even if nothing had been read. Green
        // at 255 shows that the clear reached the surface and came back.
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 255);
        // EGL puts off destroying a surface or context while it is current, so both are released
        // first. The order matters for the second round, which starts again with a new window
        // system.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        eglTerminate(display);
        windowSystem.destroyWindow();
    }
}

TEST(HeadlessPlatform, AMissingDeviceIsRefusedByTheCallThatFoundIt) {
    // The sink must be in place before createWindow(), which is the call that reports the missing
    // device.
    Messages messages;
    WindowSystemOptions options;
    options.terminalTap = false;
    options.backendOption = "99";
    HeadlessWindowSystem windowSystem(options);
    EXPECT_FALSE(windowSystem.createWindow());
    ASSERT_EQ(messages.lines.size(), 1u);
    // The message has to start with the EGL call that gave the device list, so the user can see
    // where the refusal comes from.
    EXPECT_EQ(messages.lines[0].rfind("eglQueryDevicesEXT lists ", 0), 0u) << messages.lines[0];
    EXPECT_NE(messages.lines[0].find("no device 99"), std::string::npos) << messages.lines[0];
}

}  // namespace
}  // namespace brisquel
