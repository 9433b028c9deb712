/*
 * Prepares a catalog lesson over the network: the start checks the request on the caller's thread,
 * then a detached thread does the blocking work and sends one outcome through a channel. That
 * thread finds the mirrors, fetches the release, verifies it through an object reader and wraps it
 * as a scene source. With an account cache it also enforces a lowest accepted revision and copies
 * the objects before the lesson opens. One guard is shared by the job, the fetch and the opened
 * release, so cancelling the job reaches them all.
 */
#include "velqa-account-host/scene/scene_prepare_net.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "velqa-app/learn/store_view.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-store-net/release/cached_scene_reader.hpp"
#include "velqa-store-net/release/scene_mirror_reader.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store/scene_reference.hpp"

namespace velqa::accounthost {
namespace {

using Kind = ScenePrepareError::Kind;

std::string_view service_call_kind_name(storenet::ServiceCallKind k) {
    switch (k) {
        case storenet::ServiceCallKind::UntrustedApi: return "UntrustedApi";
        case storenet::ServiceCallKind::RequestRefused: return "RequestRefused";
        case storenet::ServiceCallKind::Transport: return "Transport";
        case storenet::ServiceCallKind::HttpStatus: return "HttpStatus";
        case storenet::ServiceCallKind::BadResponse: return "BadResponse";
    }
    return "Transport";
}

// Runs on the job's thread. Endpoint and mirror failures become Transport with the service's error
// name as payload; later ones go through scene_prepare_net_failure.
ScenePrepareOutcome prepare_with_mirrors(ScenePrepareSpec spec) {
    const auto endpoint = storenet::service_endpoint_for_base_url(spec.release.base_url);
    if (!endpoint) return std::unexpected(ScenePrepareError{Kind::Transport, std::string(service_call_kind_name(endpoint.error().kind))});
    auto mirrors = storenet::open_item_mirrors(*endpoint, spec.release.item_id);
    if (!mirrors) return std::unexpected(ScenePrepareError{Kind::Transport, std::string(service_call_kind_name(mirrors.error().kind))});
    spec.mirrors = std::move(*mirrors);
    auto source = run_scene_prepare(std::move(spec));
    if (!source) return std::unexpected(scene_prepare_net_failure(source.error()));
    return std::move(*source);
}

}  // namespace

// Open and Copy failures carry a reader code, which becomes Kind::Reader with the error's name as
// payload: a rejected object ends as "Corrupt". The returns after the switches catch values
// outside the enums.
ScenePrepareError scene_prepare_net_failure(const ScenePrepareNetError& e) {
    switch (e.kind) {
        case ScenePrepareErrorKind::Fetch:
            switch (e.fetch.kind) {
                case storenet::SceneFetchErrorKind::InvalidInput: return {Kind::InvalidInput, {}};
                case storenet::SceneFetchErrorKind::Stale: return {Kind::Cancelled, {}};
                // The catalog names a release the service does not vouch for: a refresh may mend it.
                case storenet::SceneFetchErrorKind::NotVerified: return {Kind::MetadataRequired, {}};
                case storenet::SceneFetchErrorKind::Service:
                    return {Kind::Transport, std::string(service_call_kind_name(e.fetch.service.kind))};
                case storenet::SceneFetchErrorKind::Clock: return {Kind::Unavailable, {}};
            }
            return {Kind::Unavailable, {}};
        case ScenePrepareErrorKind::Open:
        case ScenePrepareErrorKind::Copy: return scene_reader_failure(scene_reader_error_of(e.code));
    }
    return {Kind::Unavailable, {}};
}

std::expected<ScenePrepareJob, ScenePrepareError> NetScenePrepare::start_scene_prepare(
    const SceneStartRequest& request, const std::array<std::uint8_t, 32>& renderer) {
    const AccountHost& h = host_;
    if (h.service.shutdown && h.service.shutdown->load(std::memory_order_acquire))
        return std::unexpected(ScenePrepareError{Kind::Unavailable, {}});
    const store::CatalogItem* item = app::find_catalog_item(h.store_view, request.item_id);
    const std::optional<store::SceneReference> ref = item ? store::read_scene_reference(*item) : std::nullopt;
    // The catalog may have moved to another release since the request was made. A missing
    // reference or a different digest asks for fresh metadata and starts no job.
    if (!ref || ref->release_digest != request.release_sha256)
        return std::unexpected(ScenePrepareError{Kind::MetadataRequired, {}});
    // This check is also what lets the cache setup below read the owner id without testing it
    // again.
    if (!request.free_item && !h.owner_id) return std::unexpected(ScenePrepareError{Kind::IdentityRequired, {}});
    auto keys = storenet::release_keys_for_base_url(h.service_address);
    if (!keys) return std::unexpected(ScenePrepareError{Kind::Unavailable, {}});

    ScenePrepareJob job;
    // The two flags are new for each job, so cancelling this one leaves other jobs alone.
    job.guard = content::capture_session_guard(h.service.generation, std::make_shared<std::atomic<bool>>(false),
                                               std::make_shared<std::atomic<bool>>(false));
    // Sized for the single outcome the job sends.
    job.results = std::make_shared<base::Channel<ScenePrepareOutcome>>(std::size_t{1});
    ScenePrepareSpec spec;
    storenet::SceneReleaseRequest& q = spec.release;
    q.base_url = h.service_address;
    q.item_id = request.item_id;
    q.asset_id = ref->asset_id;
    q.asset_rev = ref->asset_rev;
    q.release_digest = request.release_sha256;
    q.renderer_profiles = {content::Sha256Digest{renderer}};
    q.trusted_keys = std::move(*keys);
    q.guard = job.guard;
    // Only an account with a device session has an object cache; a guest reads the mirrors.
    if (!request.free_item && h.device_session)
        spec.signed_in = SignedInSceneCache{
            storenet::account_cache_root(h.store_dir, *h.owner_id),
            storenet::account_cache_context(h.service, h.store_dir, *h.owner_id, nullptr).account};
    spec.token = store::new_job_token(h.service);
    // Taken before the lambda moves the spec away. The name views a constant, not the spec, so it
    // stays valid on the thread.
    const std::string_view name = scene_prepare_thread_name(spec);
    try {
        std::thread([spec = std::move(spec), results = job.results, wake = h.scene.repaint, name]() mutable {
            base::name_this_thread(name);
            ScenePrepareOutcome outcome = prepare_with_mirrors(std::move(spec));
            // Send first, then close: the session reads a disconnected channel as Unavailable. The
            // repaint is asked for only if the outcome was accepted, since a dropped preparation
            // has closed the channel and has nothing to show.
            const bool sent = results->try_send(std::move(outcome)) == base::SendStatus::Sent;
            results->close();
            if (sent && wake && *wake) (*wake)();
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(ScenePrepareError{Kind::Unavailable, {}});
    }
    return job;
}

std::string_view scene_prepare_thread_name(const ScenePrepareSpec& spec) {
    return spec.signed_in ? kScenePrepareThread : storenet::kSceneFetchThread;
}

std::expected<std::shared_ptr<SceneSource>, ScenePrepareNetError> run_scene_prepare(ScenePrepareSpec spec) {
    // These three are copied out now because the release request is moved into the fetch below.
    const content::SessionGuard guard = spec.release.guard;
    const std::string base_url = spec.release.base_url;
    const std::string item_id = spec.release.item_id;
    // An account's cache holds the highest revision it verified: no older release after it.
    if (spec.signed_in)
        spec.release.minimum_publication_revision =
            std::max(spec.release.minimum_publication_revision,
                     storenet::scene_release_floor(spec.signed_in->cache_root, item_id));
    auto reply = std::make_shared<base::Channel<storenet::SceneFetchResult>>();
    spec.release.reply = reply;
    spec.release.wake = nullptr;
    storenet::fetch_scene_release(std::move(spec.release));
    // The fetch runs on this thread and nothing here waits, so the reply must be in the channel
    // when it returns. An empty channel gives the default error, which is of the Fetch kind.
    auto fetched = reply->try_receive();
    if (!fetched) return std::unexpected(ScenePrepareNetError{});
    if (!*fetched) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Fetch, fetched->error(), 0});
    // The fetch built this endpoint already; it cannot fail here.
    const auto endpoint = storenet::service_endpoint_for_base_url(base_url);
    if (!endpoint) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Fetch, {}, 0});
    std::shared_ptr<content::SceneObjectReader> reader =
        std::make_shared<storenet::MirrorSceneObjectReader>(*endpoint, std::move(spec.mirrors));
    // The cached reader wraps the mirror reader, so both kinds of lesson go through the same
    // verification below.
    if (spec.signed_in)
        reader = std::make_shared<storenet::CachedSceneObjectReader>(spec.signed_in->cache_root, spec.signed_in->account,
                                                                     std::move(reader));
    // Read before the release is moved into the verification.
    const std::uint32_t revision = (*fetched)->release.manifest.publication_revision;
    auto handle = content::verify_scene_release_body(std::move((*fetched)->release), guard, reader);
    if (!handle) return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Open, {}, handle.error()});
    // Raised only after verification, so a refused release cannot shut out older ones. It comes
    // before the copy, so the floor stays raised even if copying an object then fails.
    if (spec.signed_in) storenet::raise_scene_release_floor(spec.signed_in->cache_root, item_id, revision);
    if (spec.signed_in) {
        // The first object that cannot be copied fails the whole preparation, and no source is
        // returned.
        for (std::size_t i = 0; i < (*handle)->scene.document.objects.size(); ++i)
            if (auto ok = content::copy_scene_object_offline(**handle, i); !ok)
                return std::unexpected(ScenePrepareNetError{ScenePrepareErrorKind::Copy, {}, ok.error()});
    }
    content::set_scene_cache_budget(**handle);
    return make_scene_source(std::move(*handle), std::move(spec.token));
}

}  // namespace velqa::accounthost
