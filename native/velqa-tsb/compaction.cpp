/*
 * Copies trees entry by entry from one container to another and rewrites the references inside
 * their values. A scan feeds each value through copy_with_refs, which copies the frames it names
 * and swaps in their new positions; a page reference leads back into paged_tree_copy, so nested
 * trees are copied before the value that names them. The optional transform then sees the value,
 * and a bulk builder forms the target tree. Both compaction entry points refuse a source with
 * pending changes, prepare an empty target and share fill_compaction_target, which ends in
 * commit_v3.
 */
#include "velqa-tsb/compaction.hpp"

#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/header_format.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

namespace velqa::tsb {

using velqa::base::Json;

namespace {

constexpr std::size_t kScanPage = 1000;
// A scan page of large values stops early, so a copy never holds more than about this.
constexpr std::uint64_t kScanBytes = 64ull << 20;

Json seg_entry_value(const SegEntry& e) { return *velqa::base::parse_json(seg_entry_json_text(e)); }

// Copies of the trees behind "$tsb_page" references keep the transform of the copy in
// progress; copy_value_with_refs called on its own keeps every entry.
TsbResult<bool> copy_refs(TsbContainer& source, Json& value, TsbContainer& target, std::size_t depth,
                          const EntryTransform& transform);

// Returns the bytes unchanged unless a reference was really rewritten, so ordinary values are not
// re-encoded and stay identical.
TsbResult<Bytes> copy_with_refs(TsbContainer& source, ByteView bytes, TsbContainer& target, std::size_t depth,
                                const EntryTransform& transform) {
    const Bytes same(bytes.begin(), bytes.end());
    if (bytes.size() <= 4 || !may_hold_refs(bytes)) return same;
    auto v = decode_stored_value(bytes);
    // A value that does not decode is plain data as far as references go, and is copied as it
    // stands.
    if (!v) return same;
    auto changed = copy_refs(source, *v, target, depth, transform);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return same;
    // A rewritten value keeps its stored form: one that began with these two bytes is encoded as a
    // blob again, any other as JSON text. The size check above makes both indexes valid.
    if (bytes[0] == 0xC5 && bytes[1] == 0x01) return tbv_encode_blob(*v);
    return key_of(velqa::base::write_json(*v));
}

TsbResult<bool> copy_refs(TsbContainer& source, Json& value, TsbContainer& target, std::size_t depth,
                          const EntryTransform& transform) {
    // Stored references could form a loop, which this limit ends. Depths 0 to 64 are followed and
    // 65 is refused.
    if (depth >= kMaxReferenceDepth) return std::unexpected(TsbError::bad_schema("reference cycle/depth"));
    auto* obj = value.if_object();
    if (obj == nullptr) return false;
    bool changed = false;
    if (auto it = obj->find("$tsb_page"); it != obj->end()) {
        auto e = decode_seg_entry_json(it->second);
        if (!e) return std::unexpected(e.error());
        if (e->kind != static_cast<std::uint8_t>(FrameKind::Page))
            return std::unexpected(TsbError::bad_schema("reserved reference kind"));
        // The nested tree is copied whole, one level deeper, and its entries reach the transform
        // under the tree name "$node".
        auto root = paged_tree_copy(source, PageRef::of_stored(*e), target, "$node", transform, depth + 1);
        if (!root) return std::unexpected(root.error());
        // A reference must name a root, so a nested tree left without entries, for instance
        // because the transform dropped them all, fails the copy.
        if (!*root) return std::unexpected(TsbError::bad_schema("cây node rỗng sau chép"));
        it->second = seg_entry_value(**root);
        changed = true;
    }
    if (auto it = obj->find("$tsb_blob"); it != obj->end()) {
        auto e = decode_seg_entry_json(it->second);
        if (!e) return std::unexpected(e.error());
        if (e->kind != static_cast<std::uint8_t>(FrameKind::ValueChunk))
            return std::unexpected(TsbError::bad_schema("reserved reference kind"));
        auto frame = read_frame_at(source, *e);
        if (!frame) return std::unexpected(frame.error());
        auto ne = append_frame(target, static_cast<std::uint8_t>(FrameKind::ValueChunk), frame->payload);
        if (!ne) return std::unexpected(ne.error());
        // A chunk leads to no other frames, so the total it reaches is its own length.
        ne->aux_a = ne->frame_len;
        it->second = seg_entry_value(*ne);
        changed = true;
    }
    // Only the elements directly in this array are searched; objects under other keys are not
    // entered.
    if (auto it = obj->find("$tsb_value"); it != obj->end())
        if (auto* arr = it->second.if_array())
            for (auto& el : *arr) {
                // The call stands apart from the || below, which would otherwise skip the
                // remaining elements after the first change.
                auto c = copy_refs(source, el, target, depth + 1, transform);
                if (!c) return std::unexpected(c.error());
                changed = changed || *c;
            }
    return changed;
}

}  // namespace

TsbResult<bool> copy_value_refs(TsbContainer& source, Json& value, TsbContainer& target, std::size_t depth) {
    return copy_refs(source, value, target, depth, {});
}

TsbResult<Bytes> copy_value_with_refs(TsbContainer& source, ByteView bytes, TsbContainer& target, std::size_t depth) {
    return copy_with_refs(source, bytes, target, depth, {});
}

// Returns the new root entry, or none when no entry was kept. The root is not registered in
// target.roots; that is left to the caller.
TsbResult<std::optional<SegEntry>> paged_tree_copy(TsbContainer& source, const PageRef& root, TsbContainer& target,
                                                   std::string_view tree, const EntryTransform& transform,
                                                   std::size_t depth) {
    BulkTreeBuilder builder;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_bounded(source, root, {}, after, kScanPage, kScanBytes);
        if (!page) return std::unexpected(page.error());
        // Only an empty page ends the scan, since the byte bound can make a page short with
        // entries still to come. 2,500 small entries come as 1,000, 1,000, 500 and then an empty
        // page.
        if (page->empty()) break;
        for (auto& [key, value] : *page) {
            // References are copied before the transform runs, so it sees positions that are
            // already valid in the target.
            auto copied = copy_with_refs(source, value, target, depth, transform);
            if (!copied) return std::unexpected(copied.error());
            std::optional<Bytes> keep = std::move(*copied);
            if (transform) {
                auto t = transform(tree, key, std::move(*keep));
                if (!t) return std::unexpected(t.error());
                keep = std::move(*t);
            }
            if (keep)
                if (auto r = bulk_tree_push(builder, target, key, *keep); !r) return std::unexpected(r.error());
        }
        // Advances to the last key scanned, kept or not, so the loop moves on even when the
        // transform drops a whole page.
        after = page->back().first;
    }
    return bulk_tree_finish(builder, target);
}

