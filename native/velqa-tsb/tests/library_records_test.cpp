// Records by game id: aliases, whole loads with their limits, children of a node and the
// bounded view of records too large to load.
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <array>

namespace velqa::tsb {
namespace {

using namespace testing;

// Takes the target as raw bytes, not as an id, so a test can store a value of the wrong length.
void put_alias(TsbLibrary& lib, const std::string& from, Bytes to) {
    ASSERT_TRUE(paged_tree_put(lib.container, kAliasesTree, *uuid_from_text(from), to));
}

// The 16 raw bytes of an id, the form in which an alias names its target.
Bytes id_bytes(const std::string& id) {
    const Uuid u = *uuid_from_text(id);
    return Bytes(u.begin(), u.end());
}

// The pointer leads into n's own children and is valid only while that view lives and stays
// unchanged; null means that no child has this ordinal.
const record::RecordNode* child_with(const record::RecordNode& n, std::uint64_t ordinal) {
    for (const auto& c : n.children)
        if (c.id == record::node_id_from_number(ordinal)) return &c;
    return nullptr;
}

TEST(LibraryRecords, AliasesAreFollowedOnce) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    store_flat_record(lib, test_game_id(1), wide_nodes(2));
    // Game 2 leads straight to the record and game 3 leads to game 2, so it would need two steps.
    // The value for game 4 is one byte short of an id.
    put_alias(lib, test_game_id(2), id_bytes(test_game_id(1)));
    put_alias(lib, test_game_id(3), id_bytes(test_game_id(2)));
    put_alias(lib, test_game_id(4), Bytes(15, 1));

    auto via = load_record_tree(lib, test_game_id(2));
    ASSERT_TRUE(via) << to_text(via.error());
    // The loaded record carries the id of the target, not the id that was asked for.
    EXPECT_EQ(via->game_id, test_game_id(1));
    EXPECT_EQ(via->root.children.size(), 2u);
    // The second step is not taken, and that is no error: the result succeeds and holds no record.
    // A malformed alias, in contrast, is reported as a bad schema.
    auto twice = resolve_stored_record(lib, test_game_id(3));
    ASSERT_TRUE(twice);
    EXPECT_FALSE(*twice);
    EXPECT_EQ(resolve_stored_record(lib, test_game_id(4)).error(), TsbError::bad_schema("alias UUID"));
    EXPECT_EQ(load_record_tree(lib, test_game_id(9)).error(), TsbError::of(TsbErrorKind::NotFound));
}

TEST(LibraryRecords, PurgedRecordsAreNotLiveAndDoNotLoad) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    StoredRecord e = store_flat_record(lib, test_game_id(1), wide_nodes(1));
    // A purged record keeps its entry but loses its node tree. Resolving still finds it with its
    // flag set, while loading and viewing answer as if it did not exist.
    e.purged = e.trashed = true;
    e.tsb_page.reset();
    ASSERT_TRUE(put_stored_record(lib.container, e));
    EXPECT_FALSE(has_live_record(lib, test_game_id(1)));
    // has_live_record gives only a bool, so the empty last error shows that false was an answer
    // and not a failed read.
    EXPECT_FALSE(tsb_library_last_error(lib));
    auto found = resolve_stored_record(lib, test_game_id(1));
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE((*found)->purged);
    EXPECT_EQ(load_record_tree(lib, test_game_id(1)).error(), TsbError::of(TsbErrorKind::NotFound));
    EXPECT_EQ(paged_record_view(lib, test_game_id(1), std::nullopt).error(), TsbError::of(TsbErrorKind::NotFound));
}

TEST(LibraryRecords, NodeCountTexts) {
    // One leading plus is allowed, but a minus, a bare sign or a trailing space is not. The
    // largest 64-bit value is accepted, and one more is refused instead of wrapping round to 0.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"5", 5},
        {"+5", 5},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"5 ", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_node_count(text), want) << text;

    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // wide_nodes(4) has five nodes, so "+5" agrees with the tree and the record loads.
    store_flat_record(lib, test_game_id(1), wide_nodes(4), "+5");
    EXPECT_TRUE(load_record_tree(lib, test_game_id(1)));
    store_flat_record(lib, test_game_id(2), wide_nodes(4), "-5");
    EXPECT_EQ(load_record_tree(lib, test_game_id(2)).error(), TsbError::bad_schema("node count"));
    EXPECT_EQ(paged_record_view(lib, test_game_id(2), std::nullopt).error(), TsbError::bad_schema("node count"));
}

