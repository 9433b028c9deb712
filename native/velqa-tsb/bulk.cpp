/*
 * Builds a paged tree bottom-up from pairs that arrive in strictly increasing key order. Pairs
 * collect in one open leaf; a full leaf is cut and written, and its reference climbs through
 * per-level lists that turn into parent pages as they fill. Leaves can also be packed first
 * without a container, by BulkLeafPacker, and written later through the packed push functions.
 * Both routes cut leaves in push_pair, so the same pairs give the same leaf boundaries. The finish
 * call must come last: it writes what is still open and returns the root.
 */
#include "velqa-tsb/paged.hpp"

#include "velqa-tsb/page_format.hpp"

namespace velqa::tsb {

namespace {

constexpr std::uint64_t kLeafBytes = 16'384;

// Works like a carry in counting: a full level becomes one page, whose reference is the next child
// one level up. If kMaxItems were 4, the 4th leaf would empty level 0 and put one child on level
// 1, and the 16th would empty both and leave one child on level 2.
TsbStatus push_child(BulkTreeBuilder& b, TsbContainer& c, std::size_t level, PageChild child) {
    for (;;) {
        if (b.levels.size() <= level) b.levels.resize(level + 1);
        b.levels[level].push_back(std::move(child));
        if (b.levels[level].size() < page_format::kMaxItems) return {};
        Page p;
        p.children = std::move(b.levels[level]);
        b.levels[level].clear();
        auto w = write_page(c, std::move(p));
        if (!w) return std::unexpected(w.error());
        child = std::move(*w);
        ++level;
    }
}

TsbStatus write_waiting(BulkTreeBuilder& b, TsbContainer& c) {
    if (b.waiting.empty()) return {};
    auto written = write_leaf_pages(c, std::move(b.waiting));
    // A moved-from vector has no promised content, so it is emptied explicitly before leaves are
    // added again.
    b.waiting.clear();
    if (!written) return std::unexpected(written.error());
    for (auto& child : *written)
        if (auto r = push_child(b, c, 0, std::move(child)); !r) return r;
    return {};
}

TsbStatus write_leaf(BulkTreeBuilder& b, TsbContainer& c) {
    // With a window set, cut leaves wait and are written as a group; with zero, each is written as
    // soon as it is cut.
    if (b.leaf_window != 0) {
        b.waiting.push_back(std::move(b.leaf));
        b.leaf = Page{};
        b.leaf_bytes = 0;
        return b.waiting.size() >= b.leaf_window ? write_waiting(b, c) : TsbStatus{};
    }
    // One entry is used up per leaf cut, in order, so packed_ahead has to line up with the leaves
    // this builder cuts. Once it runs out, null is passed.
    PackedLeaf* ahead = b.packed_ahead.empty() ? nullptr : &b.packed_ahead.front();
    if (ahead) b.packed_ahead = b.packed_ahead.subspan(1);
    auto w = write_leaf_packed_ahead(c, std::move(b.leaf), ahead);
    b.leaf = Page{};
    b.leaf_bytes = 0;
    if (!w) return std::unexpected(w.error());
    return push_child(b, c, 0, std::move(*w));
}

}  // namespace

// An empty leaf takes a pair of whatever size, otherwise a large one could never be placed. A leaf
// at 16000 bytes still takes a pair of 384, reaching exactly 16384, but one of 385 forces a cut.
bool bulk_leaf_takes(std::size_t entries, std::uint64_t bytes, std::uint64_t size) {
    return entries == 0 || (entries < page_format::kMaxItems && bytes + size <= kLeafBytes);
}

namespace {

// Takes a pair into the open leaf, the leaf cut (`cut`) first when it is full: the one place
// a bulk build's leaves are cut, whether written at once or packed ahead.
template <class Cut>
TsbStatus push_pair(std::optional<Key>& last_key, Page& leaf, std::uint64_t& leaf_bytes, ByteView key,
                    ByteView value, const Cut& cut) {
    // Equal keys are refused as well. Both refusals come before any change, so a rejected pair
    // leaves the builder as it was.
    if (last_key && !std::lexicographical_compare(last_key->begin(), last_key->end(), key.begin(), key.end()))
        return std::unexpected(TsbError::bad_schema("bulk keys not strictly sorted"));
    if (value.size() > page_format::kMaxLargeValue) return std::unexpected(TsbError::limit("large value"));
    // Kept in place: a build of millions of keys would otherwise allocate one each.
    if (last_key)
        last_key->assign(key.begin(), key.end());
    else
        last_key = Key(key.begin(), key.end());
    const std::uint64_t size = key.size() + value.size() + 8;
    // The cut resets leaf and leaf_bytes through the same references held here, so the pair then
    // goes into the fresh leaf and its size counts from zero.
    if (!bulk_leaf_takes(leaf.entries.size(), leaf_bytes, size))
        if (auto r = cut(); !r) return r;
    leaf.entries.push_back({Key(key.begin(), key.end()), PageValue::of_inline(Bytes(value.begin(), value.end()))});
    leaf_bytes += size;
    return {};
}

// Results are appended in the order the leaves were cut, which keeps p.packed in key order for the
// later write.
TsbStatus pack_waiting(BulkLeafPacker& p) {
    auto packed = pack_leaf_pages(std::move(p.waiting));
    p.waiting.clear();
    for (auto& leaf : packed) {
        if (!leaf) return std::unexpected(leaf.error());
        leaf->plain = Bytes{};  // only the packed payload is written
        p.packed.push_back(std::move(*leaf));
    }
    return {};
}

TsbStatus pack_leaf(BulkLeafPacker& p) {
    p.waiting.push_back(std::move(p.leaf));
    p.leaf = Page{};
    p.leaf_bytes = 0;
    return p.waiting.size() >= kBulkLeafWindow ? pack_waiting(p) : TsbStatus{};
}

}  // namespace

TsbStatus bulk_tree_push(BulkTreeBuilder& b, TsbContainer& c, ByteView key, ByteView value) {
    return push_pair(b.last_key, b.leaf, b.leaf_bytes, key, value, [&] { return write_leaf(b, c); });
}

TsbStatus bulk_leaf_pack_push(BulkLeafPacker& p, ByteView key, ByteView value) {
    return push_pair(p.last_key, p.leaf, p.leaf_bytes, key, value, [&] { return pack_leaf(p); });
}

TsbResult<std::vector<PackedLeaf>> bulk_leaf_pack_finish(BulkLeafPacker& p) {
    if (!p.leaf.entries.empty())
        if (auto r = pack_leaf(p); !r) return std::unexpected(r.error());
    // Packs the last group, which may be shorter than a full window.
    if (auto r = pack_waiting(p); !r) return std::unexpected(r.error());
    return std::move(p.packed);
}

TsbStatus bulk_tree_push_packed(BulkTreeBuilder& b, TsbContainer& c, PackedLeaf& leaf) {
    // An open or waiting leaf holds earlier keys that are not in the tree yet; adding a packed
    // leaf ahead of it would put the children out of order.
    if (!b.leaf.entries.empty() || !b.waiting.empty()) return std::unexpected(TsbError::bad_schema("bulk leaf open"));
    if (b.last_key && !std::lexicographical_compare(b.last_key->begin(), b.last_key->end(), leaf.last_key.begin(),
                                                    leaf.last_key.end()))
        return std::unexpected(TsbError::bad_schema("bulk keys not strictly sorted"));
    auto w = write_packed_leaf(c, leaf);
    if (!w) return std::unexpected(w.error());
    b.last_key = leaf.last_key;
    return push_child(b, c, 0, std::move(*w));
}

TsbStatus bulk_tree_push_packed_leaves(BulkTreeBuilder& b, TsbContainer& c, std::span<PackedLeaf> leaves) {
    if (!b.leaf.entries.empty() || !b.waiting.empty()) return std::unexpected(TsbError::bad_schema("bulk leaf open"));
    // A window's leaves first, then the pages above them: where a build puts them.
    for (std::size_t at = 0; at < leaves.size(); at += kBulkLeafWindow) {
        const std::span<PackedLeaf> window = leaves.subspan(at, std::min(kBulkLeafWindow, leaves.size() - at));
        // References are held back because push_child may write a parent page, which would
        // otherwise land between two leaves of the window.
        std::vector<PageChild> written;
        written.reserve(window.size());
        for (PackedLeaf& leaf : window) {
            if (b.last_key && !std::lexicographical_compare(b.last_key->begin(), b.last_key->end(),
                                                            leaf.last_key.begin(), leaf.last_key.end()))
                return std::unexpected(TsbError::bad_schema("bulk keys not strictly sorted"));
            auto w = write_packed_leaf(c, leaf);
            if (!w) return std::unexpected(w.error());
            b.last_key = leaf.last_key;
            written.push_back(std::move(*w));
        }
        for (auto& child : written)
            if (auto r = push_child(b, c, 0, std::move(child)); !r) return r;
    }
    return {};
}

// Folds leftovers upward until one child remains with nothing above it; that child is the root,
// and for a single leaf it is the leaf itself. The loop rereads the level count because push_child
// can add levels.
TsbResult<std::optional<SegEntry>> bulk_tree_finish(BulkTreeBuilder& b, TsbContainer& c) {
    if (!b.leaf.entries.empty())
        if (auto r = write_leaf(b, c); !r) return std::unexpected(r.error());
    if (auto r = write_waiting(b, c); !r) return std::unexpected(r.error());
    for (std::size_t level = 0; level < b.levels.size(); ++level) {
        if (b.levels[level].empty()) continue;
        bool higher_empty = true;
        for (std::size_t k = level + 1; k < b.levels.size(); ++k) higher_empty = higher_empty && b.levels[k].empty();
        // A lone child below a non-empty level is still wrapped in a page, which keeps all leaves
        // at the same depth. If kMaxItems were 4, five leaves would leave one child on level 0 and
        // one on level 1; wrapping the first gives level 1 two children, and their page on level 2
        // is the root.
        if (b.levels[level].size() == 1 && higher_empty) {
            const PageChild& root = b.levels[level].front();
            if (!root.ref.is_stored()) return std::unexpected(TsbError::bad_schema("bulk root"));
            return std::optional<SegEntry>(root.ref.stored);
        }
        Page p;
        p.children = std::move(b.levels[level]);
        b.levels[level].clear();
        auto w = write_page(c, std::move(p));
        if (!w) return std::unexpected(w.error());
        if (auto r = push_child(b, c, level + 1, std::move(*w)); !r) return std::unexpected(r.error());
    }
    // Reached only when no level holds a child, so an empty build yields no root rather than an
    // error.
    return std::optional<SegEntry>();
}

}  // namespace velqa::tsb
