// Keeps Mesa's DRI driver loaded for the whole test binary. The driver allocates some state
// once per process and frees it never; when eglTerminate unloads the driver that memory looks
// leaked to LeakSanitizer. With the driver resident it stays reachable, so real leaks stand out.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>

#include "support/headless_gl.h"

namespace brisquel {
namespace {

int pinDriver(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr) {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

class PinGlDriver : public ::testing::Environment {
  public:
    void SetUp() override {
        testing::HeadlessGl gl(4, 4);  // loads the driver
        dl_iterate_phdr(pinDriver, nullptr);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PinGlDriver);

}  // namespace
}  // namespace brisquel
