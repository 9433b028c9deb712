// A video lesson on the development service for the media tests: a generated release (a
// playlist over a few segments and a lesson bundle) in a content folder, its descriptor signed
// with the test key, the service serving its metadata and its objects; a state folder with an
// account scope of its own and an object cache under it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "dev_signing.hpp"
#include "loopback_service.hpp"
#include "release_folder.hpp"
#include "release_gen.hpp"
#include "signed_release_fixture.hpp"
#include "velqa-content/release_body.hpp"
#include "velqa-store-net/media/lesson_media.hpp"

namespace velqa::storenet::testing {

// The constructor writes the release to disk and starts the service; the methods then build the
// inputs a test passes to the media code. The folders are declared first and so destroyed last,
// after the service that was given one of them.
struct LessonMediaRig {
    ScratchDir content_dir, state_dir;
    lesson_gen::MediaReleaseOut release;
    std::vector<std::uint8_t> descriptor;
    std::unique_ptr<devservice::DevService> service;
    // Shared with every account and token made below, so a test that changes this counter, or the
    // flag after it, reaches contexts it has already handed out.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SharedOfflineView> view = std::make_shared<SharedOfflineView>();

    // `dev_signed`: the descriptor signed with the build's development key, which the local
    // environment trusts (for the programs), else with the test key.
    explicit LessonMediaRig(bool dev_signed = false, std::size_t segments = 4, std::size_t segment_bytes = 3000) {
        lesson_gen::MediaReleaseOptions o;
        o.seed = 178;
        std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
        // Slot 0 is kept for the playlist, whose text is complete only after the loop has named
        // all the segments.
        std::vector<lesson_gen::SourceFile> files(1);
        for (std::size_t i = 0; i < segments; ++i) {
            const std::string name = "seg" + std::to_string(i) + ".ts";
            playlist += "#EXTINF:1.0,\n" + name + "\n";
            std::vector<std::uint8_t> bytes(segment_bytes);
            // A pattern cut to one byte: segment 1 at k = 2 holds 31 + 14 = 45. Segments start on
            // different values (0, 31, 62, ...), so their contents differ.
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = std::uint8_t(i * 31 + k * 7);
            files.push_back({name, std::move(bytes)});
        }
        playlist += "#EXT-X-ENDLIST\n";
        files[0] = {"media.m3u8", std::vector<std::uint8_t>(playlist.begin(), playlist.end())};
        o.video = std::move(files);
        const std::string bundle = R"({"bundle":"lesson"})";
        o.bundle = lesson_gen::SourceFile{"bundle.json", std::vector<std::uint8_t>(bundle.begin(), bundle.end())};
        release = lesson_gen::generate_media_release(o);
        // The signature covers the body as written here, so any change to the release has to come
        // before this line.
        descriptor = dev_signed ? dev_sign(content::write_release_body(release.release))
                                : sign_descriptor(content::write_release_body(release.release));
        const auto folder = content_dir.path / "releases" / release.media.item_id;
        EXPECT_TRUE(lesson_release::write_release_folder(folder, release.files));
        write(folder / "release.tsr1", descriptor);
        const std::string catalog = R"({"rev":1,"items":[]})";
        write(content_dir.path / "catalog.json", {catalog.begin(), catalog.end()});
        // Last, when the release, its descriptor and the catalog are all in the content folder.
        start();
    }

    static std::vector<std::uint8_t> dev_sign(std::string_view body) {
        auto signer = devservice::load_development_signer();
        // EXPECT with a return of its own, because ASSERT works only in functions that return
        // void. Without a signer the descriptor is empty and the failure is already recorded.
        EXPECT_TRUE(signer);
        if (!signer) return {};
        return *sign_release_envelope(kReleaseDescriptorMagic, kReleaseDescriptorLabel, signer->kid(), body,
                                      [&](std::span<const std::uint8_t> m) -> std::optional<std::array<std::uint8_t, 64>> {
                                          return signer->sign(m);
                                      });
    }
    // Makes the missing parent folders first, since opening a stream does not; an existing file is
    // overwritten.
    static void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Can be called again: the new service is started over the same content folder before the old
    // one is destroyed. Take base() again afterwards, as it asks the current service for its
    // address.
    void start() {
        devservice::Options opt;
        opt.content_dir = content_dir.path;
        service = start_loopback_service(opt);
    }

    // The asset whose id the generator gave as the video; if none matches, the first asset, so the
    // release must have at least one.
    const content::ReleaseAsset& video() const {
        for (const auto& a : release.release.assets)
            if (a.asset_id == release.media.video_id) return a;
        return release.release.assets.front();
    }
    std::string base() const { return service->address(); }

    // Holds the shared counter and also its value at this moment. After a test raises the counter
    // the two differ, which marks this account as an older one. The callback always reports
    // success.
    CacheAccount account() const {
        return CacheAccount{state_dir.path, generation, generation->load(), [] { return std::expected<void, IdentityError>(); }};
    }
    // The token and the count of pending changes are new at each call, while the view is the rig's
    // own: two contexts count apart but see the same offline view.
    CacheContext cache() const {
        CacheContext c;
        c.base = state_dir.path;
        c.root = state_dir.path / "cache" / "user";
        c.token = base::new_job_token(generation, shutdown);
        c.pending_changes = std::make_shared<std::atomic<std::uint64_t>>(0);
        c.account = account();
        c.view = view;
        return c;
    }
    // The address is a parameter, so a test can name one other than this service. It is moved into
    // the context first, and the mirrors are therefore derived from `c.base_url`, not from the
    // emptied parameter.
    LessonMediaContext context(std::string base_url) const {
        LessonMediaContext c;
        c.base_url = std::move(base_url);
        c.trusted_keys = test_release_keys();
        c.cache = cache();
        c.mirrors = media_mirrors_for_base_url(c.base_url);
        c.guard = content::new_session_guard();
        return c;
    }
    LessonMediaRequest request() const {
        return {"lesson-1", release.media.item_id, release.media.video_id, video().asset_rev, 1};
    }
    // The endpoint and the ids are dereferenced unchecked, which relies on the service's own
    // address and the generated ids being well formed. Each request gets a new guard.
    MediaMetadataRequest metadata_request() const {
        MediaMetadataRequest q;
        q.endpoint = *service_endpoint_for_base_url(base());
        q.item_id = *content::parse_canonical_ulid(release.media.item_id);
        q.video_id = *content::parse_canonical_ulid(release.media.video_id);
        q.asset_rev = video().asset_rev;
        q.trusted_keys = test_release_keys();
        q.guard = content::new_session_guard();
        q.account = account();
        return q;
    }
    // The objects the mirrors served, in order.
    std::vector<std::string> object_requests() const {
        // Built anew from the service's log at each call, so requests to other paths, such as the
        // metadata, are left out and repeated fetches of one object stay in as repeats.
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.target.starts_with("/v1/media/objects/")) out.push_back(r.target);
        return out;
    }
    // Path of the n-th object in the order of ids, not of the playlist. The entries of all the
    // indexes are joined before sorting, so an id found in two indexes takes two places. An `n`
    // past the end makes at() throw.
    std::string object_path(std::size_t n) const {
        std::vector<content::IndexedObject> all;
        for (const auto& x : release.media.indexes) {
            const auto bytes = content::base64_decode_std(x.index_b64);
            const auto entries = index_entries(*bytes);
            all.insert(all.end(), entries->begin(), entries->end());
        }
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return "/v1/media/objects/" + object_name_of(all.at(n).id);
    }
};

}  // namespace velqa::storenet::testing
