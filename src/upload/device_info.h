// The device facts that go with an upload, gathered from Linux (/proc/cpuinfo, /sys, uname,
// sysinfo, sysconf, /etc/os-release, device tree or DMI) once per program start. Numeric
// processor codes are the ones Windows CE's system information uses, so a results server
// keeps their meaning.
#pragma once

#include <cstdint>
#include <string>

namespace brisquel {

struct DeviceInfo {
    std::string deviceId;      // application-specific hash of the machine id, lower-case hex
    std::string deviceName;    // the maker's model name (device tree or DMI)
    std::string platformName;  // the system's pretty name from os-release
    // Processor
    std::string cpuCoreName;
    std::string cpuName;
    std::string cpuVendor;
    uint32_t cpuInstructionSet = 0;
    uint32_t cpuClockMhz = 0;
    // Operating system version, from the kernel release
    uint32_t osMajorVersion = 0;
    uint32_t osMinorVersion = 0;
    uint32_t osBuildNumber = 0;
    uint32_t osPlatformId = 0;
    // Memory, in bytes
    uint64_t totalMemory = 0;
    uint64_t freeMemory = 0;
    // System
    uint16_t processorArchitecture = 0;
    uint32_t pageSize = 0;
    uint32_t processorCount = 0;
    uint32_t processorType = 0;
    // Display
    int32_t colors = 0;
    int32_t colorBits = 0;
};

// Fills `info` from the running system. `windowColorBits` is the colour depth of the surface
// the benchmark drew on (EGL_BUFFER_SIZE of the configuration in use), used when the system
// shows no frame-buffer device. A fact the system does not give stays 0 or empty. Returns 1.
int collectDeviceInfo(DeviceInfo& info, int32_t windowColorBits);

// The maker's model name of the device (device tree, else DMI), "" when the system has none.
std::string deviceModelName();

// This machine's host name, "" when it has none.
std::string hostName();

// The device name a login offers: the model name given, else this machine's host name (many
// virtual machines tell no model name); "" when neither is known.
std::string loginDeviceName(const std::string& modelName);

// The program's record: null until the first obtainDeviceInfo.
const DeviceInfo* existingDeviceInfo();

// The program's record, collected on the first call and kept until the program ends.
const DeviceInfo& obtainDeviceInfo(int32_t windowColorBits);

}  // namespace brisquel
