// Repair candidates: stored whole, read back one page of at most 100 nodes at a time.
#include "velqa-app/repair/repair_candidates.hpp"

#include "repair_fixtures.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;

// The same 32 hex digits with and without hyphens. The tests store and look up both spellings to
// show that they name separate candidates.
const std::string kId = "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0001";
const std::string kBare = "0190aaaabbbb7ccc8dddeeeeffff0001";

// Builds a single line of play: row 0 is the root with no parent and an empty move, and row i
// hangs from row i - 1. With 3 nodes the moves are "", h2e2, h9g7. It needs at least 2 nodes,
// because the diagnostic is put on node 1.
record::FlatRecord chain(std::size_t nodes) {
    std::vector<std::pair<std::optional<std::uint64_t>, std::string>> rows{{std::nullopt, ""}};
    for (std::size_t i = 1; i < nodes; ++i) rows.push_back({i - 1, i % 2 ? "h2e2" : "h9g7"});
    auto r = flat_from_rows(rows);
    r.game_id = kId;
    r.extra["source.x"] = base::Json("y");
    r.nodes[1].diagnostics.push_back({"illegal-move", "Nước đi không hợp lệ", 1, std::nullopt});
    return r;
}

// Callers dereference the result unchecked, so the value must be an object that holds the key with
// a string under it. The pointer refers into the value, which must outlive it.
const std::string* text(const base::Json& v, std::string_view key) {
    return v.if_object()->at(std::string(key)).if_string();
}

TEST(RepairCandidates, PagesOfAHundredNodes) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    ASSERT_TRUE(write_repair_candidate(lib, "formats-v2.1/" + kId, chain(250)));
    // Exactly 100 nodes, the boundary where a full page is also the last one and must not point to
    // a next page.
    ASSERT_TRUE(write_repair_candidate(lib, "formats-v2.1/" + kBare, chain(100)));
    struct Case {
        std::string id;
        std::uint64_t start;
        std::size_t nodes;
        std::optional<std::string> after;
        std::string count;
    };
    // A start of 200 leaves 50 of 250 nodes and no next start. Starts at or past the end give an
    // empty page, not an error. The two huge starts guard against wraparound: UINT64_MAX - 50 plus
    // 100 would wrap to 49 and look like a valid end.
    const Case cases[] = {
        {kId, 0, 100, "100", "250"},
        {kId, 100, 100, "200", "250"},
        {kId, 200, 50, std::nullopt, "250"},
        {kId, 250, 0, std::nullopt, "250"},
        {kId, 1000, 0, std::nullopt, "250"},
        {kId, UINT64_MAX, 0, std::nullopt, "250"},
        {kId, UINT64_MAX - 50, 0, std::nullopt, "250"},
        {kBare, 0, 100, std::nullopt, "100"},
    };
    for (const auto& c : cases) {
        auto page = load_repair_candidates(lib, c.id, c.start);
        ASSERT_TRUE(page) << page.error();
        const auto& o = *page->if_object();
        EXPECT_EQ(o.at("nodes").if_array()->size(), c.nodes) << c.start;
        // The next start is a decimal string, or JSON null once nothing remains.
        EXPECT_EQ(o.at("after"), c.after ? base::Json(*c.after) : base::Json()) << c.start;
        EXPECT_EQ(*text(*page, "node_count"), c.count);
        // The record stored under the bare id still carries the hyphenated game_id, so this passes
        // only if the id comes from the request.
        EXPECT_EQ(*text(*page, "candidate_id"), c.id);
        // An empty page has no front element to inspect.
        if (c.nodes) { EXPECT_EQ(*text(o.at("nodes").if_array()->front(), "ordinal"), std::to_string(c.start)); }
    }

    auto first = load_repair_candidates(lib, kId, 0);
    const auto& o = *first->if_object();
    EXPECT_EQ(*text(*first, "fen"), chain(2).start_fen);
    EXPECT_EQ(base::write_json(o.at("extra")), R"({"source.x":"y"})");
    EXPECT_EQ(o.at("meta").if_object()->at("title"), base::Json("Ván thử"));
    const auto& nodes = *o.at("nodes").if_array();
    // Compares the serialized text, so key order counts too. The tree shape is carried by the
    // ordinal links: the root has first_child "1" while its children array stays empty.
    EXPECT_EQ(base::write_json(nodes[0]),
              R"({"diagnostics":[],"first_child":"1","next_sibling":null,"ordinal":"0","parent":null,)"
              R"("value":{"children":[],"id":"n0000000","move_uci":""}})");
    EXPECT_EQ(base::write_json(nodes[1].if_object()->at("diagnostics")),
              R"([{"code":"illegal-move","message":"Nước đi không hợp lệ","node":"1","offset":null}])");
    // This page ends at ordinal 249, the end of the chain, so its last node has no child.
    auto last = load_repair_candidates(lib, kId, 200);
    EXPECT_TRUE(last->if_object()->at("nodes").if_array()->back().if_object()->at("first_child").is_null());
    // Diagnostics appear on the nodes, not at the top level of the page.
    EXPECT_FALSE(o.contains("game_id"));
    EXPECT_FALSE(o.contains("diagnostics"));
}

