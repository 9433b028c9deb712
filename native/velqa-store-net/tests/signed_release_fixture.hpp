// Signed releases for the tests: a test key, a valid release descriptor and a valid scene
// manifest of the local service, and envelopes signed over them.
#pragma once

#include <string>
#include <vector>

#include "velqa-base/ed25519.hpp"
#include "velqa-content/release_body.hpp"
#include "velqa-lesson/scene2/profile.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storenet::testing {

// The tests use ids 8 and 9 as keys that are not trusted, so this id has to stay different from
// both.
inline constexpr std::uint32_t kTestReleaseKid = 7;
// Bytes 0x40 to 0x5f. A fixed seed gives the same key pair on every run, and Ed25519 signing is
// deterministic, so equal bodies give equal envelopes.
inline const std::array<std::uint8_t, 32> kTestReleaseSeed = [] {
    std::array<std::uint8_t, 32> s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint8_t(0x40 + i);
    return s;
}();

// The public half comes from the same seed the signing helpers use, so the two cannot drift apart.
inline EnvironmentKeys test_release_keys() {
    return {{kTestReleaseKid, *base::ed25519_public_key(kTestReleaseSeed)}};
}

// The upper half is constant and n fills the lower half, so different numbers give different ids.
inline std::string fixture_id(std::uint64_t n) { return content::format_ulid(content::ulid_from_halves(0x0100000000000000ull, n)); }
inline std::string local_service_hash_text() { return content::format_sha256_hex(service_id_digest(kLocalServiceId)); }

inline content::ReleaseDocument descriptor_fixture() {
    content::ReleaseDocument d;
    d.version = 1;
    d.policy_version = 1;
    d.product_id = fixture_id(1);
    d.service_hash = local_service_hash_text();
    d.revision = 5;
    d.created_ms = 1'700'000'000'000;
    content::ReleaseAsset video;
    video.item_id = fixture_id(10);
    video.asset_id = fixture_id(20);
    video.asset_class = 1;
    video.duration_ms = 3750;
    video.payload_sha256 = std::string(64, 'a');
    video.source_sha256 = std::string(64, 'b');
    video.asset_rev = 2;
    // 80 bytes for 1 object: the index size is 28 + 52 * objects, and the tests refuse 81.
    video.object_index = {content::format_ulid(content::ulid_from_halves(9, 9), true), std::string(64, 'c'), 80, 1, 4096};
    d.assets = {video};
    // The pair holds copies of the asset's ids, so a test that changes the asset's class clears
    // the pairs as well.
    d.pairs = {content::Pair{video.item_id, video.asset_id, std::nullopt}};
    return d;
}

// Items 30 and 31, asset revision 2 and publication revision 3 are repeated in scene_expectations;
// change them together.
inline content::Body scene_manifest_fixture() {
    content::Body b;
    b.version = 2;
    b.policy_version = 1;
    b.service_hash = local_service_hash_text();
    b.product_id = fixture_id(1);
    b.item_id = fixture_id(30);
    b.publication_revision = 3;
    b.asset_id = fixture_id(31);
    b.asset_rev = 2;
    b.root_sha256 = std::string(64, '1');
    b.root_bytes = 4096;
    b.approval_sha256 = std::string(64, '2');
    b.renderer_profile_sha256 = content::format_sha256_hex(content::Sha256Digest{lesson::renderer_profile_digest()});
    b.duration_ticks = 48'000;
    b.resources = 2;
    b.cipher_bytes = 12'288;
    b.script_format = std::string(content::kSceneScriptFormat);
    b.object_profile = std::string(content::kSceneObjectProfile);
    // The digests here differ from root_sha256, because a root equal to the thumbnail's digest is
    // refused.
    b.thumbnail = {1, std::string(64, '4'), std::string(64, '5'), 4096};
    return b;
}

// Only the label can be swapped; magic, key id and seed stay, so a wrong label shows up as a bad
// signature alone.
inline std::vector<std::uint8_t> sign_descriptor(std::string_view body, std::string_view label = kReleaseDescriptorLabel) {
    return *sign_release_envelope(kReleaseDescriptorMagic, label, kTestReleaseKid, body, kTestReleaseSeed);
}
inline std::vector<std::uint8_t> sign_scene(std::string_view body, std::string_view label = kSceneReleaseLabel) {
    return *sign_release_envelope(kSceneReleaseMagic, label, kTestReleaseKid, body, kTestReleaseSeed);
}

// What a request for the envelope expects of it.
inline SceneReleaseExpectations scene_expectations(const std::vector<std::uint8_t>& envelope) {
    // The digest is taken from the envelope passed in, so expectations fit that one envelope only.
    // The minimum equals the manifest's revision, which puts the default right on the accepted
    // boundary.
    SceneReleaseExpectations x;
    x.service_hash = service_id_digest(kLocalServiceId);
    x.item_id = *content::parse_canonical_ulid(fixture_id(30));
    x.asset_id = *content::parse_canonical_ulid(fixture_id(31));
    x.asset_rev = 2;
    x.minimum_publication_revision = 3;
    x.release_sha256 = content::sha256_digest(envelope);
    x.renderer_profiles = {content::Sha256Digest{lesson::renderer_profile_digest()}};
    return x;
}

}  // namespace velqa::storenet::testing
