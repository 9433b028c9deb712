// The query filter's JSON text: what the reader takes and refuses, what the writer leaves
// out, and that every query survives a write and a read.
#include "velqa-tsb/query.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::tsb {
namespace {

using record::GameResult;
using record::SourceFormat;

// Builds an expected query from the defaults, so a table row names just the fields it means to
// differ. The change must take the query by reference, or its edits would be lost on a copy.
Query with(auto change) {
    Query q;
    change(q);
    return q;
}

// Each text is parsed and the whole Query compared, so a field that was set by mistake fails a row
// as surely as one that was missed. Unknown keys are skipped, null leaves an optional field unset,
// and an array shorter than the field list leaves the rest at their defaults.
TEST(QueryJson, ReaderTakesBothFormsAndDefaults) {
    const std::pair<const char*, Query> cases[] = {
        {"{}", Query{}},
        {" [] \n", Query{}},
        {R"({"folder":null})", Query{}},
        {R"({"colour":"x"})", Query{}},
        {R"({"result":[]})", with([](Query& q) { q.result.emplace(); })},
        {R"({"record_type":[1,4]})", with([](Query& q) {
             q.record_type = std::vector<std::uint8_t>{1, 4};
         })},
        {R"({"folder":{"id":7,"recursive":false,"scope":"folder"}})",
         with([](Query& q) { q.folder = FolderScope::folder(7, false); })},
        {R"({"folder":{"scope":"trash","id":7}})", with([](Query& q) { q.folder = FolderScope::trash(); })},
        {R"({"folder":["folder",3,true]})", with([](Query& q) { q.folder = FolderScope::folder(3, true); })},
        {R"({"folder":["unfiled"]})", with([](Query& q) { q.folder = FolderScope::unfiled(); })},
        {R"(["a",null,"r"])", with([](Query& q) {
             // In the array form the position picks the field: index 0 is text, index 1 is player
             // and stays unset because of the null, index 2 is red.
             q.text = "a";
             q.red = "r";
         })},
        {R"({"date_from":0,"date_to":4294967295,"min_stars":255,"source_format":["xqf","ubb"]})", with([](Query& q) {
             // Zero is a set value and must not be taken for an absent one. The other numbers are
             // the largest that fit: 4294967295 in 32 bits and 255 in 8 bits.
             q.date_from = 0;
             q.date_to = 4'294'967'295u;
             q.min_stars = 255;
             q.source_format = std::vector{SourceFormat::Xqf, SourceFormat::Ubb};
         })},
    };
    for (const auto& [text, want] : cases) {
        auto got = parse_query_json(text);
        // The dereference below is valid only on success, so this has to stop the test and not
        // merely record a failure.
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, want) << text;
    }
}

// Messages are matched by a fragment. Null is refused for tags_all and suspect_dup_only, which
// have no unset state. 256 and 300 overflow eight bits and give a value error, while 1.5 gives a
// type error. The query has 16 positional fields, so the 17th array element, the 1, counts as
// trailing input.
TEST(QueryJson, ReaderRefusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "struct Query"},
        {R"({"tags_all":null})", "invalid type"},
        {R"({"suspect_dup_only":null})", "invalid type"},
        {R"({"min_stars":256})", "invalid value"},
        {R"({"date_from":-1})", "invalid value"},
        {R"({"date_to":1.5})", "invalid type"},
        {R"({"record_type":[300]})", "invalid value"},
        {R"({"result":["win"]})", "unknown variant `win`"},
        {R"({"source_format":["doc"]})", "unknown variant `doc`"},
        {R"({"folder":{"scope":"folder","id":7}})", "missing field `recursive`"},
        {R"({"folder":{"scope":"folder","recursive":true}})", "missing field `id`"},
        {R"({"folder":{"id":7}})", "missing field `scope`"},
        {R"({"folder":{"scope":"box"}})", "unknown variant `box`"},
        {R"({"folder":"all"})", "invalid type"},
        {R"({"red":"a","red":"b"})", "duplicate field `red`"},
        {"{} x", "trailing characters"},
        {R"([null,null,null,null,null,null,null,null,null,null,null,[],null,null,null,false,1])",
         "trailing characters"},
        {R"({"text":)", "EOF"},
    };
    for (const auto& [text, part] : cases) {
        auto got = parse_query_json(text);
        ASSERT_FALSE(got) << text;
        EXPECT_NE(got.error().find(part), std::string::npos) << text << ": " << got.error();
    }
    // The nested value sits under an unknown key, so it shows that skipping a value still reports
    // errors. The brackets are also never closed, and the test asks only for a refusal, not for a
    // certain message.
    std::string deep(200, '[');
    EXPECT_FALSE(parse_query_json(R"({"colour":)" + deep));
}

