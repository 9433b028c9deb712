/*
 * Looks up, scans and prefetches entries of the paged trees. Page reads go through read_page,
 * which turns a reference into a shared page taken from the dirty table, the cache or a freshly
 * decoded frame. Lookups and scans choose their way down by each child's key, the greatest key
 * below it, and join large values from their chunks. The named calls start from the container's
 * roots map and lay held entries over the stored ones. Trees are not changed here, but reading
 * stored pages reorders, fills and evicts the page cache.
 */
#include "velqa-tsb/paged.hpp"

#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/page_format.hpp"
#include "velqa-tsb/tbv.hpp"

#include <algorithm>
#include <set>

namespace velqa::tsb {

namespace {

bool key_less(ByteView a, ByteView b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); }
bool starts_with(ByteView key, ByteView prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// One immutable page shared by all Empty references. It has no children, so readers treat it as a
// leaf without entries.
const SharedPage& empty_page() {
    static const SharedPage p = std::make_shared<const Page>();
    return p;
}

}  // namespace

// Matches by frame offset alone. A hit moves to the back, the most recently used end, and
// cache.bytes stays as it is because the item leaves and returns with the same estimate.
SharedPage cached_page(TsbContainer& c, const SegEntry& entry) {
    auto& cache = c.page_cache;
    for (auto it = cache.items.begin(); it != cache.items.end(); ++it) {
        if (it->offset != entry.offset) continue;
        PageCache::Item hit = std::move(*it);
        cache.items.erase(it);
        cache.items.push_back(std::move(hit));
        return cache.items.back().page;
    }
    return nullptr;
}

TsbResult<Page> decode_page_frame(const TsbContainer& c, const SegEntry& entry, ByteView frame) {
    auto decoded = decode_frame(c, entry, frame, true);
    if (!decoded) return std::unexpected(decoded.error());
    return decode_page(decoded->payload);
}

// Evicts from the front until both the count and the byte bound leave room. It does not look for
// an item already at this offset, so call it after a miss in cached_page, as read_page does.
SharedPage cache_page(TsbContainer& c, const SegEntry& entry, Page page) {
    auto& cache = c.page_cache;
    // Must be taken before the page is moved into the shared pointer below.
    const std::uint64_t estimate = page_size_estimate(page);
    SharedPage shared = std::make_shared<const Page>(std::move(page));
    // A page too big for the whole cache is returned uncached, without evicting anything for it.
    if (estimate <= PageCache::kMaxBytes) {
        while (!cache.items.empty() &&
               (cache.items.size() >= PageCache::kMaxPages || cache.bytes + estimate > PageCache::kMaxBytes)) {
            cache.bytes -= cache.items.front().estimate;
            cache.items.erase(cache.items.begin());
        }
        // The cache and the caller share ownership, so a page evicted later stays valid for
        // whoever still holds it.
        cache.items.push_back({entry.offset, estimate, shared});
        cache.bytes += estimate;
    }
    return shared;
}

TsbResult<SharedPage> read_page(TsbContainer& c, const PageRef& ref) {
    if (ref.kind == PageRef::Kind::Empty) return empty_page();
    if (ref.kind == PageRef::Kind::Dirty) {
        auto it = c.dirty.pages.find(ref.dirty_id);
        if (it == c.dirty.pages.end()) return std::unexpected(TsbError::bad_schema("trang bẩn mất"));
        // This is the table's own page, not a copy, so a caller that keeps it across an edit could
        // see it change.
        return it->second;
    }
    if (SharedPage hit = cached_page(c, ref.stored)) return hit;
    if (ref.stored.kind != static_cast<std::uint8_t>(FrameKind::Page))
        return std::unexpected(TsbError::bad_schema("page kind"));
    auto frame = read_frame_bytes(c, ref.stored.offset, ref.stored.frame_len);
    if (!frame) return std::unexpected(frame.error());
    auto page = decode_page_frame(c, ref.stored, *frame);
    if (!page) return std::unexpected(page.error());
    return cache_page(c, ref.stored, std::move(*page));
}

// An inline value is returned as a copy. A large one must be filled by its chunks exactly: with
// length 10, chunks of 6 and 5 bytes fail as overflow, and 6 and 3 as truncated.
TsbResult<Bytes> read_large_value(TsbContainer& c, const PageValue& value) {
    if (value.kind == PageValue::Kind::Inline) return value.bytes;
    if (value.length > page_format::kMaxLargeValue)
        return std::unexpected(TsbError::limit("annotation exceeds bounded editing view"));
    Bytes out;
    // Never more than the chunks could hold, whatever length a damaged page claims.
    out.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(value.length, value.chunks.size() * std::uint64_t{frame_format::kMaxPlainLen})));
    for (const auto& chunk : value.chunks) {
        if (chunk.kind != static_cast<std::uint8_t>(FrameKind::ValueChunk))
            return std::unexpected(TsbError::bad_schema("large value kind"));
        auto frame = read_frame_at(c, chunk);
        if (!frame) return std::unexpected(frame.error());
        // Checked before appending, so the output never grows past the claimed length.
        if (out.size() + frame->payload.size() > value.length)
            return std::unexpected(TsbError::bad_schema("large value overflow"));
        out.insert(out.end(), frame->payload.begin(), frame->payload.end());
    }
    if (out.size() < value.length) return std::unexpected(TsbError::bad_schema("large value truncated"));
    return out;
}

