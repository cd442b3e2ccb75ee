// The wayland window system's event handling, against a small compositor of the test's own
// (libwayland-server) that offers a seat, which Weston's headless backend does not: recorded
// pointer, key and touch events become taps, the toplevel's close request stops, a ping gets its
// pong, and the window asks for full screen, takes the configured size and an idle inhibitor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/window_system.h"
#include "support/temp_folder.h"

extern "C" {
// From the protocol glue generated for the platform library.
extern const struct wl_interface xdg_wm_base_interface;
// The symbol is defined outside this translation unit, so the compositor and the client code under
// test can share one protocol description.
extern const struct wl_interface zwp_idle_inhibit_manager_v1_interface;
}

namespace brisquel {
namespace {

// The size sent in the toplevel's configure event. The window must adopt it, so the first test
// compares it with what screenWidth() and screenHeight() report.
constexpr int32_t CONFIGURED_WIDTH = 800;
constexpr int32_t CONFIGURED_HEIGHT = 600;

// Event opcodes of the protocols, in their order in the XML.
constexpr uint32_t XDG_WM_BASE_PING = 0;
constexpr uint32_t XDG_SURFACE_CONFIGURE = 0;
constexpr uint32_t XDG_TOPLEVEL_CONFIGURE = 0;
constexpr uint32_t XDG_TOPLEVEL_CLOSE = 1;
// An opcode is the event's position among its interface's events, counted from 0 and without the
// requests. wl_pointer lists enter, leave, motion, button, so button is 3; wl_keyboard lists
// keymap, enter, leave, key, so key is 3 as well.
constexpr uint32_t POINTER_BUTTON = 3;
constexpr uint32_t KEYBOARD_KEY = 3;
constexpr uint32_t TOUCH_DOWN = 0;
constexpr uint32_t SEAT_CAPABILITIES = 0;

// A compositor that records every request as "interface.request args" and answers only what a
// client needs to show a toplevel: the first commit is configured. It runs on its own thread;
// `run` hands it work.
class RecordingCompositor {
  public:
    RecordingCompositor() {
        // libwayland creates the socket inside XDG_RUNTIME_DIR, and the client looks for it there
        // too. Both live in this process, so setting the variable once, before the socket is
        // added, serves both sides.
        setenv("XDG_RUNTIME_DIR", runtime_.folder().c_str(), 1);
        display_ = wl_display_create();
        socket_ = wl_display_add_socket_auto(display_);
        // The list is filled completely before the loop below takes addresses into it. bind() gets
        // those addresses as its data, so the vector must not grow or be reassigned while the
        // display lives.
        globals_ = {{this, &wl_compositor_interface},
                    {this, &xdg_wm_base_interface},
                    {this, &wl_seat_interface},
                    {this, &zwp_idle_inhibit_manager_v1_interface}};
        // Runs parallel to globals_: the compositor is offered at version 4, the seat at 5 and the
        // other two at 1. A new global needs an entry in both lists, at the same position.
        const int versions[] = {4, 1, 5, 1};
        for (size_t i = 0; i < globals_.size(); ++i) {
            wl_global_create(display_, globals_[i].interface, versions[i], &globals_[i], bind);
        }
        // Started in the constructor's body, when the members declared after thread_ are
        // initialized too; the loop uses several of them. One pass reads client requests, runs the
        // queued jobs and then flushes, so an event posted by a job leaves in the same pass.
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!quit_) {
                // Waits at most 5 ms for client traffic, which bounds how long a queued job or the
                // quit flag goes unnoticed.
                wl_event_loop_dispatch(loop, 5);
                std::vector<std::function<void()>> work;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Takes the whole queue under the lock but runs it after the lock is released,
                    // so a slow job does not block a thread that wants to queue another.
                    work.swap(work_);
                }
                for (auto& job : work) {
                    job();
                }
                wl_display_flush_clients(display_);
            }
        });
    }
    ~RecordingCompositor() {
        // The thread has to be gone before the display is torn down, because both would use it.
        // Destroying the clients then calls onDestroy() for their objects, which still needs
        // resources_; members outlive the destructor's body, so it is there.
        quit_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (display_ != nullptr) {
            wl_display_destroy_clients(display_);
            wl_display_destroy(display_);
        }
    }

    const char* socket() const { return socket_; }

    // Runs `job` on the compositor's thread and waits until it has.
    void run(std::function<void()> job) {
        // The queued lambda refers to `job` and `done` on this stack frame, which holds because
        // the function does not return before `done` is set. Never call this from the compositor's
        // thread: it would wait for a job that the same thread has yet to run. `done` is set
        // before the loop flushes, so a posted event may reach the client slightly after the
        // return.
        std::atomic<bool> done{false};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_.push_back([&] {
                job();
                done = true;
            });
        }
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Hands the newest object of that interface to `post`, on the compositor's thread; false
    // when the client has made none.
    bool send(const char* interface, const std::function<void(wl_resource*)>& post) {
        bool found = false;
        // The lookup and the post share one job, so the object cannot be destroyed between them.
        run([&] {
            if (wl_resource* target = newest(interface)) {
                post(target);
                found = true;
            }
        });
        return found;
    }
    std::vector<std::string> requests() {
        std::vector<std::string> copy;
        // log_ has no lock. Copying it in a job keeps all access on the compositor's thread, and
        // the caller gets a snapshot that later requests do not change.
        run([&] { copy = log_; });
        return copy;
    }
    bool received(const std::string& request) {
        for (const std::string& line : requests()) {
            // Compares the whole line, arguments included: "xdg_wm_base.pong 4242" does not match
            // a pong with another serial.
            if (line == request) {
                return true;
            }
        }
        return false;
    }
    // Counts up before returning, so the first serial handed out is 1. In these tests that is the
    // one in the first configure event.
    uint32_t nextSerial() { return ++serial_; }
    // Any object of the client (on the compositor's thread only).
    wl_resource* anyClientResource() { return resources_.empty() ? nullptr : resources_.front(); }

    // The newest object of that interface (on the compositor's thread only).
    wl_resource* newest(const char* interface) {
        // resources_ is in order of creation, so searching from the back finds the latest object.
        // Classes are compared by name, as the protocol spells it.
        for (auto at = resources_.rbegin(); at != resources_.rend(); ++at) {
            if (std::strcmp(wl_resource_get_class(*at), interface) == 0) {
                return *at;
            }
        }
        return nullptr;
    }

  private:
    // What bind() needs to know about one global. libwayland passes a single data pointer, so
    // owner and interface travel together.
    struct Global {
        RecordingCompositor* self;
        const wl_interface* interface;
    };

    // Called when the client binds a global from the registry. The seat announces its capabilities
    // at once, since a client waits for them before it asks for a pointer, a keyboard or a touch
    // object.
    static void bind(wl_client* client, void* data, uint32_t version, uint32_t id) {
        const Global& global = *static_cast<Global*>(data);
        wl_resource* resource = global.self->make(client, global.interface, version, id);
        if (global.interface == &wl_seat_interface) {
            wl_resource_post_event(resource, SEAT_CAPABILITIES,
                                   WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD |
                                       WL_SEAT_CAPABILITY_TOUCH);
        }
    }


    wl_resource* make(wl_client* client, const wl_interface* interface, uint32_t version,
                      uint32_t id) {
        wl_resource* resource = wl_resource_create(client, interface, static_cast<int>(version), id);
        // `this` is passed twice for two receivers: the first becomes the `data` argument of
        // dispatch(), the second the user data that onDestroy() reads back.
        wl_resource_set_dispatcher(resource, dispatch, this, this, onDestroy);
        resources_.push_back(resource);
        return resource;
    }
    // Runs both when a request destroys the object and when its client goes away. Without the
    // removal, newest() could return a pointer to a freed resource.
    static void onDestroy(wl_resource* resource) {
        auto* self = static_cast<RecordingCompositor*>(wl_resource_get_user_data(resource));
        std::erase(self->resources_, resource);
    }

    // Every request of every object comes here.
    static int dispatch(const void* data, void* target, uint32_t opcode, const wl_message* message,
                        wl_argument* args) {
        auto* self = static_cast<RecordingCompositor*>(const_cast<void*>(data));
        auto* resource = static_cast<wl_resource*>(target);
        std::string line = std::string(wl_resource_get_class(resource)) + "." + message->name;
        int argument = 0;
        // Walks the signature, where digits give the version a request appeared in and '?' marks
        // the next argument as nullable. Neither has an entry in args, so they are skipped without
        // advancing `argument`. For example "?o" with a null object logs " (null)".
        for (const char* type = message->signature; *type != '\0'; ++type) {
            if (*type == '?' || (*type >= '0' && *type <= '9')) {
                continue;
            }
            const wl_argument& value = args[argument];
            switch (*type) {
                case 'u':
                    line += " " + std::to_string(value.u);
                    break;
                case 'i':
                    line += " " + std::to_string(value.i);
                    break;
                case 's':
                    line += std::string(" ") + (value.s != nullptr ? value.s : "(null)");
                    break;
                case 'o':
                    line += value.o != nullptr ? " object" : " (null)";
                    break;
                // A new id logs no text but must be given an object, or the client's later
                // requests on that id would be protocol errors. The object inherits the version of
                // its parent. A request with signature "no", such as create_inhibitor, is
                // therefore logged with just " object".
                case 'n': {
                    const wl_interface* made = message->types[argument];
                    self->make(wl_resource_get_client(resource), made,
                               static_cast<uint32_t>(wl_resource_get_version(resource)), value.n);
                    break;
                }
                default:
                    break;
            }
            ++argument;
        }
        self->log_.push_back(line);
        // Destructor requests are all named "destroy" or "release".
        if (std::strcmp(message->name, "destroy") == 0 || std::strcmp(message->name, "release") == 0) {
            // Logged above before it is destroyed, so the request remains visible in log_. The
            // resource is invalid from here on.
            wl_resource_destroy(resource);
            return 0;
        }
        // The first commit of a toplevel's surface gets the configure pair.
        if (std::strcmp(message->name, "commit") == 0 && !self->configured_) {
            wl_resource* toplevel = self->newest("xdg_toplevel");
            wl_resource* xdgSurface = self->newest("xdg_surface");
            if (toplevel != nullptr && xdgSurface != nullptr) {
                self->configured_ = true;
                wl_array states;
                wl_array_init(&states);
                wl_resource_post_event(toplevel, XDG_TOPLEVEL_CONFIGURE, CONFIGURED_WIDTH,
                                       CONFIGURED_HEIGHT, &states);
                wl_array_release(&states);
                // The xdg_surface event must come last: it ends the configure sequence, and its
                // serial is the one the client acknowledges.
                wl_resource_post_event(xdgSurface, XDG_SURFACE_CONFIGURE, self->nextSerial());
            }
        }
        (void)opcode;
        return 0;
    }

    testing::TempFolder runtime_;
    wl_display* display_ = nullptr;
    const char* socket_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    // Guards work_. The resource list, the log and configured_ need no lock because the
    // compositor's thread is the one that touches them once it is running.
    std::mutex mutex_;
    std::vector<std::function<void()>> work_;
    std::vector<wl_resource*> resources_;
    std::vector<std::string> log_;
    std::vector<Global> globals_;
    bool configured_ = false;
    uint32_t serial_ = 0;
};

