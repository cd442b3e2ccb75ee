// Text that holds a password: every buffer it ever used is overwritten before it is freed,
// and the text itself is wiped when it dies, so no copy outlives the upload.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brisquel {

// Frees through operator delete after overwriting, so a reallocation leaves no copy behind.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept;
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

void wipeMemory(void* data, std::size_t size) noexcept;

template <typename T>
void WipingAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
    wipeMemory(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
}

using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : text_(text.data(), text.size()) {}
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText& operator=(const SecretText& other);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(); }

    // Overwrites everything held, including the short-text storage inside the object.
    void wipe() noexcept;

    void append(std::string_view text) { text_.append(text.data(), text.size()); }
    void push_back(char c) { text_.push_back(c); }
    void reserve(std::size_t n) { text_.reserve(n); }

    std::string_view view() const { return {text_.data(), text_.size()}; }
    const char* data() const { return text_.data(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

  private:
    WipedString text_;
};

}  // namespace brisquel
