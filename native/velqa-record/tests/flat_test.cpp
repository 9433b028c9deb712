/*
 * Checks the round trip between a record tree and its flat table of rows, and the JSON form of
 * that table. Small builders make rows whose child and sibling links are empty; tests then alter
 * single fields and hand the table to unflatten_record, which rebuilds the tree from the parent
 * positions. Trees go the other way through flatten_record_tree. Tables are mostly passed on by
 * move, so a value needed afterwards is copied or saved first. The JSON tests write and read the
 * same table and pin accepted forms, error texts and positions.
 */
#include "velqa-record/flat.hpp"
#include "random_record.hpp"
#include "test_util.hpp"
#include "velqa-record/tsm.hpp"

#include <gtest/gtest.h>

namespace velqa::record {
namespace {

using testing::node;

// A row without links or diagnostics. Ordinal, parent and node id are separate arguments, so a
// test can make them disagree.
FlatNode row(std::uint64_t ordinal, std::optional<std::uint64_t> parent, std::uint64_t id) {
    return FlatNode{ordinal, parent, std::nullopt, std::nullopt, node(id), {}};
}

// Row 0 becomes the root, whose move is empty in these trees, so its move is cleared here. The
// test for an empty list lets table({}) work without touching a row that does not exist.
FlatRecord table(std::vector<FlatNode> rows) {
    FlatRecord f;
    f.start_fen = "F";
    f.nodes = std::move(rows);
    if (!f.nodes.empty()) f.nodes[0].value.move_uci.clear();
    return f;
}

// A flat chain of `rows` rows: each row the child of the one before.
FlatRecord chain_rows(std::size_t rows) {
    std::vector<FlatNode> v;
    // Row 0 gets no parent; without that case i - 1 would wrap round to the largest size_t.
    // chain_rows(3) gives the parents none, 0, 1.
    for (std::size_t i = 0; i < rows; ++i)
        v.push_back(row(i, i ? std::optional<std::uint64_t>(i - 1) : std::nullopt, i));
    return table(std::move(v));
}

// Pre-order puts C (id 3) before B (id 2), so the ids by row are 0, 1, 3, 2. Links are row
// positions, not ids: A in row 1 has first child 2, which is C, and next sibling 3, which is B.
TEST(FlattenRecordTree, PreOrderRowsWithLinks) {
    CanonicalRecord rec;
    rec.tsm_version = 1;
    rec.root = node(0, "");
    rec.root.children = {node(1), node(2)};     // A, B
    rec.root.children[0].children = {node(3)};  // C under A
    rec.game_id = "g";
    FlatRecord f = flatten_record_tree(rec);
    ASSERT_EQ(f.nodes.size(), 4u);
    const std::uint64_t ids[] = {0, 1, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.nodes[i].ordinal, i);
        EXPECT_EQ(f.nodes[i].value.id, node_id_from_number(ids[i]));
        EXPECT_TRUE(f.nodes[i].value.children.empty());
        EXPECT_TRUE(f.nodes[i].diagnostics.empty());
    }
    using O = std::optional<std::uint64_t>;
    // O{} means no such row and must stay distinct from O{0}, which is a real link to the root.
    EXPECT_EQ(f.nodes[0].parent, O{});
    EXPECT_EQ(f.nodes[0].first_child, O{1});
    EXPECT_EQ(f.nodes[1].parent, O{0});
    EXPECT_EQ(f.nodes[1].first_child, O{2});
    EXPECT_EQ(f.nodes[1].next_sibling, O{3});
    EXPECT_EQ(f.nodes[2].parent, O{1});
    EXPECT_EQ(f.nodes[3].parent, O{0});
    EXPECT_EQ(f.nodes[2].first_child, O{});
    EXPECT_EQ(f.nodes[3].next_sibling, O{});
    auto back = unflatten_record(std::move(f));
    ASSERT_TRUE(back);
    // The input said version 1 but a rebuilt record carries 2, so the expected value is adjusted
    // before whole records are compared.
    rec.tsm_version = 2;
    EXPECT_EQ(*back, rec);
}

TEST(FlatTreeSlow, HundredThousandNodesComeBackWithoutRecursion) {
    // 100,000 nodes of generated shape (long runs and random parents, depth capped at 512).
    std::mt19937_64 rng(5);
    // The root is already in the table, so the loop from 1 brings it to exactly kMaxRecordNodes
    // rows, root included.
    FlatRecord rows = table({row(0, std::nullopt, 0)});
    std::vector<std::uint32_t> depth{0};
    for (std::uint64_t i = 1; i < kMaxRecordNodes; ++i) {
        std::uint64_t p;
        // Three draws in four take the row just before, which makes the long runs; the fourth
        // takes any earlier row. Both lie below i, so the parent comes first in the table. A
        // parent already at kMaxRecordDepth is drawn again, since its child would lie one level
        // too deep. Row 0 stays at depth 0, so a fitting parent always exists.
        do p = (rng() % 4) ? i - 1 : rng() % i;
        while (depth[p] >= kMaxRecordDepth);
        depth.push_back(depth[p] + 1);
        rows.nodes.push_back(row(i, p, i));
    }
    // Saved now because the rows are moved away next. Entry 0 has no meaning, as the root has no
    // parent.
    std::vector<std::uint64_t> parent_of(kMaxRecordNodes);
    for (std::uint64_t i = 1; i < kMaxRecordNodes; ++i) parent_of[i] = *rows.nodes[i].parent;
    auto rebuilt = unflatten_record(std::move(rows));
    ASSERT_TRUE(rebuilt) << rebuilt.error();
    EXPECT_EQ(count_subtree_nodes(rebuilt->root), kMaxRecordNodes);
    ASSERT_TRUE(validate_record_tree(*rebuilt));
    // A copy, because the next step moves the record out and the last comparison still needs it.
    const CanonicalRecord original = *rebuilt;
    FlatRecord again = flatten_record_tree(std::move(*rebuilt));
    // Node ids are the generated row numbers: each keeps the parent it was given.
    auto number = [](const NodeId& id) { return std::stoull(std::string(id.str()), nullptr, 36); };
    // Flattening numbers the rows anew in pre-order, so positions can differ from the generated
    // ones. The node id ties a row to its old number; read in base 36, "0000000a" gives 10.
    for (const FlatNode& n : again.nodes)
        if (n.parent) { ASSERT_EQ(parent_of[number(n.value.id)], number(again.nodes[*n.parent].value.id)); }
    auto twice = unflatten_record(std::move(again));
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, original);
}

