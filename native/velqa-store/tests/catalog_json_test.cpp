/*
 * Pins down the catalog reader and writer: which replies are accepted, the exact error text and
 * position of the refused ones, and the bytes written. A table of small replies covers single
 * rules, then separate tests cover nesting depth, the readers called on their own in the middle of
 * a value, and round trips of generated catalogs. The table's texts are built by two helpers whose
 * fixed prefixes enter into the expected columns, so a change to a helper shifts them.
 */
#include "velqa-store/catalog_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "catalog_gen.hpp"
#include "python_json.hpp"

namespace velqa::store {
namespace {

// A reply around items, and a minimal item around extra members.
std::string reply_with(const std::string& items, const std::string& extra = "") {
    // `extra` goes behind the items and must bring its own leading comma. With both arguments
    // empty the text is 41 characters long, and the items start at column 40.
    return R"({"rev":3,"store_enabled":true,"items":[)" + items + "]" + extra + "}";
}
// The fixed part is 42 characters, so inside reply_with the extra members start at column 82.
std::string item_with(const std::string& extra) {
    return R"({"item_id":"a","kind":"lesson","title":"T")" + extra + "}";
}

// One row of the table. A row with an error text must be refused with exactly that text; a row
// without one must read, and `check`, if given, looks at the result.
struct CatalogCase {
    const char* name;
    std::string text;
    const char* error;  // the whole error text, or null when the reply reads
    std::function<void(const CatalogResponse&)> check = {};
};

// For checks on a reply with one item. A wrong count is recorded as a failure but does not stop
// the check, so a reference is still needed when there are no items.
const CatalogItem& only_item(const CatalogResponse& r) {
    EXPECT_EQ(r.items.size(), 1u);
    // Static, because the function returns a reference that has to outlive the call.
    static const CatalogItem none;
    return r.items.empty() ? none : r.items[0];
}

TEST(CatalogReader, EveryEdgeCaseOfTheReply) {
    // 200 levels are more than the reader accepts in a value it takes in; the row using this puts
    // it under an unknown key, where it is skipped uncounted.
    const std::string deep_skip = std::string(200, '[') + std::string(200, ']');
    // Columns count from 1 and point at the last character consumed. In the "rev -1" row the
    // item's extra members start at column 82 and ,"rev":-1 has 9 characters, so the error is at
    // 90. A missing field is reported at the closing brace or bracket, a duplicate at the colon
    // behind the repeated key.
    const CatalogCase cases[] = {
        {"refresh absent is 15", reply_with(""), nullptr,
         [](const CatalogResponse& r) {
             EXPECT_EQ(r.rev, 3u);
             EXPECT_TRUE(r.store_enabled);
             // An absent member gets the default 15, while the next row shows that a written 0 is
             // kept and not taken for absent.
             EXPECT_EQ(r.refresh_minutes, 15u);
             EXPECT_TRUE(r.items.empty());
             EXPECT_TRUE(r.retired_ids.empty());
             EXPECT_FALSE(r.next);
         }},
        {"refresh 0 is 0", reply_with("", R"(,"refresh_minutes":0)"), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(r.refresh_minutes, 0u); }},
        {"retired ids read", reply_with("", R"(,"retired_ids":["x",""])"), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(r.retired_ids, (std::vector<std::string>{"x", ""})); }},
        {"retired ids null", reply_with("", R"(,"retired_ids":null)"),
         "invalid type: null, expected a sequence at line 1 column 59"},
        {"next null", reply_with("", R"(,"next":null)"), nullptr,
         [](const CatalogResponse& r) { EXPECT_FALSE(r.next); }},
        {"next read", reply_with("", R"(,"next":{"since":9,"after":"01H"})"), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(r.next, (CatalogCursor{9, "01H"})); }},
        {"next without after", reply_with("", R"(,"next":{"since":9})"),
         "missing field `after` at line 1 column 59"},
        {"next a string", reply_with("", R"(,"next":"x")"),
         "invalid type: string \"x\", expected struct CatalogCursor at line 1 column 51"},
        {"no store_enabled", R"({"rev":1,"items":[]})", "missing field `store_enabled` at line 1 column 20"},
        {"no rev", R"({"items":[],"store_enabled":false})", "missing field `rev` at line 1 column 34"},
        {"no items", R"({"rev":1,"store_enabled":false})", "missing field `items` at line 1 column 31"},
        {"items null", R"({"rev":1,"store_enabled":false,"items":null})",
         "invalid type: null, expected a sequence at line 1 column 43"},
        {"item without kind", reply_with(R"({"item_id":"a","title":"T"})"), "missing field `kind` at line 1 column 66"},
        {"item without title", reply_with(R"({"item_id":"a","kind":"k"})"), "missing field `title` at line 1 column 65"},
        {"item without id", reply_with(R"({"kind":"k","title":"T"})"), "missing field `item_id` at line 1 column 63"},
        {"one bad item fails all", reply_with(item_with("") + R"(,{"item_id":"b"})"),
         "missing field `kind` at line 1 column 98"},
        {"unknown kind reads", reply_with(R"({"item_id":"a","kind":"hologram","title":"T"})"), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(only_item(r).kind, "hologram"); }},
        {"defaults of an item", reply_with(item_with("")), nullptr,
         [](const CatalogResponse& r) {
             const CatalogItem& it = only_item(r);
             EXPECT_EQ(it.item_id, "a");
             // An absent scene leaves the optional empty, unlike the "scene null is data" row,
             // where it holds a JSON null.
             EXPECT_FALSE(it.parent_id || it.summary || it.discovery || it.cover_url || it.youtube_id || it.scene);
             EXPECT_EQ(it.position, 0);
             EXPECT_FALSE(it.preview);
             EXPECT_EQ(it.rev, 0u);
             EXPECT_TRUE(it.assets.empty());
         }},
        {"assets null", reply_with(item_with(R"(,"assets":null)")),
         "invalid type: null, expected a sequence at line 1 column 95"},
        {"asset read", reply_with(item_with(R"(,"assets":[{"asset_id":"v","asset_rev":4294967295,"kind":"hls","duration_ms":null,"total_bytes":7}])")),
         nullptr,
         [](const CatalogResponse& r) {
             // 4294967295 is the largest revision that fits, and the next row goes one past it. A
             // null duration reads as no duration.
             EXPECT_EQ(only_item(r).assets, (std::vector<AssetMeta>{{"v", 4294967295u, "hls", std::nullopt, 7}}));
         }},
        {"asset_rev too large", reply_with(item_with(R"(,"assets":[{"asset_id":"v","asset_rev":4294967296,"kind":"hls"}])")),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 130"},
        {"asset without kind", reply_with(item_with(R"(,"assets":[{"asset_id":"v","asset_rev":1}])")),
         "missing field `kind` at line 1 column 122"},
        {"discovery null", reply_with(item_with(R"(,"discovery":null)")), nullptr,
         [](const CatalogResponse& r) { EXPECT_FALSE(only_item(r).discovery); }},
        {"discovery empty", reply_with(item_with(R"(,"discovery":{"level":null})")), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(only_item(r).discovery, Discovery{}); }},
        {"discovery read", reply_with(item_with(R"(,"discovery":{"authors":["A"],"phases":["opening"],"level":"mixed","goals":[]})")),
         nullptr,
         [](const CatalogResponse& r) {
             // `goals` is left untouched here although the text gives an empty list: a written
             // empty list and an absent one read the same.
             Discovery d;
             d.authors = {"A"};
             d.phases = {"opening"};
             d.level = "mixed";
             EXPECT_EQ(only_item(r).discovery, d);
         }},
        {"authors null", reply_with(item_with(R"(,"discovery":{"authors":null})")),
         "invalid type: null, expected a sequence at line 1 column 109"},
        {"author not a string", reply_with(item_with(R"(,"discovery":{"authors":[1]})")),
         "invalid type: integer `1`, expected a string at line 1 column 107"},
        {"scene null is data", reply_with(item_with(R"(,"scene":null)")), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(only_item(r).scene, base::Json()); }},
        {"scene of any kind", reply_with(item_with(R"(,"scene":{"b":[1,-2,1.5,"x",true],"a":{}})")), nullptr,
         [](const CatalogResponse& r) {
             // Must hold before the scene is dereferenced below. An ASSERT inside a check returns
             // from that lambda only, so the table's remaining rows still run.
             ASSERT_TRUE(only_item(r).scene);
             // The text gives "b" before "a", but the members come back in ascending order: a
             // scene keeps its values, not its member order. 1 and -2 stay integers beside 1.5.
             EXPECT_EQ(base::write_json(*only_item(r).scene), R"({"a":{},"b":[1,-2,1.5,"x",true]})");
         }},
        {"position -3", reply_with(item_with(R"(,"position":-3)")), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(only_item(r).position, -3); }},
        {"position past i64", reply_with(item_with(R"(,"position":9223372036854775808)")),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 112"},
        {"rev -1", reply_with(item_with(R"(,"rev":-1)")), "invalid value: integer `-1`, expected u64 at line 1 column 90"},
        {"rev 1.0", reply_with(item_with(R"(,"rev":1.0)")),
         "invalid type: floating point `1.0`, expected u64 at line 1 column 91"},
        {"rev 1e3", reply_with(item_with(R"(,"rev":1e3)")),
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 91"},
        {"rev a string", reply_with(item_with(R"(,"rev":"1")")),
         "invalid type: string \"1\", expected u64 at line 1 column 91"},
        {"preview null", reply_with(item_with(R"(,"preview":null)")),
         "invalid type: null, expected a boolean at line 1 column 96"},
        {"repeated key equal values", reply_with(item_with(R"(,"title":"T")")),
         "duplicate field `title` at line 1 column 90"},
        {"repeated top-level key", reply_with("", R"(,"rev":3)"), "duplicate field `rev` at line 1 column 47"},
        {"same key in two items", reply_with(item_with("") + "," + item_with("")), nullptr,
         [](const CatalogResponse& r) {
             ASSERT_EQ(r.items.size(), 2u);  // both kept, in order, not merged
             EXPECT_EQ(r.items[0], r.items[1]);
         }},
        {"unknown keys skipped at every level",
         R"({"x":{"y":[1,{"z":null}]},"rev":1,"store_enabled":false,"next":{"since":1,"after":"","w":[]},"items":[{"u":)" +
             deep_skip +
             R"(,"item_id":"a","kind":"k","title":"T","discovery":{"v":{}},"assets":[{"asset_id":"v","asset_rev":1,"kind":"hls","t":true}]}]})",
         nullptr,
         [](const CatalogResponse& r) {
             // The discovery object holds only an unknown member, so it is present with default
             // contents, not absent.
             EXPECT_EQ(only_item(r).discovery, Discovery{});
             EXPECT_EQ(only_item(r).assets.size(), 1u);
             EXPECT_TRUE(r.next);
         }},
        {"empty strings", reply_with(R"({"item_id":"","kind":"","title":"","summary":""})"), nullptr,
         [](const CatalogResponse& r) { EXPECT_EQ(only_item(r).summary, ""); }},
        {"whitespace around", " \t\r\n" + reply_with("") + " \n", nullptr},
        {"a second value", reply_with("") + " {}", "trailing characters at line 1 column 43"},
        {"other text after", reply_with("") + "x", "trailing characters at line 1 column 42"},
        {"an empty array", "[]", "missing field `rev` at line 1 column 2"},
        {"a string", R"("catalog")", "invalid type: string \"catalog\", expected struct CatalogResponse at line 1 column 9"},
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"item as an array", reply_with(R"(["a","course",null,-1,"T",null,null,null,"yt",true,7,[],{"s":1}])"), nullptr,
         [](const CatalogResponse& r) {
             // The values stand in table order: index 3 is the position, 8 the YouTube id, 9 the
             // preview flag, 10 the revision and 12, the last, the scene.
             const CatalogItem& it = only_item(r);
             EXPECT_EQ(it.kind, "course");
             EXPECT_EQ(it.position, -1);
             EXPECT_EQ(it.youtube_id, "yt");
             EXPECT_TRUE(it.preview);
             EXPECT_EQ(it.rev, 7u);
             EXPECT_TRUE(it.scene);
         }},
        {"item array stops before title", reply_with(R"(["a","course"])"), "missing field `title` at line 1 column 53"},
        {"item array too long", reply_with(R"(["a","k",null,0,"T",null,null,null,null,false,0,[],null,1])"),
         "too many elements for struct CatalogItem, expected at most 13 at line 1 column 95"},
        {"reply and asset as arrays", R"([1,false,2,[{"item_id":"a","kind":"k","title":"T","assets":[["v",1,"tsb",null,9]]}]])",
         nullptr,
         [](const CatalogResponse& r) {
             // In the array form the third value is the refresh interval, ahead of the items,
             // although reply_with puts its extra members behind them. The items may still be
             // objects, and the asset inside is an array again.
             EXPECT_EQ(r.refresh_minutes, 2u);
             EXPECT_EQ(only_item(r).assets.at(0).total_bytes, 9u);
         }},
        {"line and column on a later line", "{\n\"rev\": 1,\n\"store_enabled\": true,\n\"items\": [\n  {\"item_id\": 5}\n]}",
         "invalid type: integer `5`, expected a string at line 5 column 15"},
    };
    for (const CatalogCase& c : cases) {
        auto r = read_catalog_response(c.text);
        if (c.error) {
            // The name tells which row failed. The ASSERT must come first, since error() may be
            // called only on a result that holds an error.
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.error) << c.name;
        } else {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a reply that did read.
            ASSERT_TRUE(r) << c.name << ": " << r.error().text();
            if (c.check) c.check(*r);
        }
    }
}

