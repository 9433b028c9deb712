/*
 * Runs a scene preparation from start to finish: fetch the release, choose how its objects are
 * read, verify the body, then build the source. With signed_in set, a cached reader wraps the
 * mirror reader and the objects are copied offline before the scene is returned. Without it, the
 * mirror reader is used alone.
 */
#include "velqa-account-host/scene_prepare_net.hpp"

#include "velqa-store-net/cached_scene_reader.hpp"
#include "velqa-store-net/scene_mirror_reader.hpp"

namespace velqa::accounthost {

std::string_view scene_prepare_thread_name(const ScenePrepareSpec& spec) {
    return spec.signed_in ? kScenePrepareThread : storenet::kSceneFetchThread;
}

std::expected<std::shared_ptr<SceneSource>, ScenePrepareNetError> run_scene_prepare(ScenePrepareSpec spec) {
    // Both are copied out before spec.release is moved into the fetch, because the endpoint and
    // the verification need them afterwards.
    const content::SessionGuard guard = spec.release.guard;
    const std::string base_url = spec.release.base_url;
    auto reply = std::make_shared<base::Channel<storenet::SceneFetchResult>>();
    spec.release.reply = reply;
    spec.release.wake = nullptr;
    storenet::fetch_scene_release(std::move(spec.release));
    // Polled once, not waited for: the fetch must have put its reply in the channel by the time it
    // returns.
    auto fetched = reply->try_receive();
    if (!fetched) return std::unexpected(ScenePrepareNetError{});
    if (!*fetched) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Fetch, fetched->error(), 0});
    // The fetch built this endpoint already; it cannot fail here.
    const auto endpoint = storenet::service_endpoint_for_base_url(base_url);
    if (!endpoint) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Fetch, {}, 0});
    std::shared_ptr<content::SceneObjectReader> reader =
        std::make_shared<storenet::MirrorSceneObjectReader>(*endpoint, std::move(spec.mirrors));
    if (spec.signed_in)
        reader = std::make_shared<storenet::CachedSceneObjectReader>(spec.signed_in->cache_root, spec.signed_in->account,
                                                                     std::move(reader));
    auto handle = content::verify_scene_release_body(std::move((*fetched)->release), guard, reader);
    if (!handle) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Open, {}, handle.error()});
    // One object that cannot be copied fails the whole preparation, so a signed-in scene is
    // returned only after all copies succeeded.
    if (spec.signed_in) {
        for (std::size_t i = 0; i < (*handle)->scene.document.objects.size(); ++i)
            if (auto ok = content::copy_scene_object_offline(**handle, i); !ok)
                return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Copy, {}, ok.error()});
    }
    content::set_scene_cache_budget(**handle);
    return make_scene_source(std::move(*handle), std::move(spec.token));
}

}  // namespace velqa::accounthost
