// A server's answer text shown to the user, and the checks on the server address.
#include <gtest/gtest.h>

#include <string>

#include "upload/answer_text.h"
#include "upload/form_body.h"
#include "upload/upload.h"

namespace brisquel {
namespace {

TEST(ServerText, ControlsRemovedTextKept) {
    struct Case {
        const char* what;
        // A std::string, not a char pointer, because one case holds a NUL; it passes its length,
        // 5, since the bare literal would end there.
        std::string in;
        std::string out;
    };
    // Some literals are split after a hex escape, which would otherwise swallow following
    // characters that are hex digits too, such as the "b" after \xff.
    const Case cases[] = {
        {"plain", "Unknown device", "Unknown device"},
        {"escape sequence", "\x1b]0;owned\x07title", "]0;ownedtitle"},
        {"C1 control in UTF-8",
         "a\xc2\x9b"
         "31mb",
         "a31mb"},
        {"DEL and NUL",
         std::string("a\x7f"
                     "b\0c",
                     5),
         "abc"},
        {"line breaks become one blank", "one\r\n\r\ntwo\tthree\n", "one two three"},
        {"leading break", "\nhello", "hello"},
        {"non-ASCII kept", "Ger\xc3\xa4t \xe6\x9d\xb1 \xf0\x9f\x98\x80",
         "Ger\xc3\xa4t \xe6\x9d\xb1 \xf0\x9f\x98\x80"},
        {"lone byte",
         "a\xff"
         "b",
         "a?b"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"cut sequence at the end", "ok\xe2\x82", "ok??"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeServerText(c.in), c.out) << c.what;
    }
}

// An answer that is too long is cut to the limit, not refused.
TEST(ServerText, BoundedTo64KiB) {
    std::string huge(MaxAnswerBytes + 1000, 'x');
    EXPECT_EQ(sanitizeServerText(huge).size(), MaxAnswerBytes);
}

TEST(ServerAddress, WhatCanBeUsed) {
    struct Case {
        const char* url;
        bool usable;
        bool warns;  // the password would travel unencrypted
    };
    const Case cases[] = {
        {"https://results.example.org/glupload.jsp", true, false},
        {"HTTPS://results.example.org/glupload.jsp", true, false},
        {"http://results.example.org/glupload.jsp", true, true},
        {"http://192.168.1.10:8080/glupload.jsp", true, true},
        {"http://127.0.0.1:8080/glupload.jsp", true, false},
        {"http://127.1.2.3/glupload.jsp", true, false},
        {"http://localhost/glupload.jsp", true, false},
        {"http://[::1]:9000/glupload.jsp", true, false},
        {"http://[::ffff:127.0.0.1]/glupload.jsp", true, false},
        {"http://128.0.0.1/glupload.jsp", true, true},
        {"http://localhost.example.org/", true, true},
        {"", false, false},
        {"results.example.org/glupload.jsp", false, false},
        {"ftp://results.example.org/glupload.jsp", false, false},
        {"file:///etc/passwd", false, false},
        {"http://", false, false},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so a call that leaves the old warning in place fails the cases that
        // expect none.
        std::string warning = "stale";
        std::string error = checkServerUrl(c.url, &warning);
        EXPECT_EQ(error.empty(), c.usable) << c.url << ": " << error;
        EXPECT_EQ(!warning.empty(), c.warns) << c.url;
    }
}

TEST(ServerAddress, CommandLineThenEnvironmentThenBuild) {
    // A value inherited from the caller's environment would otherwise be taken for the built-in
    // address.
    unsetenv("BRISQUEL_SERVER");
    std::string built = resolveServerUrl("");
    EXPECT_FALSE(built.empty());
    setenv("BRISQUEL_SERVER", "https://env.example.org/glupload.jsp", 1);
    EXPECT_EQ(resolveServerUrl(""), "https://env.example.org/glupload.jsp");
    EXPECT_EQ(resolveServerUrl("https://cli.example.org/x"), "https://cli.example.org/x");
    // A variable that is set but empty counts as not set.
    setenv("BRISQUEL_SERVER", "", 1);
    EXPECT_EQ(resolveServerUrl(""), built);
    unsetenv("BRISQUEL_SERVER");
}

// Escapes use upper-case digits and work byte by byte, so one two-byte letter becomes %C3%BC. The
// tilde is escaped too, unlike in general URL encoding.
TEST(FormEncoding, EveryByteClass) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"azAZ09*-._", "azAZ09*-._"}, {"a b", "a+b"},         {"&=+%", "%26%3D%2B%25"},
        {"~!/?#", "%7E%21%2F%3F%23"}, {"\xc3\xbc", "%C3%BC"}, {std::string("\0\n", 2), "%00%0A"},
    };
    for (const Case& c : cases) {
        SecretText out;
        formEncode(out, c.in);
        EXPECT_EQ(out.view(), c.out) << c.in;
    }
}

// An empty value keeps its "c=", and the last number needs more than 32 bits.
TEST(FormEncoding, AppendFieldJoinsWithAmpersands) {
    SecretText body;
    appendField(body, "a", std::string_view("1 2"));
    appendField(body, "b", int64_t{-5});
    appendField(body, "c", std::string_view(""));
    appendField(body, "d", int64_t{17179869184});
    EXPECT_EQ(body.view(), "a=1+2&b=-5&c=&d=17179869184");
}

}  // namespace
}  // namespace brisquel
