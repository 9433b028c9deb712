// Flat node trees and the record order: the stored node's forms, reading nodes by ordinal
// and by page, replacing one node copy-on-write, and listing records in ordinal order.
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/tbv.hpp"
#include "velqa-tsb/text.hpp"

#include "container_support.hpp"
#include "record_fixtures.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

using record::FlatNode;
using testing::bytes_of;

// The id has the eight base36 characters the reader insists on, so a row in ReaderCases that
// embeds this value succeeds or fails because of the text around it.
constexpr const char* kValue = R"({"id":"0000000a","move_uci":"h2e2"})";

TEST(FlatNodeStored, EncodingsAndLinks) {
    const record::FlatRecord flat = testing::sample_flat();
    const FlatNode& root = flat.nodes[0];
    EXPECT_EQ(root.parent, std::nullopt);
    EXPECT_EQ(flat.nodes[2].first_child, std::nullopt);   // a leaf
    EXPECT_EQ(flat.nodes[3].next_sibling, std::nullopt);  // the last child of the root
    for (const FlatNode& n : flat.nodes) {
        auto tbv = encode_flat_node_tbv(n);
        ASSERT_TRUE(tbv) << to_text(tbv.error());
        EXPECT_EQ(*decode_flat_node(*tbv), n);
        velqa::base::JsonWriter w;
        record::write_flat_node_json(w, n);
        EXPECT_EQ(*decode_flat_node(bytes_of(w.str())), n);
    }
    FlatNode big = flat.nodes[1];
    // 2^53 + 1 is the first whole number a double cannot hold: a detour through floating point
    // would give back 9007199254740992. The parent is the largest value below 2^53, and
    // next_sibling is the largest 64-bit value.
    big.ordinal = (1ull << 53) + 1;
    big.parent = (1ull << 53) - 1;
    big.next_sibling = UINT64_MAX;
    EXPECT_EQ(*decode_flat_node(*encode_flat_node_tbv(big)), big);
    auto v = tbv_decode(*encode_flat_node_tbv(big));
    EXPECT_EQ(v->if_object()->at("ordinal"), velqa::base::Json("9007199254740993"));
}

// The stored bytes of a node are those of its JSON value, however they are produced.
TEST(FlatNodeStored, BytesAsTheJsonValueEncodes) {
    FlatNode plain;
    plain.ordinal = 1;
    plain.parent = 0;
    plain.value.id = record::node_id_from_number(12);
    plain.value.move_uci = "h2e2";
    std::vector<FlatNode> cases;
    // The lambda copies `plain` first, so every case differs from it by its own change and none
    // builds on an earlier one.
    auto add = [&](auto change) {
        FlatNode n = plain;
        change(n);
        cases.push_back(std::move(n));
    };
    add([](FlatNode&) {});
    add([](FlatNode& n) { n.ordinal = 0, n.parent.reset(), n.value.move_uci.clear(), n.first_child = 1; });
    // emplace returns a reference to the value it has stored, so ordinal and next_sibling both
    // become UINT64_MAX in one expression.
    add([](FlatNode& n) { n.ordinal = n.next_sibling.emplace(UINT64_MAX), n.first_child = 1ull << 40; });
    add([](FlatNode& n) { n.value.comment_external = "Pháo đầu \"hay\"\\ \n\t\x01 😀"; });
    // The explicit length keeps the zero byte and the b after it; built from the bare literal, the
    // string would end after a.
    add([](FlatNode& n) { n.value.comment_external = std::string("a\0b", 3); });
    add([](FlatNode& n) { n.value.comment_external = ""; });
    add([](FlatNode& n) { n.value.comment_external = "\xff\xfe"; });  // not UTF-8
    add([](FlatNode& n) { n.value.move_uci = "\xc3"; });
    add([](FlatNode& n) { n.value.comment_mine = "của tôi"; });
    add([](FlatNode& n) { n.value.move_san = "C2-5"; });
    add([](FlatNode& n) { n.value.nags = {1, 14}; });
    add([](FlatNode& n) { n.value.clock_ms = 1500; });
    add([](FlatNode& n) { n.value.ext.emplace("validation.errors", "x"); });
    add([](FlatNode& n) { n.value.extra.emplace("zz", velqa::base::Json(3)); });
    add([](FlatNode& n) { n.value.eval_cache = record::EvalCache{-35, 12}; });
    add([](FlatNode& n) { n.diagnostics.push_back({"W1", "nước lạ", 3, std::nullopt}); });
    for (const FlatNode& n : cases) {
        // One call takes the node to bytes, the other goes through its JSON value first. Comparing
        // the bytes is stricter than a round trip, which would also pass if the two wrote
        // different forms of the same node.
        auto fast = encode_flat_node_tbv(n);
        auto general = tbv_encode_blob(flat_node_to_json_value(n));
        ASSERT_TRUE(fast && general);
        EXPECT_EQ(*fast, *general) << n.value.move_uci << " " << n.value.comment_external.value_or("-");
    }
}