// Polls the window system until it reports something, for up to a second.
WindowEvent nextEvent(WindowSystem& windowSystem) {
    // Returns as soon as something is reported, so expecting None costs the full second. That wait
    // also gives events still on their way from the compositor's thread time to arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        const WindowEvent event = windowSystem.poll();
        if (event != WindowEvent::None) {
            return event;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WindowEvent::None;
}

// Gives each test a fresh compositor with a window already shown on it. SetUp() points the client
// at the compositor's socket and creates the window; TearDown() closes the window while the
// compositor still runs.
class WaylandEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(compositor.socket(), nullptr);
        // Must come before canRunHere() and createWindow(), which are to find this compositor and
        // not one the machine may be running.
        setenv("WAYLAND_DISPLAY", compositor.socket(), 1);
        const WindowSystemBackend* backend = findWindowSystem("wayland");
        ASSERT_NE(backend, nullptr);
        std::string why;
        ASSERT_TRUE(backend->canRunHere(why)) << why;
        WindowSystemOptions options;
        options.terminalTap = false;
        windowSystem = backend->make(options);
        ASSERT_TRUE(windowSystem->createWindow());
    }
    void TearDown() override {
        // A failed assertion in SetUp() still leads here, possibly before the window system was
        // made.
        if (windowSystem != nullptr) {
            windowSystem->destroyWindow();
        }
        unsetenv("WAYLAND_DISPLAY");
    }

    // Time and serial of an input event.
    uint32_t serial() { return compositor.nextSerial(); }

    // Declared before windowSystem, so it is destroyed after it and the client never outlives its
    // compositor.
    RecordingCompositor compositor;
    std::unique_ptr<WindowSystem> windowSystem;
};

