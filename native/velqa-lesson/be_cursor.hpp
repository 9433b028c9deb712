// A bounds-checked reader of big-endian fields over bytes held by the caller. Every read
// checks the bytes left first and fails (returns none) instead of reading past the end;
// after a failed read the cursor has not moved. The cursor never owns or copies the bytes:
// texts and byte runs it returns are views into them and live as long as they do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velqa::lesson {

class BeCursor {
public:
    explicit BeCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t offset() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    std::optional<std::uint8_t> u8() { return read<std::uint8_t, 1>(); }
    std::optional<std::uint16_t> u16() { return read<std::uint16_t, 2>(); }
    std::optional<std::uint32_t> u32() { return read<std::uint32_t, 4>(); }
    std::optional<std::uint64_t> u64() { return read<std::uint64_t, 8>(); }

    // The next n bytes, in place.
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
        if (n > left()) return std::nullopt;
        const auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    std::optional<std::string_view> text(std::size_t n) {
        const auto b = bytes(n);
        if (!b) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
    }
    // Fills a fixed-size byte array (std::array) from the next bytes.
    template <class Array>
    bool copy_into(Array& out) {
        const auto b = bytes(out.size());
        if (!b) return false;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*b)[i];
        return true;
    }

private:
    template <class T, std::size_t N>
    std::optional<T> read() {
        if (N > left()) return std::nullopt;
        T v = 0;
        for (std::size_t i = 0; i < N; ++i) v = T((v << 8) | T(bytes_[pos_ + i]));
        pos_ += N;
        return v;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace velqa::lesson
