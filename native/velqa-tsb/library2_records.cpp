/*
 * Finds stored records by id or alias and turns them back into record trees. Lookups go through
 * resolve_stored_record; load_record_tree then reads the flat nodes page by page and links them
 * into one tree, while paged_record_view builds a bounded slice around one node when the tree is
 * over the whole-tree limit. The node count kept in the record is the measure the stored pages are
 * checked against when a tree is read whole. Nothing here writes to the container.
 */
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include <algorithm>
#include <limits>

namespace velqa::tsb {
namespace {

using record::CanonicalRecord;
using record::FlatNode;
using record::RecordNode;

// Most entries asked for in one scan: a tree of 2500 nodes needs at least three scans, then the
// probe for leftovers.
constexpr std::size_t kNodePage = 1000;

// Node values in a record tree keep their own extension maps; the library's own marks are
// dropped when the record is handed out whole.
record::JsonMap record_own_extra(const StoredRecord& e) {
    // A separate map is handed out as it stands, even when empty; the filter below serves records
    // that keep both kinds of key in `extra`.
    if (e.record_extra) return *e.record_extra;
    record::JsonMap out;
    for (const auto& [k, v] : e.extra)
        if (!k.starts_with("tsb.")) out.emplace(k, v);
    return out;
}

// The count is stored as text. Unreadable text is an error, not zero, since zero would pass for an
// empty tree.
TsbResult<std::uint64_t> stored_node_count(const StoredRecord& e) {
    auto n = parse_node_count(e.node_count);
    if (!n) return std::unexpected(TsbError::bad_schema("node count"));
    return *n;
}

// A purged record is reported as NotFound, like a missing one; a trashed record still resolves.
TsbResult<StoredRecord> resolve_present(TsbLibrary& lib, std::string_view game_id) {
    auto found = resolve_stored_record(lib, game_id);
    if (!found) return std::unexpected(found.error());
    if (!*found || (*found)->purged) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    return std::move(**found);
}

// A copy of one node without descendants, for the caller to attach children to. The has_children
// mark lets a reader tell a branch cut off by the view from a real leaf. The ordinal is written in
// decimal, unlike the base-36 text parse_paged_ordinal reads.
RecordNode view_node(const FlatNode& n) {
    RecordNode out = n.value;
    out.children.clear();
    out.ext.insert_or_assign("paged.ordinal", std::to_string(n.ordinal));
    out.ext.insert_or_assign("paged.has_children", n.first_child ? "true" : "false");
    return out;
}

}  // namespace

// Decimal digits with one optional leading '+'. Empty text, a lone '+', any other character or a
// value over 64 bits gives none.
std::optional<std::uint64_t> parse_node_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, so n never wraps: at n = 1844674407370955161 a further digit
        // 5 still fits exactly, a 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Base-36 digits in either case, again with an optional '+': "1a" and "1A" both give 1 * 36 + 10 =
// 46.
std::optional<std::uint64_t> parse_paged_ordinal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : text) {
        std::uint64_t d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<std::uint64_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'z')
            d = static_cast<std::uint64_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'Z')
            d = static_cast<std::uint64_t>(ch - 'A' + 10);
        else
            return std::nullopt;
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 36) return std::nullopt;
        n = n * 36 + d;
    }
    return n;
}

// The id itself is tried first, so a record stored under it wins over an alias of the same id. No
// alias, or one with an empty value, gives none without an error.
TsbResult<std::optional<StoredRecord>> resolve_stored_record(TsbLibrary& lib, std::string_view game_id) {
    auto direct = get_stored_record(lib.container, game_id);
    if (!direct || *direct) return direct;
    const auto id = uuid_from_text(game_id);  // get_stored_record has checked it
    auto alias = paged_tree_get_named(lib.container, kAliasesTree, *id);
    if (!alias) return std::unexpected(alias.error());
    if (!*alias || (*alias)->empty()) return std::optional<StoredRecord>();
    if ((*alias)->size() != 16) return std::unexpected(TsbError::bad_schema("alias UUID"));
    Uuid target{};
    std::copy((*alias)->begin(), (*alias)->end(), target.begin());
    // One hop only: the target is looked up as a record and not as a further alias, so aliases
    // pointing at each other cannot loop.
    return get_stored_record(lib.container, uuid_to_text(target));
}

