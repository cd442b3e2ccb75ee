/*
 * Turns the results store, the device facts and the login into the single form text that an upload
 * sends. buildUploadBody adds the fields one after another through appendField, which writes the
 * separators itself and hands name and value to formEncode, so escaping happens in one place. The
 * order of the calls is the order of the fields. Length limits are applied before encoding, so
 * they count raw bytes and an escaped value may come out longer. The body gathers in a SecretText
 * because it holds the password.
 */
#include "upload/form_body.h"

#include <cstdio>
#include <string>

#include "core/results_store.h"
#include "upload/device_info.h"
#include "upload/upload.h"

namespace brisquel {
namespace {

// Texts typed into the login or read from the system go out as at most 255 bytes of UTF-8.
constexpr size_t MaxTextBytes = 255;

// The result is a view into the caller's text, which must outlive it.
std::string_view cutText(std::string_view text) {
    if (text.size() <= MaxTextBytes) {
        return text;
    }
    // text[end] is the first byte left out; if it is a continuation byte, the cut falls inside a
    // character. With 254 letters and then a two-byte character, text[255] is such a byte, so end
    // moves to 254 and the whole character is dropped.
    size_t end = MaxTextBytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A store filled by another program (a report read back) may hold longer driver strings than
// ours ever keeps; none goes out longer.
std::string_view driverText(const std::string& text) {
    return std::string_view(text).substr(0, DRIVER_STRING_MAX_BYTES);
}

// Plain range tests do not depend on the C locale, and bytes of 0x80 and above fail them all, so
// they get escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// Every number is followed by a space, the last one too: the values 8, 8, 0 give "8 8 0 ".
std::string configValues(const EglConfigRecord& record) {
    std::string text;
    for (int32_t value : record) {
        text += std::to_string(value);
        text += ' ';
    }
    return text;
}

}  // namespace

void formEncode(SecretText& out, std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        // char may be signed; without the cast a byte above 0x7F could give a negative index into
        // digits. The byte 0xC3 has the halves 12 and 3 and becomes "%C3".
        auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 15]);
        }
    }
}

// An empty value still writes "name=", so leaving a field out is up to the caller.
void appendField(SecretText& body, std::string_view name, std::string_view value) {
    if (!body.empty()) {
        body.push_back('&');
    }
    formEncode(body, name);
    body.push_back('=');
    formEncode(body, value);
}

void appendField(SecretText& body, std::string_view name, int64_t value) {
    // The temporary string lives until the call has returned, so the view stays valid while it is
    // encoded.
    appendField(body, name, std::string_view(std::to_string(value)));
}

