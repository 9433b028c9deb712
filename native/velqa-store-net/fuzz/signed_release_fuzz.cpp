// libFuzzer target: signed releases. The input is tried as a whole blob of each kind and, as
// a body, signed with a fixed key in both envelopes: nothing unsigned is ever accepted, and
// what is accepted writes back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-base/ed25519.hpp"
#include "velqa-content/release_body.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/release/signed_release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    using namespace velqa::storenet;
    static const std::array<std::uint8_t, 32> seed = [] {
        std::array<std::uint8_t, 32> s{};
        s.fill(0x21);
        return s;
    }();
    static const EnvironmentKeys keys = {{3, *base::ed25519_public_key(seed)}};
    const std::span<const std::uint8_t> input(data, size);
    const content::Sha256Digest service = service_id_digest(kLocalServiceId);
    // Raw input: never a valid signature by chance.
    if (verify_release_descriptor(input, keys, service, 1)) std::abort();
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto blob = sign_release_envelope(kReleaseDescriptorMagic, kReleaseDescriptorLabel, 3, body, seed)) {
        if (const auto got = verify_release_descriptor(*blob, keys, service, 1)) {
            if (content::read_release_body(content::write_release_body(got->body)) != got->body) std::abort();
            if (got->release_sha256 != content::sha256_digest(*blob)) std::abort();
        }
    }
    if (size <= kMaxSceneReleaseBody) {
        if (const auto env = sign_release_envelope(kSceneReleaseMagic, kSceneReleaseLabel, 3, body, seed)) {
            SceneReleaseExpectations x;
            x.service_hash = service;
            x.minimum_publication_revision = 1;
            x.release_sha256 = content::sha256_digest(*env);
            // Bound to whatever the manifest names, so that the reading itself is what is tried.
            if (const auto m = content::read_scene_release_body(body)) {
                x.item_id = content::parse_canonical_ulid(m->item_id).value_or(content::Ulid{});
                x.asset_id = content::parse_canonical_ulid(m->asset_id).value_or(content::Ulid{});
                x.asset_rev = m->asset_rev;
                if (const auto p = content::parse_sha256_hex(m->renderer_profile_sha256)) x.renderer_profiles = {*p};
            }
            if (const auto got = verify_scene_release(*env, keys, x)) {
                if (content::read_scene_release_body(content::write_scene_release_manifest(got->manifest)) != got->manifest)
                    std::abort();
                if (got->envelope != *env) std::abort();
            }
        }
    }
    return 0;
}
