// Metadata and node JSON: what is read, what is written back, and the value forms.
#include "test_util.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"

#include <gtest/gtest.h>

namespace velqa::record {
namespace {

using base::Json;
using base::JsonReader;
using base::JsonWriter;

// Builds a fresh reader with its default options for each call. The helper does not ask the reader
// whether text follows the object, so the tests using it say nothing about trailing characters.
std::expected<RecordMeta, base::JsonError> meta_of(std::string_view text) {
    JsonReader r(text);
    return deserialize_record_meta(r);
}

std::string meta_text(const RecordMeta& m) {
    JsonWriter w;
    write_record_meta_json(w, m);
    return w.take();
}

std::expected<RecordNode, base::JsonError> node_of(std::string_view text) {
    JsonReader r(text);
    return read_record_node_json(r);
}

std::string node_text(const RecordNode& n) {
    JsonWriter w;
    write_record_node_json(w, n);
    return w.take();
}

// `more` is pasted in just before the closing brace, so it must be empty or begin with a comma.
// For example `,"round":""` gives `..."date":"","round":""}`. The five keys present here are the
// ones a reader insists on; `result`, `source_format` and `tags` are left out on purpose so that
// their defaults show.
std::string meta_with(std::string_view more) {
    return std::string(R"({"title":"","red":"","black":"","event":"","date":"")") + std::string(more) + "}";
}

// Must end with the closing brace, because the accepted-forms test inserts further members just
// before the last character.
constexpr const char* kDefaultMetaText =
    R"({"title":"","red":"","black":"","event":"","result":"unknown","date":"","source_format":"tsm","tags":[]})";

TEST(RecordMetaJson, RequiredKeysAloneGiveTheDefaultAndEightMembers) {
    auto m = meta_of(meta_with(""));
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(*m, RecordMeta{});
    EXPECT_EQ(meta_text(*m), kDefaultMetaText);
}

// Each case pairs extra input with what the writer emits for it, which is often not the same text.
// Every case is also read again, so a member dropped on writing must be one that the reader
// restores as the same value.
TEST(RecordMetaJson, AcceptedFormsAndWhatIsWrittenBack) {
    struct Case {
        const char* more;
        const char* written;  // members written after "tags"
    };
    // Dropping a value depends on the member: `user_stars` 0 and an empty `round` vanish, while
    // `import_at` 0 and an empty `source_guid` are written, since for those two only null means
    // absent. Known members come out in a fixed order, so `red_time` precedes `black_time` even
    // when read second. Unknown keys, including the wrongly cased `Title`, are kept and sorted;
    // with `zeta` given twice the last value wins, even though its type changed from number to
    // array.
    const Case cases[] = {
        {R"(,"source_guid":null)", ""},
        {R"(,"source_guid":"")", R"(,"source_guid":"")"},
        {R"(,"user_stars":0)", ""},
        {R"(,"user_stars":255)", R"(,"user_stars":255)"},
        {R"(,"import_at":-5)", R"(,"import_at":-5)"},
        {R"(,"import_at":0)", R"(,"import_at":0)"},
        {R"(,"import_at":null)", ""},
        {R"(,"record_type":"unknown")", ""},
        {R"(,"record_type":"endgame")", R"(,"record_type":"endgame")"},
        {R"(,"round":"")", ""},
        {R"(,"black_time":"5'","red_time":"3'")", R"(,"red_time":"3'","black_time":"5'")"},
        {R"(,"source_metadata":{"b":"2","a":"1","a":"3"})", R"(,"source_metadata":{"a":"3","b":"2"})"},
        {R"(,"zeta":1,"alpha":{"b":1,"a":2},"zeta":[true])", R"(,"alpha":{"a":2,"b":1},"zeta":[true])"},
        {R"(,"Title":"x")", R"(,"Title":"x")"},
    };
    for (const auto& c : cases) {
        auto m = meta_of(meta_with(c.more));
        ASSERT_TRUE(m) << c.more << ": " << m.error().text();
        std::string expected = kDefaultMetaText;
        // Position size - 1 is the closing brace, so `,"user_stars":255` yields
        // `"tags":[],"user_stars":255}`.
        expected.insert(expected.size() - 1, c.written);
        auto again = meta_of(meta_text(*m));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *m) << c.more;
        EXPECT_EQ(meta_text(*m), expected) << c.more;
    }
    // An enum value may also arrive as an object with the variant name as its key and null as its
    // value: `{"draw":null}` reads as Draw and is written back as plain `"draw"`. The input has
    // `record_type` first, yet `source_metadata` is written before it.
    auto typed = meta_of(meta_with(R"(,"record_type":"endgame","source_metadata":{"k":"v"},"result":{"draw":null})"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->result, GameResult::Draw);
    EXPECT_EQ(
        meta_text(*typed),
        R"({"title":"","red":"","black":"","event":"","result":"draw","date":"","source_format":"tsm","tags":[],"source_metadata":{"k":"v"},"record_type":"endgame"})");
}

TEST(RecordMetaJson, ValueFormKeepsLastDuplicateAndOrdersByKey) {
    // `red` occurs twice, and `keep_last_duplicate` lets the parser accept that and keep "2". The
    // duplicate is therefore settled before the metadata reader sees the value.
    auto parsed = base::parse_json(
        R"({"title":"a","red":"1","red":"2","black":"","event":"","date":"","black_alt":"x"})",
        base::JsonReadOptions{.max_depth = 127, .keep_last_duplicate = true});
    ASSERT_TRUE(parsed);
    auto m = deserialize_record_meta_container(*parsed);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->red, "2");
    // The value form sorts all members by key, so the unknown `black_alt` lands between `black`
    // and `date` instead of after the known members as in the streamed text.
    auto v = record_meta_to_json_value(*m);
    ASSERT_TRUE(v);
    EXPECT_EQ(
        base::write_json(*v),
        R"({"black":"","black_alt":"x","date":"","event":"","red":"2","result":"unknown","source_format":"tsm","tags":[],"title":"a"})");
    auto back = record_meta_from_json_value(*v);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *m);
    // With every required key absent, `title` is the one reported. A value that is not an object
    // fails on its type before any key is looked for.
    auto err = record_meta_from_json_value(Json(base::JsonObject{}));
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text(), "missing field `title`");
    EXPECT_EQ(record_meta_from_json_value(Json(1)).error().text(),
              "invalid type: integer `1`, expected struct RecordMeta");
}

