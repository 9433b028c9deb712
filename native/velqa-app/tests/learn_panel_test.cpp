#include "velqa-app/study/learn_panel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::app {
namespace {

// One unit per code point that is not a combining mark, so marks are free and a cut
// that separated one from its letter would show in the result bytes.
float letters(std::string_view s) {
    float n = 0.0f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xc0) == 0x80) continue;
        // U+0300..U+036F are CC 80..CD AF in UTF-8.
        if ((b == 0xcc) || (b == 0xcd && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0xaf)) continue;
        n += 1.0f;
    }
    return n;
}

TEST(LearnSheetText, ShortensToTheLongestFittingPrefix) {
    // "Tiến" and "Thoái" written with combining marks: e + U+0302 + U+0301, a + U+0301.
    const std::string tien = "Tie\xcc\x82\xcc\x81n";
    const std::string thoai = "Thoa\xcc\x81i";
    struct Case {
        const char* what;
        std::string text;
        float width;
        std::string want;
    };
    const Case cases[] = {
        {"fits: unchanged, trailing spaces kept", "Xe hai  ", 8.0f, "Xe hai  "},
        {"empty text always fits", "", 0.0f, ""},
        {"cut after a letter", "abcdef", 4.0f, "abc…"},
        {"spaces before the ellipsis dropped", "ab   cdef", 6.0f, "ab…"},
        {"no-break space counts as white space",
         "ab\xc2\xa0\xc2\xa0"
         "cd",
         4.0f, "ab…"},
        {"marks stay with their letter", tien + " " + thoai, 5.0f, tien + "…"},
        {"a mark-bearing letter goes whole", tien, 3.0f, "Ti…"},
        {"cut right after the marks", thoai + "x", 5.0f, "Thoa\xcc\x81…"},
        {"tiny width: ellipsis alone", "abc", 0.5f, "…"},
        {"leading marks kept before the ellipsis",
         "\xcc\x81"
         "abc",
         0.5f, "\xcc\x81…"},
    };
    for (const Case& c : cases) EXPECT_EQ(learn_sheet_text(letters, c.text, c.width), c.want) << c.what;
}

TEST(LearnSheetText, MeasuresAboutLogNTimes) {
    int calls = 0;
    const TextWidth counting = [&](std::string_view s) {
        ++calls;
        return letters(s);
    };
    EXPECT_EQ(learn_sheet_text(counting, "short", 10.0f), "short");
    EXPECT_EQ(calls, 1);
    calls = 0;
    const std::string long_text(1000, 'x');
    const std::string out = learn_sheet_text(counting, long_text, 100.0f);
    EXPECT_EQ(out, std::string(99, 'x') + "…");
    EXPECT_LE(calls, 12);
}

}  // namespace
}  // namespace velqa::app
