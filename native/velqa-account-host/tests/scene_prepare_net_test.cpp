/*
 * Prepares scenes for playing against a development service that runs inside the test and serves a
 * generated, signed release from a temporary folder. The service records its requests, and the
 * tests count those to tell what came over the network from what came out of the account's cache.
 * The first tests call run_scene_prepare with a hand-built spec that trusts the test's own key.
 * The last one goes through NetScenePrepare, which takes the release reference from the host's
 * catalog view, and swaps the served release and the catalog item as it goes.
 */
#include "velqa-account-host/scene/scene_prepare_net.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dev_service.hpp"
#include "dev_signing.hpp"
#include "release_gen.hpp"
#include "velqa-base/ed25519.hpp"
#include "velqa-base/json.hpp"
#include "velqa-lesson/scene2/profile.hpp"
#include "velqa-store-net/release/cached_scene_reader.hpp"
#include "velqa-store-net/release/scene_mirror_reader.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::accounthost {
namespace {

namespace fs = std::filesystem;

// A temporary folder that lives as long as the object. mkdtemp replaces the X's in place, hence
// the writable string; path stays empty if it fails. Removal uses an error code so that the
// destructor does not throw.
struct PrepareScratch {
    fs::path path;
    PrepareScratch() {
        std::string t = (fs::temp_directory_path() / "scene-prepare-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr) path = t;
    }
    ~PrepareScratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Replaces a file that already exists, which the last test relies on to swap the served release.
// The stream is a temporary, so the file is closed before the function returns.
void prepare_write(const fs::path& p, std::span<const std::uint8_t> bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A generated scene release on the development service, signed with a key of the test's.
struct ScenePrepareFixture : ::testing::Test {
    // Declared before the service, so the service is destroyed first and never outlives the folder
    // it serves.
    PrepareScratch content, state;
    std::array<std::uint8_t, 32> seed{};
    lesson_gen::SceneReleaseOut scene;
    std::string digest;
    std::unique_ptr<devservice::DevService> service;
    // The sign-in generation shared with each signed-in spec. Those specs expect 0, so storing
    // another value acts as signing out.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);

    void SetUp() override {
        seed.fill(0x33);
        lesson_gen::SceneGenOptions o;
        o.seed = 1721;
        auto made = lesson_gen::generate_scene_release(o);
        ASSERT_TRUE(made) << made.error();
        scene = std::move(*made);
        const fs::path folder = content.path / "releases" / scene.manifest.item_id;
        for (const auto& [name, bytes] : scene.files) prepare_write(folder / name, bytes);
        const auto& m = scene.files.at("manifest.json");
        // Key id 5 and this seed must match trusted_keys in spec(), or no preparation here would
        // verify.
        const auto envelope = *storenet::sign_release_envelope(
            storenet::kSceneReleaseMagic, storenet::kSceneReleaseLabel, 5,
            std::string_view(reinterpret_cast<const char*>(m.data()), m.size()), seed);
        prepare_write(folder / "release.tsr2", envelope);
        // The release is named by the digest of the whole signed envelope, not of the manifest.
        // Signing the same manifest with another key therefore gives another digest.
        digest = content::format_sha256_hex(content::sha256_digest(envelope));
        const std::string catalog = R"({"rev":1,"store_enabled":true,"refresh_minutes":15,"items":[],"retired_ids":[]})";
        // Maps the item to its folder relative to the content directory: an item X gives
        // {"X":"releases/X"}.
        const std::string assets = "{\"" + scene.manifest.item_id + "\":\"releases/" + scene.manifest.item_id + "\"}";
        prepare_write(content.path / "catalog.json", std::span(reinterpret_cast<const std::uint8_t*>(catalog.data()), catalog.size()));
        prepare_write(content.path / "assets.json", std::span(reinterpret_cast<const std::uint8_t*>(assets.data()), assets.size()));
        devservice::Options opts;
        opts.content_dir = content.path;
        auto s = devservice::DevService::start(std::move(opts));
        ASSERT_TRUE(s) << s.error();
        service = std::move(*s);
        ASSERT_TRUE(storenet::ensure_cache_dirs(state.path, state.path / "cache" / "acct"));
    }

    // Builds a new guard, token and list of mirrors on each call, so runs share only what is on
    // disk, the service and the generation counter. With signed_in false no cache is set, and the
    // preparation reads from the mirrors alone.
    ScenePrepareSpec spec(bool signed_in) {
        ScenePrepareSpec s;
        auto& q = s.release;
        q.base_url = service->address();
        q.item_id = scene.manifest.item_id;
        q.asset_id = scene.manifest.asset_id;
        q.release_digest = digest;
        q.renderer_profiles = {content::Sha256Digest{lesson::renderer_profile_digest()}};
        q.asset_rev = scene.manifest.asset_rev;
        q.trusted_keys = {{5, *base::ed25519_public_key(seed)}};
        q.guard = content::new_session_guard();
        const auto endpoint = storenet::service_endpoint_for_base_url(service->address());
        s.mirrors = storenet::open_item_mirrors(*endpoint, scene.manifest.item_id).value();
        if (signed_in)
            s.signed_in = SignedInSceneCache{
                state.path / "cache" / "acct",
                storenet::CacheAccount{state.path, generation, 0, [] { return std::expected<void, storenet::IdentityError>(); }}};
        s.token = base::new_job_token(std::make_shared<std::atomic<std::uint64_t>>(0),
                                      std::make_shared<std::atomic<bool>>(false));
        return s;
    }

    // Counts object fetches only; requests for the release or for its mirrors do not match the
    // path.
    std::size_t object_requests() const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.target.find("/objects/") != std::string::npos;
        return n;
    }
};

TEST_F(ScenePrepareFixture, SignedInTwiceFetchesEachObjectOnceAndPlaysTheSameScene) {
    const std::size_t objects = scene.document.objects.size();
    EXPECT_EQ(scene_prepare_thread_name(spec(true)), "tarsu-scene-prepare");
    EXPECT_EQ(scene_prepare_thread_name(spec(false)), "tarsu-scene-free");
    const auto first = run_scene_prepare(spec(true));
    ASSERT_TRUE(first) << int(first.error().kind) << " " << int(first.error().code);
    // Every object once, plus one for the root. The second run adds nothing, as both the root and
    // the objects are then in the cache.
    EXPECT_EQ(object_requests(), objects + 1);
    const auto second = run_scene_prepare(spec(true));
    ASSERT_TRUE(second);
    EXPECT_EQ(object_requests(), objects + 1);
    EXPECT_EQ((*second)->length, (*first)->length);
    EXPECT_EQ((*second)->objects.size(), objects);
    EXPECT_GT((*second)->length, 0u);
    // Signed out, the root comes from the mirror again and nothing is copied ahead.
    ASSERT_TRUE(run_scene_prepare(spec(false)));
    EXPECT_EQ(object_requests(), objects + 2);
}

// The account's cache keeps the highest revision it verified: a release older than that is
// refused as a rollback, while a preparation without the cache still takes it.
TEST_F(ScenePrepareFixture, AnOlderReleaseThanTheCacheHoldsIsRefused) {
    // Must be the folder that spec(true) uses, since the floor is kept under the cache root.
    const fs::path root = state.path / "cache" / "acct";
    const std::uint32_t revision = scene.manifest.publication_revision;
    ASSERT_TRUE(run_scene_prepare(spec(true)));
    EXPECT_EQ(storenet::scene_release_floor(root, scene.manifest.item_id), revision);
    // As if a newer release had been verified before.
    storenet::raise_scene_release_floor(root, scene.manifest.item_id, revision + 1);
    storenet::raise_scene_release_floor(root, scene.manifest.item_id, revision);  // never lowered
    EXPECT_EQ(storenet::scene_release_floor(root, scene.manifest.item_id), revision + 1);
    // The release is the one that was accepted above, with the same signature and digest. Only the
    // raised floor has changed, so the refusal comes from there.
    const auto refused = run_scene_prepare(spec(true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ScenePrepareErrorKind::Fetch);
    EXPECT_EQ(refused.error().fetch.kind, storenet::SceneFetchErrorKind::NotVerified);
    EXPECT_TRUE(run_scene_prepare(spec(false)));
}

TEST_F(ScenePrepareFixture, FailuresSayWhere) {
    auto wrong_digest = spec(false);
    // Has the length of a real digest but names no release here, so the failure is reported by the
    // fetch and not by the later opening.
    wrong_digest.release.release_digest = std::string(64, 'a');
    const auto fetch = run_scene_prepare(std::move(wrong_digest));
    ASSERT_FALSE(fetch);
    EXPECT_EQ(fetch.error().kind, ScenePrepareErrorKind::Fetch);
    EXPECT_EQ(fetch.error().fetch.kind, storenet::SceneFetchErrorKind::NotVerified);

    // The release itself is still fetched from the service. Only the reading of its objects needs
    // a mirror, so the error moves from Fetch to Open.
    auto no_mirror = spec(false);
    no_mirror.mirrors.clear();
    const auto open = run_scene_prepare(std::move(no_mirror));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().kind, ScenePrepareErrorKind::Open);
    EXPECT_EQ(open.error().code, storenet::kMirrorObjectUnavailable);

    auto signed_out_meanwhile = spec(true);
    // Must come after spec(true), which recorded generation 0: the account changes between making
    // the job and running it, and the cached reader refuses with its scope error.
    generation->store(1);
    const auto scope = run_scene_prepare(std::move(signed_out_meanwhile));
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().code, storenet::kCachedReaderScope);
}

// The program's preparation over the same release, signed with the development key the
// local environment trusts: the catalog's reference, the account and the item's flag decide
// before anything is sent; a release the environment does not trust asks for a refresh.
TEST_F(ScenePrepareFixture, TheProgramsPreparationTakesTheCatalogsReferenceAndTheServicesKeys) {
    const fs::path folder = content.path / "releases" / scene.manifest.item_id;
    std::error_code ec;
    // Keeps the envelope signed with the test's key for the last step, because release.tsr2 is
    // about to be overwritten.
    fs::copy_file(folder / "release.tsr2", folder / "test-key.tsr2", ec);
    const std::string test_key_digest = digest;
    auto signer = devservice::load_development_signer();
    // Without a development key on this machine there is nothing the local environment would
    // trust, so the test is skipped and not failed.
    if (!signer) GTEST_SKIP() << signer.error();
    const auto& m = scene.files.at("manifest.json");
    const auto envelope = *storenet::sign_release_envelope(
        storenet::kSceneReleaseMagic, storenet::kSceneReleaseLabel, signer->kid(),
        std::string_view(reinterpret_cast<const char*>(m.data()), m.size()),
        [&](std::span<const std::uint8_t> b) -> std::optional<std::array<std::uint8_t, 64>> { return signer->sign(b); });
    prepare_write(folder / "release.tsr2", envelope);
    const std::string dev_digest = content::format_sha256_hex(content::sha256_digest(envelope));

    AccountHost h;
    h.service_address = service->address();
    h.store_dir = state.path;
    // Works from the host as it stands at each start: the items and the owner set on h further
    // down take effect without making a new service.
    NetScenePrepare net(h);
    // Writes over any earlier entry, so a second call changes which digest the catalog names.
    const auto put_item = [&](const std::string& named_digest) {
        store::CatalogItem item;
        item.item_id = scene.manifest.item_id;
        item.kind = "lesson";
        item.assets = {store::AssetMeta{scene.manifest.asset_id, scene.manifest.asset_rev, "scene", std::nullopt, std::nullopt}};
        item.scene = base::Json(base::JsonObject{{"release", scene.manifest.asset_id},
                                                 {"rev", std::uint64_t{scene.manifest.asset_rev}},
                                                 {"digest", named_digest}});
        h.store_view.items[item.item_id] = std::move(item);
    };
    const auto request = [&](const std::string& d, bool free_item) {
        SceneStartRequest r;
        r.lesson_key = "key";
        r.item_id = scene.manifest.item_id;
        r.release_sha256 = d;
        r.free_item = free_item;
        return r;
    };
    const auto renderer = lesson::renderer_profile_digest();
    // Folds a refusal at the start and a failure of the job into one result, polling for about 10
    // s (10,000 waits of 1 ms). The value starts as an error, so a job that never answers reads as
    // a failure.
    const auto outcome = [&](const SceneStartRequest& r) -> ScenePrepareOutcome {
        auto job = net.start_scene_prepare(r, renderer);
        if (!job) return std::unexpected(job.error());
        ScenePrepareOutcome out = std::unexpected(ScenePrepareError{});
        for (int i = 0; i < 10'000 && job->results->try_receive(out) == base::ReceiveStatus::Empty; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return out;
    };
    using Kind = ScenePrepareError::Kind;

    // Refused before sending: no catalog item, a digest the catalog does not name, no account.
    EXPECT_EQ(net.start_scene_prepare(request(dev_digest, true), renderer).error().kind, Kind::MetadataRequired);
    // From here the catalog names the development-signed release. Asking for the other digest is
    // still refused, and a paid item gets past the catalog check only to lack an account.
    put_item(dev_digest);
    EXPECT_EQ(net.start_scene_prepare(request(test_key_digest, true), renderer).error().kind, Kind::MetadataRequired);
    EXPECT_EQ(net.start_scene_prepare(request(dev_digest, false), renderer).error().kind, Kind::IdentityRequired);
    // Shows that the three refusals were decided locally, without a single request.
    EXPECT_TRUE(service->requests().empty());

    // A free item: the mirrors asked, the release fetched and verified, its root read (the
    // rest as it plays, nothing kept).
    const auto played = outcome(request(dev_digest, true));
    ASSERT_TRUE(played) << scene_prepare_error_text(played.error());
    EXPECT_GT((*played)->length, 0u);
    // Just the root: unlike the signed-in run, no objects are fetched ahead.
    EXPECT_EQ(object_requests(), 1u);
    const auto requested = [&](std::string_view part) {
        for (const auto& r : service->requests())
            if (r.target.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(requested("/v1/store/assets/" + scene.manifest.item_id + "/open"));
    EXPECT_TRUE(requested("/v1/scene/releases/" + scene.manifest.item_id + "/" + dev_digest));

    // A guest (an owner without a device session) has no object cache: a paid item plays from
    // the mirrors and nothing is made under the cache root.
    h.owner_id = "01MB4HCVDGV3F83YGXN4WEY8BR";
    // The same request that gave IdentityRequired above now succeeds, because the host has an
    // owner.
    const auto guest = outcome(request(dev_digest, false));
    ASSERT_TRUE(guest) << scene_prepare_error_text(guest.error());
    EXPECT_GT((*guest)->length, 0u);
    EXPECT_FALSE(fs::exists(storenet::account_cache_root(state.path, *h.owner_id)));

    // The release under the test's key, which the local environment does not trust.
    fs::rename(folder / "test-key.tsr2", folder / "release.tsr2");
    // The catalog has to name the swapped-in release too. Otherwise the start would be refused
    // over the digest, as above, and the key would never be tested.
    put_item(test_key_digest);
    const auto untrusted = outcome(request(test_key_digest, true));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, Kind::MetadataRequired);
}

}  // namespace
}  // namespace velqa::accounthost
