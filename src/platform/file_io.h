// Whole files written so that a failure never costs the old file, and read with a bound, so
// that neither a full disk nor a huge or endless input (a 2 GB file, /dev/zero) can hurt a run.
#pragma once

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

// Reads at most `limit` bytes of `path`. False with a reason in `error` when the file cannot be
// read or holds more than `limit` bytes (then `out` is left empty: nothing past the limit is
// kept, and nothing more than the limit is read).
bool readFileBounded(const std::string& path, size_t limit, std::string& out, std::string& error);

}  // namespace brisquel
