// Device facts: the processor codes read from cpuinfo texts of real machines, the small system
// text readers, the device identifier, and one collection on this machine.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "upload/cpu_facts.h"
#include "upload/device_info.h"
#include "upload/system_facts.h"

namespace brisquel {
namespace {

// The two processors differ in vendor, name and clock, so mixing in lines of the second one shows
// up in the result.
constexpr const char* X86_64Info =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n"
    "model name\t: AMD EPYC\ncpu MHz\t\t: 2445.406\nflags\t\t: fpu sse sse2\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t: Other\ncpu MHz\t\t: 1.0\n";

constexpr const char* I686Info =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
    "model name\t: Intel(R) Atom(TM) CPU N270   @ 1.60GHz\ncpu MHz\t\t: 1600.000\n";

// Without a "cpu MHz" line the clock is 0, and this vendor string is expected back unchanged,
// whereas GenuineIntel is shortened to Intel.
constexpr const char* I486Info =
    "processor\t: 0\nvendor_id\t: CyrixInstead\ncpu family\t: 4\nmodel name\t: Cx486DX2\n";

// There is no "model name" here, so the name falls back to the Hardware line, not to the Model
// line. The core name comes from the implementer and part numbers: 0x41 with 0xd08 gives
// Cortex-A72.
constexpr const char* RaspberryPi4Info =
    "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32 cpuid\n"
    "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x0\nCPU part\t: 0xd08\n"
    "CPU revision\t: 3\n\nHardware\t: BCM2835\nRevision\t: c03111\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.1\n";

// Has both a "model name" and a Hardware line; the former wins. Its thumb and vfp features set the
// two lowest bits of the instruction set: 0x05010000 + 1 + 2 = 0x05010003.
constexpr const char* Armv7Info =
    "processor\t: 0\nmodel name\t: ARMv7 Processor rev 10 (v7l)\nBogoMIPS\t: 7.54\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls\nCPU implementer\t: 0x41\n"
    "CPU architecture: 7\nCPU variant\t: 0x2\nCPU part\t: 0xc09\nCPU revision\t: 10\n"
    "\nHardware\t: Freescale i.MX6 Quad\n";

// The name stands in a "Processor" line with a capital P. With neither thumb nor vfp, the
// instruction set stays at 0x05010000.
constexpr const char* StrongArmInfo =
    "Processor\t: StrongARM-1110 rev 9 (v4l)\nBogoMIPS\t: 147.05\nFeatures\t: swp half 26bit\n"
    "CPU implementer\t: 0x69\nCPU architecture: 4\nCPU part\t: 0xb11\n";

// The architecture "5TE" is not a plain number. Of the features listed only thumb shows in the
// expected code, 0x05010001; iwmmxt adds nothing.
constexpr const char* XScaleInfo =
    "Processor\t: XScale-PXA270 rev 7 (v5l)\nFeatures\t: swp half thumb fastmult edsp iwmmxt\n"
    "CPU implementer\t: 0x69\nCPU architecture: 5TE\nCPU part\t: 0x411\n"
    "Hardware\t: Palm Treo 650\n";

// The implementer is known but the part is not, and no line gives a name, so both names become
// "ARMv8", while the vendor is still found.
constexpr const char* UnknownArmPartInfo =
    "processor\t: 0\nFeatures\t: fp asimd\nCPU implementer\t: 0x51\nCPU architecture: 8\n"
    "CPU part\t: 0x805\n";

// The uarch text serves as both names, and the vendor number is passed on as the text "0x489".
constexpr const char* RiscvInfo =
    "processor\t: 0\nhart\t\t: 1\nisa\t\t: rv64imafdc\nmmu\t\t: sv39\n"
    "uarch\t\t: sifive,u74-mc\nmvendorid\t: 0x489\n";

// The vendor is taken from "system type" and the name from "cpu model"; the core name is just the
// machine string, "mips".
constexpr const char* MipsInfo =
    "system type\t\t: Atheros AR9330 rev 1\nprocessor\t\t: 0\ncpu model\t\t: MIPS 24Kc V7.4\n"
    "isa\t\t\t: mips1 mips2 mips32r1 mips32r2\n";

// No line names a vendor, yet Renesas is expected, so it has to follow from the processor family.
constexpr const char* Sh4Info = "cpu family\t: sh4\ncpu type\t: SH7751R\n";

struct CpuCase {
    const char* what;
    const char* cpuinfo;
    // The machine field of uname, which CollectDeviceInfo below passes for the real machine.
    const char* machine;
    // Filled by position in the table below, so reordering the members of CpuFacts would silently
    // shift values of the same type.
    CpuFacts expected;
};

// GoogleTest finds this by the argument's type and uses it in failure messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const CpuCase& c, std::ostream* out) {
    *out << c.what;
}

class CpuInfo : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuInfo, NamesAndWindowsCodes) {
    const CpuCase& c = GetParam();
    CpuFacts facts = parseCpuInfo(c.cpuinfo, c.machine);
    EXPECT_EQ(facts.coreName, c.expected.coreName);
    EXPECT_EQ(facts.name, c.expected.name);
    EXPECT_EQ(facts.vendor, c.expected.vendor);
    EXPECT_EQ(facts.architecture, c.expected.architecture);
    EXPECT_EQ(facts.type, c.expected.type);
    // Printed in hex on failure, because the value is made of bit fields.
    EXPECT_EQ(facts.instructionSet, c.expected.instructionSet) << std::hex << facts.instructionSet;
    EXPECT_EQ(facts.clockMhz, c.expected.clockMhz);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CpuInfo,
    ::testing::Values(
        // The first processor's lines count; the clock is rounded to whole MHz.
        CpuCase{"x86_64",
                X86_64Info,
                "x86_64",
                {"x86_64", "AMD EPYC", "AMD", PROCESSOR_ARCHITECTURE_AMD64, 8664, 0, 2445}},
        CpuCase{"i686",
                I686Info,
                "i686",
                {"i686", "Intel(R) Atom(TM) CPU N270   @ 1.60GHz", "Intel",
                 PROCESSOR_ARCHITECTURE_INTEL, 586, 0x00010000, 1600}},
        CpuCase{
            "i486",
            I486Info,
            "i486",
            {"i486", "Cx486DX2", "CyrixInstead", PROCESSOR_ARCHITECTURE_INTEL, 486, 0x00010000, 0}},
        CpuCase{"aarch64",
                RaspberryPi4Info,
                "aarch64",
                {"Cortex-A72", "BCM2835", "ARM", PROCESSOR_ARCHITECTURE_ARM64, 0, 0, 0}},
        CpuCase{"armv7 thumb and vfp",
                Armv7Info,
                "armv7l",
                {"Cortex-A9", "ARMv7 Processor rev 10 (v7l)", "ARM", PROCESSOR_ARCHITECTURE_ARM, 0,
                 0x05010003, 0}},
        CpuCase{"StrongARM",
                StrongArmInfo,
                "armv4l",
                {"StrongARM", "StrongARM-1110 rev 9 (v4l)", "Intel", PROCESSOR_ARCHITECTURE_ARM,
                 2577, 0x05010000, 0}},
        CpuCase{"XScale thumb",
                XScaleInfo,
                "armv5tel",
                {"XScale", "XScale-PXA270 rev 7 (v5l)", "Intel", PROCESSOR_ARCHITECTURE_ARM, 0,
                 0x05010001, 0}},
        CpuCase{"unknown ARM part",
                UnknownArmPartInfo,
                "aarch64",
                {"ARMv8", "ARMv8", "Qualcomm", PROCESSOR_ARCHITECTURE_ARM64, 0, 0, 0}},
        CpuCase{
            "riscv64",
            RiscvInfo,
            "riscv64",
            {"sifive,u74-mc", "sifive,u74-mc", "0x489", PROCESSOR_ARCHITECTURE_UNKNOWN, 0, 0, 0}},
        CpuCase{"mips32",
                MipsInfo,
                "mips",
                {"mips", "MIPS 24Kc V7.4", "Atheros AR9330 rev 1", PROCESSOR_ARCHITECTURE_MIPS,
                 4000, 0x01020000, 0}},
        CpuCase{"sh4",
                Sh4Info,
                "sh4",
                {"SH-4", "SH7751R", "Renesas", PROCESSOR_ARCHITECTURE_SHX, 10005, 0x04020000, 0}},
        CpuCase{"nothing known", "", "", {"", "", "", PROCESSOR_ARCHITECTURE_UNKNOWN, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<CpuCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "armv7
        // thumb and vfp" becomes "armv7_thumb_and_vfp". The results must also stay unique: two
        // cases whose texts differ only in punctuation would clash.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            // The cast matters because isalnum is undefined for negative char values.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(SystemFacts, KernelRelease) {
    struct Case {
        const char* release;
        uint32_t major, minor, build;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"6.18.44-fc-v4990", 6, 18, 44},
        {"5.15.167.4-microsoft-standard-WSL2", 5, 15, 167},
        {"4.19", 4, 19, 0},
        {"3", 3, 0, 0},
        {"2.6.32-rc1", 2, 6, 32},
        {"", 0, 0, 0},
        {"unknown", 0, 0, 0},
        {"99999999999.1.2", UINT32_MAX, 1, 2},
    };
    for (const Case& c : cases) {
        KernelVersion version = parseKernelRelease(c.release);
        EXPECT_EQ(version.major, c.major) << c.release;
        EXPECT_EQ(version.minor, c.minor) << c.release;
        EXPECT_EQ(version.build, c.build) << c.release;
    }
}

// PRETTY_NAME is preferred and NAME is the fallback; the key must match from the start of the
// line, so MY_PRETTY_NAME does not count. Backslash escapes are resolved inside double quotes but
// kept as they are inside single quotes, as in a shell.
TEST(SystemFacts, OsReleaseName) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted \\n'\n", "Single quoted \\n"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
        {"ID=alpine\nNAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME=Unquoted\r\n", "Unquoted"},
        {"MY_PRETTY_NAME=\"not it\"\nNAME=Real\n", "Real"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseOsReleaseName(c.text), c.name) << c.text;
    }
}

