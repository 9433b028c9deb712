/*
 * Edits the paged trees of a container in memory and writes them out as frames. A put runs in two
 * passes, first pinning the pages on its path, then rewriting them from the leaves up into new
 * pages in the dirty table; the result is stacked under parents until one root is left. The dirty
 * table's fresh and retired lists tell finish_dirty_edit what to drop when a change succeeds or
 * fails, so each change must be closed before the next begins. A flush then appends dirty trees,
 * children before parents, and points their roots at the stored frames. Leaves may be encoded and
 * compressed on helper threads, while appends and table changes stay on the calling thread.
 */
#include "velqa-tsb/paged.hpp"

#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/page_format.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <sched.h>

namespace velqa::tsb {

using velqa::base::Json;

namespace {

constexpr const char* kPagedNeedsV3 = "thư viện v2 phải migrate sang v3 trước khi ghi";

// Removes a page and takes its estimated size off the running total. An id that is not in the
// table is ignored, so naming one twice does no harm. The subtraction stops at 0 because the total
// is unsigned and would wrap.
void drop_dirty(TsbContainer& c, std::uint64_t id) {
    auto it = c.dirty.pages.find(id);
    if (it == c.dirty.pages.end()) return;
    const std::uint64_t est = page_size_estimate(*it->second);
    c.dirty.bytes = c.dirty.bytes > est ? c.dirty.bytes - est : 0;
    c.dirty.pages.erase(it);
}

// Bytes a reference accounts for. Frames written here keep in aux_a their own length plus what
// lies beneath them; frame_len is the floor for an entry with a smaller aux_a. Length 100 with
// aux_a 0 gives 100, with aux_a 340 it gives 340.
std::uint64_t reach(const SegEntry& e) { return std::max(e.frame_len, e.aux_a); }

// Collects references from an object's two reference members and then, by recursion, from the
// array under "$tsb_value". Other members are not searched, and a value that is not an object
// simply has none. On failure `out` may be partly filled.
TsbStatus walk_refs(const Json& v, std::vector<SegEntry>& out) {
    const auto* obj = v.if_object();
    if (obj == nullptr) return {};
    for (const char* member : {"$tsb_page", "$tsb_blob"}) {
        auto it = obj->find(member);
        if (it == obj->end()) continue;
        auto e = decode_seg_entry_json(it->second);
        // A malformed reference stops the walk: skipping it would leave its bytes out of the sums
        // built from these entries.
        if (!e) return std::unexpected(e.error());
        out.push_back(*e);
    }
    auto it = obj->find("$tsb_value");
    if (it != obj->end())
        if (const auto* arr = it->second.if_array())
            for (const auto& el : *arr)
                if (auto r = walk_refs(el, out); !r) return r;
    return {};
}

// A value of exactly the limit passes. The puts call this before they touch a held tree or a page,
// so a refusal changes nothing.
TsbStatus check_value_size(std::size_t n) {
    if (n > page_format::kMaxLargeValue) return std::unexpected(TsbError::limit("large value"));
    return {};
}

// Puts `children` in place of the tree's root and ends the change.
TsbStatus install_root(TsbContainer& c, const std::string& name, TsbResult<std::vector<PageChild>> children) {
    while (children && children->size() > 1) children = build_parent_pages(c, std::move(*children));
    // The root entry has not been touched yet, so dropping the fresh pages is enough to undo the
    // change.
    if (!children) {
        finish_dirty_edit(c, false);
        return std::unexpected(children.error());
    }
    // A tree left without pages loses its entry in roots instead of keeping an empty reference.
    if (children->size() == 1 && children->front().ref.kind != PageRef::Kind::Empty)
        c.roots[name] = children->front().ref;
    else
        c.roots.erase(name);
    // This has to come before the flush: the flush uses the same fresh and retired lists, and the
    // size compared with the bound should no longer include replaced pages.
    finish_dirty_edit(c, true);
    if (c.dirty.bytes > kDirtyFlushBytes) return flush_dirty_pages(c);
    return {};
}

}  // namespace

// Files a page under a new id, adds its size to the total and lists it as fresh, so that a failed
// change can drop it. The returned child carries the page's last key, by which route_pairs later
// steers pairs.
PageChild store_dirty_page(TsbContainer& c, Page page) {
    // Read before the page is moved into the table; a page with no last key gets an empty one.
    Key key = page_last_key(page).value_or(Key{});
    const std::uint64_t id = c.dirty.next_id++;
    c.dirty.bytes += page_size_estimate(page);
    if (auto old = c.dirty.pages.find(id); old != c.dirty.pages.end()) drop_dirty(c, id);
    c.dirty.pages[id] = std::make_shared<Page>(std::move(page));
    c.dirty.fresh.push_back(id);
    return PageChild{std::move(key), PageRef::of_dirty(id)};
}

// Gives the caller a page of its own to change. A dirty page is copied and its id only marked as
// retired: the original stays in the table until finish_dirty_edit, so a failed change can fall
// back on it.
TsbResult<Page> take_page_for_edit(TsbContainer& c, const PageRef& ref) {
    if (ref.kind == PageRef::Kind::Empty) return Page{};
    if (ref.kind == PageRef::Kind::Dirty) {
        auto it = c.dirty.pages.find(ref.dirty_id);
        if (it == c.dirty.pages.end()) return std::unexpected(TsbError::bad_schema("trang bẩn mất"));
        c.dirty.retired.push_back(ref.dirty_id);
        return *it->second;
    }
    auto page = read_page(c, ref);
    if (!page) return std::unexpected(page.error());
    return **page;
}

// Closes a change. If it retired page 7 and made pages 12 and 13, success drops 7 and failure
// drops 12 and 13. Both lists are emptied either way, or the next change would drop pages
// belonging to this one.
void finish_dirty_edit(TsbContainer& c, bool succeeded) {
    for (std::uint64_t id : succeeded ? c.dirty.retired : c.dirty.fresh) drop_dirty(c, id);
    c.dirty.fresh.clear();
    c.dirty.retired.clear();
}

// Drops a dirty page and the dirty pages below it, using a list of ids still to visit instead of
// recursion. Stored children are not followed, since write_page refuses a parent whose children
// are not stored and so nothing dirty lies below them.
void discard_dirty_subtree(TsbContainer& c, const PageRef& ref) {
    if (ref.kind != PageRef::Kind::Dirty) return;
    std::vector<std::uint64_t> todo{ref.dirty_id};
    while (!todo.empty()) {
        const std::uint64_t id = todo.back();
        todo.pop_back();
        auto it = c.dirty.pages.find(id);
        if (it == c.dirty.pages.end()) continue;
        // The children are noted first, because drop_dirty removes the page that lists them and
        // makes `it` invalid.
        for (const auto& ch : it->second->children)
            if (ch.ref.kind == PageRef::Kind::Dirty) todo.push_back(ch.ref.dirty_id);
        drop_dirty(c, id);
    }
}

// Finds the frames a stored value refers to. Very short values and those may_hold_refs rules out
// are not decoded at all.
TsbResult<std::vector<SegEntry>> collect_value_refs(ByteView bytes) {
    std::vector<SegEntry> out;
    if (bytes.size() <= 4 || !may_hold_refs(bytes)) return out;
    auto v = decode_stored_value(bytes);
    // Bytes that do not decode count as a value without references, not as an error; only a bad
    // reference inside a decoded value fails.
    if (!v) return out;
    if (auto r = walk_refs(*v, out); !r) return std::unexpected(r.error());
    return out;
}

namespace {

// Tells whether a page still has an inline value above the bound; one of exactly kInlineValueMax
// stays inline. Chunking appends frames to the container, so a page for which this is true cannot
// be prepared on a helper thread. The test must agree with the one in chunk_long_values.
bool needs_chunks(const Page& page) {
    return std::any_of(page.entries.begin(), page.entries.end(), [](const PageEntry& e) {
        return e.value.kind == PageValue::Kind::Inline && e.value.bytes.size() > kInlineValueMax;
    });
}

// Moves inline values above the inline bound into chunk frames.
TsbStatus chunk_long_values(TsbContainer& c, Page& page) {
    for (auto& e : page.entries) {
        PageValue& v = e.value;
        if (v.kind != PageValue::Kind::Inline || v.bytes.size() <= kInlineValueMax) continue;
        // References are read while the value is still whole, before it is cut at byte positions
        // that take no notice of its structure.
        auto refs = collect_value_refs(v.bytes);
        if (!refs) return std::unexpected(refs.error());
        std::uint64_t r = 0;
        for (const auto& ref : *refs) r += reach(ref);
        std::vector<SegEntry> chunks;
        // Each chunk takes kValueChunkBytes and the last one the rest: with a chunk size of 1000,
        // a value of 2500 bytes would become 1000, 1000 and 500.
        for (std::size_t at = 0; at < v.bytes.size(); at += kValueChunkBytes) {
            const std::size_t n = std::min<std::size_t>(kValueChunkBytes, v.bytes.size() - at);
            auto ce = append_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk),
                                   ByteView(v.bytes).subspan(at, n));
            if (!ce) return std::unexpected(ce.error());
            // What the value refers to is charged to the first chunk alone, so that a sum over the
            // chunks counts it once. Chunk frames of 100 and 60 bytes with references reaching 500
            // get 600 and 60.
            ce->aux_a = ce->frame_len + (chunks.empty() ? r : 0);
            chunks.push_back(*ce);
        }
        v = PageValue::of_large(v.bytes.size(), std::move(chunks));
    }
    return {};
}

