/*
 * Turns commit records into bytes and back: the manifest with its counters, segments and
 * properties, the roots record, and the fixed 64-byte trailer. The manifest is a run of
 * variable-length fields that decode_manifest must read in the order encode_manifest wrote them.
 * The trailer has fixed offsets and a checksum, and carries the offset and length of a manifest
 * and the offset of a previous trailer. The functions share no state; manifest decoding reports
 * errors, while trailer decoding answers with an empty optional.
 */
#include "velqa-tsb/manifest.hpp"

#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/crypto.hpp"

#include <algorithm>
#include <cstring>

namespace velqa::tsb {

namespace cf = commit_format;

// Writes the fields as they stand, without checking them. The segments must already be in rising
// seg_id order starting at 1 or above, or decode_manifest will refuse the result.
Bytes encode_manifest(const CommitManifest& m) {
    Bytes out;
    write_varint_u64(out, m.generation);
    write_zigzag_i64(out, m.committed_at_ms);
    write_nfc_string(out, m.format_tag);
    write_varint_u64(out, m.next_seg_id);
    write_varint_u64(out, m.next_game_ord);
    write_varint_u64(out, m.next_dict_id);
    write_varint_u64(out, m.next_folder_id);
    write_varint_u64(out, m.features.size());
    for (const auto& f : m.features) write_nfc_string(out, f);
    write_varint_u64(out, m.segments.size());
    for (const auto& s : m.segments) write_seg_entry(out, s);
    write_varint_u64(out, m.live_records);
    write_varint_u64(out, m.trashed_records);
    write_varint_u64(out, m.dead_bytes);
    write_varint_u64(out, m.properties.size());
    for (const auto& [k, v] : m.properties) {
        write_nfc_string(out, k);
        write_bytes_prefixed(out, v);
    }
    return out;
}

// Evaluates `expr` once, returns its error from the enclosing function, or else declares `var`
// with the value. It expands to several statements and also declares var_r, so it needs a braced
// block and a name not yet used in that scope.
#define TSB_TRY(var, expr)                                 \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = std::move(*var##_r)

// The manifest is returned only if every field reads and the segments are in order; a failure on
// the way gives the error and no partial result.
TsbResult<CommitManifest> decode_manifest(ByteView bytes) {
    ByteReader r(bytes);
    CommitManifest m;
    TSB_TRY(generation, r.read_varint_u64());
    TSB_TRY(at, r.read_zigzag_i64());
    TSB_TRY(tag, r.read_string());
    TSB_TRY(next_seg, r.read_varint_u64());
    TSB_TRY(game_ord, r.read_varint_u64());
    TSB_TRY(dict_id, r.read_varint_u64());
    TSB_TRY(folder_id, r.read_varint_u64());
    m.generation = generation;
    m.committed_at_ms = at;
    m.format_tag = std::move(tag);
    m.next_seg_id = next_seg;
    m.next_game_ord = game_ord;
    m.next_dict_id = dict_id;
    m.next_folder_id = folder_id;
    TSB_TRY(nfeatures, r.read_count(cf::kMinFeatureBytes));
    m.features.reserve(static_cast<std::size_t>(nfeatures));
    for (std::uint64_t i = 0; i < nfeatures; ++i) {
        TSB_TRY(f, r.read_string());
        m.features.push_back(std::move(f));
    }
    TSB_TRY(nsegs, r.read_count(cf::kMinSegEntryBytes));
    m.segments.reserve(static_cast<std::size_t>(nsegs));
    for (std::uint64_t i = 0; i < nsegs; ++i) {
        TSB_TRY(e, decode_seg_entry(r));
        // The first segment may have any id from 1 up, a later one must exceed its predecessor:
        // after seg_id 4 the floor is 5, so 4 is refused and 5 or 9 passes.
        const std::uint64_t floor = m.segments.empty() ? 1 : m.segments.back().seg_id + 1;
        // The second test matters when the last seg_id is the largest 64-bit value: adding 1 wraps
        // the floor to 0, which lets any id through, and the direct comparison still refuses it.
        if (e.seg_id < floor || (!m.segments.empty() && e.seg_id <= m.segments.back().seg_id))
            return std::unexpected(TsbError::bad_schema("segment không theo thứ tự seg_id"));
        m.segments.push_back(e);
    }
    TSB_TRY(live, r.read_varint_u64());
    TSB_TRY(trashed, r.read_varint_u64());
    TSB_TRY(dead, r.read_varint_u64());
    m.live_records = live;
    m.trashed_records = trashed;
    m.dead_bytes = dead;
    TSB_TRY(nprops, r.read_count(cf::kMinPropertyBytes));
    m.properties.reserve(static_cast<std::size_t>(nprops));
    for (std::uint64_t i = 0; i < nprops; ++i) {
        TSB_TRY(k, r.read_string());
        TSB_TRY(v, r.read_bytes_prefixed());
        // The bytes are copied out, so the manifest owns its property values.
        m.properties.emplace_back(std::move(k), Bytes(v.begin(), v.end()));
    }
    // Input that goes on after the last property is refused.
    if (auto e = r.expect_end(); !e) return std::unexpected(e.error());
    return m;
}

Bytes encode_roots_record(const RootsList& roots) {
    // std::map<std::string> orders by unsigned bytes (char_traits<char>::compare uses memcmp
    // semantics), a prefix first: the order the record needs.
    Bytes out;
    write_u8(out, cf::kRootsVersion3);
    write_varint_u64(out, roots.size());
    for (const auto& [name, entry] : roots) {
        // Names are written as raw bytes and not through write_nfc_string, so what is stored
        // follows the same byte order as the map.
        write_bytes_prefixed(out, ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        write_seg_entry(out, entry);
    }
    return out;
}

// The array starts zeroed, so gaps between fields, such as bytes 28 to 31 after the 4-byte
// manifest length, are written as zeros.
std::array<std::uint8_t, 64> encode_commit_trailer(const CommitTrailer& t) {
    std::array<std::uint8_t, 64> b{};
    std::copy(cf::kTrailerMagic.begin(), cf::kTrailerMagic.end(), b.begin());
    store_u64_le(&b[8], t.generation);
    store_u64_le(&b[16], t.manifest_offset);
    store_u32_le(&b[24], t.manifest_len);
    store_u64_le(&b[32], t.prev_trailer_offset);
    std::memcpy(&b[40], t.file_id.data(), 16);
    // Must come after the other fields are stored, because the checksum covers the bytes in front
    // of it.
    store_u32_le(&b[cf::kTrailerCrcAt], crc32_ieee(ByteView(b.data(), cf::kTrailerCrcAt)));
    return b;
}

std::optional<CommitTrailer> decode_commit_trailer(ByteView b) {
    // The exact length is checked first, which keeps the fixed offsets used below inside the view.
    if (b.size() != cf::kTrailerLen) return std::nullopt;
    if (!std::equal(cf::kTrailerMagic.begin(), cf::kTrailerMagic.end(), b.begin())) return std::nullopt;
    // A trailer that was cut short or overwritten in part is expected to fail here, before any
    // field is taken from it.
    if (crc32_ieee(b.first(cf::kTrailerCrcAt)) != load_u32_le(&b[cf::kTrailerCrcAt])) return std::nullopt;
    CommitTrailer t;
    t.generation = load_u64_le(&b[8]);
    t.manifest_offset = load_u64_le(&b[16]);
    t.manifest_len = load_u32_le(&b[24]);
    t.prev_trailer_offset = load_u64_le(&b[32]);
    std::memcpy(t.file_id.data(), &b[40], 16);
    return t;
}

}  // namespace velqa::tsb
