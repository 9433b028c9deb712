/*
 * Checks the device binding, the refresh transcript and the sealed receipt by building valid bytes
 * from fixed values and then changing them. ReceiptFixture is the shared source: its fields go
 * through the builders into a 486-byte receipt, which the parse tests alter and the open test
 * decrypts. Parsing comes before opening, since open_refresh_receipt takes the parsed form
 * together with a digest of the whole receipt. Offsets and error reasons are plain numbers, so a
 * change of layout has to be made here too.
 */
#include "velqa-content/bound_refresh.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "velqa-base/hkdf.hpp"

namespace velqa::content {
namespace {

// Callers give their fields different fill bytes, so one byte read at an offset tells which field
// landed there.
template <std::size_t N>
std::array<std::uint8_t, N> refresh_filled(std::uint8_t v) {
    std::array<std::uint8_t, N> a;
    a.fill(v);
    return a;
}

// The two key digests must differ, and slot and epoch must be in range, or build_device_binding
// refuses. Tests start from this accepted binding and change one field.
DeviceBindingFields sample_binding() {
    DeviceBindingFields f;
    f.service_digest.bytes = refresh_filled<32>(0x51);
    f.device_id = refresh_filled<16>(0x0d);
    f.slot = 2;
    f.epoch = 7;
    f.signing_digest.bytes = refresh_filled<32>(0x5a);
    f.wrapping_digest.bytes = refresh_filled<32>(0x3b);
    return f;
}

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// A receipt issued for the binding, sealed with the key derived from `secret`.
struct ReceiptFixture {
    DeviceBindingFields binding = sample_binding();
    Sha256Digest source = sha256_digest(refresh_filled<32>(0x77));
    Id16Bytes user = refresh_filled<16>(0x19);
    Key32 challenge = refresh_filled<32>(0xc4);
    std::uint64_t issued = 1'800'000'000'000;
    std::uint64_t expires = 1'800'000'000'000 + 86'400'000;
    // Exactly 120,000 ms after issue, the latest the parser takes; one more millisecond is refused
    // in the broken-field test.
    std::uint64_t transcript_ms = 1'800'000'120'000;
    // A leading 4 marks an uncompressed P-256 point of 65 bytes. The transcript builder refuses a
    // first byte of 2; the other bytes are filler, not a computed key.
    P256PublicKey ephemeral = [] {
        auto k = refresh_filled<65>(0x44);
        k[0] = 4;
        return k;
    }();
    Key32 secret = refresh_filled<32>(0xe5);
    Key32 credential = refresh_filled<32>(0x2c);