// The CPUs this process may run on (a taskset or a container may allow fewer than the
// machine has).
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    // This count may be 0 when it is not known; run_on_helpers raises it to 1.
    return std::thread::hardware_concurrency();
}

// Runs work(i) for every i below n on up to four threads, this one among them. The
// container is single-threaded: `work` may touch only what index i owns.
template <class Work>
void run_on_helpers(std::size_t n, const Work& work) {
    // Each fetch_add hands out a different index, so no two threads work on the same one. Relaxed
    // order is enough for that, and joining the helpers makes their results visible to the caller.
    std::atomic<std::size_t> cursor{0};
    auto loop = [&] {
        for (std::size_t i; (i = cursor.fetch_add(1, std::memory_order_relaxed)) < n;) work(i);
    };
    const unsigned threads = std::clamp(usable_cpus(), 1u, 4u);
    // Declared after `cursor` and `loop`, so it is destroyed first: the jthread destructors join,
    // and the function returns only once the helpers have stopped using both.
    std::vector<std::jthread> helpers;
    try {
        // Counting starts at 1 because the calling thread works too. With 8 usable CPUs and n = 3
        // the limit is 4 threads, but only two helpers start.
        for (unsigned t = 1; t < threads && t < n; ++t) helpers.emplace_back(loop);
    } catch (const std::system_error&) {
        // No thread to be had: the rest is done here.
    }
    loop();
}

