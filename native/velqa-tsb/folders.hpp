// Folders of a library: plain folders, smart folders (a saved search) and collections (an
// ordered list of games in sections), and the folder table of version-1 libraries.
#pragma once

#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/storage.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

// The version-1 folder table (FOLDERS frame payload, and "settings"/"folders" of a library
// copied from one): read whole, then the tree is checked (parents, depth, sibling names).
TsbResult<FolderSet> decode_v1_folders_frame(ByteView bytes);

}  // namespace velqa::tsb