// An absent key is an empty optional, not an error; errors are kept for pages or values that
// cannot be read.
TsbResult<std::optional<Bytes>> paged_tree_get(TsbContainer& c, const PageRef& root, ByteView key) {
    PageRef cur = root;
    std::size_t internal = 0;
    for (;;) {
        if (cur.kind == PageRef::Kind::Empty) return std::optional<Bytes>();
        auto page = read_page(c, cur);
        if (!page) return std::unexpected(page.error());
        const Page& p = **page;
        if (p.children.empty()) {
            auto it = std::lower_bound(p.entries.begin(), p.entries.end(), key,
                                       [](const PageEntry& e, ByteView k) { return key_less(e.key, k); });
            // lower_bound stops at the first entry not less than the key, so if that entry is
            // greater, the key is absent.
            if (it == p.entries.end() || key_less(key, it->key)) return std::optional<Bytes>();
            auto v = read_large_value(c, it->value);
            if (!v) return std::unexpected(v.error());
            return std::optional<Bytes>(std::move(*v));
        }
        ++internal;
        // The first child whose greatest key is not below the key is the only one that can hold
        // it. With children "f", "m" and "z", "g" goes to "m", while "zz" is past them all and
        // absent without another read.
        auto child = std::find_if(p.children.begin(), p.children.end(),
                                  [&](const PageChild& ch) { return !key_less(ch.key, key); });
        if (child == p.children.end()) return std::optional<Bytes>();
        // Allows 31 internal pages and then a leaf, the same 32 levels as the scan, and ends a
        // descent caught in a loop.
        if (internal >= kMaxTreeDepth) return std::unexpected(TsbError::bad_schema("page tree cycle/depth"));
        cur = child->ref;
    }
}

TsbResult<std::vector<KeyValue>> paged_tree_scan(TsbContainer& c, const PageRef& root, ByteView prefix,
                                                 const std::optional<Key>& start_after, std::size_t limit) {
    // At most 1000 values of at most 256 MiB cannot add up to this cap, so only the limit ends the
    // scan early.
    return paged_tree_scan_bounded(c, root, prefix, start_after, limit, UINT64_MAX);
}

