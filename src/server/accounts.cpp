/*
 * Decides whether a login succeeds, from stored password hashes and recent failures counted per
 * account and per client address. A check first asks the store for the failure counts, then looks
 * up the account and verifies the password, and finally records a failure or clears the account's
 * count. Hashing goes through libsodium, and the number of verifications running at once is
 * capped.
 */
#include "server/accounts.h"

#include <sodium.h>

#include <chrono>
#include <vector>

namespace brisquel::server {
namespace {

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string accountKey(const std::string& name) {
    return "account:" + name;
}

}  // namespace

std::string hashPassword(std::string_view password) {
    // A return of 1 means the library was already started, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw StoreError("libsodium cannot start");
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw StoreError("not enough memory to hash a password");
    }
    // The string carries its own salt and cost limits, so verification needs nothing else stored.
    return hash;
}

bool isValidAccountName(std::string_view name) {
    if (name.empty() || name.size() > 63) {
        return false;
    }
    for (char c : name) {
        // Unsigned, so that UTF-8 bytes pass: 0xC3 as a signed char would be negative and fail the
        // test below.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

LoginChecker::LoginChecker(Store& store, size_t concurrentVerifications, ThrottleRules rules)
    : store_(store),
      slots_(static_cast<std::ptrdiff_t>(concurrentVerifications)),
      rules_(rules),
      secret_(store.databaseSecret()),
      absentHash_(hashPassword("no such account")) {}

bool LoginChecker::verify(const std::string& hash, std::string_view password) {
    // Blocks while every slot is taken, which bounds the memory used by concurrent verifications.
    slots_.acquire();
    int verdict = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size());
    slots_.release();
    return verdict == 0;
}

std::string LoginChecker::addressKey(const std::string& clientAddress) {
    // A keyed hash: the throttle can count an address without the database holding it.
    unsigned char digest[16];
    crypto_generichash(
        digest, sizeof digest, reinterpret_cast<const unsigned char*>(clientAddress.data()),
        clientAddress.size(), reinterpret_cast<const unsigned char*>(secret_.data()),
        secret_.size() < crypto_generichash_KEYBYTES_MAX ? secret_.size()
                                                         : crypto_generichash_KEYBYTES_MAX);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string("address:") + hex;
}

LoginVerdict LoginChecker::check(const std::string& name, std::string_view password,
                                 const std::string& clientAddress, Account& account) {
    const int64_t now = unixNow();
    const int64_t since = now - rules_.windowSeconds;
    const std::string byAccount = accountKey(name);
    const std::string byAddress = addressKey(clientAddress);
    // Tested before the costly hash. A throttled attempt is not recorded, so the block ends as old
    // failures leave the window. With perAccount at 5, five failures in the window block the sixth
    // attempt.
    if (store_.failuresSince(byAccount, since) >= rules_.perAccount ||
        store_.failuresSince(byAddress, since) >= rules_.perAddress) {
        return LoginVerdict::Throttled;
    }
    std::optional<Account> found = store_.findAccount(name);
    // An unknown name costs the same verification as a known one, so timing does not tell
    // which names exist.
    bool matches = verify(found ? found->passwordHash : absentHash_, password);
    if (!found || !matches || password.empty()) {
        store_.recordFailure({byAccount, byAddress}, now, since);
        return LoginVerdict::Refused;
    }
    // The address keeps its failures, so one good login does not reset the count for other names
    // tried from there.
    store_.clearFailures(byAccount);
    account = *found;
    return LoginVerdict::Accepted;
}

}  // namespace brisquel::server
