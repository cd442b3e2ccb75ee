#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brisquel {

std::string programFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "./";
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        }
        // The path filled the buffer and may have been cut: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

std::string dataFolderIn(const std::string& folder) {
    return folder + "data/";
}

namespace {

// Set by the build from the install layout; the path from the program's folder to its data.
#ifndef BRISQUEL_INSTALLED_DATA_RELATIVE
#define BRISQUEL_INSTALLED_DATA_RELATIVE "../share/brisquel/data"
#endif

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string defaultDataFolderFor(const std::string& program) {
    const std::string beside = dataFolderIn(program);
    if (isFolder(beside)) {
        return beside;
    }
    const std::string installed = folderWithSlash(program + BRISQUEL_INSTALLED_DATA_RELATIVE);
    if (isFolder(installed)) {
        return installed;
    }
    return beside;
}

std::string defaultDataFolder() {
    return defaultDataFolderFor(programFolder());
}

std::string stateFolder() {
    // A relative XDG_STATE_HOME is no setting at all, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return folderWithSlash(state) + "brisquel/";
    }
    std::string home;
    if (const char* fromEnvironment = std::getenv("HOME");
        fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        home = fromEnvironment;
    } else if (const struct passwd* account = getpwuid(getuid());
               account != nullptr && account->pw_dir != nullptr) {
        home = account->pw_dir;
    }
    if (home.empty()) {
        return "";
    }
    return folderWithSlash(home) + ".local/state/brisquel/";
}

std::string folderWithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + "/";
}

}  // namespace brisquel
