/*
 * Turns a record tree into a list of linked rows and back, and reads and writes those rows as
 * JSON. Flattening numbers the nodes parent first, each subtree in one run, and fills in the links
 * on the way; rebuilding needs only each row's parent and the row order. Both directions use loops
 * and explicit stacks instead of recursion, so a deep tree does not use up the call stack. The
 * JSON readers check the form of the fields only, while the rules on row count, parents and depth
 * are applied when the tree is rebuilt.
 */
#include "velqa-record/flat.hpp"

#include "velqa-record/json_struct.hpp"
#include "velqa-record/record_json_util.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace velqa::record {

using base::Json;
using base::JsonError;
using base::JsonReader;
using base::JsonWriter;
using detail::Read;

namespace {
// Shared by the row limit and the depth limit, and also returned for a record with no rows.
constexpr std::string_view kTooBig = "Tree requires paged TSB v2 viewer";
}

// Consumes the record. For a root with children A and C, where A has a child B, the rows are root
// 0, A 1, B 2, C 3; the root's first_child is 1 and A's next_sibling is 3. No size or depth limit
// is applied here, and the diagnostics of the result start empty.
FlatRecord flatten_record_tree(CanonicalRecord record) {
    FlatRecord flat;
    flat.meta = std::move(record.meta);
    flat.start_fen = std::move(record.start_fen);
    flat.game_id = std::move(record.game_id);
    flat.extra = std::move(record.extra);
    // A first pass only counts the nodes, so the arrays below can be reserved at full size. Its
    // visiting order does not matter.
    std::size_t count = 0;
    for (std::vector<const RecordNode*> walk{&record.root}; !walk.empty();) {
        const RecordNode* n = walk.back();
        walk.pop_back();
        ++count;
        for (const auto& c : n->children) walk.push_back(&c);
    }
    flat.nodes.reserve(count);
    // Each node is moved once, into its row; the children arrays it leaves are kept here
    // until the end, so the stack's pointers into them stay valid.
    std::vector<std::vector<RecordNode>> kept;
    kept.reserve(count);
    std::vector<std::uint64_t> last_child;  // row -> its latest child row so far
    last_child.reserve(count);
    struct Item {
        RecordNode* node;
        std::optional<std::uint64_t> parent;
    };
    std::vector<Item> stack{{&record.root, std::nullopt}};
    while (!stack.empty()) {
        // Copied, not referenced: the pop ends the entry's life, and the pushes below may move the
        // stack's storage.
        const Item item = stack.back();
        stack.pop_back();
        const std::uint64_t a = flat.nodes.size();
        // The children must leave the node before it is moved into its row below. Otherwise the
        // row would carry the whole subtree along, and the rows are meant to hold the shape in
        // their links alone.
        kept.push_back(std::move(item.node->children));
        item.node->children.clear();
        auto& kids = kept.back();
        // Pushed last to first, so the first child is popped next and its whole subtree gets its
        // rows before the second child does.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({&*it, a});
        // UINT64_MAX stands for "no child yet"; it cannot be mistaken for a row number.
        last_child.push_back(UINT64_MAX);
        if (item.parent) {
            const std::uint64_t p = *item.parent;
            // The first child is linked from its parent, a later one from the sibling before it.
            // In the example above, when C becomes row 3, last_child[0] is 1, so row 1 gets
            // next_sibling 3.
            if (last_child[p] == UINT64_MAX)
                flat.nodes[p].first_child = a;
            else
                flat.nodes[last_child[p]].next_sibling = a;
            last_child[p] = a;
        }
        flat.nodes.push_back(FlatNode{a, item.parent, std::nullopt, std::nullopt, std::move(*item.node), {}});
    }
    return flat;
}