// Scene values and records count from the reply's own object; a skipped value does not count.
TEST(CatalogReader, NestingCountsWhatIsTakenInAndNotWhatIsSkipped) {
    // `levels` counts the scene's own arrays; three more are open around them.
    auto with_scene = [](std::size_t levels) {  // reply 1, items 2, item 3, then the scene's
        return reply_with(item_with(R"(,"scene":)" + std::string(levels, '[') + std::string(levels, ']')));
    };
    // 3 + 124 = 127 levels is the deepest that reads; 125 makes 128 and is refused.
    EXPECT_TRUE(read_catalog_response(with_scene(124)));
    auto deep = read_catalog_response(with_scene(125));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");

    // A million brackets under an unknown key read, and the reader's count is as it was after.
    const std::string million = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    // The scene behind the skipped value uses all 124 levels left to it, so a count that the skip
    // had raised by even one would make this fail.
    auto skipped = read_catalog_response(reply_with(item_with(R"(,"extra":)" + million + R"(,"scene":)" +
                                                              std::string(124, '[') + std::string(124, ']'))));
    ASSERT_TRUE(skipped) << skipped.error().text();
    EXPECT_TRUE(only_item(*skipped).scene);
    // Cuts off the last closing bracket, leaving the outermost array open when the item's closing
    // brace arrives.
    std::string unclosed = reply_with(item_with(R"(,"extra":)" + million.substr(0, 1'999'999)));
    auto cut = read_catalog_response(unclosed);
    ASSERT_FALSE(cut);
    // The fault is reported as a wrong character, not as too much depth, so skipping checks the
    // brackets without counting them against the limit.
    EXPECT_EQ(cut.error().message, "expected `,` or `]`");
}

