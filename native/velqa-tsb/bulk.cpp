#include "velqa-tsb/paged.hpp"

#include "velqa-tsb/page_format.hpp"

namespace velqa::tsb {

namespace {

constexpr std::uint64_t kLeafBytes = 16'384;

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
    b.waiting.clear();
    if (!written) return std::unexpected(written.error());
    for (auto& child : *written)
        if (auto r = push_child(b, c, 0, std::move(child)); !r) return r;
    return {};
}

TsbStatus write_leaf(BulkTreeBuilder& b, TsbContainer& c) {
    if (b.leaf_window != 0) {
        b.waiting.push_back(std::move(b.leaf));
        b.leaf = Page{};
        b.leaf_bytes = 0;
        return b.waiting.size() >= b.leaf_window ? write_waiting(b, c) : TsbStatus{};
    }
    PackedLeaf* ahead = b.packed_ahead.empty() ? nullptr : &b.packed_ahead.front();
    if (ahead) b.packed_ahead = b.packed_ahead.subspan(1);
    auto w = write_leaf_packed_ahead(c, std::move(b.leaf), ahead);
    b.leaf = Page{};
    b.leaf_bytes = 0;
    if (!w) return std::unexpected(w.error());
    return push_child(b, c, 0, std::move(*w));
}

}  // namespace

bool bulk_leaf_takes(std::size_t entries, std::uint64_t bytes, std::uint64_t size) {
    return entries == 0 || (entries < page_format::kMaxItems && bytes + size <= kLeafBytes);
}

TsbStatus bulk_tree_push(BulkTreeBuilder& b, TsbContainer& c, ByteView key, ByteView value) {
    if (b.last_key && !std::lexicographical_compare(b.last_key->begin(), b.last_key->end(), key.begin(), key.end()))
        return std::unexpected(TsbError::bad_schema("bulk keys not strictly sorted"));
    if (value.size() > page_format::kMaxLargeValue) return std::unexpected(TsbError::limit("large value"));
    // Kept in place: a build of millions of keys would otherwise allocate one each.
    if (b.last_key)
        b.last_key->assign(key.begin(), key.end());
    else
        b.last_key = Key(key.begin(), key.end());
    const std::uint64_t size = key.size() + value.size() + 8;
    if (!bulk_leaf_takes(b.leaf.entries.size(), b.leaf_bytes, size))
        if (auto r = write_leaf(b, c); !r) return r;
    b.leaf.entries.push_back({Key(key.begin(), key.end()), PageValue::of_inline(Bytes(value.begin(), value.end()))});
    b.leaf_bytes += size;
    return {};
}

TsbStatus bulk_tree_push_packed(BulkTreeBuilder& b, TsbContainer& c, PackedLeaf& leaf) {
    if (!b.leaf.entries.empty() || !b.waiting.empty()) return std::unexpected(TsbError::bad_schema("bulk leaf open"));
    if (b.last_key && !std::lexicographical_compare(b.last_key->begin(), b.last_key->end(), leaf.last_key.begin(),
                                                    leaf.last_key.end()))
        return std::unexpected(TsbError::bad_schema("bulk keys not strictly sorted"));
    auto w = write_packed_leaf(c, leaf);
    if (!w) return std::unexpected(w.error());
    b.last_key = leaf.last_key;
    return push_child(b, c, 0, std::move(*w));
}

TsbResult<std::optional<SegEntry>> bulk_tree_finish(BulkTreeBuilder& b, TsbContainer& c) {
    if (!b.leaf.entries.empty())
        if (auto r = write_leaf(b, c); !r) return std::unexpected(r.error());
    if (auto r = write_waiting(b, c); !r) return std::unexpected(r.error());
    for (std::size_t level = 0; level < b.levels.size(); ++level) {
        if (b.levels[level].empty()) continue;
        bool higher_empty = true;
        for (std::size_t k = level + 1; k < b.levels.size(); ++k) higher_empty = higher_empty && b.levels[k].empty();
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
    return std::optional<SegEntry>();
}

}  // namespace velqa::tsb