TEST(UnflattenRecord, FiveHundredTwelvePlyLineComesBack) {
    // 512 plies and the root make 513 rows, the longest single line that can be rebuilt; the case
    // depth_513 below has one more and is refused.
    auto line = testing::chain_record(512);
    auto flat = flatten_record_tree(line);
    EXPECT_EQ(flat.nodes.size(), 513u);
    auto line_back = unflatten_record(std::move(flat));
    ASSERT_TRUE(line_back);
    line.tsm_version = 2;
    EXPECT_EQ(*line_back, line);
}

TEST(UnflattenRecord, ChecksComeFirstInOrder) {
    // The outcome holds either the root's child count or the error text, so one loop serves
    // passing and failing tables.
    struct Case {
        const char* name;
        FlatRecord flat;
        std::expected<std::size_t, std::string> outcome;  // root child count on success
    };
    // Two rows are bad here: row 2 names row 5, past the end of the four rows, and row 3 has no
    // parent. Rows are checked in order, so row 2 decides the error. A parent beyond the table
    // gets the same text as one that merely comes later.
    auto late_missing = chain_rows(4);
    late_missing.nodes[3].parent.reset();
    late_missing.nodes[2].parent = 5;  // found before row 3
    auto self_parent = chain_rows(3);
    self_parent.nodes[2].parent = 2;
    auto later_parent = chain_rows(3);
    later_parent.nodes[1].parent = 2;
    auto missing = chain_rows(3);
    missing.nodes[1].parent.reset();
    std::vector<Case> cases;
    // An empty table is refused with the same text as one that is too deep or too long, so the
    // text alone does not tell which limit was met.
    cases.push_back({"empty", table({}), std::unexpected(std::string("Tree requires paged TSB v2 viewer"))});
    cases.push_back({"single", chain_rows(1), 0u});
    cases.push_back({"depth_512", chain_rows(513), 1u});
    cases.push_back({"depth_513", chain_rows(514), std::unexpected(std::string("Tree requires paged TSB v2 viewer"))});
    cases.push_back({"missing", std::move(missing), std::unexpected(std::string("Missing parent"))});
    cases.push_back({"self_parent", std::move(self_parent), std::unexpected(std::string("Parent must precede node"))});
    cases.push_back(
        {"later_parent", std::move(later_parent), std::unexpected(std::string("Parent must precede node"))});
    cases.push_back(
        {"first_failure", std::move(late_missing), std::unexpected(std::string("Parent must precede node"))});
    for (auto& c : cases) {
        auto r = unflatten_record(std::move(c.flat));
        if (c.outcome) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(r->root.children.size(), *c.outcome) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.outcome.error()) << c.name;
        }
    }
}

