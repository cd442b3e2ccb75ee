/*
 * Fills a results store with fixed, easily told apart values plus the few that a SampleRun sets,
 * and turns it into an upload body. sampleBody calls sampleStore, adds a made-up device and the
 * login, and hands all three to the client's body builder.
 */
#include "server/sample_upload.h"

#include "upload/device_info.h"
#include "upload/form_body.h"
#include "upload/upload.h"

namespace brisquel::testing {

ResultsStore sampleStore(const SampleRun& run) {
    ResultsStore store;
    store.glStrings = {"Mesa", run.renderer, "OpenGL ES-CM 1.1", "GL_OES_a GL_OES_b"};
    store.eglStrings = {"Mesa Project", "1.5", "EGL_KHR_a"};
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        // One entry is negative so that a sign has to survive the trip; the others differ by
        // index, for example 8 at index 0 and 13 at index 5.
        store.glIntegers[static_cast<size_t>(i)] = i == 4 ? -1 : 8 + i;
    }
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        store.glRangeFirst[static_cast<size_t>(i)] = 1;
        store.glRangeSecond[static_cast<size_t>(i)] = 100 + i;
    }
    for (int c = 0; c < 3; ++c) {
        EglConfigRecord record{};
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            // The value tells both indexes: attribute 3 of the third record is 203.
            record[static_cast<size_t>(a)] = c * 100 + a;
        }
        store.configs.push_back(record);
    }
    // Must match the number of records the loop above adds.
    store.configCount = 3;
    store.selectedConfig = 1;
    store.screenWidth = run.width;
    store.screenHeight = run.height;
    for (const auto& [id, kind, value] : run.results) {
        appendResult(store, makeResult(id, kind, 0, 0, 1000, value));
    }
    return store;
}

std::string sampleBody(const SampleRun& run) {
    DeviceInfo device;
    device.deviceId = run.deviceId;
    device.deviceName = "Board maker model";
    device.platformName = "Debian GNU/Linux 12 (bookworm)";
    device.cpuCoreName = "x86_64";
    device.cpuName = "Test CPU";
    device.cpuVendor = "Test vendor";
    device.cpuClockMhz = 2000;
    device.osMajorVersion = 6;
    device.osMinorVersion = 1;
    device.totalMemory = 8ull << 30;
    device.freeMemory = run.freeMemory;
    device.pageSize = 4096;
    device.processorCount = 4;
    device.colorBits = 24;
    LoginFields login;
    login.userName = run.user;
    login.password = SecretText(run.password);
    login.deviceName = run.deviceName;
    // The view is copied into a string before the temporary body it looks into is destroyed at the
    // end of this statement.
    return std::string(buildUploadBody(sampleStore(run), device, login).view());
}

}  // namespace brisquel::testing
