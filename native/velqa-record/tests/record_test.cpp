/*
 * Tests eight-character base-36 node ids, exact name lookup for enums and JSON keys, and the
 * functions that validate, search and order the nodes of a record tree. Trees are built by hand
 * with `with_children` and `wide`, or as a single line of moves with `chain_record`. The number
 * passed to `node` becomes the node's id, so a duplicate is made by reusing a number, and a node
 * is found again through `node_id_from_number`. Each test builds its own data, so they can run in
 * any order.
 */
#include "velqa-record/record.hpp"
#include "test_util.hpp"
#include "velqa-record/record_fields.hpp"

#include <gtest/gtest.h>

namespace velqa::record {
namespace {

using testing::chain_record;
using testing::node;

TEST(NodeId, Base36NumbersAndParsing) {
    EXPECT_EQ(node_id_from_number(0).str(), "00000000");
    EXPECT_EQ(node_id_from_number(35).str(), "0000000z");
    EXPECT_EQ(node_id_from_number(36).str(), "00000010");
    // This number is 36 to the power 8, one more than eight digits can hold, so the id wraps round
    // to that of 0. Numbers this far apart therefore share an id.
    EXPECT_EQ(node_id_from_number(2'821'109'907'456ull), node_id_from_number(0));
    EXPECT_EQ(node_id_from_number(UINT64_MAX).str().size(), 8u);
    EXPECT_TRUE(parse_node_id("0000000z"));
    // In turn: an upper-case digit, seven characters, nine characters, nothing at all, and a space
    // inside.
    for (const char* bad : {"0000000Z", "000000z", "00000000z", "", "0000 000"})
        EXPECT_FALSE(parse_node_id(bad)) << bad;
    EXPECT_EQ(parse_node_id("zzzzzzzz")->str(), "zzzzzzzz");
}

TEST(RecordEnums, NamesAreExactAndCaseSensitive) {
    EXPECT_EQ(source_format_from_name("web_json").value(), SourceFormat::WebJson);
    EXPECT_EQ(game_result_from_name("Red").error(),
              "unknown variant `Red`, expected one of `red`, `black`, `draw`, `unknown`");
    EXPECT_EQ(mark_kind_from_name("square").error(), "unknown variant `square`, expected `arrow` or `circle`");
    for (std::size_t i = 0; i < record_type_names().size(); ++i)
        EXPECT_EQ(record_type_name(record_type_from_name(record_type_names()[i]).value()), record_type_names()[i]);
}

TEST(FieldMatchers, KnownKeysAndOthers) {
    EXPECT_EQ(meta_field_from_str("annotator_contact").field, MetaField::AnnotatorContact);
    EXPECT_EQ(meta_field_from_str("black_time").field, MetaField::BlackTime);
    // A key that matches nothing is handed back unchanged in `other`, so the caller can keep it.
    // Case and trailing spaces count as differences.
    auto other = meta_field_from_str("Title");
    EXPECT_EQ(other.field, MetaField::Other);
    EXPECT_EQ(other.other, "Title");
    EXPECT_EQ(node_field_from_str("children").field, NodeField::Children);
    EXPECT_EQ(node_field_from_str("ext ").other, "ext ");
    EXPECT_EQ(meta_field_names().size(), 48u);
}

struct TreeCase {
    const char* name;
    CanonicalRecord record;
    // Holds the depth of the deepest node on success, with the root at depth 0, or the exact error
    // message.
    std::expected<std::size_t, std::string> expected;
};

// The root takes id 0, so a descendant made with `node(0)` collides with it. Its move is empty by
// default because validation refuses a root that has one.
CanonicalRecord with_children(std::vector<RecordNode> kids, std::string root_uci = "") {
    CanonicalRecord r;
    r.root = node(0, std::move(root_uci));
    r.root.children = std::move(kids);
    return r;
}

// `nodes` includes the root: `wide(100'000)` adds children 1 to 99,999.
CanonicalRecord wide(std::size_t nodes) {
    CanonicalRecord r;
    r.root = node(0, "");
    for (std::size_t i = 1; i < nodes; ++i) r.root.children.push_back(node(i));
    return r;
}

TEST(ValidateRecordTree, LimitsDuplicatesAndRootMove) {
    auto dup_grandchild = with_children({node(1)});
    dup_grandchild.root.children[0].children.push_back(node(0));
    std::vector<TreeCase> cases;
    // This tree has two faults, a root move and a repeated id. The expected message shows that the
    // root move is checked first.
    cases.push_back({"root_move", with_children({node(1), node(1)}, "h2e2"),
                     std::unexpected(std::string("node gốc phải có move_uci rỗng"))});
    cases.push_back({"dup_children", with_children({node(1), node(1)}),
                     std::unexpected(std::string("node id trùng '00000001' trong cây biến thể"))});
    // The repeat sits two levels below the root, so ids must be compared across the whole tree and
    // not just among siblings.
    cases.push_back({"dup_root_grandchild", std::move(dup_grandchild),
                     std::unexpected(std::string("node id trùng '00000000' trong cây biến thể"))});
    cases.push_back({"depth_512", chain_record(512), 512u});
    cases.push_back({"depth_513", chain_record(513), std::unexpected(std::string("Record depth/node limit"))});
    for (const auto& c : cases) EXPECT_EQ(validate_record_tree(c.record), c.expected) << c.name;
}

TEST(RecordLimitsSlow, NodeCountLimit) {
    CanonicalRecord r = wide(100'000);
    EXPECT_EQ(validate_record_tree(r), 1u);
    // Id 100,000 is not yet in use, so the refusal can only come from the count. The limit is
    // 100,000 nodes with the root included.
    r.root.children.push_back(node(100'000));
    EXPECT_EQ(validate_record_tree(r), std::unexpected(std::string("Record depth/node limit")));
}

TEST(TreeWalks, PathsAndSearchesFollowPreOrder) {
    // root -> a(1) -> c(3); root -> b(2); b also holds an id 3 (invalid tree, earlier path wins)
    auto rec = with_children({node(1, "h2e2"), node(2, "b2e2")});
    rec.root.children[0].children.push_back(node(3, "h9g7"));
    rec.root.children[1].children.push_back(node(3, "b9c7"));
    const NodeId three = node_id_from_number(3);
    auto path = path_to_node(rec.root, three);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 3u);
    EXPECT_EQ((*path)[1]->move_uci, "h2e2");
    EXPECT_EQ(find_node_by_id(rec.root, three)->move_uci, "h9g7");
    // The path to the root holds the root itself, but the move list for it is empty. An unknown id
    // also gives an empty move list, so only `path_to_node` tells the two apart.
    EXPECT_EQ(path_to_node(rec.root, rec.root.id)->size(), 1u);
    EXPECT_FALSE(path_to_node(rec.root, node_id_from_number(99)));
    EXPECT_EQ(node_path_uci_moves(rec, three), (std::vector<std::string>{"h2e2", "h9g7"}));
    EXPECT_TRUE(node_path_uci_moves(rec, rec.root.id).empty());
    EXPECT_TRUE(node_path_uci_moves(rec, node_id_from_number(99)).empty());
    // Both nodes with id 3 are counted, giving 5: nodes are counted, not distinct ids.
    EXPECT_EQ(count_subtree_nodes(rec.root), 5u);
    find_node_by_id_mut(rec.root, node_id_from_number(2))->comment_mine = "x";
    EXPECT_EQ(rec.root.children[1].comment_mine, "x");
    auto chain = chain_record(3);
    EXPECT_EQ(node_path_uci_moves(chain, node_id_from_number(3)), (std::vector<std::string>{"h2e2", "h9g7", "h2e2"}));
}

TEST(TreeWalks, EdgeLinesOrderNodes) {
    // The order of the lines decides, not the ids: node 2 is listed first and so precedes node 1.
    // Node 9 is on no line and comes after the listed ones, and it does not precede itself.
    const std::vector<std::string> lines = {"00000000>00000002:x", "00000000>00000001:y"};
    const NodeId one = node_id_from_number(1), two = node_id_from_number(2), nine = node_id_from_number(9);
    EXPECT_TRUE(node_edge_precedes(lines, two, one));
    EXPECT_FALSE(node_edge_precedes(lines, one, two));
    EXPECT_TRUE(node_edge_precedes(lines, one, nine));
    EXPECT_FALSE(node_edge_precedes(lines, nine, nine));
}

}  // namespace
}  // namespace velqa::record