// The result is in bytes: 8388608 kB * 1024 = 8589934592, which no longer fits 32 bits. A missing
// line or one without a number gives nullopt, which a caller can tell from 0 bytes free.
TEST(SystemFacts, MemAvailable) {
    EXPECT_EQ(parseMemAvailable("MemTotal:  16384 kB\nMemFree: 1 kB\nMemAvailable:   8388608 kB\n"),
              8589934592ULL);
    EXPECT_EQ(parseMemAvailable("MemTotal:  16384 kB\nMemFree: 1 kB\n"), std::nullopt);
    EXPECT_EQ(parseMemAvailable("XMemAvailable: 5 kB\n"), std::nullopt);
    EXPECT_EQ(parseMemAvailable("MemAvailable:\n"), std::nullopt);
}

// Up to 8 bits the count is 2 to the power of the depth, so 4 bits give 16. Deeper surfaces give
// -1 and depths of zero or less give 0.
TEST(SystemFacts, ColorsOfADepthAsWindowsCounts) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {-3, 0},  {1, 2},   {4, 16},
                                                 {8, 256}, {16, -1}, {24, -1}, {32, -1}};
    for (auto [bits, colors] : cases) {
        EXPECT_EQ(colorsForBits(bits), colors) << bits;
    }
}

// The lengths are passed because one input starts with a NUL. The 0xff byte would come out longer
// than two digits if a signed char were widened with its sign.
TEST(DeviceId, TwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(hexLower(std::string("\x0a\xff", 2)), "0aff");
    EXPECT_EQ(hexLower(std::string("\x00\x10", 2)), "0010");
    EXPECT_EQ(hexLower(""), "");
}

