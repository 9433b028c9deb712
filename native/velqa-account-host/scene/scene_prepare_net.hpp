// The scene session's preparation over the network: the release fetched and verified, then
// opened through an object reader on the item's mirrors. Signed out ("tarsu-scene-free") the
// objects come from the mirrors each time; signed in ("tarsu-scene-prepare") they are read
// from the account's object cache first and what is fetched is kept there, the offline copy
// of every object included. Runs on the preparation's own thread; blocks while it fetches.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-account-host/scene/scene_source.hpp"
#include "velqa-store-net/release/cache_objects.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"

namespace velqa::accounthost {

struct SignedInSceneCache {
    std::filesystem::path cache_root;
    storenet::CacheAccount account;
};

struct ScenePrepareSpec {
    storenet::SceneReleaseRequest release;  // its reply and wake are replaced by the preparation's
    std::vector<std::string> mirrors;       // the item's, from the asset opening
    std::optional<SignedInSceneCache> signed_in;
    base::JobToken token;
};

// Fetch: the release job's failure; Open: the release's root or document refused (the
// opener's code); Copy: an object of the offline copy refused or unreadable (its code).
enum class ScenePrepareErrorKind : std::uint8_t { Fetch = 0, Open = 1, Copy = 2 };
struct ScenePrepareNetError {
    ScenePrepareErrorKind kind = ScenePrepareErrorKind::Fetch;
    storenet::SceneFetchError fetch;
    std::uint8_t code = 0;
};

inline constexpr std::string_view kScenePrepareThread = "tarsu-scene-prepare";
std::string_view scene_prepare_thread_name(const ScenePrepareSpec& spec);

std::expected<std::shared_ptr<SceneSource>, ScenePrepareNetError> run_scene_prepare(ScenePrepareSpec spec);

// What the learner is told of a failed preparation.
ScenePrepareError scene_prepare_net_failure(const ScenePrepareNetError& e);

// The program's scene preparation for catalog lessons. A start reads, on the main thread, the
// host's service address, its account and the lesson's scene reference in the catalog (the
// release's asset, revision and digest, which must be the request's); the job then asks the
// service for the item's mirrors and runs `run_scene_prepare`, with the account's object cache
// unless the item is free. A lesson that is not free needs an account on this device.
class NetScenePrepare final : public ScenePrepareService {
public:
    // The host outlives the service it holds.
    explicit NetScenePrepare(const AccountHost& host) : host_(host) {}
    std::expected<ScenePrepareJob, ScenePrepareError> start_scene_prepare(
        const SceneStartRequest& request, const std::array<std::uint8_t, 32>& renderer_profile_digest) override;

private:
    const AccountHost& host_;
};

}  // namespace velqa::accounthost
