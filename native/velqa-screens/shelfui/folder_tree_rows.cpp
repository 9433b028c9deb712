// The folder tree's row list and the visible part of it.
#include "velqa-screens/shelfui/folder_tree.hpp"

#include "velqa-app/library/shelf.hpp"

#include <algorithm>
#include <cmath>

namespace velqa::render {

std::uint8_t folder_tree_mode(ShelfTab tab) { return tab == ShelfTab::Shared ? 1 : 0; }

// Preorder walk: a child's row is followed by the rows beneath it before its next sibling. Only an
// expanded folder is entered, so a closed one hides its whole subtree. Rows are appended, never
// cleared.
void flatten_folder_tree(const ShelfState& state, tsb::TsbLibrary& lib, std::uint32_t parent, std::uint64_t depth,
                         std::uint8_t mode, std::vector<FolderTreeRow>& rows) {
    if (!lib.container.storage) return;
    for (const app::SubshelfEntry& child : app::list_subshelves(state.collection_cache, lib, parent, mode)) {
        rows.push_back({child.id, depth});
        if (state.expanded_folders.contains(child.id)) flatten_folder_tree(state, lib, child.id, depth + 1, mode, rows);
    }
}

// With offset 50, height 100, pitch 20 and 100 rows this gives {2, 9}: floor(2.5), then ceil(7.5)
// plus one spare row.
RowRange visible_row_range(float offset, float visible_height, float pitch, std::size_t count) {
    if (count == 0 || pitch <= 0.0f || visible_height <= 0.0f) return {};
    const float top = std::max(0.0f, offset);
    std::size_t first = std::size_t(std::floor(top / pitch));
    std::size_t end = std::size_t(std::ceil((top + visible_height) / pitch)) + 1;
    if (end > count) {
        // Scrolled past the end: the last rows that fill the view.
        const std::size_t span = end - first;
        // With 8 rows, {10, 16} spans 6 and becomes {2, 8}.
        first = count > span ? count - span : 0;
        end = count;
    }
    return {first, end};
}

}  // namespace velqa::render