    // Lays out the receipt in order: magic at 0, transcript at 4, binding at 212, source hash at
    // 334, credential hash at 366, issue and expiry times at 398 and 406, nonce at 414, sealed
    // credential at 438. The builders' results are dereferenced unchecked, so a changed fixture
    // must still hold values that they accept, even where the parser is meant to refuse the
    // receipt.
    RefreshReceiptBytes build() const {
        const auto t = build_bound_refresh_transcript(binding, source, user, challenge, transcript_ms, ephemeral);
        std::vector<std::uint8_t> r{'T', 'R', 'F', '1'};
        r.insert(r.end(), t->begin(), t->end());
        const auto b = build_device_binding(binding);
        r.insert(r.end(), b->begin(), b->end());
        r.insert(r.end(), source.bytes.begin(), source.bytes.end());
        const auto h = sha256_digest(credential);
        r.insert(r.end(), h.bytes.begin(), h.bytes.end());
        for (const std::uint64_t v : {issued, expires})
            for (int i = 7; i >= 0; --i) r.push_back(std::uint8_t(v >> (8 * i)));
        for (int i = 0; i < 24; ++i) r.push_back(std::uint8_t(0x90 + i));
        // The first 438 bytes are complete at this point and serve twice: the key is derived from
        // them, and they are the associated data of the seal. Changing them afterwards makes
        // opening fail.
        const auto key = refresh_receipt_key(secret, std::span<const std::uint8_t, 438>(r.data(), 438));
        std::array<std::uint8_t, 48> sealed{};
        // sodium_init returns 1 when the library is already set up, so repeated builds pass; only
        // a negative value is a failure.
        EXPECT_EQ(sodium_init() >= 0, true);
        crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, credential.data(), 32, r.data(), 438,
                                                   nullptr, r.data() + 414, key->data());
        r.insert(r.end(), sealed.begin(), sealed.end());
        RefreshReceiptBytes out{};
        std::copy(r.begin(), r.end(), out.begin());
        return out;
    }
};

TEST(DeviceBinding, LayoutAndChecks) {
    const auto b = build_device_binding(sample_binding());
    ASSERT_TRUE(b);
    // The version is at 0, the service digest at 1, the device id at 33, the slot at 49, the epoch
    // at 50 and the key digests at 58 and 90. Epoch 7 shows at 57 because its 8 bytes are
    // big-endian, and 121 is the last byte.
    EXPECT_EQ((*b)[0], 1);
    EXPECT_EQ((*b)[49], 2);
    EXPECT_EQ((*b)[57], 7);
    EXPECT_EQ((*b)[58], 0x5a);
    EXPECT_EQ((*b)[121], 0x3b);
    EXPECT_EQ(parse_device_binding(*b), sample_binding());
    struct Case {
        const char* name;
        std::function<void(DeviceBindingFields&)> change;
    };
    const Case cases[] = {
        {"zero service digest", [](auto& f) { f.service_digest.bytes.fill(0); }},
        {"zero signing digest", [](auto& f) { f.signing_digest.bytes.fill(0); }},
        {"equal key digests", [](auto& f) { f.wrapping_digest = f.signing_digest; }},
        {"zero device", [](auto& f) { f.device_id.fill(0); }},
        {"slot 0", [](auto& f) { f.slot = 0; }},
        {"slot 4", [](auto& f) { f.slot = 4; }},
        {"epoch 0", [](auto& f) { f.epoch = 0; }},
        {"epoch 2^53", [](auto& f) { f.epoch = std::uint64_t{1} << 53; }},
    };
    for (const auto& c : cases) {
        auto f = sample_binding();
        c.change(f);
        EXPECT_EQ(build_device_binding(f), std::unexpected(std::string(kBindingError))) << c.name;
    }
    // kMaxTimeMs also serves as an epoch that is still accepted, while 2^53 in the table is
    // refused.
    auto f = sample_binding();
    f.epoch = kMaxTimeMs;
    EXPECT_TRUE(build_device_binding(f));
    auto v2 = *b;
    v2[0] = 2;
    EXPECT_FALSE(parse_device_binding(v2));
}

TEST(BoundRefreshTranscript, LayoutAndChecks) {
    ReceiptFixture r;
    const auto t = build_bound_refresh_transcript(r.binding, r.source, r.user, r.challenge, 9, r.ephemeral);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(t->begin(), t->begin() + 21), "tarsu-device-proof-v1");
    EXPECT_EQ((*t)[21], 0);
    EXPECT_EQ((*t)[22], 4);
    EXPECT_EQ((*t)[23], 0x51);
    EXPECT_EQ((*t)[55], 0x19);
    EXPECT_EQ((*t)[71], 0xc4);
    EXPECT_EQ((*t)[142], 9);
    EXPECT_EQ((*t)[143], 4);
    const auto digest = bound_refresh_request_digest(r.binding, r.source);
    EXPECT_TRUE(std::equal(digest->bytes.begin(), digest->bytes.end(), t->begin() + 103));
    const std::string context(kRefreshContextError);
    auto bad_key = r.ephemeral;
    bad_key[0] = 2;
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, r.source, {}, r.challenge, 9, r.ephemeral).error(), context);
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, r.source, r.user, {}, 9, r.ephemeral).error(), context);
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, r.source, r.user, r.challenge, 0, r.ephemeral).error(), context);
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, r.source, r.user, r.challenge, kMaxTimeMs + 1, r.ephemeral)
                  .error(),
              context);
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, r.source, r.user, r.challenge, 9, bad_key).error(), context);
    // A zero source hash has its own error text, apart from the context error of the refusals
    // above.
    EXPECT_EQ(build_bound_refresh_transcript(r.binding, Sha256Digest{}, r.user, r.challenge, 9, r.ephemeral).error(),
              std::string(kSourceHashError));
}

