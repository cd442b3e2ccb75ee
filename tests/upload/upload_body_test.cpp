// The upload body as a standard form parser on a real server recovers it: every field in
// order, values with form syntax and non-ASCII intact, left-out fields, the headers.
#include <gtest/gtest.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "core/results_store.h"
#include "upload/form_server.h"
#include "upload/upload.h"

namespace brisquel {
namespace {

using testing::FormServer;
using testing::recordedField;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Posts a fixed set of results, device data and login fields through postResults to a local
// FormServer and checks what that server's parser recovered. The sample builders supply the input,
// and expectedFields spells out by hand the names, values and order that must arrive. The tests
// compare the two through receivedFields, recordedField and header, which read the JSON record the
// server keeps of each request. A server is started for each post, so one recorded request is the
// rule and its record can be taken by index 0.
std::unique_ptr<TestResult> result(int32_t id, int32_t kind, int32_t code, int32_t value) {
    auto record = std::make_unique<TestResult>();
    record->testId = id;
    record->kind = kind;
    record->errorCode = code;
    record->durationMs = 10000;
    record->value = value;
    return record;
}

// The numbers are chosen so that a shifted or swapped value shows up: GL integer i holds i + 1,
// and attribute a of configuration c holds (c + 1) * 100 + a. The -1 entries and the skipped
// result sit between ordinary ones, so leaving them out must not disturb their neighbours.
ResultsStore sampleStore() {
    ResultsStore store;
    store.glStrings = {"Vendor & Co", "Renderer=fast+good", "OpenGL ES-CM 1.1 100%",
                       "GL_OES_a GL_OES_b"};
    store.eglStrings = {"Mesa Project", "1.4", "EGL_KHR_a EGL_MESA_b"};
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store.glIntegers[static_cast<size_t>(i)] = i + 1;
    }
    store.glIntegers[9] = -1;   // GL_MAX_PALETTE_MATRICES_OES
    store.glIntegers[14] = -1;  // GL_MAX_VERTEX_UNITS_OES
    // The two arrays are the lower and upper ends of five pairs, and each end is left out on its
    // own. Pair 1 is -1 and 20, so just its maximum is sent; pair 2 is 3 and -1, so just its
    // minimum.
    store.glRangeFirst = {1, -1, 3, 4, 5};
    store.glRangeSecond = {10, 20, -1, 40, 50};
    store.configCount = 2;
    for (int c = 0; c < 2; ++c) {
        EglConfigRecord record{};
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            record[static_cast<size_t>(a)] = (c + 1) * 100 + a;
        }
        store.configs.push_back(record);
    }
    // Inside a configuration -1 is an ordinary value: it must appear in the text, because dropping
    // it would shift the attributes after it.
    store.configs[1][2] = -1;
    store.selectedConfig = 1;
    store.results[0] = result(100, RESULT_FRAMES_IN_TIME, 0, 300);
    store.results[1] = result(403, RESULT_FAILED, 4, 0);
    store.results[2] = result(500, RESULT_SKIPPED, 0, 0);
    store.results[3] = result(USER_SCENE_FIRST_ID, RESULT_FRAMES_IN_TIME, 0, 123);  // --scene
    store.resultCount = 4;
    store.screenWidth = 480;
    store.screenHeight = 640;
    return store;
}

// Mixes form syntax, multi-byte UTF-8 and large numbers. The name holds a three-byte character and
// is also what the User-Agent header must carry.
DeviceInfo sampleDevice() {
    DeviceInfo device;
    device.deviceId = "0aff";
    device.deviceName = "Board \xe6\x9d\xb1 1";
    device.platformName = "Debian GNU/Linux 12 (bookworm)";
    device.cpuCoreName = "Cortex-A72";
    device.cpuName = "Fancy & Co = CPU + 100% \xc3\xbc";
    device.cpuVendor = "ARM";
    device.cpuInstructionSet = 0;
    device.cpuClockMhz = 1800;
    device.osMajorVersion = 6;
    device.osMinorVersion = 1;
    device.osBuildNumber = 73;
    device.osPlatformId = 0;
    device.totalMemory = 17179869184ULL;  // 16 GiB: more than 32 bits hold
    // Cut to 32 bits this would arrive as 705032704, and the total above as 0.
    device.freeMemory = 5000000000ULL;
    device.processorArchitecture = 12;
    device.pageSize = 4096;
    device.processorCount = 4;
    device.processorType = 0;
    // Unlike a GL integer of -1, this one is sent, as the text -1.
    device.colors = -1;
    device.colorBits = 24;
    return device;
}

