// The catalog records of the content service: the reply as a whole, its items, their assets,
// their descriptive tags and the continuation cursor. The account host reads every catalog
// reply into these, and the store state keeps items in the same form, so these are the one
// definition of each record. Fields stand in the order of the service's tables, with the
// values an absent key takes as their defaults. Plain values: each owns its texts.
#pragma once

#include "velqa-base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velqa::store {

// Descriptive tags of an item; the reader applies no vocabulary to them.
struct Discovery {
    std::vector<std::string> authors;
    std::vector<std::string> players;
    std::vector<std::string> topics;
    std::vector<std::string> openings;
    std::vector<std::string> phases;  // "opening", "middlegame", ...
    std::optional<std::string> level;  // "beginner", "intermediate", "mixed", ...
    std::vector<std::string> aliases;
    std::vector<std::string> goals;
    std::vector<std::string> prerequisites;

    friend bool operator==(const Discovery&, const Discovery&) = default;
};

// One asset of an item: "hls" is a lesson video, "tsb" the game library of a record pack.
struct AssetMeta {
    std::string asset_id;
    std::uint32_t asset_rev = 0;
    std::string kind;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint64_t> total_bytes;

    friend bool operator==(const AssetMeta&, const AssetMeta&) = default;
};

// One catalog item. `kind` is "course", "lesson", "video_book", "record_pack", "free_video" or
// any other text the service sends. `scene` tells absence (nullopt) from a present null.
struct CatalogItem {
    std::string item_id;
    std::string kind;
    std::optional<std::string> parent_id;  // the course or video book that holds a lesson
    std::int64_t position = 0;
    std::string title;
    std::optional<std::string> summary;
    std::optional<Discovery> discovery;
    std::optional<std::string> cover_url;
    std::optional<std::string> youtube_id;
    bool preview = false;
    std::uint64_t rev = 0;
    std::vector<AssetMeta> assets;
    std::optional<base::Json> scene;  // the lesson's scene reference, unparsed

    friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

// Where a continuation of a reply starts: the `since` and `after` of the next request.
struct CatalogCursor {
    std::uint64_t since = 0;
    std::string after;

    friend bool operator==(const CatalogCursor&, const CatalogCursor&) = default;
};

// The catalog reply; items keep the order sent, duplicates included.
struct CatalogResponse {
    std::uint64_t rev = 0;
    bool store_enabled = false;
    std::uint32_t refresh_minutes = 15;
    std::vector<CatalogItem> items;
    std::vector<std::string> retired_ids;
    std::optional<CatalogCursor> next;

    friend bool operator==(const CatalogResponse&, const CatalogResponse&) = default;
};

}  // namespace velqa::store