// Sets the value tags of a page whose values all fit inline or are already chunked, and
// adds up what the values' references reach.
TsbResult<std::uint64_t> tag_values(Page& page) {
    // Must run before encode_page on the same page, so that the encoding sees the tags. It changes
    // nothing but holds_refs, and the sum leaves out the page's own frame, whose length is not
    // known yet.
    std::uint64_t reachable = 0;
    for (auto& e : page.entries) {
        PageValue& v = e.value;
        if (v.kind == PageValue::Kind::Inline) {
            auto refs = collect_value_refs(v.bytes);
            if (!refs) return std::unexpected(refs.error());
            v.holds_refs = !refs->empty();
            for (const auto& ref : *refs) reachable += reach(ref);
        } else {
            // The first chunk's reach already includes what the whole value refers to, so the
            // value need not be decoded again.
            for (const auto& ch : v.chunks) reachable += reach(ch);
        }
    }
    return reachable;
}

// A dirty leaf made ready for its frame on another thread: tags set, payload compressed.
struct PreparedLeaf {
    PackedPayload packed;
    // What the leaf's values reach, without the leaf's own frame; append_page adds that length
    // once the frame exists.
    std::uint64_t reachable = 0;
};

// Appends a page whose children are all stored and whose values all fit inline or are
// already chunked. Only the value tags change in `page`, so a dirty page can be written
// where it lies. A prepared leaf has had that done already.
TsbResult<PageChild> append_page(TsbContainer& c, Page& page, PreparedLeaf* prepared = nullptr) {
    auto key = page_last_key(page);
    if (!key) return std::unexpected(TsbError::bad_schema("empty page"));
    TsbResult<SegEntry> entry = SegEntry{};
    std::uint64_t reachable = 0;
    if (prepared != nullptr) {
        reachable = prepared->reachable;
        // The payload is moved out, so a prepared leaf can be appended only once.
        entry = append_packed_frame(c, static_cast<std::uint8_t>(FrameKind::Page), std::move(prepared->packed));
    } else {
        // Reads the stored entry without looking at the reference's kind, which is why write_page
        // checks the children first.
        for (const auto& ch : page.children) reachable += reach(ch.ref.stored);
        auto tagged = tag_values(page);
        if (!tagged) return std::unexpected(tagged.error());
        reachable += *tagged;
        entry = append_frame(c, static_cast<std::uint8_t>(FrameKind::Page), encode_page(page));
    }
    if (!entry) return std::unexpected(entry.error());
    // The frame's length is known only after the append. A frame of 200 bytes above children
    // reaching 1000 and 500 gets 1700, and its parent adds that figure in turn.
    entry->aux_a = entry->frame_len + reachable;
    return PageChild{std::move(*key), PageRef::of_stored(*entry)};
}

// The dirty leaves of a flush, in the order the writer meets them, prepared a window at a
// time on a few threads: compressing pages is most of a flush's work, and the frames come
// out the same as when written one by one.
class LeafPreparer {
public:
    // Bounds how many compressed leaves wait in memory at once: 5000 leaves are prepared as 2048,
    // 2048 and 904.
    static constexpr std::size_t kWindow = 2048;
    // A flush with fewer leaves than this prepares none of them; the writer encodes and compresses
    // each as it comes.
    static constexpr std::size_t kMinParallel = 64;

    // Lists the leaves of the named trees up front. `names` must be in the order in which the
    // trees will be written.
    LeafPreparer(TsbContainer& c, const std::vector<std::string>& names) : c_(c) {
        for (const auto& name : names) collect(c.roots.at(name));
    }

    // The prepared form of dirty leaf `id`, or none when it was not prepared (then the
    // writer does the work itself).
    PreparedLeaf* take(std::uint64_t id) {
        if (order_.size() < kMinParallel) return nullptr;
        // A new window starts when the writer reaches the first leaf not yet prepared. This
        // depends on collect and the writer both walking children from first to last; a leaf out
        // of that order gets no prepared form and is written the slow way.
        if (next_ < order_.size() && ready_.find(id) == ready_.end() && order_[next_].first == id) prepare_window();
        auto it = ready_.find(id);
        return it == ready_.end() || !it->second ? nullptr : &*it->second;
    }
    // Frees the compressed payload. It may be called only after the append, since take returns a
    // pointer into this map.
    void done(std::uint64_t id) { ready_.erase(id); }

private:
    void collect(const PageRef& ref) {
        if (ref.kind != PageRef::Kind::Dirty) return;
        auto it = c_.dirty.pages.find(ref.dirty_id);
        if (it == c_.dirty.pages.end()) return;
        const std::shared_ptr<Page>& page = it->second;
        if (page->is_leaf()) {
            // Leaves that need chunks are left out because the writer sends them through
            // write_page and never asks take for them. Listing one would stop `next_` at an id
            // that is never requested.
            if (!needs_chunks(*page)) order_.emplace_back(ref.dirty_id, page);
            return;
        }
        for (const auto& ch : page->children) collect(ch.ref);
    }

    void prepare_window() {
        const std::size_t end = std::min(order_.size(), next_ + kWindow);
        std::vector<std::optional<PreparedLeaf>> out(end - next_);
        // Index i touches only its own page and its own slot in `out`, as run_on_helpers demands.
        run_on_helpers(out.size(), [&](std::size_t i) {
            Page& page = *order_[next_ + i].second;
            auto reachable = tag_values(page);
            if (!reachable) return;  // the writer meets the error itself
            auto packed = pack_frame_payload(encode_page(page));
            if (!packed) return;
            out[i] = PreparedLeaf{std::move(*packed), *reachable};
        });
        // The map is filled only after the helpers have finished, since inserting from several
        // threads would race. A failed leaf goes in as an empty optional, so take returns null and
        // the writer repeats the work and reports the error.
        for (std::size_t i = 0; i < out.size(); ++i) ready_.emplace(order_[next_ + i].first, std::move(out[i]));
        next_ = end;
    }

