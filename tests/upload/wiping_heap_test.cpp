// The heap functions handed to libcurl and OpenSSL: they behave as malloc's do for every case
// the libraries use (a reallocation keeps the bytes, whichever way it goes), and both libraries
// take them. That the freed bytes are really gone is shown by the core dump test.
#include "upload/wiping_heap.h"

#include "upload/system_facts.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <cstring>
#include <string>

namespace brisquel {
namespace {

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    return bytes;
}

TEST(WipingHeap, ReallocationKeepsTheBytesItHolds) {
    struct Case {
        size_t from;
        size_t to;
    };
    const Case cases[] = {
        {1, 2},          {24, 25},        {100, 50},      {100, 100}, {1000, 70000},
        {70000, 200000}, {200000, 10},    {4096, 4097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const std::string bytes = pattern(c.from);
        void* block = wipingMalloc(c.from);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, bytes.data(), c.from);
        void* moved = wipingRealloc(block, c.to);
        ASSERT_NE(moved, nullptr);
        const size_t kept = std::min(c.from, c.to);
        EXPECT_EQ(std::string(static_cast<char*>(moved), kept), bytes.substr(0, kept));
        EXPECT_GE(malloc_usable_size(moved), c.to);
        if (c.to <= c.from) {
            EXPECT_EQ(moved, block) << "a block that shrinks stays where it is";
        }
        // The whole new block is usable.
        std::memset(moved, 'z', c.to);
        wipingFree(moved);
    }
}

TEST(WipingHeap, EdgeCasesBehaveAsMallocs) {
    void* fresh = wipingRealloc(nullptr, 32);
    ASSERT_NE(fresh, nullptr);
    EXPECT_GE(malloc_usable_size(fresh), 32u);
    EXPECT_EQ(wipingRealloc(fresh, 0), nullptr) << "size 0 frees the block";
    wipingFree(nullptr);

    auto* zeroes = static_cast<unsigned char*>(wipingCalloc(300, 7));
    ASSERT_NE(zeroes, nullptr);
    for (size_t i = 0; i < 2100; ++i) {
        ASSERT_EQ(zeroes[i], 0) << i;
    }
    wipingFree(zeroes);

    for (const char* text : {"", "x", "movie=a&cinema=b"}) {
        char* copy = wipingStrdup(text);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, text);
        EXPECT_NE(copy, text);
        wipingFree(copy);
    }
}

TEST(WipingHeap, BothLibrariesTakeTheFunctions) {
    // The first use of OpenSSL in this process is the one the call makes.
    const WipingHeapHooks& hooks = startWipingHttpLibraries();
    EXPECT_TRUE(hooks.tls) << "OpenSSL refused the heap functions";
    EXPECT_TRUE(hooks.http) << "libcurl did not start with the heap functions";
    EXPECT_EQ(&startWipingHttpLibraries(), &hooks);

    CRYPTO_malloc_fn mallocFn = nullptr;
    CRYPTO_realloc_fn reallocFn = nullptr;
    CRYPTO_free_fn freeFn = nullptr;
    CRYPTO_get_mem_functions(&mallocFn, &reallocFn, &freeFn);
    EXPECT_NE(mallocFn, &CRYPTO_malloc);
    EXPECT_NE(reallocFn, &CRYPTO_realloc);
    EXPECT_NE(freeFn, &CRYPTO_free);

    // OpenSSL's own conventions hold through them: nothing for 0 bytes, realloc of null.
    EXPECT_EQ(OPENSSL_malloc(0), nullptr);
    void* block = OPENSSL_realloc(nullptr, 64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 'p', 64);
    block = OPENSSL_realloc(block, 5000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<char*>(block)[63], 'p');
    OPENSSL_free(block);
}

// The device identifier is an HMAC made with OpenSSL, and the device facts may be read before
// any upload (a report names the device): that must not keep OpenSSL from taking the heap.
TEST(WipingHeap, TheDeviceIdentifierDoesNotStartOpenSslFirst) {
    EXPECT_EQ(deviceIdFromMachineId("0123456789abcdef0123456789abcdef\n").size(), 64u);
    EXPECT_TRUE(startWipingHttpLibraries().tls);
}

}  // namespace
}  // namespace brisquel