// Row 0 becomes the root, and siblings keep the order of their rows. The ordinal, first_child and
// next_sibling of a row are not consulted, so code that edits rows changes the tree through parent
// and row order only.
std::expected<CanonicalRecord, std::string> unflatten_record(FlatRecord flat) {
    const std::size_t n = flat.nodes.size();
    if (n == 0 || n > kMaxFlatRows) return std::unexpected(std::string(kTooBig));
    std::vector<std::uint32_t> depth(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        const auto& p = flat.nodes[i].parent;
        if (!p) return std::unexpected(std::string("Missing parent"));
        // This one comparison rules out cycles, a node as its own parent and a parent beyond the
        // last row. It also means the parent's depth is already known on the next line.
        if (*p >= i) return std::unexpected(std::string("Parent must precede node"));
        depth[i] = depth[*p] + 1;
        if (depth[i] > kMaxRecordDepth) return std::unexpected(std::string(kTooBig));
    }
    std::vector<RecordNode> slots;
    slots.reserve(n);
    for (FlatNode& row : flat.nodes) {
        row.value.children.clear();  // the shape comes from the links alone
        // Stored as JSON text, replacing an earlier entry of that name. A row without diagnostics
        // leaves such an entry as it was.
        if (!row.diagnostics.empty())
            row.value.ext.insert_or_assign("validation.errors", diagnostics_text(row.diagnostics));
        slots.push_back(std::move(row.value));
    }
    // Each children array is sized once, so a node moves only into its parent.
    std::vector<std::uint32_t> child_count(n, 0);
    for (std::size_t i = 1; i < n; ++i) ++child_count[*flat.nodes[i].parent];
    for (std::size_t i = 0; i < n; ++i) slots[i].children.reserve(child_count[i]);
    // Runs from the last row up: children have higher rows than their parent, so a node already
    // holds its full subtree when it moves. In the example C moves into the root, B into A, then A
    // into the root, which now holds C, A. With a single row the loop does not run.
    for (std::size_t i = n - 1; i >= 1; --i) {
        RecordNode& node = slots[i];
        std::reverse(node.children.begin(), node.children.end());  // collected last row first
        slots[*flat.nodes[i].parent].children.push_back(std::move(node));
    }
    CanonicalRecord rec;
    rec.tsm_version = kTsmVersion;
    rec.meta = std::move(flat.meta);
    rec.start_fen = std::move(flat.start_fen);
    rec.root = std::move(slots[0]);
    // The loop above stops before row 0, so the root's children are put back in order here.
    std::reverse(rec.root.children.begin(), rec.root.children.end());
    rec.game_id = std::move(flat.game_id);
    rec.extra = std::move(flat.extra);
    // Kept as a JSON value here, unlike the rows' diagnostics, which become text.
    if (!flat.diagnostics.empty())
        rec.extra.insert_or_assign("source_diagnostics", diagnostics_to_json_value(flat.diagnostics));
    return rec;
}

namespace {

void write_diagnostic_array(JsonWriter& w, std::span<const Diagnostic> list) {
    w.begin_array();
    for (const Diagnostic& d : list) {
        w.begin_object();
        w.key("code");
        w.string(d.code);
        w.key("message");
        w.string(d.message);
        w.key("node");
        write_opt_count(w, d.node);
        w.key("offset");
        write_opt_count(w, d.offset);
        w.end_object();
    }
    w.end_array();
}

}  // namespace

std::string diagnostics_text(std::span<const Diagnostic> list) {
    JsonWriter w;
    write_diagnostic_array(w, list);
    return w.take();
}

// Builds the same four fields as write_diagnostic_array, but as a value instead of text; a field
// added to one belongs in the other and in read_diagnostic_json.
Json diagnostics_to_json_value(std::span<const Diagnostic> list) {
    base::JsonArray arr;
    for (const Diagnostic& d : list) {
        base::JsonObject o;
        o.emplace("code", Json(d.code));
        o.emplace("message", Json(d.message));
        o.emplace("node", opt_count_to_json(d.node));
        o.emplace("offset", opt_count_to_json(d.offset));
        arr.emplace_back(std::move(o));
    }
    return Json(std::move(arr));
}

void write_diagnostics_field(JsonWriter& w, std::span<const Diagnostic> list) {
    w.key("diagnostics");
    write_diagnostic_array(w, list);
}

Read<Diagnostic> read_diagnostic_json(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"code", "message", "node", "offset"};
    Diagnostic d;
    // The index handed to the lambda is the key's place in kKeys, so the cases must follow any
    // reordering of that list. The other struct readers below work the same way.
    auto ok = read_struct(r, "struct Diagnostic", kKeys, 4, 0b1111, [&](std::size_t i) -> Read<std::monostate> {
        switch (i) {
            case 0: return assign(r.read_string(), d.code);
            case 1: return assign(r.read_string(), d.message);
            case 2: return assign(opt_count_from_json(r), d.node);
            default: return assign(opt_count_from_json(r), d.offset);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return d;
}

Read<std::vector<Diagnostic>> read_diagnostic_list_json(JsonReader& r) {
    if (auto ok = r.begin_array("a sequence"); !ok) return std::unexpected(ok.error());
    std::vector<Diagnostic> list;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return list;
        auto d = read_diagnostic_json(r);
        if (!d) return std::unexpected(d.error());
        list.push_back(std::move(*d));
    }
}

// The position found is cast straight to the enum, so the enumerators must be declared in the
// order of kKeys. An unknown key gives Other.
FlatNodeField flat_node_field_from_str(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"ordinal",      "parent", "first_child",
                                                 "next_sibling", "value",  "diagnostics"};
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (kKeys[i] == key) return static_cast<FlatNodeField>(i);
    return FlatNodeField::Other;
}

