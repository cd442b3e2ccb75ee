/*
 * Drives the login form the way a user does: move the focus, type characters, then submit into
 * LoginBuffers. The form keeps its text as UTF-32 and hands it out as UTF-8, so the conversions
 * between the two are tested here as well. Typed text goes to the field that has the focus, which
 * is why the tests set the focus before they type or delete.
 */
#include "app/ui/login_form.h"

#include <gtest/gtest.h>

namespace brisquel {
namespace {

// Sends the text through type() one character at a time, so limits and filters apply as they do to
// keys. The focus stays on the field afterwards, and later backspace() calls rely on that.
void typeText(LoginForm& form, LoginForm::Focus field, const std::u32string& text) {
    form.setFocus(field);
    for (char32_t c : text) {
        form.type(c);
    }
}

TEST(LoginForm, SendNeedsUserNameAndDeviceNameButNoPassword) {
    struct Case {
        const char* what;
        std::u32string user, password, device;
        bool accepted;
    };
    const Case cases[] = {
        {"user and device, no password", U"anna", U"", U"board", true},
        {"all three", U"anna", U"secret", U"board", true},
        {"password and device, no user", U"", U"secret", U"board", false},
        {"user only", U"anna", U"secret", U"", false},
        {"nothing", U"", U"", U"", false},
    };
    for (const Case& c : cases) {
        LoginForm form;
        typeText(form, LoginForm::USER_NAME, c.user);
        typeText(form, LoginForm::PASSWORD, c.password);
        typeText(form, LoginForm::DEVICE_NAME, c.device);
        LoginBuffers buffers;
        EXPECT_EQ(form.submit(buffers), c.accepted) << c.what;
        // What was typed reaches the buffers either way.
        EXPECT_EQ(buffers.userName, utf8FromUtf32(c.user)) << c.what;
        EXPECT_EQ(buffers.password, utf8FromUtf32(c.password)) << c.what;
        EXPECT_EQ(buffers.deviceName, utf8FromUtf32(c.device)) << c.what;
    }
}

TEST(LoginForm, DeviceNameIsPrefilledAndTheOthersStartEmpty) {
    const LoginForm form("Pine Board Ä1");
    EXPECT_EQ(form.field(LoginForm::DEVICE_NAME), U"Pine Board Ä1");
    EXPECT_TRUE(form.field(LoginForm::USER_NAME).empty());
    EXPECT_TRUE(form.field(LoginForm::PASSWORD).empty());
    EXPECT_EQ(form.focus(), LoginForm::USER_NAME);
}

// After a refused login the dialog comes back with the names typed then; the password is asked
// again. A device name typed over the device's own stays.
TEST(LoginForm, AnEarlierLoginKeepsItsNamesButNotItsPassword) {
    struct Case {
        const char* what;
        // The values go by position: user name, password, device name.
        LoginBuffers earlier;
        std::u32string user;
        std::u32string device;
    };
    // An earlier device name that is empty counts as not given, so the second constructor argument
    // fills the field instead.
    const Case cases[] = {
        {"names typed before", {"anna", "s3cret", "bench box"}, U"anna", U"bench box"},
        {"no device name typed", {"anna", "s3cret", ""}, U"anna", U"Pine Board"},
        {"first login", {}, U"", U"Pine Board"},
    };
    for (const Case& c : cases) {
        const LoginForm form(c.earlier, "Pine Board");
        EXPECT_EQ(form.field(LoginForm::USER_NAME), c.user) << c.what;
        EXPECT_EQ(form.field(LoginForm::DEVICE_NAME), c.device) << c.what;
        EXPECT_TRUE(form.field(LoginForm::PASSWORD).empty()) << c.what;
        EXPECT_EQ(form.focus(), LoginForm::USER_NAME) << c.what;
    }
}

TEST(LoginForm, PasswordIsShownMasked) {
    LoginForm form;
    typeText(form, LoginForm::PASSWORD, U"pä&s");
    // One star for each character, not for each byte: the text has 4 characters but 5 bytes in
    // UTF-8.
    EXPECT_EQ(form.shown(LoginForm::PASSWORD), U"****");
    EXPECT_EQ(form.field(LoginForm::PASSWORD), U"pä&s");
}

TEST(LoginForm, ALongPasswordIsTypedInPlace) {
    LoginForm form;
    // The address is taken before the first character, so growth at any point while typing would
    // show as a change.
    const char32_t* before = form.field(LoginForm::PASSWORD).data();
    // 70 characters go past the limit of 63, so the test also covers what happens when the field
    // is full: the last 7 are dropped.
    typeText(form, LoginForm::PASSWORD, std::u32string(70, U'\u00e9'));
    // A moved buffer would leave the typed characters behind in freed memory.
    EXPECT_EQ(form.field(LoginForm::PASSWORD).data(), before);
    LoginBuffers buffers;
    // Old text in the buffer has to be replaced, not added to.
    buffers.password = "an earlier password";
    typeText(form, LoginForm::USER_NAME, U"u");
    // The device name is empty, so submit refuses, but it still fills the buffers.
    EXPECT_FALSE(form.submit(buffers));
    std::string expected;
    // The limit counts characters: 63 of them at two bytes each make 126 bytes.
    for (int i = 0; i < 63; ++i) {
        expected += "\xc3\xa9";
    }
    EXPECT_EQ(buffers.password, expected);
}

TEST(LoginForm, FieldsHoldSixtyThreeCharacters) {
    // The limit also holds for a name that is passed in rather than typed: 100 characters are cut
    // to 63.
    LoginForm form(std::string(100, 'd'));
    EXPECT_EQ(form.field(LoginForm::DEVICE_NAME).size(), 63u);
    typeText(form, LoginForm::USER_NAME, std::u32string(70, U'é'));
    EXPECT_EQ(form.field(LoginForm::USER_NAME).size(), 63u);
    // The field is full, so the x can only get in if backspace really freed a place. Otherwise the
    // last character would still be é.
    form.backspace();
    form.type(U'x');
    EXPECT_EQ(form.field(LoginForm::USER_NAME).back(), U'x');
}

TEST(LoginForm, ControlCharactersAndButtonsTakeNoText) {
    LoginForm form;
    // Tab, DEL and ESC are dropped, and the letters around them stay.
    typeText(form, LoginForm::USER_NAME, U"a\tb\x7f\x1b");
    EXPECT_EQ(form.field(LoginForm::USER_NAME), U"ab");
    // With a button in focus both typing and deleting do nothing; neither falls through to the
    // field used last.
    form.setFocus(LoginForm::SEND_BUTTON);
    form.type(U'z');
    form.backspace();
    EXPECT_EQ(form.field(LoginForm::USER_NAME), U"ab");
    form.setFocus(LoginForm::USER_NAME);
    // Three deletions for two characters: the third finds the field empty and must do no harm.
    form.backspace();
    form.backspace();
    form.backspace();
    EXPECT_TRUE(form.field(LoginForm::USER_NAME).empty());
}

TEST(LoginForm, FocusCyclesThroughFieldsAndButtons) {
    LoginForm form;
    // The form starts on the user name, so the five steps go once round and end where they began.
    const LoginForm::Focus order[] = {LoginForm::PASSWORD, LoginForm::DEVICE_NAME,
                                      LoginForm::SEND_BUTTON, LoginForm::CANCEL_BUTTON,
                                      LoginForm::USER_NAME};
    for (LoginForm::Focus expected : order) {
        form.focusNext();
        EXPECT_EQ(form.focus(), expected);
    }
    form.focusPrevious();
    EXPECT_EQ(form.focus(), LoginForm::CANCEL_BUTTON);
}

TEST(Utf8, RoundTripsAndReplacesBrokenSequences) {
    struct Case {
        std::string utf8;
        std::u32string wide;
    };
    // The last case has sequences of two, three and four bytes, and each text must survive both
    // directions.
    const Case cases[] = {
        {"", U""},
        {"plain", U"plain"},
        {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", U"\u00e4\u20ac\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf32FromUtf8(c.utf8), c.wide);
        EXPECT_EQ(utf8FromUtf32(c.wide), c.utf8);
    }
    // The literal is split because b is a hex digit and would be read as part of \xff. One bad
    // byte gives one U+FFFD, and decoding goes on with the next byte.
    EXPECT_EQ(utf32FromUtf8("a\xff"
                            "b"),
              U"a\uFFFDb");
    EXPECT_EQ(utf32FromUtf8("\xc3"), U"\uFFFD") << "cut off at the end";
    // C0 cannot start a valid sequence and AF cannot stand alone, so each byte is replaced by
    // itself. The three bytes of the surrogate below are treated the same way.
    EXPECT_EQ(utf32FromUtf8("\xc0\xaf"), U"\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(utf32FromUtf8("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD") << "surrogate";
}

}  // namespace
}  // namespace brisquel
