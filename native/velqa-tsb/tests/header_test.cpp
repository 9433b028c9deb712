/*
 * Exercises the start of a container, a 128-byte header followed by two 2048-byte key slot areas,
 * along with the password derivation and AEAD wrapping that guard the data key. Most tests encode
 * a valid image, change bytes at fixed offsets, recompute the CRC where the check under test comes
 * after it, and compare what the decoder returns. The builders at the top of each group give every
 * test a fresh copy, so tests share no state. Two tests compare results with outside tools and are
 * skipped when those are absent, and the last one feeds randomly altered images to the decoders.
 */
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/crypto.hpp"
#include "velqa-tsb/header_format.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>

namespace velqa::tsb {
namespace {

namespace hf = header_format;
using testing::hex;

// Valid header that the cases then damage. Only the flags vary: the encoder derives aead_suite
// from them and fills in the CRC, so an unmodified result parses.
std::array<std::uint8_t, 128> good_header(std::uint32_t flags = 0) {
    FileHeader h;
    h.version = 3;
    h.reserved1 = 0x1234;
    h.flags = flags;
    h.file_id = Uuid{1, 2, 3, 4, 5, 6, 0x70, 8, 0x80, 10, 11, 12, 13, 14, 15, 16};
    h.created_unix_ms = 1'700'000'000'123ull;
    return encode_file_header(h);
}

// Bytes 0..123 are covered and the checksum sits in the last four, 124..127. Call it after the
// final change, since any later edit to the covered bytes makes it stale again.
void fix_crc(std::array<std::uint8_t, 128>& b) { store_u32_le(&b[124], crc32_ieee(ByteView(b.data(), 124))); }

TEST(FileHeader, RoundTripKeepsReserved1) {
    auto b = good_header(hf::kFlagEncrypted);
    auto h = parse_file_header(b);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->reserved1, 0x1234);
    EXPECT_TRUE(h->encrypted());
    EXPECT_EQ(encode_file_header(*h), b);
    EXPECT_EQ(load_u16_le(&b[20]), 1);  // aead_suite follows the flag
}

// The order matters to callers because it decides which error a file with several faults reports:
// magic and version come before the CRC, layout and flags after it.
TEST(FileHeader, ChecksInOrder) {
    struct Case {
        const char* name;
        void (*mutate)(std::array<std::uint8_t, 128>&);
        std::expected<std::uint32_t, TsbError> want;  // the flags when accepted
    };
    // The first two cases leave the CRC stale on purpose. A version 4 file must still report its
    // major version, because a later format need not keep the checksum in the same place.
    const Case cases[] = {
        {"magic", [](auto& b) { b[1] = 'X'; }, std::unexpected(TsbError::of(TsbErrorKind::BadMagic))},
        {"version 4 with a bad crc", [](auto& b) { store_u16_le(&b[8], 4); },
         std::unexpected(TsbError::unsupported_major(4))},
        {"version 0",
         [](auto& b) {
             store_u16_le(&b[8], 0);
             fix_crc(b);
         },
         std::unexpected(TsbError::unsupported_major(0))},
        {"crc", [](auto& b) { b[30] ^= 1; }, std::unexpected(TsbError::of(TsbErrorKind::HeaderCrc))},
        {"header_len",
         [](auto& b) {
             // From here on the CRC has to be repaired, or the parser would stop at HeaderCrc and
             // never reach the field being tested.
             store_u32_le(&b[12], 64);
             fix_crc(b);
         },
         std::unexpected(TsbError::bad_schema("bố cục header lạ"))},
        {"area b offset",
         [](auto& b) {
             // Area B starts right after the header and area A, at 128 + 2048 = 2176, so 2177 is
             // off by one byte.
             store_u64_le(&b[56], 2177);
             fix_crc(b);
         },
         std::unexpected(TsbError::bad_schema("bố cục header lạ"))},
        {"flags 2",
         [](auto& b) {
             store_u32_le(&b[16], 2);
             fix_crc(b);
         },
         std::unexpected(TsbError::bad_schema("cờ header dự trữ"))},
        {"flags 4 is a read-only file",
         [](auto& b) {
             store_u32_le(&b[16], 4);
             fix_crc(b);
         },
         4u},
        {"encrypted, suite 0",
         [](auto& b) {
             // The base header is plain and has suite 0, so setting just the flag creates the
             // mismatch; the next case creates the opposite one by setting just the suite.
             store_u32_le(&b[16], 1);
             fix_crc(b);
         },
         std::unexpected(TsbError::bad_schema("aead_suite không khớp cờ ENCRYPTED"))},
        {"plain, suite 1",
         [](auto& b) {
             store_u16_le(&b[20], 1);
             fix_crc(b);
         },
         std::unexpected(TsbError::bad_schema("aead_suite không khớp cờ ENCRYPTED"))},
        {"reserved2 and padding are ignored",
         [](auto& b) {
             // Ignored bytes are still inside the checksummed range, so changing them without a
             // new CRC would be refused.
             b[22] = 9;
             b[100] = 9;
             fix_crc(b);
         },
         0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = good_header();
        c.mutate(b);
        auto h = parse_file_header(b);
        // This tests whether a value is held, not the value itself, so an expected flags value of
        // 0 still counts as accepted.
        if (c.want) {
            ASSERT_TRUE(h) << to_text(h.error());
            EXPECT_EQ(h->flags, *c.want);
        } else {
            ASSERT_FALSE(h);
            EXPECT_EQ(h.error(), c.want.error());
        }
    }
}

// The seed gives salt, nonce and wrapped key different fill bytes (1, 2, 3 for seed 1), so swapped
// fields or swapped slots show up in comparisons. The wrapped bytes are filler and are never
// unwrapped.
KeySlot password_slot(std::uint8_t seed) {
    KeySlot s;
    s.kind = KeySlotKind::Password;
    s.password.m_cost_kib = 64;
    s.password.t_cost = 1;
    s.password.lanes = 1;
    s.password.salt.fill(seed);
    s.password.nonce.fill(static_cast<std::uint8_t>(seed + 1));
    s.password.wrapped.fill(static_cast<std::uint8_t>(seed + 2));
    return s;
}

// A slot of a type the decoder does not interpret. Its type, flags and body must survive a
// rewrite, so that updating one slot does not destroy another it cannot read.
KeySlot other_slot() {
    KeySlot s;
    s.kind = KeySlotKind::Other;
    s.type = 7;
    s.flags = 0xA5;
    s.body = {1, 2, 3, 4, 5};
    return s;
}

TEST(KeySlotArea, RoundTripsEveryKind) {
    const std::vector<KeySlot> slots = {password_slot(1), other_slot(), password_slot(9)};
    auto area = encode_key_slot_area(slots, 42);
    ASSERT_TRUE(area);
    auto back = decode_key_slot_area(*area);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second, 42u);
    EXPECT_TRUE(key_slots_equal(back->first, slots));
    EXPECT_EQ(*encode_key_slot_area(back->first, 42), *area);  // the type-7 slot comes back byte for byte

    auto none = encode_key_slot_area({KeySlot::none()}, 1);
    // Pins the layout: 4 magic bytes, the generation as 8 little-endian bytes, a 2-byte slot
    // count, then per slot a type byte, a flags byte and a 2-byte body length. The first slot
    // therefore starts at offset 14 and its body at 18.
    EXPECT_EQ(hex(ByteView(none->data(), 18)), "54534c540100000000000000010000000000");
    EXPECT_TRUE(key_slots_equal(decode_key_slot_area(*encode_key_slot_area({}, 3))->first, {}));
}

// Slots must end before the CRC at offset 2044. The encoder reports the overflow as an error and
// does not drop slots.
TEST(KeySlotArea, TwentyPasswordSlotsFitAndTwentyOneDoNot) {
    std::vector<KeySlot> slots(20, password_slot(3));
    EXPECT_TRUE(encode_key_slot_area(slots, 1));
    slots.push_back(password_slot(4));
    EXPECT_EQ(encode_key_slot_area(slots, 1).error(), TsbError::limit("quá nhiều key slot"));
}

TEST(KeySlotArea, UnusableAreas) {
    auto base = *encode_key_slot_area({password_slot(1)}, 5);
    // Repairs the area checksum, which covers bytes 0..2043, so that a case fails on its own field
    // and not on the CRC.
    auto recrc = [](std::array<std::uint8_t, 2048>& a) {
        store_u32_le(&a[2044], crc32_ieee(ByteView(a.data(), 2044)));
    };
    struct Case {
        const char* name;
        // A plain function pointer would not do here, because these lambdas capture recrc.
        std::function<void(std::array<std::uint8_t, 2048>&)> mutate;
    };
    const Case cases[] = {
        {"magic",
         [&](auto& a) {
             a[0] = 'X';
             recrc(a);
         }},
        {"crc", [&](auto& a) { a[100] ^= 1; }},
        {"generation 0",
         [&](auto& a) {
             // Encoded areas count from 1; a zero generation is refused even under a correct CRC.
             store_u64_le(&a[4], 0);
             recrc(a);
         }},
        {"password body 96",
         [&](auto& a) {
             // Offset 16 is the first slot's body length. A password body has one fixed length, so
             // a different value is refused even though it would fit.
             store_u16_le(&a[16], 96);
             recrc(a);
         }},
        {"none with a body",
         [&](auto& a) {
             // Turns the slot's type into none while its password body length stays non-zero.
             a[14] = 0;
             recrc(a);
         }},
        {"count past the area",
         [&](auto& a) {
             // Even with empty bodies, 600 slots need 600 * 4 = 2400 bytes, more than the area
             // holds.
             store_u16_le(&a[12], 600);
             recrc(a);
         }},
        {"body past 2044",
         [&](auto& a) {
             // Type 7 accepts a body of any length that fits, so only the bounds check can refuse
             // this one: 18 + 2040 = 2058, past 2044.
             a[14] = 7;
             store_u16_le(&a[16], 2040);
             recrc(a);
         }},
    };
    for (const Case& c : cases) {
        auto a = base;
        c.mutate(a);
        EXPECT_FALSE(decode_key_slot_area(a)) << c.name;
    }
}

// The higher generation wins, a tie goes to A, and an unusable area drops out before generations
// are compared. Hence an interrupted write to one area leaves the other in force.
TEST(KeySlotArea, ChoiceByGeneration) {
    const auto slots_a = std::vector<KeySlot>{password_slot(1)}, slots_b = std::vector<KeySlot>{password_slot(2)};
    auto area = [](const std::vector<KeySlot>& s, std::uint64_t g) { return *encode_key_slot_area(s, g); };
    std::array<std::uint8_t, 2048> zero{};
    struct Case {
        const char* name;
        std::array<std::uint8_t, 2048> a, b;
        std::optional<SlotArea> want;
    };
    // Generation 9 would beat B's 2, but the flipped byte breaks the CRC, so the number must not
    // count.
    auto damaged = area(slots_a, 9);
    damaged[50] ^= 1;
    const Case cases[] = {
        {"5/6", area(slots_a, 5), area(slots_b, 6), SlotArea::B},
        {"6/6", area(slots_a, 6), area(slots_b, 6), SlotArea::A},
        {"7/6", area(slots_a, 7), area(slots_b, 6), SlotArea::A},
        {"damaged A", damaged, area(slots_b, 2), SlotArea::B},
        {"new file", area(slots_a, 1), zero, SlotArea::A},
        {"neither", damaged, zero, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = choose_key_slot_area(c.a, c.b);
        if (!c.want) {
            EXPECT_EQ(got.error(), TsbError::of(TsbErrorKind::KeySlotCorrupt));
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->current, *c.want);
        EXPECT_TRUE(key_slots_equal(got->slots, *c.want == SlotArea::A ? slots_a : slots_b));
    }
}

TEST(Prologue, ShortStores) {
    // One byte short of a header, which is reported as BadMagic and not as a read error.
    MemoryStorage tiny(Bytes(127, 0));
    EXPECT_EQ(read_container_prologue(tiny).error(), TsbError::of(TsbErrorKind::BadMagic));
    auto h = good_header();
    Bytes almost(h.begin(), h.end());
    // One byte short of 128 + 2 * 2048 = 4224. The header itself is valid, so the error has to
    // come from the key slot areas.
    almost.resize(4223, 0);
    MemoryStorage m(almost);
    EXPECT_EQ(read_container_prologue(m).error(), TsbError::of(TsbErrorKind::KeySlotCorrupt));
}

TEST(PasswordKek, ParameterBounds) {
    const std::array<std::uint8_t, 16> salt{};
    struct Case {
        std::uint32_t m, t;
        std::uint8_t lanes;
        TsbErrorKind kind;
    };
    // Two kinds of refusal: LimitExceeded for costs outside the program's own range (262145 KiB is
    // 1 KiB above 256 MiB), and BadSchema for values Argon2 rejects, which needs at least 8 KiB
    // per lane. So 15 KiB with 2 lanes fails, while 16 KiB passes at the end of the test.
    const Case cases[] = {
        {64, 11, 1, TsbErrorKind::LimitExceeded}, {262'145, 1, 1, TsbErrorKind::LimitExceeded},
        {64, 0, 1, TsbErrorKind::LimitExceeded},  {64, 1, 0, TsbErrorKind::LimitExceeded},
        {4, 1, 1, TsbErrorKind::BadSchema},       {15, 1, 2, TsbErrorKind::BadSchema},
    };
    for (const Case& c : cases) {
        auto k = derive_password_kek("pw", salt, c.m, c.t, c.lanes);
        ASSERT_FALSE(k);
        EXPECT_EQ(k.error().kind, c.kind) << c.m << "/" << c.t;
        if (c.kind == TsbErrorKind::LimitExceeded) {
            EXPECT_EQ(k.error().message, "tham số Argon2 ngoài giới hạn");
        } else {
            EXPECT_EQ(k.error().message.rfind("tham số Argon2: ", 0), 0u) << k.error().message;
        }
    }
    EXPECT_TRUE(derive_password_kek("pw", salt, 16, 1, 2));
}

TEST(PasswordKek, EqualsDebiansArgon2Tool) {
    if (!testing::have_tool("argon2")) GTEST_SKIP() << "argon2 missing";
    const std::string salt = "tarsu-salt-0001";
    const std::string password = "mật khẩu thư viện";
    auto k = derive_password_kek(password, ByteView(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()),
                                 32'768, 3, 1);
    ASSERT_TRUE(k);
    // The tool takes memory as a power of two, so -m 15 means 2^15 = 32768 KiB as above. printf
    // adds no newline, which would otherwise be hashed as part of the password.
    const auto r = testing::run_command("printf '%s' '" + password + "' | argon2 " + salt +
                                        " -id -t 3 -m 15 -p 1 -l 32 -r");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(hex(k->bytes()) + "\n", r.out);
}

TEST(KeySlot, BuildAndUnwrap) {
    testing::SeededEntropy e(3);
    Key32 data_key;
    data_key.fill(0x5A);
    KeySlotSpec spec = KeySlotSpec::with_password("hai mật khẩu");
    // The smallest costs keep the test fast. They are stored in the slot, and the derivation below
    // must repeat them, along with the slot's salt, to get the same key.
    spec.m_cost_kib = 64;
    spec.t_cost = 1;
    const Uuid fid{1, 2, 3};
    auto slot = build_key_slot(fid, spec, data_key, e);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->password.lanes, 1);
    EXPECT_EQ(slot->password.m_cost_kib, 64u);
    auto kek = derive_password_kek("hai mật khẩu", slot->password.salt, 64, 1, 1);
    ASSERT_TRUE(kek);
    auto got = unwrap_data_key(kek->bytes(), slot->password, fid);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes(), data_key);
    EXPECT_FALSE(unwrap_data_key(kek->bytes(), slot->password, Uuid{9}));  // another file id
    // A wrong password still derives a key without error; the mistake only surfaces when the AEAD
    // tag fails to verify during unwrapping.
    auto wrong = derive_password_kek("sai", slot->password.salt, 64, 1, 1);
    EXPECT_FALSE(unwrap_data_key(wrong->bytes(), slot->password, fid));
    EXPECT_EQ(build_key_slot(fid, KeySlotSpec::none(), data_key, e)->kind, KeySlotKind::None);
}

TEST(Aead, AgreesWithPythonNacl) {
    const std::string py = testing::system_python();
    if (testing::run_command(py + " -c 'import nacl.bindings' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3-nacl missing";
    Key32 key;
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7);
    Nonce24 nonce;
    for (int i = 0; i < 24; ++i) nonce[i] = static_cast<std::uint8_t>(200 - i);
    const Bytes ad = testing::bytes_of("tsb-keyslot-1 and a file id");
    const Bytes plain = testing::bytes_of("khóa dữ liệu 32 byte.............");
    const Bytes sealed = aead_seal(key, nonce, ad, plain);
    // The ciphertext is as long as the plaintext, plus the 16-byte Poly1305 tag.
    EXPECT_EQ(sealed.size(), plain.size() + 16);
    const std::string call =
        py +
        " -c 'import sys; from nacl import bindings as b; k,n,a,d=[bytes.fromhex(x) for x in sys.argv[2:6]];"
        " print((b.crypto_aead_xchacha20poly1305_ietf_decrypt(d,a,n,k) if sys.argv[1]==\"open\" else"
        " b.crypto_aead_xchacha20poly1305_ietf_encrypt(d,a,n,k)).hex())' ";
    // Checked in both directions: the library opens our output, then seals the same input. With a
    // given key and nonce the result is deterministic, so the bytes must match exactly.
    const auto opened = testing::run_command(call + "open " + hex(key) + " " + hex(nonce) + " " + hex(ad) + " " +
                                             hex(sealed));
    ASSERT_EQ(opened.status, 0);
    EXPECT_EQ(opened.out, hex(plain) + "\n");
    const auto theirs = testing::run_command(call + "seal " + hex(key) + " " + hex(nonce) + " " + hex(ad) + " " +
                                             hex(plain));
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(theirs.out, hex(sealed) + "\n");
    auto back = aead_open(key, nonce, ad, sealed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
    Bytes bad = sealed;
    bad[3] ^= 1;
    EXPECT_FALSE(aead_open(key, nonce, ad, bad));
    // Input shorter than the tag must be refused before any length is computed as size minus 16.
    EXPECT_FALSE(aead_open(key, nonce, ad, Bytes(15, 0)));
}

TEST(SecretKey, MovesLeaveNoCopyBehind) {
    Key32 raw;
    raw.fill(0x77);
    SecretKey32 a(raw);
    SecretKey32 b(std::move(a));
    // Reading the moved-from object is intended: the move must zero its source, so that one live
    // copy of the key remains.
    EXPECT_EQ(a.bytes(), Key32{});
    EXPECT_EQ(b.bytes(), raw);
    SecretKey32 c;
    c = std::move(b);
    EXPECT_EQ(b.bytes(), Key32{});
    EXPECT_EQ(c.bytes(), raw);
    wipe_key32(raw);
    EXPECT_EQ(raw, Key32{});
}

TEST(HeaderMutation, DecodersSurviveMutatedInput) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937_64 rng(9103);
    const auto header = good_header(hf::kFlagEncrypted);
    const auto area = *encode_key_slot_area({password_slot(1), other_slot(), KeySlot::none()}, 3);
    std::array<int, 2> headers{}, areas{};  // refused, accepted
    for (int i = 0; i < 20000; ++i) {
        auto h = header;
        auto a = area;
        for (int k = 0; k < 3; ++k) {
            h[rng() % h.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            // Changes stay in the first 64 bytes, which hold the area's leading fields, the first
            // slot's header and part of its body; changes in the tail would mostly hit unused
            // space.
            a[rng() % 64] = static_cast<std::uint8_t>(rng());
        }
        // Repairing the CRC in about half the rounds lets damaged fields reach the checks behind
        // it; without that, nearly every input would stop at the checksum.
        if (rng() % 2) fix_crc(h);
        if (rng() % 2) store_u32_le(&a[2044], crc32_ieee(ByteView(a.data(), 2044)));
        ++headers[parse_file_header(h).has_value()];
        ++areas[decode_key_slot_area(a).has_value()];
        (void)choose_key_slot_area(a, area);
    }
    // Both outcomes must occur, otherwise the loop would have exercised only the refusing or only
    // the accepting path.
    for (const auto& counts : {headers, areas}) {
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
    }
}

}  // namespace
}  // namespace velqa::tsb