// An optional list that is set but empty is written as [], because a reader could not otherwise
// tell it from an unset one. tags_all has no unset state, so an empty one is simply left out.
TEST(QueryJson, WriterLeavesOutWhatIsNotSet) {
    const std::pair<Query, const char*> cases[] = {
        {Query{}, "{}"},
        {with([](Query& q) {
             q.suspect_dup_only = false;
             q.tags_all = {};
         }),
         "{}"},
        {with([](Query& q) { q.record_type.emplace(); }), R"({"record_type":[]})"},
        {with([](Query& q) {
             q.result = std::vector{GameResult::Red, GameResult::Draw};
             q.folder = FolderScope::trash();
         }),
         R"({"result":["red","draw"],"folder":{"scope":"trash"}})"},
        {with([](Query& q) {
             // Vietnamese letters go out as plain UTF-8, while the quotes and the newline are
             // escaped.
             q.player = "Lê \"Tú\"\n";
             q.tags_all = {"a"};
             q.folder = FolderScope::folder(12, true);
             q.min_stars = 3;
             q.suspect_dup_only = true;
         }),
         R"({"player":"Lê \"Tú\"\n","tags_all":["a"],"folder":{"scope":"folder","id":12,"recursive":true},)"
         R"("min_stars":3,"suspect_dup_only":true})"},
    };
    // The texts are compared exactly, which also fixes the key order and the absence of blanks
    // between tokens.
    for (const auto& [q, want] : cases) EXPECT_EQ(write_query_json(q), want);
}

// The generator has a fixed seed, so a failing query comes up again on the next run. Optional
// fields are set about half the time, which mixes set and unset neighbours.
TEST(QueryJson, AnyQueryWrittenReadsBackEqual) {
    std::mt19937_64 rng(63);
    auto coin = [&] { return (rng() & 1) != 0; };
    auto text = [&]() -> std::optional<std::string> {
        if (coin()) return std::nullopt;
        // The pieces cover what the writer must escape or pass through: a quote, a backslash, a
        // control character and multi-byte letters. Zero to three are joined, so a set but empty
        // string also occurs and must not come back as unset.
        static const char* parts[] = {"", "Hồ", "\"", "\\", "\x01", "棋", " ", "đ"};
        std::string s;
        for (int i = rng() % 4; i > 0; --i) s += parts[rng() % 8];
        return s;
    };
    for (int i = 0; i < 2000; ++i) {
        Query q;
        q.text = text();
        q.player = text();
        q.red = text();
        q.black = text();
        q.event = text();
        q.team = text();
        if (coin()) {
            q.result.emplace();
            for (int k = rng() % 4; k > 0; --k) q.result->push_back(static_cast<GameResult>(rng() % 4));
        }
        // The cast keeps the low 32 bits of the draw, so the whole range of the field can occur.
        if (coin()) q.date_from = static_cast<std::uint32_t>(rng());
        if (coin()) q.date_to = static_cast<std::uint32_t>(rng());
        q.ecco_prefix = text();
        if (coin()) {
            q.record_type.emplace();
            for (int k = rng() % 4; k > 0; --k) q.record_type->push_back(static_cast<std::uint8_t>(rng()));
        }
        for (int k = rng() % 3; k > 0; --k) q.tags_all.push_back(text().value_or("t"));
        if (coin()) {
            // Only the folder kind carries an id and a recursive flag in the JSON. The other kinds
            // must therefore hold 0 and false here, since other values would be dropped by the
            // writer and the comparison would fail.
            const auto kind = static_cast<FolderScope::Kind>(rng() % 4);
            q.folder = kind == FolderScope::Kind::Folder
                           ? FolderScope::folder(static_cast<std::uint32_t>(rng()), coin())
                           : FolderScope{kind, 0, false};
        }
        if (coin()) q.min_stars = static_cast<std::uint8_t>(rng());
        if (coin()) {
            q.source_format.emplace();
            for (int k = rng() % 4; k > 0; --k) q.source_format->push_back(static_cast<SourceFormat>(rng() % 11));
        }
        q.suspect_dup_only = coin();
        const std::string json = write_query_json(q);
        auto back = parse_query_json(json);
        ASSERT_TRUE(back) << json << ": " << back.error();
        ASSERT_EQ(*back, q) << json;
    }
}

}  // namespace
}  // namespace velqa::tsb