    TsbContainer& c_;
    // Holding the pages by shared pointer keeps them alive for the helpers whatever happens to the
    // table.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Page>>> order_;
    // Index of the first leaf not yet prepared.
    std::size_t next_ = 0;
    std::unordered_map<std::uint64_t, std::optional<PreparedLeaf>> ready_;
};

// Returns the stored entry for a subtree, writing its dirty pages depth first so that a parent
// meets only stored children. A stored reference is returned as it is, and an empty one ends in
// the "empty page" error. Pages written are only marked retired: the caller must end the change.
TsbResult<SegEntry> write_dirty_subtree_with(TsbContainer& c, const PageRef& ref, LeafPreparer* preparer) {
    if (ref.is_stored()) return ref.stored;
    if (ref.kind == PageRef::Kind::Dirty) {
        // A leaf needing no chunks is written from the table without a copy; it stays
        // there, unchanged but for its value tags, until the caller ends the change.
        auto it = c.dirty.pages.find(ref.dirty_id);
        if (it != c.dirty.pages.end() && it->second->is_leaf() && !needs_chunks(*it->second)) {
            // A second owner, so the page outlives changes to the table during the write.
            const std::shared_ptr<Page> page = it->second;
            c.dirty.retired.push_back(ref.dirty_id);
            PreparedLeaf* prepared = preparer != nullptr ? preparer->take(ref.dirty_id) : nullptr;
            auto w = append_page(c, *page, prepared);
            if (preparer != nullptr) preparer->done(ref.dirty_id);
            if (!w) return std::unexpected(w.error());
            return w->ref.stored;
        }
    }
    auto page = take_page_for_edit(c, ref);
    if (!page) return std::unexpected(page.error());
    // The new references go into the copy made by take_page_for_edit. If a later child fails, the
    // page in the table still names its dirty children and the subtree can be written again.
    for (auto& ch : page->children) {
        if (ch.ref.is_stored()) continue;
        auto e = write_dirty_subtree_with(c, ch.ref, preparer);
        if (!e) return std::unexpected(e.error());
        ch.ref = PageRef::of_stored(*e);
    }
    auto w = write_page(c, std::move(*page));
    if (!w) return std::unexpected(w.error());
    return w->ref.stored;
}

}  // namespace

TsbResult<PageChild> write_page(TsbContainer& c, Page page) {
    // Both checks come before chunk_long_values, so a page refused here has appended no chunk
    // frames.
    if (!page_last_key(page)) return std::unexpected(TsbError::bad_schema("empty page"));
    for (const auto& ch : page.children)
        if (!ch.ref.is_stored()) return std::unexpected(TsbError::bad_schema("ghi trang cha trước trang con"));
    if (auto r = chunk_long_values(c, page); !r) return std::unexpected(r.error());
    return append_page(c, page);
}

// Does the costly part of writing a leaf without the container, so it can run on a helper thread.
// A leaf with values to be chunked, a parent page or a page without a last key is refused.
TsbResult<PackedLeaf> pack_leaf_page(Page page) {
    if (!page.is_leaf() || needs_chunks(page) || !page_last_key(page))
        return std::unexpected(TsbError::bad_schema("leaf to pack"));
    auto reachable = tag_values(page);
    if (!reachable) return std::unexpected(reachable.error());
    PackedLeaf out;
    // The uncompressed form is kept so that write_leaf_packed_ahead can tell whether the leaf has
    // changed since.
    out.plain = encode_page(page);
    auto packed = pack_frame_payload(out.plain);
    if (!packed) return std::unexpected(packed.error());
    out.packed = std::move(*packed);
    out.reachable = *reachable;
    out.last_key = *page_last_key(page);
    out.entries = page.entries.size();
    return out;
}

// Writes a leaf using a payload compressed earlier, if there is one and it still fits the page;
// otherwise the page takes the ordinary route through write_page.
TsbResult<PageChild> write_leaf_packed_ahead(TsbContainer& c, Page page, PackedLeaf* ahead) {
    if (ahead == nullptr || !page.is_leaf() || needs_chunks(page)) return write_page(c, std::move(page));
    auto reachable = tag_values(page);
    if (!reachable) return std::unexpected(reachable.error());
    // The payload is used only when the page encodes to exactly the bytes it was made from. One
    // changed value means compressing again, at the cost of having encoded the page for the
    // comparison.
    if (*reachable != ahead->reachable || encode_page(page) != ahead->plain) return write_page(c, std::move(page));
    // Empties `ahead->packed`, so the caller must not offer the same packed leaf again.
    PreparedLeaf prepared{std::move(ahead->packed), ahead->reachable};
    return append_page(c, page, &prepared);
}

// Appends a packed leaf without its page at hand: the last key, entry count and reach come from
// pack_leaf_page. The payload is moved out of `leaf`, which can therefore be written only once.
TsbResult<PageChild> write_packed_leaf(TsbContainer& c, PackedLeaf& leaf) {
    if (leaf.entries == 0) return std::unexpected(TsbError::bad_schema("empty page"));
    auto entry = append_packed_frame(c, static_cast<std::uint8_t>(FrameKind::Page), std::move(leaf.packed));
    if (!entry) return std::unexpected(entry.error());
    entry->aux_a = entry->frame_len + leaf.reachable;
    return PageChild{leaf.last_key, PageRef::of_stored(*entry)};
}

std::vector<TsbResult<PackedLeaf>> pack_leaf_pages(std::vector<Page> leaves) {
    // Each slot starts as an error because a result needs some value; the helper owning that index
    // replaces it. Results keep the order of `leaves`, and one failed leaf does not affect the
    // others.
    std::vector<TsbResult<PackedLeaf>> out(leaves.size(), std::unexpected(TsbError::bad_schema("leaf to pack")));
    run_on_helpers(leaves.size(), [&](std::size_t i) { out[i] = pack_leaf_page(std::move(leaves[i])); });
    return out;
}

