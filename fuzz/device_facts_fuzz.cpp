// The readers of /proc and /etc texts behind the device facts take any bytes without faults.
#include <cstdint>
#include <string_view>

#include "upload/cpu_facts.h"
#include "upload/system_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* machine : {"x86_64", "i686", "aarch64", "armv7l", "mips", "sh4", "riscv64"}) {
        brisquel::parseCpuInfo(text, machine);
    }
    brisquel::parseOsReleaseName(text);
    brisquel::parseKernelRelease(text);
    brisquel::parseMemAvailable(text);
    brisquel::deviceIdFromMachineId(text);
    return 0;
}