TEST_F(WaylandEvents, TheWindowIsAFullScreenToplevelOfTheConfiguredSizeThatKeepsTheScreenOn) {
    EXPECT_EQ(windowSystem->screenWidth(), CONFIGURED_WIDTH);
    EXPECT_EQ(windowSystem->screenHeight(), CONFIGURED_HEIGHT);
    const std::vector<std::string> requests = compositor.requests();
    auto has = [&](const std::string& line) {
        return std::find(requests.begin(), requests.end(), line) != requests.end();
    };
    // A null output leaves the choice of screen to the compositor; dispatch() writes it as
    // "(null)".
    EXPECT_TRUE(has("xdg_toplevel.set_fullscreen (null)"));
    EXPECT_TRUE(has("xdg_toplevel.set_title Loading..."));
    EXPECT_TRUE(has("zwp_idle_inhibit_manager_v1.create_inhibitor object"));
    // Serial 1 is the first that nextSerial() gives out, used by the configure event that answered
    // the first commit.
    EXPECT_TRUE(has("xdg_surface.ack_configure 1"));
    EXPECT_EQ(windowSystem->poll(), WindowEvent::None);
}

TEST_F(WaylandEvents, RecordedInputBecomesTapsAndTheCloseRequestStops) {
    // The order matters: the close request comes last because the window system keeps reporting
    // Stop afterwards, which would hide the result of a later case. Releases expect None, so a
    // press and its release do not count as two taps.
    const struct {
        const char* what;
        const char* interface;
        std::function<void(wl_resource*, uint32_t)> post;
        WindowEvent expected;
    } events[] = {
        {"pointer button pressed", "wl_pointer",
         [](wl_resource* r, uint32_t s) {
             wl_resource_post_event(r, POINTER_BUTTON, s, s, 0x110, WL_POINTER_BUTTON_STATE_PRESSED);
         },
         WindowEvent::Tap},
        {"pointer button released", "wl_pointer",
         [](wl_resource* r, uint32_t s) {
             wl_resource_post_event(r, POINTER_BUTTON, s, s, 0x110, WL_POINTER_BUTTON_STATE_RELEASED);
         },
         WindowEvent::None},
        {"key pressed", "wl_keyboard",
         [](wl_resource* r, uint32_t s) {
             wl_resource_post_event(r, KEYBOARD_KEY, s, s, 57, WL_KEYBOARD_KEY_STATE_PRESSED);
         },
         WindowEvent::Tap},
        {"key released", "wl_keyboard",
         [](wl_resource* r, uint32_t s) {
             wl_resource_post_event(r, KEYBOARD_KEY, s, s, 57, WL_KEYBOARD_KEY_STATE_RELEASED);
         },
         WindowEvent::None},
        {"touch down", "wl_touch",
         [this](wl_resource* r, uint32_t s) {
             // Looking up the surface here is allowed because `post` runs on the compositor's
             // thread. Coordinates are 24.8 fixed point, so 10 is sent as 2560 and 20 as 5120.
             wl_resource_post_event(r, TOUCH_DOWN, s, s, compositor.newest("wl_surface"), 0,
                                    wl_fixed_from_int(10), wl_fixed_from_int(20));
         },
         WindowEvent::Tap},
        {"close request", "xdg_toplevel",
         [](wl_resource* r, uint32_t) { wl_resource_post_event(r, XDG_TOPLEVEL_CLOSE); },
         WindowEvent::Stop},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.what);
        // One number serves as both serial and timestamp, so time also moves forward from case to
        // case.
        const uint32_t s = serial();
        ASSERT_TRUE(compositor.send(e.interface, [&](wl_resource* r) { e.post(r, s); }))
            << "the client made no " << e.interface;
        EXPECT_EQ(nextEvent(*windowSystem), e.expected);
    }
    // Once closed, it stays stopped.
    EXPECT_EQ(windowSystem->poll(), WindowEvent::Stop);
}

