// Large tables that start as zeros (a search's hash table and histories): taken as fresh
// anonymous pages, which read as zeros without being written, they hold memory only for the
// pages a search writes; a short search in a large table then costs what it touched, not the
// table's size. Zeroing again gives the pages back instead of writing them.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "velqa-base/huge_pages.hpp"

namespace velqa::base {

// Fresh zero pages for `bytes` (rounded up to whole pages); nullptr when the system has none.
void* map_zero_pages(std::size_t bytes) noexcept;
void unmap_zero_pages(void* p, std::size_t bytes) noexcept;
// The range reads as zeros again and its pages are no longer resident.
void give_back_zero_pages(void* p, std::size_t bytes) noexcept;
// Bytes of [p, p + bytes) in pages the process has mapped, by page (for tests). A page only
// read maps the system's one zero page and counts here, though it holds no memory of its own.
std::size_t resident_bytes(const void* p, std::size_t bytes) noexcept;

// `n` elements of T on fresh zero pages. T is a plain record of integers (or lock-free
// atomics) whose all-zero bytes are its zero value: the pages are never written to make it so.
// Move-only: the pages have one owner. Allocation failure throws std::bad_alloc.
template <class T>
class ZeroPageArray {
    static_assert(std::is_trivially_destructible_v<T> && std::is_standard_layout_v<T>);

public:
    ZeroPageArray() = default;
    explicit ZeroPageArray(std::size_t n) : n_(n) {
        if (n == 0) return;
        p_ = static_cast<T*>(map_zero_pages(n * sizeof(T)));
        if (!p_) throw std::bad_alloc();
    }
    ZeroPageArray(ZeroPageArray&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
    ZeroPageArray& operator=(ZeroPageArray&& o) noexcept {
        if (this != &o) {
            release();
            p_ = o.p_, n_ = o.n_;
            o.p_ = nullptr, o.n_ = 0;
        }
        return *this;
    }
    ZeroPageArray(const ZeroPageArray&) = delete;
    ZeroPageArray& operator=(const ZeroPageArray&) = delete;
    ~ZeroPageArray() { release(); }

    // Every element zero again, its pages given back. Not while another thread uses the array.
    void clear() noexcept {
        if (p_) give_back_zero_pages(p_, n_ * sizeof(T));
    }

    // For an array a search will fill anyway: 2 MB pages for what is written from now on
    // (quicker lookups, no memory saved by small ones). Advice only; the contents stay.
    void prefer_huge_pages() noexcept {
        if (p_) advise_huge_pages(p_, n_ * sizeof(T));
    }

    T* data() noexcept { return p_; }
    const T* data() const noexcept { return p_; }
    std::size_t size() const noexcept { return n_; }
    T& operator[](std::size_t i) noexcept { return p_[i]; }
    const T& operator[](std::size_t i) const noexcept { return p_[i]; }
    T* begin() noexcept { return p_; }
    T* end() noexcept { return p_ + n_; }

private:
    void release() noexcept {
        if (p_) unmap_zero_pages(p_, n_ * sizeof(T));
        p_ = nullptr, n_ = 0;
    }
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace velqa::base
