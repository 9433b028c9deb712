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
TsbResult<FrameHeader> parse_frame_header(ByteView bytes);

TsbResult<SegEntry> append_frame(TsbContainer& c, std::uint8_t kind, ByteView payload);
TsbResult<Bytes> read_frame_bytes(TsbContainer& c, std::uint64_t offset, std::uint64_t frame_len);
TsbResult<DecodedFrame> decode_frame(const TsbContainer& c, const SegEntry& entry, ByteView bytes, bool check_seg_id);
TsbResult<DecodedFrame> read_frame_at(TsbContainer& c, const SegEntry& entry);

// The kind check of an open: whether a header version (and the book feature) knows a kind.
bool frame_kind_known(std::uint16_t header_version, bool book_feature, std::uint8_t kind);

}  // namespace velqa::tsb
