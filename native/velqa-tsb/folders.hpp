// Folders of a library: plain folders, smart folders (a saved search) and collections (an
// ordered list of games in sections), and the folder table of version-1 libraries.
#pragma once

#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/storage.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::tsb {

struct Section {
    std::string title;
    std::uint32_t start = 0;  // index in `items` of the section's first game
    bool operator==(const Section&) const = default;
};

struct Collection {
    std::string author;
    std::vector<std::string> tags;  // order kept, repeats allowed
    std::uint8_t cover = 0;         // cover style 0..3
    std::vector<Section> sections;
    std::vector<Uuid> items;  // the games in order; kept apart from the stored folder value
    bool operator==(const Collection&) const = default;
};

struct Folder {
    std::uint32_t id = 0;      // never 0 in a stored folder
    std::uint32_t parent = 0;  // 0 at the top level
    bool smart = false;
    std::int64_t order = 0;  // sort key among siblings
    std::string name;
    std::string icon;
    std::uint32_t color = 0;
    std::string note;
    std::string query;  // JSON text of a smart folder's search
    std::map<std::string, std::string> provenance;
    std::optional<Collection> collection;
    bool operator==(const Folder&) const = default;
};

struct FolderSet {
    std::map<std::uint32_t, Folder> folders;
    std::uint32_t next_id = 1;  // one above the largest id, at least 1
};

// The folder counters kept under "settings"/"folder_state".
struct FolderState {
    std::uint32_t next_id = 1;  // the id the next created folder receives
    std::uint32_t count = 0;    // folders stored
    bool operator==(const FolderState&) const = default;
};

inline constexpr std::string_view kFoldersTree = "folders";
inline constexpr std::string_view kFolderItemsTree = "folder_items";
inline constexpr std::string_view kFolderStateKey = "folder_state";
inline constexpr std::size_t kMaxLibraryFolders = 100'000;
inline constexpr std::size_t kMaxCollectionItems = 100'000;

// The 4-byte big-endian key of a folder in "folders".
std::array<std::uint8_t, 4> folder_key(std::uint32_t id);

// Stored folder values: written as the TBV blob of the object form (members in name order,
// all of them); read from a TBV blob or JSON text, object or array form, types strict.
// A decoded collection has no items: they live in "folder_items".
TsbResult<Folder> decode_folder_record(ByteView bytes);
TsbResult<Bytes> encode_folder_record(const Folder& folder);
TsbResult<FolderState> decode_folder_state(ByteView bytes);
TsbResult<Bytes> encode_folder_state(std::uint32_t next_id, std::uint32_t count);

struct TsbContainer;
// next_id 1, count 0 when nothing is stored.
TsbResult<FolderState> read_folder_state(TsbContainer& c);
// The (position, game id) items of one collection in ascending position.
TsbResult<std::vector<std::pair<std::uint64_t, Uuid>>> load_collection_items(TsbContainer& c, std::uint32_t folder_id);
// Every stored folder, collections with their items, and the stored next folder id.
TsbResult<FolderSet> load_all_folders(TsbContainer& c);

// The version-1 folder table (FOLDERS frame payload, and "settings"/"folders" of a library
// copied from one): read whole, then the tree is checked (parents, depth, sibling names).
TsbResult<FolderSet> decode_v1_folders_frame(ByteView bytes);
// The same table written back: folders in ascending id, flags smart + 2 for a collection,
// texts in NFC, provenance pairs in key order. The frame holds no allocator; readers derive it.
Bytes encode_v1_folders_frame(const FolderSet& set);

}  // namespace velqa::tsb