TsbResult<std::vector<PageChild>> write_leaf_pages(TsbContainer& c, std::vector<Page> leaves) {
    // Compressed on a few threads (their frames the same as written one by one), then
    // appended in order; a leaf whose values need chunks is written the usual way.
    std::vector<std::optional<PreparedLeaf>> prepared(leaves.size());
    // A lone leaf gains nothing from helpers and goes straight to write_page.
    if (leaves.size() >= 2)
        run_on_helpers(leaves.size(), [&](std::size_t i) {
            Page& page = leaves[i];
            // The slot stays empty for these pages, so the loop below hands them to write_page,
            // which chunks the values or reports the error.
            if (!page.is_leaf() || needs_chunks(page) || !page_last_key(page)) return;
            auto reachable = tag_values(page);
            if (!reachable) return;  // the writer meets the error itself
            auto packed = pack_frame_payload(encode_page(page));
            if (!packed) return;
            prepared[i] = PreparedLeaf{std::move(*packed), *reachable};
        });
    std::vector<PageChild> out;
    out.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        auto w = prepared[i] ? append_page(c, leaves[i], &*prepared[i]) : write_page(c, std::move(leaves[i]));
        if (!w) return std::unexpected(w.error());
        out.push_back(std::move(*w));
    }
    return out;
}

// Writes a single subtree, compressing its leaves one by one. It does not close the change: the
// written pages remain on the retired list until the caller runs finish_dirty_edit.
TsbResult<SegEntry> write_dirty_subtree(TsbContainer& c, const PageRef& ref) {
    return write_dirty_subtree_with(c, ref, nullptr);
}

TsbStatus flush_dirty_pages(TsbContainer& c) {
    // Only dirty roots need work, since a stored root has no dirty page beneath it.
    std::vector<std::string> names;
    for (const auto& [name, ref] : c.roots)
        if (ref.kind == PageRef::Kind::Dirty) names.push_back(name);
    LeafPreparer preparer(c, names);
    for (const auto& name : names) {
        auto e = write_dirty_subtree_with(c, c.roots.at(name), &preparer);
        if (!e) {
            finish_dirty_edit(c, false);  // the tree's pages stay for the next try
            return std::unexpected(e.error());
        }
        // The root moves to the stored frame before the dirty pages are dropped, and each tree is
        // closed by itself. If the third tree fails, the first two stay stored and the third keeps
        // its dirty root.
        c.roots[name] = PageRef::of_stored(*e);
        finish_dirty_edit(c, true);
    }
    // Starts the count afresh instead of relying on added and subtracted estimates to meet at 0.
    c.dirty.bytes = 0;
    return {};
}

// Builds one level of dirty parents over `children`, in order. Even a single child gets a parent,
// so install_root calls this only while there are several.
std::vector<PageChild> build_parent_pages(TsbContainer& c, std::vector<PageChild> children) {
    std::vector<PageChild> out;
    const std::size_t n = children.size();
    if (n == 0) return out;
    // Rounds up to the fewest parents that can hold the children, then spreads these evenly. If
    // kMaxItems were 64, 130 children would make 3 groups of 44, 44 and 42, not 64, 64 and 2.
    const std::size_t groups = n <= page_format::kMaxItems ? 1
                                                           : (n + page_format::kMaxItems - 1) / page_format::kMaxItems;
    const std::size_t per = (n + groups - 1) / groups;
    for (std::size_t at = 0; at < n; at += per) {
        Page p;
        const std::size_t end = std::min(n, at + per);
        p.children.assign(std::make_move_iterator(children.begin() + static_cast<std::ptrdiff_t>(at)),
                          std::make_move_iterator(children.begin() + static_cast<std::ptrdiff_t>(end)));
        out.push_back(store_dirty_page(c, std::move(p)));
    }
    return out;
}

