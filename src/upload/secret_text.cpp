#include "upload/secret_text.h"

#include <cstring>
#include <utility>

namespace brisquel {

void wipeMemory(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) {
        // explicit_bzero survives dead-store elimination, unlike memset before a free.
        explicit_bzero(data, size);
    }
}

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) {
        wipe();
        text_ = other.text_;
    }
    return *this;
}

SecretText::SecretText(SecretText&& other) noexcept : text_(other.text_) {
    other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = other.text_;
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() noexcept {
    // Growing to the capacity never reallocates and makes every byte of the storage writable,
    // including the short-text buffer inside the object.
    text_.resize(text_.capacity());
    wipeMemory(text_.data(), text_.size());
    text_.clear();
}

}  // namespace brisquel
