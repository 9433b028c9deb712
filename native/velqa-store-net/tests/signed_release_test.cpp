/*
 * Checks the two verifiers of signed releases, one for release descriptors and one for scene
 * manifests, against envelopes that each break a chosen rule. Fixture documents are edited as
 * structs or as JSON text, signed again with the test key and passed to the verifier, so that the
 * fault lies in the body and not in the signature. Blobs with faults in the head or length are
 * built by hand without a signature. Table tests compare the exact error code, and two further
 * tests change bytes after signing or before it.
 */
#include "velqa-store-net/release/signed_release.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "signed_release_fixture.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;
using content::SceneReleaseError;
using D = ReleaseDescriptorError;

// Replaces the first match only. A missing pattern fails the test through EXPECT, which unlike
// ASSERT may be used in a function that returns a value; without that check, a changed writer
// would leave the body intact and the case would no longer test its rule.
std::string release_replaced(std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Head with any key id and length, the body and 64 signature bytes, unsigned.
std::vector<std::uint8_t> raw_blob(std::string_view magic, std::uint32_t kid, std::uint32_t n, std::size_t total) {
    // Four bytes of magic, then key id and body length as big-endian 32-bit numbers: key id 7
    // becomes 00 00 00 07. The head is thus 12 bytes, and 12 + 64 signature bytes make the 76 of
    // an empty body.
    std::vector<std::uint8_t> b(magic.begin(), magic.end());
    for (const std::uint32_t v : {kid, n})
        for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
    // The total is given apart from n so that head and size can disagree: a length of 10 needs 86
    // bytes, and 87 is one too many.
    b.resize(total, '{');
    return b;
}

// The defaults accept the fixture, whose revision 5 is above the minimum of 1, so a caller names
// only what it varies.
std::expected<VerifiedReleaseDescriptor, D> verify_descriptor(const std::vector<std::uint8_t>& blob,
                                                              std::uint32_t minimum = 1,
                                                              const EnvironmentKeys& keys = test_release_keys()) {
    return verify_release_descriptor(blob, keys, service_id_digest(kLocalServiceId), minimum);
}

TEST(ReleaseDescriptor, EveryRuleHasItsCode) {
    const std::string good = content::write_release_body(descriptor_fixture());
    // Edits the struct before it is written, for faults that the document type can hold. Faults it
    // cannot hold, such as a repeated key or a revision of 5.0, are made in the text with
    // release_replaced.
    const auto edited = [](const std::function<void(content::ReleaseDocument&)>& edit) {
        auto d = descriptor_fixture();
        edit(d);
        return sign_descriptor(content::write_release_body(d));
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> blob;
        std::optional<D> code;  // none: accepted
        std::uint32_t minimum = 1;
    };
    // Some rows also fix the order of checks. Key id 8 on an unsigned blob gives KeyNotTrusted,
    // not BadSignature, so the key is looked up before the signature is checked. Other rows remove
    // a second fault so that one remains: the class 3 row clears the pairs and leaves just the
    // duration, and the index of 32769 objects has the matching size, 28 + 52 * 32769 = 1704016,
    // so the count itself is refused. 4294967296 is 2^32, the first value that no longer fits.
    const Case cases[] = {
        {"as made", sign_descriptor(good), std::nullopt},
        {"76 bytes, empty body", raw_blob("TSR1", kTestReleaseKid, 0, 76), D::Malformed},
        {"one-byte body, signed", sign_descriptor("7"), D::Malformed},
        {"head says 10, blob one byte longer", raw_blob("TSR1", kTestReleaseKid, 10, 87), D::Malformed},
        {"other magic", raw_blob("TSR2", kTestReleaseKid, 10, 86), D::Malformed},
        {"key id 0", raw_blob("TSR1", 0, 10, 86), D::Malformed},
        {"key id not trusted", raw_blob("TSR1", 8, 10, 86), D::KeyNotTrusted},
        {"signed without the zero byte", sign_descriptor(good, "tarsu-protected-release-v1\x01"), D::BadSignature},
        {"signed with another label", sign_descriptor(good, "tarsu-scene-release-v1"), D::BadSignature},
        {"one key more", sign_descriptor(release_replaced(good, "{\"version\":1", "{\"extra\":1,\"version\":1")), D::Malformed},
        {"a key twice", sign_descriptor(release_replaced(good, "{\"version\":1", "{\"version\":1,\"version\":1")), D::Malformed},
        {"trailing text", sign_descriptor(good + " x"), D::Malformed},
        {"duration absent", sign_descriptor(release_replaced(good, ",\"duration_ms\":3750", "")), D::Malformed},
        {"revision as 5.0", sign_descriptor(release_replaced(good, "\"revision\":5", "\"revision\":5.0")), D::Malformed},
        {"revision past 32 bits", sign_descriptor(release_replaced(good, "\"revision\":5", "\"revision\":4294967296")), D::Malformed},
        {"upper-case service hash",
         edited([](auto& d) { for (auto& c : d.service_hash) c = char(std::toupper(c)); }), D::Malformed},
        {"video without duration", edited([](auto& d) { d.assets[0].duration_ms.reset(); }), D::Malformed},
        {"class 3 with a duration",
         edited([](auto& d) { d.assets[0].asset_class = 3; d.pairs.clear(); }), D::Malformed},
        {"only a class 3 asset, no pairs",
         edited([](auto& d) { d.assets[0].asset_class = 3; d.assets[0].duration_ms.reset(); d.pairs.clear(); }),
         std::nullopt},
        {"two pairs for one item", edited([](auto& d) { d.pairs.push_back(d.pairs[0]); }), D::Malformed},
        {"index bytes 81", edited([](auto& d) { d.assets[0].object_index.bytes = 81; }), D::Malformed},
        {"index of 32769 objects",
         edited([](auto& d) { d.assets[0].object_index.objects = 32769; d.assets[0].object_index.bytes = 28 + 52 * 32769; }),
         D::Malformed},
        {"another service", edited([](auto& d) { d.service_hash = std::string(64, 'd'); }), D::WrongService},
        {"minimum equal to the revision", sign_descriptor(good), std::nullopt, 5},
        {"minimum one above", sign_descriptor(good), D::RevisionTooOld, 6},
    };
    for (const Case& c : cases) {
        const auto got = verify_descriptor(c.blob, c.minimum);
        if (c.code) {
            // ASSERT leaves the test here if the blob was accepted, because error() may not be
            // called on an expected that holds a value.
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), *c.code) << c.name;
        } else {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // reached on a result that holds a value.
            ASSERT_TRUE(got) << c.name << " code " << int(got.error());
            EXPECT_EQ(got->key_id, kTestReleaseKid) << c.name;
            // The digest covers the whole blob, with head and signature, not just the body.
            EXPECT_EQ(got->release_sha256, content::sha256_digest(c.blob)) << c.name;
        }
    }
    // An empty key set trusts nobody: the envelope that passed above is now refused.
    EXPECT_EQ(verify_descriptor(sign_descriptor(good), 1, {}).error(), D::KeyNotTrusted);
}

