/*
 * Runs whole scene preparations against a loopback service to show that objects fetched once are
 * later read from disk. SetUp generates and signs a release, writes it to the folder the service
 * serves, and makes an empty cache elsewhere. A preparation fetches the signed release, then opens
 * it and copies its objects through a CachedSceneObjectReader laid over a mirror reader. The
 * reader's own count and the service's request log are compared, so a hit in the cache is seen
 * from both ends.
 */
#include "velqa-store-net/release/cached_scene_reader.hpp"

#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "loopback_service.hpp"
#include "release_gen.hpp"
#include "signed_release_fixture.hpp"
#include "velqa-store-net/release/scene_mirror_reader.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A generated scene release on the development service: signed manifest, root and objects
// below the item's release folder, which the asset opening names as its mirror.
struct CachedSceneFixture : ::testing::Test {
    ScratchDir content_dir, state;
    lesson_gen::SceneReleaseOut scene;
    std::vector<std::uint8_t> envelope;
    // Declared after the two folders, so it is destroyed before them.
    std::unique_ptr<devservice::DevService> service;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    fs::path cache_root;

    void SetUp() override {
        lesson_gen::SceneGenOptions o;
        o.seed = 172;
        auto made = lesson_gen::generate_scene_release(o);
        ASSERT_TRUE(made) << made.error();
        scene = std::move(*made);
        write_catalog_fixture(content_dir.path);
        const std::string folder = "releases/" + scene.manifest.item_id;
        for (const auto& [name, bytes] : scene.files)
            write_fixture_file(content_dir.path / folder / name, std::string(bytes.begin(), bytes.end()));
        const auto& m = scene.files.at("manifest.json");
        // The signature covers the very bytes written as manifest.json above; serialising the
        // manifest again could give different ones.
        envelope = sign_scene(std::string_view(reinterpret_cast<const char*>(m.data()), m.size()));
        write_fixture_file(content_dir.path / folder / "release.tsr2", std::string(envelope.begin(), envelope.end()));
        write_fixture_file(content_dir.path / "assets.json", "{\"" + scene.manifest.item_id + "\":\"" + folder + "\"}");
        devservice::Options opts;
        opts.content_dir = content_dir.path;
        service = start_loopback_service(std::move(opts));
        ASSERT_TRUE(service);
        cache_root = state.path / "cache" / "acct";
        ASSERT_TRUE(ensure_cache_dirs(state.path, cache_root));
    }

    // Generation 1 matches the shared counter's start and the check always succeeds, so this
    // account stays valid until a test changes one of them.
    CacheAccount account() const {
        return CacheAccount{state.path, generation, 1, [] { return std::expected<void, IdentityError>(); }};
    }

    content::SceneRelease fetch() {
        SceneReleaseRequest q;
        q.reply = std::make_shared<base::Channel<SceneFetchResult>>();
        q.base_url = service->address();
        q.item_id = scene.manifest.item_id;
        q.asset_id = scene.manifest.asset_id;
        // The digest is that of the signed envelope, not of the manifest inside it.
        q.release_digest = content::format_sha256_hex(content::sha256_digest(envelope));
        q.renderer_profiles = {content::Sha256Digest{lesson::renderer_profile_digest()}};
        q.asset_rev = scene.manifest.asset_rev;
        q.minimum_publication_revision = 1;
        q.trusted_keys = test_release_keys();
        q.guard = content::new_session_guard();
        // Keeps the channel reachable, since q is moved into the call on the next line.
        auto reply = q.reply;
        fetch_scene_release(std::move(q));
        // Received without waiting: the result has to be in the channel by the time
        // fetch_scene_release returns.
        auto got = reply->try_receive();
        EXPECT_TRUE(got && *got);
        return std::move((*got)->release);
    }

    // A preparation: the release opened through the cached reader and every object copied.
    std::expected<std::uint64_t, std::uint8_t> prepare(const CacheAccount& who) {
        const auto endpoint = service_endpoint_for_base_url(service->address());
        const auto mirrors = open_item_mirrors(*endpoint, scene.manifest.item_id);
        EXPECT_TRUE(mirrors);
        // Each preparation gets a new reader, so fetched() counts that run alone and only the
        // files in cache_root carry over to the next.
        auto reader = std::make_shared<CachedSceneObjectReader>(
            cache_root, who, std::make_shared<MirrorSceneObjectReader>(*endpoint, *mirrors));
        auto handle = content::verify_scene_release_body(fetch(), content::new_session_guard(), reader);
        if (!handle) return std::unexpected(handle.error());
        for (std::size_t i = 0; i < (*handle)->scene.document.objects.size(); ++i)
            if (auto ok = content::copy_scene_object_offline(**handle, i); !ok) return std::unexpected(ok.error());
        return reader->fetched();
    }

    // Requests for the manifest or the envelope have no /objects/ in their target and are left
    // out; the scene's root is counted with the objects.
    std::size_t object_requests() const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.target.find("/objects/") != std::string::npos;
        return n;
    }
};

TEST_F(CachedSceneFixture, ASecondPreparationFetchesNothing) {
    const std::size_t objects = scene.document.objects.size();
    ASSERT_GT(objects, 1u);
    EXPECT_EQ(prepare(account()).value(), objects + 1);  // the root and each object once
    EXPECT_EQ(object_requests(), objects + 1);
    // The release itself is requested again by fetch(); the zero concerns the root and the
    // objects.
    EXPECT_EQ(prepare(account()).value(), 0u);
    EXPECT_EQ(object_requests(), objects + 1);
    // Everything is in the cache under its digest.
    EXPECT_TRUE(read_cache_object(cache_root, content::root_object_request(fetch()).sha256, 1 << 24));
}

TEST_F(CachedSceneFixture, AnAccountChangeMidWayStopsThePreparation) {
    int checks = 0;
    CacheAccount who = account();
    // The account is signed out after the root was read and kept.
    who.verify_selection = [&]() -> std::expected<void, IdentityError> {
        // Acts once, at the third check, moving the generation from 1 to 2. The check still
        // returns success, so the stop comes from the generation alone.
        if (++checks == 3) generation->fetch_add(1);
        return {};
    };
    EXPECT_EQ(prepare(who).error(), kCachedReaderScope);
}

}  // namespace
}  // namespace velqa::storenet