// The user name holds the characters with a meaning in a form body: & and = separate, + stands for
// a blank and % starts an escape. The two blanks in the device name would reveal any collapsing of
// white space.
LoginFields sampleLogin() {
    LoginFields login;
    login.userName = "a&b=c+d%e f";
    login.password = SecretText("p@ss w\xc3\xb6rd&=+%");
    login.deviceName = "my  device \xc3\xbc";
    return login;
}

// The fields of sampleStore/sampleDevice/sampleLogin, in the order the server expects.
Fields expectedFields() {
    // The list is written out rather than computed from the samples, so a wrong name or order in
    // the upload cannot hide in the test as well. The gaps in the GL integers, 9 to 11 and 14 to
    // 16, are the entries at index 9 and 14 that were set to -1.
    Fields fields = {
        {"movie", "a&b=c+d%e f"},
        {"cinema", "p@ss w\xc3\xb6rd&=+%"},
        {"BRQPD_DEVICE_NAME_USER", "my  device \xc3\xbc"},
        {"BRQPD_CPU_ARCH_ID", "12"},
        {"BRQPD_CPU_CLOCK", "1800"},
        {"BRQPD_CPU_CORE_NAME", "Cortex-A72"},
        {"BRQPD_CPU_INSTRUCTION_SET", "0"},
        {"BRQPD_CPU_NAME", "Fancy & Co = CPU + 100% \xc3\xbc"},
        {"BRQPD_CPU_TYPE_ID", "0"},
        {"BRQPD_CPU_VENDOR_NAME", "ARM"},
        {"BRQPD_DEVICE_NAME", "Board \xe6\x9d\xb1 1"},
        {"BRQPD_DEVICE_ID", "0aff"},
        {"BRQPD_FREE_MEMORY", "5000000000"},
        {"BRQPD_MEM_PAGE_SIZE", "4096"},
        {"BRQPD_NUM_CPUS", "4"},
        {"BRQPD_OS", "Linux"},
        {"BRQPD_OS_BUILD", "73"},
        {"BRQPD_OS_MAJOR_VERSION", "6"},
        {"BRQPD_OS_MINOR_VERSION", "1"},
        {"BRQPD_OS_PLATFORM_ID", "0"},
        {"BRQPD_PLATFORM_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"BRQPD_SYSTEM_COLOR_BITS", "24"},
        {"BRQPD_SYSTEM_COLORS", "-1"},
        {"BRQPD_TOTAL_MEMORY", "17179869184"},
        {"GL_VENDOR", "Vendor & Co"},
        {"GL_RENDERER", "Renderer=fast+good"},
        {"GL_VERSION", "OpenGL ES-CM 1.1 100%"},
        {"GL_EXTENSIONS", "GL_OES_a GL_OES_b"},
        {"GL_ALPHA_BITS", "1"},
        {"GL_BLUE_BITS", "2"},
        {"GL_DEPTH_BITS", "3"},
        {"GL_GREEN_BITS", "4"},
        {"GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES", "5"},
        {"GL_IMPLEMENTATION_COLOR_READ_TYPE_OES", "6"},
        {"GL_MAX_CLIP_PLANES", "7"},
        {"GL_MAX_LIGHTS", "8"},
        {"GL_MAX_MODELVIEW_STACK_DEPTH", "9"},
        {"GL_MAX_PROJECTION_STACK_DEPTH", "11"},
        {"GL_MAX_TEXTURE_SIZE", "12"},
        {"GL_MAX_TEXTURE_STACK_DEPTH", "13"},
        {"GL_MAX_TEXTURE_UNITS", "14"},
        {"GL_NUM_COMPRESSED_TEXTURE_FORMATS", "16"},
        {"GL_RED_BITS", "17"},
        {"GL_STENCIL_BITS", "18"},
        {"GL_SUBPIXEL_BITS", "19"},
        {"GL_ALIASED_POINT_SIZE_MIN", "1"},
        {"GL_ALIASED_POINT_SIZE_MAX", "10"},
        {"GL_ALIASED_LINE_WIDTH_MAX", "20"},
        {"GL_SMOOTH_LINE_WIDTH_MIN", "3"},
        {"GL_SMOOTH_POINT_SIZE_MIN", "4"},
        {"GL_SMOOTH_POINT_SIZE_MAX", "40"},
        {"GL_MAX_VIEWPORT_WIDTH", "5"},
        {"GL_MAX_VIEWPORT_HEIGHT", "50"},
        {"EGL_VENDOR", "Mesa Project"},
        {"EGL_VERSION", "1.4"},
        {"EGL_EXTENSIONS", "EGL_KHR_a EGL_MESA_b"},
    };
    std::string first;
    std::string second;
    // Each number is followed by a blank, the last one too, so the first configuration reads "100
    // 101 102 " and so on before its semicolon.
    for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
        first += std::to_string(100 + a) + " ";
        second += (a == 2 ? std::string("-1") : std::to_string(200 + a)) + " ";
    }
    // The list ends each configuration with "; ", while the selected one, index 1 and so the
    // second, ends with a bare semicolon.
    fields.emplace_back("EGL_CONFIGS", first + "; " + second + "; ");
    fields.emplace_back("EGL_SELECTED_CONFIG", second + ";");
    fields.emplace_back("BRQ_SCREEN_SIZE", "480 x 640");
    // Error code, a number for the kind of result, value, and a closing 0: the frames result with
    // value 300 gives 0;7;300;0, and the failed test with error code 4 gives 4;1;0;0. The duration
    // of 10000 ms does not appear.
    fields.emplace_back("BRQ_TEST100", "0;7;300;0");
    fields.emplace_back("BRQ_TEST403", "4;1;0;0");
    fields.emplace_back("BRQ_VERSION", "1.01");
    return fields;
}