TEST(UnflattenRecord, BuildsByPositionAndCarriesDiagnostics) {
    // Parents 0, 0, 1 with links and ordinals that lie.
    auto f = table({row(7, std::nullopt, 0), row(9, 0, 1), row(9, 0, 2), row(9, 1, 3)});
    // Both links are false: row 3 is a child of row 1, not of the root, and row 1 would be its own
    // sibling. The tree expected below follows from the parents alone.
    f.nodes[0].first_child = 3;
    f.nodes[1].next_sibling = 1;
    f.nodes[3].diagnostics = {Diagnostic{"bad-move", "Nước \"lạ\"", 3, std::nullopt}};
    // This value and the "old" one in extra are there to be replaced. The row's diagnostics become
    // JSON text in its ext, the table's become a JSON value in extra, and "keep" passes through.
    // Node and offset are written as decimal strings, or null when absent.
    f.nodes[3].value.ext["validation.errors"] = "old";
    f.diagnostics = {Diagnostic{"enc", "x", std::nullopt, 42}};
    f.extra.emplace("source_diagnostics", base::Json("old"));
    f.extra.emplace("keep", base::Json(1));
    auto r = unflatten_record(std::move(f));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->root.children.size(), 2u);
    EXPECT_EQ(r->root.children[0].id, node_id_from_number(1));
    ASSERT_EQ(r->root.children[0].children.size(), 1u);
    EXPECT_EQ(r->root.children[0].children[0].ext.at("validation.errors"),
              R"([{"code":"bad-move","message":"Nước \"lạ\"","node":"3","offset":null}])");
    EXPECT_EQ(base::write_json(r->extra.at("source_diagnostics")),
              R"([{"code":"enc","message":"x","node":null,"offset":"42"}])");
    EXPECT_EQ(r->extra.at("keep"), base::Json(1));
    EXPECT_EQ(r->tsm_version, 2u);

    // With no diagnostics the source_diagnostics key is left out altogether, not written as an
    // empty list.
    auto none = unflatten_record(chain_rows(2));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->extra.empty());
}

TEST(FlatTreeSlow, RowCountLimit) {
    std::vector<FlatNode> wide{row(0, std::nullopt, 0)};
    wide.reserve(kMaxFlatRows + 1);
    for (std::uint64_t i = 1; i < kMaxFlatRows; ++i) wide.push_back(row(i, 0, i));
    // Copies wide, which is moved into the second table below. That one holds exactly kMaxFlatRows
    // rows; the row added here goes one over.
    FlatRecord too_many = table(wide);
    too_many.nodes.push_back(row(kMaxFlatRows, 0, kMaxFlatRows));
    EXPECT_EQ(unflatten_record(std::move(too_many)).error(), "Tree requires paged TSB v2 viewer");
    // 100,001 rows pass, but the rebuilt record is still refused as a TSM file.
    auto big = unflatten_record(table(std::move(wide)));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->root.children.size(), kMaxFlatRows - 1);
    EXPECT_EQ(encode_tsm_record(*big).error().message, "Record depth/node limit");
}

