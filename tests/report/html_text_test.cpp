/*
 * Runs tables of input and expected output through htmlEscape and base64Encode and compares the
 * results exactly. Both tables share one pair of C strings, which end at their first NUL, so
 * inputs with a NUL byte inside are checked apart from the loops with an explicit length.
 */
#include "report/html_text.h"

#include <gtest/gtest.h>

namespace brisquel {
namespace {

struct EscapeCase {
    const char* in;
    const char* out;
};

TEST(HtmlEscape, MarkupQuotesAndBadBytes) {
    // Each byte that is no part of valid UTF-8 becomes its own U+FFFD (EF BF BD): the three bytes
    // ED A0 80 give three of them.
    const EscapeCase cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"\" onload=\"x", "&quot; onload=&quot;x"},
        {"it's", "it&#39;s"},
        {"&lt;", "&amp;lt;"},  // already escaped text is shown as it is, not decoded
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"Latin-1 \xE9t\xE9", "Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
        {"overlong \xC0\xBC", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"bell\x07 tab\tline\n", "bell\xEF\xBF\xBD tab\tline\n"},
        {"", ""},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(htmlEscape(c.in), c.out) << c.in;
    }
    // A NUL inside the text is replaced too, not taken for its end.
    EXPECT_EQ(htmlEscape(std::string_view("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Base64, StandardVectors) {
    const EscapeCase cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
    }
    // FF FE 00 splits into the 6-bit values 63, 63, 56 and 0, hence "//4A" with no padding.
    EXPECT_EQ(base64Encode(std::string_view("\xFF\xFE\x00", 3)), "//4A");
}

}  // namespace
}  // namespace brisquel
