/*
 * Shrinks a range inward to whole huge pages before advising it.
 */
#include "velqa-base/huge_pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace velqa::base {

void advise_huge_pages(void* p, std::size_t n) noexcept {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = (start + n) & ~(kHugePageBytes - 1);
    // 2 MB starting at 1 MB gives begin and end both 2 MB: no whole page.
    if (p == nullptr || end <= begin) return;
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace velqa::base
