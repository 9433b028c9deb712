// Large tables read at random (the engine's hash table and histories, network weights):
// backing them with 2 MB pages spares most of the address-translation misses that 4 KB
// pages cost on each lookup. The kernel here gives huge pages only to ranges advised so,
// and only to pages first touched after the advice: gathering touched pages later copies
// them, slowly.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace velqa::base {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises huge pages for the 2 MB-aligned part of [p, p + n). Advice only: shorter ranges,
// and kernels that refuse, leave the memory as it was; the contents never change.
void advise_huge_pages(void* p, std::size_t n) noexcept;

// A standard allocator whose blocks of a huge page or more are 2 MB-aligned, rounded up to
// whole huge pages and advised before anything touches them. Stateless: all compare equal.
template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePageBytes) return std::allocator<T>().allocate(n);
        const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        void* p = ::operator new(rounded, std::align_val_t{kHugePageBytes});
        advise_huge_pages(p, rounded);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kHugePageBytes)
            std::allocator<T>().deallocate(p, n);
        else
            ::operator delete(p, std::align_val_t{kHugePageBytes});
    }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace velqa::base
