/*
 * Writes frames into in-memory containers, then reads them back whole, altered or under another
 * file's identity. A frame is a 48-byte header, a body that is deflated when that makes it smaller
 * and sealed when the container has a key, and a CRC-32 in the last four bytes. Decoding checks
 * the header and lengths first, then the CRC, then the match with the SegEntry, and the tests pin
 * that order through the exact error. Tests that aim past the CRC must therefore repair it with
 * fix_frame_crc after changing a byte.
 */
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/header_format.hpp"

#include "container_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace velqa::tsb {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::make_container;

// The result is dereferenced unchecked, so the entry must come from an append that succeeded on
// this container.
Bytes stored_bytes(TsbContainer& c, const SegEntry& e) { return *read_frame_bytes(c, e.offset, e.frame_len); }

// Recomputes the little-endian CRC over the bytes before the last four. The buffer must hold at
// least four bytes, or the subtraction wraps around.
void fix_frame_crc(Bytes& f) { store_u32_le(&f[f.size() - 4], crc32_ieee(ByteView(f).first(f.size() - 4))); }

// The fixed seed gives the same bytes on each run, and deflate cannot shrink them.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(Frame, EmptyPayloads) {
    for (bool enc : {false, true}) {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        auto e = append_frame(c, 11, {});
        ASSERT_TRUE(e);
        // 48 header bytes plus 4 of CRC make 52; sealing adds a 16-byte tag even when there is
        // nothing to encrypt, giving 68.
        EXPECT_EQ(e->frame_len, enc ? 68u : 52u);
        EXPECT_EQ(e->offset, 4224u);
        EXPECT_EQ(e->seg_id, 1u);
        const Bytes f = stored_bytes(c, *e);
        EXPECT_EQ(f[5], 0) << "codec";  // raw deflate of nothing is 2 bytes: not smaller
        // Offset 16 holds the payload length before compression and sealing, offset 20 the length
        // of the stored body. The tag counts towards the second, hence 0 against 16.
        EXPECT_EQ(load_u32_le(&f[16]), 0u);
        EXPECT_EQ(load_u32_le(&f[20]), enc ? 16u : 0u);
        auto d = read_frame_at(c, *e);
        ASSERT_TRUE(d) << to_text(d.error());
        EXPECT_TRUE(d->payload.empty());
        EXPECT_EQ(c.next_seg_id, 2u);
        EXPECT_EQ(c.append_offset, 4224u + e->frame_len);
    }
}

TEST(Frame, CompressesOnlyWhenSmaller) {
    for (bool enc : {false, true}) {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        const Bytes text(5000, 'x');
        const Bytes noise = random_bytes(3000, 1);
        auto a = append_frame(c, 10, text);
        auto b = append_frame(c, 10, noise);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(stored_bytes(c, *a)[5], 1);
        EXPECT_LT(a->frame_len, 200u);
        EXPECT_EQ(stored_bytes(c, *b)[5], 0);
        // Stored as it is, the noise costs its own 3000 bytes plus the overhead: 3052 plain, 3068
        // sealed.
        EXPECT_EQ(b->frame_len, 3000u + 52 + (enc ? 16 : 0));
        EXPECT_EQ(read_frame_at(c, *a)->payload, text);
        EXPECT_EQ(read_frame_at(c, *b)->payload, noise);
    }
}

TEST(Frame, SixteenMebibytesIsTheLimit) {
    const Uuid id{};
    const Bytes big(16'777'216, 0);
    auto ok = encode_frame(id, 11, 1, big, nullptr, {});
    ASSERT_TRUE(ok);
    // Zeros would deflate to a small fraction of this size, so the refusal shows that the limit
    // applies to the payload before compression.
    Bytes over(16'777'217, 0);
    EXPECT_EQ(encode_frame(id, 11, 1, over, nullptr, {}).error(), TsbError::limit("frame > 16 MiB"));
}

