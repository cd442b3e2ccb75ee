// The x11 window system's events, sent to the benchmark window the way a window manager or
// the server would send them: a pointer press skips the running test, a close request stops.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "process.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brisquel {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

// The top-level window named "Loading...", once the program has mapped it.
Window findBenchmarkWindow(Display* display) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                if (std::string(name) == "Loading...") {
                    found = children[i];
                }
                XFree(name);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (found != 0) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

std::string firstLines(const std::string& text, int count) {
    std::istringstream in(text);
    std::string result;
    for (std::string line; count-- > 0 && std::getline(in, line);) {
        result += line + "\n";
    }
    return result;
}

class X11Events : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        // A fresh Xvfb on a loaded machine may refuse connections for a few seconds.
        for (int attempt = 0; attempt < 200 && display == nullptr; ++attempt) {
            display = XOpenDisplay(xvfb.display().c_str());
            if (display == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Starts `brisquel run --tests 100,901 --window x11`, lets it run a moment, sends one event
    // to its window and returns what the program printed.
    ProcessResult runAndSend(void (*send)(Display*, Window)) {
        ProcessOptions options;
        options.setEnv["DISPLAY"] = xvfb.display();
        auto run = std::async(std::launch::async, [options] {
            return testing::runProcess(
                {testing::brisquelPath(), "run", "--tests", "100,901", "--window", "x11"}, options);
        });
        Window window = findBenchmarkWindow(display);
        EXPECT_NE(window, 0u) << "no benchmark window appeared";
        if (window != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            send(display, window);
            XFlush(display);
        }
        return run.get();
    }

    testing::Xvfb xvfb;
    Display* display = nullptr;
};

TEST_F(X11Events, PointerPressSkipsTheRunningTest) {
    ProcessResult run = runAndSend([](Display* display, Window window) {
        XEvent event{};
        event.xbutton.type = ButtonPress;
        event.xbutton.window = window;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent(display, window, True, ButtonPressMask, &event);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string head = firstLines(run.out, 2);
    EXPECT_EQ(head.rfind("Swapbuffers: Skipped\nCPU: Integer performance: ", 0), 0u) << head;
    EXPECT_EQ(head.find("CPU: Integer performance: Skipped"), std::string::npos);
}

TEST_F(X11Events, CloseRequestStopsTheRun) {
    ProcessResult run = runAndSend([](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &event);
    });
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(firstLines(run.out, 3),
              "Swapbuffers: Skipped\nCPU: Integer performance: Skipped\n\n");
}

}  // namespace
}  // namespace brisquel
