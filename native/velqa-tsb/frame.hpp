// Frames: encoding (deflate when it helps, sealing when the file is encrypted), appending
// to a container and reading back with every check in a fixed order.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame_format.hpp"

namespace velqa::tsb {

struct FrameHeader {
    std::uint64_t seg_id = 0;
    std::uint32_t plain_len = 0;
    std::uint32_t stored_len = 0;
    std::uint8_t kind = 0;
    std::uint8_t codec = 0;
    std::uint16_t flags = 0;
    Nonce24 nonce{};
};

struct DecodedFrame {
    FrameHeader header;
    Bytes payload;
};

TsbResult<Bytes> encode_frame(const Uuid& file_id, std::uint8_t kind, std::uint64_t seg_id, ByteView payload,
                              const Key32* data_key, const Nonce24& nonce);

// encode_frame's compression taken apart, so that many payloads can be compressed on other
// threads and appended in order after: the frames come out byte for byte the same.
struct PackedPayload {
    Bytes body;  // raw DEFLATE when that saved a byte, else the payload itself
    std::uint32_t plain_len = 0;
    bool deflated = false;
};
// Thread-safe: touches no container.
TsbResult<PackedPayload> pack_frame_payload(ByteView payload);
TsbResult<Bytes> encode_packed_frame(const Uuid& file_id, std::uint8_t kind, std::uint64_t seg_id, PackedPayload packed,
                                     const Key32* data_key, const Nonce24& nonce);
TsbResult<FrameHeader> parse_frame_header(ByteView bytes);

TsbResult<SegEntry> append_frame(TsbContainer& c, std::uint8_t kind, ByteView payload);
TsbResult<SegEntry> append_packed_frame(TsbContainer& c, std::uint8_t kind, PackedPayload packed);
TsbResult<Bytes> read_frame_bytes(TsbContainer& c, std::uint64_t offset, std::uint64_t frame_len);
TsbResult<DecodedFrame> decode_frame(const TsbContainer& c, const SegEntry& entry, ByteView bytes, bool check_seg_id);
TsbResult<DecodedFrame> read_frame_at(TsbContainer& c, const SegEntry& entry);

// The kind check of an open: whether a header version (and the book feature) knows a kind.
bool frame_kind_known(std::uint16_t header_version, bool book_feature, std::uint8_t kind);

}  // namespace velqa::tsb
