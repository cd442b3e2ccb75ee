// The server's reading of the upload form: a real client body parses into every field it
// carries, and each malformed body is refused with its own reason.
#include "server/upload_form.h"

#include <gtest/gtest.h>

#include "server/sample_upload.h"

namespace brisquel::server {
namespace {

using testing::sampleBody;
using testing::SampleRun;

// The pointer goes into data.fields, so it holds only while data lives and its fields are
// unchanged. The first match wins, and null means absent, which a returned value could not tell
// from an empty field.
const std::string* field(const UploadData& data, const std::string& name) {
    for (const FormField& f : data.fields) {
        if (f.first == name) {
            return &f.second;
        }
    }
    return nullptr;
}

TEST(UploadForm, ClientBodyParsesIntoEveryField) {
    SampleRun run;
    // The password holds the characters that have a meaning of their own in a form body: '&', '=',
    // '%', '+' and the space. A parser that decoded before splitting at '&' would cut it after
    // "p". The device name adds quotes, angle brackets and a letter of two UTF-8 bytes.
    run.password = "p&ss=w%rd +x";
    run.deviceName = "Board \"one\" & <two> ü";
    UploadForm form;
    std::string reason;
    ASSERT_TRUE(parseUploadForm(sampleBody(run), form, reason)) << reason;
    EXPECT_EQ(form.password, run.password);
    EXPECT_EQ(form.data.userName, "alice");
    EXPECT_EQ(form.data.deviceName, run.deviceName);
    EXPECT_EQ(form.data.deviceId, "0aff");
    EXPECT_EQ(form.data.glStrings[1], "llvmpipe (test)");
    EXPECT_EQ(form.data.eglStrings[2], "EGL_KHR_a");
    EXPECT_EQ(form.data.screenWidth, 480);
    EXPECT_EQ(form.data.screenHeight, 640);
    // The count is asserted, not just expected, because the next check indexes the third
    // configuration. Index 22 there is the last of its 23 integers, so a list cut short or shifted
    // would show.
    ASSERT_EQ(form.data.configs.size(), 3u);
    EXPECT_EQ(form.data.configs[2][22], 222);
    ASSERT_TRUE(form.data.selectedConfig.has_value());
    EXPECT_EQ(*form.data.selectedConfig, form.data.configs[1]);
    ASSERT_EQ(form.data.results.size(), 2u);
    // The test id comes from the field's name, BRQ_TEST100. Kind and value are the second and
    // third numbers of its ERROR;KIND;VALUE;RESERVED text.
    EXPECT_EQ(form.data.results[0].testId, 100);
    EXPECT_EQ(form.data.results[0].kind, 7);
    EXPECT_EQ(form.data.results[0].value, 300);
    EXPECT_EQ(form.data.version, "1.01");
    // The GL limit the driver did not give is absent; the others arrive.
    EXPECT_EQ(field(form.data, "GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES"), nullptr);
    // Asserted so that a missing field ends the test here instead of being dereferenced on the
    // next line.
    ASSERT_NE(field(form.data, "GL_MAX_LIGHTS"), nullptr);
    EXPECT_EQ(*field(form.data, "GL_MAX_LIGHTS"), "15");
    // Nothing of the password is kept.
    EXPECT_EQ(field(form.data, "cinema"), nullptr);
    EXPECT_EQ(form.rawForm.find("cinema"), std::string::npos);
    // rawForm is still encoded, so the password is looked for in that form: the '&' of "p&ss"
    // would stand there as %26.
    EXPECT_EQ(form.rawForm.find("p%26ss"), std::string::npos);
    // The device name must follow the user name after a single '&', so taking the password out may
    // leave no empty field between them.
    EXPECT_TRUE(form.rawForm.starts_with("movie=alice&BRQPD_DEVICE_NAME_USER="));
}

// Replaces the value of one field of the sample body (already encoded), or drops it.
std::string withField(const std::string& name, const std::optional<std::string>& encoded,
                      std::string body = sampleBody(SampleRun{})) {
    // This is a plain text search for the first match, so name must not be the tail of an earlier
    // field's name.
    size_t at = body.find(name + "=");
    // ASSERT_NE would not compile in a function that returns a value. After a miss the test is
    // marked failed and the code runs on with at as npos.
    EXPECT_NE(at, std::string::npos) << name;
    // An '&' inside a value travels as %26, so the next bare one ends this field. The last field
    // has none and runs to the end of the body.
    size_t end = body.find('&', at);
    if (end == std::string::npos) {
        end = body.size();
    }
    if (encoded) {
        // The new value goes in as given, so callers write ';' as %3B: "0%3B0%3B300%3B0" reaches
        // the parser as 0;0;300;0.
        return body.substr(0, at) + name + "=" + *encoded + body.substr(end);
    }
    // Drop the field and one of its separators.
    if (end < body.size()) {
        // Dropping b from "a=1&b=2&c=3" has at 4 and end 7: "a=1&" is kept and joined to "c=3",
        // skipping the '&' at 7.
        return body.substr(0, at) + body.substr(end + 1);
    }
    // The last field has no '&' after it, so the one before it goes: "a=1&b=2" becomes "a=1". This
    // needs at above 0, that is, another field in front.
    return body.substr(0, at - 1);
}

// what only labels a failure. reason is the whole expected text, so a body refused for some other
// cause fails the test too.
struct Refusal {
    const char* what;
    std::string body;
    std::string reason;
};

TEST(UploadForm, MalformedBodiesAreRefusedWithTheirReason) {
    const std::string good = sampleBody(SampleRun{});
    // Apart from the empty body, each case changes one thing in a good body, so no second error
    // can supply the reason. Some sit just past a limit: 4294967296 is 2^32, one more than 32 bits
    // can hold, and "%2B4" decodes to "+4", a sign the parser refuses. "0+x+640" decodes to "0 x
    // 640", which has the right shape but no width. A NUL is valid UTF-8, yet it gets the same
    // reason as the broken bytes FF FE.
    const Refusal cases[] = {
        {"empty body", "", "malformed form body"},
        {"bad percent escape", good + "&X=%zz", "malformed form body"},
        {"field without =", good + "&lonely", "malformed form body: a field without a name or '='"},
        {"raw space", good + "&X=a b", "malformed form body"},
        {"no user", withField("movie", std::nullopt), "missing field movie"},
        {"no password", withField("cinema", std::nullopt), "missing field cinema"},
        {"no screen", withField("BRQ_SCREEN_SIZE", std::nullopt), "missing field BRQ_SCREEN_SIZE"},
        {"no renderer", withField("GL_RENDERER", std::nullopt), "missing field GL_RENDERER"},
        {"no version", withField("BRQ_VERSION", std::nullopt), "missing field BRQ_VERSION"},
        {"user twice", good + "&movie=bob", "field movie given twice"},
        {"password twice", good + "&cinema=x", "field cinema given twice"},
        {"result twice", good + "&BRQ_TEST100=0%3B7%3B1%3B0", "field BRQ_TEST100 given twice"},
        {"unknown test id", good + "&BRQ_TEST123=0%3B7%3B1%3B0",
         "unknown test id in field BRQ_TEST123"},
        {"test id not a number", good + "&BRQ_TESTx=0%3B7%3B1%3B0",
         "unknown test id in field BRQ_TESTx"},
        {"kind 0", withField("BRQ_TEST100", "0%3B0%3B300%3B0"),
         "field BRQ_TEST100 has kind 0, outside 1-9"},
        {"kind 10", withField("BRQ_TEST100", "0%3B10%3B300%3B0"),
         "field BRQ_TEST100 has kind 10, outside 1-9"},
        {"result value not integer", withField("BRQ_TEST100", "0%3B7%3B3.5%3B0"),
         "field BRQ_TEST100 is not ERROR;KIND;VALUE;RESERVED integers"},
        {"result with three parts", withField("BRQ_TEST100", "0%3B7%3B300"),
         "field BRQ_TEST100 is not ERROR;KIND;VALUE;RESERVED integers"},
        {"result value too large", withField("BRQ_TEST100", "0%3B7%3B4294967296%3B0"),
         "field BRQ_TEST100 is not ERROR;KIND;VALUE;RESERVED integers"},
        {"memory not integer", withField("BRQPD_TOTAL_MEMORY", "lots"),
         "field BRQPD_TOTAL_MEMORY is not an integer"},
        {"plus sign", withField("BRQPD_NUM_CPUS", "%2B4"),
         "field BRQPD_NUM_CPUS is not an integer"},
        {"GL limit not integer", withField("GL_MAX_LIGHTS", "eight"),
         "field GL_MAX_LIGHTS is not an integer"},
        {"screen", withField("BRQ_SCREEN_SIZE", "480x640"),
         "field BRQ_SCREEN_SIZE is not WIDTH x HEIGHT"},
        {"screen zero", withField("BRQ_SCREEN_SIZE", "0+x+640"),
         "field BRQ_SCREEN_SIZE is not WIDTH x HEIGHT"},
        {"config short", withField("EGL_CONFIGS", "1+2+3+%3B+"),
         "field EGL_CONFIGS is not a list of configurations of 23 integers"},
        {"selected without ;", withField("EGL_SELECTED_CONFIG", ""),
         "field EGL_SELECTED_CONFIG is not a configuration of 23 integers"},
        {"not UTF-8", withField("BRQPD_DEVICE_NAME_USER", "%FF%FE"),
         "field BRQPD_DEVICE_NAME_USER is not UTF-8 text"},
        {"NUL byte", withField("GL_VENDOR", "a%00b"), "field GL_VENDOR is not UTF-8 text"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Form and reason are new for each case, so nothing left by an earlier body can satisfy a
        // later check.
        UploadForm form;
        std::string reason;
        EXPECT_FALSE(parseUploadForm(c.body, form, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(UploadForm, AcceptedEdgeBodies) {
    struct Case {
        const char* what;
        std::string body;
    };
    // These lie just inside the rules that the refusals test from outside. A lone ';' (%3B) is a
    // valid selected configuration where an empty value is not. The inner withField empties the
    // list first and the outer one edits its result. The negative result keeps kind 1, the lowest
    // allowed, while its other three numbers are below zero.
    const Case cases[] = {
        {"no configurations, none selected",
         withField("EGL_SELECTED_CONFIG", "%3B", withField("EGL_CONFIGS", ""))},
        {"empty password", withField("cinema", "")},
        {"a field a later client adds", sampleBody(SampleRun{}) + "&BRQ_NEW_FACT=42"},
        {"no results",
         [] {
             SampleRun run;
             run.results.clear();
             return sampleBody(run);
         }()},
        {"negative values", withField("BRQ_TEST100", "-3%3B1%3B-1%3B-2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UploadForm form;
        std::string reason;
        EXPECT_TRUE(parseUploadForm(c.body, form, reason)) << reason;
    }
    // The loop shows only that an unknown field is accepted. Here it must also be kept, at the end
    // of both the parsed fields and the raw form, where the body had it.
    UploadForm later;
    std::string reason;
    ASSERT_TRUE(parseUploadForm(sampleBody(SampleRun{}) + "&BRQ_NEW_FACT=42", later, reason));
    EXPECT_EQ(later.data.fields.back(), (FormField{"BRQ_NEW_FACT", "42"}));
    EXPECT_TRUE(later.rawForm.ends_with("&BRQ_NEW_FACT=42"));
}

TEST(UploadForm, IdentityIgnoresWhatChangesBetweenSends) {
    SampleRun run;
    UploadForm first;
    UploadForm second;
    std::string reason;
    ASSERT_TRUE(parseUploadForm(sampleBody(run), first, reason));
    // The copy differs from the first run in free memory, device name and password only, so equal
    // identities show that none of the three counts.
    SampleRun resent = run;
    resent.freeMemory = 123456;
    resent.deviceName = "typed differently";
    resent.password = "another try";
    ASSERT_TRUE(parseUploadForm(sampleBody(resent), second, reason));
    EXPECT_EQ(uploadIdentity("alice", first.data), uploadIdentity("alice", second.data));

    struct Change {
        const char* what;
        SampleRun run;
        // The default lets Change{"", run} leave the account out; only the first change replaces
        // it.
        std::string account = "alice";
    };
    // All five begin as the same run and each then changes in one place, so a failure points to
    // the one input the identity overlooks.
    std::vector<Change> changes(5, Change{"", run});
    changes[0].what = "another account";
    // The run is left alone here, so the body still names alice. Only the account passed to
    // uploadIdentity differs.
    changes[0].account = "bob";
    changes[1].what = "another result";
    changes[1].run.results[1][2] = 4001;
    changes[2].what = "another renderer";
    changes[2].run.renderer = "softpipe";
    changes[3].what = "another screen";
    changes[3].run.width = 640;
    changes[4].what = "another device";
    changes[4].run.deviceId = "0b00";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        UploadForm other;
        ASSERT_TRUE(parseUploadForm(sampleBody(change.run), other, reason));
        // first.data comes from the unchanged run parsed above, so it serves as the reference for
        // all five.
        EXPECT_NE(uploadIdentity("alice", first.data), uploadIdentity(change.account, other.data));
    }
}

}  // namespace
}  // namespace brisquel::server
