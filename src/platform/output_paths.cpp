/*
 * Tests output destinations by really opening or creating something, so a refusal carries the
 * system's own reason. An existing path is opened for writing; a new one is judged by its parent
 * folder. For a new file, as for a picture folder, the last word comes from a probe file that is
 * made and removed.
 */
#include "platform/output_paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brisquel {
namespace {

// Whether a new file can be made in the folder: made and removed again, which is the only
// answer that holds for every user (root included) and every kind of file system.
bool folderTakesFiles(const std::string& folder, std::string& reason) {
    // mkstemp rewrites the X's in place, so the string must be modifiable; unlink then needs the
    // resulting name.
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.brisquel-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace

bool checkOutputFile(const std::string& option, const std::string& path, std::string& error) {
    if (path == STDOUT_PATH) {
        return true;
    }
    if (path.empty()) {
        error = option + " needs a file name (or - for stdout)";
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = option + " " + path + " is a folder; give a file name, e.g. " + path +
                    (path.back() == '/' ? "" : "/") + "run.json";
            return false;
        }
        // An existing file is opened as the report will be, without changing it.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Without O_NONBLOCK the open above would wait for a reader when the path is a FIFO.
        if (fd < 0) {
            error = "cannot write " + option + " " + path + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
        return true;
    }
    // These two go on to the folder checks, which explain them better: for "a.txt/run.json" with
    // a.txt a plain file, stat gives ENOTDIR and the message becomes "a.txt is not a folder".
    if (errno != ENOENT && errno != ENOTDIR) {
        error = "cannot write " + option + " " + path + ": " + std::strerror(errno);
        return false;
    }
    // "out/run.json" gives "out"; a bare "run.json" gives an empty folder, which skips both folder
    // checks and is probed as ".".
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat folderInfo {};
    if (!folder.empty() && stat(folder.c_str(), &folderInfo) != 0) {
        error =
            "cannot write " + option + " " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (!folder.empty() && !S_ISDIR(folderInfo.st_mode)) {
        error = "cannot write " + option + " " + path + ": " + folder + " is not a folder";
        return false;
    }
    std::string reason;
    if (!folderTakesFiles(folder, reason)) {
        error = "cannot write " + option + " " + path + ": the folder " +
                (folder.empty() ? std::string(".") : folder) + " takes no new file (" + reason +
                ")";
        return false;
    }
    return true;
}

bool prepareOutputFolder(const std::string& option, const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = option + " needs a folder name";
        return false;
    }
    std::error_code code;
    // Missing parents are made too, and a folder already there is no error. With `code` passed,
    // failures are reported in it instead of thrown.
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot create the " + option + " folder " + folder + ": " + code.message();
        return false;
    }
    std::string reason;
    if (!folderTakesFiles(folder, reason)) {
        error = "cannot write into the " + option + " folder " + folder + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace brisquel
