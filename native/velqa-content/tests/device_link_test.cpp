/*
 * Tests the rules for device labels, keys and replacement, then the 208-byte proof transcripts and
 * the 32-byte proofs derived from them. Small helpers give a valid request, and the tests alter
 * copies of it. A transcript is built from the request first, and a secret then turns that
 * transcript into a proof. The same bytes are made a second way by a Python script and by the
 * openssl command and compared as hex text, so python3 and openssl must be on the path.
 */
#include "velqa-content/device_link.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace velqa::content {
namespace {

// The first byte is set apart because it names the point format: 4 is accepted, while the
// compressed forms 2 and 3 are refused.
P256PublicKey key(std::uint8_t first, std::uint8_t fill) {
    P256PublicKey k;
    k.fill(fill);
    k[0] = first;
    return k;
}

// The old device and epoch are not set, which makes this a first registration; setting both turns
// it into a replacement. The two keys differ because equal keys are refused, and the label's
// accented letters take more than one byte each in UTF-8.
DeviceEnrollmentRequest registration() {
    DeviceEnrollmentRequest r;
    r.device_id = ulid_from_halves(0x0190000000000000ull, 0x1234);
    r.label = "Máy tính ở nhà";
    r.signing_public_key = key(4, 0x11);
    r.wrapping_public_key = key(4, 0x22);
    return r;
}

DeviceLinkRequest link_request() {
    const auto e = registration();
    return {e.device_id, e.label, e.signing_public_key, e.wrapping_public_key, DevicePlatform::Android};
}

template <std::size_t N>
std::array<std::uint8_t, N> filled(std::uint8_t v) {
    std::array<std::uint8_t, N> a;
    a.fill(v);
    return a;
}

Sha256Digest service() { return sha256_digest(std::vector<std::uint8_t>{'s', 'v', 'c'}); }

template <class Bytes>
std::string hex(const Bytes& b) {
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    // High digit first. The loop variable is unsigned, so a char above 0x7F from a string_view
    // doesn't become a negative index.
    for (const std::uint8_t x : b) s += k[x >> 4], s += k[x & 15];
    return s;
}

// Returns what the command writes to standard output, or an empty string when the pipe can't be
// opened, so that the caller's comparison fails instead of the test crashing. Long lines come in
// pieces of up to 511 characters and are joined.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

TEST(DeviceLink, LabelAndKeyRules) {
    struct Case {
        const char* name;
        std::function<void(DeviceEnrollmentRequest&)> edit;
        std::optional<std::string_view> error;
    };
    std::string four_byte64;
    // 64 characters of 4 bytes make 256 bytes, so the case passes only if the limit counts
    // characters.
    for (int i = 0; i < 64; ++i) four_byte64 += "\xF0\x9F\x98\x80";  // U+1F600
    // The length limit lies between 64 and 65 characters. A replacement needs another device and
    // an epoch above 0 and at most 2^53 - 2; an epoch without an old device is refused too. Some
    // literals are split after an escape because the following b would be read as a further hex
    // digit.
    const Case cases[] = {
        {"valid", [](auto&) {}, std::nullopt},
        {"64 four-byte characters", [&](auto& r) { r.label = four_byte64; }, std::nullopt},
        {"65 characters", [](auto& r) { r.label = std::string(65, 'a'); }, kDeviceKeysError},
        {"64 characters", [](auto& r) { r.label = std::string(64, 'a'); }, std::nullopt},
        {"empty label", [](auto& r) { r.label.clear(); }, kDeviceKeysError},
        {"leading space", [](auto& r) { r.label = " máy"; }, kDeviceKeysError},
        {"trailing space", [](auto& r) { r.label = "máy "; }, kDeviceKeysError},
        {"tab inside", [](auto& r) { r.label = "a\tb"; }, kDeviceKeysError},
        {"DEL inside", [](auto& r) { r.label = "a\x7F" "b"; }, kDeviceKeysError},
        {"U+0085 inside", [](auto& r) { r.label = "a\xC2\x85" "b"; }, kDeviceKeysError},
        {"bad UTF-8", [](auto& r) { r.label = "a\xFF" "b"; }, kDeviceKeysError},
        {"zero device", [](auto& r) { r.device_id = {}; }, kDeviceKeysError},
        {"equal keys", [](auto& r) { r.wrapping_public_key = r.signing_public_key; }, kDeviceKeysError},
        {"compressed key 2", [](auto& r) { r.signing_public_key[0] = 2; }, kDeviceKeysError},
        {"compressed key 3", [](auto& r) { r.wrapping_public_key[0] = 3; }, kDeviceKeysError},
        {"replace of itself", [](auto& r) { r.old_device_id = r.device_id, r.old_epoch = 5; }, kOldDeviceError},
        {"replace epoch 0", [](auto& r) { r.old_device_id = ulid_from_halves(1, 1), r.old_epoch = 0; }, kOldDeviceError},
        {"replace epoch 2^53-1", [](auto& r) { r.old_device_id = ulid_from_halves(1, 1), r.old_epoch = (1ull << 53) - 1; }, kOldDeviceError},
        {"replace epoch 2^53-2", [](auto& r) { r.old_device_id = ulid_from_halves(1, 1), r.old_epoch = (1ull << 53) - 2; }, std::nullopt},
        {"epoch without old device", [](auto& r) { r.old_epoch = 5; }, kOldDeviceError},
    };
    for (const Case& c : cases) {
        auto r = registration();
        c.edit(r);
        const auto got = check_enrollment_request(r);
        // Success turns into nullopt, so one comparison covers both the accepted cases and the
        // exact error text.
        EXPECT_EQ(got ? std::nullopt : std::optional<std::string_view>(got.error()), c.error) << c.name;
        EXPECT_EQ(enrollment_context_digest(r).has_value(), !c.error) << c.name;
    }
}

TEST(DeviceLink, TranscriptChallengeRules) {
    const auto r = registration();
    const auto eph = key(4, 0x33);
    const auto zero16 = filled<16>(0);
    const auto zero32 = filled<32>(0);
    // An enrollment takes an all-zero binding and challenge and any positive expiry.
    EXPECT_TRUE(build_enrollment_proof_transcript(r, zero16, service(), zero32, 1ll << 53, eph));
    EXPECT_EQ(build_enrollment_proof_transcript(r, zero16, {}, zero32, 5, eph).error(), kChallengeContextError);
    EXPECT_EQ(build_enrollment_proof_transcript(r, zero16, service(), zero32, 0, eph).error(), kChallengeContextError);
    EXPECT_EQ(build_enrollment_proof_transcript(r, zero16, service(), zero32, -1, eph).error(), kChallengeContextError);
    EXPECT_EQ(build_enrollment_proof_transcript(r, zero16, service(), zero32, 5, key(2, 0x33)).error(), kChallengeContextError);
    auto bad = r;
    bad.label.clear();
    EXPECT_EQ(build_enrollment_proof_transcript(bad, zero16, service(), zero32, 5, eph).error(), kDeviceKeysError);

    const auto l = link_request();
    const auto id = filled<16>(7);
    const auto nonce = filled<32>(9);
    // A link is stricter than an enrollment: its id and nonce must not be zero, and its expiry
    // ends at 2^53 - 1, where the enrollment above took 2^53.
    EXPECT_TRUE(build_link_proof_transcript(l, service(), id, nonce, (1ull << 53) - 1, eph));
    EXPECT_EQ(build_link_proof_transcript(l, service(), id, nonce, 1ull << 53, eph).error(), kLinkContextError);
    EXPECT_EQ(build_link_proof_transcript(l, service(), zero16, nonce, 5, eph).error(), kLinkContextError);
    EXPECT_EQ(build_link_proof_transcript(l, service(), id, zero32, 5, eph).error(), kLinkContextError);
    EXPECT_EQ(build_link_proof_transcript(l, {}, id, nonce, 5, eph).error(), kLinkContextError);
    auto lbad = l;
    lbad.wrapping_public_key = lbad.signing_public_key;
    EXPECT_EQ(build_link_proof_transcript(lbad, service(), id, nonce, 5, eph).error(), kDeviceKeysError);
}

TEST(DeviceLink, RegisterAndReplaceDifferInKindAndContext) {
    auto reg = registration();
    auto rep = reg;
    rep.old_device_id = ulid_from_halves(5, 5);
    rep.old_epoch = 12;
    const auto a = *build_enrollment_proof_transcript(reg, filled<16>(1), service(), filled<32>(2), 99, key(4, 3));
    const auto b = *build_enrollment_proof_transcript(rep, filled<16>(1), service(), filled<32>(2), 99, key(4, 3));
    EXPECT_EQ(a[22], 1);
    EXPECT_EQ(b[22], 2);
    // Only the kind byte at 22 and the 32-byte context digest at 103 to 134 may differ. The
    // digests are compared as a whole below, since single bytes of two digests can be equal by
    // chance.
    for (std::size_t i = 0; i < 208; ++i)
        if (i != 22 && (i < 103 || i >= 135)) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    EXPECT_NE(std::vector(a.begin() + 103, a.begin() + 135), std::vector(b.begin() + 103, b.begin() + 135));
}

// The transcripts and proofs rebuilt in python3 with hashlib and hmac, byte for byte.
TEST(DeviceLink, PythonRebuildsTranscriptsAndProofs) {
    const std::string script = std::string(VELQA_TEST_DATA) + "/device_proof.py";
    const auto secret = filled<32>(0x5A);
    const auto eph = key(4, 0x44);
    auto rep = registration();
    rep.old_device_id = ulid_from_halves(0x0180000000000000ull, 77);
    // Below the epoch limit and made of different bytes, so a wrong byte order would show. The
    // same 16 digits are written out in the script's argument below and must be kept in step.
    rep.old_epoch = 0x0010203040506070ull;
    rep.label = "Điện thoại cũ của Lan";
    struct Case {
        std::string kind;
        DeviceProofTranscript t;
        std::string extra;
        // Empty for enrollments, whose kinds need no naming; a link proof is refused unless the
        // caller names its kind.
        std::optional<std::uint8_t> proof_kind;
    };
    const auto l = link_request();
    const std::vector<Case> cases = {
        {"register", *build_enrollment_proof_transcript(registration(), filled<16>(0xB1), service(), filled<32>(0xC1), 1'765'000'000'000, eph), "", std::nullopt},
        {"replace", *build_enrollment_proof_transcript(rep, filled<16>(0xB2), service(), filled<32>(0xC2), 42, eph),
         " old_device_id=" + hex(rep.old_device_id->bytes) + " old_epoch=0010203040506070", std::nullopt},
        {"link", *build_link_proof_transcript(l, service(), filled<16>(0xB3), filled<32>(0xC3), (1ull << 53) - 1, eph),
         " platform=" + hex(std::string_view("android")), kProofKindLink},
    };
    for (const Case& c : cases) {
        // One branch is a temporary, so the conditional yields a new object either way, and the
        // reference keeps it alive to the end of the pass. A link uses registration() because
        // link_request() copies its fields from there.
        const DeviceEnrollmentRequest& who = c.kind == "replace" ? rep : registration();
        std::array<std::uint8_t, 8> expires{};
        std::copy(c.t.begin() + 135, c.t.begin() + 143, expires.begin());
        const std::string cmd = "python3 " + script + " " + c.kind + " label=" + hex(std::string_view(who.label)) +
                                " device_id=" + hex(who.device_id.bytes) + " signing=" + hex(who.signing_public_key) +
                                " wrapping=" + hex(who.wrapping_public_key) + " service=" + hex(service().bytes) +
                                " binding=" + hex(std::span(c.t).subspan(55, 16)) +
                                " challenge=" + hex(std::span(c.t).subspan(71, 32)) + " expires=" + hex(expires) +
                                " ephemeral=" + hex(eph) + " secret=" + hex(secret) + c.extra;
        const auto proof = derive_device_wrap_proof(secret, c.t, c.proof_kind);
        ASSERT_TRUE(proof) << c.kind;
        // The script prints the transcript and then the proof, each as a line of hex; no output at
        // all fails the comparison.
        EXPECT_EQ(run_command(cmd), hex(c.t) + "\n" + hex(*proof) + "\n") << c.kind;
    }
}

TEST(DeviceLink, WrapProofAgreesWithOpensslKdfAndRefusesBadTranscripts) {
    const auto secret = filled<32>(0x6B);
    const auto t = *build_enrollment_proof_transcript(registration(), filled<16>(1), service(), filled<32>(2), 1000, key(4, 8));
    const auto proof = *derive_device_wrap_proof(secret, t);
    // The proof is HKDF-SHA256 with the secret as key, the SHA-256 of the transcript as salt and a
    // fixed info text. Error output joins the same stream, so a failed command shows its message
    // in the comparison.
    const std::string cmd = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:" + hex(secret) +
                            " -kdfopt hexsalt:" + hex(sha256_digest(t).bytes) +
                            " -kdfopt info:tarsu-device-wrap-proof-v1 HKDF 2>&1";
    std::string out = run_command(cmd);
    // openssl prints upper-case hex pairs with colons and a newline, while hex() gives bare
    // lower-case digits.
    std::erase(out, ':');
    std::erase(out, '\n');
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(out, hex(proof));

    std::vector<std::uint8_t> v(t.begin(), t.end());
    EXPECT_EQ(derive_device_wrap_proof(secret, std::span(v).first(207)).error(), kTranscriptProofError);
    v.push_back(0);
    EXPECT_EQ(derive_device_wrap_proof(secret, v).error(), kTranscriptProofError);
    // Back to 208 bytes, so that the next refusal comes from byte 21 alone, the zero after the
    // 21-byte tag text.
    v.pop_back();
    v[21] = 1;
    EXPECT_EQ(derive_device_wrap_proof(secret, v).error(), kTranscriptProofError);
    EXPECT_EQ(derive_device_wrap_proof(filled<32>(0), t).error(), kTranscriptProofError);
    EXPECT_EQ(derive_device_wrap_proof(secret, t, kProofKindLink).error(), kTranscriptProofError);  // kind 1 named 6
    const auto link = *build_link_proof_transcript(link_request(), service(), filled<16>(3), filled<32>(4), 9, key(4, 8));
    EXPECT_EQ(derive_device_wrap_proof(secret, link).error(), kTranscriptProofError);  // 6 with no kind named
    EXPECT_TRUE(derive_device_wrap_proof(secret, link, kProofKindLink));
}

}  // namespace
}  // namespace velqa::content
