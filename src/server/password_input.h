// The password of `user add`: the first line of a file, or typed at the terminal without echo
// (twice, to catch a typing error). Never from the command line. False with the reason in
// `error` and the exit status it calls for in `exitStatus`: EXIT_BAD_ARGUMENTS, EXIT_CANCELLED
// for Ctrl-D at the prompt, 128 + the signal that ended the prompt.
#pragma once

#include <string>

namespace brisquel::server {

bool readNewPassword(const std::string& passwordFile, std::string& password, std::string& error,
                     int* exitStatus = nullptr);

}  // namespace brisquel::server
