// The diagnostic hook of the scene engine, the loaders and the texture code. Texts begin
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

}  // namespace brisquel
