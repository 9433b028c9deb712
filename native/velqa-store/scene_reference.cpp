/*
 * Turns a lesson's free-form scene value into a typed reference, or into none at the first check
 * that fails: shape first, then id and digest text, revision range, and the lesson's own assets.
 */
#include "velqa-store/scene_reference.hpp"

#include <algorithm>

#include "velqa-content/id.hpp"

namespace velqa::store {

std::optional<SceneReference> read_scene_reference(const CatalogItem& lesson) {
    if (!lesson.scene) return std::nullopt;
    const auto* o = lesson.scene->if_object();
    // With exactly three members and all three names found below, no extra member can be present.
    if (!o || o->size() != 3) return std::nullopt;
    const auto member = [&](std::string_view k) -> const base::Json* {
        const auto it = o->find(k);
        return it == o->end() ? nullptr : &it->second;
    };
    const base::Json* release = member("release");
    const base::Json* rev = member("rev");
    const base::Json* digest = member("digest");
    if (!release || !rev || !digest || !release->if_string() || !digest->if_string() || !rev->if_uint()) return std::nullopt;
    if (!content::parse_canonical_ulid(*release->if_string()) || !content::parse_sha256_hex(*digest->if_string()))
        return std::nullopt;
    // Revision 0 is refused, and the upper bound keeps the cast to 32 bits lossless.
    if (*rev->if_uint() == 0 || *rev->if_uint() > UINT32_MAX) return std::nullopt;
    SceneReference r{*release->if_string(), std::uint32_t(*rev->if_uint()), *digest->if_string()};
    const bool own = std::any_of(lesson.assets.begin(), lesson.assets.end(), [&](const AssetMeta& a) {
        return a.kind == "scene" && a.asset_id == r.asset_id && a.asset_rev == r.asset_rev;
    });
    if (!own) return std::nullopt;
    return r;
}

}  // namespace velqa::store
