// The password of `user add`: the first line of a file, or typed at the terminal without echo
// (twice, to catch a typing error). Never from the command line.
#pragma once

#include <string>

namespace brisquel::server {

bool readNewPassword(const std::string& passwordFile, std::string& password, std::string& error);

}  // namespace brisquel::server
