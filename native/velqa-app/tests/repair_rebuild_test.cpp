// Node matching and the three-way rebuild of one game.
#include "velqa-app/repair/game_rebuild.hpp"
#include "velqa-app/repair/node_matching.hpp"
#include "velqa-app/repair/repair_candidates.hpp"

#include "repair_fixtures.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-app/library/library_import.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"
#include "velqa-tsb/library2.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace velqa::app {
namespace {

using namespace testing;
using Rows = std::vector<std::pair<std::optional<std::uint64_t>, std::string>>;
using Map = std::map<std::uint64_t, std::uint64_t>;

// Row 0 is the root. The expected map leads from a node's index in the first list to its index in
// the second. Children are paired under parents that are already paired, by move and by occurrence
// of that move among the siblings.
TEST(RepairMatching, Cases) {
    struct Case {
        const char* name;
        Rows first, second;
        Map expect;
    };
    // In the first case, nodes 1 and 3 are the first and second h2e2 on one side, nodes 1 and 2 on
    // the other, giving 1 to 1 and 3 to 2; b0c2 has no partner. In "a line missing below it", node
    // 1 is unmatched, so nodes 2 and 3 beneath it stay out as well.
    const Case cases[] = {
        {"the h2e2/b0c2 example",
         {{{}, ""}, {0, "h2e2"}, {0, "b0c2"}, {0, "h2e2"}},
         {{{}, ""}, {0, "h2e2"}, {0, "h2e2"}},
         {{0, 0}, {1, 1}, {3, 2}}},
        {"roots only", {{{}, ""}}, {{{}, ""}}, {{0, 0}}},
        {"empty first", {}, {{{}, ""}}, {}},
        {"empty second", {{{}, ""}}, {}, {}},
        {"identical",
         {{{}, ""}, {0, "h2e2"}, {1, "h9g7"}, {0, "b0c2"}},
         {{{}, ""}, {0, "h2e2"}, {1, "h9g7"}, {0, "b0c2"}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"a line missing below it",
         {{{}, ""}, {0, "h2e2"}, {1, "h9g7"}, {2, "h0g2"}, {0, "b0c2"}, {4, "b9c7"}},
         {{{}, ""}, {0, "b0c2"}, {1, "b9c7"}},
         {{0, 0}, {4, 1}, {5, 2}}},
        {"children in another order",
         {{{}, ""}, {0, "h2e2"}, {0, "b0c2"}, {0, "c3c4"}},
         {{{}, ""}, {0, "c3c4"}, {0, "h2e2"}, {0, "b0c2"}},
         {{0, 0}, {1, 2}, {2, 3}, {3, 1}}},
        {"equal moves by their order among equals",
         {{{}, ""}, {0, "a"}, {0, "b"}, {0, "a"}, {0, "a"}},
         {{{}, ""}, {0, "a"}, {0, "a"}, {0, "c"}, {0, "a"}},
         {{0, 0}, {1, 1}, {3, 2}, {4, 4}}},
    };
    for (const auto& c : cases) {
        auto a = flat_from_rows(c.first), b = flat_from_rows(c.second);
        EXPECT_EQ(match_record_nodes(a.nodes, b.nodes), c.expect) << c.name;
    }

    // Key order: bytes of the move, then occurrence; a prefix first.
    auto wide = flat_from_rows({{{}, ""}, {0, "h2e2"}, {0, "b0c2"}, {0, "h2e2"}, {0, "h2"}});
    // The second h2e2 gets occurrence 1, and "h2" sorts before "h2e2" because it is a prefix of
    // it. The walk itself goes by links, but the result comes back in key order.
    std::vector<ChildKey> keys;
    for (const auto& [k, v] : child_nodes_by_move(wide.nodes, 0)) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<ChildKey>{{"b0c2", 0}, {"h2", 0}, {"h2e2", 0}, {"h2e2", 1}}));

