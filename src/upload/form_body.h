// The request body of an upload: name=value fields joined by "&", names and values encoded
// as application/x-www-form-urlencoded (UTF-8, space as "+"), in the server's field order.
#pragma once

#include <cstdint>
#include <string_view>

#include "upload/secret_text.h"

namespace brisquel {

struct DeviceInfo;
struct LoginFields;
struct ResultsStore;

// The version the server is told, last field of every body.
inline constexpr const char* BRQ_VERSION_TEXT = "1.01";

// Appends `text` encoded; letters, digits and "*-._" stay, space becomes "+", every other
// byte "%XX".
void formEncode(SecretText& out, std::string_view text);

// Appends "name=value", preceded by "&" unless the body is empty.
void appendField(SecretText& body, std::string_view name, std::string_view value);
void appendField(SecretText& body, std::string_view name, int64_t value);

// The whole body in field order. Texts that come from the login or the device facts are cut
// to 255 bytes (at a character boundary).
SecretText buildUploadBody(const ResultsStore& store, const DeviceInfo& device,
                           const LoginFields& login);

}  // namespace brisquel