TEST(CatalogReader, ReadersTakeTheirValueAtTheReadersPosition) {
    // Walks the outer array by hand, so that each call below starts in the middle of a document,
    // as it does inside the typed readers.
    base::JsonReader lists(R"([["a","b"],null,[1]])");
    ASSERT_TRUE(lists.begin_array("a list"));
    ASSERT_TRUE(*lists.next_element());
    // value_or turns a failed read into an empty list, which then shows up as a mismatch.
    EXPECT_EQ(deserialize_discovery_string_list(lists).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"a", "b"}));
    // Passes only if the call before left the reader directly behind the first list, where the
    // comma follows.
    ASSERT_TRUE(*lists.next_element());
    // Null is not an empty list: the list reader refuses it, while the cursor reader below accepts
    // it.
    EXPECT_FALSE(deserialize_discovery_string_list(lists));

    base::JsonReader cursors("null");
    auto no_cursor = deserialize_catalog_cursor(cursors);
    // Two layers: the read itself succeeded, and the optional inside it is empty.
    ASSERT_TRUE(no_cursor);
    EXPECT_FALSE(*no_cursor);
    base::JsonReader seq(R"([{"item_id":"a","kind":"k","title":"1"},{"item_id":"a","kind":"k","title":"2"}])");
    auto items = deserialize_catalog_item_seq(seq);
    ASSERT_TRUE(items);
    // Both items share the id "a"; the sequence keeps them apart, in order.
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].title, "2");
}