    // Broken links end a child walk where they are.
    auto back = flat_from_rows({{{}, ""}, {0, "a"}, {0, "b"}, {0, "c"}});
    // The siblings now run 1, 2, then back to 1. The walk has to stop at the repeated node or it
    // would never end; node 3 is no longer reached, so two children remain.
    back.nodes[2].next_sibling = 1;
    EXPECT_EQ(child_nodes_by_move(back.nodes, 0).size(), 2u);
    auto foreign = flat_from_rows({{{}, ""}, {0, "a"}, {0, "b"}, {0, "c"}});
    // Node 2 now claims another parent. The walk stops there instead of skipping it, so node 3 is
    // lost too although its own parent link is right.
    foreign.nodes[2].parent = 1;
    EXPECT_EQ(child_nodes_by_move(foreign.nodes, 0).size(), 1u);
    auto beyond = flat_from_rows({{{}, ""}, {0, "a"}});
    // Index 9 lies outside a list of two nodes. The child found before the bad link is kept.
    beyond.nodes[1].next_sibling = 9;
    beyond.nodes[0].first_child = 1;
    EXPECT_EQ(child_nodes_by_move(beyond.nodes, 0).size(), 1u);
    // When the very first link is out of range, the node simply has no children.
    beyond.nodes[0].first_child = 7;
    EXPECT_TRUE(child_nodes_by_move(beyond.nodes, 0).empty());
}

// The links here are random, so cycles, wrong parents and indexes past the end all turn up.
// Matching must still finish, stay within both lists and use no node twice.
TEST(RepairMatching, RandomLinkTablesEndAndPairEachIndexOnce) {
    // The fixed seed repeats the same rounds on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937_64 rng(84);
    // Listing "a" twice makes it twice as likely as "b", so siblings with equal moves are common
    // and the occurrence number is put to use.
    const char* moves[] = {"a", "b", "a"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<record::FlatNode> lists[2];
        for (auto& list : lists) {
            // At least one node is made, because the check after the loop needs a root on both
            // sides.
            const std::size_t n = 1 + rng() % 12;
            auto link = [&]() -> std::optional<std::uint64_t> {
                if (rng() % 4 == 0) return std::nullopt;
                // The result is 0 to n, and n itself is the first index outside the list.
                return rng() % (n + 1);  // sometimes one past the end
            };
            for (std::size_t i = 0; i < n; ++i) {
                record::FlatNode node;
                node.ordinal = i;
                node.parent = link();  // the root too, and cycles through parents and siblings
                node.first_child = link();
                node.next_sibling = link();
                node.value.move_uci = moves[rng() % 3];
                list.push_back(node);
            }
        }
        const auto map = match_record_nodes(lists[0], lists[1]);
        std::set<std::uint64_t> seconds;
        for (const auto& [a, b] : map) {
            EXPECT_LT(a, lists[0].size());
            EXPECT_LT(b, lists[1].size());
            // Map keys are unique by themselves, so only the second side needs a set to show that
            // no node was paired twice.
            EXPECT_TRUE(seconds.insert(b).second) << "round " << round;
        }
        // The roots are paired whatever their own links say, even when a root has a parent.
        EXPECT_EQ(map.at(0), 0u);
    }
}

// Meant for literals known to be valid JSON: the parse result is dereferenced without a check.
base::Json j(const char* text) { return *base::parse_json(text); }

