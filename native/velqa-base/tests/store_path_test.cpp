/*
 * Pins down which names join_store_path accepts and how it lays out the path it builds from root,
 * item id, revision and name.
 */
#include "velqa-base/store_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::base {
namespace {

TEST(JoinStorePath, NamesByTheRules) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The two long names sit on either side of the 80-byte limit. The last one is valid UTF-8 and
    // still refused for its non-ASCII letter.
    const Case cases[] = {
        {"video/index.json", true},
        {"a", true},
        {std::string(80, 'x'), true},
        {std::string(81, 'x'), false},
        {"", false},
        {"/abs.json", false},
        {"a/../b", false},
        {"..", false},
        {"under_score", false},
        {"dash-ed", false},
        {"sp ace", false},
        {"vi\xc3\xaa", false},
    };
    for (const auto& c : cases) EXPECT_EQ(join_store_path("/r", "item", 1, c.name).has_value(), c.accepted) << c.name;
}

TEST(JoinStorePath, JoinsRootStoreItemRevisionName) {
    // The largest 32-bit revision must come out as plain unsigned decimal, not as -1.
    const auto p = join_store_path("/data", "01J0000000000000000000ITEM", 4294967295u, "media/seg1.ts");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->string(), "/data/store/01J0000000000000000000ITEM/4294967295/media/seg1.ts");
    // No rule on the item id: it is the caller's.
    EXPECT_TRUE(join_store_path("/data", "", 0, "x"));
}

}  // namespace
}  // namespace velqa::base
