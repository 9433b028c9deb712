// SegEntry: the one reference to a stored frame, used by the segment table, the roots
// record, pages and stored values.
#pragma once

#include "velqa-tsb/codec.hpp"

namespace velqa::tsb {

struct SegEntry {
    std::uint64_t seg_id = 0;
    std::uint8_t kind = 0;
    std::uint64_t offset = 0;
    std::uint64_t frame_len = 0;
    std::uint64_t aux_a = 0;  // reachable bytes of a page or value reference
    std::uint64_t aux_b = 0;
    bool operator==(const SegEntry&) const = default;
};

Bytes encode_seg_entry(const SegEntry& e);
void write_seg_entry(Bytes& out, const SegEntry& e);
TsbResult<SegEntry> decode_seg_entry(ByteReader& r);

}  // namespace velqa::tsb