// The columns b, c and p are the baseline, current and proposed values; an empty one means the
// value is absent. If current equals baseline, the proposed state is taken, including a removal.
// If current differs, it is kept, and a conflict is recorded only when proposed differs from both.
TEST(RepairMerge, FifteenRules) {
    struct Case {
        int rule;
        std::optional<const char*> b, c, p;
        std::optional<const char*> result;
        std::optional<const char*> conflict;
    };
    // Rule 9 merges by member: a was changed only in current (2), b only in proposed (3), u and n
    // each exist on one side, so nothing conflicts. The second row of rule 10 sets an object
    // against an array; those cannot be merged by member, so the whole value conflicts. In rule 15
    // the value stays deleted, and the conflict shows current as null.
    const Case cases[] = {
        {1, {}, "1", {}, "1", {}},
        {2, {}, "1", "1", "1", {}},
        {3, {}, "1", "2", "1", R"({"baseline":null,"current":1,"field":"f","proposed":2})"},
        {4, "1", "1", {}, {}, {}},
        {5, "1", "1", "2", "2", {}},
        {6, "1", "2", {}, "2", R"({"baseline":1,"current":2,"field":"f","proposed":null})"},
        {7, "1", "2", "1", "2", {}},
        {8, "1", "2", "2", "2", {}},
        {9, R"({"a":1,"b":1})", R"({"a":2,"b":1,"u":0})", R"({"a":1,"b":3,"n":4})", R"({"a":2,"b":3,"n":4,"u":0})", {}},
        {10, "1", "2", "3", "2", R"({"baseline":1,"current":2,"field":"f","proposed":3})"},
        {10, R"({"a":1})", R"({"a":2})", "[1]", R"({"a":2})",
         R"({"baseline":{"a":1},"current":{"a":2},"field":"f","proposed":[1]})"},
        {11, {}, {}, {}, {}, {}},
        {12, {}, {}, "5", "5", {}},
        {13, "1", {}, {}, {}, {}},
        {14, "1", {}, "1", {}, {}},
        {15, "1", {}, "2", {}, R"({"baseline":1,"current":null,"field":"f","proposed":2})"},
    };
    for (const auto& c : cases) {
        // The merge takes pointers, with nullptr for an absent side. These optionals own the
        // values and have to outlive the call.
        std::optional<base::Json> b, cur, p;
        if (c.b) b = j(*c.b);
        if (c.c) cur = j(*c.c);
        if (c.p) p = j(*c.p);
        std::vector<base::Json> conflicts;
        auto got = merge_json_three_way(b ? &*b : nullptr, cur ? &*cur : nullptr, p ? &*p : nullptr, "f", conflicts);
        EXPECT_EQ(got, c.result ? std::optional<base::Json>(j(*c.result)) : std::nullopt) << "rule " << c.rule;
        if (c.conflict) {
            ASSERT_EQ(conflicts.size(), 1u) << "rule " << c.rule;
            EXPECT_EQ(base::write_json(conflicts[0]), *c.conflict) << "rule " << c.rule;
        } else {
            // The streamed text is evaluated only when the check fails, that is, when the list is
            // not empty, so conflicts[0] is not read from an empty vector.
            EXPECT_TRUE(conflicts.empty()) << "rule " << c.rule << ": " << base::write_json(conflicts[0]);
        }
    }

    // Nested objects merge member by member with dotted paths.
    std::vector<base::Json> conflicts;
    // Member x was changed on both sides, so "u" stays and a conflict is recorded. Member y was
    // changed only in the proposal, so "p" is taken. Member gone was deleted in current but
    // changed in the proposal: it stays deleted, with a conflict.
    auto b = j(R"({"source_metadata":{"x":"1","y":"1","gone":"1"}})");
    auto cur = j(R"({"source_metadata":{"x":"u","y":"1"}})");
    auto p = j(R"({"source_metadata":{"x":"p","y":"p","gone":"p"}})");
    auto got = merge_json_three_way(&b, &cur, &p, "meta", conflicts);
    EXPECT_EQ(base::write_json(*got), R"({"source_metadata":{"x":"u","y":"p"}})");
    ASSERT_EQ(conflicts.size(), 2u);
    // Conflicts come in the order of the member names, so gone stands before x.
    EXPECT_EQ(base::write_json(conflicts[0]),
              R"({"baseline":"1","current":null,"field":"meta.source_metadata.gone","proposed":"p"})");
    EXPECT_EQ(base::write_json(conflicts[1]),
              R"({"baseline":"1","current":"u","field":"meta.source_metadata.x","proposed":"p"})");
}