TEST(RecordNodeJson, MinimalNodeReadsEmptyAndWritesChildren) {
    // `0000000a` is ten in base 36, hence the comparison with node 10. `children` may be missing
    // on input but is written even when empty.
    auto n = node_of(R"({"id":"0000000a","move_uci":"h2e2"})");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, testing::node(10));
    EXPECT_EQ(node_text(*n), R"({"id":"0000000a","move_uci":"h2e2","children":[]})");
}

TEST(RecordNodeJson, AcceptedFormsRoundTripToTheirWrittenText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Marks and `eval_cache` are accepted as objects or as positional arrays, and are written as
    // objects. `["circle","e4"]` fills kind and from, leaves `to` absent and takes color 0.
    // Unknown members inside a mark or an `eval_cache` are lost (`x`, `by`), whereas unknown
    // members of the node itself survive, sorted, after `children`. A null `move_san` disappears
    // but an empty one stays. The extreme values guard against narrowing: `clock_ms` needs the
    // full unsigned 64-bit range and `color` the full 32-bit one.
    const Case cases[] = {
        {R"({"move_san":null,"id":"00000001","move_uci":""})", R"({"id":"00000001","move_uci":"","children":[]})"},
        {R"({"id":"00000001","move_san":"","move_uci":"a0a1"})",
         R"({"id":"00000001","move_san":"","move_uci":"a0a1","children":[]})"},
        {R"({"id":"00000001","move_uci":"","marks":[["circle","e4"]]})",
         R"({"id":"00000001","move_uci":"","marks":[{"kind":"circle","from":"e4","color":0}],"children":[]})"},
        {R"({"id":"00000001","move_uci":"","marks":[{"kind":{"arrow":null},"from":"a0","to":"a1","color":7,"x":1}]})",
         R"({"id":"00000001","move_uci":"","marks":[{"kind":"arrow","from":"a0","to":"a1","color":7}],"children":[]})"},
        {R"({"id":"00000001","move_uci":"","marks":[["arrow","a0",null,4294967295]]})",
         R"({"id":"00000001","move_uci":"","marks":[{"kind":"arrow","from":"a0","color":4294967295}],"children":[]})"},
        {R"({"id":"00000001","move_uci":"","eval_cache":{"score_cp":-35,"depth":18,"by":"x"}})",
         R"({"id":"00000001","move_uci":"","eval_cache":{"score_cp":-35,"depth":18},"children":[]})"},
        {R"({"id":"00000001","move_uci":"","eval_cache":[-2147483648,0],"clock_ms":18446744073709551615})",
         R"({"id":"00000001","move_uci":"","eval_cache":{"score_cp":-2147483648,"depth":0},"clock_ms":18446744073709551615,"children":[]})"},
        {R"({"id":"00000001","move_uci":"","eval_cache":null,"clock_ms":null,"nags":[],"ext":{}})",
         R"({"id":"00000001","move_uci":"","children":[]})"},
        {R"({"id":"00000001","move_uci":"","nags":[1,255],"ext":{"k":"a","k":"b"}})",
         R"({"id":"00000001","move_uci":"","nags":[1,255],"ext":{"k":"b"},"children":[]})"},
        {R"({"zeta":1,"alpha":2,"zeta":{"b":[1.5],"a":null},"id":"00000001","move_uci":""})",
         R"({"id":"00000001","move_uci":"","children":[],"alpha":2,"zeta":{"a":null,"b":[1.5]}})"},
        {R"({"id":"00000001","move_uci":"","comment_mine":"Ghi chú \"q\"\n\u0001\/"})",
         R"({"id":"00000001","move_uci":"","comment_mine":"Ghi chú \"q\"\n\u0001/","children":[]})"},
    };
    for (const auto& c : cases) {
        auto n = node_of(c.in);
        ASSERT_TRUE(n) << c.in << ": " << n.error().text();
        EXPECT_EQ(node_text(*n), c.out) << c.in;
    }
}

