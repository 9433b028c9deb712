// The folder tree's row list and the visible part of it.
#include "velqa-screens/shelf/folder_tree.hpp"

#include "velqa-app/library/shelf.hpp"

namespace velqa::screens {

// Turns the library's folders into the flat list that the tree draws, and picks own or shared
// folders by the tab.
std::uint8_t folder_tree_mode(ShelfTab tab) { return tab == ShelfTab::Shared ? 1 : 0; }

void flatten_folder_tree(const ShelfState& state, tsb::TsbLibrary& lib, std::uint32_t parent, std::uint64_t depth,
                         std::uint8_t mode, std::vector<FolderTreeRow>& rows) {
    if (!lib.container.storage) return;
    for (const app::SubshelfEntry& child : app::list_subshelves(state.collection_cache, lib, parent, mode)) {
        // Pushed before the descent, so a folder stands directly above its children.
        rows.push_back({child.id, depth});
        if (state.expanded_folders.contains(child.id)) flatten_folder_tree(state, lib, child.id, depth + 1, mode, rows);
    }
}

}  // namespace velqa::screens
