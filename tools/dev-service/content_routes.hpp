// What the development service serves from a content folder (tools/sample-content writes
// one): the catalog in pages with entity tags, deltas since a revision and retired ids; the
// files of the folder (covers, releases, store files) under "/files/"; asset opening (the
// study progress is each account's: progress_routes.hpp). `bump` raises the revision and
// marks one item changed in it. Thread-safe.
//
// The folder: "catalog.json" (rev, store_enabled, refresh_minutes, items, retired_ids; a
// cover_url or mirror that begins with "/" is served below the service's own address),
// "assets.json" (item id -> the item's release folder under "files/"), and the files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::devservice {

struct RouteAnswer {
    std::uint16_t status = 404;
    std::string body = R"({"error":"not_found"})";
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

struct RouteRequest {
    std::string_view method;
    std::string_view target;  // path and query
    std::string_view if_none_match;
    std::string_view body;
    std::string_view self_address;  // "http://127.0.0.1:PORT"
};

inline constexpr std::size_t kCatalogPageItems = 4;

class ContentStore {
public:
    // An empty path gives a store without content: every content route answers 404.
    static std::expected<std::unique_ptr<ContentStore>, std::string> load(const std::filesystem::path& dir);
    ~ContentStore();

    // None for a path the content does not own.
    std::optional<RouteAnswer> answer(const RouteRequest& request);
    std::uint64_t revision() const;
    // The next revision; one item's rev becomes it.
    std::uint64_t bump();

    struct Impl;

private:
    explicit ContentStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velqa::devservice