SecretText buildUploadBody(const ResultsStore& store, const DeviceInfo& device,
                           const LoginFields& login) {
    SecretText body;
    // One allocation for the usual body keeps the password in a single buffer.
    body.reserve(16384);
    appendField(body, "movie", cutText(login.userName));
    // The password passes through cutText and formEncode as a view, so neither makes a plain
    // string copy of it.
    appendField(body, "cinema", cutText(login.password.view()));
    appendField(body, "BRQPD_DEVICE_NAME_USER", cutText(login.deviceName));
    // The braces accept only conversions that lose nothing, so an unsigned 32-bit value cannot
    // turn negative on its way out.
    appendField(body, "BRQPD_CPU_ARCH_ID", int64_t{device.processorArchitecture});
    appendField(body, "BRQPD_CPU_CLOCK", int64_t{device.cpuClockMhz});
    appendField(body, "BRQPD_CPU_CORE_NAME", cutText(device.cpuCoreName));
    appendField(body, "BRQPD_CPU_INSTRUCTION_SET", int64_t{device.cpuInstructionSet});
    appendField(body, "BRQPD_CPU_NAME", cutText(device.cpuName));
    appendField(body, "BRQPD_CPU_TYPE_ID", int64_t{device.processorType});
    appendField(body, "BRQPD_CPU_VENDOR_NAME", cutText(device.cpuVendor));
    appendField(body, "BRQPD_DEVICE_NAME", cutText(device.deviceName));
    appendField(body, "BRQPD_DEVICE_ID", cutText(device.deviceId));
    // Full 64-bit values: today's memory sizes do not fit in 32 bits.
    appendField(body, "BRQPD_FREE_MEMORY", std::to_string(device.freeMemory));
    appendField(body, "BRQPD_MEM_PAGE_SIZE", int64_t{device.pageSize});
    appendField(body, "BRQPD_NUM_CPUS", int64_t{device.processorCount});
    appendField(body, "BRQPD_OS", "Linux");
    appendField(body, "BRQPD_OS_BUILD", int64_t{device.osBuildNumber});
    appendField(body, "BRQPD_OS_MAJOR_VERSION", int64_t{device.osMajorVersion});
    appendField(body, "BRQPD_OS_MINOR_VERSION", int64_t{device.osMinorVersion});
    appendField(body, "BRQPD_OS_PLATFORM_ID", int64_t{device.osPlatformId});
    appendField(body, "BRQPD_PLATFORM_NAME", cutText(device.platformName));
    appendField(body, "BRQPD_SYSTEM_COLOR_BITS", int64_t{device.colorBits});
    appendField(body, "BRQPD_SYSTEM_COLORS", int64_t{device.colors});
    appendField(body, "BRQPD_TOTAL_MEMORY", std::to_string(device.totalMemory));

    // Row i of the table names entry i of the store, so both must keep the same order. Empty
    // strings are sent too, unlike the integers below.
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        appendField(body, GlStringTable[i].label, driverText(store.glStrings[i]));
    }
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        // -1 marks a value that is not sent; 0 goes out as a real value.
        if (store.glIntegers[i] != -1) {
            appendField(body, GlIntegerTable[i].label, int64_t{store.glIntegers[i]});
        }
    }
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        // The two halves are tested separately, so one can be sent without the other.
        if (store.glRangeFirst[i] != -1) {
            appendField(body, GlPairTable[i].firstLabel, int64_t{store.glRangeFirst[i]});
        }
        if (store.glRangeSecond[i] != -1) {
            appendField(body, GlPairTable[i].secondLabel, int64_t{store.glRangeSecond[i]});
        }
    }
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        appendField(body, EglStringTable[i].label, driverText(store.eglStrings[i]));
    }

    // The configuration texts grow as needed: a driver with many configurations must not
    // lose any of them.
    std::string configs;
    // Each record ends in "; ", the last one too, so a record of 8, 8, 0 adds "8 8 0 ; ".
    for (const EglConfigRecord& record : store.configs) {
        configs += configValues(record);
        configs += "; ";
    }
    appendField(body, "EGL_CONFIGS", configs);
    std::string selected;
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // no valid selection the field is just ";".
    if (store.selectedConfig >= 0 &&
        static_cast<size_t>(store.selectedConfig) < store.configs.size()) {
        selected = configValues(store.configs[static_cast<size_t>(store.selectedConfig)]);
    }
    selected += ';';
    appendField(body, "EGL_SELECTED_CONFIG", selected);

    appendField(body, "BRQ_SCREEN_SIZE",
                std::to_string(store.screenWidth) + " x " + std::to_string(store.screenHeight));
    // The second bound keeps i inside the slots even when resultCount is larger.
    for (int i = 0; i < store.resultCount && i < RESULT_SLOTS; ++i) {
        const TestResult* result = store.results[static_cast<size_t>(i)].get();
        // A user's own scenes mean nothing to the server's catalogue.
        if (result == nullptr || result->kind == RESULT_SKIPPED ||
            isUserSceneTest(result->testId)) {
            continue;
        }
        char name[32];
        // Three digits are the least width, not the most: test 7 becomes BRQ_TEST007 and test 1234
        // becomes BRQ_TEST1234.
        std::snprintf(name, sizeof name, "BRQ_TEST%03d", result->testId);
        char value[64];
        // Four ints of up to 11 characters, three semicolons and the terminator need 48 bytes at
        // most. The semicolons are escaped later: "0;1;250;0" goes out as "0%3B1%3B250%3B0".
        std::snprintf(value, sizeof value, "%d;%d;%d;%d", result->errorCode, result->kind,
                      result->value, result->reserved);
        appendField(body, name, std::string_view(value));
    }
    appendField(body, "BRQ_VERSION", BRQ_VERSION_TEXT);
    return body;
}

}  // namespace brisquel