// Shows that member order does not change what is read, and that the release digest identifies one
// signed envelope rather than its content.
TEST(ReleaseDescriptor, KeysInAnyOrderReadTheSameAndTheDigestCoversTheSignature) {
    const std::string good = content::write_release_body(descriptor_fixture());
    // The same members, the document's last two first.
    const std::size_t assets = good.find(",\"assets\":");
    // The index points at the comma before "assets". For {"a":1,"assets":[]} it is 6 of 19
    // characters: the first part takes 11 characters from 7, dropping the comma and the closing
    // brace, and the second takes 5 from 1, giving {"assets":[],"a":1}.
    const std::string reordered = "{" + good.substr(assets + 1, good.size() - assets - 2) + "," + good.substr(1, assets - 1) + "}";
    const auto a = verify_descriptor(sign_descriptor(good));
    const auto b = verify_descriptor(sign_descriptor(reordered));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b) << reordered;
    EXPECT_EQ(a->body, b->body);
    EXPECT_EQ(a->body, descriptor_fixture());

    std::array<std::uint8_t, 32> other_seed{};
    other_seed.fill(9);
    // Both keys are trusted at once, so the verifier has to pick the right one by the id in the
    // head.
    EnvironmentKeys two = test_release_keys();
    two[8] = *base::ed25519_public_key(other_seed);
    // Calls the signer directly because sign_descriptor is tied to the first test key.
    const auto other = *sign_release_envelope(kReleaseDescriptorMagic, kReleaseDescriptorLabel, 8, good, other_seed);
    const auto c = verify_descriptor(other, 1, two);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->body, a->body);
    // The body is the same, but key id and signature differ, and so does the digest.
    EXPECT_NE(c->release_sha256, a->release_sha256);
}

