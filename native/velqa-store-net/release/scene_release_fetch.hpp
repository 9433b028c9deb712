// Fetching one scene release from the content service: the job that the scene session runs on
// a thread of its own ("tarsu-scene-free"). It asks for the envelope by item and by the
// SHA-256 of the whole envelope, verifies it (signature, manifest, binding to service, item,
// asset, revision, renderer profile and digest), stamps the moment it was accepted and sends
// exactly one result over the reply channel, then wakes the window. Nothing is logged or kept.
//
// `read_verified_scene_object` is the check the scene opener applies to every object it reads
// for a verified release.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/channel.hpp"
#include "velqa-base/wake_slot.hpp"
#include "velqa-content/scene_release.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/environment.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kSceneReleasePath = "/v1/scene/releases/";
inline constexpr std::uint64_t kMaxSceneEnvelope = 8268;
inline constexpr std::string_view kSceneFetchThread = "tarsu-scene-free";

// When a release was accepted: wall-clock milliseconds since 1970 (both fields), and the
// monotonic instant of the same moment.
struct SceneFetchContext {
    content::SessionGuard guard;
    std::uint64_t accepted_ms = 0;
    std::uint64_t checked_ms = 0;
    content::Instant monotonic;
};

enum class SceneFetchErrorKind : std::uint8_t { InvalidInput, Stale, NotVerified, Service, Clock };
struct SceneFetchError {
    SceneFetchErrorKind kind = SceneFetchErrorKind::InvalidInput;
    ServiceCallError service;  // for Service
    friend bool operator==(const SceneFetchError&, const SceneFetchError&) = default;
};

struct SceneFetchSuccess {
    content::SceneRelease release;
    SceneFetchContext context;
};
using SceneFetchResult = std::expected<SceneFetchSuccess, SceneFetchError>;
using SceneFetchReply = std::shared_ptr<base::Channel<SceneFetchResult>>;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct SceneReleaseRequest {
    SceneFetchReply reply;
    std::shared_ptr<base::WakeSlot> wake;
    std::string base_url;
    std::string item_id;         // canonical id text
    std::string asset_id;        // canonical id text
    std::string release_digest;  // 64 lower-case hex digits
    std::vector<content::Sha256Digest> renderer_profiles;
    std::uint32_t asset_rev = 0;
    std::uint32_t minimum_publication_revision = 1;
    EnvironmentKeys trusted_keys;
    content::SessionGuard guard;
    WallClock wall_clock = [] { return std::chrono::system_clock::now(); };
};

// The job's body: consumes the request and sends one result.
void fetch_scene_release(SceneReleaseRequest request);
// Runs the job on its own named thread, detached; the result arrives on the reply channel.
void start_scene_release_fetch(SceneReleaseRequest request);

// GET of the path (which must begin with "/v1/scene/releases/"), no token, at most 8,268
// bytes. RequestRefused for another path.
std::expected<std::vector<std::uint8_t>, ServiceCallError> request_scene_release(const ServiceEndpoint& endpoint,
                                                                                 std::string_view path);

// Fails (none) for a wall clock before 1970 or past 2^53 - 1 ms.
std::optional<SceneFetchContext> capture_fetch_clock(const content::SessionGuard& guard, const WallClock& wall_clock);

// The release keys a base address's environment is trusted with: the development key for
// the local service, the built-in registry's keys otherwise.
std::expected<EnvironmentKeys, AccountError> release_keys_for_base_url(std::string_view base_url);

// The reader's bytes, when they are exactly the entry's length and digest; the reader's own
// failure unchanged; kSceneObjectRejected (8) for bytes that are not the entry's.
std::expected<std::vector<std::uint8_t>, std::uint8_t> read_verified_scene_object(content::SceneObjectReader& source,
                                                                                  const content::ObjectRequest& entry);

}  // namespace velqa::storenet
