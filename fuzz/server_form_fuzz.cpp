// The results server's reading of an upload body: the form parser and every field check. What
// is accepted must type again from its stored fields to the same data, and its identity and
// raw form must be computable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/upload_form.h"

using namespace brisquel::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    UploadForm form;
    std::string reason;
    if (!parseUploadForm(body, form, reason)) {
        if (reason.empty()) {
            std::abort();  // every refusal says why
        }
        return 0;
    }
    UploadData again;
    if (!uploadDataFromFields(form.data.fields, again, reason) ||
        again.fields != form.data.fields || again.results.size() != form.data.results.size() ||
        again.configs != form.data.configs || again.screenWidth != form.data.screenWidth) {
        std::abort();  // a stored upload must read back as it was accepted
    }
    if (uploadIdentity(form.data.userName, form.data).size() != 64 ||
        form.rawForm.starts_with("cinema=") || form.rawForm.find("&cinema=") != std::string::npos) {
        std::abort();
    }
    return 0;
}
