#include "upload/wiping_heap.h"

#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/log.h"

namespace brisquel {
namespace {

// OpenSSL passes the caller's source position along; it is of no use here.
void* tlsMalloc(size_t size, const char*, int) {
    // As OpenSSL's own: nothing for an empty request.
    return size == 0 ? nullptr : wipingMalloc(size);
}

void* tlsRealloc(void* block, size_t size, const char*, int) {
    return wipingRealloc(block, size);
}

void tlsFree(void* block, const char*, int) {
    wipingFree(block);
}

}  // namespace

void* wipingMalloc(std::size_t size) noexcept {
    return std::malloc(size);
}

void* wipingCalloc(std::size_t count, std::size_t size) noexcept {
    return std::calloc(count, size);
}

void wipingFree(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    // The whole block, not only what was asked for: a shrunk block keeps its old tail.
    explicit_bzero(block, malloc_usable_size(block));
    std::free(block);
}

void* wipingRealloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return wipingMalloc(size);
    }
    if (size == 0) {
        wipingFree(block);
        return nullptr;
    }
    const size_t held = malloc_usable_size(block);
    if (size <= held) {
        return block;  // the tail stays inside the block, and goes when the block is freed
    }
    // Never realloc itself: it may move the bytes and free the old block as it is.
    void* grown = std::malloc(size);
    if (grown == nullptr) {
        return nullptr;  // the old block stays, as realloc leaves it
    }
    std::memcpy(grown, block, held);
    wipingFree(block);
    return grown;
}

char* wipingStrdup(const char* text) noexcept {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(wipingMalloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

const WipingHeapHooks& startWipingHttpLibraries() {
    static WipingHeapHooks hooks;
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL first: libcurl's initialisation starts OpenSSL, which allocates from then on.
        hooks.tls = CRYPTO_set_mem_functions(tlsMalloc, tlsRealloc, tlsFree) == 1;
        if (!hooks.tls) {
            sceneLog(
                ".warning: OpenSSL was in use before the upload started; its freed memory is "
                "not wiped");
        }
        hooks.http = curl_global_init_mem(CURL_GLOBAL_DEFAULT, wipingMalloc, wipingFree,
                                          wipingRealloc, wipingStrdup,
                                          wipingCalloc) == CURLE_OK;
    });
    return hooks;
}

}  // namespace brisquel
