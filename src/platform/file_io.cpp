/*
 * Writes, creates and reads whole files through raw POSIX calls, returning false with a message
 * that joins the path and the system's error text. Replacing a regular file goes through a sibling
 * temporary: fill it, flush it, then rename it over the target, so the order of those steps
 * carries the guarantee. Each failure saves errno in a local before another call can change it.
 * Partial writes and calls cut short by signals are retried inside the loops, so callers see only
 * a finished result or a failure.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brisquel {
namespace {

std::string systemError(int code) {
    return std::strerror(code);
}

// Loops because write may take only part of the bytes, for example 4096 of 10000; `done` then
// marks where the next call starts. Empty input succeeds without a call.
bool writeAll(int fd, std::string_view bytes, int& code) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 with bytes left sets no errno, so it is reported as a full disk; retrying
        // it could loop forever.
        if (wrote <= 0) {
            code = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The permissions a new file gets from open(): 0666 less the umask.
mode_t newFileMode() {
    // The umask can be read only by setting it, so it is cleared and put straight back. With a
    // umask of 022 the result is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool writeFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    int code = 0;
    // A rename would put a regular file in the place of a device or pipe, so these are opened as
    // they stand, without O_CREAT.
    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + path + " for writing: " + systemError(errno);
            return false;
        }
        const bool ok = writeAll(fd, bytes, code);
        close(fd);
        if (!ok) {
            error = "cannot write " + path + ": " + systemError(code);
        }
        return ok;
    }
    const size_t slash = path.rfind('/');
    // The temporary must share the target's folder because rename cannot cross file systems.
    // "out/run.json" gives the pattern "out/.run.json.XXXXXX"; a bare name gives an empty folder,
    // meaning the current one.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + systemError(errno);
        return false;
    }
    temporary = pattern.data();
    // mkostemp makes the file 0600, so the old file's permission bits, or those of an ordinary new
    // file, are set before the rename exposes it.
    bool ok = fchmod(fd, exists ? (existing.st_mode & 07777) : newFileMode()) == 0 ||
              (code = errno, false);
    ok = ok && writeAll(fd, bytes, code);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    ok = ok && (fsync(fd) == 0 || (code = errno, false));
    // close stands outside the chain so the descriptor is released after a failure too. Its own
    // error counts only when nothing failed earlier, which keeps the first cause in `code`.
    if (close(fd) != 0 && ok) {
        code = errno;
        ok = false;
    }
    ok = ok && (rename(temporary.c_str(), path.c_str()) == 0 || (code = errno, false));
    if (!ok) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + systemError(code) +
                (exists ? " (the old file is kept)" : "");
    }
    return ok;
}

bool makeFolders(const std::string& folder, mode_t mode, std::string& error) {
    std::string path;
    size_t start = 0;
    // Each pass takes a longer prefix, parents first: "a/b//c" tries "a", "a/b", skips "a/b/",
    // then tries "a/b//c". An empty folder makes nothing and succeeds.
    while (start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) {
            slash = folder.size();
        }
        path = folder.substr(0, slash);
        start = slash + 1;
        if (path.empty() || path.back() == '/') {
            continue;  // the root, or a doubled slash
        }
        if (mkdir(path.c_str(), mode) == 0) {
            continue;
        }
        const int code = errno;
        struct stat info {};
        // EEXIST also comes for a plain file of that name, hence the check. stat follows links, so
        // a link to a folder passes; anything else is reported as ENOTDIR.
        if (code == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        error =
            "cannot make the folder " + path + ": " + systemError(code == EEXIST ? ENOTDIR : code);
        return false;
    }
    return true;
}

bool createNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                   std::string& path, std::string& error) {
    constexpr int MostTries = 1000;
    for (int number = 1; number <= MostTries; ++number) {
        path = folder + stem + (number > 1 ? "-" + std::to_string(number) : "") + "." + extension;
        // O_EXCL makes the test for a free name and the creation one step, so a name taken by
        // another process gives EEXIST and the next number is tried.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        const int code = errno;
        if (code != EEXIST) {
            error = "cannot make " + path + ": " + systemError(code);
            return false;
        }
    }
    error = "cannot make a new file in " + folder + ": " + std::to_string(MostTries) +
            " files named " + stem + " are there already";
    path.clear();
    return false;
}

bool readFileBounded(const std::string& path, size_t limit, std::string& out, std::string& error) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + systemError(errno);
        return false;
    }
    struct stat info {};
    // The size check refuses a large regular file before reading it. Other kinds have no
    // dependable size and are left to the loop's own count.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
        close(fd);
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    // Reading one byte past the limit tells a file that grows, or a device without end, apart.
    std::string text;
    char buffer[65536];
    for (;;) {
        // `text` never exceeds `limit` here, so at least one byte is requested and a read of 0
        // really means the end. With a limit of 10 the first read asks for 11 bytes; getting all
        // 11 refuses the file.
        const size_t want = std::min(sizeof buffer, limit + 1 - text.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int code = errno;
            close(fd);
            error = "cannot read " + path + ": " + systemError(code);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > limit) {
            close(fd);
            error = path + " is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    close(fd);
    out = std::move(text);
    return true;
}

}  // namespace brisquel
