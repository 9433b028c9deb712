/*
 * Runs a table of date spellings through parse_date_sort_key and checks both parts of the result,
 * the normalised text and the sortable number. A row that isn't accepted as a date is expected
 * back with key 0, so a caller can tell it from a date by the key alone.
 */
#include "velqa-tsb/date_key.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

TEST(DateSortKey, NormalisesEveryFormAndRefusesWhatIsNotADate) {
    struct Case {
        const char* in;
        const char* text;
        std::uint32_t key;
    };
    // The key is year, month and day as decimal digits, with 00 for a missing part: "2024-03-"
    // gives 20240300. Refused text comes back trimmed but otherwise as it was. Days are held to 1
    // to 31 without regard to the month, so 2024-02-31 passes as 20240231 while 2024-12-32 is
    // refused.
    const Case cases[] = {
        {"2024-03-15", "2024.03.15", 20240315},
        {"2024/3/5", "2024.03.05", 20240305},
        {"2024.03.15", "2024.03.15", 20240315},
        {"2024年3月15日", "2024.03.15", 20240315},
        {"2024年", "2024", 20240000},
        {"2024-03-15T10:20:30", "2024.03.15", 20240315},
        {"2024-03-15 10:20", "2024.03.15", 20240315},
        {"15/03/2024", "15/03/2024", 0},
        {"20240315", "20240315", 0},
        {"2024--03", "2024--03", 0},
        {"-2024-03", "-2024-03", 0},
        {"2024-03-", "2024.03", 20240300},
        {"2024-02-31", "2024.02.31", 20240231},
        {"  2024  ", "2024", 20240000},
        {"\u3000"
         "2024\u00a0",
         "2024", 20240000},  // Unicode white space trims too
        {"999", "999", 0},
        {"3000", "3000", 0},
        {"2999", "2999", 29990000},
        {"", "", 0},
        {"   ", "", 0},
        {"2024-13", "2024-13", 0},
        {"2024-00", "2024-00", 0},
        {"2024-12-32", "2024-12-32", 0},
        {"2024-12-00", "2024-12-00", 0},
        {"2024-1-2-3", "2024-1-2-3", 0},     // four groups
        {"2024 năm", "2024 năm", 0},         // fewer than 6 digits before the space: whole text
        {"2024-03 x", "2024.03", 20240300},  // 6 digits before the space: only the prefix
        {"2024-3 x", "2024-3 x", 0},
        {"2024-03-15Tgarbage", "2024.03.15", 20240315},
        {"2024a", "2024a", 0},
        {"12345-01", "12345-01", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const DateSortKey got = parse_date_sort_key(c.in);
        EXPECT_EQ(got.date_text, c.text);
        EXPECT_EQ(got.date_key, c.key);
    }
}

}  // namespace
}  // namespace velqa::tsb
