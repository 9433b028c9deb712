// The check of a repaired copy against its original: tampered copies of a real library.
#include "velqa-app/repair/repair_verify.hpp"

#include "repair_fixtures.hpp"

#include "velqa-tsb/library2.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;

// Builds a library of four games in memory, compacts it into a copy, then damages that copy in one
// way at a time and checks what verify_repair_invariants says. Pair holds both libraries and the
// games' ids. Its helpers change the copy at two levels: stored and put handle the whole stored
// record, nodes and rewrite go through the repair functions for the move tree. Each table case
// names one change and the exact error expected, or none where the change is allowed. The last
// test checks an undamaged copy once more after reopening it from its bytes.
struct Pair {
    tsb::MemoryStorage original_storage;
    // Initialised from original_storage, so it has to stay declared after it.
    tsb::TsbLibrary original = memory_library(original_storage);
    tsb::MemoryStorage copy_storage;
    std::optional<tsb::TsbLibrary> copy;
    std::vector<std::string> games;

    Pair() {
        for (int g = 0; g < 4; ++g) {
            // A row is the parent's index and a move. Nodes 1 and 3 both hang from the root and
            // node 2 follows node 1, so the tree has a main line and one variation. The personal
            // data is spread over them: a comment on node 1, an arrow on node 2, a cached
            // evaluation on node 3.
            auto rec = flat_from_rows({{std::nullopt, ""}, {0, "h2e2"}, {1, "h9g7"}, {0, "b2e2"}});
            rec.meta.title = "Ván " + std::to_string(g);
            rec.nodes[1].value.comment_mine = "của tôi";
            rec.nodes[1].value.comment_external = "nguồn";
            rec.nodes[2].value.marks.push_back({record::MarkKind::Arrow, "h9", std::string("g7"), 3});
            rec.nodes[3].value.eval_cache = record::EvalCache{-40, 10};
            games.push_back(add_game(original, rec));
        }
        // A user extension beside the library marks of game 0, game 3 purged.
        auto rec = *tsb::get_stored_record(original.container, games[0]);
        // Two keys with different rules: the cases below expect an error when my.rating is lost or
        // altered, but none when tsb.note is dropped.
        rec->extra["my.rating"] = base::Json(5);
        rec->extra["tsb.note"] = base::Json("x");
        EXPECT_TRUE(tsb::put_stored_record(original.container, *rec));
        // Game 2 carries no record extension map: its extension entries are not compared.
        auto bare = *tsb::get_stored_record(original.container, games[2]);
        bare->record_extra.reset();
        bare->extra["legacy.x"] = base::Json(1);
        EXPECT_TRUE(tsb::put_stored_record(original.container, *bare));
        const tsb::Uuid purged = *tsb::uuid_from_text(games[3]);
        EXPECT_TRUE(tsb::change_trash_state(original, std::span(&purged, 1), tsb::TrashOp::Trash));
        // A purged game keeps a stored record: stored(3) still reads it, and one case changes its
        // stars.
        EXPECT_TRUE(tsb::change_trash_state(original, std::span(&purged, 1), tsb::TrashOp::Purge));
        EXPECT_TRUE(tsb::commit_tsb_library(original));
        // The library receives a copy of the copy_storage object, yet ReopenedFromBytes takes its
        // snapshot from copy_storage itself, so both objects must share the same bytes.
        auto c = tsb::compact_tsb_library(original, std::make_unique<tsb::MemoryStorage>(copy_storage));
        EXPECT_TRUE(c) << tsb::to_text(c.error());
        copy = std::move(*c);
    }

    // Unwraps twice, the call's result and then the record in it, so the game must still be in the
    // records tree. The caller gets its own value, and nothing changes in the library until put.
    tsb::StoredRecord stored(int g) { return **tsb::get_stored_record(copy->container, games[g]); }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void put(const tsb::StoredRecord& r) { ASSERT_TRUE(tsb::put_stored_record(copy->container, r)); }
    record::FlatRecord nodes(int g) { return *tsb::read_repair_nodes(*copy, *tsb::uuid_from_text(games[g])); }
    // Replaces the game's nodes and headers through the repair's own write path, so these cases
    // differ from a real repair only in the data written.
    void rewrite(int g, const record::FlatRecord& r) {
        ASSERT_TRUE(tsb::write_repaired_record(*copy, *tsb::uuid_from_text(games[g]), r));
    }
};

