// Text that goes into an HTML page: escaping of everything that comes from a driver, a file or
// a user, and base64 for embedded pictures. No dependencies.
#pragma once

#include <string>
#include <string_view>

namespace brisquel {

// The text made safe for element content and quoted attribute values: & < > " ' become
// character references, bytes that are not valid UTF-8 and control characters other than
// tab and line break become U+FFFD, so no driver string can open a tag or end an attribute.
std::string htmlEscape(std::string_view text);

// Standard base64 (RFC 4648) with padding, for data: URLs.
std::string base64Encode(std::string_view bytes);

}  // namespace brisquel
