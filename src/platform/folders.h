// Where the program lives: the folder of its own file (from /proc/self/exe) and the data folder
// beside it that holds the scene files and textures.
#pragma once

#include <string>

namespace brisquel {

// The folder of the running program, ending with '/'; "./" if it cannot be learned.
std::string programFolder();

// `folder` followed by "data/".
std::string dataFolderIn(const std::string& folder);

// Where the scene files and textures are when --data does not say: data/ beside the program in
// a build tree, else the installed data folder relative to the program (../share/brisquel/data/
// for bin/brisquel), else data/ beside the program again, so that messages name that place.
std::string defaultDataFolder();
// The same choice for a given program folder (ending with '/').
std::string defaultDataFolderFor(const std::string& program);

// Where the program keeps what must outlast a start (a run that could not be sent):
// $XDG_STATE_HOME/brisquel/ when that is an absolute path, else ~/.local/state/brisquel/ (HOME,
// else the account's home folder), ending with '/'. Not made here. Empty when no home is known.
std::string stateFolder();

// A folder given on the command line as a prefix for file names: ends with exactly one '/'
// added when missing.
std::string folderWithSlash(const std::string& folder);

}  // namespace brisquel