TEST(RepairVerify, TamperedCopies) {
    struct Case {
        const char* name;
        std::function<void(Pair&)> tamper;
        // "@n" in the text stands for the id of game n, which is known only once the Pair exists.
        std::string error;  // empty: passes
    };
    const Case cases[] = {
        {"untouched copy", [](Pair&) {}, ""},
        {"moves' text, headers and validation marks rebuilt",
         [](Pair& p) {
             auto r = p.nodes(1);
             // Covers the root too, which has no move: the text of a move is derived data and may
             // differ at any node.
             for (auto& n : r.nodes) n.value.move_san = "Pháo 2 bình 5";
             r.nodes[2].value.ext["validation.errors"] = "[]";
             // Allowed to change, unlike comment_mine, which the "own comment" case expects to be
             // kept.
             r.nodes[1].value.comment_external = "nguồn đọc lại";
             r.meta.event = "Giải đọc lại";
             r.meta.site = "Hà Nội";
             p.rewrite(1, r);
         },
         ""},
        {"a dropped tsb. key",
         [](Pair& p) {
             auto r = p.stored(0);
             r.extra.erase("tsb.note");
             p.put(r);
         },
         ""},
        {"a record without record_extra skips the extension check",
         [](Pair& p) {
             auto r = p.stored(2);
             // my.rating and legacy.x are both outside the tsb. prefix, but game 2 has no
             // record_extra, so this loss is accepted where game 0's is not.
             r.extra.erase("legacy.x");
             p.put(r);
         },
         ""},
        {"identity", [](Pair& p) { p.copy->container.header.file_id[0] ^= 1; },
         "Repair library identity/count changed"},
        {"a game fewer and the counter with it", [](Pair& p) { --p.copy->container.manifest.live_records; },
         "Repair library identity/count changed"},
        {"trashed counter", [](Pair& p) { ++p.copy->container.manifest.trashed_records; },
         "Repair library identity/count changed"},
        {"a game removed, counters kept",
         [](Pair& p) {
             // The limit of 100 is well above the four games, so one scan returns them all.
             auto all = tsb::paged_tree_scan_named(p.copy->container, tsb::kRecordsTree, {}, std::nullopt, 100);
             ASSERT_TRUE(all);
             tsb::remove_tree(p.copy->container, tsb::kRecordsTree);
             const tsb::Uuid gone = *tsb::uuid_from_text(p.games[2]);
             // Puts back every record except game 2's. The manifest counters are left alone, so
             // the count check passes and the missing game itself has to be noticed.
             for (const auto& [k, v] : *all)
                 if (!std::equal(k.begin(), k.end(), gone.begin(), gone.end())) {
                     ASSERT_TRUE(tsb::paged_tree_put(p.copy->container, tsb::kRecordsTree, k, v)); }
         },
         "Repair removed a game"},
        {"trash flag",
         [](Pair& p) {
             auto r = p.stored(1);
             // Set on the record alone. Going through change_trash_state could move the counters
             // as well, and the identity/count error would then hide this one.
             r.trashed = true;
             p.put(r);
         },
         "Repair changed personal state of @1"},
        {"folders",
         [](Pair& p) {
             auto r = p.stored(2);
             r.folders.push_back(7);
             p.put(r);
         },
         "Repair changed personal state of @2"},
        {"aliases",
         [](Pair& p) {
             auto r = p.stored(1);
             r.aliases.push_back("a");
             p.put(r);
         },
         "Repair changed personal state of @1"},
        {"sources",
         [](Pair& p) {
             auto r = p.stored(1);
             r.sources.push_back(std::string(64, 'a'));
             p.put(r);
         },
         "Repair changed personal state of @1"},
        {"note",
         [](Pair& p) {
             auto r = p.stored(0);
             r.meta.user_note = "khác";
             p.put(r);
         },
         "Repair changed personal state of @0"},
        {"stars",
         [](Pair& p) {
             auto r = p.stored(0);
             r.meta.user_stars = 3;
             p.put(r);
         },
         "Repair changed personal state of @0"},
        {"purged record's state",
         [](Pair& p) {
             auto r = p.stored(3);
             r.meta.user_stars = 3;
             p.put(r);
         },
         "Repair changed personal state of @3"},
        {"my.rating dropped",
         [](Pair& p) {
             auto r = p.stored(0);
             r.extra.erase("my.rating");
             p.put(r);
         },
         "Repair changed header extension my.rating"},
        {"my.rating changed",
         [](Pair& p) {
             auto r = p.stored(0);
             r.extra["my.rating"] = base::Json(4);
             p.put(r);
         },
         "Repair changed header extension my.rating"},
        {"own comment",
         [](Pair& p) {
             auto r = p.nodes(1);
             r.nodes[1].value.comment_mine = "khác";
             p.rewrite(1, r);
         },
         "Repair changed node identity/personal overlay"},
        {"mark colour",
         [](Pair& p) {
             auto r = p.nodes(1);
             r.nodes[2].value.marks[0].color = 4;
             p.rewrite(1, r);
         },
         "Repair changed node identity/personal overlay"},
        {"mark target",
         [](Pair& p) {
             auto r = p.nodes(1);
             // An arrow without its target is still a mark on the same square, so the comparison
             // has to include the target.
             r.nodes[2].value.marks[0].to.reset();
             p.rewrite(1, r);
         },
         "Repair changed node identity/personal overlay"},
        {"cached evaluation",
         [](Pair& p) {
             auto r = p.nodes(2);
             r.nodes[3].value.eval_cache->depth = 11;
             p.rewrite(2, r);
         },
         "Repair changed node identity/personal overlay"},
        {"engine name",
         [](Pair& p) {
             auto r = p.nodes(2);
             r.nodes[3].value.eval_engine = "khác";
             p.rewrite(2, r);
         },
         "Repair changed node identity/personal overlay"},
        {"node id",
         [](Pair& p) {
             auto r = p.nodes(2);
             r.nodes[3].value.id = *record::parse_node_id("zzzzzzzz");
             p.rewrite(2, r);
         },
         "Repair changed node identity/personal overlay"},
        {"a node fewer",
         [](Pair& p) {
             auto r = p.nodes(1);
             r.nodes.pop_back();
             // Node 3 was the next sibling of node 1. Links to it must go with it, or the
             // shortened list would point at an index that no longer exists.
             r.nodes[0].next_sibling.reset();
             r.nodes[1].next_sibling.reset();
             p.rewrite(1, r);
         },
         "Repair removed user nodes"},
        {"a node more",
         [](Pair& p) {
             auto r = p.nodes(1);
             record::FlatNode n;
             // The ordinal equals the node's index in the list, here 4 after nodes 0 to 3. The
             // link is set both ways, as parent here and as first_child on node 3.
             n.ordinal = 4;
             n.parent = 3;
             n.value = rnode("n0000004", "h9g7");
             r.nodes[3].first_child = 4;
             r.nodes.push_back(n);
             p.rewrite(1, r);
         },
         "Repair removed user nodes"},
    };
    for (const auto& c : cases) {
        // A fresh pair for each case, so that no change carries over to the next one.
        Pair p;
        c.tamper(p);
        std::string expect = c.error;
        // "Repair changed personal state of @1" keeps the text before the '@' and appends
        // games[1], since '1' - '0' is 1. The index is a single digit, and nothing after it is
        // kept.
        if (auto at = expect.find('@'); at != std::string::npos)
            expect = expect.substr(0, at) + p.games[expect[at + 1] - '0'];
        auto got = verify_repair_invariants(p.original, *p.copy, default_repair_services());
        if (expect.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        } else {
            // Compares the whole message, and a result that passed is unequal as well, so a change
            // that goes unnoticed fails here.
            EXPECT_EQ(got, std::unexpected(expect)) << c.name;
        }
    }
}

TEST(RepairVerify, ReopenedFromBytes) {
    Pair p;
    // The commit comes before the snapshot, so that the reopened library is read from committed
    // bytes and not from the state in memory.
    ASSERT_TRUE(tsb::commit_tsb_library(*p.copy));
    auto reopened = reopen_memory(p.copy_storage.snapshot());
    ASSERT_TRUE(reopened) << tsb::to_text(reopened.error());
    EXPECT_TRUE(verify_repair_invariants(p.original, *reopened, default_repair_services()));
}

}  // namespace
}  // namespace velqa::app