TEST(FlatRecordJson, WrittenFormAndRoundTrip) {
    // Id 10 is written in base 36 as "0000000a", whereas ordinals and links are decimal strings.
    FlatRecord f = table({row(0, std::nullopt, 0), row(1, 0, 10)});
    f.nodes[0].first_child = 1;
    // An offset of 0 is present and is written "0"; the absent node is written null. Reading must
    // keep the two apart.
    f.nodes[1].diagnostics = {Diagnostic{"c", "m", std::nullopt, 0}};
    base::JsonWriter w;
    write_flat_node_json(w, f.nodes[1]);
    EXPECT_EQ(
        w.str(),
        R"({"ordinal":"1","parent":"0","first_child":null,"next_sibling":null,"value":{"id":"0000000a","move_uci":"h2e2","children":[]},"diagnostics":[{"code":"c","message":"m","node":null,"offset":"0"}]})");
    const std::string text = write_flat_record_json(f);
    // The comparison starts at start_fen, so this test does not fix the layout of the meta written
    // before it.
    EXPECT_EQ(
        text.substr(text.find("\"start_fen\"")),
        std::string(R"("start_fen":"F","game_id":null,"extra":{},"nodes":[)") +
            R"({"ordinal":"0","parent":null,"first_child":"1","next_sibling":null,"value":{"id":"00000000","move_uci":"","children":[]},"diagnostics":[]},)" +
            w.str() + R"(],"diagnostics":[]})");
    auto back = read_flat_record_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, f);

    testing::RandomRecords gen(3);
    for (int i = 0; i < 50; ++i) {
        FlatRecord g = flatten_record_tree(gen.record());
        // The offset is the largest 64-bit count, which a double cannot hold exactly, so a detour
        // through floating point would fail the comparison.
        g.diagnostics.push_back(Diagnostic{gen.text(), gen.text(), std::nullopt, 18446744073709551615ull});
        auto r = read_flat_record_json(write_flat_record_json(g));
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(*r, g);
    }
}

TEST(FlatRecordJson, AcceptedForms) {
    // The array form lists meta, start_fen, game_id, extra and nodes. The sixth value,
    // diagnostics, may be left out, both of the record and of a row.
    const char* meta = R"({"title":"","red":"","black":"","event":"","date":""})";
    const std::string as_array = std::string("[") + meta +
                                 R"(,"F",null,{},[["0",null,null,null,{"id":"00000000","move_uci":""}]]])";
    auto a = read_flat_record_json(as_array);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->nodes.size(), 1u);
    // Keys may come in any order, and the unknown "x" and "other" are skipped. A count may be a
    // number, such as 7, or a string with a plus sign and leading zeros, so "+01" reads as 1.
    const std::string reordered =
        std::string(R"({"nodes":[{"value":{"id":"00000000","move_uci":""},"x":[1],"parent":null,)") +
        R"("ordinal":7,"first_child":"+01","next_sibling":null}],"extra":{"k":1},"other":true,"start_fen":"F","meta":)" +
        meta + "}";
    auto b = read_flat_record_json(reordered);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->nodes[0].ordinal, 7u);
    EXPECT_EQ(b->nodes[0].first_child, 1u);
    EXPECT_FALSE(b->game_id);
    EXPECT_EQ(write_flat_record_json(*b).find("\"game_id\":null"), write_flat_record_json(*b).find("\"game_id\""));
    base::JsonReader extra_member(R"([{"code":"c","message":"m","node":"1","offset":null,"more":{}}])");
    auto list = read_diagnostic_list_json(extra_member);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(0), (Diagnostic{"c", "m", 1, std::nullopt}));
    // Names are matched with their case; one that does not match gives Other instead of an error.
    EXPECT_EQ(flat_node_field_from_str("next_sibling"), FlatNodeField::NextSibling);
    EXPECT_EQ(flat_node_field_from_str("Value"), FlatNodeField::Other);
}

