// The paged trees: named ordered maps of byte keys to byte values, each a balanced tree of
// pages whose root the roots map holds. Reads go through the container's page cache;
// writes are copy-on-write into dirty pages, written children first by a flush (the commit,
// or early above 64 MiB of dirty pages). Only containers of format version 3 are written.
//
// A container and its trees are used by one thread at a time; even a lookup changes the
// cache. Values come back as their bytes, large values joined from their chunks.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/page.hpp"

#include "velqa-base/json.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::tsb {

using KeyValue = std::pair<Key, Bytes>;

inline constexpr std::size_t kMaxTreeDepth = 32;
inline constexpr std::uint64_t kInlineValueMax = 65'536;
inline constexpr std::uint64_t kValueChunkBytes = 1'048'576;
inline constexpr std::uint64_t kDirtyFlushBytes = 67'108'864;

// --- reading ---------------------------------------------------------------------------

TsbResult<SharedPage> read_page(TsbContainer& c, const PageRef& ref);
// read_page's steps apart, so that pages can be decoded on other threads: the cached page
// (its place in the cache refreshed) or null; a page from its frame's bytes, touching no
// container state; a decoded page into the cache.
SharedPage cached_page(TsbContainer& c, const SegEntry& entry);
TsbResult<Page> decode_page_frame(const TsbContainer& c, const SegEntry& entry, ByteView frame);
SharedPage cache_page(TsbContainer& c, const SegEntry& entry, Page page);
TsbResult<Bytes> read_large_value(TsbContainer& c, const PageValue& value);
TsbResult<std::optional<Bytes>> paged_tree_get(TsbContainer& c, const PageRef& root, ByteView key);
// Entries beginning with `prefix` and greater than `start_after`, in key order, at most
// `limit` (1..1000) of them.
TsbResult<std::vector<KeyValue>> paged_tree_scan(TsbContainer& c, const PageRef& root, ByteView prefix,
                                                 const std::optional<Key>& start_after, std::size_t limit);
// The same scan, stopping early (after at least one entry) once the values returned add up
// to `max_bytes`: copies of trees with large values then hold a bounded amount at a time.
TsbResult<std::vector<KeyValue>> paged_tree_scan_bounded(TsbContainer& c, const PageRef& root, ByteView prefix,
                                                         const std::optional<Key>& start_after, std::size_t limit,
                                                         std::uint64_t max_bytes);
// The named reads see a tree's held entries (TsbContainer::held_trees) over its stored ones.
TsbResult<std::optional<Bytes>> paged_tree_get_named(TsbContainer& c, std::string_view tree, ByteView key);
TsbResult<std::vector<KeyValue>> paged_tree_scan_named(TsbContainer& c, std::string_view tree, ByteView prefix,
                                                       const std::optional<Key>& start_after, std::size_t limit);
// Asks the store at once for the pages that lookups of these keys in these trees will read,
// a level at a time, each level of all the trees asked for before any is read: the inner pages
// are read (they show the next level), the leaves only asked for, so the lookups after it wait
// for the disk about once a level instead of once a key. Pages already in the cache are not
// asked for. A hint: it changes no answer, and a failed read only ends it early.
struct TreePrefetch {
    PageRef root;
    std::vector<Key> keys;
};
void paged_trees_prefetch(TsbContainer& c, std::vector<TreePrefetch> trees);
// A TBV blob or a JSON text ("[" or "{" first); none for anything else or a bad value.
std::optional<velqa::base::Json> decode_stored_value(ByteView bytes);

// --- dirty pages and page writing -------------------------------------------------------

// Keeps a changed page; returns (its last key, Dirty id).
PageChild store_dirty_page(TsbContainer& c, Page page);
// An owned copy to change. A dirty page stays in the table, marked to leave it once the
// change is in place (finish_dirty_edit).
TsbResult<Page> take_page_for_edit(TsbContainer& c, const PageRef& ref);
// Ends a change made with the two calls above: on success the pages it replaced leave the
// table; on failure the pages it made do, and the table is as before the change.
void finish_dirty_edit(TsbContainer& c, bool succeeded);
void discard_dirty_subtree(TsbContainer& c, const PageRef& ref);
TsbResult<PageChild> write_page(TsbContainer& c, Page page);
// Writes leaf pages in order, as write_page would one by one, compressing them on a few threads.
TsbResult<std::vector<PageChild>> write_leaf_pages(TsbContainer& c, std::vector<Page> leaves);
TsbResult<std::vector<SegEntry>> collect_value_refs(ByteView bytes);
// Writes every dirty page under `ref` (children first). The pages leave the table only
// when the caller has put the returned reference in place (finish_dirty_edit(c, true)).
TsbResult<SegEntry> write_dirty_subtree(TsbContainer& c, const PageRef& ref);
TsbStatus flush_dirty_pages(TsbContainer& c);

// --- tree writes -------------------------------------------------------------------------

TsbStatus paged_tree_put(TsbContainer& c, std::string_view tree, ByteView key, ByteView value);
// A batch of at least kBulkBuildPairs into a tree that does not exist yet is written at once
// as the new tree's pages (a bulk build) instead of as dirty pages for the commit.
inline constexpr std::size_t kBulkBuildPairs = 1024;
TsbStatus paged_tree_put_batch(TsbContainer& c, std::string_view tree, std::vector<KeyValue> pairs);
void remove_tree(TsbContainer& c, std::string_view tree);
// Whether the tree is stored or held.
bool has_named_tree(const TsbContainer& c, std::string_view tree);

