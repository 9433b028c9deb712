/*
 * Fixes the stored form of a snapshot from both sides. The writer must give exact bytes for small
 * examples, and the reader must give exact error texts for broken documents while accepting
 * reordered and extended ones. Random snapshots then go through write, read and write again.
 * Documents from the examples and the random run also pass through python3, so the reader is
 * tested on text that our writer did not produce.
 */
#include "velqa-store/store_snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "python_json.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::store {
namespace {

// This is both the writer's expected output for a default snapshot and the template that
// with_member edits. It is 110 characters long, and the columns in the expected errors depend on
// that.
constexpr std::string_view kEmptyDocument =
    R"({"rev":0,"store_enabled":false,"refresh_minutes":0,"items":{},"progress":{},"offline":{},"pending_replace":{}})";

// A refused write is recorded as a failure and gives an empty string, so the caller goes on to its
// own checks. The error is only read when the expectation fails.
std::string snapshot_bytes(const StoreSnapshot& s) {
    auto bytes = serialize_store_state(s);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::string();
}

// Each example's exact bytes; each reads back equal and python3 reads it to the same state.
TEST(StoreSnapshotWriter, ExamplesGiveTheirExactBytes) {
    struct Example {
        const char* name;
        StoreSnapshot snapshot;
        // A fragment is enough here; the "empty" example is compared whole as well.
        std::string contains;
    };
    std::vector<Example> examples;
    examples.push_back({"empty", {}, std::string(kEmptyDocument)});
    {
        StoreSnapshot s;
        s.progress["L1"] = StoreProgress{1500, 60000, false, 1700000000000, true, 0};
        examples.push_back({"progress", s,
                            R"("progress":{"L1":{"position_ms":1500,"duration_ms":60000,"completed":false,)"
                            R"("updated_ms":1700000000000,"dirty":true,"last_put_ms":0}})"});
    }
    {
        StoreSnapshot s;
        // Paths keep their order and repeats. The stored names are a set, so they come out sorted
        // and once each: {"b", "a"} is written as ["a","b"].
        s.offline["k"] = StoreOffline{{"b", "a", "b"}, {"b", "a"}, false};
        examples.push_back({"offline", s, R"({"paths":["b","a","b"],"stored":["a","b"],"complete":false})"});
    }
    {
        StoreSnapshot s;
        // Keys are ordered by byte value, which puts upper case before lower case: Ab, B, a.
        for (const char* k : {"B", "a", "Ab"}) s.pending_replace[k] = "x";
        examples.push_back({"key order", s, R"("pending_replace":{"Ab":"x","B":"x","a":"x"})"});
    }
    {
        StoreSnapshot s;
        // Unset optional members are written as null, except the scene, which is left out: the
        // expected text closes the item right after its assets.
        CatalogItem it;
        it.item_id = "L1";
        it.kind = "lesson";
        it.title = "T";
        s.items["L1"] = it;
        examples.push_back({"bare item", s,
                            R"("items":{"L1":{"item_id":"L1","kind":"lesson","parent_id":null,"position":0,"title":"T",)"
                            R"("summary":null,"discovery":null,"cover_url":null,"youtube_id":null,"preview":false,)"
                            R"("rev":0,"assets":[]}})"});
    }
    {
        StoreSnapshot s;
        s.pending_replace["q"] = "a\"b\tc\x01" "d/\x7f";
        examples.push_back({"escapes", s, "\"q\":\"a\\\"b\\tc\\u0001d/\x7f\""});
    }
    std::vector<std::string> docs;
    for (const Example& e : examples) {
        const std::string bytes = snapshot_bytes(e.snapshot);
        EXPECT_NE(bytes.find(e.contains), std::string::npos) << e.name << ": " << bytes;
        if (std::string_view(e.name) == "empty") {
            EXPECT_EQ(bytes, kEmptyDocument);
        }
        auto back = parse_store_snapshot(bytes);
        ASSERT_TRUE(back) << e.name << ": " << back.error().text();
        EXPECT_EQ(*back, e.snapshot) << e.name;
        docs.push_back(bytes);
    }
    // Python is started once for the whole list, and its lines come back in the order of the
    // documents.
    const auto python = python_json_redump(docs);
    ASSERT_TRUE(python);
    for (std::size_t i = 0; i < examples.size(); ++i) {
        auto via_python = parse_store_snapshot(python->at(i));
        ASSERT_TRUE(via_python) << examples[i].name;
        // Python spaces and escapes its text differently, so states are compared here, not bytes.
        EXPECT_EQ(*via_python, examples[i].snapshot) << examples[i].name;
    }
}

// Puts a value in place of one member's value in kEmptyDocument; name must be one of that
// document's members. The columns can be worked out from it: the value of refresh_minutes starts
// at column 50, so the ten digits of 4294967296 end at column 59, where the error is reported.
std::string with_member(std::string_view name, std::string_view value) {
    std::string doc(kEmptyDocument);
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t at = doc.find(key) + key.size();
    // Each value in the template is a plain scalar or {}. For {} the search starts past the
    // opening brace and finds the closing one, which is then skipped; a scalar ends just before
    // the comma, which stays.
    const std::size_t end = doc.find_first_of(",}", at + (doc[at] == '{' ? 1 : 0));
    return doc.substr(0, at) + std::string(value) + doc.substr(doc[at] == '{' ? end + 1 : end);
}

TEST(StoreSnapshotReader, RefusesWhatTheWriterNeverWrites) {
    struct Case {
        const char* name;
        std::string text;
        // The whole message is compared, position included. A missing member is reported at the
        // closing brace of its object: without the 13 characters of offline, the 110-character
        // document ends at column 97.
        const char* error;
    };
    // An integer past u32 is a wrong value, but one past u64 has already become a floating point
    // number and is a wrong type. In the 128-level case the scene's first bracket is at column 111
    // and lies at level 4, so the 125th bracket, at column 235, is the one refused.
    const Case cases[] = {
        {"rev twice", R"({"rev":0,"rev":0})", "duplicate field `rev` at line 1 column 15"},
        {"no offline", R"({"rev":0,"store_enabled":false,"refresh_minutes":0,"items":{},"progress":{},"pending_replace":{}})",
         "missing field `offline` at line 1 column 97"},
        {"neither rev nor items", R"({"store_enabled":false,"refresh_minutes":0,"progress":{},"offline":{},"pending_replace":{}})",
         "missing field `rev` at line 1 column 91"},
        {"refresh past u32", with_member("refresh_minutes", "4294967296"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
        {"refresh -1", with_member("refresh_minutes", "-1"), "invalid value: integer `-1`, expected u32 at line 1 column 51"},
        {"refresh 5.0", with_member("refresh_minutes", "5.0"),
         "invalid type: floating point `5.0`, expected u32 at line 1 column 52"},
        {"rev null", with_member("rev", "null"), "invalid type: null, expected u64 at line 1 column 11"},
        {"rev past u64", with_member("rev", "18446744073709551616"),
         "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 27"},
        {"store_enabled 0", with_member("store_enabled", "0"),
         "invalid type: integer `0`, expected a boolean at line 1 column 26"},
        {"items null", with_member("items", "null"), "invalid type: null, expected a map at line 1 column 63"},
        {"progress without dirty",
         with_member("progress", R"({"L":{"position_ms":1,"duration_ms":2,"completed":true,"updated_ms":3,"last_put_ms":4}})"),
         "missing field `dirty` at line 1 column 159"},
        {"progress key twice inside",
         with_member("progress", R"({"L":{"position_ms":1,"position_ms":1}})"),
         "duplicate field `position_ms` at line 1 column 109"},
        {"progress position past u32",
         with_member("progress", R"({"L":{"position_ms":4294967296}})"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 103"},
        {"progress as an array", with_member("progress", R"({"L":[1,2,true,3,false,4]})"),
         "invalid type: sequence, expected struct StoreProgress at line 1 column 79"},
        {"offline without complete", with_member("offline", R"({"o":{"paths":[],"stored":[]}})"),
         "missing field `complete` at line 1 column 115"},
        {"item without title", with_member("items", R"({"i":{"item_id":"i","kind":"k"}})"),
         "missing field `title` at line 1 column 90"},
        {"replacement not a text", with_member("pending_replace", R"({"k":1})"),
         "invalid type: integer `1`, expected a string at line 1 column 113"},
        {"trailing characters", std::string(kEmptyDocument) + " x", "trailing characters at line 1 column 112"},
        {"a second document", std::string(kEmptyDocument) + std::string(kEmptyDocument),
         "trailing characters at line 1 column 111"},
        {"invalid UTF-8", with_member("pending_replace", "{\"k\":\"\xC3\x28\"}"),
         "invalid unicode code point at line 1 column 114"},
        {"not an object", "[]", "invalid type: sequence, expected struct StoreSnapshot at line 1 column 1"},
        {"nothing", " ", "EOF while parsing a value at line 1 column 1"},
        {"128 levels", with_member("items", R"({"i":{"item_id":"i","kind":"k","title":"T","scene":)" +
                                                std::string(125, '[') + std::string(125, ']') + "}}"),
         "recursion limit exceeded at line 1 column 235"},
    };
    for (const Case& c : cases) {
        auto r = parse_store_snapshot(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    // 127 levels read: snapshot 1, items 2, item 3, then the scene's 124.
    EXPECT_TRUE(parse_store_snapshot(with_member("items", R"({"i":{"item_id":"i","kind":"k","title":"T","scene":)" +
                                                            std::string(124, '[') + std::string(124, ']') + "}}")));
}

TEST(StoreSnapshotReader, AcceptsOrderExtrasRepeatsAndSetsAsTheFormAllows) {
    // Unknown members are skipped, and 5000 nested arrays inside one do not meet the depth limit
    // that stops a scene at 128 levels. A repeated key in a map such as progress is accepted,
    // unlike a repeated field of a record. The item shows that only its id, kind and title are
    // required. The two numbers are the largest that u32 and u64 hold.
    const std::string reordered =
        R"({"pending_replace":{},"offline":{"o":{"complete":true,"x":[[{}]],"stored":["b","a","b"],"paths":["b","a","b"]}},)"
        R"("future":{"deep":)" + std::string(5000, '[') + std::string(5000, ']') +
        R"(},"progress":{"L":{"position_ms":1,"duration_ms":2,"completed":true,"updated_ms":3,"dirty":false,"last_put_ms":4},)"
        R"("L":{"position_ms":9,"duration_ms":9,"completed":false,"updated_ms":9,"dirty":true,"last_put_ms":9}},)"
        R"("items":{"x":{"item_id":"other","kind":"k","title":"T"}},"refresh_minutes":4294967295,"store_enabled":true,)"
        R"("rev":18446744073709551615} )";
    auto s = parse_store_snapshot(reordered);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->rev, 18446744073709551615u);
    EXPECT_EQ(s->refresh_minutes, 4294967295u);
    EXPECT_EQ(s->progress.at("L"), (StoreProgress{9, 9, false, 9, true, 9})) << "the later entry wins";
    EXPECT_EQ(s->offline.at("o").paths, (std::vector<std::string>{"b", "a", "b"}));
    // The repeated "b" in the text is accepted and falls together in the set.
    EXPECT_EQ(s->offline.at("o").stored, (std::set<std::string, std::less<>>{"a", "b"}));
    EXPECT_EQ(s->items.at("x").item_id, "other") << "the map key is not checked against the item";
    // Written back, the extras are gone and the order is the writer's.
    auto again = parse_store_snapshot(snapshot_bytes(*s));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *s);
}

// Random states: scene values of every JSON kind, texts with controls and non-ASCII.
class SnapshotGen {
public:
    explicit SnapshotGen(std::uint64_t seed) : rng_(seed) {}

    // Gives 0 to 8 characters, so texts are often short and keys can repeat; the later entry then
    // replaces the earlier one in the maps.
    std::string text() {
        // The pool mixes characters that must be escaped with UTF-8 lengths from one to four
        // bytes. Those above 0xFFFF come back from Python as surrogate pairs, which the reader has
        // to join again.
        static constexpr char32_t kPool[] = {U'a', U'Z', U'0', U' ', U'"', U'\\', U'/', 0x00, 0x01, 0x08, 0x09, 0x0A,
                                             0x0C, 0x0D, 0x1F, 0x7F, U'é', U'ư', U'ờ', U'Đ', U'将', U'帥', 0x1F600,
                                             0xFFFD, 0x10FFFF, 0x80};
        std::string s;
        for (std::size_t n = pick(9); n > 0; --n) base::append_utf8(s, kPool[pick(std::size(kPool))]);
        return s;
    }

    base::Json value(int depth) {
        // Past depth 3 only the six scalar kinds can be drawn, so the recursion ends and at most
        // four containers are nested, far below the reader's limit.
        switch (pick(depth > 3 ? 6 : 8)) {
            case 0: return base::Json();
            case 1: return base::Json(pick(2) == 0);
            case 2: return base::Json(static_cast<std::int64_t>(rng_()));
            case 3: return base::Json(static_cast<std::uint64_t>(rng_()));
            case 4: {
                // Random bits reach the whole range of exponents, which drawing from an interval
                // would hardly do. Infinities and NaN are drawn again, because the writer must
                // succeed on each generated state.
                double d;
                do {
                    const std::uint64_t bits = rng_();
                    std::memcpy(&d, &bits, sizeof d);
                } while (!std::isfinite(d));
                // Dividing by 1e300 pushes half of the numbers towards the tiny end: 1e-20 becomes
                // 1e-320, below the smallest normal double.
                return base::Json(pick(2) ? d : d / 1e300);
            }
            case 5: return base::Json(text());
            case 6: {
                base::JsonArray a;
                for (std::size_t n = pick(4); n > 0; --n) a.push_back(value(depth + 1));
                return base::Json(std::move(a));
            }
            default: {
                base::JsonObject o;
                for (std::size_t n = pick(4); n > 0; --n) o.insert_or_assign(text(), value(depth + 1));
                return base::Json(std::move(o));
            }
        }
    }

    // A present but empty text is a different state from no text, and both are drawn.
    std::optional<std::string> maybe_text() { return pick(2) ? std::optional<std::string>(text()) : std::nullopt; }

    CatalogItem item(std::string id) {
        CatalogItem it;
        it.item_id = std::move(id);
        it.kind = text();
        it.parent_id = maybe_text();
        it.position = static_cast<std::int64_t>(rng_());
        it.title = text();
        it.summary = maybe_text();
        if (pick(2)) {
            Discovery d;
            for (auto* list : {&d.authors, &d.players, &d.topics, &d.openings, &d.phases, &d.aliases, &d.goals,
                               &d.prerequisites})
                for (std::size_t n = pick(3); n > 0; --n) list->push_back(text());
            d.level = maybe_text();
            // The loop above fills the lists through pointers into d, so d may only be moved once
            // it is done.
            it.discovery = std::move(d);
        }
        it.cover_url = maybe_text();
        it.youtube_id = maybe_text();
        it.preview = pick(2);
        it.rev = rng_();
        for (std::size_t n = pick(3); n > 0; --n)
            it.assets.push_back({text(), static_cast<std::uint32_t>(rng_()), text(),
                                 pick(2) ? std::optional<std::uint64_t>(rng_()) : std::nullopt,
                                 pick(2) ? std::optional<std::uint64_t>(rng_()) : std::nullopt});
        // Two in three items get a scene. The value can itself be a JSON null, so a scene may be
        // present and null.
        if (pick(3)) it.scene = value(0);
        return it;
    }

    StoreSnapshot snapshot() {
        StoreSnapshot s;
        s.rev = rng_();
        s.store_enabled = pick(2);
        s.refresh_minutes = static_cast<std::uint32_t>(rng_());
        for (std::size_t n = pick(5); n > 0; --n) {
            std::string id = text();
            // In one of four draws the item id is taken apart from the map key, since the reader
            // accepts entries where the two differ.
            s.items[id] = item(pick(4) ? id : text());
        }
        for (std::size_t n = pick(5); n > 0; --n)
            s.progress[text()] = {static_cast<std::uint32_t>(rng_()), static_cast<std::uint32_t>(rng_()), pick(2) == 1,
                                  rng_(), pick(2) == 1, rng_()};
        for (std::size_t n = pick(4); n > 0; --n) {
            // Both lists are drawn independently, so stored may name something that is not in
            // paths.
            StoreOffline o;
            for (std::size_t k = pick(4); k > 0; --k) o.paths.push_back(text());
            for (std::size_t k = pick(4); k > 0; --k) o.stored.insert(text());
            o.complete = pick(2);
            s.offline[text()] = std::move(o);
        }
        for (std::size_t n = pick(4); n > 0; --n) s.pending_replace[text()] = text();
        return s;
    }

private:
    // Gives 0 to n - 1; n must not be 0. pick(2) serves as a coin toss.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // The one engine feeds every draw, so adding or moving a draw changes the states that follow
    // it.
    std::mt19937_64 rng_;
};

TEST(StoreSnapshotProperty, RandomStatesWriteReadAndWriteToTheSameBytes) {
    // With a fixed seed a failing index names the same state on the next run of the same build.
    SnapshotGen gen(20260101);
    std::vector<StoreSnapshot> states;
    std::vector<std::string> docs;
    for (int i = 0; i < 400; ++i) {
        const StoreSnapshot s = gen.snapshot();
        const std::string bytes = snapshot_bytes(s);
        EXPECT_NE(bytes.find_first_of(" \n"), 0u);
        auto back = parse_store_snapshot(bytes);
        ASSERT_TRUE(back) << i << ": " << back.error().text() << "\n" << bytes;
        EXPECT_EQ(*back, s) << i;
        // Equal states are not proof enough: the doubles 0.0 and -0.0, for one, compare equal.
        // Comparing the bytes as well also pins the order and number forms.
        EXPECT_EQ(snapshot_bytes(*back), bytes) << i;
        // States and documents are kept side by side, so one Python run serves all 400 and index i
        // means the same snapshot in both.
        states.push_back(s);
        docs.push_back(bytes);
    }
    // python3 reads every one to the same state (its text escapes all non-ASCII).
    const auto python = python_json_redump(docs);
    ASSERT_TRUE(python);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        auto via_python = parse_store_snapshot(python->at(i));
        ASSERT_TRUE(via_python) << i << ": " << via_python.error().text();
        EXPECT_EQ(*via_python, states[i]) << i;
    }
}

TEST(StoreSnapshotWriter, RefusesSceneNumbersJsonCannotHold) {
    StoreSnapshot s;
    CatalogItem it;
    it.item_id = "i";
    // The NaN sits inside an array, so the writer has to notice it below the top of the scene and
    // refuse the whole snapshot.
    it.scene = base::Json(base::JsonArray{base::Json(std::nan(""))});
    s.items["i"] = it;
    EXPECT_FALSE(serialize_store_state(s));
}

}  // namespace
}  // namespace velqa::store
