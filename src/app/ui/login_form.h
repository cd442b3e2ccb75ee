// The login dialog's state: the three edit fields, the focus, validation and the closing
// results, plus the program-wide login buffers the upload reads. No terminal needed.
#pragma once

#include <string>

namespace brisquel {

// Results a login dialog ends with: the done/"Send" path, "Cancel", a close request.
constexpr int LOGIN_RESULT_OK = 1;
constexpr int LOGIN_RESULT_CANCEL = 1007;
constexpr int LOGIN_RESULT_CLOSE = 16;

// Room of each buffer in characters, the terminating zero included.
constexpr size_t LOGIN_FIELD_ROOM = 64;

// Kept between uploads; texts are UTF-8.
struct LoginBuffers {
    std::string userName;
    std::string password;
    std::string deviceName;
};

// Overwrites the password where it lies, then empties it.
void wipePassword(LoginBuffers& buffers);

class LoginForm {
  public:
    enum Focus { USER_NAME, PASSWORD, DEVICE_NAME, SEND_BUTTON, CANCEL_BUTTON, FOCUS_COUNT };

    // The password starts empty every time. The user name and device name are those of the
    // earlier login (a refused one too), else empty and `deviceName` (UTF-8): the device's own
    // name, when there is one.
    explicit LoginForm(const std::string& deviceName = {});
    LoginForm(const LoginBuffers& earlier, const std::string& deviceName);
    // The password field is overwritten before its memory is freed; a copy would escape that.
    ~LoginForm();
    LoginForm(const LoginForm&) = delete;
    LoginForm& operator=(const LoginForm&) = delete;

    Focus focus() const { return focus_; }
    void setFocus(Focus focus) { focus_ = focus; }
    void focusNext();
    void focusPrevious();

    // Editing acts on the focused field; typing stops when a field is full.
    void type(char32_t character);
    void backspace();
    const std::u32string& field(Focus which) const { return fields_[which]; }
    // What the field shows: the password as one '*' per character.
    std::u32string shown(Focus which) const;

    // "Send" (or the done key): copies the fields into `buffers` (overwriting the password it
    // held) and says whether the dialog may end with LOGIN_RESULT_OK, i.e. user name and device
    // name are both filled.
    bool submit(LoginBuffers& buffers) const;

  private:
    std::u32string fields_[3];
    Focus focus_ = USER_NAME;
};

std::string utf8FromUtf32(const std::u32string& text);
// Appends the UTF-8 of `text` to `out` in place (no temporary holds the bytes).
void appendUtf8FromUtf32(const std::u32string& text, std::string& out);
// Invalid sequences become U+FFFD.
std::u32string utf32FromUtf8(const std::string& text);

}  // namespace brisquel
