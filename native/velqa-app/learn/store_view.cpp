/*
 * Lookups over the saved items of a StoreView, and the small state changes made as a lesson is
 * opened and its player closes. An open request enters through queue_open_request, which fills
 * both slots; finish_open_request or fail_open_request takes it out again, but only if it equals
 * the one being opened. lesson_open_request builds such a request from a catalog item and leaves
 * the view alone.
 */
#include "velqa-app/learn/store_view.hpp"

namespace velqa::app {

std::vector<const store::CatalogItem*> catalog_items_in_order(const StoreView& view) {
    std::vector<const store::CatalogItem*> out;
    out.reserve(view.items.size());
    // The pointers lead into the map's own nodes, so each holds until its item is erased.
    for (const auto& [id, item] : view.items) out.push_back(&item);
    return out;
}

const store::CatalogItem* find_catalog_item(const StoreView& view, std::string_view item_id) {
    const auto it = view.items.find(item_id);
    return it == view.items.end() ? nullptr : &it->second;
}

void store_view_player_closed(StoreView& view, std::string_view item_id, std::uint64_t now_ms,
                              std::uint32_t position_ms, std::uint32_t duration_ms) {
    view.player_closed.push_back({std::string(item_id), now_ms, position_ms, duration_ms});
}

void forget_open_lesson(StoreView& view) { view.open_lesson_id.reset(); }

void queue_open_request(StoreView& view, LessonOpenRequest request) {
    // Copied first and moved second; the other way round would store a moved-from request here.
    view.current_open = request;
    view.queued_open = std::move(request);
}

bool finish_open_request(StoreView& view, const LessonOpenRequest& request) {
    // A late result for a request since replaced changes nothing, and fail_open_request then adds
    // no notice.
    if (!view.current_open || !open_requests_equal(*view.current_open, request)) return false;
    view.current_open.reset();
    if (view.queued_open && open_requests_equal(*view.queued_open, request)) view.queued_open.reset();
    return true;
}

void fail_open_request(StoreView& view, const LessonOpenRequest& request, std::optional<std::string_view> message) {
    if (finish_open_request(view, request) && message) view.store_notices.emplace_back(*message);
}

bool catalog_has_asset(const StoreView& view, std::string_view asset_id) {
    for (const auto& [id, item] : view.items)
        for (const store::AssetMeta& a : item.assets)
            if (a.asset_id == asset_id) return true;
    return false;
}

std::optional<LessonOpenRequest> lesson_open_request(const store::CatalogItem& item, std::uint32_t start_ms) {
    if (item.kind != "lesson") return std::nullopt;
    // The first asset of either kind decides: scene before hls gives a scene request.
    for (const store::AssetMeta& a : item.assets) {
        const bool scene = a.kind == "scene";
        if (a.kind != "hls" && !scene) continue;
        LessonOpenRequest r;
        r.product_id = item.parent_id.value_or("");
        r.item_id = item.item_id;
        r.asset_id = a.asset_id;
        r.asset_rev = a.asset_rev;
        r.lesson_ref = a.asset_id;
        r.item_rev = item.rev;
        r.start_ms = start_ms;
        r.kind = scene ? kSceneLessonOpen : kVideoLessonOpen;
        return r;
    }
    return std::nullopt;
}

}  // namespace velqa::app