// A bool cannot carry the failure, so it is kept as the library's last error and answered with
// false. Trashed records count as live here; only purged ones do not.
bool has_live_record(TsbLibrary& lib, std::string_view game_id) {
    auto found = resolve_stored_record(lib, game_id);
    if (!found) {
        record_library_error(lib, found.error());
        return false;
    }
    return *found && !(*found)->purged;
}

// The tree must hold exactly as many nodes as the record says; too few, too many or a key of the
// wrong width is BadSchema, never a partial tree.
TsbResult<CanonicalRecord> load_record_tree(TsbLibrary& lib, std::string_view game_id) {
    auto resolved = resolve_present(lib, game_id);
    if (!resolved) return std::unexpected(resolved.error());
    auto again = get_stored_record(lib.container, resolved->game_id);
    if (!again) return std::unexpected(again.error());
    if (!*again) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    const StoredRecord& e = **again;
    auto count = stored_node_count(e);
    if (!count) return std::unexpected(count.error());
    // Checked before the reserve below, so a huge count in the file cannot ask for the memory.
    if (*count > kWholeTreeNodeLimit) return std::unexpected(TsbError::limit("use paged node reader for this tree"));

    record::FlatRecord flat;
    flat.nodes.reserve(static_cast<std::size_t>(*count));
    if (*count > 0) {
        if (!e.tsb_page) return std::unexpected(TsbError::bad_schema("truncated node index"));
        const PageRef root = PageRef::of_stored(*e.tsb_page);
        std::optional<Key> after;
        while (flat.nodes.size() < *count) {
            auto page = paged_tree_scan(lib.container, root, {}, after, kNodePage);
            if (!page) return std::unexpected(page.error());
            if (page->empty()) return std::unexpected(TsbError::bad_schema("truncated node index"));
            for (const auto& [k, v] : *page) {
                if (k.size() != 8) return std::unexpected(TsbError::bad_schema("node key width"));
                // With a count of 1500, the second page may give 500 nodes; the next entry is
                // refused here.
                if (flat.nodes.size() == *count) return std::unexpected(TsbError::bad_schema("node count mismatch"));
                auto node = decode_flat_node(v);
                if (!node) return std::unexpected(node.error());
                flat.nodes.push_back(std::move(*node));
            }
            after = page->back().first;
        }
        // A count that ends just at a page boundary leaves the loop before any surplus is seen:
        // for 1000 counted and 1001 stored, only this probe finds the extra one.
        auto more = paged_tree_scan(lib.container, root, {}, after, 1);
        if (!more) return std::unexpected(more.error());
        if (!more->empty()) return std::unexpected(TsbError::bad_schema("node count mismatch"));
    }
    flat.meta = e.meta;
    flat.start_fen = e.start_fen;
    flat.game_id = e.game_id;
    flat.extra = record_own_extra(e);
    flat.diagnostics = e.diagnostics;
    auto tree = record::unflatten_record(std::move(flat));
    if (!tree) return std::unexpected(TsbError::bad_schema(tree.error()));
    return std::move(*tree);
}

// Follows first_child and then the next_sibling chain, so children come in sibling order. A list
// longer than kChildrenPerNode is cut there without an error.
TsbResult<std::vector<FlatNode>> list_node_children(TsbLibrary& lib, const StoredRecord& entry,
                                                    std::uint64_t parent_ordinal) {
    auto parent = get_flat_node(lib.container, entry, parent_ordinal);
    if (!parent) return std::unexpected(parent.error());
    if (!*parent) return std::unexpected(TsbError::bad_schema("parent missing"));
    std::vector<FlatNode> out;
    std::optional<std::uint64_t> next = (*parent)->first_child;
    while (next && out.size() < kChildrenPerNode) {
        auto child = get_flat_node(lib.container, entry, *next);
        if (!child) return std::unexpected(child.error());
        if (!*child) return std::unexpected(TsbError::bad_schema("child missing"));
        const FlatNode& n = **child;
        // Each child must name this parent, and sibling ordinals must rise, so a damaged chain
        // cannot circle: child 7 with next sibling 5 or 7 is refused.
        if (n.parent != parent_ordinal || (n.next_sibling && *n.next_sibling <= n.ordinal))
            return std::unexpected(TsbError::bad_schema("invalid child links"));
        // Read before the move below, because `n` refers into the child being moved.
        next = n.next_sibling;
        out.push_back(std::move(**child));
    }
    return out;
}

