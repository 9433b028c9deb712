#include "velqa-app/learn/store_view.hpp"

namespace velqa::app {

std::vector<const store::CatalogItem*> catalog_items_in_order(const StoreView& view) {
    std::vector<const store::CatalogItem*> out;
    out.reserve(view.items.size());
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

}  // namespace velqa::app