TEST(DeviceId, KnownAnswerOfTheApplicationHash) {
    // Computed independently (Python's hmac); a change here gives every device a new id.
    const std::string expected = "481d4c2f9752ad0bb9fd3a4c54817bd00f27a918d6f06f4734754cf92e1318f6";
    // The line break that ends the machine-id file must not enter the hash, so both spellings give
    // the same id.
    EXPECT_EQ(deviceIdFromMachineId("00000000000000000000000000000001\n"), expected);
    EXPECT_EQ(deviceIdFromMachineId("00000000000000000000000000000001"), expected);
}

TEST(DeviceId, NeverTheRawIdAndOnlyFromAValidOne) {
    const std::string raw = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    std::string id = deviceIdFromMachineId(raw);
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find(raw), std::string::npos);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Only the last digit differs from the raw id above.
    EXPECT_NE(deviceIdFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda5"), id);
    // Refused are an empty text, a word, 31 digits, 33 digits, a "g" among 32 characters and a
    // second line break; only one trailing line break is tolerated.
    for (const char* bad : {"", "uninitialized\n", "3d1219c7c4c5404aaa1f6d2a48adfda",
                            "3d1219c7c4c5404aaa1f6d2a48adfda4a", "3d1219c7c4c5404aaa1f6d2a48adfdag",
                            "3d1219c7c4c5404aaa1f6d2a48adfda4\n\n"}) {
        EXPECT_EQ(deviceIdFromMachineId(bad), "") << bad;
    }
}

