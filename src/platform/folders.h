// Where the program lives: the folder of its own file (from /proc/self/exe) and the data folder
// beside it that holds the scene files and textures.
#pragma once

#include <string>

namespace brisquel {

// The folder of the running program, ending with '/'; "./" if it cannot be learned.
std::string programFolder();

// `folder` followed by "data/".
std::string dataFolderIn(const std::string& folder);

// A folder given on the command line as a prefix for file names: ends with exactly one '/'
// added when missing.
std::string folderWithSlash(const std::string& folder);

}  // namespace brisquel
