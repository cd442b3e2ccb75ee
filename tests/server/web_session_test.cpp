// Session tokens, cookies and form tokens of the web pages.
#include <gtest/gtest.h>
#include <sodium.h>

#include "server/web_session.h"

namespace brisquel::server {
namespace {

// sodium_init returns 0 the first time, 1 when the library is already set up and -1 on failure.
// Testing for 0 or more therefore lets it run before each test, and a failed assertion here skips
// the test's body.
class WebSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(WebSession, TokensAreFreshAndOnlyTheirHashesAreKept) {
    const std::string a = newToken();
    const std::string b = newToken();
    // 64 characters is also the only length cookieToken accepts below.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    // The hash must come out the same on every call, or a kept hash could not be matched with the
    // token again.
    EXPECT_EQ(tokenHash(a), tokenHash(a));
    EXPECT_NE(tokenHash(a), a);
    EXPECT_NE(tokenHash(a), tokenHash(b));
    EXPECT_NE(csrfForSession(a), tokenHash(a)) << "the form token is not the stored hash";
    EXPECT_TRUE(sameToken(csrfForSession(a), csrfForSession(a)));
    EXPECT_FALSE(sameToken(csrfForSession(a), csrfForSession(b)));
    // Without this rule a missing cookie and a missing form field, both read as empty, would pass
    // as a match.
    EXPECT_FALSE(sameToken("", "")) << "an empty token never matches";
}

TEST_F(WebSession, CookieTokensAreTakenOnlyWhenWellFormed) {
    const std::string token(64, 'a');
    struct Case {
        std::string header;
        bool found;
    };
    // The whole value is judged, not its first 64 characters, so 65 hex digits fail just as 63 do.
    // Spaces around the pair are dropped, and the name must match from its start.
    const Case cases[] = {
        {"brisquel_session=" + token, true},
        {"other=1; brisquel_session=" + token + "; more=2", true},
        {"  brisquel_session=" + token + "  ", true},
        {"brisquel_session=" + token.substr(1), false},         // too short
        {"brisquel_session=" + token + "0", false},             // too long
        {"brisquel_session=" + std::string(64, 'G'), false},    // not hex
        {"brisquel_session=' OR 1=1 --" + token, false},        // not only hex
        {"xbrisquel_session=" + token, false},                  // another cookie's name
        {"", false},
    };
    for (const Case& c : cases) {
        std::optional<std::string> found = cookieToken(c.header, SessionCookie);
        EXPECT_EQ(found.has_value(), c.found) << c.header;
        if (found) {
            EXPECT_EQ(*found, token);
        }
    }
}

TEST_F(WebSession, CookiesAreHttpOnlyStrictAndSecureUnderTls) {
    // The last argument says whether the page is served over TLS. Without TLS the attribute is
    // left out, since browsers do not send Secure cookies over plain HTTP.
    const std::string plain = setCookie(SessionCookie, "v", 60, false);
    EXPECT_NE(plain.find("HttpOnly"), std::string::npos);
    EXPECT_NE(plain.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(plain.find("Secure"), std::string::npos);
    EXPECT_NE(setCookie(SessionCookie, "v", 60, true).find("; Secure"), std::string::npos);
    // Max-Age=0 makes the browser drop the cookie at once, which is how a session's cookie is
    // cleared.
    EXPECT_NE(setCookie(SessionCookie, "", 0, false).find("Max-Age=0"), std::string::npos);
}

}  // namespace
}  // namespace brisquel::server