// A record can be claimed once. Each way to fail has its own text: already taken, no index, index
// out of range, or the error the record was parsed with.
TEST(RepairMerge, ClaimingSourceRecords) {
    std::vector<ParsedSourceRecord> list;
    for (int i = 0; i < 5; ++i) {
        record::FlatRecord r;
        // The number in start_fen shows which record a claim returned.
        r.start_fen = std::to_string(i);
        list.push_back(r);
    }
    list[4] = std::unexpected(std::string("bad record"));
    auto first = claim_source_record(list, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start_fen, "3");
    EXPECT_EQ(claim_source_record(list, 3), std::unexpected(std::string(kClaimTaken)));
    EXPECT_EQ(claim_source_record(list, 4), std::unexpected(std::string("bad record")));
    EXPECT_EQ(claim_source_record(list, std::nullopt), std::unexpected(std::string(kClaimMissingIndex)));
    EXPECT_EQ(claim_source_record(list, 5), std::unexpected(std::string(kClaimOutOfRange)));
    // The largest index catches a bounds check that adds one first: the sum would wrap to 0 and
    // pass.
    EXPECT_EQ(claim_source_record(list, UINT64_MAX), std::unexpected(std::string(kClaimOutOfRange)));
    // Claiming index 3 and the failed claims leave the other records in place.
    EXPECT_TRUE(list[0]);
}

// A real game: written by our PGN writer, then read by the current readers (P) and the
// earlier ones (B); C starts as B, as the import stored it.
struct Versions {
    // Tests put the user's edits into c and the reader's changes into p. They leave b alone,
    // except where all three need the same move.
    record::FlatRecord b, c, p;
};

// Builds a tree of six nodes: the root, the line h2e2 h9g7 h0g2 i9h9, and b7e7 as a second answer
// to h2e2. Going through PGN text means that both readers work from the same bytes.
Versions real_game() {
    record::CanonicalRecord rec;
    rec.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    rec.meta.title = "Ván mẫu";
    rec.meta.red = "Hứa Ngân Xuyên";
    rec.meta.black = "Lữ Khâm";
    rec.meta.event = "Giải thử";
    rec.meta.date = "2020.01.02";
    rec.root.id = *record::parse_node_id("00000000");
    // The returned reference points into parent.children. Adding another child to the same parent
    // can invalidate it, which is why b7e7 is added under m1 only after m2 and m3 are done with.
    auto add = [](record::RecordNode& parent, const char* id, const char* uci,
                  const char* comment = nullptr) -> record::RecordNode& {
        record::RecordNode n;
        n.id = *record::parse_node_id(id);
        n.move_uci = uci;
        if (comment) n.comment_external = comment;
        parent.children.push_back(n);
        return parent.children.back();
    };
    auto& m1 = add(rec.root, "00000001", "h2e2", "Pháo đầu");
    auto& m2 = add(m1, "00000002", "h9g7");
    auto& m3 = add(m2, "00000003", "h0g2");
    add(m3, "00000004", "i9h9");
    add(m1, "00000005", "b7e7");
    auto pgn = formats::export_pgn(std::span(&rec, 1));
    EXPECT_TRUE(pgn) << pgn.error();
    auto current = formats::import_artifact("game.pgn", *pgn, {});
    auto earlier = legacy::legacy_parse_by_format("game.pgn", *pgn);
    EXPECT_EQ(current.records.size(), 1u);
    EXPECT_EQ(earlier.size(), 1u);
    EXPECT_TRUE(current.records[0]) << current.records[0].error();
    EXPECT_TRUE(earlier[0]) << earlier[0].error();
    Versions v{*earlier[0], *earlier[0], *current.records[0]};
    // All three versions are marked by the same validator, so that a mark found on one side alone
    // does not pass for a change.
    mark_invalid_moves(v.b);
    mark_invalid_moves(v.c);
    mark_invalid_moves(v.p);
    return v;
}

// The callback lets the merge validate the record it has built; the fresh marks checked in the
// last block of RealGames come from it.
std::expected<RebuiltRecord, std::string> merge(const Versions& v) {
    return merge_repaired_record(v.b, v.c, v.p, [](record::FlatRecord& r) { mark_invalid_moves(r); });
}

// Callers use the returned ordinal as an index into nodes, so this relies on each node's ordinal
// being its position in the list.
std::uint64_t node_with_move(const record::FlatRecord& r, std::string_view uci) {
    for (const auto& n : r.nodes)
        if (n.value.move_uci == uci) return n.ordinal;
    // ADD_FAILURE does not stop the test. Returning 0, the root, keeps the caller's index valid
    // while the failure is reported.
    ADD_FAILURE() << "no node " << uci;
    return 0;
}