// A small record comes back whole and `centre` is not looked at. Otherwise the result holds the
// path from the root to the centre, a stretch of first children beyond it, and the direct children
// of each node on that line.
TsbResult<CanonicalRecord> paged_record_view(TsbLibrary& lib, std::string_view game_id,
                                             const std::optional<record::NodeId>& centre) {
    auto resolved = resolve_present(lib, game_id);
    if (!resolved) return std::unexpected(resolved.error());
    const StoredRecord e = std::move(*resolved);
    auto count = stored_node_count(e);
    if (!count) return std::unexpected(count.error());
    if (*count <= kWholeTreeNodeLimit) {
        auto whole = load_record_tree(lib, game_id);
        if (whole) return whole;
        // Only a BadSchema error with this text falls through to the bounded view; other failures
        // go to the caller.
        const TsbError& err = whole.error();
        if (err.kind != TsbErrorKind::BadSchema || err.message.find("paged TSB") == std::string::npos)
            return std::unexpected(err);
    }

    // Without a centre the view stands on ordinal 0.
    std::uint64_t centre_ordinal = 0;
    if (centre) {
        auto parsed = parse_paged_ordinal(centre->str());
        if (!parsed) return std::unexpected(TsbError::bad_schema("paged node ID"));
        centre_ordinal = *parsed;
    }

    // The path, centre first; then reversed to run from the root.
    std::vector<FlatNode> line;
    // The length test comes before each read, so parent links that form a loop end in the limit
    // error. A path of exactly kViewPathLimit nodes is still accepted.
    for (std::optional<std::uint64_t> at = centre_ordinal; at;) {
        if (line.size() == kViewPathLimit)
            return std::unexpected(TsbError::limit("path exceeds bounded navigation view; use flat node API"));
        auto node = get_flat_node(lib.container, e, *at);
        if (!node) return std::unexpected(node.error());
        if (!*node) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        at = (*node)->parent;
        line.push_back(std::move(**node));
    }
    std::reverse(line.begin(), line.end());
    // Taken before the line is extended, or "tsb.current" would name the end of the continuation
    // instead of the centre.
    const std::string current_id(line.back().value.id.str());

    // The continuation is optional: a missing node ends it, where a missing node on the path above
    // is an error.
    for (std::size_t added = 0; added < kViewContinuation && line.size() < kViewPathLimit; ++added) {
        const auto next = line.back().first_child;
        if (!next) break;
        auto node = get_flat_node(lib.container, e, *next);
        if (!node) return std::unexpected(node.error());
        if (!*node) break;
        line.push_back(std::move(**node));
    }

    // Built from the deepest node upward: `below` is the finished subtree of the line's next node,
    // and it takes the place of that node's shallow copy among its siblings.
    std::optional<RecordNode> below;
    for (std::size_t i = line.size(); i-- > 0;) {
        RecordNode built = view_node(line[i]);
        auto children = list_node_children(lib, e, line[i].ordinal);
        if (!children) return std::unexpected(children.error());
        bool placed = false;
        for (const auto& child : *children) {
            // `placed` is tested before the id, so `below` is not read again once it has been
            // moved away.
            if (below && !placed && child.value.id == below->id) {
                built.children.push_back(std::move(*below));
                placed = true;
            } else {
                built.children.push_back(view_node(child));
            }
        }
        // The line's child can lie past the kChildrenPerNode cut; it is then added last so the
        // path stays connected.
        if (below && !placed) built.children.push_back(std::move(*below));
        below = std::move(built);
    }

    CanonicalRecord out;
    out.meta = e.meta;
    out.start_fen = e.start_fen;
    out.game_id = e.game_id;
    out.extra = record_own_extra(e);
    // The line holds at least the centre, so the loop has run and `below` is set.
    out.root = std::move(*below);
    out.meta.extra.insert_or_assign("tsb.paged", velqa::base::Json(true));
    out.meta.extra.insert_or_assign("tsb.node_count", velqa::base::Json(e.node_count));
    out.meta.extra.insert_or_assign("tsb.current", velqa::base::Json(current_id));
    return out;
}

}  // namespace velqa::tsb
