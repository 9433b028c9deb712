// The folder tree of the wide library home's left column: an indented, collapsible list of
// the library's plain folders with their collection counts. The row list is rebuilt every
// frame from the library; the only state kept between frames is `expanded_folders`. Only
// the rows in view are built, so a long tree costs one walk of its expanded part plus the
// visible rows. The tree never changes the library.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/row_list.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

struct FolderTreeRow {
    std::uint32_t folder = 0;
    std::uint64_t depth = 0;  // 0: a child of the shelf's top
    friend bool operator==(const FolderTreeRow&, const FolderTreeRow&) = default;
};

// Mode 1 (shared folders) on the shared tab, 0 (own) on every other.
std::uint8_t folder_tree_mode(ShelfTab tab);

// Appends the rows below `parent`, depth first, each expanded folder's rows right after it.
void flatten_folder_tree(const ShelfState& state, tsb::TsbLibrary& lib, std::uint32_t parent, std::uint64_t depth,
                         std::uint8_t mode, std::vector<FolderTreeRow>& rows);

inline constexpr float kFolderTreeRowHeight = 52.0f;

// Builds rows [range.first, range.last) of the list whose first row's top is `tree.min.y`,
// `kFolderTreeRowHeight` plus the item spacing apart, and applies their clicks.
void folder_tree_rows(ui::Ui& ui, const std::vector<FolderTreeRow>& rows, ui::RowRange range, ui::Rect tree,
                      ShelfState& state, tsb::TsbLibrary& lib, std::uint8_t mode);

// The whole tree in `rect`: a vertical scroll area keeping the height of every row, with
// only the visible ones built. `set_offset` scrolls it there in this frame.
ui::ScrollAreaOutput folder_tree(ui::Ui& ui, ui::Rect rect, ShelfState& state, tsb::TsbLibrary& lib,
                                 std::optional<float> set_offset = std::nullopt);

}  // namespace velqa::screens