// Walks depth first with an explicit stack, skipping subtrees that end before the range.
TsbResult<std::vector<KeyValue>> paged_tree_scan_bounded(TsbContainer& c, const PageRef& root, ByteView prefix,
                                                         const std::optional<Key>& start_after, std::size_t limit,
                                                         std::uint64_t max_bytes) {
    std::uint64_t bytes = 0;
    if (limit == 0 || limit > 1000) return std::unexpected(TsbError::limit("page size 1..1000"));
    std::vector<KeyValue> out;
    if (root.kind == PageRef::Kind::Empty) return out;
    std::vector<std::pair<PageRef, std::size_t>> stack{{root, 0}};
    // A tree holds each page once: a page met again is a loop, which the depth cap alone
    // would let run through up to 2^32 visits.
    std::set<std::pair<int, std::uint64_t>> seen;
    while (!stack.empty()) {
        auto [ref, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth >= kMaxTreeDepth) return std::unexpected(TsbError::bad_schema("page cycle"));
        // Dirty ids and frame offsets are separate number ranges that may coincide, so the kind is
        // part of what is remembered in the set.
        const std::uint64_t id = ref.kind == PageRef::Kind::Dirty ? ref.dirty_id : ref.stored.offset;
        if (!seen.emplace(static_cast<int>(ref.kind), id).second)
            return std::unexpected(TsbError::bad_schema("page cycle"));
        auto page = read_page(c, ref);
        if (!page) return std::unexpected(page.error());
        const Page& p = **page;
        for (const auto& e : p.entries) {
            if (key_less(e.key, prefix)) continue;
            if (start_after && !key_less(*start_after, e.key)) continue;
            // Keys are sorted, so the first one not below the prefix that lacks it lies past all
            // its extensions, and the whole scan is done.
            if (!starts_with(e.key, prefix)) return out;
            auto v = read_large_value(c, e.value);
            if (!v) return std::unexpected(v.error());
            bytes += v->size();
            out.emplace_back(e.key, std::move(*v));
            // Tested after the entry is added, so even a tiny max_bytes yields one entry and
            // callers can always move on. With max_bytes 100, values of 60 and 50 bytes are both
            // returned.
            if (out.size() == limit || bytes >= max_bytes) return out;
        }
        // Pushed in reverse so that the smallest child is popped first, which keeps the output in
        // key order.
        for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
            if (key_less(it->key, prefix)) continue;
            // A child whose greatest key equals start_after is skipped too, as nothing below it
            // can be greater.
            if (start_after && !key_less(*start_after, it->key)) continue;
            stack.emplace_back(it->ref, depth + 1);
        }
    }
    return out;
}

TsbResult<std::optional<Bytes>> paged_tree_get_named(TsbContainer& c, std::string_view tree, ByteView key) {
    // A held entry answers at once, without reading a page; a key not held falls through to the
    // stored tree.
    if (const auto held = c.held_trees.find(tree); held != c.held_trees.end())
        if (const auto at = held->second.find(Key(key.begin(), key.end())); at != held->second.end())
            return std::optional<Bytes>(at->second);
    auto it = c.roots.find(std::string(tree));
    if (it == c.roots.end()) return std::optional<Bytes>();
    const PageRef root = it->second;
    return paged_tree_get(c, root, key);
}

namespace {

// Unlike cached_page, leaves the order of the cache alone, so asking does not refresh a page.
bool page_cached(const TsbContainer& c, const SegEntry& entry) {
    return std::any_of(c.page_cache.items.begin(), c.page_cache.items.end(),
                       [&](const PageCache::Item& i) { return i.offset == entry.offset; });
}

}  // namespace

