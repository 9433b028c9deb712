#include "velqa-base/zero_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace velqa::base {
namespace {

constexpr std::size_t kPage = 4096;

TEST(ZeroPages, ReadsZeroAndHoldsOnlyWhatWasWritten) {
    // 8 MB of zeros costs nothing until written; a write holds its own page, not the block.
    ZeroPageArray<std::uint64_t> a(std::size_t{1} << 20);
    const std::size_t bytes = a.size() * sizeof(std::uint64_t);
    EXPECT_EQ(resident_bytes(a.data(), bytes), 0u);
    const std::size_t written[] = {0, 12345, a.size() / 2, a.size() - 1};
    for (std::size_t i : written) a[i] = i + 1;
    EXPECT_GE(resident_bytes(a.data(), bytes), std::size(written) * kPage);
    EXPECT_LE(resident_bytes(a.data(), bytes), 4 * std::size(written) * kPage);
    for (std::size_t i = 1; i < a.size(); i += 4099) {
        if (i != 12345 && i != a.size() / 2) {
            ASSERT_EQ(a[i], 0u) << i;
        }
    }

    // Moved, the pages keep their contents and their one owner.
    ZeroPageArray<std::uint64_t> b = std::move(a);
    EXPECT_EQ(a.data(), nullptr);
    for (std::size_t i : written) EXPECT_EQ(b[i], i + 1) << i;

    // Cleared, no page is held and the written elements read zero again.
    b.clear();
    EXPECT_EQ(resident_bytes(b.data(), bytes), 0u);
    for (std::size_t i : written) EXPECT_EQ(b[i], 0u) << i;
    b[7] = 9;  // and the block stays usable
    EXPECT_EQ(b[7], 9u);
}

TEST(ZeroPages, EmptyAndOddSizes) {
    ZeroPageArray<std::uint32_t> none(0);
    EXPECT_EQ(none.data(), nullptr);
    none.clear();
    // A size that is not whole pages: the last element is usable and cleared too.
    ZeroPageArray<std::uint32_t> odd(kPage / 4 * 3 + 5);
    odd[odd.size() - 1] = 42;
    odd.clear();
    EXPECT_EQ(odd[odd.size() - 1], 0u);
}

}  // namespace
}  // namespace velqa::base