TEST(RefreshReceipt, ParsesAndOpensAWellFormedReceipt) {
    ReceiptFixture f;
    const auto bytes = f.build();
    const auto r = parse_refresh_receipt(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user_id, f.user);
    EXPECT_EQ(r->expires_ms, f.expires);
    const auto digest = sha256_digest(bytes);
    const auto opened = open_refresh_receipt(*r, f.secret, f.binding, f.source, f.user, digest, f.issued + 5);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->credential, f.credential);
    // Reasons: time outside the range, another party, before issued, at expiry, wrong key.
    auto other_user = f.user;
    other_user[0] ^= 1;
    auto wrong_secret = f.secret;
    wrong_secret[5] ^= 1;
    EXPECT_EQ(open_refresh_receipt(*r, f.secret, f.binding, f.source, f.user, digest, 0).error(), 0);
    EXPECT_EQ(open_refresh_receipt(*r, f.secret, f.binding, f.source, other_user, digest, f.issued).error(), 1);
    EXPECT_EQ(open_refresh_receipt(*r, f.secret, f.binding, f.source, f.user, Sha256Digest{}, f.issued).error(), 1);
    // The valid time runs from the issue to just before the expiry: one millisecond early gives 2,
    // and the expiry itself gives 3. A wrong secret at the issue time gives 4, so that instant is
    // not counted as early.
    EXPECT_EQ(open_refresh_receipt(*r, f.secret, f.binding, f.source, f.user, digest, f.issued - 1).error(), 2);
    EXPECT_EQ(open_refresh_receipt(*r, f.secret, f.binding, f.source, f.user, digest, f.expires).error(), 3);
    EXPECT_EQ(open_refresh_receipt(*r, wrong_secret, f.binding, f.source, f.user, digest, f.issued).error(), 4);
    EXPECT_EQ(open_refresh_receipt(*r, Key32{}, f.binding, f.source, f.user, digest, f.issued).error(), 4);
}