// --- held trees ---------------------------------------------------------------------------

// From now on the named puts into `tree` are held in memory (a tree held already stays so).
void hold_tree(TsbContainer& c, std::string_view tree);
// Puts every held tree's entries into the tree in one sorted batch and ends the holds; a
// tree that fails is held no more either, its entries gone.
TsbStatus put_held_trees(TsbContainer& c);

// Building blocks for trees whose root lives elsewhere; a caller ends them with
// finish_dirty_edit. The two edits read every page they need first: they fail before
// changing anything, or change the tree with the dirty pages they replace gone at once.
TsbResult<std::vector<PageChild>> insert_into_page(TsbContainer& c, const PageRef& ref, ByteView key, ByteView value,
                                                   std::size_t depth);
TsbResult<std::vector<PageChild>> merge_batch_into_page(TsbContainer& c, const PageRef& ref,
                                                        std::span<const KeyValue> sorted, std::size_t depth);
std::vector<PageChild> build_parent_pages(TsbContainer& c, std::vector<PageChild> children);
std::vector<PageChild> split_leaf_entries(TsbContainer& c, std::vector<PageEntry> entries);

// --- bulk build -------------------------------------------------------------------------

// Writes a new tree from keys in strictly increasing order straight into frames. Holds one
// leaf and at most 63 children per level. Not copyable: one build, one owner.
inline constexpr std::size_t kBulkLeafWindow = 256;

// A leaf's frame payload made ready away from the container, on any thread (value tags set,
// payload compressed), with the plain payload it came from: a writer takes it only for a page
// that encodes to the same bytes.
struct PackedLeaf {
    Bytes plain;
    PackedPayload packed;
    std::uint64_t reachable = 0;
    Key last_key;
    std::size_t entries = 0;
};
// Fails for a page that is no leaf or whose values need chunks.
TsbResult<PackedLeaf> pack_leaf_page(Page page);
// Packs each leaf as pack_leaf_page does, on a few threads; touches no container.
std::vector<TsbResult<PackedLeaf>> pack_leaf_pages(std::vector<Page> leaves);
// Whether a bulk leaf holding `entries` items of `bytes` takes an item of `size` more.
bool bulk_leaf_takes(std::size_t entries, std::uint64_t bytes, std::uint64_t size);
// Appends a leaf from its packed form when `ahead` is that page's, else as write_page does.
TsbResult<PageChild> write_leaf_packed_ahead(TsbContainer& c, Page page, PackedLeaf* ahead);
// Appends a leaf from its packed form alone, for a writer that packed it from the very entries
// it would write; its payload is taken.
TsbResult<PageChild> write_packed_leaf(TsbContainer& c, PackedLeaf& leaf);

struct BulkTreeBuilder {
    Page leaf;
    std::uint64_t leaf_bytes = 0;
    // Full leaves held back to be compressed together (write_leaf_pages), up to this many;
    // 0 writes each at once (a small tree).
    std::size_t leaf_window = 0;
    std::vector<Page> waiting;
    // Leaves packed ahead, in the order this build writes them (leaf_window 0 only).
    std::span<PackedLeaf> packed_ahead;
    std::vector<std::vector<PageChild>> levels;
    std::optional<Key> last_key;

    BulkTreeBuilder() = default;
    BulkTreeBuilder(const BulkTreeBuilder&) = delete;
    BulkTreeBuilder& operator=(const BulkTreeBuilder&) = delete;
    BulkTreeBuilder(BulkTreeBuilder&&) = default;
    BulkTreeBuilder& operator=(BulkTreeBuilder&&) = default;
};

TsbStatus bulk_tree_push(BulkTreeBuilder& b, TsbContainer& c, ByteView key, ByteView value);
// A whole leaf packed from the next keys in order (write_packed_leaf), with no leaf open.
TsbStatus bulk_tree_push_packed(BulkTreeBuilder& b, TsbContainer& c, PackedLeaf& leaf);
// The root, or none when nothing was pushed.
TsbResult<std::optional<SegEntry>> bulk_tree_finish(BulkTreeBuilder& b, TsbContainer& c);

// A bulk build's leaves cut and packed away from the container, on any thread: the pairs,
// pushed in key order, are cut into leaves where bulk_tree_push cuts them, and the leaves
// packed a window at a time, for bulk_tree_push_packed to write as the build would have.
struct BulkLeafPacker {
    Page leaf;
    std::uint64_t leaf_bytes = 0;
    std::vector<Page> waiting;
    std::optional<Key> last_key;
    std::vector<PackedLeaf> packed;
};
TsbStatus bulk_leaf_pack_push(BulkLeafPacker& p, ByteView key, ByteView value);
TsbResult<std::vector<PackedLeaf>> bulk_leaf_pack_finish(BulkLeafPacker& p);
// The packer's leaves, in order, with no leaf open: written a window at a time, the pages
// above them after each window, as a build with leaf_window kBulkLeafWindow writes its own.
TsbStatus bulk_tree_push_packed_leaves(BulkTreeBuilder& b, TsbContainer& c, std::span<PackedLeaf> leaves);

}  // namespace velqa::tsb
