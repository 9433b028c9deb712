#include "velqa-base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velqa::base {
namespace {

TEST(HugePages, AdviceKeepsTheContents) {
    // Sizes below, at and across huge pages, at odd starting offsets: gathering pages into
    // huge ones must move every byte along, the unaligned ends included.
    for (std::size_t bytes : {std::size_t{1000}, std::size_t{2} << 20, (std::size_t{9} << 20) + 123}) {
        for (std::size_t offset : {std::size_t{0}, std::size_t{4093}}) {
            std::vector<std::uint32_t> v((bytes + offset) / 4 + 1);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint32_t>(i * 2654435761u);
            advise_huge_pages(reinterpret_cast<unsigned char*>(v.data()) + offset, bytes);
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(v[i], static_cast<std::uint32_t>(i * 2654435761u)) << bytes << " " << offset << " " << i;
            v[v.size() / 2] = 7;  // still writable
            EXPECT_EQ(v[v.size() / 2], 7u);
        }
    }
    advise_huge_pages(nullptr, std::size_t{8} << 20);
}

}  // namespace
}  // namespace velqa::base