TEST(RefreshReceipt, EveryBrokenFieldFailsTheParseWithReasonZero) {
    struct Case {
        const char* name;
        std::function<void(ReceiptFixture&)> change;
        std::function<void(RefreshReceiptBytes&)> edit;
    };
    // These fill the unused half of a case. A change acts on the fixture before the receipt is
    // built, while an edit acts on the finished bytes. The seal is not redone after an edit, which
    // doesn't matter because parsing takes no secret.
    const auto none = [](ReceiptFixture&) {};
    const auto keep = [](RefreshReceiptBytes&) {};
    // Offset 212 is the binding's first byte, 34 falls in the transcript's service digest, and 334
    // and 366 start the source and credential hashes. An expiry equal to the issue time is already
    // refused.
    const Case cases[] = {
        {"magic", none, [](auto& b) { b[3] = '2'; }},
        {"binding version", none, [](auto& b) { b[212] = 2; }},
        {"transcript byte", none, [](auto& b) { b[4 + 30] ^= 1; }},
        {"source hash zero", none, [](auto& b) { std::fill(b.begin() + 334, b.begin() + 366, 0); }},
        {"new hash equal to source", none, [](auto& b) { std::copy(b.begin() + 334, b.begin() + 366, b.begin() + 366); }},
        {"issued after expires", [](auto& f) { f.expires = f.issued; }, keep},
        {"a life over 120 days", [](auto& f) { f.expires = f.issued + kMaxReceiptLifeMs + 1; }, keep},
        {"transcript before issued", [](auto& f) { f.transcript_ms = f.issued - 1; }, keep},
        {"transcript past issued + 120 s", [](auto& f) { f.transcript_ms = f.issued + 120'001; }, keep},
    };
    for (const auto& c : cases) {
        ReceiptFixture f;
        c.change(f);
        auto bytes = f.build();
        c.edit(bytes);
        EXPECT_EQ(parse_refresh_receipt(bytes), std::unexpected(std::uint8_t{0})) << c.name;
    }
    // Both upper limits are inclusive: the longest life and a transcript 120,000 ms after issue
    // still parse.
    ReceiptFixture at_limit;
    at_limit.expires = at_limit.issued + kMaxReceiptLifeMs;
    at_limit.transcript_ms = at_limit.issued + 120'000;
    EXPECT_TRUE(parse_refresh_receipt(at_limit.build()));
}

TEST(RefreshReceipt, ASeededMutationLoopMeetsBothOutcomes) {
    const auto good = ReceiptFixture{}.build();
    std::mt19937 rng(486);
    std::size_t accepted = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        auto m = good;
        // With 104 of 486 bytes not judged by the parser, one flip passes about 21% of the time
        // and two about 5%. Those bytes alone give some 390 acceptances in 3,000, well above the
        // threshold below.
        const int flips = 1 + int(rng() % 2);
        for (int k = 0; k < flips; ++k) m[rng() % m.size()] ^= std::uint8_t(1u << (rng() % 8));
        (parse_refresh_receipt(m) ? accepted : refused)++;
    }
    // The seal's 72 bytes and the new credential's hash are not the parser's to judge.
    EXPECT_GT(accepted, 200u);
    EXPECT_GT(refused, 1500u);
}

// The seal's own vector (XChaCha20-Poly1305, IETF draft, A.3.1).
TEST(RefreshReceipt, TheSealOpensTheDraftVector) {
    ASSERT_GE(sodium_init(), 0);
    const auto key = hex_bytes("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = hex_bytes("404142434445464748494a4b4c4d4e4f5051525354555657");
    const auto aad = hex_bytes("50515253c0c1c2c3c4c5c6c7");
    const auto sealed = hex_bytes(
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216"
        "cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f615c68b13"
        "b52ec0875924c1c7987947deafd8780acf49");
    std::vector<std::uint8_t> plain(sealed.size() - 16);
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, sealed.data(), sealed.size(),
                                                         aad.data(), aad.size(), nonce.data(), key.data()),
              0);
    EXPECT_EQ(std::string(plain.begin(), plain.end()),
              "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
              "sunscreen would be it.");
}

// The fuzz campaign starts from these: one receipt that parses, so that it explores past the
// transcript comparison, and one whose transcript the target rebuilds first.
TEST(RefreshReceipt, TheFuzzSeedsReachPastTheTranscriptCheck) {
    const std::filesystem::path dir = std::filesystem::path(VELQA_SOURCE_DIR) / "native/velqa-content/fuzz/seeds";
    for (const char* name : {"refresh-receipt.bin", "refresh-receipt-fixup.bin"}) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A seed file that can't be opened reads as empty and stops here, before copy_n would read
        // past the data.
        ASSERT_GE(data.size(), kRefreshReceiptSize) << name;
        RefreshReceiptBytes bytes{};
        std::copy_n(data.begin(), bytes.size(), bytes.begin());
        // The file size tells the seeds apart: one of exactly a receipt's length must parse, while
        // a longer one must not parse as it stands, since its transcript is rebuilt by the target
        // first.
        EXPECT_EQ(parse_refresh_receipt(bytes).has_value(), data.size() == kRefreshReceiptSize) << name;
    }
}

}  // namespace
}  // namespace velqa::content