TEST(RepairCandidates, IdsAndAbsence) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    // No tree at all: null for every valid id.
    EXPECT_EQ(load_repair_candidates(lib, kId, 0), base::Json());
    ASSERT_TRUE(write_repair_candidate(lib, "formats-v2.1/" + kId, chain(3)));
    struct Case {
        std::string id;
        bool found;
    };
    // Only the first spelling was stored. The others hold the same digits in another case or with
    // other hyphens: they pass as valid ids but find nothing, so lookup doesn't normalize the
    // spelling.
    const Case found[] = {
        {kId, true},
        {kBare, false},
        {"0190AAAA-BBBB-7CCC-8DDD-EEEEFFFF0001", false},
        {"0190aaaab-bbb7ccc8dddeeeeffff0001", false},
    };
    for (const auto& c : found) {
        auto page = load_repair_candidates(lib, c.id, 0);
        ASSERT_TRUE(page) << c.id;
        EXPECT_EQ(page->is_null(), !c.found) << c.id;
    }
    // In order: 31 digits, a non-hex last digit, empty, 33 digits, and a two-byte UTF-8 letter
    // plus 30 digits, which totals 32 bytes and so passes a check on byte length alone.
    for (const std::string& bad :
         {kBare.substr(1), kBare.substr(0, 31) + "g", std::string(""), kBare + "0", std::string("ä") + kBare.substr(2)})
        EXPECT_EQ(load_repair_candidates(lib, bad, 0), std::unexpected(std::string("Candidate UUID/page 1..1000")))
            << bad;
}

TEST(RepairCandidates, DamagedStoredTexts) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    const std::string good = record::write_flat_record_json(chain(2));
    struct Case {
        std::string stored;
        std::string error;
    };
    const Case cases[] = {
        {R"({"start_fen":"x","extra":{},"nodes":[]})", "missing field `meta` at line 1 column 39"},
        {"{\"meta\":{\"title\":\"\",\"red\":\"\",\"black\":\"\",\"event\":\"\",\"date\":\"\"},\n\"start_fen\":\"a\","
         "\"start_fen\":\"b\"}",
         "duplicate field `start_fen` at line 2 column 28"},
        {R"({"meta":[],"start_fen":"a","extra":{},"nodes":[]})", "expected struct RecordMeta"},
        {R"({"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"a","nodes":[]})",
         "missing field `extra`"},
        {good.substr(0, good.size() - 5), "EOF"},
        {"\xC5\x01\x00", "at line 1 column 1"},
    };
    for (const auto& c : cases) {
        // Puts the raw text straight into the tree, since the normal writer takes a record and
        // couldn't produce these. Each round reuses the key, so it replaces the previous text.
        ASSERT_TRUE(tsb::paged_tree_put(lib.container, kRepairCandidatesTree, bv("formats-v2.1/" + kId), bv(c.stored)));
        auto got = load_repair_candidates(lib, kId, 0);
        ASSERT_FALSE(got) << c.stored;
        EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        // Every parse failure must carry a position, even where the expected fragment above
        // doesn't include one.
        EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
    }
}

}  // namespace
}  // namespace velqa::app