TEST(RecordNodeJson, ValueFormOrdersMembersByKey) {
    RecordNode n = testing::node(1);
    n.comment_mine = "note";
    // Extras are merged into the same sorted object as the known members, so `alpha` comes out
    // ahead of `children`.
    n.extra.emplace("alpha", Json(true));
    Json v = serialize_node_payload(n);
    EXPECT_EQ(base::write_json(v),
              R"({"alpha":true,"children":[],"comment_mine":"note","id":"00000001","move_uci":"h2e2"})");
    auto back = record_node_from_json_value(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, n);
    EXPECT_EQ(record_node_from_json_value(Json(base::JsonArray{})).error().text(),
              "invalid type: sequence, expected struct Node");
}

TEST(RecordNodeJson, DeepTextReadsOnALargeStackAndIsBounded) {
    // 512 plies nest 1 + 2*512 levels: far past the default limit of a plain reader.
    auto rec = testing::chain_record(512);
    const std::string text = node_text(rec.root);
    JsonReader plain(text);
    auto refused = read_record_node_json(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "recursion limit exceeded");
    auto n = read_record_node_text(text);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, rec.root);
    // The chain above needs over a thousand levels and is accepted, while 1041 open brackets are
    // refused, so the limit lies between. The error is about depth, not about the input ending
    // early.
    EXPECT_EQ(read_record_node_text(std::string(1041, '[')).error(), "JSON depth limit");
    // The object takes 31 characters and the space is the 32nd, so the stray `x` is at column 33,
    // counting from 1.
    EXPECT_EQ(read_record_node_text(R"({"id":"00000001","move_uci":""} x)").error(),
              "trailing characters at line 1 column 33");
}

