// The packed games of an import batch come back exactly as they were packed.
#include "velqa-app/library/library_import_pack.hpp"

#include "../../velqa-record/tests/random_record.hpp"

#include "velqa-record/flat.hpp"
#include "velqa-record/record_fields.hpp"
#include "velqa-record/record_meta.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using record::CanonicalRecord;
using record::RecordNode;

RecordNode move_node(std::uint64_t id, std::string uci) {
    RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_uci = std::move(uci);
    return n;
}

// Every text member of the header set to a value of its own, without naming the members:
// each declared key that takes a text is given one.
CanonicalRecord every_header_text_set() {
    CanonicalRecord r;
    auto value = record::record_meta_to_json_value(r.meta);
    EXPECT_TRUE(value && value->if_object());
    base::JsonObject object = *value->if_object();
    int set = 0;
    for (auto name : record::meta_field_names()) {
        base::JsonObject tried = object;
        tried.insert_or_assign(std::string(name), base::Json("giá trị " + std::string(name)));
        if (auto meta = record::record_meta_from_json_value(base::Json(tried))) {
            object = std::move(tried);
            r.meta = std::move(*meta);
            ++set;
        }
    }
    EXPECT_GE(set, 41);
    r.meta.import_at = -5;
    r.meta.tags = {"a", ""};
    r.meta.user_stars = 200;
    return r;
}

TEST(ImportPack, TreesComeBackEqual) {
    std::vector<std::pair<std::string, CanonicalRecord>> cases;
    cases.emplace_back("empty", CanonicalRecord{});
    cases.emplace_back("every header text", every_header_text_set());
    {
        // The common game: coordinate moves and base-36 ids, with a variation.
        CanonicalRecord r;
        r.root = move_node(0, "");
        r.root.children = {move_node(1, "h2e2"), move_node(9, "a0i9")};
        r.root.children[0].children = {move_node(2, "h9g7")};
        cases.emplace_back("plain moves", std::move(r));
    }
    {
        // Not the common form: a move of another notation, a near-coordinate move, an id
        // outside the digits, every JSON kind.
        CanonicalRecord r;
        r.root = move_node(0, "");
        r.root.children = {move_node(1, "C2.5"), move_node(2, "j0a1"), move_node(3, "a0a")};
        r.root.children[1].id.bytes = {'A', '-', '0', 'z', ' ', '\0', '9', 'x'};
        base::JsonObject obj{{"n", base::Json()},
                             {"b", base::Json(true)},
                             {"i", base::Json(-7)},
                             {"u", base::Json(18446744073709551615ull)},
                             {"f", base::Json(0.5)},
                             {"s", base::Json("chữ")},
                             {"a", base::Json(base::JsonArray{1, "x"})}};
        r.root.children[2].extra = {{"o", base::Json(obj)}};
        r.extra = obj;
        cases.emplace_back("uncommon nodes", std::move(r));
    }
    {
        // Deeper than any stack-recursive walk would like.
        CanonicalRecord r;
        r.root = move_node(0, "");
        RecordNode* at = &r.root;
        for (std::uint64_t i = 1; i <= 5000; ++i) {
            at->children.push_back(move_node(i, i % 2 ? "h2e2" : "h7e7"));
            at = &at->children.back();
        }
        cases.emplace_back("5000 deep", std::move(r));
    }
    record::testing::RandomRecords random(80);
    for (int i = 0; i < 200; ++i) cases.emplace_back("random " + std::to_string(i), random.record());

    for (const auto& [what, r] : cases) {
        const PackedRecord packed(r);
        EXPECT_EQ(packed.unpack(), r) << what;
    }
}

TEST(ImportPack, FlatRecordsComeBackEqual) {
    record::testing::RandomRecords random(77);
    std::vector<record::FlatRecord> cases;
    cases.emplace_back();
    for (int i = 0; i < 100; ++i) {
        auto flat = record::flatten_record_tree(random.record());
        // Diagnostics with and without their places, on the record and on a node.
        flat.diagnostics.push_back({"code", "lỗi", 3, std::nullopt});
        flat.diagnostics.push_back({"", "", std::nullopt, 12345678901ull});
        if (flat.nodes.size() > 1) flat.nodes[1].diagnostics.push_back({"illegal-move", "x", 1, 0});
        cases.push_back(std::move(flat));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(PackedFlatRecord(cases[i]).unpack(), cases[i]) << i;
}

TEST(ImportPack, CommonGameIsSmall) {
    // A 100-move main line costs about ten bytes a move, against hundreds as a tree.
    CanonicalRecord r;
    r.root = move_node(0, "");
    RecordNode* at = &r.root;
    for (std::uint64_t i = 1; i <= 100; ++i) {
        at->children.push_back(move_node(i * 7919, "b2e2"));
        at = &at->children.back();
    }
    EXPECT_LT(PackedRecord(r).packed_size(), 1200u);
}

}  // namespace
}  // namespace velqa::app
