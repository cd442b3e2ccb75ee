/*
 * Reads small system files and asks uname, sysinfo and sysconf for the machine's facts, then
 * stores them in a DeviceInfo. Texts from single-value files take one path: read up to a size cap,
 * strip the padding at the end, and accept the first path that still has text. collectDeviceInfo
 * starts from an empty record and settles each fact by an order of preference among its sources.
 * One record is shared by the whole program: the first obtainDeviceInfo fills it, and later calls
 * return it unchanged whatever colour depth they pass.
 */
#include "upload/device_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "upload/cpu_facts.h"
#include "upload/system_facts.h"

namespace brisquel {
namespace {

// No file we read comes near this; it only keeps a strange /sys entry from being slurped.
constexpr size_t MaxFactFileBytes = 1 << 20;

std::string readFactFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string text;
    char buffer[4096];
    // The last block is usually short, which puts the stream in a failed state, yet gcount still
    // tells what arrived. A file of 5000 bytes gives 4096, then 904, then 0, which ends the loop.
    while (text.size() < MaxFactFileBytes && in.read(buffer, sizeof buffer).gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return text;
}

// Device-tree strings end in NUL; sysfs lines in a line break.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Missing, unreadable and blank files all count as no text, so the order of the paths is their
// priority.
std::string firstFact(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        std::string text = trimmed(readFactFile(path));
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

uint32_t clockFromCpufreq() {
    std::string khz = firstFact({"/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"});
    if (khz.empty()) {
        return 0;
    }
    // The kernel states kHz, so 2400000 becomes 2400. Text without a leading number gives 0, which
    // sends the caller to the cpuinfo figure.
    unsigned long long value = std::strtoull(khz.c_str(), nullptr, 10);
    return static_cast<uint32_t>(value / 1000);
}

int32_t frameBufferBits() {
    std::string bits = firstFact({"/sys/class/graphics/fb0/bits_per_pixel"});
    return bits.empty() ? 0 : static_cast<int32_t>(std::strtol(bits.c_str(), nullptr, 10));
}

// Returned by reference so that obtainDeviceInfo fills the same pointer that existingDeviceInfo
// reads.
std::unique_ptr<DeviceInfo>& programDeviceInfo() {
    static std::unique_ptr<DeviceInfo> info;
    return info;
}

}  // namespace

std::string deviceModelName() {
    return firstFact({"/sys/firmware/devicetree/base/model", "/proc/device-tree/model",
                      "/sys/class/dmi/id/product_name"});
}

std::string hostName() {
    char host[256] = {};
    // The last byte is kept back from gethostname, so the zero-filled array stays terminated even
    // if a long name is cut.
    if (gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    return host;
}

std::string loginDeviceName(const std::string& modelName) {
    return modelName.empty() ? hostName() : modelName;
}

int collectDeviceInfo(DeviceInfo& info, int32_t windowColorBits) {
    // Clears what an earlier fill left, so a source that fails now shows as 0 or empty.
    info = DeviceInfo{};
    info.deviceId =
        deviceIdFromMachineId(firstFact({"/etc/machine-id", "/var/lib/dbus/machine-id"}));

    std::string machine;
    struct utsname names {};
    if (uname(&names) == 0) {
        KernelVersion version = parseKernelRelease(names.release);
        info.osMajorVersion = version.major;
        info.osMinorVersion = version.minor;
        info.osBuildNumber = version.build;
        machine = names.machine;
    }
    // No Windows platform identifier applies to Linux.
    info.osPlatformId = 0;

    CpuFacts cpu = parseCpuInfo(readFactFile("/proc/cpuinfo"), machine);
    info.cpuCoreName = cpu.coreName;
    info.cpuName = cpu.name;
    info.cpuVendor = cpu.vendor;
    info.cpuInstructionSet = cpu.instructionSet;
    info.processorArchitecture = cpu.architecture;
    info.processorType = cpu.type;
    // The rated maximum where the kernel knows it; cpuinfo's figure is only the current one.
    info.cpuClockMhz = clockFromCpufreq();
    if (info.cpuClockMhz == 0) {
        info.cpuClockMhz = cpu.clockMhz;
    }

    info.deviceName = deviceModelName();
    std::string osRelease = readFactFile("/etc/os-release");
    if (osRelease.empty()) {
        osRelease = readFactFile("/usr/lib/os-release");
    }
    info.platformName = parseOsReleaseName(osRelease);

    struct sysinfo memory {};
    if (sysinfo(&memory) == 0) {
        // Both counts are in units of mem_unit bytes. Widening before the product matters where
        // long has 32 bits: 2000000 units of 4096 bytes are 8192000000 bytes.
        info.totalMemory = static_cast<uint64_t>(memory.totalram) * memory.mem_unit;
        info.freeMemory = static_cast<uint64_t>(memory.freeram) * memory.mem_unit;
    }
    // MemAvailable also counts memory the kernel can reclaim, such as page cache, so it replaces
    // the free figure from sysinfo when present.
    if (std::optional<uint64_t> available = parseMemAvailable(readFactFile("/proc/meminfo"))) {
        info.freeMemory = *available;
    }
    // sysconf reports failure as -1, which the cast alone would turn into 4294967295.
    long pageSize = sysconf(_SC_PAGESIZE);
    info.pageSize = pageSize > 0 ? static_cast<uint32_t>(pageSize) : 0;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = processors > 0 ? static_cast<uint32_t>(processors) : 0;

    int32_t bits = frameBufferBits();
    // The frame buffer wins, then the window: 0 and 24 give 24, and two values of 0 or less give
    // 0. The depth must be settled before the colour count is derived from it.
    info.colorBits = bits > 0 ? bits : (windowColorBits > 0 ? windowColorBits : 0);
    info.colors = colorsForBits(info.colorBits);
    return 1;
}

const DeviceInfo* existingDeviceInfo() {
    return programDeviceInfo().get();
}

const DeviceInfo& obtainDeviceInfo(int32_t windowColorBits) {
    std::unique_ptr<DeviceInfo>& info = programDeviceInfo();
    if (!info) {
        info = std::make_unique<DeviceInfo>();
        collectDeviceInfo(*info, windowColorBits);
    }
    return *info;
}

}  // namespace brisquel