// Counts are written as quoted decimal text but read from either text or an integer. Leading zeros
// and a plus sign are accepted, a minus sign is not, even on zero. Null and nullopt stand for each
// other, so an absent count stays distinct from `"0"`.
TEST(Counts, TextAndIntegerForms) {
    EXPECT_EQ(count_from_value(Json("007")).value(), 7u);
    EXPECT_EQ(count_from_value(Json("+7")).value(), 7u);
    EXPECT_EQ(count_from_value(Json(7)).value(), 7u);
    EXPECT_EQ(count_from_value(Json("18446744073709551615")).value(), UINT64_MAX);
    EXPECT_EQ(count_from_value(Json("-0")).error(), "invalid digit found in string");
    EXPECT_EQ(opt_count_from_value(Json()).value(), std::nullopt);
    EXPECT_EQ(opt_count_to_json(std::nullopt), Json());
    EXPECT_EQ(opt_count_to_json(0), Json("0"));
    EXPECT_EQ(base::write_json(opt_count_to_json(42)), "\"42\"");
}

TEST(SourceMetaI18n, ReadsNamedNonBlankTextsAndRemovesFields) {
    JsonMap extra;
    // Only `black` comes through: `red` is blank, `title` is not text, and `date` is not among the
    // fields read. The surviving text keeps its spaces, as blankness is tested without trimming
    // the result.
    extra.emplace("i18n.src.meta", *base::parse_json(R"({"red":"  ","black":" X ","date":"1990","title":1})"));
    EXPECT_EQ(read_source_meta_i18n(extra), (TextMap{{"black", " X "}}));

    JsonMap only_red;
    only_red.emplace("i18n.src.meta", *base::parse_json(R"({"red":"a"})"));
    // Removing the last field removes the whole entry from the map, so no empty object is left
    // behind.
    remove_source_meta_i18n(only_red, "red");
    EXPECT_TRUE(only_red.empty());

    JsonMap two;
    two.emplace("i18n.src.meta", *base::parse_json(R"({"red":"a","black":"b"})"));
    remove_source_meta_i18n(two, "red");
    EXPECT_EQ(base::write_json(two.at("i18n.src.meta")), R"({"black":"b"})");

    JsonMap empty_obj;
    empty_obj.emplace("i18n.src.meta", Json(base::JsonObject{}));
    // An object that was empty already is dropped too, although the named field was never in it.
    remove_source_meta_i18n(empty_obj, "anything");
    EXPECT_TRUE(empty_obj.empty());

    JsonMap text;
    text.emplace("i18n.src.meta", Json("red"));
    // When the entry is not an object it is left untouched and reads as having no fields.
    remove_source_meta_i18n(text, "red");
    EXPECT_EQ(text.size(), 1u);
    EXPECT_TRUE(read_source_meta_i18n(text).empty());
}

TEST(BlankText, UnicodeWhiteSpace) {
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_TRUE(is_blank_text("\t\n"));
    EXPECT_TRUE(is_blank_text("\xE3\x80\x80"));          // U+3000
    // These are two- and three-byte UTF-8 sequences, so the check has to decode characters;
    // testing single bytes would miss them.
    EXPECT_TRUE(is_blank_text("\xC2\x85\xE2\x80\xAF"));  // U+0085 U+202F
    EXPECT_FALSE(is_blank_text("a"));
    EXPECT_FALSE(is_blank_text(" a "));
    EXPECT_FALSE(is_blank_text("\xE2\x80\x8B"));  // U+200B is not White_Space
}

}  // namespace
}  // namespace velqa::record
