/*
 * Checks the helpers that bring header fields from different formats to one form: text, dates,
 * results, metadata entries and line endings. The date and result tables run each raw value on a
 * fresh record whose fields are filled beforehand, so a field left alone can be told from one that
 * was overwritten. They also check when the raw value is stored under a key made of the format's
 * prefix and a suffix.
 */
#include "velqa-formats/norm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

TEST(CleanFieldText, CutsAtNulAndTrimsUnicodeWhiteSpace) {
    // The sv literal carries its length, so the zero byte reaches the function, which drops it and
    // all that follows.
    EXPECT_EQ(clean_field_text("  Hồ Chí\0further"sv), "Hồ Chí");
    EXPECT_EQ(clean_field_text("\0\0\0"sv), "");
    // The ideographic space, the no-break space and the line separator are trimmed at the ends,
    // while the plain space inside stays.
    EXPECT_EQ(clean_field_text("\u3000\u00a0x y\u2028\t"), "x y");
    EXPECT_EQ(clean_field_text(" \u3000 "), "");
    EXPECT_EQ(trim_start_whitespace("\u3000 a "), "a ");
}

struct DateCase {
    std::string_view raw;
    std::string_view date;
    std::string_view raw_entry;  // empty: none
};

TEST(NormalizeRecordDate, Table) {
    // A date that is understood becomes dotted with two-digit parts, and the raw text is kept if
    // it differed by more than outer spaces: "2020-1-5" gives "2020.01.05" plus the raw entry. One
    // that is not understood stays as it came, with no entry. That holds for mixed separators,
    // month 13, day 32, years 0999 and 3000, and a bare T with no time after it.
    const DateCase cases[] = {
        {"2020-1-5", "2020.01.05", "2020-1-5"},
        {"2020.01.05", "2020.01.05", ""},
        {" 2020.01.05 ", "2020.01.05", ""},
        {"2020/3/8", "2020.03.08", "2020/3/8"},
        {"2020年3月8日", "2020.03.08", "2020年3月8日"},
        {"2020年3月", "2020.03", "2020年3月"},
        {"2020年", "2020", "2020年"},
        {"2020年3月8", "2020.03.08", "2020年3月8"},
        {"2020", "2020", ""},
        {"2020-3", "2020.03", "2020-3"},
        {"2020-03-08T10:15:00+07:00", "2020.03.08", "2020-03-08T10:15:00+07:00"},
        {"2020-03-08 10:15", "2020.03.08", "2020-03-08 10:15"},
        {"2020-03-08T", "2020-03-08T", ""},
        {"2020年3月8日 星期日", "2020年3月8日 星期日", ""},
        {"2020-03/08", "2020-03/08", ""},
        {"20200308", "20200308", ""},
        {"0999-01-01", "0999-01-01", ""},
        {"3000-01-01", "3000-01-01", ""},
        {"2020-13-01", "2020-13-01", ""},
        {"2020-12-32", "2020-12-32", ""},
        {"2020-123-1", "2020-123-1", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        record::RecordMeta meta;
        // An empty raw date must replace this with an empty one. Results differ: there a blank
        // value leaves the old text alone.
        meta.date = "earlier";
        normalize_record_date(meta, "pgn", c.raw);
        EXPECT_EQ(meta.date, c.date) << c.raw;
        const auto it = meta.source_metadata.find("pgn.date_raw");
        if (c.raw_entry.empty())
            EXPECT_EQ(it, meta.source_metadata.end()) << c.raw;
        else if (it == meta.source_metadata.end())
            ADD_FAILURE() << "no raw entry for " << c.raw;
        else
            EXPECT_EQ(it->second, c.raw_entry) << c.raw;
    }
}

TEST(NormalizeRecordResult, Table) {
    using R = record::GameResult;
    struct Case {
        std::string_view raw;
        R result;
        std::string_view result_text;
        std::string_view raw_entry;
    };
    // The codes 0 to 3 need no raw entry, as the result says it all. 4 also means a draw, so the
    // raw 4 is kept to tell it from 3. 7 is a number without a meaning here and is kept both as
    // text and as raw entry. 4294967296 is 2^32, too large for 32 bits, and is treated as plain
    // text.
    const Case cases[] = {
        {"1", R::Red, "before", ""},        {"+2", R::Black, "before", ""},
        {"3", R::Draw, "before", ""},       {"0", R::Unknown, "before", ""},
        {"4", R::Draw, "before", "4"},      {"7", R::Unknown, "7", "7"},
        {"1-0", R::Red, "before", ""},      {"0-1", R::Black, "before", ""},
        {"1/2-1/2", R::Draw, "before", ""}, {"*", R::Unknown, "before", ""},
        {"½-½", R::Unknown, "½-½", ""},     {"-1", R::Unknown, "-1", ""},
        {"+", R::Unknown, "+", ""},         {"4294967296", R::Unknown, "4294967296", ""},
        {"", R::Unknown, "before", ""},     {"  ", R::Unknown, "before", ""},
    };
    for (const auto& c : cases) {
        record::RecordMeta meta;
        // Starts as Red so that the Unknown rows prove the result is really written, even for a
        // blank value.
        meta.result = R::Red;
        meta.result_text = "before";
        normalize_record_result(meta, "xqf", c.raw);
        EXPECT_EQ(meta.result, c.result) << c.raw;
        EXPECT_EQ(meta.result_text, c.result_text) << c.raw;
        const auto it = meta.source_metadata.find("xqf.result_raw");
        if (c.raw_entry.empty())
            EXPECT_EQ(it, meta.source_metadata.end()) << c.raw;
        else if (it != meta.source_metadata.end())
            EXPECT_EQ(it->second, c.raw_entry);
        else
            ADD_FAILURE() << c.raw;
    }
    EXPECT_EQ(result_from_token("1-0"), R::Red);
    // The token must match exactly; a leading space is not trimmed here.
    EXPECT_EQ(result_from_token(" 1-0"), R::Unknown);
}

TEST(SetSourceMetadata, EmptyValueKeepsTheEntry) {
    record::RecordMeta meta;
    set_source_metadata(meta, "k", "v");
    // An empty value is skipped and does not erase what an earlier call stored.
    set_source_metadata(meta, "k", "");
    EXPECT_EQ(meta.source_metadata.at("k"), "v");
    set_source_metadata(meta, "k", "w");
    EXPECT_EQ(meta.source_metadata.at("k"), "w");
}

TEST(NormalizeLineEndings, CrLfAndLoneCrBecomeLf) {
    EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n"), "a\nb\nc\n");
    // The first CR stands alone and the second belongs to the CR LF pair, so three characters give
    // two line feeds.
    EXPECT_EQ(normalize_line_endings("\r\r\n"), "\n\n");
}

// The two numbers are the least and the most digits allowed. "20201" with 4 and 4 fails instead of
// giving 2020 and a rest of "1", which is also why "20200308" is not taken as a date.
TEST(LeadingDigits, BoundsCountTheWholeRun) {
    EXPECT_EQ(parse_leading_digits("2020-1", 4, 4)->value, 2020u);
    EXPECT_EQ(parse_leading_digits("2020-1", 4, 4)->rest, "-1");
    EXPECT_FALSE(parse_leading_digits("20201", 4, 4).has_value());
    EXPECT_FALSE(parse_leading_digits("x", 1, 2).has_value());
    // A tail is a T or spaces followed by a time; the letter h in "T10h" rules it out.
    EXPECT_TRUE(is_date_time_tail("T10:15"));
    EXPECT_TRUE(is_date_time_tail("  10"));
    EXPECT_FALSE(is_date_time_tail("T"));
    EXPECT_FALSE(is_date_time_tail("T10h"));
    EXPECT_FALSE(is_date_time_tail("x10"));
}

}  // namespace
