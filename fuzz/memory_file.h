// The fuzzer's bytes as a file, for readers that take a path: an in-memory file reached through
// /proc/self/fd, closed when the MemoryFile goes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brisquel {

class MemoryFile {
  public:
    MemoryFile(const char* name, const uint8_t* data, size_t size) : fd_(memfd_create(name, 0)) {
        size_t written = 0;
        while (fd_ >= 0 && written < size) {
            const ssize_t n = write(fd_, data + written, size - written);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
            } else {
                written += static_cast<size_t>(n);
            }
        }
        if (fd_ >= 0) {
            path_ = "/proc/self/fd/" + std::to_string(fd_);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Empty when the file could not be made.
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

}  // namespace brisquel