// Generated catalogs written in table order read back equal, by us and through python3.
TEST(CatalogWriter, GeneratedItemsRoundTripAndPythonReadsThem) {
    catalog_gen::CatalogGenOptions options;
    options.seed = 7;
    const app::StoreView view = catalog_gen::generate_catalog_view(options);
    CatalogResponse reply;
    reply.rev = 41;
    reply.store_enabled = true;
    reply.refresh_minutes = 0;
    for (const auto& [id, item] : view.items) reply.items.push_back(item);
    // A present null differs from an absent scene, so the comparisons below fail if the writer
    // drops it.
    reply.items.back().scene = base::Json();  // a present null
    // Mixes what the writer has to escape (quote, tab, control character 1) with what may stay
    // plain (slash, letters outside ASCII). The space after each \x escape matters, since a
    // following hex digit would be read as part of it.
    reply.items.front().summary = std::string("quote \" tab \t \x01 slash / del \x7f Tướng");
    reply.retired_ids = {"gone"};
    reply.next = CatalogCursor{40, "7ZZ"};
    // Guards against a generator that yields too few items for the round trip to mean much.
    ASSERT_GT(reply.items.size(), 30u);

    const auto text = write_catalog_response(reply);
    ASSERT_TRUE(text);
    // The pattern stops just before the DEL character, so the form in which that one is written is
    // left open here; the read below still checks its value.
    EXPECT_NE(text->find(R"("quote \" tab \t \u0001 slash / del )"), std::string::npos);
    auto back = read_catalog_response(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, reply);
    // Compares bytes, which is stricter than the comparison of records above: one state must have
    // one text.
    EXPECT_EQ(write_catalog_response(*back), text);

    const auto python = python_json_redump({*text});
    ASSERT_TRUE(python);
    auto via_python = read_catalog_response(python->at(0));
    ASSERT_TRUE(via_python) << via_python.error().text();
    // Compares records and not text, because another writer may choose different spacing or
    // escapes for the same values.
    EXPECT_EQ(*via_python, reply);

    // An item without optional data is written with its nulls and without "scene".
    CatalogItem bare;
    bare.item_id = "L1";
    bare.kind = "lesson";
    bare.title = "Bài 1";
    std::string out;
    ASSERT_TRUE(append_catalog_item(out, bare));
    // These are 12 of the item's 13 members. "scene" has to be left out and not written as null,
    // since a null would read back as a present scene. "Bài 1" is written as plain UTF-8 without
    // escapes.
    EXPECT_EQ(out, R"({"item_id":"L1","kind":"lesson","parent_id":null,"position":0,"title":"Bài 1","summary":null,)"
                   R"("discovery":null,"cover_url":null,"youtube_id":null,"preview":false,"rev":0,"assets":[]})");
    // JSON has no form for infinity, so writing the item must fail.
    bare.scene = base::Json(std::numeric_limits<double>::infinity());
    // `out` still holds the first item, so the check shows that a failed append takes back its own
    // partial text and keeps what was there before, instead of clearing the string.
    const std::string before = out;
    EXPECT_FALSE(append_catalog_item(out, bare));
    EXPECT_EQ(out, before) << "left as it was";
}

}  // namespace
}  // namespace velqa::store
