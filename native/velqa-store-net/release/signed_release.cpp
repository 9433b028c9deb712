/*
 * Checks signed release envelopes and builds them. An envelope is a four-byte magic, key id and
 * body length as big-endian 32-bit numbers, the body and a 64-byte signature. Both verifiers pass
 * the bytes through check_envelope first and parse the body only once its signature holds; then
 * they compare the content with what the caller expects. sign_release_envelope writes the same
 * layout and signs the same message, so the two sides must change together.
 */
#include "velqa-store-net/release/signed_release.hpp"

#include <algorithm>
#include <optional>

#include "velqa-base/ed25519.hpp"
#include "velqa-content/release_body.hpp"

namespace velqa::storenet {
namespace {

// Does no bounds check: the caller makes sure that four bytes exist from at onward. The bytes 00
// 00 01 02 give 258.
std::uint32_t signed_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Both verifiers cast these values straight to their own error types, so the numbers 0, 1 and 2
// must keep the same meaning there.
enum class EnvelopeFault : std::uint8_t { Malformed, KeyNotTrusted, BadSignature };

// Steps shared by both envelopes: sizes, magic, head, key, signature. The body on success.
std::expected<std::string_view, EnvelopeFault> check_envelope(std::span<const std::uint8_t> blob,
                                                              std::string_view magic, std::string_view label,
                                                              std::size_t max_body, const EnvironmentKeys& keys) {
    const std::size_t len = blob.size();
    // The lower bound leaves room for the head, the signature and one body byte, which keeps the
    // reads of magic, key id and length below inside the blob.
    if (len < kSignedHead + kSignatureBytes + 1 || len > kSignedHead + kSignatureBytes + max_body)
        return std::unexpected(EnvelopeFault::Malformed);
    if (!std::equal(magic.begin(), magic.end(), blob.begin())) return std::unexpected(EnvelopeFault::Malformed);
    const std::uint32_t key_id = signed_be32(blob, 4);
    const std::uint32_t n = signed_be32(blob, 8);
    // The total must match exactly, so trailing bytes are refused: a body of 100 needs 12 + 100 +
    // 64 = 176 bytes. Key id 0 is never looked up.
    if (n == 0 || n > max_body || len != std::size_t{n} + kSignedHead + kSignatureBytes || key_id == 0)
        return std::unexpected(EnvelopeFault::Malformed);
    const auto key = keys.find(key_id);
    if (key == keys.end()) return std::unexpected(EnvelopeFault::KeyNotTrusted);
    // Label, zero byte, head and body, assembled once.
    std::vector<std::uint8_t> message;
    message.reserve(label.size() + 1 + kSignedHead + n);
    message.insert(message.end(), label.begin(), label.end());
    message.push_back(0);
    // The head is signed along with the body, so a changed key id or length breaks the signature
    // as well.
    message.insert(message.end(), blob.begin(), blob.begin() + kSignedHead + n);
    const std::span<const std::uint8_t, 64> signature(blob.data() + kSignedHead + n, kSignatureBytes);
    if (base::ed25519_verify(key->second, message, signature) != base::Ed25519Check::Valid)
        return std::unexpected(EnvelopeFault::BadSignature);
    // The view points into the blob and copies nothing; it is valid only as long as the caller's
    // bytes are.
    return std::string_view(reinterpret_cast<const char*>(blob.data()) + kSignedHead, n);
}

}  // namespace

content::Sha256Digest service_id_digest(std::string_view service_id) {
    return content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(service_id.data()), service_id.size()));
}

std::expected<VerifiedReleaseDescriptor, ReleaseDescriptorError> verify_release_descriptor(
    std::span<const std::uint8_t> blob, const EnvironmentKeys& trusted_keys,
    const content::Sha256Digest& expected_service_hash, std::uint32_t minimum_revision) {
    const auto body = check_envelope(blob, kReleaseDescriptorMagic, kReleaseDescriptorLabel, kMaxReleaseDescriptorBody,
                                     trusted_keys);
    if (!body) return std::unexpected(static_cast<ReleaseDescriptorError>(body.error()));
    auto doc = content::read_release_body(*body);
    if (!doc || !content::validate_release(*doc)) return std::unexpected(ReleaseDescriptorError::Malformed);
    // A hash text that does not parse equals no digest, so it ends as WrongService too.
    if (content::parse_sha256_hex(doc->service_hash) != expected_service_hash)
        return std::unexpected(ReleaseDescriptorError::WrongService);
    if (doc->revision < minimum_revision) return std::unexpected(ReleaseDescriptorError::RevisionTooOld);
    // The digest covers the whole blob, signature included, not just the body.
    return VerifiedReleaseDescriptor{std::move(*doc), content::sha256_digest(blob), signed_be32(blob, 4)};
}