// Each block edits its own copy of the base versions, so the blocks do not affect one another.
TEST(RepairMerge, RealGames) {
    const Versions base = real_game();
    // The blocks below use fixed indexes and count nodes, so a reader that produced another tree
    // must stop the test here.
    ASSERT_EQ(base.b.nodes.size(), 6u);
    ASSERT_EQ(base.p.nodes.size(), 6u);

    {  // Untouched by the user, the source's external comment as the current reader reads it.
        Versions v = base;
        const auto at = node_with_move(v.p, "h2e2");
        v.p.nodes[at].value.comment_external = "Pháo đầu (đọc lại)";
        v.p.meta.site = "Hà Nội";
        v.p.extra["source.parser"] = base::Json("formats-v2.1");
        auto m = merge(v);
        ASSERT_TRUE(m) << m.error();
        EXPECT_TRUE(m->conflicts.empty()) << base::write_json(m->conflicts[0]);
        // The node is looked up in C because the merged record keeps C's node order. The user left
        // this comment alone, so the newly read text replaces it.
        EXPECT_EQ(m->record.nodes[node_with_move(v.c, "h2e2")].value.comment_external, "Pháo đầu (đọc lại)");
        EXPECT_EQ(m->record.meta.site, "Hà Nội");
        EXPECT_EQ(m->record.extra.at("source.parser"), base::Json("formats-v2.1"));
    }
    {  // The user's own line, note and title survive; both sides changed the title: a conflict.
        Versions v = base;
        const auto leaf = node_with_move(v.c, "i9h9");
        record::FlatNode added;
        // The new node goes to the end of the list, so its ordinal is the present size. The leaf's
        // first_child must point to it, or no link would lead there.
        added.ordinal = v.c.nodes.size();
        added.parent = leaf;
        added.value = rnode("zzzzzzzz", "b2e2");
        added.value.comment_mine = "biến của tôi";
        v.c.nodes[leaf].first_child = added.ordinal;
        v.c.nodes.push_back(added);
        v.c.nodes[1].value.comment_mine = "ghi chú";
        v.c.nodes[1].value.marks.push_back({record::MarkKind::Arrow, "h2", std::string("e2"), 7});
        v.c.meta.title = "Tên của tôi";
        v.p.meta.title = "Tên mới của nguồn";
        v.c.meta.extra["my.rating"] = base::Json(5);
        auto m = merge(v);
        ASSERT_TRUE(m) << m.error();
        // The six source nodes and the user's own one. A node known only to C is kept, and does
        // not count as a difference between the source trees.
        ASSERT_EQ(m->record.nodes.size(), 7u);
        EXPECT_EQ(m->record.nodes[6].value.comment_mine, "biến của tôi");
        EXPECT_EQ(m->record.nodes[1].value.comment_mine, "ghi chú");
        EXPECT_EQ(m->record.nodes[1].value.marks, v.c.nodes[1].value.marks);
        EXPECT_EQ(m->record.meta.title, "Tên của tôi");
        EXPECT_EQ(m->record.meta.extra.at("my.rating"), base::Json(5));
        // Only the title was changed on both sides. The notes, the arrow and my.rating were
        // changed by the user alone, so they are kept without a conflict.
        ASSERT_EQ(m->conflicts.size(), 1u);
        EXPECT_EQ(
            base::write_json(m->conflicts[0]),
            R"({"baseline":"Ván mẫu","current":"Tên của tôi","field":"meta.title","proposed":"Tên mới của nguồn"})");
    }
    {  // A move the user deleted: one tree conflict, every node as C has it.
        Versions v = base;
        const auto gone = node_with_move(v.c, "b7e7");
        v.c.nodes.erase(v.c.nodes.begin() + static_cast<std::ptrdiff_t>(gone));
        // The sibling link to the erased node has to go too, or it would name a node that is no
        // longer there.
        for (auto& n : v.c.nodes)
            if (n.next_sibling == gone) n.next_sibling.reset();
        // This change alone would be taken without a conflict. It is here to show that a tree
        // conflict holds back all node changes from P, as the loop below checks.
        v.p.nodes[node_with_move(v.p, "h2e2")].value.comment_external = "khác";
        auto m = merge(v);
        ASSERT_TRUE(m) << m.error();
        ASSERT_EQ(m->conflicts.size(), 1u);
        // A tree conflict has only a field and a reason; there are no baseline, current or
        // proposed values.
        EXPECT_EQ(base::write_json(m->conflicts[0]),
                  std::string(R"({"field":"tree","reason":")") + std::string(kTreeConflictReason) + "\"}");
        for (std::size_t i = 0; i < v.c.nodes.size(); ++i) EXPECT_EQ(m->record.nodes[i].value, v.c.nodes[i].value);
    }
    for (int more : {1, -1}) {  // One node more or fewer in P: a tree conflict.
        Versions v = base;
        if (more > 0) {
            record::FlatNode extra_node;
            extra_node.ordinal = v.p.nodes.size();
            // The extra node names the root as its parent, but no child or sibling link leads to
            // it. Its presence in P's list is enough for the conflict.
            extra_node.parent = 0;
            extra_node.value = rnode("yyyyyyyy", "c3c4");
            v.p.nodes.push_back(extra_node);
        } else {
            v.p.nodes.pop_back();
        }
        auto m = merge(v);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->conflicts.size(), 1u) << more;
        EXPECT_EQ(m->conflicts[0].if_object()->at("field"), base::Json("tree"));
    }
    {  // Validation marks are made afresh: an old mark goes, an illegal move is marked.
        Versions v = base;
        // Old validation results sit in three places: a node's ext, a node's diagnostics and the
        // record's extra. The merge has to clear all of them, as no rule for user edits should
        // preserve them.
        v.c.nodes[1].value.ext["validation.errors"] = "cũ";
        v.c.nodes[2].diagnostics.push_back({"old", "old", 2, std::nullopt});
        v.c.extra["validation.root_error"] = base::Json("cũ");
        // The same illegal move goes into all three versions, so the merge sees no difference and
        // the mark on node 4 can only come from the new validation.
        v.c.nodes[4].value.move_uci = "a0a9";
        v.b.nodes[4].value.move_uci = "a0a9";
        v.p.nodes[4].value.move_uci = "a0a9";
        auto m = merge(v);
        ASSERT_TRUE(m) << m.error();
        EXPECT_FALSE(m->record.nodes[1].value.ext.contains("validation.errors"));
        EXPECT_TRUE(m->record.nodes[2].diagnostics.empty());
        EXPECT_FALSE(m->record.extra.contains("validation.root_error"));
        EXPECT_TRUE(m->record.nodes[4].value.ext.contains("validation.errors"));
    }
}

