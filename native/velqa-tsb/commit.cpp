/*
 * Turns the pending pages and roots of a container into one new commit. Dirty pages are flushed
 * first, then the roots are written as a frame, and a manifest listing the segments follows, with
 * a trailer that points at it. The container's commit position and manifest are replaced only
 * after the last sync succeeds.
 */
#include "velqa-tsb/commit.hpp"

#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/header_format.hpp"
#include "velqa-tsb/paged.hpp"

#include <algorithm>

namespace velqa::tsb {

namespace cf = commit_format;

TsbResult<std::uint64_t> commit_v3(TsbContainer& c) {
    if (c.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));

    if (auto f = flush_dirty_pages(c); !f) return std::unexpected(f.error());
    RootsList roots;
    std::uint64_t reachable = 0;
    for (const auto& [name, ref] : c.roots) {
        if (ref.kind != PageRef::Kind::Stored) return std::unexpected(TsbError::bad_schema("root chưa ghi"));
        roots.emplace(name, ref.stored);
        // Adds up what each tree reaches. The larger number is taken so that a root whose aux_a is
        // below its own frame length still counts that frame.
        reachable += std::max(ref.stored.frame_len, ref.stored.aux_a);
    }
    auto roots_entry = append_frame(c, static_cast<std::uint8_t>(FrameKind::Roots), encode_roots_record(roots));
    if (!roots_entry) return std::unexpected(roots_entry.error());
    // The roots entry stands for itself and all the trees below it: a 100-byte frame over trees of
    // 900 and 400 gets 1,400.
    roots_entry->aux_a = roots_entry->frame_len + reachable;

    CommitManifest m = c.manifest;
    // Only one roots entry may remain, as the older one names superseded trees.
    std::erase_if(m.segments, [](const SegEntry& e) { return e.kind == static_cast<std::uint8_t>(FrameKind::Roots); });
    m.segments.push_back(*roots_entry);

    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    if (c.tail_cut_pending) {
        if (auto r = c.storage->set_len(c.append_offset); !r) return std::unexpected(r.error());
        c.tail_cut_pending = false;
    }
    std::stable_sort(m.segments.begin(), m.segments.end(),
                     [](const SegEntry& a, const SegEntry& b) { return a.seg_id < b.seg_id; });

    m.generation = c.manifest.generation + 1;
    m.committed_at_ms = static_cast<std::int64_t>(c.entropy->now_unix_millis());
    m.format_tag = cf::kFormatTag;
    // The manifest frame itself takes c.next_seg_id. If that is 41, the manifest records 42 as the
    // next free id.
    m.next_seg_id = c.next_seg_id + 1;
    std::uint64_t live = 0;
    for (const auto& e : m.segments)
        live += e.kind == static_cast<std::uint8_t>(FrameKind::Roots) ? std::max(e.frame_len, e.aux_a) : e.frame_len;
    const std::uint64_t used = c.append_offset - header_format::kFirstFrameOffset;
    // Earlier manifests and trailers lie inside `used` but not in `live`, so they count as dead.
    // This commit's own pair is not included yet.
    m.dead_bytes = used > live ? used - live : 0;

    Nonce24 nonce{};
    if (c.encrypted()) c.entropy->fill_random(nonce);
    const std::uint64_t manifest_seg = c.next_seg_id;
    auto frame = encode_frame(c.header.file_id, static_cast<std::uint8_t>(FrameKind::Manifest), manifest_seg,
                              encode_manifest(m), c.encrypted() ? &c.data_key->bytes() : nullptr, nonce);
    if (!frame) return std::unexpected(frame.error());

    // Frames must be durable before a trailer can lead to them. The second sync then makes the
    // manifest and trailer durable before success is reported.
    if (auto r = c.storage->sync(); !r) return std::unexpected(r.error());
    auto manifest_at = c.storage->append(*frame);
    if (!manifest_at) return std::unexpected(manifest_at.error());
    const CommitTrailer trailer{m.generation, *manifest_at, static_cast<std::uint32_t>(frame->size()),
                                c.last_trailer_offset, c.header.file_id};
    auto trailer_at = c.storage->append(encode_commit_trailer(trailer));
    if (!trailer_at) return std::unexpected(trailer_at.error());
    if (auto r = c.storage->sync(); !r) return std::unexpected(r.error());

    c.last_trailer_offset = *trailer_at;
    c.append_offset = *trailer_at + cf::kTrailerLen;
    c.next_seg_id = manifest_seg + 1;
    c.manifest = std::move(m);
    return c.manifest.generation;
}

}  // namespace velqa::tsb
