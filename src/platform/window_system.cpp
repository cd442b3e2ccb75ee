/*
 * Every lookup and text here walks the same registry rows and keeps no state of its own, so a
 * newly registered backend shows up in the choice and the help alike. A name from the command line
 * goes through chooseWindowSystem, which either matches it exactly or probes the machine for the
 * best backend.
 */
#include "platform/window_system.h"

#include <algorithm>
#include <cstring>

#include "platform/registry.h"

namespace brisquel {

bool registryBefore(const WindowSystemBackend& a, const WindowSystemBackend& b) {
    return std::strcmp(a.name, b.name) < 0;
}

std::span<const WindowSystemBackend* const> windowSystemBackends() {
    return Registry<WindowSystemBackend>::rows();
}

const WindowSystemBackend* findWindowSystem(const std::string& name) {
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        if (name == backend->name) {
            return backend;
        }
    }
    return nullptr;
}

const WindowSystemBackend* autoWindowSystem() {
    const WindowSystemBackend* chosen = nullptr;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        std::string why;
        // The probe comes last because it can be slow: x11 retries a refused connection for about
        // two seconds. The strict > lets the earlier row win a tie.
        if (backend->autoPreference > 0 &&
            (chosen == nullptr || backend->autoPreference > chosen->autoPreference) &&
            backend->canRunHere(why)) {
            chosen = backend;
        }
    }
    return chosen;
}

const WindowSystemBackend* chooseWindowSystem(const std::string& name) {
    // Null can also come from "auto", when no backend with a positive preference can run.
    return name == "auto" ? autoWindowSystem() : findWindowSystem(name);
}

std::string windowSystemChoices(const char* separator) {
    std::string text = "auto";
    const auto backends = windowSystemBackends();
    for (size_t i = 0; i < backends.size(); ++i) {
        if (separator != nullptr) {
            text += separator;
        } else {
            // With headless and x11 this gives "auto, headless or x11"; a single backend gives
            // "auto or x11".
            text += i + 1 == backends.size() ? " or " : ", ";
        }
        text += backends[i]->name;
    }
    return text;
}

std::string windowSystemHelp() {
    std::vector<const WindowSystemBackend*> byPreference;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        if (backend->autoPreference > 0) {
            byPreference.push_back(backend);
        }
    }
    // Stable, so equal preferences stay in registry order, matching the tie rule in
    // autoWindowSystem.
    std::stable_sort(byPreference.begin(), byPreference.end(),
                     [](const WindowSystemBackend* a, const WindowSystemBackend* b) {
                         return a->autoPreference > b->autoPreference;
                     });
    std::string text = "auto (default): the first of";
    for (size_t i = 0; i < byPreference.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += byPreference[i]->name;
    }
    text += " that can run here";
    size_t width = 0;
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        width = std::max(width, std::strlen(backend->name));
    }
    for (const WindowSystemBackend* backend : windowSystemBackends()) {
        text += "\n";
        text += backend->name;
        // Pads to two spaces past the longest name: with "headless" (8) longest, "x11" gets 8 + 2
        // - 3 = 7.
        text += std::string(width + 2 - std::strlen(backend->name), ' ');
        text += backend->description;
    }
    return text;
}

}  // namespace brisquel
