// Accounts: argon2id password hashes (libsodium), verified in constant time with a bounded
// number of verifications at once (each takes tens of MiB and about 0.1 s), and the login
// throttle, kept in the database so that every server process on it shares the count.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

#include "server/store.h"

namespace brisquel::server {

// The argon2id hash of a password in libsodium's string form. Throws StoreError when the
// machine has not the memory for it.
std::string hashPassword(std::string_view password);

// Account names: 1 to 63 bytes of UTF-8 text without control characters or ':'.
bool isValidAccountName(std::string_view name);

enum class LoginVerdict { Accepted, Refused, Throttled };

struct ThrottleRules {
    int64_t windowSeconds = 15 * 60;  // failures older than this are forgotten
    int64_t perAccount = 5;           // failures that stop an account's logins
    int64_t perAddress = 20;          // failures that stop a client address's logins
};

class LoginChecker {
  public:
    LoginChecker(Store& store, size_t concurrentVerifications, ThrottleRules rules = {});

    // Checks name and password; a throttled login is refused before its password is checked.
    // `account` receives the account when accepted.
    LoginVerdict check(const std::string& name, std::string_view password,
                       const std::string& clientAddress, Account& account);

    const ThrottleRules& rules() const { return rules_; }

  private:
    bool verify(const std::string& hash, std::string_view password);
    std::string addressKey(const std::string& clientAddress);

    Store& store_;
    std::counting_semaphore<> slots_;
    ThrottleRules rules_;
    std::string secret_;
    std::string absentHash_;  // verified against when the account does not exist
};

}  // namespace brisquel::server
