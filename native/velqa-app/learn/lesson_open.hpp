// What the catalog's store view keeps while a lesson opens: the request to open it, the
// ticket the player opens from, the board-data request of a lesson bundle kept as chunks in
// the content store, and the boards made ready for the shell. Plain values; the account
// host's steps move them along on the main thread.
#pragma once

#include "velqa-app/learn/lesson_board.hpp"
#include "velqa-app/learn/protected_review_ids.hpp"
#include "velqa-content/session_guard.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velqa::store {
struct CatalogItem;
}

namespace velqa::app {

// One lesson to open, as the store view fills it from the catalog: the course (or video
// book), the lesson item and its video asset as canonical ids, the asset's revision, the
// reference that names the lesson inside its media session, the item's catalog revision, the
// position to start at and the kind (0 a video lesson, 1 a scene lesson).
struct LessonOpenRequest {
    std::string product_id;
    std::string item_id;
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    std::string lesson_ref;
    std::uint64_t item_rev = 0;
    std::uint32_t start_ms = 0;
    std::uint8_t kind = 0;
    friend bool operator==(const LessonOpenRequest&, const LessonOpenRequest&) = default;
};
inline constexpr std::uint8_t kVideoLessonOpen = 0, kSceneLessonOpen = 1;

// All eight parts equal, texts byte for byte.
inline bool open_requests_equal(const LessonOpenRequest& a, const LessonOpenRequest& b) { return a == b; }

// The request for a catalog lesson: its parent, its "hls" asset (a "scene" one for a scene
// lesson) and the saved position; none when the item is not a lesson or has no such asset.
std::optional<LessonOpenRequest> lesson_open_request(const store::CatalogItem& item, std::uint32_t start_ms);

// What opening a video lesson in the player needs; the binding says where its media comes
// from (the local media server's session of the lesson).
struct PlayerOpenTicket {
    content::MediaBinding binding;
    std::string item_id;
    std::string lesson_ref;
    std::uint32_t lesson_number = 0;
    std::string title;
    std::uint32_t start_ms = 0;
    std::optional<content::WatermarkClock> watermark;
    // A catalog lesson's published edition, as its verified release names it: its review
    // goes through the study session.
    std::optional<Edition> edition;
};

struct BoardDataRequest {
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    std::vector<std::string> chunk_names;
};

struct PendingAssetOpen {
    std::string item_id;
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    friend bool operator==(const PendingAssetOpen&, const PendingAssetOpen&) = default;
};

struct LessonBoardReady {
    std::string item_id;
    std::string title;
    std::optional<std::string> summary;
    LessonBoard board;
};

// An asset's data relayed to the store view: received (with its bytes) or failed.
struct AssetDataCommand {
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    std::optional<std::vector<std::uint8_t>> bytes;
};

struct StoreTimer {
    bool armed = false;
    std::uint64_t deadline_ms = 0;
};

}  // namespace velqa::app