UploadSettings settingsFor(const FormServer& server) {
    UploadSettings settings;
    settings.serverUrl = server.url();
    settings.connectTimeoutMs = 5000;
    settings.totalTimeoutMs = 10000;
    return settings;
}

// The server records the fields as an array of name and value pairs, so order and repeated names
// stay visible. A missing key makes at() throw, which fails the test.
Fields receivedFields(const nlohmann::json& request) {
    Fields fields;
    for (const nlohmann::json& field : request.at("fields")) {
        fields.emplace_back(field.at(0).get<std::string>(), field.at(1).get<std::string>());
    }
    return fields;
}

// Header names are compared without regard to case, as HTTP defines them. The first match wins,
// and the marker text keeps a missing header apart from one with an empty value.
std::string header(const nlohmann::json& request, const std::string& name) {
    for (const nlohmann::json& entry : request.at("headers")) {
        std::string key = entry.at(0).get<std::string>();
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return entry.at(1).get<std::string>();
        }
    }
    return "<absent>";
}

TEST(UploadBody, ServerParserRecoversEveryFieldInOrder) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    ResultsStore store = sampleStore();
    UploadOutcome outcome = postResults(store, sampleDevice(), sampleLogin(), settingsFor(server));
    EXPECT_EQ(outcome.verdict, UploadVerdict::Accepted);

    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    Fields received = receivedFields(requests[0]);
    Fields expected = expectedFields();
    // Equal sizes must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i], expected[i]) << "field " << i;
    }
    // Left out: GL integers of -1, a pair value of -1, the skipped test 500 and the user's own
    // scene, which the server's catalogue does not know.
    for (const char* absent :
         {"GL_MAX_PALETTE_MATRICES_OES", "GL_MAX_VERTEX_UNITS_OES", "GL_ALIASED_LINE_WIDTH_MIN",
          "GL_SMOOTH_LINE_WIDTH_MAX", "BRQ_TEST500", "BRQ_TEST950"}) {
        EXPECT_EQ(recordedField(requests[0], absent), nullptr) << absent;
    }
    // Parsers may drop empty pairs without a word, so stray separators are looked for in the raw
    // body: no & after the last field, and no && where a field was left out.
    std::string raw = requests[0].at("raw").get<std::string>();
    EXPECT_TRUE(raw.ends_with("&BRQ_VERSION=1.01")) << raw.substr(raw.size() - 40);
    EXPECT_EQ(raw.find("&&"), std::string::npos);
}

