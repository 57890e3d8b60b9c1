// A short text one thread writes while others read it (the boards' and the FPGA's version
// texts): both sides copy it under the text's own small lock, so a reader never sees half of a
// text being rewritten.
#pragma once
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

template <size_t N>
class SharedText {
    static_assert(N > 1, "room for at least one byte and the end");

  public:
    static constexpr size_t capacity = N - 1;

    // Stores `text` (null is empty), cut to `capacity` bytes.
    void set(const char *text) {
        size_t n = text ? strnlen(text, capacity) : 0;
        std::lock_guard lock(m_);
        memcpy(text_, text ? text : "", n);
        text_[n] = '\0';
    }
    std::string get() const {
        std::lock_guard lock(m_);
        return std::string(text_);
    }
    size_t length() const {
        std::lock_guard lock(m_);
        return strlen(text_);
    }

  private:
    mutable std::mutex m_;
    char text_[N] = {};
};
