// A heap array that zeroes its memory (used elements, then the whole allocation) before
// it is freed, moved over or cleared. Holds network weights; move-only so no unwiped copy
// of the weights is ever left behind.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "velqa-base/huge_pages.hpp"
#include "velqa-base/wipe.hpp"

namespace modelrt {

template <class T>
class WipedVec {
public:
    WipedVec() = default;
    explicit WipedVec(std::size_t n) : v_(n) {}
    WipedVec(const WipedVec&) = delete;
    WipedVec& operator=(const WipedVec&) = delete;
    WipedVec(WipedVec&& o) noexcept : v_(std::move(o.v_)) {}
    WipedVec& operator=(WipedVec&& o) noexcept {
        if (this != &o) {
            wipe();
            v_ = std::move(o.v_);
        }
        return *this;
    }
    ~WipedVec() { wipe(); }

    // Zeroes the used elements, then the whole allocation; the length drops to 0 and the
    // allocation is kept.
    void wipe() noexcept {
        velqa::base::secure_wipe(v_);
        v_.clear();
    }

    T* data() noexcept { return v_.data(); }
    const T* data() const noexcept { return v_.data(); }
    std::size_t size() const noexcept { return v_.size(); }
    std::size_t capacity() const noexcept { return v_.capacity(); }
    bool empty() const noexcept { return v_.empty(); }
    T& operator[](std::size_t i) noexcept { return v_[i]; }
    const T& operator[](std::size_t i) const noexcept { return v_[i]; }
    std::span<T> span() noexcept { return v_; }
    std::span<const T> span() const noexcept { return v_; }

private:
    // The weight blocks are read row by row at random: huge pages where they are large.
    std::vector<T, velqa::base::HugePageAllocator<T>> v_;
};

}  // namespace modelrt