std::vector<PageChild> split_leaf_entries(TsbContainer& c, std::vector<PageEntry> entries) {
    // Estimated room an entry takes: its key, its inline bytes or a flat 64 for a chunked value,
    // and 8 more.
    auto split_size = [](const PageEntry& e) -> std::uint64_t {
        return e.key.size() + (e.value.kind == PageValue::Kind::Inline ? e.value.bytes.size() : 64) + 8;
    };
    const std::uint64_t d = entries.size();
    std::uint64_t e = 0;
    for (const auto& en : entries) e += split_size(en);
    auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    // Aims at no more than 64 entries and about 16,384 bytes a page, with at least one page and no
    // more pages than entries. For 100 entries of 500 bytes, the count asks for 2 pages and the
    // 50,000 bytes for 4, so 4 it is: t = 25 entries and u = 12,500 bytes.
    const std::uint64_t pages = std::min(std::max<std::uint64_t>(d, 1),
                                         std::max({std::uint64_t{1}, ceil_div(d, 64), ceil_div(e, 16'384)}));
    const std::uint64_t t = ceil_div(d, pages);
    const std::uint64_t u = ceil_div(e, pages);
    // With a small share per page, a page past `u` may go on filling up to 8,192 bytes before it
    // is closed.
    const std::uint64_t cap = std::max<std::uint64_t>(u, 8'192);

    std::vector<PageChild> out;
    Page cur;
    std::uint64_t cur_bytes = 0;
    for (auto& en : entries) {
        const std::uint64_t n = split_size(en);
        // The page is closed before the entry is added, and never while empty, so an entry larger
        // than the cap still finds a place. An empty input yields no page at all, which makes
        // install_root drop the tree.
        if (!cur.entries.empty() && (cur.entries.size() >= page_format::kMaxItems || cur.entries.size() >= t ||
                                     (cur_bytes >= u && cur_bytes + n > cap))) {
            out.push_back(store_dirty_page(c, std::move(cur)));
            cur = Page{};
            cur_bytes = 0;
        }
        cur.entries.push_back(std::move(en));
        cur_bytes += n;
    }
    if (!cur.entries.empty()) out.push_back(store_dirty_page(c, std::move(cur)));
    return out;
}

namespace {

// A tree edit runs in two passes so that it either changes nothing or cannot fail: the
// first reads every page the edit will visit and keeps the stored ones here; the second
// rewrites them, moving dirty pages out of the table instead of copying them.
// Every stored page an edit pins is replaced by a dirty one, so pages read for it stay out
// of the cache and are moved into the rewrite; pages found in the cache are copied.
struct PinnedPage {
    SharedPage shared;            // from the cache
    std::shared_ptr<Page> owned;  // read for this edit alone
    bool met_twice = false;       // under two parents (a damaged tree): copied, never moved
    const Page& page() const { return owned ? *owned : *shared; }
};
using PinnedPages = std::unordered_map<std::uint64_t, PinnedPage>;

// For each child but the last, the end of the pairs going to it (keys up to its key);
// the last child takes the rest.
std::vector<std::size_t> route_pairs(const std::vector<PageChild>& children, std::span<const KeyValue> pairs) {
    // `ends[i]` is where child i's pairs stop and the next child's begin; equal neighbours mean a
    // child gets none. For children with last keys 10, 20, 30 and pairs 12 and 40 the result is 0,
    // 1, 2: nothing for the first, 12 for the second, 40 for the third. Pairs must be sorted and
    // `children` must not be empty.
    const std::size_t n = children.size();
    // Children after the last one to receive pairs keep this value, which gives them an empty
    // range.
    std::vector<std::size_t> ends(n, pairs.size());
    auto child_below = [](const PageChild& ch, const Key& k) { return ch.key < k; };
    auto pair_above = [](const Key& k, const KeyValue& p) { return k < p.first; };
    std::size_t ci = 0, p = 0;
    while (p < pairs.size() && ci < n) {
        // The search leaves out the last child, so a key above every child's key lands there
        // instead of past the end.
        const auto target = static_cast<std::size_t>(
            std::lower_bound(children.begin() + static_cast<std::ptrdiff_t>(ci), children.end() - 1, pairs[p].first,
                             child_below) -
            children.begin());
        for (; ci < target; ++ci) ends[ci] = p;
        const std::size_t q = target + 1 == n ? pairs.size()
                                              : static_cast<std::size_t>(
                                                    std::upper_bound(pairs.begin() + static_cast<std::ptrdiff_t>(p),
                                                                     pairs.end(), children[target].key, pair_above) -
                                                    pairs.begin());
        ends[target] = q;
        ci = target + 1;
        p = q;
    }
    return ends;
}

// A page the edit will visit, with the run of sorted pairs that belongs beneath it.
struct PinVisit {
    PageRef ref;
    std::span<const KeyValue> pairs;
};

// Pins the stored pages of one level not pinned yet: from the cache, else read here in
// order and, when there are many (a batch over a random-key tree reads a leaf for nearly
// every key), decoded on helpers.
TsbStatus pin_level(TsbContainer& c, const std::vector<PinVisit>& level, PinnedPages& pinned) {
    constexpr std::size_t kMinParallelReads = 16;
    std::vector<SegEntry> wanted;
    for (const auto& v : level) {
        if (!v.ref.is_stored()) continue;
        // A page met again must not be moved out in the second pass, or the later visit would find
        // it empty.
        if (auto it = pinned.find(v.ref.stored.offset); it != pinned.end()) {
            it->second.met_twice = true;
            continue;
        }
        if (SharedPage hit = cached_page(c, v.ref.stored)) {
            pinned.emplace(v.ref.stored.offset, PinnedPage{std::move(hit), nullptr});
            continue;
        }
        if (v.ref.stored.kind != static_cast<std::uint8_t>(FrameKind::Page))
            return std::unexpected(TsbError::bad_schema("page kind"));
        // The empty placeholder lets a repeat of the same offset within this level be noticed, so
        // the frame is read once.
        pinned.emplace(v.ref.stored.offset, PinnedPage{});  // filled below
        wanted.push_back(v.ref.stored);
    }
    std::vector<Bytes> frames;
    frames.reserve(wanted.size());
    // Reading uses the container and stays on this thread; only decoding goes to helpers.
    for (const auto& e : wanted) {
        auto bytes = read_frame_bytes(c, e.offset, e.frame_len);
        if (!bytes) return std::unexpected(bytes.error());
        frames.push_back(std::move(*bytes));
    }
    std::vector<std::optional<TsbResult<Page>>> pages(wanted.size());
    const TsbContainer& shared = c;
    auto decode = [&](std::size_t i) {
        pages[i] = decode_page_frame(shared, wanted[i], frames[i]);
        // Frees the raw frame as soon as its page exists, so both forms of a large batch are not
        // held to the end.
        frames[i] = Bytes();
    };
    if (wanted.size() < kMinParallelReads)
        for (std::size_t i = 0; i < wanted.size(); ++i) decode(i);
    else
        run_on_helpers(wanted.size(), decode);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!*pages[i]) return std::unexpected(pages[i]->error());
        pinned.at(wanted[i].offset).owned = std::make_shared<Page>(std::move(**pages[i]));
    }
    return {};
}

// Level by level, so that each level's reads can be decoded together.
TsbStatus pin_edit_pages(TsbContainer& c, const PageRef& root, std::span<const KeyValue> pairs, std::size_t depth,
                         const char* depth_error, PinnedPages& pinned) {
    std::vector<PinVisit> level{{root, pairs}};
    for (; !level.empty(); ++depth) {
        // Refuses a tree that is too deep, which also ends the walk if damaged references form a
        // loop.
        if (depth >= kMaxTreeDepth) return std::unexpected(TsbError::bad_schema(depth_error));
        if (auto r = pin_level(c, level, pinned); !r) return r;
        std::vector<PinVisit> next;
        for (const auto& v : level) {
            const Page* page = nullptr;
            if (v.ref.kind == PageRef::Kind::Empty) continue;
            // Dirty pages are not pinned, only checked to be present, so that take_pinned_page can
            // use its lookup without a test.
            if (v.ref.kind == PageRef::Kind::Dirty) {
                auto it = c.dirty.pages.find(v.ref.dirty_id);
                if (it == c.dirty.pages.end()) return std::unexpected(TsbError::bad_schema("trang bẩn mất"));
                page = it->second.get();
            } else {
                page = &pinned.at(v.ref.stored.offset).page();
            }
            if (page->is_leaf()) continue;
            const auto ends = route_pairs(page->children, v.pairs);
            std::size_t at = 0;
            for (std::size_t i = 0; i < ends.size(); ++i) {
                // A child without pairs is passed over, so subtrees the edit leaves alone are
                // never read.
                if (ends[i] == at) continue;
                next.push_back({page->children[i].ref, v.pairs.subspan(at, ends[i] - at)});
                at = ends[i];
            }
        }
        level = std::move(next);
    }
    return {};
}

// The page to rewrite; every page it may name was pinned, so nothing here fails.
Page take_pinned_page(TsbContainer& c, const PageRef& ref, PinnedPages& pinned) {
    if (ref.kind == PageRef::Kind::Empty) return Page{};
    if (ref.kind == PageRef::Kind::Stored) {
        PinnedPage& p = pinned.at(ref.stored.offset);
        // A page from the cache belongs to others as well, so it is copied; only one read for this
        // edit can be moved.
        if (!p.owned || p.met_twice) return p.page();
        Page out = std::move(*p.owned);
        p.owned = nullptr;
        return out;
    }
    // The page leaves the table at once and is not put on the retired list, so finish_dirty_edit
    // could not bring it back. That is why every check that can fail belongs in the first pass.
    auto it = c.dirty.pages.find(ref.dirty_id);
    std::shared_ptr<Page> held = std::move(it->second);
    // Measured before the page is moved from, while it still has its contents.
    const std::uint64_t est = page_size_estimate(*held);
    c.dirty.bytes = c.dirty.bytes > est ? c.dirty.bytes - est : 0;
    c.dirty.pages.erase(it);
    if (held.use_count() == 1) return std::move(*held);
    return *held;  // a reader still holds it
}

// Returns the pages that replace `ref`: several if it split, so a parent may gain children and
// split in turn. Keys and values are moved out of `pairs`, which the caller must not use
// afterwards.
std::vector<PageChild> rewrite_pinned(TsbContainer& c, const PageRef& ref, std::span<KeyValue> pairs,
                                      PinnedPages& pinned) {
    Page page = take_pinned_page(c, ref, pinned);
    if (!page.children.empty()) {
        const auto ends = route_pairs(page.children, pairs);
        std::vector<PageChild> out;
        out.reserve(page.children.size() + 1);
        std::size_t at = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            // No pairs for this child: its reference is carried over and the subtree below stays
            // as it is.
            if (ends[i] == at) {
                out.push_back(std::move(page.children[i]));
                continue;
            }
            auto sub = rewrite_pinned(c, page.children[i].ref, pairs.subspan(at, ends[i] - at), pinned);
            out.insert(out.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
            at = ends[i];
        }
        return build_parent_pages(c, std::move(out));
    }
    auto& en = page.entries;
    std::vector<PageEntry> merged;
    merged.reserve(en.size() + pairs.size());
    auto from = en.begin();
    // Merges two sorted runs, with `from` only moving forward. Entries a, c, e with pairs c, d
    // give a, the new c, d, e. Pairs must be in ascending order without repeats, since a repeated
    // key would be added twice.
    for (auto& [key, value] : pairs) {
        const auto at = std::lower_bound(from, en.end(), key,
                                         [](const PageEntry& e, const Key& k) { return e.key < k; });
        merged.insert(merged.end(), std::make_move_iterator(from), std::make_move_iterator(at));
        // Steps over the old entry when the key is equal, so the new value replaces it.
        from = at != en.end() && at->key == key ? std::next(at) : at;
        merged.push_back({std::move(key), PageValue::of_inline(std::move(value))});
    }
    merged.insert(merged.end(), std::make_move_iterator(from), std::make_move_iterator(en.end()));
    return split_leaf_entries(c, std::move(merged));
}

TsbResult<std::vector<PageChild>> edit_page(TsbContainer& c, const PageRef& ref, std::span<KeyValue> sorted,
                                            std::size_t depth, const char* depth_error) {
    PinnedPages pinned;
    // A failure here returns with the tree and the dirty table as they were; past this point pages
    // are taken apart.
    if (auto r = pin_edit_pages(c, ref, sorted, depth, depth_error, pinned); !r) return std::unexpected(r.error());
    return rewrite_pinned(c, ref, sorted, pinned);
}

}  // namespace

TsbResult<std::vector<PageChild>> insert_into_page(TsbContainer& c, const PageRef& ref, ByteView key, ByteView value,
                                                   std::size_t depth) {
    KeyValue pair{Key(key.begin(), key.end()), Bytes(value.begin(), value.end())};
    return edit_page(c, ref, std::span<KeyValue>(&pair, 1), depth, "page tree depth");
}

TsbResult<std::vector<PageChild>> merge_batch_into_page(TsbContainer& c, const PageRef& ref,
                                                        std::span<const KeyValue> pairs, std::size_t depth) {
    // A copy, because the rewrite moves keys and values out of its pairs and the caller's are
    // const. They must already be sorted by key with no repeats: nothing on this path sorts them.
    std::vector<KeyValue> own(pairs.begin(), pairs.end());
    return edit_page(c, ref, own, depth, "page depth");
}

TsbStatus paged_tree_put(TsbContainer& c, std::string_view tree, ByteView key, ByteView value) {
    if (c.store_version != 3) return std::unexpected(TsbError::bad_schema(kPagedNeedsV3));
    if (auto r = check_value_size(value.size()); !r) return r;
    // A held tree only gathers pairs in memory, the later value winning; its pages are left alone
    // until put_held_trees.
    if (auto held = c.held_trees.find(tree); held != c.held_trees.end()) {
        held->second.insert_or_assign(Key(key.begin(), key.end()), Bytes(value.begin(), value.end()));
        return {};
    }
    const std::string name(tree);
    auto it = c.roots.find(name);
    const PageRef root = it == c.roots.end() ? PageRef::empty() : it->second;
    return install_root(c, name, insert_into_page(c, root, key, value, 0));
}

TsbStatus paged_tree_put_batch(TsbContainer& c, std::string_view tree, std::vector<KeyValue> pairs) {
    if (c.store_version != 3) return std::unexpected(TsbError::bad_schema(kPagedNeedsV3));
    if (pairs.empty()) return {};
    // Every size is checked before a pair is stored, so one value over the limit refuses the whole
    // batch.
    for (const auto& p : pairs)
        if (auto r = check_value_size(p.second.size()); !r) return r;
    if (auto held = c.held_trees.find(tree); held != c.held_trees.end()) {
        for (auto& [k, v] : pairs) held->second.insert_or_assign(std::move(k), std::move(v));
        return {};
    }
    auto by_key = [](const KeyValue& a, const KeyValue& b) { return a.first < b.first; };
    // Both sorts keep pairs with equal keys in the order given, which the step below needs. The
    // insertion sort does so by swapping only when the key is strictly smaller.
    if (pairs.size() <= 20) {
        for (std::size_t i = 1; i < pairs.size(); ++i)
            for (std::size_t k = i; k > 0 && by_key(pairs[k], pairs[k - 1]); --k) std::swap(pairs[k], pairs[k - 1]);
    } else {
        std::stable_sort(pairs.begin(), pairs.end(), by_key);
    }
    std::vector<KeyValue> sorted;
    sorted.reserve(pairs.size());
    for (auto& p : pairs) {
        // The last value given for a key wins: (a,1), (b,2), (a,3) sorts to (a,1), (a,3), (b,2)
        // and ends as (a,3), (b,2).
        if (!sorted.empty() && sorted.back().first == p.first)
            sorted.back().second = std::move(p.second);
        else
            sorted.push_back(std::move(p));
    }
    const std::string name(tree);
    auto it = c.roots.find(name);
    // A large batch into a tree not yet made is written as its pages, in key order.
    if (it == c.roots.end() && sorted.size() >= kBulkBuildPairs) {
        // This route yields a stored root, so it bypasses install_root. The name enters roots only
        // after bulk_tree_finish succeeds; a failure leaves the tree absent.
        BulkTreeBuilder b;
        b.leaf_window = kBulkLeafWindow;
        for (const auto& [k, v] : sorted)
            if (auto r = bulk_tree_push(b, c, k, v); !r) return r;
        auto root = bulk_tree_finish(b, c);
        if (!root) return std::unexpected(root.error());
        if (*root) c.roots[name] = PageRef::of_stored(**root);
        return {};
    }
    const PageRef root = it == c.roots.end() ? PageRef::empty() : it->second;
    return install_root(c, name, edit_page(c, root, sorted, 0, "page depth"));
}

void remove_tree(TsbContainer& c, std::string_view tree) {
    // The tree loses its gathered pairs but stays held, so later puts still gather in memory.
    if (auto held = c.held_trees.find(tree); held != c.held_trees.end()) held->second.clear();
    auto it = c.roots.find(std::string(tree));
    if (it == c.roots.end()) return;
    // Copied because erasing the entry destroys the reference, which is still needed to find the
    // dirty pages.
    const PageRef ref = it->second;
    c.roots.erase(it);
    discard_dirty_subtree(c, ref);
}

// A held tree counts only once it has a pair, but a tree with a root counts even if its held pairs
// are empty.
bool has_named_tree(const TsbContainer& c, std::string_view tree) {
    if (const auto held = c.held_trees.find(tree); held != c.held_trees.end() && !held->second.empty()) return true;
    return c.roots.contains(std::string(tree));
}

// Holding a tree twice keeps the pairs already gathered, since try_emplace leaves an existing
// entry alone.
void hold_tree(TsbContainer& c, std::string_view tree) { c.held_trees.try_emplace(std::string(tree)); }

TsbStatus put_held_trees(TsbContainer& c) {
    TsbStatus s;
    while (!c.held_trees.empty()) {
        // The tree is taken out of held_trees first; otherwise paged_tree_put_batch would find it
        // still held and put the pairs straight back into memory.
        auto node = c.held_trees.extract(c.held_trees.begin());
        std::vector<KeyValue> pairs;
        pairs.reserve(node.mapped().size());
        for (auto& [k, v] : node.mapped()) pairs.emplace_back(k, std::move(v));
        node.mapped().clear();
        // Every tree is tried; the first failure is the answer.
        if (auto put = paged_tree_put_batch(c, node.key(), std::move(pairs)); !put && s) s = put;
    }
    return s;
}

}  // namespace velqa::tsb