// Goes breadth first over all the trees together. The visits of one tree on a level cover disjoint
// key ranges, so a level never has more visits than there are keys.
void paged_trees_prefetch(TsbContainer& c, std::vector<TreePrefetch> trees) {
    if (!c.storage) return;
    // A page of a level, its tree and the keys under it, keys[from, to).
    struct Visit {
        std::size_t tree;
        PageRef ref;
        std::size_t from, to;
    };
    std::vector<Visit> level;
    for (std::size_t t = 0; t < trees.size(); ++t) {
        std::vector<Key>& keys = trees[t].keys;
        // The walk below needs sorted keys to hand each child one contiguous range.
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return key_less(a, b); });
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        if (!keys.empty()) level.push_back({t, trees[t].root, 0, keys.size()});
    }
    for (std::size_t depth = 0; !level.empty() && depth < kMaxTreeDepth; ++depth) {
        for (const Visit& v : level)
            if (v.ref.kind == PageRef::Kind::Stored && !page_cached(c, v.ref.stored))
                c.storage->will_read(v.ref.stored.offset, v.ref.stored.frame_len);
        std::vector<Visit> next;
        std::vector<bool> at_leaves(trees.size(), false);
        for (const Visit& v : level) {
            if (at_leaves[v.tree]) continue;
            auto page = read_page(c, v.ref);
            if (!page) return;
            const Page& p = **page;
            // A tree is balanced: one leaf and its whole level is leaves, asked for above.
            if (p.children.empty()) {
                // Later visits of this tree on this level are skipped, so its other leaves are not
                // read here.
                at_leaves[v.tree] = true;
                continue;
            }
            const std::vector<Key>& keys = trees[v.tree].keys;
            std::size_t child = 0;
            // Keys and children both ascend, so the child index only moves forward and keys under
            // one child share a visit. With children "f" and "m" and keys "b", "d", "g", "p", the
            // first child gets [0, 2), the second [2, 3), and "p" ends the loop.
            for (std::size_t k = v.from; k < v.to;) {
                while (child < p.children.size() && key_less(p.children[child].key, keys[k])) ++child;
                if (child == p.children.size()) break;  // past the last key: no page holds them
                std::size_t end = k + 1;
                while (end < v.to && !key_less(p.children[child].key, keys[end])) ++end;
                next.push_back({v.tree, p.children[child].ref, k, end});
                k = end;
            }
        }
        // Removes visits queued for a tree before one of its leaves turned up on the same level.
        std::erase_if(next, [&](const Visit& v) { return at_leaves[v.tree]; });
        level = std::move(next);
    }
}

TsbResult<std::vector<KeyValue>> paged_tree_scan_named(TsbContainer& c, std::string_view tree, ByteView prefix,
                                                       const std::optional<Key>& start_after, std::size_t limit) {
    std::vector<KeyValue> stored;
    if (auto it = c.roots.find(std::string(tree)); it != c.roots.end()) {
        const PageRef root = it->second;
        // `limit` stored entries are enough for the merge: each one used up, even one replaced by
        // a held entry, accounts for one entry of the result.
        auto page = paged_tree_scan(c, root, prefix, start_after, limit);
        if (!page) return std::unexpected(page.error());
        stored = std::move(*page);
    }
    const auto held = c.held_trees.find(tree);
    if (held == c.held_trees.end()) return stored;
    // The first `limit` of both merged, a held entry over a stored one under its key.
    const auto& entries = held->second;
    // Starts at the later of the two bounds: strictly after start_after when that is not below the
    // prefix, else at the prefix itself.
    auto at = start_after && !key_less(*start_after, prefix) ? entries.upper_bound(*start_after)
                                                             : entries.lower_bound(Key(prefix.begin(), prefix.end()));
    std::vector<KeyValue> out;
    std::size_t i = 0;
    while (out.size() < limit) {
        const bool more_held = at != entries.end() && starts_with(at->first, prefix);
        const bool more_stored = i < stored.size();
        if (!more_held && !more_stored) break;
        // Takes the held entry when its key is less or equal. With stored "a", "c" and held "a",
        // "b", the result is held "a", held "b", stored "c".
        if (more_held && (!more_stored || !key_less(stored[i].first, at->first))) {
            // Steps over the stored entry under the same key, which would otherwise come out as a
            // duplicate.
            if (more_stored && stored[i].first == at->first) ++i;
            out.emplace_back(at->first, at->second);
            ++at;
        } else {
            out.push_back(std::move(stored[i++]));
        }
    }
    return out;
}

// The leading bytes alone choose the decoder, and a failed decode is not retried as the other
// form. JSON must start with its bracket at byte 0: leading white space or a bare number gives
// none, as does empty input.
std::optional<velqa::base::Json> decode_stored_value(ByteView bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xC5 && bytes[1] == 0x01) {
        auto v = tbv_decode(bytes);
        if (!v) return std::nullopt;
        return std::move(*v);
    }
    if (!bytes.empty() && (bytes[0] == '[' || bytes[0] == '{')) {
        auto v = velqa::base::parse_json(text_of(bytes));
        if (!v) return std::nullopt;
        return std::move(*v);
    }
    return std::nullopt;
}

}  // namespace velqa::tsb