TEST(Frame, EveryBitFlipIsCaughtByTheRightCheck) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    const Bytes payload = bytes_of("một trang nhỏ của cây");
    auto e = append_frame(c, 10, payload);
    ASSERT_TRUE(e);
    const Bytes good = stored_bytes(c, *e);
    // Flips one bit at a time in a fresh copy. Some header fields are judged before the CRC and
    // give their own error; a flip elsewhere must surface as a CRC failure, including one in the
    // kind or seg_id, since the entry is compared later.
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes f = good;
            f[i] ^= static_cast<std::uint8_t>(1u << bit);
            auto d = decode_frame(c, *e, f, true);
            ASSERT_FALSE(d) << i << ":" << bit;
            const TsbError& err = d.error();
            if (i < 4) {
                EXPECT_EQ(err, TsbError::bad_schema("không phải frame"));
            } else if (i == 5 && f[5] > 1) {
                // Flipping bit 0 of the codec only swaps 0 and 1, which are both known codecs, so
                // that flip falls through to the CRC branch. The sealed flag in byte 6 behaves the
                // same way, while byte 7 must be zero.
                EXPECT_EQ(err, TsbError::bad_schema("codec / cờ frame lạ"));
            } else if ((i == 6 && f[6] > 1) || i == 7) {
                EXPECT_EQ(err, TsbError::bad_schema("codec / cờ frame lạ"));
            } else if (i >= 16 && i < 20 && load_u32_le(&f[16]) > 16'777'216) {
                // Bits in byte 19 add 2^24 or more to the length and pass the limit. Flips in
                // bytes 16 to 18 stay under it and are left to the CRC.
                EXPECT_EQ(err, TsbError::limit("frame > 16 MiB"));
            } else if (i >= 20 && i < 24) {
                EXPECT_TRUE(err == TsbError::bad_schema("độ dài frame không khớp") ||
                            err.kind == TsbErrorKind::LimitExceeded)
                    << i << ":" << bit << " " << to_text(err);
            } else {
                EXPECT_EQ(err, TsbError::frame_crc(e->offset)) << i << ":" << bit;
            }
        }
    }
}

TEST(Frame, DecodeChecksAfterTheCrc) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    const Bytes text(4000, 'a');
    auto e = append_frame(c, 10, text);
    ASSERT_TRUE(e);
    const Bytes good = stored_bytes(c, *e);
    // The cases below edit a deflate stream, so the frame must really have been compressed.
    ASSERT_EQ(good[5], 1);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        TsbError want;
    };
    const Case cases[] = {
        {"plain_len too small for the stream", [](Bytes& f) { store_u32_le(&f[16], 3999); },
         TsbError::bad_schema("giải nén frame thất bại")},
        {"plain_len larger than the stream", [](Bytes& f) { store_u32_le(&f[16], 4001); },
         TsbError::bad_schema("plain_len không khớp")},
        {"broken stream",
         [](Bytes& f) {
             // The low three bits of 0xFF mark a final block of the reserved type 3, which an
             // inflater has to reject.
             f[48] = 0xFF;
             f[49] = 0xFF;
         },
         TsbError::bad_schema("giải nén frame thất bại")},
        {"sealed flag in a plain file", [](Bytes& f) { f[6] = 1; },
         TsbError::bad_schema("frame và file lệch trạng thái mã hóa")},
        {"kind", [](Bytes& f) { f[4] = 11; }, TsbError::bad_schema("frame không khớp manifest")},
        {"seg_id", [](Bytes& f) { f[8] = 9; }, TsbError::bad_schema("frame không khớp manifest")},
    };
    for (const Case& k : cases) {
        Bytes f = good;
        k.mutate(f);
        // Without a valid CRC the cases would all stop at the CRC error and not reach the check
        // they name.
        fix_frame_crc(f);
        EXPECT_EQ(decode_frame(c, *e, f, true).error(), k.want) << k.name;
        // The decompressor kept between frames starts clean after a failed one.
        EXPECT_EQ(decode_frame(c, *e, good, true)->payload, text) << k.name;
    }
    Bytes other_seg = good;
    other_seg[8] = 9;
    fix_frame_crc(other_seg);
    EXPECT_TRUE(decode_frame(c, *e, other_seg, false));  // the manifest path skips the seg_id check
    // 51 is one byte less than the smallest frame, the empty plain one of 52.
    EXPECT_EQ(read_frame_bytes(c, 0, 51).error(), TsbError::bad_schema("frame_len ngoài giới hạn"));
    EXPECT_EQ(read_frame_bytes(c, 0, 16'777'329).error(), TsbError::bad_schema("frame_len ngoài giới hạn"));
    // 47 bytes cannot hold the 48-byte header, which is reported like a wrong magic.
    EXPECT_EQ(decode_frame(c, *e, ByteView(good).first(47), true).error(), TsbError::bad_schema("không phải frame"));
}

TEST(Frame, SealedFramesAreBoundToFileAndHeader) {
    MemoryStorage mem, other_mem;
    TsbContainer c = make_container(mem, true, 1);
    TsbContainer other = make_container(other_mem, true, 2);
    other.data_key.emplace(c.data_key->bytes());  // same key, other file id
    auto e = append_frame(c, 10, bytes_of("bí mật"));
    ASSERT_TRUE(e);
    const Bytes f = stored_bytes(c, *e);
    // The file id is part of the authenticated data, so a frame copied into another file fails to
    // open even under the same key.
    EXPECT_EQ(decode_frame(other, *e, f, true).error(), TsbError::auth_failed(e->seg_id));
    Bytes kind_changed = f;
    kind_changed[4] = 11;
    fix_frame_crc(kind_changed);
    SegEntry e11 = *e;
    // The entry is changed along with the header so that the comparison between them passes and
    // the authentication tag is what refuses the frame.
    e11.kind = 11;
    EXPECT_EQ(decode_frame(c, e11, kind_changed, true).error(), TsbError::auth_failed(e->seg_id));
    Bytes seg_changed = f;
    seg_changed[8] = 5;
    fix_frame_crc(seg_changed);
    // Passing false skips the seg_id comparison, yet the header is authenticated too. The error
    // carries 5, the id read from the altered header, not the entry's.
    EXPECT_EQ(decode_frame(c, *e, seg_changed, false).error(), TsbError::auth_failed(5));
    EXPECT_EQ(decode_frame(c, *e, f, true)->payload, bytes_of("bí mật"));
}

