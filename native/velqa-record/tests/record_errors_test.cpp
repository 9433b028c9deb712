// Every fixed error text of the record readers, with the position it is reported at.
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"
#include "velqa-record/tsm.hpp"

#include <gtest/gtest.h>

namespace velqa::record {
namespace {

// Selects the reader that read_error calls. A new value needs a case in its switch, or the result
// is an empty string.
enum class Reader { Meta, Node, Record, Count, OptCount, Mark, Eval };

// One row of the table. The name becomes part of the test's name, so it must be unique and use
// only letters, digits and underscores. The pointers own nothing; what they point to must live
// until the tests have run.
struct ErrorCase {
    const char* name;
    Reader reader;
    const char* text;
    const char* error;
};

// Runs one reader and returns its error as text with the position. Success gives "<ok>", which
// matches none of the expected errors, so a text that is wrongly accepted fails the comparison.
std::string read_error(Reader reader, std::string_view text) {
    base::JsonReader r(text);
    // Generic because the readers return different value types; what they share is an error with
    // text().
    auto err = [](const auto& v) { return v ? std::string("<ok>") : v.error().text(); };
    switch (reader) {
        case Reader::Meta: return err(deserialize_record_meta(r));
        case Reader::Node: return err(read_record_node_json(r));
        // This reader takes the whole text instead of the JsonReader and returns an error whose
        // message already holds the position. It also refuses anything after the record, as the
        // case record_trailing shows.
        case Reader::Record: {
            auto v = deserialize_canonical_record(text);
            return v ? std::string("<ok>") : v.error().message;
        }
        // A required count refuses null, in the same words as a float or a negative number; the
        // optional count below still refuses a bool.
        case Reader::Count: return err(count_from_json(r));
        case Reader::OptCount: return err(opt_count_from_json(r));
        case Reader::Mark: return err(read_mark_json(r));
        case Reader::Eval: return err(read_eval_cache_json(r));
    }
    return {};
}

// The five required members without braces, so that a case can add one more member and fail on
// that member alone. They take 51 characters, and with the opening brace an added comma stands at
// column 53.
constexpr const char* kMetaReq = R"("title":"","red":"","black":"","event":"","date":"")";

class RecordReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RecordReaderErrors, GiveTheFixedTextAtItsPosition) {
    EXPECT_EQ(read_error(GetParam().reader, GetParam().text), GetParam().error);
}

// These strings live at namespace scope because the table keeps only their c_str() pointers. The
// number ends at column 69: 52 characters for the brace and the required members, 14 for the
// comma, key and colon, then three digits. 256 is one more than a u8 holds.
const std::string kMetaStars = std::string("{") + kMetaReq + R"(,"user_stars":256})";
// Refused for its type, not its range: 3.0 is whole but is written as a floating point number.
const std::string kMetaStars3 = std::string("{") + kMetaReq + R"(,"user_stars":3.0})";
// 9223372036854775808 is 2^63, one above the largest i64.
const std::string kMetaImport = std::string("{") + kMetaReq + R"(,"import_at":9223372036854775808})";
// Variant names are matched with their case, so "Draw" is not "draw".
const std::string kMetaResult = std::string("{") + kMetaReq + R"(,"result":"Draw"})";
// Unlike the title, where null is an invalid type reported at its end, a null result gives
// "expected value" at the colon, column 62.
const std::string kMetaResultNull = std::string("{") + kMetaReq + R"(,"result":null})";
const std::string kMetaRecordType = std::string("{") + kMetaReq + R"(,"record_type":"Full"})";
// The name is valid here, and the value beside it is what fails: the error stands at the 1, column
// 71.
const std::string kMetaResultObj = std::string("{") + kMetaReq + R"(,"result":{"draw":1}})";
// The first tag is read without error; the position shows that the second one, at column 66, is
// refused.
const std::string kMetaTags = std::string("{") + kMetaReq + R"(,"tags":["a",1]})";

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReaderErrors,
    ::testing::Values(
        // missing and duplicate fields
        ErrorCase{"meta_missing_title", Reader::Meta, "{}", "missing field `title` at line 1 column 2"},
        ErrorCase{"meta_missing_red_before_date", Reader::Meta, "{\"title\":\"\",\n\"black\":\"\",\"event\":\"\"}",
                  "missing field `red` at line 2 column 22"},
        ErrorCase{"meta_duplicate_red", Reader::Meta, R"({"red":"a","red":"b"})",
                  "duplicate field `red` at line 1 column 17"},
        ErrorCase{"node_missing_id", Reader::Node, R"({"move_uci":""})", "missing field `id` at line 1 column 15"},
        ErrorCase{"node_missing_move_uci", Reader::Node, R"({"id":"00000000"})",
                  "missing field `move_uci` at line 1 column 17"},
        ErrorCase{"node_duplicate_marks", Reader::Node, R"({"marks":[],"marks":[]})",
                  "duplicate field `marks` at line 1 column 20"},
        ErrorCase{"record_missing_meta", Reader::Record, R"({"start_fen":""})",
                  "missing field `meta` at line 1 column 16"},
        ErrorCase{"record_duplicate_start_fen", Reader::Record, R"({"start_fen":"","start_fen":""})",
                  "duplicate field `start_fen` at line 1 column 28"},
        ErrorCase{"eval_missing_depth", Reader::Eval, R"({"score_cp":-35})",
                  "missing field `depth` at line 1 column 16"},
        ErrorCase{"mark_missing_from", Reader::Mark, R"({"kind":"arrow"})", "missing field `from` at line 1 column 16"},
        // wrong types and ranges
        ErrorCase{"meta_title_null", Reader::Meta, R"({"title":null})",
                  "invalid type: null, expected a string at line 1 column 13"},
        ErrorCase{"meta_as_array", Reader::Meta, "[]",
                  "invalid type: sequence, expected struct RecordMeta at line 1 column 1"},
        ErrorCase{"node_as_array", Reader::Node, "[]",
                  "invalid type: sequence, expected struct Node at line 1 column 1"},
        ErrorCase{"record_as_array", Reader::Record, "[]",
                  "invalid type: sequence, expected struct CanonicalRecord at line 1 column 1"},
        ErrorCase{"mark_as_string", Reader::Mark, "\"x\"",
                  "invalid type: string \"x\", expected struct Mark at line 1 column 3"},
        ErrorCase{"meta_user_stars_256", Reader::Meta, kMetaStars.c_str(),
                  "invalid value: integer `256`, expected u8 at line 1 column 69"},
        ErrorCase{"meta_user_stars_float", Reader::Meta, kMetaStars3.c_str(),
                  "invalid type: floating point `3.0`, expected u8 at line 1 column 69"},
        ErrorCase{"meta_import_at_too_big", Reader::Meta, kMetaImport.c_str(),
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 84"},
        ErrorCase{"meta_tags_number", Reader::Meta, kMetaTags.c_str(),
                  "invalid type: integer `1`, expected a string at line 1 column 66"},
        ErrorCase{"node_nags_null", Reader::Node, R"({"nags":null})",
                  "invalid type: null, expected a sequence at line 1 column 12"},
        ErrorCase{"node_ext_number", Reader::Node, R"({"ext":{"a":1}})",
                  "invalid type: integer `1`, expected a string at line 1 column 13"},
        ErrorCase{"node_depth_256", Reader::Node, R"({"eval_cache":{"score_cp":-35,"depth":256}})",
                  "invalid value: integer `256`, expected u8 at line 1 column 41"},
        ErrorCase{"eval_score_too_big", Reader::Eval, "[2147483648,1]",
                  "invalid value: integer `2147483648`, expected i32 at line 1 column 11"},
        ErrorCase{"record_version_negative", Reader::Record, R"({"tsm_version":-1})",
                  "invalid value: integer `-1`, expected u32 at line 1 column 17"},
        ErrorCase{"record_version_null", Reader::Record, R"({"tsm_version":null})",
                  "invalid type: null, expected u32 at line 1 column 19"},
        // node ids
        ErrorCase{"node_id_upper", Reader::Node, R"({"id":"0000000A"})",
                  "node id phải 8 ký tự base36 at line 1 column 16"},
        ErrorCase{"node_id_short", Reader::Node, R"({"id":"abc"})", "node id phải 8 ký tự base36 at line 1 column 11"},
        ErrorCase{"node_id_number", Reader::Node, R"({"id":7})",
                  "invalid type: integer `7`, expected a string at line 1 column 7"},
        // array forms
        ErrorCase{"mark_short", Reader::Mark, R"(["circle"])",
                  "invalid length 1, expected struct Mark with 4 elements at line 1 column 10"},
        ErrorCase{"mark_long", Reader::Mark, R"(["circle","e4",null,0,1])", "trailing characters at line 1 column 22"},
        ErrorCase{"eval_short", Reader::Eval, "[1]",
                  "invalid length 1, expected struct EvalCache with 2 elements at line 1 column 3"},
        ErrorCase{"eval_long", Reader::Eval, "[1,2,3]", "trailing characters at line 1 column 5"},
        // enums
        ErrorCase{"meta_result_case", Reader::Meta, kMetaResult.c_str(),
                  "unknown variant `Draw`, expected one of `red`, `black`, `draw`, `unknown` at line 1 column 68"},
        ErrorCase{"meta_record_type_case", Reader::Meta, kMetaRecordType.c_str(),
                  "unknown variant `Full`, expected one of `unknown`, `full`, `opening`, `middlegame`, `endgame`, "
                  "`composed` at line 1 column 73"},
        ErrorCase{"meta_result_null", Reader::Meta, kMetaResultNull.c_str(), "expected value at line 1 column 62"},
        ErrorCase{"meta_result_object_value", Reader::Meta, kMetaResultObj.c_str(),
                  "invalid type: integer `1`, expected unit at line 1 column 71"},
        ErrorCase{"mark_kind_square", Reader::Mark, R"({"kind":"square","from":"e4"})",
                  "unknown variant `square`, expected `arrow` or `circle` at line 1 column 16"},
        // counts
        ErrorCase{"count_empty", Reader::Count, R"("")", "cannot parse integer from empty string at line 1 column 2"},
        ErrorCase{"count_minus", Reader::Count, R"("-7")", "invalid digit found in string at line 1 column 4"},
        ErrorCase{"count_lone_plus", Reader::Count, R"("+")", "invalid digit found in string at line 1 column 3"},
        ErrorCase{"count_space", Reader::Count, R"(" 7")", "invalid digit found in string at line 1 column 4"},
        ErrorCase{"count_fraction_text", Reader::Count, R"("7.0")", "invalid digit found in string at line 1 column 5"},
        ErrorCase{"count_too_large", Reader::Count, R"("18446744073709551616")",
                  "number too large to fit in target type at line 1 column 22"},
        ErrorCase{"count_float", Reader::Count, "7.5",
                  "data did not match any variant of untagged enum Value at line 1 column 3"},
        ErrorCase{"count_negative", Reader::Count, "-1",
                  "data did not match any variant of untagged enum Value at line 1 column 2"},
        ErrorCase{"count_required_null", Reader::Count, "null",
                  "data did not match any variant of untagged enum Value at line 1 column 4"},
        ErrorCase{"opt_count_bool", Reader::OptCount, "true",
                  "data did not match any variant of untagged enum Value at line 1 column 4"},
        // syntax: trailing characters and end of text
        ErrorCase{
            "record_trailing", Reader::Record,
            R"({"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"","root":{"id":"00000000","move_uci":""}} {})",
            "trailing characters at line 1 column 118"},
        ErrorCase{"record_empty", Reader::Record, "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"record_bom", Reader::Record, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"node_eof_object", Reader::Node, "{\"id\":\"00000000\",\n\"move_uci\":\"\"",
                  "EOF while parsing an object at line 2 column 13"},
        ErrorCase{"node_eof_list", Reader::Node, R"({"children":[)", "EOF while parsing a list at line 1 column 13"},
        ErrorCase{"meta_expected_colon", Reader::Meta, R"({"title" "x"})", "expected `:` at line 1 column 10"},
        ErrorCase{"meta_trailing_comma", Reader::Meta, R"({"title":"x",})", "trailing comma at line 1 column 14"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown key's value is read as nested JSON of arbitrary shape, so this limit is what stops a
// long run of brackets from recursing ever deeper.
TEST(RecordReaderNesting, DefaultLimitRefusesThe128thLevelInsideExtras) {
    // The node object is the first level and the 127 arrays under the unknown key "x" are levels 2
    // to 128. The required fields are present and the brackets balance, so only the depth can
    // cause the failure.
    std::string deep = std::string("{\"id\":\"00000000\",\"move_uci\":\"\",\"x\":") + std::string(127, '[') +
                       std::string(127, ']') + "}";
    base::JsonReader r(deep);
    auto v = read_record_node_json(r);
    ASSERT_FALSE(v);
    // Compares the message alone, so this test does not fix the position.
    EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace velqa::record
