// The scene objects of a verified release read from the item's mirrors: each object is
// "objects/<sha256 hex>" below a mirror address, fetched with the endpoint's agent and
// exactly its stored size. Mirrors are tried in order; only those the service may name are
// used. Thread-safe (the agent is).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velqa-content/scene_release.hpp"
#include "velqa-store-net/service/endpoint.hpp"

namespace velqa::storenet {

inline constexpr std::uint8_t kMirrorObjectUnavailable = 2;

class MirrorSceneObjectReader final : public content::SceneObjectReader {
public:
    MirrorSceneObjectReader(ServiceEndpoint endpoint, std::vector<std::string> mirrors)
        : endpoint_(std::move(endpoint)), mirrors_(std::move(mirrors)) {}
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& request) override;

private:
    const ServiceEndpoint endpoint_;
    const std::vector<std::string> mirrors_;
};

// The mirrors of an item as the service's asset opening names them ("/v1/store/assets/ID/open").
std::expected<std::vector<std::string>, ServiceCallError> open_item_mirrors(const ServiceEndpoint& endpoint,
                                                                            std::string_view item_id);

}  // namespace velqa::storenet
