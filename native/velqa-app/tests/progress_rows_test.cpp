/*
 * Checks the JSON reading of progress rows, alone and wrapped in a report, down to the exact error
 * texts. A row may be an object with its keys in any order or an array of four values in fixed
 * order, and one bad row rejects the whole list. The tables fix the limits and messages; the last
 * test then mutates good reports at random and reads accepted rows a second time through rows_of.
 */
#include "velqa-app/learn/progress_rows.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velqa::app {
namespace progress_test {

// Reads a bare list and reduces an error to its message, without the position. The call to finish
// is what refuses text left over after the closing bracket, since parse_progress_rows reads just
// the list from the reader.
std::expected<std::vector<ProgressRow>, std::string> rows_of(std::string_view text) {
    base::JsonReader r(text);
    auto rows = parse_progress_rows(r);
    if (!rows) return std::unexpected(rows.error().message);
    if (auto end = r.finish(); !end) return std::unexpected(end.error().message);
    return *rows;
}

TEST(ProgressRows, RowsInBothForms) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<ProgressRow> rows;
    };
    // The numbers sit on the type limits: 4294967295 is the largest u32, and the two long update
    // times are the ends of i64. Unknown keys are skipped together with nested values.
    const Case cases[] = {
        {"empty", "[]", {}},
        {"object form, any order",
         R"([{"updated_ms":5,"completed":true,"position_ms":10,"item_id":"L1"}])",
         {{"L1", 10, true, 5}}},
        {"array form", R"( [ [ "L2" , 0 , false , -5 ] ] )", {{"L2", 0, false, -5}}},
        {"both forms together", R"([["a",1,false,2],{"item_id":"b","position_ms":3,"completed":false,"updated_ms":4}])",
         {{"a", 1, false, 2}, {"b", 3, false, 4}}},
        {"largest position", R"([["L",4294967295,false,0]])", {{"L", 4294967295u, false, 0}}},
        {"extra keys skipped",
         R"([{"item_id":"L","title":{"vi":["Bài 1"]},"position_ms":1,"completed":false,"updated_ms":9223372036854775807,"x":null}])",
         {{"L", 1, false, INT64_MAX}}},
        {"smallest update time", R"([["L",0,true,-9223372036854775808]])", {{"L", 0, true, INT64_MIN}}},
    };
    for (const Case& c : cases) {
        const auto got = rows_of(c.text);
        // The streamed got.error() is evaluated only when the assertion fails, that is, when there
        // is an error to read.
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(*got, c.rows) << c.name;
    }
}

TEST(ProgressRows, AnyFaultRejectsTheWholeList) {
    struct Case {
        std::string_view text, error;
    };
    const std::string_view good = R"({"item_id":"ok","position_ms":1,"completed":false,"updated_ms":1})";
    // The limits are passed by one: 4294967296 for the position and 9223372036854775808 for the
    // time. A whole number written as 1.0 is still refused. A fifth array value counts as trailing
    // characters, while a missing one gives the length error.
    const Case cases[] = {
        {R"([["L",4294967296,false,0]])", "invalid value: integer `4294967296`, expected u32"},
        {R"([["L",-1,false,0]])", "invalid value: integer `-1`, expected u32"},
        {R"([["L",1.0,false,0]])", "invalid type: floating point `1.0`, expected u32"},
        {R"([["L",1,false,9223372036854775808]])", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([["L",1,"false",0]])", "invalid type: string \"false\", expected a boolean"},
        {R"([[7,1,false,0]])", "invalid type: integer `7`, expected a string"},
        {R"([["L",1,false]])", "invalid length 3, expected struct ProgressRow with 4 elements"},
        {R"([["L",1,false,0,0]])", "trailing characters"},
        {R"([{"item_id":"L","item_id":"M","position_ms":1,"completed":false,"updated_ms":1}])",
         "duplicate field `item_id`"},
        {R"([{"item_id":"L","position_ms":1,"updated_ms":1}])", "missing field `completed`"},
        {R"([{"position_ms":1,"completed":false,"updated_ms":1}])", "missing field `item_id`"},
        {R"([{"item_id":"L","position_ms":null,"completed":false,"updated_ms":1}])",
         "invalid type: null, expected u32"},
        {R"({"item_id":"L"})", "invalid type: map, expected a sequence"},
        {R"([null])", "invalid type: null, expected struct ProgressRow"},
    };
    for (const Case& c : cases) {
        // The fault at the end of a list that starts well still loses every row.
        const std::string text = "[" + std::string(good) + "," + std::string(c.text.substr(1));
        // The row that is an object has no opening bracket to splice after, so it is simply tried
        // twice. For the others, "[null]" is also tried as the good row followed by null.
        for (const std::string_view t : {c.text, std::string_view(c.text.starts_with("[") ? text : c.text)}) {
            const auto got = rows_of(t);
            ASSERT_FALSE(got) << t;
            EXPECT_EQ(got.error(), c.error) << t;
        }
    }
}

