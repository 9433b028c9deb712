/*
 * Checks device keys and labels, hashes an enrollment or link request into a context digest, and
 * lays that digest out with the challenge values as a 208-byte transcript. The public builders
 * validate first, then call the unchecked helpers. derive_device_wrap_proof turns a finished
 * transcript and a shared secret into a proof, and the kind byte keeps a transcript of one purpose
 * from serving another. Changing the order or width of a field changes the digests and proofs.
 */
#include "velqa-content/device_link.hpp"

#include <algorithm>
#include <vector>

#include "velqa-base/hkdf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::content {
namespace {

constexpr std::string_view kProofLabel{"tarsu-device-proof-v1\0", 22};
constexpr std::string_view kEnrollmentLabel{"tarsu-device-enrollment-v1\0", 27};
constexpr std::string_view kLinkRequestLabel{"tarsu-device-link-request-v1\0", 29};
constexpr std::string_view kWrapProofInfo = "tarsu-device-wrap-proof-v1";
// One below the bound of time values elsewhere.
constexpr std::uint64_t kMaxOldEpoch = (std::uint64_t{1} << 53) - 2;
constexpr std::uint64_t kMaxLinkExpiry = (std::uint64_t{1} << 53) - 1;

template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Collects the bytes to be hashed or copied. text and raw add no length, so a part of variable
// size needs its length written first by the caller.
struct Message {
    std::vector<std::uint8_t> bytes;
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    template <std::size_t N>
    void raw(const std::array<std::uint8_t, N>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void byte(std::uint8_t b) { bytes.push_back(b); }
    // Writes the low width bytes, highest first, and drops any higher bits: be(300, 2) appends 1
    // and 44.
    void be(std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

}  // namespace

bool check_device_label(std::string_view label) {
    // UTF-8 validity is settled before the loop, because next_char decodes the label and moves i
    // on by itself.
    if (label.empty() || base::trim_white_space(label) != label || !base::is_valid_utf8(label)) return false;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < label.size();) {
        const char32_t c = base::next_char(label, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        ++chars;
    }
    // Counts code points, not bytes. UTF-8 uses at most four bytes for each, so an accepted label
    // has at most 256 bytes and fits the two-byte length in the enrollment digest.
    return chars <= 64;
}

namespace {

// Callers must have checked the request. The label is the only part of free length, so its size
// goes in front; otherwise its end could be confused with the old device's id. Without an old
// device, id and epoch are left out entirely and old_epoch is ignored.
Sha256Digest enrollment_digest_unchecked(std::uint8_t operation, const Ulid& device_id, const P256PublicKey& signing,
                                         const P256PublicKey& wrapping, std::string_view label,
                                         const std::optional<Ulid>& old_device_id, std::uint64_t old_epoch) {
    Message m;
    m.text(kEnrollmentLabel);
    m.byte(operation);
    m.raw(device_id.bytes);
    m.raw(signing);
    m.raw(wrapping);
    m.be(label.size(), 2);
    m.text(label);
    if (old_device_id) {
        m.raw(old_device_id->bytes);
        m.be(old_epoch, 8);
    }
    return sha256_digest(m.bytes);
}

DeviceProofTranscript transcript(std::uint8_t kind, const Sha256Digest& service_hash,
                                 const std::array<std::uint8_t, 16>& binding, const std::array<std::uint8_t, 32>& challenge,
                                 const Sha256Digest& context, std::uint64_t expires_ms, const P256PublicKey& ephemeral) {
    Message m;
    m.text(kProofLabel);
    m.byte(kind);
    m.raw(service_hash.bytes);
    m.raw(binding);
    m.raw(challenge);
    m.raw(context.bytes);
    m.be(expires_ms, 8);
    m.raw(ephemeral);
    // t starts uninitialised, so the parts must add up to exactly 208: 22 + 1 + 32 + 16 + 32 + 32
    // + 8 + 65. Fewer would leave stray bytes, and more would write past the end.
    DeviceProofTranscript t;
    std::copy(m.bytes.begin(), m.bytes.end(), t.begin());
    return t;
}

}  // namespace

std::string_view device_platform_name(DevicePlatform platform) {
    switch (platform) {
        case DevicePlatform::Ios: return "ios";
        case DevicePlatform::Android: return "android";
        case DevicePlatform::Macos: return "macos";
        case DevicePlatform::Windows: return "windows";
        case DevicePlatform::Linux: return "linux";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "linux";
}

std::expected<void, std::string> check_device_link_keys(const Ulid& device_id, const P256PublicKey& signing,
                                                        const P256PublicKey& wrapping, std::string_view label) {
    if (device_id == Ulid{} || signing[0] != 4 || wrapping[0] != 4 || signing == wrapping || !check_device_label(label))
        return std::unexpected(std::string(kDeviceKeysError));
    return {};
}

std::expected<void, std::string> check_enrollment_request(const DeviceEnrollmentRequest& r) {
    if (auto ok = check_device_link_keys(r.device_id, r.signing_public_key, r.wrapping_public_key, r.label); !ok)
        return ok;
    // Both or neither must be present; the next test relies on this when it reads *old_epoch after
    // looking only at old_device_id.
    if (r.old_device_id.has_value() != r.old_epoch.has_value()) return std::unexpected(std::string(kOldDeviceError));
    if (r.old_device_id && (*r.old_device_id == r.device_id || *r.old_epoch < 1 || *r.old_epoch > kMaxOldEpoch))
        return std::unexpected(std::string(kOldDeviceError));
    return {};
}

std::expected<Sha256Digest, std::string> enrollment_context_digest(const DeviceEnrollmentRequest& r) {
    if (auto ok = check_enrollment_request(r); !ok) return std::unexpected(ok.error());
    return enrollment_digest_unchecked(r.old_device_id ? kProofKindReplace : kProofKindRegister, r.device_id,
                                       r.signing_public_key, r.wrapping_public_key, r.label, r.old_device_id,
                                       r.old_epoch.value_or(0));
}

std::expected<DeviceProofTranscript, std::string> build_enrollment_proof_transcript(
    const DeviceEnrollmentRequest& r, const std::array<std::uint8_t, 16>& binding_id, const Sha256Digest& service_hash,
    const std::array<std::uint8_t, 32>& challenge_id, std::int64_t expires_ms, const P256PublicKey& ephemeral_key) {
    const auto context = enrollment_context_digest(r);
    if (!context) return std::unexpected(context.error());
    // expires_ms is signed here, so this test also keeps a negative time from becoming a huge
    // unsigned one in the cast below.
    if (service_hash == Sha256Digest{} || expires_ms < 1 || ephemeral_key[0] != 4)
        return std::unexpected(std::string(kChallengeContextError));
    return transcript(r.old_device_id ? kProofKindReplace : kProofKindRegister, service_hash, binding_id, challenge_id,
                      *context, static_cast<std::uint64_t>(expires_ms), ephemeral_key);
}

std::expected<DeviceProofTranscript, std::string> build_link_proof_transcript(
    const DeviceLinkRequest& r, const Sha256Digest& service_hash, const std::array<std::uint8_t, 16>& link_id,
    const std::array<std::uint8_t, 32>& nonce, std::uint64_t expires_ms, const P256PublicKey& ephemeral_key) {
    if (auto ok = check_device_link_keys(r.device_id, r.signing_public_key, r.wrapping_public_key, r.label); !ok)
        return std::unexpected(ok.error());
    if (service_hash == Sha256Digest{} || all_zero(link_id) || all_zero(nonce) || expires_ms < 1 ||
        expires_ms > kMaxLinkExpiry || ephemeral_key[0] != 4)
        return std::unexpected(std::string(kLinkContextError));
    // Linking hashes the keys and label as a plain registration, then hashes that digest again
    // with the platform under a label of its own. The platform goes in by name with a one-byte
    // length, not by enum value: for "macos" the second hash covers 29 + 32 + 1 + 5 = 67 bytes.
    const Sha256Digest enrollment = enrollment_digest_unchecked(kProofKindRegister, r.device_id, r.signing_public_key,
                                                                r.wrapping_public_key, r.label, std::nullopt, 0);
    Message m;
    m.text(kLinkRequestLabel);
    m.raw(enrollment.bytes);
    const std::string_view platform = device_platform_name(r.platform);
    m.byte(static_cast<std::uint8_t>(platform.size()));
    m.text(platform);
    return transcript(kProofKindLink, service_hash, link_id, nonce, sha256_digest(m.bytes), expires_ms, ephemeral_key);
}

std::expected<DeviceWrapProof, std::string> derive_device_wrap_proof(std::span<const std::uint8_t, 32> shared_secret,
                                                                     std::span<const std::uint8_t> transcript,
                                                                     std::optional<std::uint8_t> kind) {
    const auto fail = [] { return std::unexpected(std::string(kTranscriptProofError)); };
    if (std::all_of(shared_secret.begin(), shared_secret.end(), [](std::uint8_t b) { return b == 0; })) return fail();
    // The size test comes first so that the label comparison and the kind byte at index 22 stay
    // inside the span.
    if (transcript.size() != std::tuple_size_v<DeviceProofTranscript> ||
        !std::equal(kProofLabel.begin(), kProofLabel.end(), transcript.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return fail();
    const std::uint8_t k = transcript[kProofLabel.size()];
    // A link (6) or bound refresh (4) transcript passes only if the caller names its kind.
    if (kind ? k != *kind : (k != kProofKindRegister && k != kProofKindReplace)) return fail();
    const Sha256Digest salt = sha256_digest(transcript);
    DeviceWrapProof proof{};
    const auto* info = reinterpret_cast<const std::uint8_t*>(kWrapProofInfo.data());
    if (!base::hkdf_sha256(shared_secret, salt.bytes, std::span(info, kWrapProofInfo.size()), proof)) return fail();
    return proof;
}

}  // namespace velqa::content