TEST(FlatRecordJson, ErrorsCarryTheirTextsAndPositions) {
    const std::string meta = R"({"title":"","red":"","black":"","event":"","date":""})";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Columns count from 1. A missing field is reported at the closing brace (39), a short array
    // at its closing bracket (15), a long one at the comma after the last expected value (20), and
    // a duplicate at the colon after the repeated key (also 20). "-0" is refused although its
    // value is zero.
    const std::vector<Case> cases = {
        {"diag_missing_offset", R"([{"code":"c","message":"m","node":null}])",
         "missing field `offset` at line 1 column 39"},
        {"diag_short_array", R"([["c","m",null]])",
         "invalid length 3, expected struct Diagnostic with 4 elements at line 1 column 15"},
        {"diag_long_array", R"([["c","m",null,null,1]])", "trailing characters at line 1 column 20"},
        {"diag_duplicate", R"([{"code":"c","code":"d"}])", "duplicate field `code` at line 1 column 20"},
        {"diag_null_list", "null", "invalid type: null, expected a sequence at line 1 column 4"},
        {"diag_bad_count", R"([{"code":"c","message":"m","node":"-0","offset":null}])",
         "invalid digit found in string at line 1 column 38"},
        {"diag_as_string", R"(["x"])", "invalid type: string \"x\", expected struct Diagnostic at line 1 column 4"},
    };
    for (const auto& c : cases) {
        base::JsonReader r(c.text);
        auto v = read_diagnostic_list_json(r);
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error().text(), c.error) << c.name;
    }
    // Four values are too few for a record or a row, though five pass in the test above. A row may
    // be an array but its value may not, hence the error at the inner opening bracket, column 118.
    // An ordinal of 7.0 is refused although it is whole, and 18446744073709551616 is one more than
    // 64 bits can hold.
    const std::vector<Case> records = {
        {"record_missing_extra", R"({"meta":)" + meta + R"(,"start_fen":"","nodes":[]})",
         "missing field `extra` at line 1 column 88"},
        {"record_short_array", "[" + meta + R"(,"",null,{}])",
         "invalid length 4, expected struct FlatRecord with 6 elements at line 1 column 66"},
        {"record_as_number", "1", "invalid type: integer `1`, expected struct FlatRecord at line 1 column 1"},
        {"node_missing_parent",
         R"({"meta":)" + meta +
             R"(,"start_fen":"","extra":{},"nodes":[{"ordinal":"0","first_child":null,"next_sibling":null,"value":{"id":"00000000","move_uci":""}}]})",
         "missing field `parent` at line 1 column 191"},
        {"node_short_array", R"({"meta":)" + meta + R"(,"start_fen":"","extra":{},"nodes":[["0",null,null,null]]})",
         "invalid length 4, expected struct FlatNode with 6 elements at line 1 column 117"},
        {"node_value_array", R"({"meta":)" + meta + R"(,"start_fen":"","extra":{},"nodes":[["0",null,null,null,[]]]})",
         "invalid type: sequence, expected struct Node at line 1 column 118"},
        {"ordinal_float", R"({"meta":)" + meta + R"(,"start_fen":"","extra":{},"nodes":[[7.0,null,null,null,{}]]})",
         "data did not match any variant of untagged enum Value at line 1 column 101"},
        {"ordinal_too_large",
         R"({"meta":)" + meta + R"(,"start_fen":"","extra":{},"nodes":[["18446744073709551616",null,null,null,{}]]})",
         "number too large to fit in target type at line 1 column 120"},
        {"trailing", R"({"meta":)" + meta + R"(,"start_fen":"","extra":{},"nodes":[]} x)",
         "trailing characters at line 1 column 101"},
    };
    // This reader's error is a plain string that already includes the position, so it is compared
    // directly and not through text().
    for (const auto& c : records) {
        auto v = read_flat_record_json(c.text);
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace velqa::record
