/*
 * Fetches one signed scene release, verifies it and sends the outcome to whoever asked.
 * start_scene_release_fetch moves the request into a detached thread, where fetch_scene_release
 * runs the steps and sends their single result. Each step returns on its first failure, so the
 * clock is read only for a release that passed verification.
 */
#include "velqa-store-net/release/scene_release_fetch.hpp"

#include <thread>

#include "velqa-base/thread_name.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storenet {

std::expected<std::vector<std::uint8_t>, ServiceCallError> request_scene_release(const ServiceEndpoint& endpoint,
                                                                                 std::string_view path) {
    if (path.size() < kSceneReleasePath.size() || !path.starts_with(kSceneReleasePath))
        return std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    return service_json_call(endpoint, "GET", path, std::nullopt, std::nullopt, kMaxSceneEnvelope);
}

std::optional<SceneFetchContext> capture_fetch_clock(const content::SessionGuard& guard, const WallClock& wall_clock) {
    const auto since = wall_clock().time_since_epoch();
    // Tested before the conversion because duration_cast cuts toward zero: half a millisecond
    // before 1970 would become 0.
    if (since < std::chrono::system_clock::duration::zero()) return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The first millisecond after 1970 also counts as no valid time, since it gives 0.
    if (ms < 1 || std::uint64_t(ms) > content::kMaxTimeValue) return std::nullopt;
    return SceneFetchContext{guard, std::uint64_t(ms), std::uint64_t(ms), content::monotonic_now()};
}

std::expected<EnvironmentKeys, AccountError> release_keys_for_base_url(std::string_view base_url) {
    if (service_id_for_base_url(base_url) == kLocalServiceId)
        return EnvironmentKeys{{development_key_id(), development_public_key()}};
    return parse_environment_registry(base_url);
}

namespace {

SceneFetchResult run_scene_release_fetch(const SceneReleaseRequest& q) {
    const auto fail = [](SceneFetchErrorKind k, ServiceCallError e = {}) {
        return SceneFetchResult(std::unexpected(SceneFetchError{k, e}));
    };
    // An ended session costs no request. The guard is checked only here, and travels on in the
    // context so that the receiver can check it again.
    if (!content::session_guard_current(q.guard)) return fail(SceneFetchErrorKind::Stale);
    const auto endpoint = service_endpoint_for_base_url(q.base_url);
    if (!endpoint) return fail(SceneFetchErrorKind::Service, endpoint.error());
    SceneReleaseExpectations expect;
    expect.service_hash = service_id_digest(endpoint->service_id);
    const auto item = content::parse_canonical_ulid(q.item_id);
    const auto asset = content::parse_canonical_ulid(q.asset_id);
    const auto digest = content::parse_sha256_hex(q.release_digest);
    // All three texts are parsed before the path is built from two of them, so nothing but
    // well-formed ids and digests reaches the address.
    if (!item || !asset || !digest) return fail(SceneFetchErrorKind::InvalidInput);
    expect.item_id = *item;
    expect.asset_id = *asset;
    expect.asset_rev = q.asset_rev;
    expect.minimum_publication_revision = q.minimum_publication_revision;
    expect.release_sha256 = *digest;
    expect.renderer_profiles = q.renderer_profiles;
    const std::string path = std::string(kSceneReleasePath) + q.item_id + "/" + q.release_digest;
    const auto envelope = request_scene_release(*endpoint, path);
    if (!envelope) return fail(SceneFetchErrorKind::Service, envelope.error());
    // The expectations hold the digest that was also asked for in the path, so another release is
    // refused even if it is correctly signed.
    auto release = verify_scene_release(*envelope, q.trusted_keys, expect);
    // The verifier's reason is dropped here: a bad signature and a rollback both arrive as
    // NotVerified.
    if (!release) return fail(SceneFetchErrorKind::NotVerified);
    auto context = capture_fetch_clock(q.guard, q.wall_clock);
    if (!context) return fail(SceneFetchErrorKind::Clock);
    return SceneFetchSuccess{std::move(*release), std::move(*context)};
}

}  // namespace

void fetch_scene_release(SceneReleaseRequest request) {
    // The body takes the request by const reference, so the reply channel and the wake slot are
    // still there afterwards.
    SceneFetchResult result = run_scene_release_fetch(request);
    // A receiver that is gone has closed the channel: the result is dropped, nobody woken.
    if (request.reply && request.reply->send(std::move(result)) && request.wake) (*request.wake)();
}

void start_scene_release_fetch(SceneReleaseRequest request) {
    // The thread owns the request, since the caller may return first. Without mutable the capture
    // would be const and the move below would copy it.
    std::thread([q = std::move(request)]() mutable {
        base::name_this_thread(kSceneFetchThread);
        fetch_scene_release(std::move(q));
    }).detach();
}

std::expected<std::vector<std::uint8_t>, std::uint8_t> read_verified_scene_object(content::SceneObjectReader& source,
                                                                                  const content::ObjectRequest& entry) {
    auto bytes = source.read(entry);
    if (!bytes) return std::unexpected(bytes.error());
    // The length is compared first, so bytes of the wrong size are refused without hashing them.
    if (bytes->size() != entry.stored_bytes || content::sha256_digest(*bytes) != entry.sha256)
        return std::unexpected(content::kSceneObjectRejected);
    return bytes;
}

}  // namespace velqa::storenet