// Adds entries whose keys the destination lacks and never replaces one it has. Batches are stored
// as they fill, so a failure can leave earlier ones in the destination. The caller has to commit.
TsbStatus copy_missing_tree_entries(TsbContainer& source, std::string_view tree, TsbContainer& destination) {
    if (destination.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    auto it = source.roots.find(std::string(tree));
    // A tree the source does not have means nothing to copy, which is a success.
    if (it == source.roots.end()) return {};
    const PageRef root = it->second;
    std::vector<KeyValue> batch;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_bounded(source, root, {}, after, kScanPage, kScanBytes);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) break;
        for (auto& [key, value] : *page) {
            auto have = paged_tree_get_named(destination, tree, key);
            if (!have) return std::unexpected(have.error());
            // Skipped before its references are copied, so an entry already present adds no frames
            // to the destination.
            if (*have) continue;
            auto copied = copy_value_with_refs(source, value, destination, 1);
            if (!copied) return std::unexpected(copied.error());
            batch.emplace_back(key, std::move(*copied));
            if (batch.size() == kScanPage) {
                if (auto r = paged_tree_put_batch(destination, tree, std::move(batch)); !r) return r;
                // The vector was moved from, and clearing it restores a known empty state for the
                // next batch.
                batch.clear();
            }
        }
        after = page->back().first;
    }
    return paged_tree_put_batch(destination, tree, std::move(batch));
}

// The target takes over the source's header and key slots, so the credentials that open the source
// open the copy as well.
TsbResult<TsbContainer> begin_compaction_target(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                                std::unique_ptr<EntropySource> entropy) {
    auto len = target->len();
    if (!len) return std::unexpected(len.error());
    if (*len != 0) return std::unexpected(TsbError::bad_schema("compaction cần storage rỗng"));
    std::optional<SecretKey32> key;
    // Makes a second key object, as the source still needs its own to read frames.
    if (source.data_key) key.emplace(source.data_key->bytes());
    return write_new_container_prologue(std::move(target), source.header, std::move(key), source.key_slots,
                                        std::move(entropy));
}