TEST(UploadBody, RequestLineAndHeaders) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    ResultsStore store = sampleStore();
    postResults(store, sampleDevice(), sampleLogin(), settingsFor(server));
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const nlohmann::json& request = requests[0];
    EXPECT_EQ(request.at("method"), "POST");
    EXPECT_EQ(request.at("path"), "/glupload.jsp");
    EXPECT_EQ(header(request, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header(request, "Accept"), "*/*");
    EXPECT_EQ(header(request, "User-Agent"), sampleDevice().deviceName);
    // With this header a client holds back the body until the server tells it to go on.
    EXPECT_EQ(header(request, "Expect"), "<absent>");
    // The length counts the bytes of the encoded body, after the escapes have made it longer than
    // the plain values.
    EXPECT_EQ(header(request, "Content-Length"),
              std::to_string(request.at("raw").get<std::string>().size()));
}

TEST(UploadBody, EdgeTextsOfTheSystemSurviveTheForm) {
    struct Case {
        const char* what;
        std::string text;
        std::string sent;  // what the server must recover
    };
    // 200 characters make 400 bytes. A cut at 255 would fall inside the 128th character, which
    // fills bytes 255 and 256, so 127 whole characters or 254 bytes remain.
    std::string longName;
    for (int i = 0; i < 200; ++i) {
        longName += "\xc3\xbc";  // two bytes each
    }
    // The percent signs must themselves be escaped: %20 in the text has to travel as %2520, or the
    // server would read a blank. A line break has to come back as the single \n it was.
    const Case cases[] = {
        {"empty", "", ""},
        {"blanks only", "   ", "   "},
        {"form syntax", "a=b&c=d+e%20f", "a=b&c=d+e%20f"},
        {"percent at the end", "100%", "100%"},
        {"line break and tab", "one\ntwo\tthree", "one\ntwo\tthree"},
        {"four-byte character", "\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 smile"},
        // 255 bytes at most, never half a character.
        {"long non-ASCII", longName, longName.substr(0, 254)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the count of recorded requests at one.
        FormServer server;
        ASSERT_TRUE(server.ok());
        ResultsStore store = sampleStore();
        DeviceInfo device = sampleDevice();
        device.platformName = c.text;
        postResults(store, device, sampleLogin(), settingsFor(server));
        std::vector<nlohmann::json> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const nlohmann::json* value = recordedField(requests[0], "BRQPD_PLATFORM_NAME");
        // The empty text must still arrive as a field with an empty value, so a missing field is a
        // failure here too.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->get<std::string>(), c.sent);
    }
}

TEST(UploadBody, NoConfigurationsAndNoResults) {
    FormServer server;
    ASSERT_TRUE(server.ok());
    ResultsStore store = sampleStore();
    store.configs.clear();
    store.configCount = 0;
    // Index 1 of the sample would point past the emptied list.
    store.selectedConfig = 0;
    // The slots and resultCount are cleared together, so the count does not promise results that
    // are gone.
    for (auto& slot : store.results) {
        slot.reset();
    }
    store.resultCount = 0;
    postResults(store, sampleDevice(), sampleLogin(), settingsFor(server));
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    Fields received = receivedFields(requests[0]);
    // Guards the step back of four from the end.
    ASSERT_GE(received.size(), 4u);
    Fields tail(received.end() - 4, received.end());
    // Both configuration fields are still sent: the list becomes empty and the selected one
    // shrinks to its closing semicolon. With no results the version follows straight after the
    // screen size.
    Fields expected = {{"EGL_CONFIGS", ""},
                       {"EGL_SELECTED_CONFIG", ";"},
                       {"BRQ_SCREEN_SIZE", "480 x 640"},
                       {"BRQ_VERSION", "1.01"}};
    EXPECT_EQ(tail, expected);
}

}  // namespace
}  // namespace brisquel
