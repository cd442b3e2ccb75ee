// What /proc/cpuinfo and the machine name (uname) say about the processor, turned into the
// names and the numeric codes of Windows CE's system and processor information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisquel {

// Windows processor architecture codes (SYSTEM_INFO).
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_MIPS = 1;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ALPHA = 2;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_PPC = 3;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_SHX = 4;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct CpuFacts {
    std::string coreName;
    std::string name;
    std::string vendor;
    uint16_t architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    uint32_t type = 0;            // SYSTEM_INFO processor type, 0 when none applies
    uint32_t instructionSet = 0;  // PROCESSOR_INFO instruction set, 0 when none applies
    uint32_t clockMhz = 0;        // what cpuinfo states, 0 when it states nothing
};

// `cpuinfo` is the whole text of /proc/cpuinfo (the first processor's lines count),
// `machine` the machine name of uname ("x86_64", "aarch64", "armv7l", ...).
CpuFacts parseCpuInfo(std::string_view cpuinfo, std::string_view machine);

// The value of the first line "key : value" of `text` whose key is `key`, or "".
std::string cpuInfoValue(std::string_view text, std::string_view key);

}  // namespace brisquel
