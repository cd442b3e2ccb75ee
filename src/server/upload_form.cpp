/*
 * Turns a form-encoded upload body into checked data, or into false with a reason for the first
 * problem found. parseUploadForm decodes the body, sets the password apart and hands the other
 * fields to uploadDataFromFields, which checks text, required fields and number formats while it
 * fills an UploadData. uploadIdentity then hashes the account name with parts of that data, so it
 * needs the result of a successful parse. After a failure the output structures may be partly
 * filled.
 */
#include "server/upload_form.h"

#include <sodium.h>

#include <algorithm>
#include <boost/url/parse_query.hpp>
#include <charconv>
#include <set>

#include "server/known_tests.h"

namespace brisquel::server {
namespace {

// parseUploadForm takes this field out before the others are checked, so it reaches neither
// rawForm nor data.fields.
constexpr std::string_view PasswordField = "cinema";
constexpr std::string_view UserField = "movie";
constexpr std::string_view TestPrefix = "BRQ_TEST";

// Text device facts, in the order the client sends them.
constexpr std::string_view TextDeviceFacts[] = {
    "BRQPD_DEVICE_NAME_USER", "BRQPD_CPU_CORE_NAME", "BRQPD_CPU_NAME", "BRQPD_CPU_VENDOR_NAME",
    "BRQPD_DEVICE_NAME",      "BRQPD_DEVICE_ID",     "BRQPD_OS",       "BRQPD_PLATFORM_NAME",
};

// Each of these must be present and fit int64_t, but the parsed number is dropped: the value is
// kept as text in data.fields.
constexpr std::string_view IntegerDeviceFacts[] = {
    "BRQPD_CPU_ARCH_ID",      "BRQPD_CPU_CLOCK",      "BRQPD_CPU_INSTRUCTION_SET",
    "BRQPD_CPU_TYPE_ID",      "BRQPD_FREE_MEMORY",    "BRQPD_MEM_PAGE_SIZE",
    "BRQPD_NUM_CPUS",         "BRQPD_OS_BUILD",       "BRQPD_OS_MAJOR_VERSION",
    "BRQPD_OS_MINOR_VERSION", "BRQPD_OS_PLATFORM_ID", "BRQPD_SYSTEM_COLOR_BITS",
    "BRQPD_SYSTEM_COLORS",    "BRQPD_TOTAL_MEMORY",
};

// The end check rejects trailing characters and from_chars skips no leading blanks: "-5" passes,
// "+5", " 5" and "5 " fail. A number beyond the range of Int is an error, so the type of `out`
// sets the limits.
template <typename Int>
bool parseInteger(std::string_view text, Int& out) {
    if (text.empty() || text.front() == '+') {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Splits on one separator character; empty pieces are kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // n separators give n + 1 pieces: "0;1;60;0" gives four, and one more ';' at the end would add
    // an empty fifth, which parseResult rejects by its count. The pieces are views into `text` and
    // must not outlive it.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

// "v v ... v " with exactly EGL_ATTRIBUTE_COUNT integers, each followed by one blank.
bool parseConfigValues(std::string_view text, EglConfigValues& values) {
    size_t at = 0;
    for (int32_t& value : values) {
        size_t blank = text.find(' ', at);
        if (blank == std::string_view::npos || !parseInteger(text.substr(at, blank - at), value)) {
            return false;
        }
        at = blank + 1;
    }
    // Text left over after the last integer's blank, such as one value too many, fails the whole
    // configuration.
    return at == text.size();
}

// Every configuration followed by "; ".
bool parseConfigList(std::string_view text, std::vector<EglConfigValues>& configs) {
    while (!text.empty()) {
        // Each configuration ends in a blank of its own, so the text reads "... 0 ; ". Cutting at
        // the ';' leaves that blank in place for parseConfigValues, which demands it. An empty
        // text is a valid, empty list.
        size_t end = text.find("; ");
        EglConfigValues values{};
        if (end == std::string_view::npos || !parseConfigValues(text.substr(0, end), values)) {
            return false;
        }
        configs.push_back(values);
        text.remove_prefix(end + 2);
    }
    return true;
}

// The configuration in use followed by ";", or ";" alone when there was none.
bool parseSelectedConfig(std::string_view text, std::optional<EglConfigValues>& selected) {
    if (text.empty() || text.back() != ';') {
        return false;
    }
    text.remove_suffix(1);
    if (text.empty()) {
        selected.reset();
        return true;
    }
    EglConfigValues values{};
    if (!parseConfigValues(text, values)) {
        return false;
    }
    selected = values;
    return true;
}

// Reads "1920 x 1080" as 1920 and 1080. The separator includes both blanks, so "1920x1080" fails.
// `width` may already be overwritten when the height turns out bad.
bool parseScreenSize(std::string_view text, int32_t& width, int32_t& height) {
    size_t x = text.find(" x ");
    return x != std::string_view::npos && parseInteger(text.substr(0, x), width) &&
           parseInteger(text.substr(x + 3), height) && width > 0 && height > 0;
}

bool knownTest(int32_t id) {
    for (const CatalogueEntry& entry : knownTests()) {
        if (entry.id == id) {
            return true;
        }
    }
    return false;
}

// A field BRQ_TEST7 with "0;1;60;0" becomes testId 7, errorCode 0, kind 1, value 60 and reserved
// 0, provided 7 is in the catalogue. The caller must have checked the prefix, since it is cut off
// here by length alone.
bool parseResult(const FormField& field, UploadResultRow& row, std::string& reason) {
    std::string_view digits = std::string_view(field.first).substr(TestPrefix.size());
    // parseInteger would accept a minus sign, so the characters are checked to be digits first.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !parseInteger(digits, row.testId) || !knownTest(row.testId)) {
        reason = "unknown test id in field " + field.first;
        return false;
    }
    std::vector<std::string_view> parts = split(field.second, ';');
    if (parts.size() != 4 || !parseInteger(parts[0], row.errorCode) ||
        !parseInteger(parts[1], row.kind) || !parseInteger(parts[2], row.value) ||
        !parseInteger(parts[3], row.reserved)) {
        reason = "field " + field.first + " is not ERROR;KIND;VALUE;RESERVED integers";
        return false;
    }
    if (row.kind < 1 || row.kind > 9) {
        reason = "field " + field.first + " has kind " + std::to_string(row.kind) + ", outside 1-9";
        return false;
    }
    return true;
}

// Valid UTF-8 without NUL: what both stores and the JSON answers can carry.
bool isStorableText(std::string_view text) {
    // Indexed by sequence length: the smallest code point that needs that many bytes. Anything
    // smaller is an overlong form, such as C0 80, which would otherwise bring in a NUL past the
    // check for a zero byte.
    static constexpr uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start a sequence, such as a continuation byte.
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (c == 0 || length == 0 || i + length > text.size()) {
            return false;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, so E2 &
        // 0F gives 2, and two shifts by six bits with 02 and 2C added make 20AC.
        uint32_t point = length == 1 ? c : c & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        if (point < Smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The pointer leads into `fields` and holds only while that vector is unchanged. nullptr means
// absent; an empty value still gives a pointer.
const std::string* findField(const std::vector<FormField>& fields, std::string_view name) {
    for (const FormField& field : fields) {
        if (field.first == name) {
            return &field.second;
        }
    }
    return nullptr;
}

}  // namespace

// Either label of a pair counts. uploadDataFromFields uses this to pick the optional fields whose
// values must parse as int32_t.
bool isGlIntegerLabel(std::string_view name) {
    for (const GlLabel& label : GlIntegerTable) {
        if (name == label.label) {
            return true;
        }
    }
    for (const GlPairLabel& pair : GlPairTable) {
        if (name == pair.firstLabel || name == pair.secondLabel) {
            return true;
        }
    }
    return false;
}

bool isIntegerDeviceFact(std::string_view name) {
    return std::find(std::begin(IntegerDeviceFacts), std::end(IntegerDeviceFacts), name) !=
           std::end(IntegerDeviceFacts);
}

// `fields` must come without the password, because they are copied whole into data.fields. They
// must not be data.fields itself, which the first statement clears.
bool uploadDataFromFields(const std::vector<FormField>& fields, UploadData& data,
                          std::string& reason) {
    data = UploadData{};
    std::set<std::string_view> seen;
    for (const FormField& field : fields) {
        // Naming the field is fine here even though its encoding is checked below: a repeated name
        // has already passed that check at its first occurrence.
        if (!seen.insert(field.first).second) {
            reason = "field " + field.first + " given twice";
            return false;
        }
        if (!isStorableText(field.second) || !isStorableText(field.first)) {
            // A name that is not UTF-8 is replaced by the word "name", so the reason itself stays
            // valid text.
            reason = "field " + (isStorableText(field.first) ? field.first : std::string("name")) +
                     " is not UTF-8 text";
            return false;
        }
    }

    // Sets `reason` when the field is absent, so a caller only has to return false. An empty value
    // counts as present.
    auto require = [&](std::string_view name) -> const std::string* {
        const std::string* value = findField(fields, name);
        if (value == nullptr) {
            reason = "missing field " + std::string(name);
        }
        return value;
    };
    const std::string* user = require(UserField);
    if (user == nullptr) {
        return false;
    }
    data.userName = *user;
    for (std::string_view name : TextDeviceFacts) {
        if (require(name) == nullptr) {
            return false;
        }
    }
    // Both names are in TextDeviceFacts, so the loop above has proved them present and the
    // pointers can be dereferenced.
    data.deviceName = *findField(fields, "BRQPD_DEVICE_NAME_USER");
    data.deviceId = *findField(fields, "BRQPD_DEVICE_ID");
    for (std::string_view name : IntegerDeviceFacts) {
        const std::string* value = require(name);
        int64_t number = 0;
        if (value == nullptr) {
            return false;
        }
        if (!parseInteger(*value, number)) {
            reason = "field " + std::string(name) + " is not an integer";
            return false;
        }
    }
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        const std::string* value = require(GlStringTable[i].label);
        if (value == nullptr) {
            return false;
        }
        // Each string goes to the index of its label, so glStrings keeps the order of
        // GlStringTable; eglStrings follows EglStringTable in the same way.
        data.glStrings[static_cast<size_t>(i)] = *value;
    }
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        const std::string* value = require(EglStringTable[i].label);
        if (value == nullptr) {
            return false;
        }
        data.eglStrings[static_cast<size_t>(i)] = *value;
    }
    const std::string* configs = require("EGL_CONFIGS");
    if (configs == nullptr) {
        return false;
    }
    if (!parseConfigList(*configs, data.configs)) {
        reason = "field EGL_CONFIGS is not a list of configurations of 23 integers";
        return false;
    }
    const std::string* selected = require("EGL_SELECTED_CONFIG");
    if (selected == nullptr) {
        return false;
    }
    if (!parseSelectedConfig(*selected, data.selectedConfig)) {
        reason = "field EGL_SELECTED_CONFIG is not a configuration of 23 integers";
        return false;
    }
    const std::string* screen = require("BRQ_SCREEN_SIZE");
    if (screen == nullptr) {
        return false;
    }
    if (!parseScreenSize(*screen, data.screenWidth, data.screenHeight)) {
        reason = "field BRQ_SCREEN_SIZE is not WIDTH x HEIGHT";
        return false;
    }
    const std::string* version = require("BRQ_VERSION");
    if (version == nullptr) {
        return false;
    }
    data.version = *version;

    // Test results and GL integers are optional: a form without them passes and leaves
    // data.results empty. Fields of no known kind are not refused either, but stay in data.fields
    // as text.
    for (const FormField& field : fields) {
        if (field.first.starts_with(TestPrefix)) {
            UploadResultRow row;
            if (!parseResult(field, row, reason)) {
                return false;
            }
            data.results.push_back(row);
        } else if (isGlIntegerLabel(field.first)) {
            int32_t number = 0;
            if (!parseInteger(field.second, number)) {
                reason = "field " + field.first + " is not an integer";
                return false;
            }
        }
    }
    data.fields = fields;
    return true;
}

bool parseUploadForm(std::string_view body, UploadForm& form, std::string& reason) {
    form = UploadForm{};
    if (body.empty()) {
        reason = "malformed form body";
        return false;
    }
    // Boost.URL 1.81's parse_query measures its input with strlen as well: it gets a terminated
    // copy, wiped when done since it holds the password.
    std::string text(body);
    // The destructor wipes the copy on every return path. `wipe` is declared after `text`, so it
    // runs before the string frees its buffer, and before `parsed`, whose view into that buffer is
    // gone by then.
    struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipe{text};
    auto parsed = boost::urls::parse_query(boost::urls::string_view(text.data(), text.size()));
    if (!parsed) {
        reason = "malformed form body";
        return false;
    }
    boost::urls::encoding_opts plus;
    // decode resolves %XX by itself but leaves '+' alone unless told otherwise, while form
    // encoding writes a blank as '+'.
    plus.space_as_plus = true;
    std::vector<FormField> fields;
    bool havePassword = false;
    for (auto param : *parsed) {
        // "a=" passes with an empty value; a bare "a" and the gap in "a=1&&b=2" fail.
        if (!param.has_value || param.key.empty()) {
            reason = "malformed form body: a field without a name or '='";
            return false;
        }
        std::string name = param.key.decode(plus);
        // The decoded name is compared, so a spelling such as "%63inema" is also recognised and
        // kept out of rawForm.
        if (name == PasswordField) {
            // The duplicate check in uploadDataFromFields never sees the password, so it needs its
            // own here.
            if (havePassword) {
                reason = "field cinema given twice";
                return false;
            }
            havePassword = true;
            form.password = param.value.decode(plus);
            continue;
        }
        // rawForm is rebuilt from the still encoded pairs in their order: "a=1&cinema=x&b=%20"
        // becomes "a=1&b=%20". Writing the '&' before a pair, and not before the first, leaves no
        // stray separator where the password was.
        if (!form.rawForm.empty()) {
            form.rawForm += '&';
        }
        form.rawForm.append(param.key.data(), param.key.size());
        form.rawForm += '=';
        form.rawForm.append(param.value.data(), param.value.size());
        fields.emplace_back(std::move(name), param.value.decode(plus));
    }
    if (!uploadDataFromFields(fields, form.data, reason)) {
        return false;
    }
    // Asked for last, so a form with another problem reports that one instead.
    if (!havePassword) {
        reason = "missing field cinema";
        return false;
    }
    return true;
}

// Free memory, clock and other fields outside the three prefixes may differ between two uploads
// without changing the identity. The chosen fields are added in form order, so their order counts
// too.
std::string uploadIdentity(const std::string& account, const UploadData& data) {
    // Length-prefixed pieces, so no two different runs can give the same text.
    std::string text;
    // "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc"; plain joining would make
    // both "abc".
    auto add = [&](std::string_view piece) {
        text += std::to_string(piece.size());
        text += ':';
        text += piece;
    };
    add(account);
    add(data.deviceId);
    add(std::to_string(data.screenWidth) + "x" + std::to_string(data.screenHeight));
    for (const FormField& field : data.fields) {
        std::string_view name = field.first;
        if (name.starts_with("GL_") || name.starts_with("EGL_") || name.starts_with(TestPrefix)) {
            add(field.first);
            add(field.second);
        }
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Two hex digits for each of the 32 digest bytes and the terminator that sodium_bin2hex
    // writes, so the identity is 64 characters long.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace brisquel::server