std::expected<content::SceneRelease, content::SceneReleaseError> verify_scene_release(
    std::span<const std::uint8_t> envelope, const EnvironmentKeys& trusted_keys,
    const SceneReleaseExpectations& expect) {
    using content::SceneReleaseError;
    const auto body = check_envelope(envelope, kSceneReleaseMagic, kSceneReleaseLabel, kMaxSceneReleaseBody, trusted_keys);
    if (!body) return std::unexpected(static_cast<SceneReleaseError>(body.error()));
    auto manifest = content::read_scene_release_body(*body);
    if (!manifest || !content::validate_scene_release_manifest(*manifest))
        return std::unexpected(SceneReleaseError::Malformed);
    const content::Sha256Digest digest = content::sha256_digest(envelope);
    const auto bad_binding = std::unexpected(SceneReleaseError::WrongBinding);
    // A minimum of 0 would let every revision through, so it is refused as a binding error;
    // callers pass at least 1.
    if (expect.minimum_publication_revision == 0) return bad_binding;
    if (content::parse_sha256_hex(manifest->service_hash) != expect.service_hash) return bad_binding;
    if (content::parse_canonical_ulid(manifest->item_id) != expect.item_id ||
        content::parse_canonical_ulid(manifest->asset_id) != expect.asset_id)
        return bad_binding;
    if (manifest->asset_rev != expect.asset_rev) return bad_binding;
    if (digest != expect.release_sha256) return bad_binding;
    const auto profile = content::parse_sha256_hex(manifest->renderer_profile_sha256);
    // An empty list of profiles matches nothing and so refuses every release.
    if (std::find(expect.renderer_profiles.begin(), expect.renderer_profiles.end(), profile) ==
        expect.renderer_profiles.end())
        return bad_binding;
    // Comes last, so Rollback is reported only for a release that matches in everything else. With
    // a minimum of 5, revision 4 is refused and 5 accepted.
    if (manifest->publication_revision < expect.minimum_publication_revision)
        return std::unexpected(SceneReleaseError::Rollback);
    // The release gets its own copy of the envelope, because the span only borrows the caller's
    // bytes.
    content::SceneRelease release =
        content::make_scene_release(std::move(*manifest), std::vector<std::uint8_t>(envelope.begin(), envelope.end()));
    return release;
}

std::optional<std::vector<std::uint8_t>> sign_release_envelope(std::string_view magic, std::string_view label,
                                                               std::uint32_t key_id, std::string_view body,
                                                               const ReleaseSigner& sign) {
    // The magic must be four bytes because check_envelope reads the key id at offset 4 and the
    // length at offset 8.
    if (magic.size() != 4 || body.empty() || body.size() > kMaxReleaseDescriptorBody) return std::nullopt;
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    const auto be32 = [&](std::uint32_t v) {
        // Highest byte first, the reverse of signed_be32: 258 is written as 00 00 01 02.
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    be32(key_id);
    be32(std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    std::vector<std::uint8_t> message(label.begin(), label.end());
    message.push_back(0);
    // At this point out holds just head and body, which is the message check_envelope rebuilds;
    // the signature may be appended only afterwards.
    message.insert(message.end(), out.begin(), out.end());
    const auto sig = sign(message);
    // A signer may decline by returning nothing, and then no partial envelope gets out.
    if (!sig) return std::nullopt;
    out.insert(out.end(), sig->begin(), sig->end());
    return out;
}

std::optional<std::vector<std::uint8_t>> sign_release_envelope(std::string_view magic, std::string_view label,
                                                               std::uint32_t key_id, std::string_view body,
                                                               std::span<const std::uint8_t, 32> seed) {
    // The lambda copies the span, not the seed's bytes; that is enough because the signer is
    // called before this function returns.
    return sign_release_envelope(magic, label, key_id, body,
                                 [seed](std::span<const std::uint8_t> m) { return base::ed25519_sign(seed, m); });
}

}  // namespace velqa::storenet
