/*
 * Packs and checks the fixed-layout bytes of a device-bound credential refresh and opens the
 * credential sealed at the end of a receipt. The binding feeds the request digest, and that digest
 * feeds the transcript. Parsing a receipt runs the same builders again and compares the result
 * with the embedded transcript. Opening comes last: it matches a parsed receipt to what the caller
 * expects, derives a key and decrypts. Offsets in builders and parsers must change together.
 */
#include "velqa-content/bound_refresh.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "velqa-base/hkdf.hpp"
#include "velqa-base/wipe.hpp"

namespace velqa::content {
namespace {

// The length is given because a view made from the bare literal would stop before the NUL; 21
// characters and the NUL make 22, so the kind byte lands at t[22].
constexpr std::string_view kRefreshProofHead{"tarsu-device-proof-v1\0", 22};
constexpr std::string_view kRefreshRequestLabel{"tarsu-bound-refresh-request-v1\0", 31};
constexpr std::string_view kReceiptWrapInfo = "tarsu-bound-refresh-receipt-wrap-v1";

template <std::size_t N>
bool refresh_all_zero(const std::array<std::uint8_t, N>& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

void receipt_put_be(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}
std::uint64_t receipt_get_be(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
    return v;
}
template <std::size_t N>
std::array<std::uint8_t, N> receipt_take(const std::uint8_t* in) {
    std::array<std::uint8_t, N> out{};
    std::copy(in, in + N, out.begin());
    return out;
}

// Shared by build and parse, so a field set that one refuses the other refuses too. Slots run from
// 1 to 3 and epochs from 1 to 2^53-1. Equal signing and wrapping digests are refused, so one key
// cannot fill both roles.
bool binding_fields_ok(const DeviceBindingFields& f) {
    return !refresh_all_zero(f.service_digest.bytes) && !refresh_all_zero(f.signing_digest.bytes) &&
           !refresh_all_zero(f.wrapping_digest.bytes) && f.signing_digest != f.wrapping_digest &&
           !refresh_all_zero(f.device_id) && f.slot >= 1 && f.slot <= 3 && f.epoch >= 1 && f.epoch <= kMaxTimeMs;
}

}  // namespace

// Each copy wipes its own bytes. The declared copy operations leave the type without a move, so
// returning one copies it and the local is wiped as it goes out of scope.
OpenedCredential::~OpenedCredential() { base::secure_wipe(credential.data(), credential.size()); }

std::expected<DeviceBinding, std::string> build_device_binding(const DeviceBindingFields& f) {
    if (!binding_fields_ok(f)) return std::unexpected(std::string(kBindingError));
    DeviceBinding b{};
    b[0] = 1;
    std::copy(f.service_digest.bytes.begin(), f.service_digest.bytes.end(), b.begin() + 1);
    std::copy(f.device_id.begin(), f.device_id.end(), b.begin() + 33);
    b[49] = f.slot;
    receipt_put_be(b.data() + 50, f.epoch);
    std::copy(f.signing_digest.bytes.begin(), f.signing_digest.bytes.end(), b.begin() + 58);
    std::copy(f.wrapping_digest.bytes.begin(), f.wrapping_digest.bytes.end(), b.begin() + 90);
    return b;
}

std::expected<DeviceBindingFields, std::string> parse_device_binding(std::span<const std::uint8_t, 122> b) {
    DeviceBindingFields f;
    f.service_digest.bytes = receipt_take<32>(b.data() + 1);
    f.device_id = receipt_take<16>(b.data() + 33);
    f.slot = b[49];
    f.epoch = receipt_get_be(b.data() + 50);
    f.signing_digest.bytes = receipt_take<32>(b.data() + 58);
    f.wrapping_digest.bytes = receipt_take<32>(b.data() + 90);
    if (b[0] != 1 || !binding_fields_ok(f)) return std::unexpected(std::string(kBindingError));
    return f;
}

std::expected<Sha256Digest, std::string> bound_refresh_request_digest(const DeviceBindingFields& fields,
                                                                      const Sha256Digest& source_hash) {
    if (refresh_all_zero(source_hash.bytes)) return std::unexpected(std::string(kSourceHashError));
    auto binding = build_device_binding(fields);
    if (!binding) return std::unexpected(binding.error());
    // Every part has a fixed size (31 + 32 + 122 = 185 bytes), so no length prefixes are needed to
    // tell the parts apart.
    std::vector<std::uint8_t> m(kRefreshRequestLabel.begin(), kRefreshRequestLabel.end());
    m.insert(m.end(), source_hash.bytes.begin(), source_hash.bytes.end());
    m.insert(m.end(), binding->begin(), binding->end());
    return sha256_digest(m);
}

std::expected<DeviceProofTranscript, std::string> build_bound_refresh_transcript(
    const DeviceBindingFields& fields, const Sha256Digest& source_hash, const Id16Bytes& user_id,
    const Key32& challenge_id, std::uint64_t time_ms, const P256PublicKey& ephemeral_key) {
    if (refresh_all_zero(user_id) || refresh_all_zero(challenge_id) || time_ms == 0 || time_ms > kMaxTimeMs ||
        ephemeral_key[0] != 4)
        return std::unexpected(std::string(kRefreshContextError));
    auto digest = bound_refresh_request_digest(fields, source_hash);
    if (!digest) return std::unexpected(digest.error());
    DeviceProofTranscript t{};
    std::copy(kRefreshProofHead.begin(), kRefreshProofHead.end(), t.begin());
    // Same positions as transcript() in device_link.cpp, with the user id in the binding slot and
    // time_ms in the expiry slot.
    t[22] = kProofKindBoundRefresh;
    std::copy(fields.service_digest.bytes.begin(), fields.service_digest.bytes.end(), t.begin() + 23);
    std::copy(user_id.begin(), user_id.end(), t.begin() + 55);
    std::copy(challenge_id.begin(), challenge_id.end(), t.begin() + 71);
    std::copy(digest->bytes.begin(), digest->bytes.end(), t.begin() + 103);
    receipt_put_be(t.data() + 135, time_ms);
    std::copy(ephemeral_key.begin(), ephemeral_key.end(), t.begin() + 143);
    return t;
}

// Copies the input, splits it at fixed offsets and refuses at the first broken rule. The nonce and
// sealed bytes from offset 414 on are not examined; they stay in r.bytes for open_refresh_receipt.
std::expected<RefreshReceipt, std::uint8_t> parse_refresh_receipt(std::span<const std::uint8_t, 486> in) {
    const auto refuse = std::unexpected(std::uint8_t{0});
    if (!std::equal(in.begin(), in.begin() + 4, "TRF1")) return refuse;
    RefreshReceipt r;
    std::copy(in.begin(), in.end(), r.bytes.begin());
    const std::uint8_t* p = r.bytes.data();
    r.transcript = receipt_take<208>(p + 4);
    auto binding = parse_device_binding(std::span<const std::uint8_t, 122>(p + 212, 122));
    if (!binding) return refuse;
    r.binding = *binding;
    r.source_hash.bytes = receipt_take<32>(p + 334);
    r.new_hash.bytes = receipt_take<32>(p + 366);
    if (refresh_all_zero(r.source_hash.bytes) || refresh_all_zero(r.new_hash.bytes) || r.source_hash == r.new_hash)
        return refuse;
    r.issued_ms = receipt_get_be(p + 398);
    r.expires_ms = receipt_get_be(p + 406);
    // The order of the two times is tested before the subtraction, which would otherwise wrap
    // round in unsigned arithmetic. A life of exactly 10,368,000,000 ms passes.
    if (r.issued_ms < 1 || r.issued_ms > kMaxTimeMs || r.expires_ms < 1 || r.expires_ms > kMaxTimeMs ||
        r.expires_ms <= r.issued_ms || r.expires_ms - r.issued_ms > kMaxReceiptLifeMs)
        return refuse;
    const std::uint8_t* t = r.transcript.data();
    r.user_id = receipt_take<16>(t + 55);
    r.challenge_id = receipt_take<32>(t + 71);
    r.transcript_ms = receipt_get_be(t + 135);
    r.ephemeral_key = receipt_take<65>(t + 143);
    // The transcript time must lie from issued_ms to 120,000 ms after it, both ends included: with
    // issue at 1,000, 121,000 passes and 121,001 is refused.
    if (r.transcript_ms < 1 || r.transcript_ms > kMaxTimeMs || r.transcript_ms < r.issued_ms ||
        r.transcript_ms - r.issued_ms > kChallengeLifeMs)
        return refuse;
    // User, challenge, time and key were just read from the transcript, so the comparison really
    // tests its label, kind, service digest and request digest against the receipt's binding and
    // source hash. The builder also refuses a zero user or challenge and a key that does not start
    // with 4.
    auto rebuilt = build_bound_refresh_transcript(r.binding, r.source_hash, r.user_id, r.challenge_id,
                                                  r.transcript_ms, r.ephemeral_key);
    if (!rebuilt || *rebuilt != r.transcript) return refuse;
    return r;
}

std::expected<Key32, std::uint8_t> refresh_receipt_key(std::span<const std::uint8_t, 32> shared_secret,
                                                       std::span<const std::uint8_t, 438> sealed_prefix) {
    if (std::all_of(shared_secret.begin(), shared_secret.end(), [](std::uint8_t x) { return x == 0; }))
        return std::unexpected(std::uint8_t{4});
    // The salt hashes the whole prefix, nonce included, so the key is tied to all 438 bytes and
    // not to the secret alone.
    const Sha256Digest salt = sha256_digest(sealed_prefix);
    Key32 key{};
    const auto info = std::span(reinterpret_cast<const std::uint8_t*>(kReceiptWrapInfo.data()), kReceiptWrapInfo.size());
    if (!base::hkdf_sha256(shared_secret, salt.bytes, info, key)) return std::unexpected(std::uint8_t{4});
    return key;
}

// Uses both the raw bytes and the parsed fields of the receipt, so it must come unchanged from
// parse_refresh_receipt. The comparisons and the time window run before any key is derived.
std::expected<OpenedCredential, std::uint8_t> open_refresh_receipt(const RefreshReceipt& receipt,
                                                                   std::span<const std::uint8_t, 32> shared_secret,
                                                                   const DeviceBindingFields& expected_binding,
                                                                   const Sha256Digest& source_hash,
                                                                   const Id16Bytes& user_id,
                                                                   const Sha256Digest& receipt_digest,
                                                                   std::uint64_t time_ms) {
    if (time_ms < 1 || time_ms > kMaxTimeMs) return std::unexpected(std::uint8_t{0});
    if (sha256_digest(receipt.bytes) != receipt_digest || receipt.user_id != user_id ||
        receipt.binding != expected_binding || receipt.source_hash != source_hash)
        return std::unexpected(std::uint8_t{1});
    if (time_ms < receipt.issued_ms) return std::unexpected(std::uint8_t{2});
    if (time_ms >= receipt.expires_ms) return std::unexpected(std::uint8_t{3});
    if (sodium_init() < 0) return std::unexpected(std::uint8_t{4});
    const std::uint8_t* p = receipt.bytes.data();
    auto key = refresh_receipt_key(shared_secret, std::span<const std::uint8_t, 438>(p, 438));
    if (!key) return std::unexpected(key.error());
    OpenedCredential out;
    // The sealed credential and its tag lie together, as the combined form expects.
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.credential.data(), nullptr, nullptr, p + 438, 48,
                                                              p, kReceiptSealedPrefix, p + 414, key->data());
    // Runs before rc is looked at, so the key is wiped whether or not the tag matched.
    base::secure_wipe(key->data(), key->size());
    if (rc != 0) return std::unexpected(std::uint8_t{4});
    out.digest = sha256_digest(out.credential);
    // A matching tag shows only that the seal fits the key and prefix; this also ties the
    // plaintext to the new_hash announced in the receipt.
    if (refresh_all_zero(out.credential) || out.digest != receipt.new_hash) return std::unexpected(std::uint8_t{1});
    return out;
}

}  // namespace velqa::content
