// Sanitizer builds only: keeps Mesa's driver mapped after EGL lets it go. The driver keeps a
// few allocations for the life of the process; once it is unmapped, LeakSanitizer can no
// longer see them referenced and reports them as leaks of every GL test.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool driverPinned = [] {
    const char* const drivers[] = {
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/dri/swrast_dri.so",
    };
    for (const char* path : drivers) {
        if (dlopen(path, RTLD_LAZY | RTLD_NODELETE) != nullptr) {
            return true;
        }
    }
    return false;
}();

}  // namespace
