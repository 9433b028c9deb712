// The catalog state that the shell keeps for the account host and hands to the learning side,
// read-only: the saved catalog with its lesson progress and the state of the catalog fetch.
// The account host fills it; nothing here changes it.
#pragma once

#include "velqa-store/catalog.hpp"
#include "velqa-store/store_snapshot.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

struct StoreView {
    // Of the saved store snapshot.
    std::uint64_t rev = 0;  // 0 before any catalog was saved
    bool store_enabled = false;
    std::map<std::string, store::CatalogItem, std::less<>> items;  // by item_id
    std::map<std::string, store::StoreProgress, std::less<>> progress;  // by lesson item_id

    bool catalog_loaded = false;  // fetched from the service in this run
    std::uint64_t known_rev = 0;  // the newest revision the host has learnt of
    std::optional<std::string> last_error;  // message of the last failed fetch
    std::optional<std::string> pending_item_id;  // the lesson operation in progress
    std::optional<std::string> open_lesson_id;   // the lesson the learn views show

    // What the account host hands over and takes back each pass: the view's own notices,
    // and the playback positions of closed players for the progress records.
    std::vector<std::string> store_notices;
    struct PlayerClosed {
        std::string item_id;
        std::uint64_t now_ms = 0;
        std::uint32_t position_ms = 0;
        std::uint32_t duration_ms = 0;
        friend bool operator==(const PlayerClosed&, const PlayerClosed&) = default;
    };
    std::vector<PlayerClosed> player_closed;

    // Catalog and media's readers: whether a lesson's `scene` value reads as a scene release
    // reference for that lesson of the given course, and the state byte of the saved offline
    // copy of an asset revision (none when that revision is not stored). Unset reads as none.
    std::function<bool(const store::CatalogItem& lesson, std::string_view parent_id)> scene_reference;
    std::function<std::optional<std::uint8_t>(std::string_view asset_id, std::uint32_t asset_rev)>
        offline_copy_state;
};

// All saved items, in the map's order (the listing sorts them itself).
std::vector<const store::CatalogItem*> catalog_items_in_order(const StoreView& view);
// The saved item with this item_id, or null.
const store::CatalogItem* find_catalog_item(const StoreView& view, std::string_view item_id);

// The last position of a lesson whose player closed, queued for its progress record.
void store_view_player_closed(StoreView& view, std::string_view item_id, std::uint64_t now_ms,
                              std::uint32_t position_ms, std::uint32_t duration_ms);
// Drops what the view kept of the lesson that was open.
void forget_open_lesson(StoreView& view);

}  // namespace velqa::app
