// The tests' one pin of Mesa's driver, linked into every test binary of a sanitizer build
// (brisquel_test in cmake/Brisquel.cmake). The driver keeps a few allocations for the life of the
// process; once eglTerminate unmaps it, LeakSanitizer can no longer see them referenced and
// reports them as leaks of every GL test. Opened here with RTLD_NODELETE before main, the driver
// stays mapped, so those allocations stay reachable and real leaks stand out. Mesa installs its
// drivers as one file under many names, so this name serves whichever of them EGL loads. Other
// builds need no pin: nothing there checks for leaks.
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
