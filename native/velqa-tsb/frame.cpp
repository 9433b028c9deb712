/*
 * Turns payloads into framed bytes and back. Writing packs the payload, builds header, optionally
 * sealed body and checksum, appends the result to the container's storage, then moves the
 * container's append offset and next segment id forward. Reading goes the other way: bounded byte
 * read, header parse, length and checksum checks, opening, inflating, and last a comparison with
 * the expected entry. Packing uses no container state, so it can be done apart from appending,
 * while appending hands out segment ids in call order.
 */
#include "velqa-tsb/frame.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/header_format.hpp"

#include "velqa-base/wipe.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velqa::tsb {

namespace frf = frame_format;

namespace {

// One compressor per thread, reset between frames: setting one up costs some 300 KiB of
// fresh memory, far more than compressing a small page.
class Deflater {
public:
    Deflater() { ready_ = deflateInit2(&z_, frf::kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    // zlib's internal state points back to its z_stream, so a copy would be unusable and would end
    // the same state twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // The reset also zeroes total_out, which deflate_raw reads as the compressed length.
    z_stream* stream() { return ready_ && deflateReset(&z_) == Z_OK ? &z_ : nullptr; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// Raw DEFLATE (no wrapper) at level 6; none when zlib fails.
std::optional<Bytes> deflate_raw(ByteView in) {
    thread_local Deflater deflater;
    z_stream* z = deflater.stream();
    if (z == nullptr) return std::nullopt;
    // deflateBound gives the worst case for this input, so a single Z_FINISH call must reach the
    // stream's end; every other return code counts as failure.
    Bytes out(deflateBound(z, static_cast<uLong>(in.size())));
    z->next_in = const_cast<Bytef*>(in.data());
    z->avail_in = static_cast<uInt>(in.size());
    z->next_out = out.data();
    z->avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(z, Z_FINISH);
    const std::size_t n = z->total_out;
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(n);
    return out;
}

// One decompressor per thread, reset between frames: a fresh one allocates its state and a
// 32 KiB window for every page read, which a walk over thousands of pages pays each time.
class Inflater {
public:
    // Negative window bits mean no zlib header or trailer; this must stay matched to the -15 given
    // to deflateInit2.
    Inflater() { ready_ = inflateInit2(&z_, -15) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream* stream() { return ready_ && inflateReset(&z_) == Z_OK ? &z_ : nullptr; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// DEFLATE expands a body at most about 1032 times: the output is first sized to the claimed
// length unless the body could never yield it, so a small body claiming a large plain_len
// still allocates little, and a sound frame is inflated in one call without regrowing.
constexpr std::size_t kMaxInflateRatio = 1032;

// Raw inflate producing at most `limit` bytes; output grows with what the stream really
// yields.
std::optional<Bytes> inflate_raw_bounded(ByteView in, std::size_t limit) {
    thread_local Inflater inflater;
    z_stream* zp = inflater.stream();
    if (zp == nullptr) return std::nullopt;
    z_stream& z = *zp;
    Bytes out;
    // The division keeps the product from overflowing. A 100-byte body gives 100 * 1032 + 64 =
    // 103264, so even with a claimed length of 16 MiB the first buffer is 103265 bytes.
    const std::size_t reachable = in.size() > (SIZE_MAX - 64) / kMaxInflateRatio ? SIZE_MAX
                                                                                 : in.size() * kMaxInflateRatio + 64;
    // The one byte beyond limit lets an overlong stream show itself by pushing total_out past
    // limit. It also leaves room for output when limit is 0.
    out.resize(std::min<std::size_t>(limit, std::max<std::size_t>(reachable, 4096)) + 1);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    for (;;) {
        // Recomputed each round, because the resize below may move the buffer.
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END || z.total_out > limit) break;
        // Z_BUF_ERROR only says this call could not progress; the avail_out test that follows
        // tells a full buffer, which can grow, from input that ended early.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (z.avail_out != 0) {  // no progress possible: the input ran out before the end
            rc = Z_DATA_ERROR;
            break;
        }
        // This always grows the buffer: one already full at limit + 1 bytes has left the loop
        // through the total_out test.
        out.resize(std::min<std::size_t>(limit + 1, out.size() * 2));
    }
    const std::size_t n = z.total_out;
    // The stream can end properly and still have produced limit + 1 bytes, so both conditions are
    // needed.
    if (rc != Z_STREAM_END || n > limit) return std::nullopt;
    out.resize(n);
    return out;
}

// Ties a sealed body to its file id and to the header fields before the nonce: kind, codec, flags,
// segment id and both lengths. A change to one of them, or a move to a file with another id, makes
// opening fail. header24 must point to at least 24 readable bytes.
void frame_ad(Bytes& ad, const Uuid& file_id, const std::uint8_t* header24) {
    ad.assign(header_format::kFrameAdPrefix.begin(), header_format::kFrameAdPrefix.end());
    ad.insert(ad.end(), file_id.begin(), file_id.end());
    ad.insert(ad.end(), header24, header24 + frf::kAdHeaderBytes);
}

}  // namespace

// A zlib failure is not an error here: the payload is then stored as it is, as also happens when
// compression saves nothing. An empty payload is therefore always stored.
TsbResult<PackedPayload> pack_frame_payload(ByteView payload) {
    if (payload.size() > frf::kMaxPlainLen) return std::unexpected(TsbError::limit("frame > 16 MiB"));
    PackedPayload out;
    out.plain_len = static_cast<std::uint32_t>(payload.size());
    auto packed = deflate_raw(payload);
    out.deflated = packed && packed->size() < payload.size();
    if (out.deflated) {
        out.body = std::move(*packed);
    } else {
        // The unused compressed copy still holds the payload's content, so it is wiped before its
        // memory is released.
        if (packed) velqa::base::secure_wipe(*packed);
        out.body.assign(payload.begin(), payload.end());
    }
    return out;
}

// A null data_key gives a plain frame and leaves nonce unused; otherwise the caller must pass a
// nonce not used before with that key. The packed body is consumed and wiped once copied or
// sealed.
TsbResult<Bytes> encode_packed_frame(const Uuid& file_id, std::uint8_t kind, std::uint64_t seg_id, PackedPayload packed,
                                     const Key32* data_key, const Nonce24& nonce) {
    if (packed.plain_len > frf::kMaxPlainLen) return std::unexpected(TsbError::limit("frame > 16 MiB"));
    const ByteView body = packed.body;
    const bool sealed = data_key != nullptr;

    Bytes out;
    out.reserve(frf::kOverhead + body.size() + 16);
    out.insert(out.end(), frf::kMagic.begin(), frf::kMagic.end());
    write_u8(out, kind);
    write_u8(out, packed.deflated ? frf::kCodecDeflate : frf::kCodecStored);
    write_u16_le(out, sealed ? frf::kFlagEncrypted : 0);
    write_u64_le(out, seg_id);
    write_u32_le(out, packed.plain_len);
    // stored_len includes the 16-byte tag: a 100-byte body is recorded as 116 when sealed and 100
    // when plain, for whole frames of 168 and 152 bytes. It has to be final before sealing, since
    // it is part of the associated data.
    write_u32_le(out, static_cast<std::uint32_t>(body.size() + (sealed ? 16 : 0)));
    if (sealed) {
        out.insert(out.end(), nonce.begin(), nonce.end());
        Bytes ad;
        frame_ad(ad, file_id, out.data());
        Bytes ct = aead_seal(*data_key, nonce, ad, body);
        out.insert(out.end(), ct.begin(), ct.end());
    } else {
        // The nonce field stays present as zeros, so the body starts at offset 48 in both forms.
        out.resize(out.size() + 24, 0);
        out.insert(out.end(), body.begin(), body.end());
    }
    velqa::base::secure_wipe(packed.body);
    // The checksum covers the body as stored, so damage to a sealed frame can be detected without
    // the key.
    write_u32_le(out, crc32_ieee(out));
    return out;
}

TsbResult<Bytes> encode_frame(const Uuid& file_id, std::uint8_t kind, std::uint64_t seg_id, ByteView payload,
                              const Key32* data_key, const Nonce24& nonce) {
    auto packed = pack_frame_payload(payload);
    if (!packed) return std::unexpected(packed.error());
    return encode_packed_frame(file_id, kind, seg_id, std::move(*packed), data_key, nonce);
}

// Needs only the first 48 bytes, and does not check that stored_len agrees with the bytes present;
// decode_frame does that.
TsbResult<FrameHeader> parse_frame_header(ByteView b) {
    if (b.size() < frf::kHeaderLen || !std::equal(frf::kMagic.begin(), frf::kMagic.end(), b.begin()))
        return std::unexpected(TsbError::bad_schema("không phải frame"));
    FrameHeader h;
    h.kind = b[4];
    h.codec = b[5];
    h.flags = load_u16_le(&b[6]);
    if (h.codec > 1 || h.flags > 1) return std::unexpected(TsbError::bad_schema("codec / cờ frame lạ"));
    h.seg_id = load_u64_le(&b[8]);
    h.plain_len = load_u32_le(&b[16]);
    h.stored_len = load_u32_le(&b[20]);
    if (h.plain_len > frf::kMaxPlainLen || h.stored_len > frf::kMaxStoredLen)
        return std::unexpected(TsbError::limit("frame > 16 MiB"));
    std::memcpy(h.nonce.data(), &b[24], 24);
    return h;
}

TsbResult<SegEntry> append_frame(TsbContainer& c, std::uint8_t kind, ByteView payload) {
    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // append_packed_frame makes the same cut for callers that enter there directly; once it
    // succeeds here, the cleared flag makes that step a no-op.
    if (c.tail_cut_pending) {
        if (auto r = c.storage->set_len(c.append_offset); !r) return std::unexpected(r.error());
        c.tail_cut_pending = false;
    }
    auto packed = pack_frame_payload(payload);
    if (!packed) return std::unexpected(packed.error());
    return append_packed_frame(c, kind, std::move(*packed));
}

TsbResult<SegEntry> append_packed_frame(TsbContainer& c, std::uint8_t kind, PackedPayload packed) {
    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // Leftover bytes past append_offset must go before the append, or the new frame could land
    // behind them. The flag is cleared only after set_len succeeds, so a failed cut is tried again
    // by the next append.
    if (c.tail_cut_pending) {
        if (auto r = c.storage->set_len(c.append_offset); !r) return std::unexpected(r.error());
        c.tail_cut_pending = false;
    }
    const std::uint64_t seg_id = c.next_seg_id;
    Nonce24 nonce{};
    // Drawn on each call, so a retry after a failed append, which reuses the segment id, does not
    // reuse the nonce.
    if (c.encrypted()) c.entropy->fill_random(nonce);
    auto frame = encode_packed_frame(c.header.file_id, kind, seg_id, std::move(packed),
                                     c.encrypted() ? &c.data_key->bytes() : nullptr, nonce);
    if (!frame) return std::unexpected(frame.error());
    auto at = c.storage->append(*frame);
    if (!at) return std::unexpected(at.error());
    // Offset and id move only after the append has succeeded; a failure before this leaves both
    // unchanged.
    c.append_offset = *at + frame->size();
    c.next_seg_id = seg_id + 1;
    return SegEntry{seg_id, kind, *at, frame->size(), 0, 0};
}

TsbResult<Bytes> read_frame_bytes(TsbContainer& c, std::uint64_t offset, std::uint64_t frame_len) {
    // Checked before allocating, so a damaged length cannot request an enormous buffer.
    if (frame_len < frf::kMinFrameLen || frame_len > frf::kMaxFrameLen)
        return std::unexpected(TsbError::bad_schema("frame_len ngoài giới hạn"));
    Bytes b(static_cast<std::size_t>(frame_len));
    if (auto r = c.storage->read_at(offset, b); !r) return std::unexpected(r.error());
    return b;
}

TsbResult<DecodedFrame> decode_frame(const TsbContainer& c, const SegEntry& entry, ByteView b, bool check_seg_id) {
    auto h = parse_frame_header(b);
    if (!h) return std::unexpected(h.error());
    // Exact equality is required: the view must hold one whole frame with nothing after it.
    if (b.size() != static_cast<std::uint64_t>(h->stored_len) + frf::kOverhead)
        return std::unexpected(TsbError::bad_schema("độ dài frame không khớp"));
    const std::size_t crc_at = b.size() - 4;
    if (crc32_ieee(b.first(crc_at)) != load_u32_le(&b[crc_at]))
        return std::unexpected(TsbError::frame_crc(entry.offset));
    const bool sealed = (h->flags & frf::kFlagEncrypted) != 0;
    // Also refuses a plain frame in an encrypted file, so clearing the flag does not get a body
    // past authentication.
    if (sealed != c.encrypted()) return std::unexpected(TsbError::bad_schema("frame và file lệch trạng thái mã hóa"));
    ByteView body = b.subspan(frf::kHeaderLen, h->stored_len);
    Bytes opened;
    if (sealed) {
        Bytes ad;
        frame_ad(ad, c.header.file_id, b.data());
        auto plain = aead_open(c.data_key->bytes(), h->nonce, ad, body);
        if (!plain) return std::unexpected(TsbError::auth_failed(h->seg_id));
        opened = std::move(*plain);
        // body now views opened, which must stay intact until the payload has been built from it.
        body = opened;
    }
    DecodedFrame out{*h, {}};
    if (h->codec == frf::kCodecDeflate) {
        // Using plain_len as the limit refuses longer output here; shorter output is caught by the
        // size comparison below.
        auto inflated = inflate_raw_bounded(body, h->plain_len);
        if (!inflated) return std::unexpected(TsbError::bad_schema("giải nén frame thất bại"));
        out.payload = std::move(*inflated);
    } else {
        out.payload.assign(body.begin(), body.end());
    }
    if (!opened.empty()) velqa::base::secure_wipe(opened);
    if (out.payload.size() != h->plain_len) return std::unexpected(TsbError::bad_schema("plain_len không khớp"));
    // The kind must always match, while check_seg_id set to false lets a caller accept a frame
    // whose id differs from the entry's.
    if (h->kind != entry.kind || (check_seg_id && h->seg_id != entry.seg_id))
        return std::unexpected(TsbError::bad_schema("frame không khớp manifest"));
    return out;
}

TsbResult<DecodedFrame> read_frame_at(TsbContainer& c, const SegEntry& entry) {
    auto bytes = read_frame_bytes(c, entry.offset, entry.frame_len);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_frame(c, entry, *bytes, true);
}

// Kinds from 128 up pass for every version, and 20 and 21 depend on the book feature alone. Kind
// 10 is refused for version 1 but known for version 2; kind 13 is refused for both.
bool frame_kind_known(std::uint16_t header_version, bool book_feature, std::uint8_t kind) {
    if (kind >= 128) return true;
    if (kind == 20 || kind == 21) return book_feature;
    if (header_version == 1) return kind >= 1 && kind <= 9;
    return kind >= 1 && kind <= 12;
}

}  // namespace velqa::tsb