TEST(Frame, PythonInflatesAndOpensOurFrames) {
    const std::string py = testing::system_python();
    // The probe imports both modules the script needs, so a machine without them skips the test
    // instead of failing it.
    if (testing::run_command(py + " -c 'import nacl.bindings, zlib' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3-nacl missing";
    MemoryStorage mem;
    TsbContainer c = make_container(mem, true);
    const Bytes text = bytes_of(std::string(300, 'q') + "Nguyễn Đức");
    auto e = append_frame(c, 10, text);
    ASSERT_TRUE(e);
    const Bytes f = stored_bytes(c, *e);
    // The script inflates unconditionally, so a frame stored without compression would break it.
    ASSERT_EQ(f[5], 1);
    // Authenticated data is 44 bytes: a 4-byte prefix, the 16-byte file id and the first 24 header
    // bytes. The nonce fills the other 24 header bytes, and the body runs from there to the CRC
    // with its tag at the end.
    Bytes ad(44);
    std::copy(header_format::kFrameAdPrefix.begin(), header_format::kFrameAdPrefix.end(), ad.begin());
    std::copy(c.header.file_id.begin(), c.header.file_id.end(), ad.begin() + 4);
    std::copy(f.begin(), f.begin() + 24, ad.begin() + 20);
    const Bytes nonce(f.begin() + 24, f.begin() + 48);
    const Bytes body(f.begin() + 48, f.end() - 4);
    // Decrypts first and inflates second, the reverse of writing. The window argument -15 selects
    // raw deflate without a zlib header. The arguments are plain hex digits and need no shell
    // quoting.
    const auto r = testing::run_command(
        py +
        " -c 'import sys,zlib; from nacl import bindings as b; k,n,a,d=[bytes.fromhex(x) for x in sys.argv[1:5]];"
        " p=b.crypto_aead_xchacha20poly1305_ietf_decrypt(d,a,n,k); "
        "print(zlib.decompressobj(-15).decompress(p).hex())' " +
        hex(c.data_key->bytes()) + " " + hex(nonce) + " " + hex(ad) + " " + hex(body));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hex(text) + "\n");
}

TEST(Frame, ReadOnlyContainerAppendsNothing) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    c.read_only = true;
    EXPECT_EQ(append_frame(c, 10, bytes_of("x")).error(), TsbError::of(TsbErrorKind::ReadOnly));
    // The length is still 4224, the offset where the first frame would go, so the refusal came
    // before any write or id was spent.
    EXPECT_EQ(*mem.len(), 4224u);
    EXPECT_EQ(c.next_seg_id, 1u);
}

TEST(FrameMutation, DecoderSurvivesMutatedFrames) {
    std::mt19937_64 rng(9107);
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    // One compressed body, one stored as it is and one empty, so the mutations reach both codecs.
    const Bytes samples[] = {Bytes(2000, 'z'), random_bytes(300, 5), {}};
    std::vector<std::pair<SegEntry, Bytes>> frames;
    for (const auto& s : samples) {
        auto e = append_frame(c, 10, s);
        frames.emplace_back(*e, stored_bytes(c, *e));
    }
    std::array<int, 2> decoded{};  // refused, accepted
    for (int i = 0; i < 20000; ++i) {
        auto [e, f] = frames[i % frames.size()];
        // The bound is drawn again on each pass, which gives one to three edits.
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
            const std::size_t at = rng() % f.size();
            f[at] = static_cast<std::uint8_t>(rng());
        }
        // The new size runs from 0 up to the current size, so the frame may end up empty; the size
        // test on the next line keeps fix_frame_crc away from such stumps. Repairing the CRC in
        // about half of the rounds lets mutations through to the later checks.
        if (rng() % 3 == 0) f.resize(rng() % (f.size() + 1));
        if (rng() % 2 && f.size() >= 4) fix_frame_crc(f);
        (void)parse_frame_header(f);
        // The bool serves as the index: 0 counts refusals, 1 counts accepted frames.
        ++decoded[decode_frame(c, e, f, rng() % 2).has_value()];
    }
    EXPECT_GT(decoded[0], 0);
    EXPECT_GT(decoded[1], 0);
}

}  // namespace
}  // namespace velqa::tsb
