#include "velqa-base/huge_pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace velqa::base {

namespace {
// MADV_COLLAPSE (Linux 6.1); Debian 12's C library headers do not name it yet. Older
// kernels refuse the unknown advice, which changes nothing.
constexpr int kCollapse = 25;
}  // namespace

void advise_huge_pages(void* p, std::size_t n) noexcept {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + n) & ~(kHugePage - 1);
    if (p == nullptr || end <= begin) return;
    void* at = reinterpret_cast<void*>(begin);
    // Pages touched from now on come as huge pages; those already touched are gathered.
    (void)madvise(at, end - begin, MADV_HUGEPAGE);
    (void)madvise(at, end - begin, kCollapse);
}

}  // namespace velqa::base
