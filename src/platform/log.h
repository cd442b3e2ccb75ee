// The diagnostic log of every library (the scene engine, the loaders, the image readers). Texts
// begin
// ".error:", ".warning:" or ".info:". They are discarded, unless BRISQUEL_DEBUG=1 is set,
// which copies them to stderr for people debugging their own scene files; or unless a
// listener is installed (`brisquel inspect` and the tests collect them that way).
#pragma once

#include <functional>
#include <string>

namespace brisquel {

void sceneLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using SceneLogListener = std::function<void(const std::string& text)>;

// Replaces the listener; an empty function removes it.
void setSceneLogListener(SceneLogListener listener);

// A scene file, or an image it names, that is missing or cannot be read: which file and why.
// Unlike the diagnostics above this is for the person running the benchmark (`brisquel run`
// says it once per file). The place that calls it logs its own ".error:" line as well.
void sceneDataProblem(const std::string& path, const std::string& why);

using SceneDataListener = std::function<void(const std::string& path, const std::string& why)>;

// Replaces the data-problem listener; an empty function removes it.
void setSceneDataListener(SceneDataListener listener);

}  // namespace brisquel
