// One running copy per user: a Unix socket in the abstract namespace named after the user id.
// The kernel drops the name when the holder exits in any way, and nothing is left on disk.
#pragma once

#include <string>

namespace brisquel {

class SingleInstanceLock {
  public:
    // The name the main window uses for the current user's session (its XDG_RUNTIME_DIR, else
    // the user id).
    static std::string nameForCurrentUser();

    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another holder has the name (or the socket could not be made; `busy` tells
    // which).
    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }

  private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace brisquel
