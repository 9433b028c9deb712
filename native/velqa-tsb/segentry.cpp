/*
 * Writes and reads a SegEntry as six values in a fixed order, with kind as a single byte and the
 * others as varints, so the encoded length depends on the values. Nothing in the bytes names a
 * field, so writer and decoder must keep the same order.
 */
#include "velqa-tsb/segentry.hpp"

namespace velqa::tsb {

void write_seg_entry(Bytes& out, const SegEntry& e) {
    write_varint_u64(out, e.seg_id);
    write_u8(out, e.kind);
    write_varint_u64(out, e.offset);
    write_varint_u64(out, e.frame_len);
    write_varint_u64(out, e.aux_a);
    write_varint_u64(out, e.aux_b);
}

Bytes encode_seg_entry(const SegEntry& e) {
    Bytes out;
    write_seg_entry(out, e);
    return out;
}

TsbResult<SegEntry> decode_seg_entry(ByteReader& r) {
    SegEntry e;
    auto seg = r.read_varint_u64();
    if (!seg) return std::unexpected(seg.error());
    auto kind = r.read_u8();
    if (!kind) return std::unexpected(kind.error());
    auto off = r.read_varint_u64();
    if (!off) return std::unexpected(off.error());
    auto len = r.read_varint_u64();
    if (!len) return std::unexpected(len.error());
    auto a = r.read_varint_u64();
    if (!a) return std::unexpected(a.error());
    auto b = r.read_varint_u64();
    if (!b) return std::unexpected(b.error());
    // Reached only when all six reads succeeded; a failed one has already returned its own error.
    e.seg_id = *seg;
    e.kind = *kind;
    e.offset = *off;
    e.frame_len = *len;
    e.aux_a = *a;
    e.aux_b = *b;
    return e;
}

}  // namespace velqa::tsb