// Scene envelopes are checked against the request's expectations as well as their own form, so a
// row can vary the envelope, the expectations or the trusted keys.
TEST(SceneReleaseEnvelope, EveryRuleHasItsCode) {
    const std::string good = content::write_scene_release_manifest(scene_manifest_fixture());
    const auto good_envelope = sign_scene(good);
    const auto edited = [](const std::function<void(content::Body&)>& edit) {
        auto b = scene_manifest_fixture();
        edit(b);
        return sign_scene(content::write_scene_release_manifest(b));
    };
    using E = SceneReleaseError;
    using X = std::function<void(SceneReleaseExpectations&)>;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> envelope;
        std::optional<E> code;
        // Runs on expectations that already fit the envelope, so a row states just its deviation.
        // A row that passes {} here gets an empty function instead of this default.
        X expect = [](SceneReleaseExpectations&) {};
        EnvironmentKeys keys = test_release_keys();
    };
    // 12 + 8193 + 64 = 8269, so head and size agree and the body length is what is refused. Its
    // row passes no keys and still expects Malformed instead of UnknownAuthority, which shows that
    // the length is checked before the key lookup.
    const auto big = raw_blob("TSR2", kTestReleaseKid, 8193, 8269);
    // Faults of form give Malformed, and a sound envelope that is not the requested one gives
    // WrongBinding. Rollback is kept for a publication revision below the minimum, here 3 against
    // 4, while a minimum of 0 is a WrongBinding. An empty profile list allows no profile rather
    // than any. In the array form the first "}}" is where the thumbnail and the manifest close
    // together, so replacing it turns the outer object's end into the array's.
    const Case cases[] = {
        {"as made", good_envelope, std::nullopt},
        {"76 bytes", raw_blob("TSR2", kTestReleaseKid, 0, 76), E::Malformed},
        {"8269 bytes, no key looked up", big, E::Malformed, {}, {}},
        {"head says 100 on 177 bytes", raw_blob("TSR2", kTestReleaseKid, 100, 177), E::Malformed},
        {"key id 0", raw_blob("TSR2", 0, 100, 176), E::Malformed},
        {"key id not trusted", raw_blob("TSR2", 9, 100, 176), E::UnknownAuthority},
        {"signed without the zero byte", sign_scene(good, "tarsu-scene-release-v1\x01"), E::InvalidSignature},
        {"version 1", edited([](auto& b) { b.version = 1; }), E::Malformed},
        {"script format upper case", edited([](auto& b) { b.script_format = "TSC2-V1"; }), E::Malformed},
        {"root of 4097 bytes", edited([](auto& b) { b.root_bytes = 4097; }), E::Malformed},
        {"root digest is the thumbnail's", edited([](auto& b) { b.root_sha256 = b.thumbnail.sha256; }), E::Malformed},
        {"one key more", sign_scene(release_replaced(good, "{\"version\":2", "{\"extra\":0,\"version\":2")), E::Malformed},
        {"thumbnail without index", sign_scene(release_replaced(good, "\"index\":1,", "")), E::Malformed},
        {"the array form", sign_scene(release_replaced(release_replaced(good, "{\"version\":", "["), "}}", "}]")), E::Malformed},
        {"another envelope's digest", good_envelope, E::WrongBinding,
         [](auto& x) { x.release_sha256.bytes[0] ^= 1; }},
        {"another service", good_envelope, E::WrongBinding,
         [](auto& x) { x.service_hash = service_id_digest(kStagingServiceId); }},
        {"another item", good_envelope, E::WrongBinding,
         [](auto& x) { x.item_id = *content::parse_canonical_ulid(fixture_id(32)); }},
        {"another asset revision", good_envelope, E::WrongBinding, [](auto& x) { x.asset_rev = 3; }},
        {"minimum equal passes", good_envelope, std::nullopt, [](auto& x) { x.minimum_publication_revision = 3; }},
        {"minimum one above", good_envelope, E::Rollback, [](auto& x) { x.minimum_publication_revision = 4; }},
        {"minimum 0", good_envelope, E::WrongBinding, [](auto& x) { x.minimum_publication_revision = 0; }},
        {"profile not allowed", good_envelope, E::WrongBinding,
         [](auto& x) { x.renderer_profiles = {content::Sha256Digest{{1}}}; }},
        {"no profile allowed", good_envelope, E::WrongBinding, [](auto& x) { x.renderer_profiles.clear(); }},
    };
    for (const Case& c : cases) {
        // Built from the row's own envelope, so the digest matches unless the row changes it;
        // otherwise the accepted rows could not pass.
        auto expect = scene_expectations(c.envelope);
        // Calling an empty std::function throws, and the 8269-byte row has one.
        if (c.expect) c.expect(expect);
        const auto got = verify_scene_release(c.envelope, c.keys, expect);
        if (c.code) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), *c.code) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << " code " << int(got.error());
            EXPECT_EQ(got->manifest, scene_manifest_fixture()) << c.name;
            // The result carries the envelope byte for byte, signature included, and the digest
            // below is taken over those same bytes.
            EXPECT_EQ(got->envelope, c.envelope) << c.name;
            EXPECT_EQ(got->envelope_sha256, content::sha256_digest(c.envelope)) << c.name;
            EXPECT_EQ(got->identity.asset_id, expect.asset_id) << c.name;
            EXPECT_EQ(got->identity.asset_rev, 2u) << c.name;
        }
    }
}

