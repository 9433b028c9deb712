#include "velqa-base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velqa::base {
namespace {

std::uint32_t pattern(std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u); }

TEST(HugePages, AdviceKeepsTheContents) {
    // Sizes below, at and across huge pages, at odd starting offsets, the unaligned ends
    // included.
    for (std::size_t bytes : {std::size_t{1000}, kHugePageBytes, 4 * kHugePageBytes + 123}) {
        for (std::size_t offset : {std::size_t{0}, std::size_t{4093}}) {
            std::vector<std::uint32_t> v((bytes + offset) / 4 + 1);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = pattern(i);
            advise_huge_pages(reinterpret_cast<unsigned char*>(v.data()) + offset, bytes);
            for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], pattern(i)) << bytes << " " << offset << " " << i;
        }
    }
    advise_huge_pages(nullptr, 4 * kHugePageBytes);
}

TEST(HugePages, AllocatorBlocksHoldTheirElements) {
    // Small blocks come from the ordinary allocator; large ones are whole aligned huge
    // pages. Growing copies across the two kinds.
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> v;
    for (std::size_t n : {std::size_t{10}, kHugePageBytes / 4 - 1, kHugePageBytes / 4, 3 * kHugePageBytes / 4 + 5}) {
        const std::size_t old = v.size();
        v.resize(n);
        for (std::size_t i = old; i < n; ++i) v[i] = pattern(i);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], pattern(i)) << n << " " << i;
        if (v.capacity() * sizeof(std::uint32_t) >= kHugePageBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kHugePageBytes, 0u) << n;
        }
    }
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> moved = std::move(v);
    EXPECT_EQ(moved[17], pattern(17));
}

}  // namespace
}  // namespace velqa::base
