/*
 * Maps, unmaps, resets and measures anonymous memory in whole pages. Callers pass the same byte
 * count throughout, and each function rounds it up alike, so unmapping covers exactly what was
 * mapped.
 */
#include "velqa-base/zero_pages.hpp"

#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace velqa::base {

namespace {

std::size_t page_bytes() noexcept {
    static const std::size_t bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

// With 4096-byte pages, 5000 gives (5000 + 4095) / 4096 = 2 pages, so 8192 bytes.
std::size_t whole_pages(std::size_t bytes) noexcept { return (bytes + page_bytes() - 1) / page_bytes() * page_bytes(); }

}  // namespace

void* map_zero_pages(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    void* p = ::mmap(nullptr, whole_pages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Where the kernel gives huge pages unasked, one write would make 2 MB resident.
    (void)::madvise(p, whole_pages(bytes), MADV_NOHUGEPAGE);
    return p;
}

void unmap_zero_pages(void* p, std::size_t bytes) noexcept {
    if (p) (void)::munmap(p, whole_pages(bytes));
}

void give_back_zero_pages(void* p, std::size_t bytes) noexcept {
    // A private anonymous range reads as zeros after this, on every kernel that has it.
    if (p) (void)::madvise(p, whole_pages(bytes), MADV_DONTNEED);
}

std::size_t resident_bytes(const void* p, std::size_t bytes) noexcept {
    if (!p || bytes == 0) return 0;
    // mincore accepts only a page-aligned start, so p is rounded down; the mask needs a page size
    // that is a power of two.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~(page_bytes() - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    std::vector<unsigned char> in((end - begin + page_bytes() - 1) / page_bytes());
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return 0;
    std::size_t pages = 0;
    // Only the lowest bit of a mincore byte tells residency; the other bits are not defined for
    // use.
    for (unsigned char c : in) pages += c & 1;
    return pages * page_bytes();
}

}  // namespace velqa::base