TEST(FlatNodeStored, ReaderCases) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> ordinal;  // none: refused with `message` (a prefix)
        std::string message;
    };
    // Neither this text nor the object rows mention diagnostics, so the accepted rows also show
    // that a missing list reads as empty.
    const std::string links = R"("parent":null,"first_child":null,"next_sibling":"3",)";
    // Accepted rows cover an ordinal as a number and as a decimal string, where "+12" gives 12, an
    // unknown field that is skipped, and a positional array with or without a sixth element. A
    // link may be null but not absent: leaving out `parent` is an error.
    const Case cases[] = {
        {R"({"ordinal":7,)" + links + R"("value":)" + kValue + "}", 7, ""},
        {R"({"ordinal":"+12",)" + links + R"("value":)" + kValue + R"(,"extra":1})", 12, ""},
        {R"(["5",null,null,null,)" + std::string(kValue) + "]", 5, ""},
        {R"(["5",null,null,null,)" + std::string(kValue) + ",[]]  \n", 5, ""},
        {R"({"ordinal":true,)" + links + R"("value":)" + kValue + "}", std::nullopt,
         "data did not match any variant of untagged enum Value"},
        {R"({"ordinal":"1",)" + std::string(R"("first_child":null,"next_sibling":null,"value":)") + kValue + "}",
         std::nullopt, "missing field `parent`"},
        {R"({"ordinal":"1","ordinal":"2",)" + links + R"("value":)" + kValue + "}", std::nullopt,
         "duplicate field `ordinal`"},
        {R"({"ordinal":"1",)" + links + R"("value":{"id":"abc","move_uci":""}})", std::nullopt,
         "node id phải 8 ký tự base36"},
        {R"(["5",null,null,null])", std::nullopt, "invalid length 4"},
        {R"({"ordinal":"1",)" + links + R"("value":)" + kValue + "} x", std::nullopt, "trailing characters at line 1"},
    };
    for (const Case& c : cases) {
        auto r = decode_flat_node(bytes_of(c.text));
        if (c.ordinal) {
            ASSERT_TRUE(r) << c.text << ": " << to_text(r.error());
            EXPECT_EQ(r->ordinal, *c.ordinal);
            EXPECT_TRUE(r->diagnostics.empty());
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().kind, TsbErrorKind::BadSchema);
            EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
        }
    }
}

// A record entry whose node tree holds `n` plain nodes 0..n-1.
StoredRecord entry_with_nodes(TsbContainer& c, std::uint64_t n) {
    // Nodes go in by ascending ordinal and form a chain: node 0 has no parent, node 5 has parent
    // 4. The id is made from the ordinal too, so a test can tell which node a lookup returned.
    BulkTreeBuilder b;
    for (std::uint64_t i = 0; i < n; ++i) {
        FlatNode node;
        node.ordinal = i;
        if (i > 0) node.parent = i - 1;
        node.value.id = record::node_id_from_number(i);
        EXPECT_TRUE(bulk_tree_push(b, c, ordinal_key(i), *encode_flat_node_tbv(node)));
    }
    StoredRecord e;
    e.tsb_page = **bulk_tree_finish(b, c);
    return e;
}

