// Repair storage: a record read whole in flat form (counts checked against the stored tree)
// and a repaired record written over it in place, with the repaired-record hash when the
// identity hashes cannot be made.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <fstream>
#include <sstream>

namespace velqa::tsb {
namespace {

using namespace testing;
using velqa::base::Json;

// Each test starts from a fresh library in memory that holds one stored record, game id 1. SetUp
// writes the record and then updates the query index as a separate step, and it keeps the id as a
// Uuid because the repair calls take that form while the other lookups take text.
class Repair : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    Uuid id{};

    void SetUp() override {
        record::FlatRecord flat = sample_flat();
        flat.game_id = test_game_id(1);
        flat.nodes[1].value.ext.clear();
        auto w = write_record_v3(lib.container, flat, std::nullopt, 0);
        ASSERT_TRUE(w) << to_text(w.error());
        ASSERT_TRUE(update_record_query_index(lib, w->entry));
        id = *uuid_from_text(w->entry.game_id);
    }
    // Unwraps the result and the optional inside it without a check, so it is meant for records
    // that are known to exist.
    StoredRecord get(const std::string& g) { return **resolve_stored_record(lib, g); }
};

TEST_F(Repair, ReadsEveryNodeAndChecksTheCount) {
    auto flat = read_repair_nodes(lib, id);
    ASSERT_TRUE(flat) << to_text(flat.error());
    EXPECT_EQ(flat->nodes.size(), 4u);
    EXPECT_EQ(flat->game_id, test_game_id(1));
    EXPECT_EQ(flat->diagnostics, sample_flat().diagnostics);

    struct Case {
        const char* name;
        std::size_t stored_nodes;
        std::string count;
        std::optional<TsbError> want;
    };
    // Each case pairs the number of nodes in the stored tree with the count text in the entry. A
    // tree that runs out first is "truncated repair tree", and one that goes on past the count is
    // "repair node count". The largest 64-bit count over a tree of two nodes must end as
    // truncated, so the count cannot be used as a size to reserve up front.
    const Case cases[] = {
        {"count 0 reads no node", 2, "0", std::nullopt},
        {"fewer nodes than counted", 2, "3", TsbError::bad_schema("truncated repair tree")},
        {"more nodes than counted", 4, "3", TsbError::bad_schema("repair node count")},
        {"more than a page beyond the count", 1'500, "1000", TsbError::bad_schema("repair node count")},
        {"a count from the file far above any record", 2, "18446744073709551615",
         TsbError::bad_schema("truncated repair tree")},
        {"count that is no number", 2, "3a", TsbError::bad_schema("node count")},
    };
    // The cases share game id 2, so each one stores over the record of the case before it.
    for (const Case& k : cases) {
        store_flat_record(lib, test_game_id(2), chain_nodes(k.stored_nodes - 1), k.count);
        auto got = read_repair_nodes(lib, *uuid_from_text(test_game_id(2)));
        if (k.want) {
            EXPECT_EQ(got.error(), *k.want) << k.name;
        } else {
            ASSERT_TRUE(got) << k.name;
            EXPECT_TRUE(got->nodes.empty()) << k.name;
            // A count of 0 reads back as success with an empty node list, although two nodes are
            // stored. Such a record has no root, so writing it back is refused.
            EXPECT_EQ(write_repaired_record(lib, *uuid_from_text(test_game_id(2)), *got).error(),
                      TsbError::bad_schema("repair identity/root"));
        }
    }
    // An id that was never stored gives NotFound, which keeps a missing record apart from a
    // damaged one.
    EXPECT_EQ(read_repair_nodes(lib, *uuid_from_text(test_game_id(9))).error(), TsbError::of(TsbErrorKind::NotFound));
}

TEST_F(Repair, WritesInPlaceAndRaisesRevisionAndGeneration) {
    const StoredRecord before = get(test_game_id(1));
    // Each round reads the record again before the edit, so the second round works on what the
    // first one wrote. Two writes take the revision from "1" to "3" and the index generation up by
    // 2, while the ordinal and the count of live records stay as they were.
    for (int round = 1; round <= 2; ++round) {
        auto flat = read_repair_nodes(lib, id);
        ASSERT_TRUE(flat);
        flat->meta.event = "Sửa " + std::to_string(round);
        ASSERT_TRUE(write_repaired_record(lib, id, *flat));
    }
    const StoredRecord r = get(test_game_id(1));
    EXPECT_EQ(r.revision, "3");
    EXPECT_EQ(r.extra.at("tsb.index_gen"), Json(record_index_gen(before.extra) + 2));
    EXPECT_EQ(r.meta.event, "Sửa 2");
    EXPECT_EQ(r.ordinal, before.ordinal);
    EXPECT_EQ(r.extra.at("tsb.ply_main"), Json(2));
    EXPECT_TRUE(r.extra.contains("tsb.content_hash"));
    EXPECT_EQ(load_record_tree(lib, test_game_id(1))->meta.event, "Sửa 2");
    EXPECT_EQ(lib.container.manifest.live_records, 1u);

    // A record without moves.
    auto flat = read_repair_nodes(lib, id);
    // Leaves the root alone. Its first_child has to be cleared as well, since a link to a node
    // that is no longer in the list would be refused as "repair child".
    flat->nodes.resize(1);
    flat->nodes[0].first_child.reset();
    ASSERT_TRUE(write_repaired_record(lib, id, *flat));
    EXPECT_EQ(get(test_game_id(1)).extra.at("tsb.ply_main"), Json(0));
}

TEST_F(Repair, BrokenRepairsAreRefusedAndLeaveTheRecord) {
    const StoredRecord before = get(test_game_id(1));
    auto good = *read_repair_nodes(lib, id);
    struct Case {
        const char* name;
        std::function<void(record::FlatRecord&)> damage;
        TsbError want;
    };
    // The three messages stand for three checks: the game id must be present and equal the id
    // being written, the nodes must keep the flat form, and main-line links must lie inside the
    // list. Flat form means that an ordinal equals its index (0, 2 fails), that a node is not its
    // own parent, and that children are not nested in a node's value. Link 40 fails because there
    // are four nodes.
    const Case cases[] = {
        {"another game id", [](auto& f) { f.game_id = test_game_id(2); }, TsbError::bad_schema("repair identity/root")},
        {"no game id", [](auto& f) { f.game_id.reset(); }, TsbError::bad_schema("repair identity/root")},
        {"ordinals 0, 2", [](auto& f) { f.nodes[1].ordinal = 2; }, TsbError::bad_schema("repair flat invariant")},
        {"a node its own parent", [](auto& f) { f.nodes[2].parent = 2; },
         TsbError::bad_schema("repair flat invariant")},
        {"nested children", [](auto& f) { f.nodes[1].value.children.push_back(node(9, "a0a1")); },
         TsbError::bad_schema("repair flat invariant")},
        {"a main-line link past the nodes", [](auto& f) { f.nodes[1].first_child = 40; },
         TsbError::bad_schema("repair child")},
    };
    for (const Case& k : cases) {
        record::FlatRecord f = good;
        k.damage(f);
        EXPECT_EQ(write_repaired_record(lib, id, f).error(), k.want) << k.name;
        if (k.want.message != "repair child") { EXPECT_EQ(get(test_game_id(1)), before) << k.name; }
    }
    // Set last, because no write can succeed after it. The record is the undamaged one, so the
    // flag alone must cause the refusal.
    lib.container.read_only = true;
    EXPECT_EQ(write_repaired_record(lib, id, good).error(), TsbError::of(TsbErrorKind::ReadOnly));
}

// Hashes with the outside b3sum tool, so the expected value does not come from the code under
// test. The first 32 hex digits are the first 16 bytes of the digest.
std::string b3sum_text(const std::string& bytes) {
    TempDir dir;
    const auto path = dir / "in.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before b3sum reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return run_command("b3sum --no-names " + path.string()).out.substr(0, 32);
}

TEST_F(Repair, AnIllegalMoveKeepsTheRepairedHashAndAnotherHoldersEntryStays) {
    if (!have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    auto flat = *read_repair_nodes(lib, id);
    // A move from a square to itself cannot be played, so the identity hashes cannot be made and
    // the write falls back to the repaired-record hash.
    flat.nodes[2].value.move_uci = "j9j9";
    ASSERT_TRUE(write_repaired_record(lib, id, flat));
    const StoredRecord r = get(test_game_id(1));
    // The fallback hash covers the fixed prefix followed directly by the JSON of the flat record,
    // with no separator between them. A change to the prefix or to that JSON changes the hashes of
    // repaired records.
    EXPECT_EQ(r.extra.at("tsb.record_hash"), Json(b3sum_text("TSB2-REPAIRED-FLAT" + repaired_record_json(flat))));
    EXPECT_FALSE(r.extra.contains("tsb.content_hash"));
    EXPECT_FALSE(r.extra.contains("tsb.mainline_hash"));

    // The record hash of the good repair already names another record: that entry stays.
    auto good = *read_repair_nodes(lib, id);
    // The record just read still holds the unplayable move, so it is replaced before the tree is
    // built and hashed.
    good.nodes[2].value.move_uci = "h9g7";
    auto tree = record::unflatten_record(good);
    const auto h = record_identity_hashes(*tree);
    const Uuid other = *uuid_from_text(test_game_id(3));
    // The other id must be entered before the repair is written. Entered afterwards, it would
    // replace whatever the write had stored, and the check below would hold in either case. The
    // repaired record still carries the hash in its own extra members.
    ASSERT_TRUE(paged_tree_put(lib.container, kRecordHashTree, h->record_hash, other));
    ASSERT_TRUE(write_repaired_record(lib, id, good));
    EXPECT_EQ(*paged_tree_get_named(lib.container, kRecordHashTree, h->record_hash), Bytes(other.begin(), other.end()));
    EXPECT_EQ(get(test_game_id(1)).extra.at("tsb.record_hash"), Json(hex_encode_lower(h->record_hash)));
}

TEST(RepairedRecordJson, MatchesItsGoldenFile) {
    record::FlatRecord flat = sample_flat();
    flat.game_id = test_game_id(1);
    flat.extra["validation.root_error"] = Json("x");
    flat.extra["a"] = Json(1);
    // If the golden file cannot be opened, the expected text stays empty and the comparison fails.
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/repaired_record.json", std::ios::binary);
    std::stringstream want;
    want << in.rdbuf();
    std::string text = want.str();
    // Drops one final newline, so the golden file may end with a line break that the produced JSON
    // does not have.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(repaired_record_json(flat), text);
}

}  // namespace
}  // namespace velqa::tsb
