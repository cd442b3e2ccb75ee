// Where a command writes what it makes, checked before anything starts so that a long run is
// never lost to a typo at its end: a file (every report format's --json FILE, --csv FILE, ...)
// and a folder of pictures (--screenshot DIR).
#pragma once

#include <string>

namespace brisquel {

// An output goes to stdout instead of a file when its path is this.
inline constexpr const char* STDOUT_PATH = "-";

// Whether `path`, given to `option` ("--json"), can take the output: "-" (stdout), a file that
// can be written, or a new file in a folder that takes new files. False with a message naming
// the option and the path otherwise (a folder, a missing folder, no permission, ...).
bool checkOutputFile(const std::string& option, const std::string& path, std::string& error);

// Makes the folder given to `option` when missing; it must then take new files. False with a
// message otherwise.
bool prepareOutputFolder(const std::string& option, const std::string& folder, std::string& error);

}  // namespace brisquel
