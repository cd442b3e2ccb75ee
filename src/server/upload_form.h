// The upload form as the client sends it to POST /glupload.jsp: parsed with Boost.URL's
// application/x-www-form-urlencoded reader, then checked field by field. A refusal carries the
// short reason the client shows. Depends on the catalogue for the known test ids.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store_labels.h"

namespace brisquel::server {

using FormField = std::pair<std::string, std::string>;
using EglConfigValues = std::array<int32_t, EGL_ATTRIBUTE_COUNT>;

struct UploadResultRow {
    int32_t testId = 0;
    int32_t errorCode = 0;
    int32_t kind = 0;
    int32_t value = 0;
    int32_t reserved = 0;
};

// Everything an upload says, typed; `fields` keeps every field but the password as it was
// decoded, in the order sent, so that fields a later client adds are stored too.
struct UploadData {
    std::string userName;
    std::string deviceName;  // as typed into the login
    std::string deviceId;
    std::array<std::string, GL_STRING_COUNT> glStrings;
    std::array<std::string, EGL_STRING_COUNT> eglStrings;
    std::vector<EglConfigValues> configs;
    std::optional<EglConfigValues> selectedConfig;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    std::string version;
    std::vector<UploadResultRow> results;  // in the order sent
    std::vector<FormField> fields;
};

struct UploadForm {
    UploadData data;
    std::string password;  // wiped by the caller once checked
    std::string rawForm;   // the body as sent, without the password field
};

// Whether `name` is a GL limit's label or one of a GL pair's: the form's GL integer fields.
bool isGlIntegerLabel(std::string_view name);

// Parses and checks a form body. False with the reason in `reason` ("missing field movie", ...).
bool parseUploadForm(std::string_view body, UploadForm& form, std::string& reason);

// Types the fields of a stored upload again (the same checks as at upload time).
bool uploadDataFromFields(const std::vector<FormField>& fields, UploadData& data,
                          std::string& reason);

// The run's identity: a SHA-256 (hex) over the account, the device id, the screen size, the
// driver facts and the results, not over what changes between two sends of one run (free
// memory, the typed device name, the client version).
std::string uploadIdentity(const std::string& account, const UploadData& data);

// The integer device facts sent as BRQPD_ fields.
bool isIntegerDeviceFact(std::string_view name);

}  // namespace brisquel::server
