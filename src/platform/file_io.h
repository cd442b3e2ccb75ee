// Whole files written so that a failure never costs the old file, and read with a bound, so
// that neither a full disk nor a huge or endless input (a 2 GB file, /dev/zero) can hurt a run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace brisquel {

// A stdio file that closes itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes `bytes` to `path` through a temporary file in the same folder, flushed to the disk,
// then renamed over `path`: until the new file is complete the old one stays as it was, and a
// failed write leaves neither a partial file nor the temporary one. A path that names
// something other than a regular file (a terminal, a pipe, /dev/stdout) is written directly.
// False with a reason that names the path and the system's error in `error`.
bool writeFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

// Makes `folder` and every missing folder above it with `mode` (less the umask); folders that
// exist are left as they are. False with a reason naming the folder that could not be made.
bool makeFolders(const std::string& folder, mode_t mode, std::string& error);

// Makes a new, empty file in `folder` (which ends with '/'), private to the user (0600):
// STEM.EXTENSION, else STEM-2.EXTENSION, STEM-3.EXTENSION, ... whichever is free first. No two
// callers get the same file, even at the same moment. Its path in `path`; false with a reason.
bool createNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                   std::string& path, std::string& error);

// Reads at most `limit` bytes of `path`. False with a reason in `error` when the file cannot be
// read or holds more than `limit` bytes (then `out` is left empty: nothing past the limit is
// kept, and nothing more than the limit is read).
bool readFileBounded(const std::string& path, size_t limit, std::string& out, std::string& error);

}  // namespace brisquel