TEST(LibraryRecords, WholeLoadsCheckTheStoredCount) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    struct Case {
        const char* name;
        std::vector<record::FlatNode> nodes;
        std::string count;
        std::optional<TsbError> want;
    };
    std::vector<record::FlatNode> wide_key = wide_nodes(2);
    // The counts are judged against four real nodes: "5" promises a node that is not there, and
    // "3" leaves one over. The chain has a correct count and is refused for its depth alone.
    const Case cases[] = {
        {"exact", wide_nodes(3), "4", std::nullopt},
        {"fewer stored", wide_nodes(3), "5", TsbError::bad_schema("truncated node index")},
        {"more stored", wide_nodes(3), "3", TsbError::bad_schema("node count mismatch")},
        {"no nodes", {}, "0", TsbError::bad_schema("")},
        {"deeper than a whole record", chain_nodes(600), "601",
         TsbError::bad_schema("Tree requires paged TSB v2 viewer")},
    };
    // Each case is stored under an id of its own, so no case sees the record of another; the
    // counter moves on in the load call below.
    std::uint8_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_flat_record(lib, test_game_id(n), c.nodes, c.count);
        auto got = load_record_tree(lib, test_game_id(n++));
        if (c.want) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, c.want->kind);
            // The kind must match exactly, but the message only has to contain the expected text.
            EXPECT_NE(got.error().message.find(c.want->message), std::string::npos) << got.error().message;
        } else {
            EXPECT_TRUE(got) << to_text(got.error());
        }
    }

    // A node tree key that is not 8 bytes.
    StoredRecord e = store_flat_record(lib, test_game_id(50), wide_nodes(1));
    // Builds a second tree by hand, with a valid node under a one-byte key, and points the stored
    // record at it. The count is set to 1 to match, so the key width is the only thing wrong.
    BulkTreeBuilder b;
    ASSERT_TRUE(bulk_tree_push(b, lib.container, bytes_view("k"), *encode_flat_node_tbv(flat_node(0, std::nullopt))));
    e.tsb_page = **bulk_tree_finish(b, lib.container);
    e.node_count = "1";
    ASSERT_TRUE(put_stored_record(lib.container, e));
    EXPECT_EQ(load_record_tree(lib, test_game_id(50)).error(), TsbError::bad_schema("node key width"));
}

