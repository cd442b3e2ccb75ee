/*
 * Holds the text and focus of a login form and converts between the UTF-32 it edits and the UTF-8
 * kept in the login buffers. The constructor decodes earlier names, key handling changes the
 * focused field, and submit() encodes all three fields back. Since cutting and erasing work on
 * whole code points, a multi-byte character is never split. Password storage is overwritten on
 * destruction and before a new password replaces the old one.
 */
#include "app/ui/login_form.h"

#include <string.h>

namespace brisquel {
namespace {

// Overwrites the whole buffer a string holds, unused room included.
template <typename Text>
void wipeBuffer(Text& text) {
    // A plain memset before a clear or free may be optimised away; explicit_bzero is not. Capacity
    // counts elements, so a char32_t buffer needs the factor of 4.
    explicit_bzero(text.data(), text.capacity() * sizeof(typename Text::value_type));
    text.clear();
}

}  // namespace

void wipePassword(LoginBuffers& buffers) {
    wipeBuffer(buffers.password);
}

LoginForm::LoginForm(const std::string& deviceName) : LoginForm(LoginBuffers{}, deviceName) {}

LoginForm::LoginForm(const LoginBuffers& earlier, const std::string& deviceName) {
    // Cutting after decoding limits the name to 63 characters, not 63 bytes.
    fields_[USER_NAME] = utf32FromUtf8(earlier.userName).substr(0, LOGIN_FIELD_ROOM - 1);
    const std::string& device = earlier.deviceName.empty() ? deviceName : earlier.deviceName;
    fields_[DEVICE_NAME] = utf32FromUtf8(device).substr(0, LOGIN_FIELD_ROOM - 1);
    // Room for the longest password, so typing never moves it and leaves a copy behind.
    fields_[PASSWORD].reserve(LOGIN_FIELD_ROOM);
}

LoginForm::~LoginForm() {
    wipeBuffer(fields_[PASSWORD]);
}

void LoginForm::focusNext() {
    focus_ = static_cast<Focus>((focus_ + 1) % FOCUS_COUNT);
}

void LoginForm::focusPrevious() {
    // Adding FOCUS_COUNT first keeps the remainder from going negative: from USER_NAME, (0 + 5 -
    // 1) % 5 gives 4, CANCEL_BUTTON.
    focus_ = static_cast<Focus>((focus_ + FOCUS_COUNT - 1) % FOCUS_COUNT);
}

void LoginForm::type(char32_t character) {
    // The three fields come first in Focus, so a larger value is a button, which has no text and
    // no slot in fields_.
    if (focus_ > DEVICE_NAME || character < 0x20 || character == 0x7f) {
        return;
    }
    std::u32string& text = fields_[focus_];
    // At 62 characters one more fits; at 63 the test is 64 < 64 and the key is ignored.
    if (text.size() + 1 < LOGIN_FIELD_ROOM) {
        text.push_back(character);
    }
}

void LoginForm::backspace() {
    if (focus_ <= DEVICE_NAME && !fields_[focus_].empty()) {
        fields_[focus_].pop_back();
    }
}

std::u32string LoginForm::shown(Focus which) const {
    if (which == PASSWORD) {
        return std::u32string(fields_[PASSWORD].size(), U'*');
    }
    return which <= DEVICE_NAME ? fields_[which] : std::u32string{};
}

// The buffers are filled before the check, so a refused form still hands over what was typed. An
// empty password does not cause a refusal.
bool LoginForm::submit(LoginBuffers& buffers) const {
    buffers.userName = utf8FromUtf32(fields_[USER_NAME]);
    wipePassword(buffers);
    // Encoded straight into the buffer: a short password would otherwise leave its bytes in
    // the small-string room of a temporary on the stack.
    appendUtf8FromUtf32(fields_[PASSWORD], buffers.password);
    buffers.deviceName = utf8FromUtf32(fields_[DEVICE_NAME]);
    return !buffers.userName.empty() && !buffers.deviceName.empty();
}

std::string utf8FromUtf32(const std::u32string& text) {
    std::string out;
    appendUtf8FromUtf32(text, out);
    return out;
}

void appendUtf8FromUtf32(const std::u32string& text, std::string& out) {
    // Never grows while appending, so a password leaves no copy in freed memory.
    out.reserve(out.size() + 4 * text.size());
    for (char32_t c : text) {
        // Surrogates and values above U+10FFFF have no UTF-8 form, so they become U+FFFD.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            c = 0xfffd;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
}

std::u32string utf32FromUtf8(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        // Where char is signed, a byte from 0x80 up would be negative and pass as ASCII without
        // the cast.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            value = lead & 0x1f;
            minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            value = lead & 0x0f;
            minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        }
        // Length stays 0 for a stray continuation byte or a lead from 0xf8 up. The size test comes
        // before the loop reads the following bytes.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            value = (value << 6) | (next & 0x3f);
        }
        // Rejects overlong forms as well: 0xc0 0x80 decodes to 0, below the minimum 0x80 for two
        // bytes.
        if (valid && length > 1 &&
            (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))) {
            valid = false;
        }
        if (!valid) {
            out.push_back(0xfffd);
            // Only one byte is skipped, so decoding resumes at the next one: 0xe2 0x41 gives
            // U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

}  // namespace brisquel
