/*
 * Reads and writes single nodes in a record's paged tree and lists records by their order key.
 * Reads turn an ordinal into a key, fetch the bytes through the paged tree calls and decode them;
 * node_tree_put takes bytes that are already encoded and returns a new root. Lookups, scans and
 * inserts all build their keys with ordinal_key, so they agree on the order. Encoding has a short
 * way for plain nodes and a general way through JSON values, and the two must produce the same
 * bytes.
 */
#include "velqa-tsb/node_tree.hpp"

#include "velqa-tsb/page_format.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/tbv.hpp"
#include "velqa-tsb/tbv_format.hpp"
#include "velqa-tsb/codec.hpp"

#include "velqa-base/utf8.hpp"

#include "velqa-record/record_node_json.hpp"

namespace velqa::tsb {

using velqa::base::Json;
using velqa::record::FlatNode;

namespace {

// Says that a v2 library must be migrated to v3 before it is written.
constexpr const char* kNeedsV3 = "thư viện v2 phải migrate sang v3 trước khi ghi";

// The same bytes as ordinal_key in an owned Key, which the scans take as their starting point.
Key node_ordinal_key(std::uint64_t ordinal) {
    const auto k = ordinal_key(ordinal);
    return Key(k.begin(), k.end());
}

// A limit out of range is refused and not clamped, so the caller learns that it was not used.
TsbStatus check_limit(std::size_t limit) {
    if (limit == 0 || limit > 1000) return std::unexpected(TsbError::limit("page size 1..1000"));
    return {};
}

// No ordinal and ordinal 0 differ: without one the scan begins at the first row, while 0 asks for
// the rows after ordinal 0.
std::optional<Key> start_key(std::optional<std::uint64_t> after) {
    if (!after) return std::nullopt;
    return node_ordinal_key(*after);
}

}  // namespace

// Filled from the last byte backwards: 258 gives six zero bytes, then 1, then 2. With the low byte
// first, 256 would sort before 1.
std::array<std::uint8_t, 8> ordinal_key(std::uint64_t ordinal) {
    std::array<std::uint8_t, 8> k{};
    for (int i = 7; i >= 0; --i) {
        k[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ordinal);
        ordinal >>= 8;
    }
    return k;
}

// encode_plain_flat_node writes these same six members by hand, so a member added, renamed or
// dropped here must be changed there as well.
Json flat_node_to_json_value(const FlatNode& n) {
    velqa::base::JsonObject o;
    o.emplace("ordinal", record::opt_count_to_json(n.ordinal));
    o.emplace("parent", record::opt_count_to_json(n.parent));
    o.emplace("first_child", record::opt_count_to_json(n.first_child));
    o.emplace("next_sibling", record::opt_count_to_json(n.next_sibling));
    o.emplace("value", record::record_node_to_json_value(n.value));
    o.emplace("diagnostics", record::diagnostics_to_json_value(n.diagnostics));
    return Json(std::move(o));
}

namespace {

namespace tf = tbv_format;

// A text value is the string tag, its length in bytes as a varint, then the bytes.
void put_tbv_text(Bytes& out, std::string_view s) {
    write_u8(out, tf::kString);
    write_varint_u64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// Object keys carry no tag byte, unlike text values.
void put_tbv_key(Bytes& out, std::string_view k) {
    write_varint_u64(out, k.size());
    out.insert(out.end(), k.begin(), k.end());
}

// Counts are written as decimal text, the form the JSON value gives them, and a missing one as
// null.
void put_tbv_count(Bytes& out, std::optional<std::uint64_t> n) {
    if (!n) {
        write_u8(out, tf::kNull);
        return;
    }
    // Twenty digits are enough: the largest value, 18446744073709551615, has exactly twenty.
    char digits[20];
    std::size_t at = sizeof digits;
    std::uint64_t v = *n;
    // Digits are stored from the end of the buffer backwards. The test comes after the first
    // digit, so 0 gives "0" and not an empty text.
    do {
        digits[--at] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    put_tbv_text(out, std::string_view(digits + at, sizeof digits - at));
}

// A node with a move, an id and at most an outside comment, and no diagnostics: what almost
// every imported node is. Written straight as the bytes the JSON value would encode to
// (members in key byte order), without building that value; others go the general way.
std::optional<Bytes> encode_plain_flat_node(const FlatNode& n) {
    const record::RecordNode& v = n.value;
    // Each of these would need a member or a filled list that the fixed layout below has no place
    // for. A new field in RecordNode must be tested here too, or the short way would leave it out
    // of the stored bytes.
    if (!n.diagnostics.empty() || !v.children.empty() || !v.extra.empty() || !v.ext.empty() || v.move_san ||
        v.comment_mine || v.eval_cache || v.eval_engine || !v.nags.empty() || !v.marks.empty() || v.clock_ms)
        return std::nullopt;
    const std::string_view id = record::node_id_as_str(v.id);
    // Text the JSON writer would have to mend reads back otherwise: left to the general way.
    if (!base::is_valid_utf8(id) || !base::is_valid_utf8(v.move_uci) ||
        (v.comment_external && !base::is_valid_utf8(*v.comment_external)))
        return std::nullopt;
    Bytes out(tf::kPrefix.begin(), tf::kPrefix.end());
    out.reserve(64 + v.move_uci.size() + (v.comment_external ? v.comment_external->size() : 0));
    write_u8(out, tf::kObject);
    // The count must match the keys that follow, from "diagnostics" to "value".
    write_varint_u64(out, 6);
    put_tbv_key(out, "diagnostics");
    write_u8(out, tf::kArray);
    write_varint_u64(out, 0);
    put_tbv_key(out, "first_child");
    put_tbv_count(out, n.first_child);
    put_tbv_key(out, "next_sibling");
    put_tbv_count(out, n.next_sibling);
    put_tbv_key(out, "ordinal");
    put_tbv_count(out, n.ordinal);
    put_tbv_key(out, "parent");
    put_tbv_count(out, n.parent);
    put_tbv_key(out, "value");
    write_u8(out, tf::kObject);
    // Three members are always there: children, id and move_uci. The outside comment makes four.
    write_varint_u64(out, v.comment_external ? 4 : 3);
    put_tbv_key(out, "children");
    write_u8(out, tf::kArray);
    write_varint_u64(out, 0);
    if (v.comment_external) {
        put_tbv_key(out, "comment_external");
        put_tbv_text(out, *v.comment_external);
    }
    put_tbv_key(out, "id");
    put_tbv_text(out, id);
    put_tbv_key(out, "move_uci");
    put_tbv_text(out, v.move_uci);
    return out;
}

}  // namespace

TsbResult<Bytes> encode_flat_node_tbv(const FlatNode& node) {
    if (auto plain = encode_plain_flat_node(node)) return std::move(*plain);
    return tbv_encode_blob(flat_node_to_json_value(node));
}

TsbResult<FlatNode> decode_flat_node(ByteView bytes) {
    return decode_stored_object<FlatNode>(bytes, record::read_flat_node_json);
}

// An error means the read or the decoding failed; an empty optional means the record has no tree
// or the tree has no such ordinal.
TsbResult<std::optional<FlatNode>> get_flat_node(TsbContainer& c, const StoredRecord& entry, std::uint64_t ordinal) {
    if (!entry.tsb_page) return std::optional<FlatNode>();
    const auto key = ordinal_key(ordinal);
    auto value = paged_tree_get(c, PageRef::of_stored(*entry.tsb_page), key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<FlatNode>();
    auto node = decode_flat_node(**value);
    if (!node) return std::unexpected(node.error());
    return std::optional<FlatNode>(std::move(*node));
}

TsbResult<std::vector<FlatNode>> list_flat_nodes_page(TsbContainer& c, const StoredRecord& entry,
                                                      std::optional<std::uint64_t> after, std::size_t limit) {
    // Checked before the page test, so a bad limit fails even for a record without nodes. To go
    // on, a caller passes the last ordinal it got: a page ending at 41 is followed by one with
    // `after` = 41.
    if (auto ok = check_limit(limit); !ok) return std::unexpected(ok.error());
    if (!entry.tsb_page) return std::vector<FlatNode>();
    auto rows = paged_tree_scan(c, PageRef::of_stored(*entry.tsb_page), {}, start_key(after), limit);
    if (!rows) return std::unexpected(rows.error());
    std::vector<FlatNode> out;
    out.reserve(rows->size());
    for (const auto& [key, value] : *rows) {
        auto node = decode_flat_node(value);
        if (!node) return std::unexpected(node.error());
        out.push_back(std::move(*node));
    }
    return out;
}

TsbResult<SegEntry> node_tree_put(TsbContainer& c, const SegEntry& root, std::uint64_t ordinal, ByteView value) {
    // Both checks come before the insert, so these early returns leave no dirty pages to clear.
    if (c.store_version != 3) return std::unexpected(TsbError::bad_schema(kNeedsV3));
    if (value.size() > page_format::kMaxLargeValue) return std::unexpected(TsbError::limit("large value"));
    const auto key = ordinal_key(ordinal);
    // More than one page coming back means the top was split. Parents are then built over the
    // pages until a single root is left, so the tree can gain a level per round. An error also
    // ends the loop and is handled next.
    auto children = insert_into_page(c, PageRef::of_stored(root), key, value, 0);
    while (children && children->size() > 1) children = build_parent_pages(c, std::move(*children));
    if (!children) {
        finish_dirty_edit(c, false);
        return std::unexpected(children.error());
    }
    // Only a single, non-empty root can be written and handed back to the caller.
    if (children->size() != 1 || children->front().ref.kind == PageRef::Kind::Empty) {
        finish_dirty_edit(c, false);
        return std::unexpected(TsbError::bad_schema("empty tree"));
    }
    auto written = write_dirty_subtree(c, children->front().ref);
    // The tree's dirty pages are written or dropped here, so none outlive the call.
    finish_dirty_edit(c, written.has_value());
    return written;
}

TsbResult<std::vector<StoredRecord>> list_records_in_order(TsbContainer& c, std::optional<std::uint64_t> after,
                                                           std::size_t limit) {
    if (auto ok = check_limit(limit); !ok) return std::unexpected(ok.error());
    auto rows = paged_tree_scan_named(c, kRecordOrderTree, {}, start_key(after), limit);
    if (!rows) return std::unexpected(rows.error());
    std::vector<StoredRecord> out;
    out.reserve(rows->size());
    // Each order row yields only an id, which is then looked up in the records tree. One row that
    // cannot be resolved or decoded fails the whole page.
    for (const auto& [key, id] : *rows) {
        // Tested per row, so an empty order list gives an empty result even when there is no
        // records tree.
        if (!has_named_tree(c, kRecordsTree)) return std::unexpected(TsbError::bad_schema("dangling record"));
        auto value = paged_tree_get_named(c, kRecordsTree, id);
        if (!value) return std::unexpected(value.error());
        if (!*value) return std::unexpected(TsbError::bad_schema("dangling record"));
        auto entry = decode_stored_record(**value);
        if (!entry) return std::unexpected(entry.error());
        out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace velqa::tsb
