// The catalog state that the shell keeps for the account host and hands to the learning side,
// read-only: the saved catalog with its lesson progress and the state of the catalog fetch.
// The account host fills it; nothing here changes it.
#pragma once

#include "velqa-app/learn/lesson_open.hpp"
#include "velqa-store/catalog.hpp"
#include "velqa-store/chunked_object.hpp"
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

    // A lesson being opened: what the user asked for and what is being opened, the board
    // data of its bundle, the ticket the player opens from and the boards made ready.
    std::optional<LessonOpenRequest> queued_open;
    std::optional<LessonOpenRequest> current_open;
    std::optional<BoardDataRequest> board_request;
    std::optional<PendingAssetOpen> pending_asset_open;
    std::uint64_t asset_open_started_ms = 0;  // wall clock
    std::uint8_t asset_open_retries = 0;      // 0 to 2
    StoreTimer store_timer;
    std::optional<PlayerOpenTicket> player_open_ticket;
    std::optional<std::pair<std::string, LessonBoard>> waiting_board;
    std::vector<LessonBoardReady> boards_ready;
    std::vector<AssetDataCommand> asset_commands;  // for the view's own handling
    // The chunk table of each asset's object, by (asset id, revision), and the names of its
    // chunk files, as the asset's opening gave them.
    std::map<std::pair<std::string, std::uint32_t>, store::ChunkMap> manifests;
    std::map<std::pair<std::string, std::uint32_t>, std::vector<std::string>> chunk_names;
    // The chunk files of the asset being opened while they are fetched: those still awaited.
    struct ChunkFetch {
        std::string asset_id;
        std::uint32_t asset_rev = 0;
        std::vector<std::string> awaited;
    };
    std::optional<ChunkFetch> chunk_fetch;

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
// Opening a lesson: the request is queued and becomes the one being opened.
void queue_open_request(StoreView& view, LessonOpenRequest request);
// When `current_open` equals `request`: clears it (and `queued_open` when equal too); true then.
bool finish_open_request(StoreView& view, const LessonOpenRequest& request);
// `finish_open_request`, and when it cleared the request and a message is given, the notice.
void fail_open_request(StoreView& view, const LessonOpenRequest& request, std::optional<std::string_view> message);
// Whether an item of the view names the asset among its assets.
bool catalog_has_asset(const StoreView& view, std::string_view asset_id);

// Drops what the view kept of the lesson that was open.
void forget_open_lesson(StoreView& view);

}  // namespace velqa::app