// Any changed byte of a signed envelope is refused, whatever it hits.
TEST(SceneReleaseEnvelope, NoFlippedByteEverPasses) {
    const auto envelope = sign_scene(content::write_scene_release_manifest(scene_manifest_fixture()));
    const auto expect = scene_expectations(envelope);
    // The untouched envelope has to pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(verify_scene_release(envelope, test_release_keys(), expect));
    for (std::size_t i = 0; i < envelope.size(); ++i) {
        auto bad = envelope;
        // Flips one bit, a different one from byte to byte: byte 10 gets bit 2, a mask of 0x04.
        // The mask is never zero, so the byte really changes. The expectations keep the original's
        // digest, so a refusal may come from that check as well as from the signature.
        bad[i] ^= std::uint8_t(1u << (i % 8));
        EXPECT_FALSE(verify_scene_release(bad, test_release_keys(), expect)) << "byte " << i;
    }
}

// Bodies changed at random and signed again: the readers either take them or refuse them,
// never crash, and both happen.
TEST(SignedReleaseBodies, SeededMutationsAreAcceptedOrRefused) {
    // The seed and the plain remainders make each run produce the same bodies; the standard fixes
    // this generator's output, but not that of its distributions.
    std::mt19937_64 rng(172);
    const std::string scene = content::write_scene_release_manifest(scene_manifest_fixture());
    const std::string descriptor = content::write_release_body(descriptor_fixture());
    const std::string alphabet = "0123456789abcdefABC{}[]\":, n.-e";
    std::size_t accepted = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        const bool is_scene = round % 2 == 0;
        std::string body = is_scene ? scene : descriptor;
        const int edits = 1 + int(rng() % 2);
        for (int e = 0; e < edits; ++e) {
            // One character is overwritten, so the length stays the same. A digit may be replaced
            // by itself, which leaves the body valid.
            const std::size_t at = rng() % body.size();
            // Digits within digests and numbers keep the form more often than not.
            body[at] = std::isdigit(static_cast<unsigned char>(body[at])) && rng() % 2 ? char('0' + rng() % 10)
                                                                                       : alphabet[rng() % alphabet.size()];
        }
        bool ok = false;
        if (is_scene) {
            const auto env = sign_scene(body);
            // Rebuilt for the changed envelope, since the digest of the original would refuse each
            // changed scene. The ids and revisions stay fixed, so a changed item id is still
            // refused even when well formed.
            auto x = scene_expectations(env);
            ok = verify_scene_release(env, test_release_keys(), x).has_value();
        } else {
            ok = verify_descriptor(sign_descriptor(body)).has_value();
        }
        (ok ? accepted : refused) += 1;
    }
    // Lower bounds on both sides: if the readers began to refuse or accept nearly everything, the
    // 600 rounds would no longer exercise both outcomes.
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace velqa::storenet
