/*
 * Delivers diagnostics and scene-data problems to two separately installed listeners, each held in
 * a function-local static that starts empty. sceneLog formats only when someone will receive the
 * text and serves stderr and the listener independently; sceneDataProblem drops its report when no
 * listener is set.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace brisquel {
namespace {

SceneLogListener& installedListener() {
    static SceneLogListener listener;
    return listener;
}

bool debugToStderr() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("BRISQUEL_DEBUG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

}  // namespace

void sceneLog(const char* format, ...) {
    const SceneLogListener& listener = installedListener();
    if (!listener && !debugToStderr()) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so it gets the copy and `args` stays fresh for the second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    if (debugToStderr()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    if (listener) {
        listener(text);
    }
}

void setSceneLogListener(SceneLogListener listener) {
    installedListener() = std::move(listener);
}

namespace {

SceneDataListener& installedDataListener() {
    static SceneDataListener listener;
    return listener;
}

}  // namespace

void sceneDataProblem(const std::string& path, const std::string& why) {
    if (const SceneDataListener& listener = installedDataListener()) {
        listener(path, why);
    }
}

void setSceneDataListener(SceneDataListener listener) {
    installedDataListener() = std::move(listener);
}

}  // namespace brisquel