TEST(NodeTree, GetListAndPut) {
    MemoryStorage store;
    TsbContainer c = testing::make_container(store, false);
    // With at most 64 items to a page, 2500 nodes need at least 40 leaves, so the lookups and
    // listings here cross page borders and pass through an inner page.
    StoredRecord e = entry_with_nodes(c, 2500);
    EXPECT_EQ((*get_flat_node(c, e, 1234))->value.id, record::node_id_from_number(1234));
    EXPECT_FALSE(*get_flat_node(c, e, 2500));

    std::vector<std::uint64_t> seen;
    std::optional<std::uint64_t> after;
    // `after` is exclusive and starts unset. The pages hold 1000, 1000 and 500 nodes, ending at
    // ordinals 999, 1999 and 2499; the fourth call comes back empty, and that ends the loop.
    for (;;) {
        auto page = list_flat_nodes_page(c, e, after, 1000);
        ASSERT_TRUE(page) << to_text(page.error());
        if (page->empty()) break;
        for (const FlatNode& n : *page) seen.push_back(n.ordinal);
        after = page->back().ordinal;
    }
    ASSERT_EQ(seen.size(), 2500u);
    for (std::uint64_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(list_flat_nodes_page(c, e, 2499, 5)->empty());
    for (std::size_t bad : {0u, 1001u})
        EXPECT_EQ(list_flat_nodes_page(c, e, {}, bad).error(), TsbError::limit("page size 1..1000"));

    // Replacing a node gives a new root; the old entry still reads the old tree.
    FlatNode changed = **get_flat_node(c, e, 7);
    changed.value.comment_mine = "đã sửa";
    const std::size_t dirty_before = c.dirty.pages.size();
    // The put returns a root and leaves `e` as it was. The caller has to store that root in an
    // entry, as `next` does below, or the change cannot be reached.
    auto root = node_tree_put(c, *e.tsb_page, 7, *encode_flat_node_tbv(changed));
    ASSERT_TRUE(root) << to_text(root.error());
    EXPECT_EQ(c.dirty.pages.size(), dirty_before);  // nothing of the node tree stays dirty
    StoredRecord next = e;
    next.tsb_page = *root;
    EXPECT_EQ(**get_flat_node(c, next, 7), changed);
    EXPECT_EQ((*get_flat_node(c, e, 7))->value.comment_mine, std::nullopt);
    EXPECT_EQ((*get_flat_node(c, next, 2499))->ordinal, 2499u);

    // A new ordinal beyond the end goes in too.
    auto grown = node_tree_put(c, *root, 9000, *encode_flat_node_tbv(changed));
    ASSERT_TRUE(grown);
    next.tsb_page = *grown;
    // The key is the argument 9000, while the stored node still carries ordinal 7, so the check
    // looks at the comment instead of the ordinal.
    EXPECT_EQ((*get_flat_node(c, next, 9000))->value.comment_mine, "đã sửa");

    // A purged entry has no nodes.
    StoredRecord purged;
    EXPECT_FALSE(*get_flat_node(c, purged, 0));
    EXPECT_TRUE(list_flat_nodes_page(c, purged, {}, 10)->empty());

    // The refusal must come before anything is appended, so the offset is noted first and has to
    // be the same afterwards.
    const std::uint64_t append_before = c.append_offset;
    c.store_version = 2;
    EXPECT_EQ(node_tree_put(c, *root, 1, bytes_of("{}")).error(),
              TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    EXPECT_EQ(c.append_offset, append_before);
}

TEST(NodeTree, UndecodableNodeFailsTheWholePage) {
    MemoryStorage store;
    TsbContainer c = testing::make_container(store, false);
    StoredRecord e = entry_with_nodes(c, 5);
    // node_tree_put stores the bytes without decoding them as a node, so the bad ordinal surfaces
    // when the node is read.
    auto root = node_tree_put(c, *e.tsb_page, 3, bytes_of(R"({"ordinal":true})"));
    ASSERT_TRUE(root);
    e.tsb_page = *root;
    // Two nodes from the start are ordinals 0 and 1, short of the bad one at 3. A limit of 10
    // reaches it, and then the caller gets the error alone, not nodes 0 to 2.
    EXPECT_EQ(list_flat_nodes_page(c, e, {}, 2)->size(), 2u);
    auto page = list_flat_nodes_page(c, e, {}, 10);
    ASSERT_FALSE(page);
    EXPECT_TRUE(page.error().message.starts_with("data did not match")) << page.error().message;
}

TEST(RecordOrder, EmptyLibraryAndDanglingRecord) {
    MemoryStorage store;
    TsbContainer c = testing::make_container(store, false);
    EXPECT_TRUE(list_records_in_order(c, {}, 10)->empty());
    EXPECT_EQ(list_records_in_order(c, {}, 0).error(), TsbError::limit("page size 1..1000"));
    const Uuid id = *uuid_from_text("0190f3a2-7b1c-7d2e-8f00-112233445566");
    // The order tree maps an ordinal to a record id. This entry names a record while the records
    // tree does not exist yet.
    ASSERT_TRUE(paged_tree_put(c, kRecordOrderTree, ordinal_key(0), id));
    EXPECT_EQ(list_records_in_order(c, {}, 10).error(), TsbError::bad_schema("dangling record"));
    // Now the records tree exists but holds another key, 16 bytes long like a UUID. A failed
    // lookup inside it has to give the same error as a missing tree.
    ASSERT_TRUE(paged_tree_put(c, kRecordsTree, bytes_of("other key......."), bytes_of("{}")));
    EXPECT_EQ(list_records_in_order(c, {}, 10).error(), TsbError::bad_schema("dangling record"));
}

}  // namespace
}  // namespace velqa::tsb
