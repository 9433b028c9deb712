// A lesson's `scene` value read as a reference to its scene release: the scene asset's id,
// its revision and the SHA-256 of the signed envelope, as the service writes them
// ({"release": ID, "rev": N, "digest": HEX}). The asset must be one of the lesson's own
// assets of kind "scene" at that revision. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velqa-store/catalog.hpp"

namespace velqa::store {

struct SceneReference {
    std::string asset_id;        // canonical id text
    std::uint32_t asset_rev = 0;
    std::string release_digest;  // 64 lower-case hex digits
    friend bool operator==(const SceneReference&, const SceneReference&) = default;
};

// None for a value of any other shape, or one naming no scene asset of the lesson.
std::optional<SceneReference> read_scene_reference(const CatalogItem& lesson);

}  // namespace velqa::store