TEST(ProgressRows, ReportIsAnItemsObjectOrAOneElementArray) {
    struct Case {
        std::string_view text;
        std::optional<std::size_t> rows;  // none: refused
    };
    // Extra keys around "items" are skipped, but the key itself must appear exactly once and hold
    // a list. In array form the outer array must have one element: "[]" and "[[],[]]" are both
    // refused.
    const Case cases[] = {
        {R"({"items":[]})", 0},
        {R"({"next":{"a":[1]},"items":[["L",1,true,2]],"rev":3})", 1},
        {R"([[["L",1,true,2],["M",2,false,3]]])", 2},
        {R"({})", std::nullopt},
        {R"({"items":[],"items":[]})", std::nullopt},
        {R"({"items":null})", std::nullopt},
        {R"([])", std::nullopt},
        {R"([[],[]])", std::nullopt},
        {R"({"items":[]} {})", std::nullopt},
        {R"("items")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_progress_report(c.text);
        ASSERT_EQ(got.has_value(), c.rows.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->items.size(), *c.rows) << c.text;
        }
    }
    // Column 17, counted from 1, is the bracket closing the short row, where the reader learns
    // that only two values came.
    EXPECT_EQ(parse_progress_report(R"({"items":[["L",1]]})").error().text(),
              "invalid length 2, expected struct ProgressRow with 4 elements at line 1 column 17");
}

// Seeded mutations of good reports: every one either reads whole, giving rows that write back
// to the same list, or is refused; both outcomes occur.
TEST(ProgressRows, MutatedReportsGiveRowsOrAnError) {
    const std::string seeds[] = {
        R"({"items":[{"item_id":"01HZX0","position_ms":4294967295,"completed":true,"updated_ms":-5},["L2",0,false,7]]})",
        R"([[["a",1,false,2],{"title":"x","item_id":"b","position_ms":3,"completed":false,"updated_ms":4}]])",
    };
    const std::string_view alphabet = "[]{}\",:0123456789-.e truefalsnl\\";
    // The fixed seed lets a failing text come back on the next run of the same build.
    std::mt19937 rng(20261217);
    std::size_t accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[round % 2];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The check for empty text protects the remainder by text.size(), since an erase can
        // remove the last bytes.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            // The edits are: erase 1 to 3 bytes, insert one character, overwrite one, or copy a
            // piece of up to 11 bytes from elsewhere in the text. The last can produce repeated
            // keys and rows.
            switch (rng() % 4) {
            case 0: text.erase(at, 1 + rng() % 3); break;
            case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            case 2: text[at] = alphabet[rng() % alphabet.size()]; break;
            default: text.insert(at, text.substr(rng() % text.size(), rng() % 12)); break;
            }
        }
        const auto got = parse_progress_report(text);
        if (!got) {
            ++refused;
            EXPECT_FALSE(got.error().message.empty());
            continue;
        }
        ++accepted;
        // Accepted rows are written in array form, whichever form they came in, as a bare list
        // without the report around it; hence the second reading goes through rows_of.
        std::string again = "[";
        for (const ProgressRow& row : got->items) {
            // A size above 1 means that a row already follows the opening bracket and a comma is
            // due.
            if (again.size() > 1) again += ',';
            again += base::write_json(base::Json(base::JsonArray{row.item_id, row.position_ms, row.completed,
                                                                  row.updated_ms}));
        }
        again += "]";
        const auto reread = rows_of(again);
        ASSERT_TRUE(reread) << text;
        EXPECT_EQ(*reread, got->items) << text;
    }
    // The bounds keep the test from passing on one outcome alone: of 20000 rounds, more than half
    // must be refused and over 100 must still read.
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(refused, 10000u);
    std::printf("[progress] accepted %zu, refused %zu mutated reports\n", accepted, refused);
}

}  // namespace progress_test
}  // namespace velqa::app
