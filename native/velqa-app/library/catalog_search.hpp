// The cross-library search: captions (library files and names, folder names, players and
// events) of every open catalog library kept in one index library "catalog-search.tsb" beside
// the catalog, re-read for a library only when its generation signature changed; the privacy
// bookkeeping that keeps protected libraries out of it; and making a hit's library active.
//
// The index itself is unencrypted, so captions are taken only from libraries whose key slots
// are unencrypted: any other protection counts as private. The index is opened by each
// operation and dropped at its end; a failure leaves the file at its last commit.
// Trees of the index (keys and values are bytes):
//   "catalog_generations"      library id -> signature | "PASSWORD" | "APP"
//   "catalog_privacy"          library id -> "PASSWORD" | ""
//   "catalog:<id>"             folded caption 0x00 u64-BE sequence -> CatalogSearchHit JSON
//   "catalog_generations_tmp"  library id -> "PASSWORD" (kept in step where it exists)
#pragma once

#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-tsb/library_info.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kCatalogSearchFile = "catalog-search.tsb";
inline constexpr std::string_view kCatalogSearchName = "Index tìm thư viện";
inline constexpr std::string_view kGenerationsTree = "catalog_generations";
inline constexpr std::string_view kPrivacyTree = "catalog_privacy";
inline constexpr std::string_view kGenerationsTmpTree = "catalog_generations_tmp";
inline constexpr std::size_t kCatalogSearchMaxHits = 50;

struct CatalogSearchHit {
    std::string library_id;
    std::string library_name;
    std::string label;
    std::optional<std::string> game_id;
    std::optional<std::uint32_t> folder_id;
    friend bool operator==(const CatalogSearchHit&, const CatalogSearchHit&) = default;
};

// Compact JSON, keys in field order, absent ids as null.
std::string catalog_search_hit_json(const CatalogSearchHit& hit);
// Keys in any order, unknown ones ignored, each known key once, the first three required.
std::expected<CatalogSearchHit, base::JsonError> read_catalog_search_hit(std::string_view text);

// `[generation,data length,"file","name"]` of the library and its catalog entry.
std::string catalog_generation_signature(const tsb::TsbLibrary& lib, const CatalogEntry& entry);
// Only an unencrypted library's contents may enter the index.
bool library_may_be_indexed(const tsb::TsbLibrary& lib);

std::expected<tsb::TsbLibrary, std::string> open_catalog_search_index(const std::filesystem::path& libraries_dir,
                                                                      bool refuse_after_rollback);
std::expected<bool, std::string> read_catalog_privacy(tsb::TsbLibrary& index, std::string_view library_id);
// Where an index refresh tells, as it goes, how many records it has read of how many it
// will read (either may be absent), for a thread that shows it.
struct CatalogSearchTally {
    std::atomic<std::uint64_t>* read = nullptr;
    std::atomic<std::uint64_t>* total = nullptr;
};
// True when the index changed and needs a commit; never commits. With `stop` set it ends
// between pages of records, answering kCatalogSearchStopped.
std::expected<bool, std::string> refresh_catalog_search_library(tsb::TsbLibrary& index, const CatalogEntry& entry,
                                                                tsb::TsbLibrary& lib,
                                                                const std::atomic<bool>* stop = nullptr,
                                                                CatalogSearchTally tally = {});
std::expected<void, std::string> put_catalog_search_hit(tsb::TsbLibrary& index, const CatalogEntry& entry,
                                                        std::string_view tree, std::uint64_t& sequence,
                                                        std::string_view label,
                                                        const std::optional<std::string>& game_id,
                                                        std::optional<std::uint32_t> folder_id);
// Before a password change: drops the library's captions when it becomes protected. Returns
// the open index for set_library_privacy.
std::expected<tsb::TsbLibrary, std::string> set_catalog_search_privacy(const std::filesystem::path& libraries_dir,
                                                                       std::string_view library_id, bool protect);
// After the password change was committed: the index (when the password was removed) and the
// catalog entry's `open_with`, written under the held lock.
std::expected<void, std::string> set_library_privacy(tsb::TsbLibrary& index, std::string_view library_id,
                                                     bool password_set, CatalogFile& catalog, std::size_t entry_at,
                                                     const std::filesystem::path& libraries_dir,
                                                     const CatalogLock& lock);
std::string password_change_refused_text(std::string_view text);
std::string password_change_unconfirmed_text(const tsb::TsbError& error);

// At most 50 hits over the open libraries, in catalog order then caption order; the first
// caption of a game stands for it. An empty folded query opens nothing.
std::expected<std::vector<CatalogSearchHit>, std::string> search_catalog_index(LibraryState& state,
                                                                               std::string_view query);
// The same search over the libraries `lookup` finds by identity (none: not open), such as a
// worker's own read handles. With `stop` set the index refresh ends between pages of
// records without committing, answering kCatalogSearchStopped. `tally` follows the refresh:
// its total is every record of the libraries read again.
using CatalogLibraryLookup = std::function<tsb::TsbLibrary*(std::string_view library_id)>;
inline constexpr std::string_view kCatalogSearchStopped = "Đã dừng tìm kiếm";
std::expected<std::vector<CatalogSearchHit>, std::string> search_catalog_index_in(
    const std::filesystem::path& libraries_dir, std::string_view query, const CatalogLibraryLookup& lookup,
    const std::atomic<bool>* stop, CatalogSearchTally tally = {});
// Makes the open catalog library with that identity the active one and the catalog's
// "default"; the former active library stays open among the catalog libraries.
std::expected<void, std::string> activate_catalog_library(LibraryState& state, std::string_view library_id);
CatalogEntry clone_catalog_entry(const CatalogEntry& entry);

}  // namespace velqa::app
