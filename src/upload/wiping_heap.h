// Heap functions for the HTTP and TLS libraries that overwrite every block before it goes back
// to the heap. The request libcurl builds holds the whole form, password included, and
// OpenSSL's record buffers hold it too; freed as they are, those bytes would stay readable in
// freed memory (a core dump, a swapped-out page) long after the upload.
#pragma once

#include <cstddef>

namespace brisquel {

// What startWipingHttpLibraries managed to hook.
struct WipingHeapHooks {
    bool tls = false;   // OpenSSL takes our functions (it refuses once it has allocated)
    bool http = false;  // libcurl is initialised with our functions
};

// Hands the wiping functions to OpenSSL, then initialises libcurl with them. Once per process,
// before anything else of either library runs; later calls return the first call's result.
// The upload's first use of libcurl calls it, so nothing else needs to.
const WipingHeapHooks& startWipingHttpLibraries();

// The functions themselves, on top of malloc: every block freed or moved by a reallocation is
// overwritten in full (malloc_usable_size), not only the part its owner asked for.
void* wipingMalloc(std::size_t size) noexcept;
void* wipingCalloc(std::size_t count, std::size_t size) noexcept;
// Grows into a new block and wipes the old one; a block shrinks in place. A null block is a
// malloc; a size of 0 frees the block and returns null.
void* wipingRealloc(void* block, std::size_t size) noexcept;
char* wipingStrdup(const char* text) noexcept;
void wipingFree(void* block) noexcept;

}  // namespace brisquel
