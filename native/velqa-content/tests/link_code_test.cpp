/*
 * Pins how a typed link code is reduced to eight upper-case characters, and how such a code is
 * printed as two groups of four.
 */
#include "velqa-content/link_code.hpp"

#include <gtest/gtest.h>

namespace velqa::content {
namespace {

TEST(LinkCode, NormalisesWhatUsersTypeAndRefusesTheRest) {
    struct Row {
        std::string_view in;
        std::optional<std::string> out;
    };
    // i and l read as 1 and o as 0, so ilo0-1234 gives 11001234. The 33-byte row would leave eight
    // good characters without its blanks, so the length limit applies to the raw text.
    const Row rows[] = {
        {"ABCD-EFGH", "ABCDEFGH"},
        {"abcd efgh", "ABCDEFGH"},
        {"ilo0-1234",
         "1100"
         "1234"},
        {"  ab-cd-ef-gh ", "ABCDEFGH"},
        {"ABCDEFG", std::nullopt},    // seven
        {"ABCDEFGHJ", std::nullopt},  // nine
        {"ABCD-EFGU", std::nullopt},  // U is not in the alphabet
        {"ABCD_EFGH", std::nullopt},
        {"", std::nullopt},
        {"ABCD-EFGH                        ", std::nullopt},  // 33 bytes
        {"ÁBCD-EFGH", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(normalize_link_user_code(r.in), r.out) << r.in;
    EXPECT_EQ(format_link_user_code("abcdefgh"), "ABCD-EFGH");
    EXPECT_EQ(format_link_user_code("abc"), std::nullopt);
}

}  // namespace
}  // namespace velqa::content
