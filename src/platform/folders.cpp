#include "platform/folders.h"

#include <unistd.h>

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

std::string folderWithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + "/";
}

}  // namespace brisquel