// A file that cannot be opened gives "". Reading to the end of the stream also suits /proc files,
// whose reported size is 0.
std::string fileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Expected values come from the same parsers applied to the same sources, so this checks that each
// fact lands in the right field; the parsing itself is covered above.
TEST(CollectDeviceInfo, ThisMachine) {
    DeviceInfo info;
    // Must be overwritten, even on a machine whose processor name is unknown.
    info.cpuName = "stale";
    EXPECT_EQ(collectDeviceInfo(info, 24), 1);
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    KernelVersion kernel = parseKernelRelease(names.release);
    EXPECT_EQ(info.osMajorVersion, kernel.major);
    EXPECT_EQ(info.osMinorVersion, kernel.minor);
    EXPECT_EQ(info.processorCount, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.pageSize, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_GT(info.totalMemory, 0u);
    EXPECT_LE(info.freeMemory, info.totalMemory);
    // Without a machine-id file both sides are empty and still agree.
    EXPECT_EQ(info.deviceId, deviceIdFromMachineId(fileText("/etc/machine-id")));
    EXPECT_EQ(info.processorArchitecture,
              parseCpuInfo(fileText("/proc/cpuinfo"), names.machine).architecture);
    EXPECT_NE(info.cpuName, "stale");
    if (access("/sys/class/graphics/fb0/bits_per_pixel", R_OK) != 0) {
        // Without a frame-buffer device the surface's depth stands in.
        EXPECT_EQ(info.colorBits, 24);
        EXPECT_EQ(info.colors, -1);
    }
    if (access("/etc/os-release", R_OK) == 0) {
        EXPECT_EQ(info.platformName, parseOsReleaseName(fileText("/etc/os-release")));
    }
}

// Needs a process in which obtainDeviceInfo has not run yet, so another test calling it earlier,
// or repeating the tests within one process, breaks the first expectation. Collecting directly, as
// the test above does, must not fill the kept copy.
TEST(ObtainDeviceInfo, CollectedOnceAndKept) {
    EXPECT_EQ(existingDeviceInfo(), nullptr);
    const DeviceInfo& first = obtainDeviceInfo(16);
    EXPECT_EQ(existingDeviceInfo(), &first);
    const DeviceInfo& second = obtainDeviceInfo(32);
    // Comparing addresses proves that it is the same object and not an equal copy.
    EXPECT_EQ(&second, &first);
    if (access("/sys/class/graphics/fb0/bits_per_pixel", R_OK) != 0) {
        EXPECT_EQ(second.colorBits, 16);  // not asked again
    }
}

}  // namespace
}  // namespace brisquel
