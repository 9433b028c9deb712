// Folder operations of a paged library and the collection items.
//
// The folder cache (the handle's `folders`) holds every folder once loaded. Creating and
// renaming write the folder into the trees at once; moving, property edits, deleting and
// the collection edits change only the cache and set `folders_dirty`, and
// flush_folder_cache writes the difference. Trees kept here: "folders",
// "folder_children" (parent, child -> 01), "folder_labels" (parent, name -> id; never
// removed, stale ones ignored), "folder_collections" (id -> 01), "folder_items" and the
// counters under "settings"/"folder_state".
#pragma once

#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/stored_record.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kFolderChildrenTree = "folder_children";
inline constexpr std::string_view kFolderLabelsTree = "folder_labels";
inline constexpr std::string_view kFolderCollectionsTree = "folder_collections";
inline constexpr std::uint64_t kItemSpacing = 1ull << 32;

// Unicode white space removed at both ends, then NFC: how names and tags are stored and compared.
std::string folder_name_form(std::string_view name);

// Strict: loads the cache when needed; refuses after a failed lenient load.
TsbResult<FolderSet*> try_folder_cache(TsbLibrary& lib);
// Lenient: a failed load records the error and leaves an empty cache.
FolderSet& folder_cache(TsbLibrary& lib);

TsbResult<std::optional<Folder>> get_library_folder(TsbLibrary& lib, std::uint32_t id);
TsbResult<std::optional<Folder>> read_library_folder(TsbLibrary& lib, std::uint32_t id);

TsbResult<std::optional<std::uint32_t>> find_child_folder(TsbLibrary& lib, std::uint32_t parent, std::string_view name);
// Names from the top-level ancestor down to the folder.
TsbResult<std::vector<std::string>> folder_path_names(TsbLibrary& lib, std::uint32_t id);
// Direct children by order, then id.
TsbResult<std::vector<Folder>> list_child_folders(TsbLibrary& lib, std::uint32_t parent);

TsbResult<std::uint32_t> create_library_folder(TsbLibrary& lib, std::uint32_t parent, std::string_view name,
                                               const std::optional<std::string>& query = std::nullopt);
TsbResult<std::uint32_t> ensure_folder_path(TsbLibrary& lib, std::span<const std::string> names);
TsbStatus rename_library_folder(TsbLibrary& lib, std::uint32_t id, std::string_view name);
TsbStatus move_library_folder(TsbLibrary& lib, std::uint32_t id, std::optional<std::uint32_t> parent,
                              std::int64_t order);
TsbStatus update_folder_properties(TsbLibrary& lib, std::uint32_t id, const std::optional<std::string>& note,
                                   const std::optional<std::map<std::string, std::string>>& provenance);
// Removes the folder and everything below it; records filed only there go to the trash
// when `trash_unfiled` is set.
TsbStatus delete_library_folder(TsbLibrary& lib, std::uint32_t id, bool trash_unfiled);

TsbStatus write_folder_record(TsbLibrary& lib, const Folder& folder);
TsbStatus flush_folder_cache(TsbLibrary& lib);

// --- collections --------------------------------------------------------------------------

TsbStatus update_collection_info(TsbLibrary& lib, std::uint32_t id, const std::optional<std::string>& author,
                                 const std::optional<std::vector<std::string>>& tags,
                                 std::optional<std::uint8_t> cover);
TsbStatus make_collection_from_folder(TsbLibrary& lib, std::uint32_t id);
// Files the record into or out of every collection after its folder list changed.
TsbStatus sync_record_collections(TsbLibrary& lib, const StoredRecord& record);
TsbResult<std::vector<Uuid>> list_folder_items(TsbLibrary& lib, std::uint32_t id);
// Rewrites only the "folder_items" entries whose position or game id changed.
TsbStatus sync_folder_items(TsbLibrary& lib, const Folder& folder);

std::optional<Uuid> uuid_from_value_bytes(ByteView value);
// An optional sign and digits fitting i64, compared with `limit`; any other text counts as 0.
bool decimal_text_below(std::string_view text, std::int64_t limit);

}  // namespace velqa::tsb