void write_flat_node_json(JsonWriter& w, const FlatNode& n) {
    w.begin_object();
    w.key("ordinal");
    write_opt_count(w, n.ordinal);
    w.key("parent");
    write_opt_count(w, n.parent);
    w.key("first_child");
    write_opt_count(w, n.first_child);
    w.key("next_sibling");
    write_opt_count(w, n.next_sibling);
    w.key("value");
    write_record_node_json(w, n.value);
    write_diagnostics_field(w, n.diagnostics);
    w.end_object();
}

Read<FlatNode> read_flat_node_json(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"ordinal",      "parent", "first_child",
                                                 "next_sibling", "value",  "diagnostics"};
    FlatNode n;
    // The mask has bits for the first five keys and none for diagnostics, which stays an empty
    // list when it is not read.
    auto ok = read_struct(r, "struct FlatNode", kKeys, 5, 0b11111, [&](std::size_t i) -> Read<std::monostate> {
        switch (i) {
            case 0: return assign(count_from_json(r), n.ordinal);
            case 1: return assign(opt_count_from_json(r), n.parent);
            case 2: return assign(opt_count_from_json(r), n.first_child);
            case 3: return assign(opt_count_from_json(r), n.next_sibling);
            case 4: return assign(read_record_node_json(r), n.value);
            default: return assign(read_diagnostic_list_json(r), n.diagnostics);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return n;
}

std::string write_flat_record_json(const FlatRecord& rec) {
    JsonWriter w;
    w.begin_object();
    w.key("meta");
    write_record_meta_json(w, rec.meta);
    w.key("start_fen");
    w.string(rec.start_fen);
    w.key("game_id");
    // An absent game_id is written as null, so the key itself is there in both cases.
    if (rec.game_id)
        w.string(*rec.game_id);
    else
        w.null();
    w.key("extra");
    w.begin_object();
    for (const auto& [k, v] : rec.extra) {
        w.key(k);
        w.value(v);
    }
    w.end_object();
    w.key("nodes");
    w.begin_array();
    for (const FlatNode& n : rec.nodes) write_flat_node_json(w, n);
    w.end_array();
    write_diagnostics_field(w, rec.diagnostics);
    w.end_object();
    return w.take();
}

Read<FlatRecord> read_flat_record(JsonReader& r) {
    static constexpr std::string_view kKeys[] = {"meta", "start_fen", "game_id", "extra", "nodes", "diagnostics"};
    FlatRecord rec;
    // Unlike the mask for a row, this one has its middle bit clear, at the place of game_id.
    auto ok = read_struct(r, "struct FlatRecord", kKeys, 5, 0b11011, [&](std::size_t i) -> Read<std::monostate> {
        switch (i) {
            case 0: return assign(deserialize_record_meta(r), rec.meta);
            case 1: return assign(r.read_string(), rec.start_fen);
            case 2: return assign(detail::read_opt_string(r), rec.game_id);
            case 3: return assign(read_json_map(r), rec.extra);
            case 4: {
                if (auto b = r.begin_array("a sequence"); !b) return std::unexpected(b.error());
                for (;;) {
                    auto more = r.next_element();
                    if (!more) return std::unexpected(more.error());
                    if (!*more) return std::monostate{};
                    auto n = read_flat_node_json(r);
                    if (!n) return std::unexpected(n.error());
                    rec.nodes.push_back(std::move(*n));
                }
            }
            default: return assign(read_diagnostic_list_json(r), rec.diagnostics);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return rec;
}

// Succeeds only when both the record and the finish after it do. Parent links are not checked yet:
// a record read here can still be refused by unflatten_record.
std::expected<FlatRecord, std::string> read_flat_record_json(std::string_view text) {
    base::JsonReadOptions opts;  // default nesting limit: rows carry no children
    opts.keep_last_duplicate = true;
    JsonReader r(text, opts);
    auto rec = read_flat_record(r);
    if (!rec) return std::unexpected(rec.error().text());
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return std::move(*rec);
}

}  // namespace velqa::record