namespace {

namespace hf = header_format;

// Copies what the source's last commit reaches into the fresh target and commits it.
TsbStatus fill_compaction_target(TsbContainer& source, TsbContainer& c, const EntryTransform& transform) {
    c.header.version = 3;
    c.store_version = 3;
    // The prologue was written with the source's version, so the header is stored again now that
    // the copy is in the version 3 form.
    if (auto r = c.storage->write_at(0, encode_file_header(c.header)); !r) return std::unexpected(r.error());
    // Walks a copy of the map, so the loop does not depend on source.roots staying unchanged while
    // its trees are read.
    for (const auto& [name, ref] : std::map<std::string, PageRef>(source.roots)) {
        auto root = paged_tree_copy(source, ref, c, name, transform, 0);
        if (!root) return std::unexpected(root.error());
        // A tree that ends up empty gets no root in the copy.
        if (*root) c.roots[name] = PageRef::of_stored(**root);
    }
    const CommitManifest& m = source.manifest;
    // Counters and properties carry over, but generation and segment ids do not: the copy numbers
    // its own commits and frames.
    c.manifest.next_game_ord = m.next_game_ord;
    c.manifest.next_dict_id = m.next_dict_id;
    c.manifest.next_folder_id = m.next_folder_id;
    c.manifest.live_records = m.live_records;
    c.manifest.trashed_records = m.trashed_records;
    c.manifest.properties = m.properties;
    c.manifest.features = m.features;
    for (const auto& e : m.segments) {
        // commit_v3 writes a roots frame for the new trees; the source's names positions in the
        // old file.
        if (e.kind == static_cast<std::uint8_t>(FrameKind::Roots)) continue;
        auto frame = read_frame_at(source, e);
        if (!frame) return std::unexpected(frame.error());
        // The payload is appended as a new frame because its offset, and in a rekeyed copy its
        // key, differs from the source's.
        auto ne = append_frame(c, e.kind, frame->payload);
        if (!ne) return std::unexpected(ne.error());
        c.manifest.segments.push_back(*ne);
    }
    auto g = commit_v3(c);
    if (!g) return std::unexpected(g.error());
    return {};
}

// Pending work shows as dirty pages, held trees or a root that is not stored. Copying then would
// mix newer trees with the counters of the last commit's manifest.
bool has_uncommitted(const TsbContainer& source) {
    bool dirty = !source.dirty.pages.empty() || !source.held_trees.empty();
    for (const auto& [name, ref] : source.roots) dirty = dirty || !ref.is_stored();
    return dirty;
}

}  // namespace

TsbResult<TsbContainer> compact_container_into(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                               const EntryTransform& transform,
                                               std::unique_ptr<EntropySource> entropy) {
    if (has_uncommitted(source)) return std::unexpected(TsbError::bad_schema("còn thay đổi chưa commit"));
    auto made = begin_compaction_target(source, std::move(target), std::move(entropy));
    if (!made) return std::unexpected(made.error());
    if (auto s = fill_compaction_target(source, *made, transform); !s) return std::unexpected(s.error());
    return made;
}

// Builds its own header, key and slot and so does not pass through begin_compaction_target, which
// is why the empty-target check appears here as well.
TsbResult<TsbContainer> compact_container_rekeyed(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                                  const KeySlotSpec& protection,
                                                  std::unique_ptr<EntropySource> entropy) {
    if (has_uncommitted(source)) return std::unexpected(TsbError::bad_schema("còn thay đổi chưa commit"));
    auto len = target->len();
    if (!len) return std::unexpected(len.error());
    if (*len != 0) return std::unexpected(TsbError::bad_schema("compaction cần storage rỗng"));
    // Filled in early because the data key and slot below draw on it before the prologue function
    // could supply a default.
    if (!entropy) entropy = std::make_unique<OsEntropy>();
    const bool password = protection.kind == KeySlotKind::Password;
    FileHeader header = source.header;
    // Clears the flag and then sets it as needed, so protection can go either way while the other
    // flags stay.
    header.flags = (header.flags & ~hf::kFlagEncrypted) | (password ? hf::kFlagEncrypted : 0u);
    std::optional<SecretKey32> key;
    if (password) {
        key.emplace();
        entropy->fill_random(key->bytes());
    }
    static const Key32 kNoKey{};
    auto slot = build_key_slot(header.file_id, protection, key ? key->bytes() : kNoKey, *entropy);
    if (!slot) return std::unexpected(slot.error());
    // One slot at generation 1 in area A, the area the prologue function fills.
    const KeySlotState slots{{std::move(*slot)}, 1, SlotArea::A};
    auto made = write_new_container_prologue(std::move(target), header, std::move(key), slots, std::move(entropy));
    if (!made) return std::unexpected(made.error());
    if (auto s = fill_compaction_target(source, *made, {}); !s) return std::unexpected(s.error());
    return made;
}

}  // namespace velqa::tsb