TEST_F(WaylandEvents, EachPressIsOneTap) {
    // Both clicks are posted in a single job, so they can reach the client together. Two Tap
    // results show that the window system keeps them apart instead of merging what it reads at
    // once; the final None shows that the releases added nothing.
    ASSERT_TRUE(compositor.send("wl_pointer", [&](wl_resource* r) {
        for (int i = 0; i < 2; ++i) {
            const uint32_t s = serial();
            wl_resource_post_event(r, POINTER_BUTTON, s, s, 0x110, WL_POINTER_BUTTON_STATE_PRESSED);
            wl_resource_post_event(r, POINTER_BUTTON, s, s, 0x110, WL_POINTER_BUTTON_STATE_RELEASED);
        }
    }));
    EXPECT_EQ(nextEvent(*windowSystem), WindowEvent::Tap);
    EXPECT_EQ(nextEvent(*windowSystem), WindowEvent::Tap);
    EXPECT_EQ(nextEvent(*windowSystem), WindowEvent::None);
}

TEST_F(WaylandEvents, ThePingIsAnswered) {
    ASSERT_TRUE(compositor.send("xdg_wm_base",
                                [](wl_resource* r) { wl_resource_post_event(r, XDG_WM_BASE_PING, 4242u); }));
    EXPECT_EQ(nextEvent(*windowSystem), WindowEvent::None);  // also reads and answers it
    // The poll above has run for a full second by now, ample time for the pong to travel back and
    // be logged.
    EXPECT_TRUE(compositor.received("xdg_wm_base.pong 4242"));
}

TEST_F(WaylandEvents, ALostCompositorStopsTheRunWithOneMessage) {
    std::vector<std::string> shown;
    // The sink keeps a reference to `shown`, so it has to be replaced before this function
    // returns. That is why the checks before the reset are EXPECTs, which do not leave the
    // function, and the ASSERT follows it.
    setMessageSink([&](MessageCaption, const std::string& text) { shown.push_back(text); });
    // Destroying the client closes its connection from the server's side while the window still
    // exists. It has to happen on the compositor's thread, which owns the client's objects.
    compositor.run([&] {
        wl_client* client = nullptr;
        if (wl_resource* any = compositor.anyClientResource()) {
            client = wl_resource_get_client(any);
        }
        if (client != nullptr) {
            wl_client_destroy(client);
        }
    });
    EXPECT_EQ(nextEvent(*windowSystem), WindowEvent::Stop);
    // Polling again after the loss must neither clear the stop nor repeat the message; the count
    // of one below covers both polls.
    EXPECT_EQ(windowSystem->poll(), WindowEvent::Stop);
    setMessageSink({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "the Wayland compositor closed the connection");
}

}  // namespace
}  // namespace brisquel
