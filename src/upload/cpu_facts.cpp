/*
 * Turns the text of Linux's cpuinfo and a machine name into a CpuFacts record that uses Windows
 * processor codes. parseCpuInfo maps the machine name to an architecture first, and that choice
 * picks the one fill function that knows which keys such a processor reports. The fill functions
 * fetch their values through cpuInfoValue, which gives an empty string for an absent key, so a
 * missing fact leads to a fallback or an untouched field rather than an error. The clock is read
 * last, in the same way for every architecture.
 */
#include "upload/cpu_facts.h"

#include <cmath>
#include <cstdlib>

namespace brisquel {
namespace {

// Windows processor types (SYSTEM_INFO) for the processors Linux can name.
constexpr uint32_t PROCESSOR_INTEL_386 = 386;
constexpr uint32_t PROCESSOR_INTEL_486 = 486;
constexpr uint32_t PROCESSOR_INTEL_PENTIUM = 586;
constexpr uint32_t PROCESSOR_INTEL_IA64 = 2200;
constexpr uint32_t PROCESSOR_AMD_X8664 = 8664;
constexpr uint32_t PROCESSOR_MIPS_R4000 = 4000;
constexpr uint32_t PROCESSOR_HITACHI_SH3 = 10003;
constexpr uint32_t PROCESSOR_HITACHI_SH4 = 10005;
constexpr uint32_t PROCESSOR_STRONGARM = 2577;
constexpr uint32_t PROCESSOR_ARM720 = 1824;
constexpr uint32_t PROCESSOR_ARM920 = 2336;

// PROCESSOR_INFO instruction sets: architecture << 24 | core << 16 | feature.
constexpr uint32_t instructionCode(uint32_t arch, uint32_t core, uint32_t feature) {
    // Nothing is masked, so feature must stay below 65536 and core below 256, or they would spill
    // into the field above. For example (5, 1, 3) gives 0x05010003.
    return arch << 24 | core << 16 | feature;
}
constexpr uint32_t PROCESSOR_X86_32BIT_INSTRUCTION = instructionCode(0, 1, 0);
constexpr uint32_t PROCESSOR_MIPS_MIPSII_INSTRUCTION = instructionCode(1, 2, 0);
constexpr uint32_t PROCESSOR_MIPS_MIPSIV_INSTRUCTION = instructionCode(1, 3, 0);
constexpr uint32_t PROCESSOR_HITACHI_SH3_INSTRUCTION = instructionCode(4, 1, 0);
constexpr uint32_t PROCESSOR_HITACHI_SH3DSP_INSTRUCTION = instructionCode(4, 1, 1);
constexpr uint32_t PROCESSOR_HITACHI_SH4_INSTRUCTION = instructionCode(4, 2, 0);
constexpr uint32_t PROCESSOR_ARM_V4_INSTRUCTION = instructionCode(5, 1, 0);
constexpr uint32_t PROCESSOR_ARM_V4I_INSTRUCTION = instructionCode(5, 1, 1);
constexpr uint32_t PROCESSOR_ARM_V4FP_INSTRUCTION = instructionCode(5, 1, 2);
constexpr uint32_t PROCESSOR_ARM_V4IFP_INSTRUCTION = instructionCode(5, 1, 3);

// A core is identified by both numbers together: part 0xa10 is listed under implementer 0x44 and
// again under 0x69.
struct ArmPart {
    unsigned implementer;
    unsigned part;
    // More than a label: fillArm compares "StrongARM", "ARM720" and "ARM920" with this text to
    // choose the processor type, so a renamed entry loses its type.
    const char* name;
};

constexpr ArmPart ArmParts[] = {
    {0x41, 0x720, "ARM720"},      {0x41, 0x920, "ARM920"},       {0x41, 0x922, "ARM922"},
    {0x41, 0x926, "ARM926"},      {0x41, 0x940, "ARM940"},       {0x41, 0x946, "ARM946"},
    {0x41, 0xa26, "ARM1026"},     {0x41, 0xb02, "ARM11 MPCore"}, {0x41, 0xb36, "ARM1136"},
    {0x41, 0xb56, "ARM1156"},     {0x41, 0xb76, "ARM1176"},      {0x41, 0xc05, "Cortex-A5"},
    {0x41, 0xc07, "Cortex-A7"},   {0x41, 0xc08, "Cortex-A8"},    {0x41, 0xc09, "Cortex-A9"},
    {0x41, 0xc0d, "Cortex-A12"},  {0x41, 0xc0e, "Cortex-A17"},   {0x41, 0xc0f, "Cortex-A15"},
    {0x41, 0xd01, "Cortex-A32"},  {0x41, 0xd03, "Cortex-A53"},   {0x41, 0xd04, "Cortex-A35"},
    {0x41, 0xd05, "Cortex-A55"},  {0x41, 0xd07, "Cortex-A57"},   {0x41, 0xd08, "Cortex-A72"},
    {0x41, 0xd09, "Cortex-A73"},  {0x41, 0xd0a, "Cortex-A75"},   {0x41, 0xd0b, "Cortex-A76"},
    {0x41, 0xd0c, "Neoverse-N1"}, {0x41, 0xd0d, "Cortex-A77"},   {0x41, 0xd40, "Neoverse-V1"},
    {0x41, 0xd41, "Cortex-A78"},  {0x41, 0xd44, "Cortex-X1"},    {0x41, 0xd46, "Cortex-A510"},
    {0x41, 0xd47, "Cortex-A710"}, {0x41, 0xd48, "Cortex-X2"},    {0x41, 0xd49, "Neoverse-N2"},
    {0x41, 0xd4b, "Cortex-A78C"}, {0x41, 0xd4d, "Cortex-A715"},  {0x41, 0xd4e, "Cortex-X3"},
    {0x41, 0xd80, "Cortex-A520"}, {0x41, 0xd81, "Cortex-A720"},  {0x41, 0xd82, "Cortex-X4"},
    {0x44, 0xa10, "StrongARM"},   {0x44, 0xa11, "StrongARM"},    {0x44, 0xb11, "StrongARM"},
    {0x69, 0xa10, "StrongARM"},   {0x69, 0xa11, "StrongARM"},    {0x69, 0xb11, "StrongARM"},
    {0x69, 0x200, "XScale"},      {0x69, 0x210, "XScale"},       {0x69, 0x400, "XScale"},
    {0x69, 0x410, "XScale"},      {0x69, 0x411, "XScale"},
};

// Independent of ArmParts. An implementer with no part listed there, such as 0x51, still gets its
// vendor name, while the core name falls back to the architecture version.
struct ArmImplementer {
    unsigned code;
    const char* name;
};

constexpr ArmImplementer ArmImplementers[] = {
    {0x41, "ARM"},      {0x42, "Broadcom"},  {0x43, "Cavium"},    {0x44, "DEC"},
    {0x46, "Fujitsu"},  {0x48, "HiSilicon"}, {0x4e, "NVIDIA"},    {0x50, "APM"},
    {0x51, "Qualcomm"}, {0x53, "Samsung"},   {0x56, "Marvell"},   {0x61, "Apple"},
    {0x66, "Faraday"},  {0x69, "Intel"},     {0x6d, "Microsoft"}, {0xc0, "Ampere"},
};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr shortens its result when text is shorter than the prefix, so a short text simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// cpuinfo pads its keys with tabs before the colon, as in "vendor_id\t: GenuineIntel", so both
// sides of a line need this before they are compared or stored. Text made only of blanks gives an
// empty view. The result points into the argument and must not outlive it.
std::string_view trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// -1 when the text is not a number (decimal, or hexadecimal with 0x).
long parseNumber(const std::string& text) {
    if (text.empty()) {
        return -1;
    }
    char* end = nullptr;
    // Base 0 lets one call read both "0x41" (65) and "8"; a leading 0 without x would mean octal.
    // Text after the digits is ignored. Negative input is folded into the -1 that means no number,
    // so callers have a single value to test.
    long value = std::strtol(text.c_str(), &end, 0);
    return (end == text.c_str() || value < 0) ? -1 : value;
}

// Compares whole words separated by blanks or tabs, so "thumbee" does not count as "thumb". Two
// separators in a row only produce an empty word, which matches none of the words asked for here.
bool hasWord(const std::string& list, std::string_view word) {
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find_first_of(" \t", pos);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (std::string_view(list).substr(pos, end - pos) == word) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

uint16_t architectureOf(std::string_view machine) {
    if (machine == "x86_64" || machine == "amd64") {
        return PROCESSOR_ARCHITECTURE_AMD64;
    }
    // Accepts i386, i486, i586 and i686 alike; the second character is not looked at.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
    // Has to come before the "arm" prefix test, which would otherwise claim "arm64" as a 32-bit
    // processor.
    if (machine == "aarch64" || machine == "arm64") {
        return PROCESSOR_ARCHITECTURE_ARM64;
    }
    if (startsWith(machine, "arm")) {
        return PROCESSOR_ARCHITECTURE_ARM;
    }
    if (startsWith(machine, "mips")) {
        return PROCESSOR_ARCHITECTURE_MIPS;
    }
    if (startsWith(machine, "ppc") || startsWith(machine, "powerpc")) {
        return PROCESSOR_ARCHITECTURE_PPC;
    }
    if (startsWith(machine, "sh")) {
        return PROCESSOR_ARCHITECTURE_SHX;
    }
    if (machine == "ia64") {
        return PROCESSOR_ARCHITECTURE_IA64;
    }
    if (machine == "alpha") {
        return PROCESSOR_ARCHITECTURE_ALPHA;
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

// Expects facts.architecture to be set already, since it decides whether the 32-bit codes are
// filled in. Vendor strings other than the two translated ones are kept as cpuinfo gives them.
void fillX86(CpuFacts& facts, std::string_view cpuinfo, std::string_view machine) {
    std::string vendor = cpuInfoValue(cpuinfo, "vendor_id");
    if (vendor == "GenuineIntel") {
        vendor = "Intel";
    } else if (vendor == "AuthenticAMD") {
        vendor = "AMD";
    }
    facts.vendor = vendor;
    facts.name = cpuInfoValue(cpuinfo, "model name");
    facts.coreName = std::string(machine);
    if (facts.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        facts.type = PROCESSOR_AMD_X8664;
        return;
    }
    facts.instructionSet = PROCESSOR_X86_32BIT_INSTRUCTION;
    // Families from 5 upwards share one type, so family 6 is reported as PROCESSOR_INTEL_PENTIUM.
    // A missing family parses as -1 and matches no branch, leaving the type untouched.
    long family = parseNumber(cpuInfoValue(cpuinfo, "cpu family"));
    if (family == 3) {
        facts.type = PROCESSOR_INTEL_386;
    } else if (family == 4) {
        facts.type = PROCESSOR_INTEL_486;
    } else if (family >= 5) {
        facts.type = PROCESSOR_INTEL_PENTIUM;
    }
}

void fillArm(CpuFacts& facts, std::string_view cpuinfo) {
    // A missing or unreadable number is -1, which equals no table entry, so the loops below then
    // leave vendor and core name alone.
    long implementer = parseNumber(cpuInfoValue(cpuinfo, "CPU implementer"));
    long part = parseNumber(cpuInfoValue(cpuinfo, "CPU part"));
    for (const ArmImplementer& entry : ArmImplementers) {
        if (static_cast<long>(entry.code) == implementer) {
            facts.vendor = entry.name;
        }
    }
    for (const ArmPart& entry : ArmParts) {
        if (static_cast<long>(entry.implementer) == implementer &&
            static_cast<long>(entry.part) == part) {
            facts.coreName = entry.name;
        }
    }
    if (facts.coreName.empty()) {
        std::string arch = cpuInfoValue(cpuinfo, "CPU architecture");
        // "7" becomes "ARMv7", while "AArch64" is already a full name and stays as it is. With no
        // architecture line the name is plain "ARM", so coreName is never empty after this point.
        facts.coreName = arch.empty() ? "ARM" : (arch == "AArch64" ? arch : "ARMv" + arch);
    }
    // The keys are tried in order and the first one with text wins. coreName is the last resort,
    // which is why it has to be settled before this.
    facts.name = cpuInfoValue(cpuinfo, "model name");
    if (facts.name.empty()) {
        facts.name = cpuInfoValue(cpuinfo, "Processor");
    }
    if (facts.name.empty()) {
        facts.name = cpuInfoValue(cpuinfo, "Hardware");
    }
    if (facts.name.empty()) {
        facts.name = facts.coreName;
    }
    if (facts.coreName == "StrongARM") {
        facts.type = PROCESSOR_STRONGARM;
    } else if (facts.coreName == "ARM720") {
        facts.type = PROCESSOR_ARM720;
    } else if (facts.coreName == "ARM920") {
        facts.type = PROCESSOR_ARM920;
    }
    // 64-bit ARM skips this block, because the instruction codes chosen here describe 32-bit ARMv4
    // variants only.
    if (facts.architecture == PROCESSOR_ARCHITECTURE_ARM) {
        std::string features = cpuInfoValue(cpuinfo, "Features");
        bool thumb = hasWord(features, "thumb");
        bool fp = hasWord(features, "vfp") || hasWord(features, "vfpv3") ||
                  hasWord(features, "vfpv4") || hasWord(features, "fpa");
        // Thumb contributes 1 and floating point 2 to the feature field. Features "half thumb vfp"
        // therefore gives PROCESSOR_ARM_V4IFP_INSTRUCTION with feature 3, and neither word gives
        // feature 0.
        facts.instructionSet =
            thumb ? (fp ? PROCESSOR_ARM_V4IFP_INSTRUCTION : PROCESSOR_ARM_V4I_INSTRUCTION)
                  : (fp ? PROCESSOR_ARM_V4FP_INSTRUCTION : PROCESSOR_ARM_V4_INSTRUCTION);
    }
}

void fillMips(CpuFacts& facts, std::string_view cpuinfo, std::string_view machine) {
    facts.name = cpuInfoValue(cpuinfo, "cpu model");
    facts.vendor = cpuInfoValue(cpuinfo, "system type");
    facts.coreName = std::string(machine);
    // Set for every MIPS machine; only the instruction set below depends on cpuinfo.
    facts.type = PROCESSOR_MIPS_R4000;
    std::string isa = cpuInfoValue(cpuinfo, "isa");
    // The higher level is tested first because the isa line lists all the levels a processor
    // supports: "mips1 mips2 mips3 mips4" would also satisfy the second test. find is used for
    // mips32 and mips64 since those appear with a revision, as in "mips64r2", which a whole-word
    // test would miss. If nothing matches, the instruction set is left alone.
    if (hasWord(isa, "mips4") || hasWord(isa, "mips5") || isa.find("mips64") != std::string::npos) {
        facts.instructionSet = PROCESSOR_MIPS_MIPSIV_INSTRUCTION;
    } else if (hasWord(isa, "mips2") || hasWord(isa, "mips3") ||
               isa.find("mips32") != std::string::npos) {
        facts.instructionSet = PROCESSOR_MIPS_MIPSII_INSTRUCTION;
    }
}

void fillSh(CpuFacts& facts, std::string_view cpuinfo, std::string_view machine) {
    facts.name = cpuInfoValue(cpuinfo, "cpu type");
    facts.vendor = "Renesas";
    // The machine name alone separates the two families, so "sh4a" counts as SH-4 and any other
    // name starting with "sh" as SH-3. The dsp flag is consulted only for SH-3.
    bool sh4 = startsWith(machine, "sh4");
    facts.coreName = sh4 ? "SH-4" : "SH-3";
    facts.type = sh4 ? PROCESSOR_HITACHI_SH4 : PROCESSOR_HITACHI_SH3;
    if (sh4) {
        facts.instructionSet = PROCESSOR_HITACHI_SH4_INSTRUCTION;
    } else if (hasWord(cpuInfoValue(cpuinfo, "flags"), "dsp")) {
        facts.instructionSet = PROCESSOR_HITACHI_SH3DSP_INSTRUCTION;
    } else {
        facts.instructionSet = PROCESSOR_HITACHI_SH3_INSTRUCTION;
    }
}

// Other processors: whatever names cpuinfo offers, no codes.
void fillOther(CpuFacts& facts, std::string_view cpuinfo, std::string_view machine) {
    // The order is the priority: once a key has supplied a name, the later ones are skipped.
    for (const char* key : {"model name", "cpu model", "cpu", "uarch"}) {
        if (facts.name.empty()) {
            facts.name = cpuInfoValue(cpuinfo, key);
        }
    }
    std::string uarch = cpuInfoValue(cpuinfo, "uarch");
    facts.coreName = uarch.empty() ? std::string(machine) : uarch;
    facts.vendor = cpuInfoValue(cpuinfo, "vendor_id");
    if (facts.vendor.empty()) {
        facts.vendor = cpuInfoValue(cpuinfo, "mvendorid");
    }
    if (facts.architecture == PROCESSOR_ARCHITECTURE_IA64) {
        facts.type = PROCESSOR_INTEL_IA64;
    }
}

// Gives the clock in whole MHz, or 0 when no key holds a usable number. An unusable value does not
// end the search; the next key is tried.
uint32_t clockFromCpuInfo(std::string_view cpuinfo) {
    for (const char* key : {"cpu MHz", "clock", "cpu MHz static"}) {
        std::string text = cpuInfoValue(cpuinfo, key);
        if (text.empty()) {
            continue;
        }
        char* end = nullptr;
        double mhz = std::strtod(text.c_str(), &end);
        // strtod stops at the first character that is not part of the number, so "1000.000000MHz"
        // reads as 1000 and "2394.454" rounds to 2394. The comparisons also refuse NaN and
        // infinity, and the upper limit keeps the result well inside 32 bits.
        if (end != text.c_str() && mhz > 0 && mhz < 1e6) {
            return static_cast<uint32_t>(std::lround(mhz));
        }
    }
    return 0;
}

}  // namespace

// Returns the value of the first line with this key, so for text with one block per processor the
// first block that has the key answers. The key must match exactly, case included. A key with no
// value and a key that is absent both give an empty string.
std::string cpuInfoValue(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // Only the first colon splits the line, so a value may contain colons itself.
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == key) {
            return std::string(trim(line.substr(colon + 1)));
        }
        pos = end + 1;
    }
    return {};
}

CpuFacts parseCpuInfo(std::string_view cpuinfo, std::string_view machine) {
    CpuFacts facts;
    // Must precede the switch and the fill functions, since several of them read
    // facts.architecture again to choose their codes.
    facts.architecture = architectureOf(machine);
    switch (facts.architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
        case PROCESSOR_ARCHITECTURE_AMD64:
            fillX86(facts, cpuinfo, machine);
            break;
        case PROCESSOR_ARCHITECTURE_ARM:
        case PROCESSOR_ARCHITECTURE_ARM64:
            fillArm(facts, cpuinfo);
            break;
        case PROCESSOR_ARCHITECTURE_MIPS:
            fillMips(facts, cpuinfo, machine);
            break;
        case PROCESSOR_ARCHITECTURE_SHX:
            fillSh(facts, cpuinfo, machine);
            break;
        // PowerPC, IA-64, Alpha and unrecognised machines end up here; of these, fillOther sets a
        // processor type for IA-64 only.
        default:
            fillOther(facts, cpuinfo, machine);
            break;
    }
    facts.clockMhz = clockFromCpuInfo(cpuinfo);
    return facts;
}

}  // namespace brisquel
