// Small readers of the system texts behind the device facts: kernel release, os-release,
// /proc/meminfo, the display's colour count, and the device identifier made from the
// machine id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisquel {

struct KernelVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;  // the third number, "patch level"
};

// "6.1.0-18-amd64" gives 6, 1, 0; numbers that are missing stay 0.
KernelVersion parseKernelRelease(std::string_view release);

// PRETTY_NAME of an os-release text (quotes and backslash escapes undone), else NAME, else "".
std::string parseOsReleaseName(std::string_view text);

// MemAvailable of /proc/meminfo in bytes, when the text has it.
std::optional<uint64_t> parseMemAvailable(std::string_view meminfo);

// What a Windows device context answers for NUMCOLORS: the palette size up to 8 bits per
// pixel, -1 above, 0 when the depth is unknown.
int32_t colorsForBits(int32_t bitsPerPixel);

// Lower-case hexadecimal, two digits per byte.
std::string hexLower(std::string_view bytes);

// The device identifier: HMAC-SHA256 keyed by the 128-bit machine id over this program's own
// identifier, so the raw machine id never leaves the device and other programs' ids cannot be
// matched with ours. "" when `machineIdText` is not a machine id (32 hex digits, optional
// line break).
std::string deviceIdFromMachineId(std::string_view machineIdText);

}  // namespace brisquel
