/*
 * Checks the exact messages of the strict UTF-8 validator, and that a function run on a large
 * stack can recurse deeply and hand back its result.
 */
#include "velqa-base/large_stack.hpp"
#include "velqa-base/utf8.hpp"

#include <gtest/gtest.h>

namespace velqa::base {
namespace {

TEST(Utf8, ReportsFirstBadSequence) {
    struct Case {
        std::string bytes;
        const char* message;  // nullptr: valid
    };
    // In "x\xE2\x82" followed by a, the two bytes from index 1 could still begin a character until
    // the a breaks it, so the length is 2. Without the a the input just ends there, and the
    // message says incomplete with no length.
    const Case cases[] = {
        {"plain ascii", nullptr},
        {"Vi\xE1\xBB\x87t \xF0\x9F\x98\x80", nullptr},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"x\xE2\x82"
         "a",
         "invalid utf-8 sequence of 2 bytes from index 1"},
        {"x\xF0\x9F\x98"
         "a",
         "invalid utf-8 sequence of 3 bytes from index 1"},
        {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) {
        auto r = validate_utf8(c.bytes);
        if (!c.message) {
            EXPECT_TRUE(r) << c.bytes;
        } else {
            // Has to stop the test here, since the next line reads the error.
            ASSERT_FALSE(r) << c.message;
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
}

// Returns n, using over 1 KiB of stack per level: the volatile buffer keeps the frame large, and
// adding 1 after the call keeps it from being a plain tail call.
int recurse(int n) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : recurse(n - 1) + 1;
}

TEST(LargeStack, RunsDeepRecursionAndReturnsTheResult) {
    // About 40 MiB of frames: more than a default 8 MiB stack holds.
    auto r = run_on_large_stack(kLargeStackBytes, [] { return recurse(40000); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 40000);
    int seen = 0;
    // A callable without a result works too; only success is reported.
    ASSERT_TRUE(run_on_large_stack(kLargeStackBytes, [&] { seen = 7; }));
    EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace velqa::base