// Random reader changes meet random user edits. Whatever the mix, the merged record must have C's
// nodes in C's order, with the user's notes, marks and evaluations intact. Conflicts are allowed
// and not counted.
TEST(RepairMerge, UserEditsSurviveAnyReaderChange) {
    const Versions base = real_game();
    std::mt19937_64 rng(1216);
    for (int round = 0; round < 300; ++round) {
        Versions v = base;
        // The reader's changes: comments, move text, headers, extra entries.
        for (auto& n : v.p.nodes) {
            // The reader's changes touch values only. No node is added to or removed from P, so
            // the trees still match and the field merge is really exercised.
            if (rng() % 3 == 0) n.value.comment_external = "đọc lại " + std::to_string(rng() % 5);
            if (rng() % 4 == 0) n.value.move_san = "S" + std::to_string(rng() % 3);
            if (rng() % 5 == 0) n.value.nags = {static_cast<std::uint8_t>(rng() % 7)};
        }
        if (rng() % 2) v.p.meta.event = "Giải " + std::to_string(rng() % 3);
        if (rng() % 2) v.p.meta.tags = {"nguồn"};
        if (rng() % 2) v.p.meta.source_metadata["k"] = std::to_string(rng() % 3);
        // The user's edits.
        std::set<std::string> user_meta;
        for (auto& n : v.c.nodes) {
            // P never changes the fields edited in this loop, so each of them must come through
            // exactly as it is in C.
            if (rng() % 3 == 0) n.value.comment_mine = "của tôi " + std::to_string(rng() % 9);
            if (rng() % 4 == 0)
                n.value.marks.push_back(
                    {record::MarkKind::Circle, "e2", std::nullopt, static_cast<std::uint32_t>(rng())});
            // The score lies between -300 and 299.
            if (rng() % 4 == 0)
                n.value.eval_cache = record::EvalCache{static_cast<std::int32_t>(rng() % 600) - 300, 12};
            if (rng() % 5 == 0) n.value.eval_engine = "velqa";
        }
        if (rng() % 2) {
            // The parent is drawn before the new node is appended, so a node cannot become its own
            // parent.
            const auto parent = rng() % v.c.nodes.size();
            record::FlatNode n;
            n.ordinal = v.c.nodes.size();
            n.parent = parent;
            n.value = rnode("u" + std::string(7, static_cast<char>('a' + rng() % 26)), "c3c4");
            // The node is inserted as the first child: it takes over the old first child as its
            // sibling before the parent is pointed at it. The other way round, it would link to
            // itself and the old children would be lost. No source node plays c3c4, so the
            // occurrence numbers of the other moves do not shift.
            n.next_sibling = v.c.nodes[parent].first_child;
            v.c.nodes[parent].first_child = n.ordinal;
            v.c.nodes.push_back(n);
        }
        if (rng() % 2) {
            // P may have changed the tags or the event in the same round. Both sides then differ
            // from the baseline, and the user's value has to win.
            v.c.meta.tags = {"Của tôi"};
            user_meta.insert("tags");
        }
        if (rng() % 2) {
            v.c.meta.user_stars = 4;
            user_meta.insert("user_stars");
        }
        if (rng() % 2) {
            v.c.meta.event = "Sự kiện của tôi";
            user_meta.insert("event");
        }
        auto m = merge(v);
        ASSERT_TRUE(m) << m.error();
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(m->record.nodes.size(), v.c.nodes.size()) << round;
        for (std::size_t i = 0; i < v.c.nodes.size(); ++i) {
            const auto& got = m->record.nodes[i].value;
            const auto& mine = v.c.nodes[i].value;
            EXPECT_EQ(got.id, mine.id);
            EXPECT_EQ(got.comment_mine, mine.comment_mine);
            EXPECT_EQ(got.marks, mine.marks);
            EXPECT_EQ(got.eval_cache, mine.eval_cache);
            EXPECT_EQ(got.eval_engine, mine.eval_engine);
        }
        // As JSON, the headers can be looked up by the names collected in user_meta, without a
        // comparison written for each field.
        auto cm = *record::record_meta_to_json_value(v.c.meta);
        auto mm = *record::record_meta_to_json_value(m->record.meta);
        for (const auto& key : user_meta)
            EXPECT_EQ(mm.if_object()->at(key), cm.if_object()->at(key)) << key << " round " << round;
    }
}

// A candidate is stored as an ordinary flat record, so the general reader must be able to load it
// without knowing about repairs.
TEST(RepairMerge, CandidateReadsBackThroughTheFlatReader) {
    tsb::MemoryStorage storage;
    auto lib = memory_library(storage);
    Versions v = real_game();
    // Sets an explicit game id on the proposed record, so that the final comparison covers that
    // member too.
    v.p.game_id = "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0002";
    ASSERT_TRUE(write_repair_candidate(lib, "formats-v2.1/g-02", v.p));
    auto stored = tsb::paged_tree_get_named(lib.container, kRepairCandidatesTree, bv("formats-v2.1/g-02"));
    ASSERT_TRUE(stored && *stored);
    auto back = record::read_flat_record_json(sv(**stored));
    ASSERT_TRUE(back) << back.error();
    // The whole record is compared: headers, extra entries, nodes and their links all have to
    // survive being written and read.
    EXPECT_EQ(*back, v.p);
}

}  // namespace
}  // namespace velqa::app
