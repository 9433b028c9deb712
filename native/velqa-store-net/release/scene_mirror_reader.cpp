/*
 * Reads scene objects from an item's mirrors and asks the service which mirrors those are.
 * open_item_mirrors keeps only addresses ending in a slash, because read appends the object's name
 * to them directly.
 */
#include "velqa-store-net/release/scene_mirror_reader.hpp"

#include "velqa-base/json.hpp"
#include "velqa-store-net/catalog/http.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

std::expected<std::vector<std::uint8_t>, std::uint8_t> MirrorSceneObjectReader::read(
    const content::ObjectRequest& request) {
    if (request.stored_bytes == 0) return std::unexpected(kMirrorObjectUnavailable);
    const std::string name = "objects/" + content::format_sha256_hex(request.sha256);
    for (const std::string& mirror : mirrors_) {
        if (!store_mirror_allowed(mirror, endpoint_.base_url)) continue;
        // Only success and length are settled here; the digest is compared by
        // read_verified_scene_object. A failed mirror just leads to the next, and its own error is
        // not kept.
        auto body = check_ok_content_length(*endpoint_.agent, HttpRequest{"GET", mirror + name, {}, {}},
                                            request.stored_bytes);
        if (body) return std::move(*body);
    }
    return std::unexpected(kMirrorObjectUnavailable);
}

std::expected<std::vector<std::string>, ServiceCallError> open_item_mirrors(const ServiceEndpoint& endpoint,
                                                                            std::string_view item_id) {
    if (!content::parse_canonical_ulid(item_id)) return std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    const auto body = service_json_call(endpoint, "GET", "/v1/store/assets/" + std::string(item_id) + "/open",
                                        std::nullopt, std::nullopt, 64 * 1024);
    if (!body) return std::unexpected(body.error());
    const auto v = base::parse_json(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    const auto* o = v ? v->if_object() : nullptr;
    // When the answer is not an object, this iterator is only a placeholder: the next line tests o
    // first and never compares it.
    const auto it = o ? o->find("mirrors") : decltype(o->end()){};
    const auto* list = o && it != o->end() ? it->second.if_array() : nullptr;
    if (!list) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    std::vector<std::string> out;
    // Entries of another type or without the final slash are skipped, so the result can be an
    // empty list and still a success.
    for (const auto& m : *list)
        if (const auto* s = m.if_string(); s && s->ends_with("/")) out.push_back(*s);
    return out;
}

}  // namespace velqa::storenet