TEST(LibraryRecords, TheWholeTreeLimitIs100001Nodes) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // 100,000 children and the root make 100,001 nodes, the largest tree that loads whole.
    store_flat_record(lib, test_game_id(1), wide_nodes(100'000));
    auto whole = load_record_tree(lib, test_game_id(1));
    ASSERT_TRUE(whole) << to_text(whole.error());
    EXPECT_EQ(whole->root.children.size(), 100'000u);
    // The mark tsb.paged is absent from a whole load and present in the bounded view below, so a
    // caller can tell the two apart.
    EXPECT_FALSE(whole->meta.extra.contains("tsb.paged"));

    // Only 151 nodes are stored, so it is the count text that triggers the refusal. The view still
    // opens and passes that count on as text.
    store_flat_record(lib, test_game_id(2), wide_nodes(150), "100002");
    EXPECT_EQ(load_record_tree(lib, test_game_id(2)).error(), TsbError::limit("use paged node reader for this tree"));
    auto view = paged_record_view(lib, test_game_id(2), std::nullopt);
    ASSERT_TRUE(view) << to_text(view.error());
    EXPECT_EQ(view->meta.extra.at("tsb.paged"), velqa::base::Json(true));
    EXPECT_EQ(view->meta.extra.at("tsb.node_count"), velqa::base::Json("100002"));
}

// Leaves packed on another thread are written as the frames the plain build writes; a leaf
// whose nodes changed after packing is written from its nodes, never from the stale pack,
// and leaves vouched for as the nodes' own are taken only when they hold every node.
TEST(LibraryRecords, NodeLeavesPackedAheadWriteWhatThePlainBuildWrites) {
    const std::vector<record::FlatNode> nodes = wide_nodes(150);  // three leaves
    std::vector<record::FlatNode> changed = nodes;
    changed[70].value.comment_external = "khác";  // in the second leaf
    // Has 152 nodes against 151 packed ones. Even when vouched for, such leaves must not be used,
    // or the last node would be lost.
    std::vector<record::FlatNode> longer = wide_nodes(151);  // one node past the packed ones
    struct Case {
        const char* name;
        const std::vector<record::FlatNode>* written;
        bool vouched;
    };
    const std::array<Case, 4> cases{{{"same nodes", &nodes, false},
                                     {"one node changed", &changed, false},
                                     {"same nodes vouched for", &nodes, true},
                                     {"more nodes than packed", &longer, true}}};
    for (const auto& [name, written, vouched] : cases) {
        SCOPED_TRACE(name);
        MemoryStorage plain_storage, packed_storage;
        // Both libraries start from the same seed and name, so that the snapshots can differ only
        // through the way the node tree was built.
        TsbLibrary plain = new_library(plain_storage), packed = new_library(packed_storage);
        // The leaves are packed from the unchanged nodes in every case, which is what makes them
        // stale or too short for the cases that write another table.
        auto leaves = pack_node_tree_leaves(nodes);
        ASSERT_TRUE(leaves);
        ASSERT_EQ(leaves->size(), 3u);
        const auto want = build_node_tree(plain.container, *written);
        const auto got = build_node_tree(packed.container, *written, *leaves, vouched);
        ASSERT_TRUE(want && *want && got && *got);
        EXPECT_EQ(**got, **want);
        EXPECT_EQ(packed_storage.snapshot(), plain_storage.snapshot());
        StoredRecord entry;
        entry.tsb_page = **got;
        // Equal bytes show that both builds agree; reading node 70 back also shows that they hold
        // the nodes that were passed in, including the changed comment.
        const auto node = get_flat_node(packed.container, entry, 70);
        ASSERT_TRUE(node && *node);
        EXPECT_EQ((*node)->value.comment_external, (*written)[70].value.comment_external);
    }
}

// A root with 150 children; below the first child a line of 40 nodes, each first child.
std::vector<record::FlatNode> large_shape() {
    std::vector<record::FlatNode> nodes = wide_nodes(150);
    std::uint64_t parent = 1;
    // Node 151 hangs below child 1, 152 below 151 and so on to 190. The ordinals continue from the
    // vector's size, as link_flat_nodes needs.
    for (std::uint64_t i = 151; i <= 190; ++i) {
        nodes.push_back(flat_node(i, parent));
        parent = i;
    }
    // wide_nodes linked only the first 151 nodes, so the whole table is linked again to bring in
    // the line.
    link_flat_nodes(nodes);
    return nodes;
}

TEST(LibraryRecords, TheViewFollowsTheCentreLine) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // The stored count is far above the 191 real nodes and beyond the whole-load limit, as for a
    // record that needs the bounded view.
    store_flat_record(lib, test_game_id(1), large_shape(), "200000");

    auto root_view = paged_record_view(lib, test_game_id(1), std::nullopt);
    ASSERT_TRUE(root_view) << to_text(root_view.error());
    // Without a centre id the view is centred on the root, and tsb.current names node 0.
    EXPECT_EQ(root_view->meta.extra.at("tsb.current"), velqa::base::Json(std::string(node(0, "").id.str())));
    const record::RecordNode* at = &root_view->root;
    EXPECT_EQ(at->children.size(), 100u);  // the first 100 of 150
    EXPECT_EQ(at->ext.at("paged.ordinal"), "0");
    std::size_t depth = 0;
    // Goes down through first children for as long as the next one has children and they are part
    // of the view. Depth 1 is child 1, depth 2 is node 151, and depth 24 is 151 + 22 = 173.
    while (!at->children.empty() && at->children.front().ext.at("paged.has_children") == "true" &&
           !at->children.front().children.empty()) {
        at = &at->children.front();
        ++depth;
    }
    // 24 nodes below the root: child 1, then 151..173; 174 is listed but not expanded.
    EXPECT_EQ(depth, 24u);
    EXPECT_EQ(at->ext.at("paged.ordinal"), "173");
    ASSERT_EQ(at->children.size(), 1u);
    EXPECT_EQ(at->children[0].ext.at("paged.ordinal"), "174");
    EXPECT_TRUE(at->children[0].children.empty());

    // The 150th child lies beyond the first 100 and is still in the view, after them.
    auto tail_view = paged_record_view(lib, test_game_id(1), record::node_id_from_number(150));
    ASSERT_TRUE(tail_view) << to_text(tail_view.error());
    // The first 100 children plus the centre itself, added at the end although 101 to 149 are left
    // out.
    ASSERT_EQ(tail_view->root.children.size(), 101u);
    EXPECT_EQ(tail_view->root.children.back().ext.at("paged.ordinal"), "150");
    EXPECT_EQ(tail_view->meta.extra.at("tsb.current"),
              velqa::base::Json(std::string(record::node_id_from_number(150).str())));
    EXPECT_TRUE(child_with(tail_view->root, 1) != nullptr);
}

TEST(LibraryRecords, CentreIdsAndLongPaths) {
    // Ids are read in base 36 in either letter case: zz is 35 * 36 + 35 = 1295, and +10 is 36.
    // Leading zeros and one plus are accepted; a sign alone or another character is not.
    const std::pair<const char*, std::optional<std::uint64_t>> ids[] = {
        {"zz", 1295},         {"ZZ", 1295},       {"+10", 36},         {"0000000a", 10},
        {"z!", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
    };
    for (const auto& [text, want] : ids) EXPECT_EQ(parse_paged_ordinal(text), want) << text;

    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    store_flat_record(lib, test_game_id(1), chain_nodes(600), "100002");
    record::NodeId bad;
    // Written as raw bytes because node_id_from_number builds ids from numbers, while this one
    // must hold a character that is no base 36 digit.
    std::memcpy(bad.bytes.data(), "000000z!", 8);
    EXPECT_EQ(paged_record_view(lib, test_game_id(1), bad).error(), TsbError::bad_schema("paged node ID"));
    EXPECT_EQ(paged_record_view(lib, test_game_id(1), record::node_id_from_number(600)).error(),
              TsbError::limit("path exceeds bounded navigation view; use flat node API"));
    // In a chain the ordinal is also the depth. The path to 511 has 512 nodes with the root and is
    // accepted, while the path to 600 has 601 and is refused.
    auto at_511 = paged_record_view(lib, test_game_id(1), record::node_id_from_number(511));
    ASSERT_TRUE(at_511) << to_text(at_511.error());
    // The id is well formed, but the chain ends at 600, so the answer is NotFound and not an ID or
    // path error.
    EXPECT_EQ(paged_record_view(lib, test_game_id(1), record::node_id_from_number(1295)).error(),
              TsbError::of(TsbErrorKind::NotFound));
}

TEST(LibraryRecords, ChildLinksAreChecked) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::vector<record::FlatNode> back = wide_nodes(3);
    // The children of node 0 would run 1, 2, 1, 2 without end, so a sibling link that does not
    // lead to a higher ordinal has to be refused.
    back[2].next_sibling = 1;  // points backwards
    std::vector<record::FlatNode> stranger = wide_nodes(2);
    // Node 2 is still reached from node 1 as a child of 0, but it names node 1 as its parent.
    stranger[2].parent = 1;
    std::vector<record::FlatNode> missing = wide_nodes(2);
    // The table ends at node 2, so this link leads to a node that does not exist.
    missing[2].next_sibling = 9;
    struct Case {
        const char* name;
        std::vector<record::FlatNode> nodes;
        std::uint64_t parent;
        TsbError want;
    };
    const Case cases[] = {
        {"sibling before itself", back, 0, TsbError::bad_schema("invalid child links")},
        {"another parent", stranger, 0, TsbError::bad_schema("invalid child links")},
        {"missing sibling", missing, 0, TsbError::bad_schema("child missing")},
        {"missing parent", wide_nodes(1), 7, TsbError::bad_schema("parent missing")},
    };
    std::uint8_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredRecord e = store_flat_record(lib, test_game_id(n++), c.nodes);
        // Takes the stored entry itself and not a game id, so only the links are under test here,
        // with no alias or whole-load check in between.
        auto got = list_node_children(lib, e, c.parent);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
    const StoredRecord e = store_flat_record(lib, test_game_id(40), wide_nodes(130));
    auto kids = list_node_children(lib, e, 0);
    ASSERT_TRUE(kids);
    // The list stops after 100 of the 130 children without an error. Children start at ordinal 1,
    // so the last one listed is 100.
    ASSERT_EQ(kids->size(), 100u);
    EXPECT_EQ(kids->back().ordinal, 100u);
}

}  // namespace
}  // namespace velqa::tsb
