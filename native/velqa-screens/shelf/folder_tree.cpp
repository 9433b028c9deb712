// The folder tree's rows on screen.
#include "velqa-screens/shelf/folder_tree.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <set>

namespace velqa::screens {

using ui::Color32;
using ui::CornerRadius;
using ui::fixed_height_rows;
using ui::fixed_rows_height;
using ui::FontId;
using ui::is_liquid_light;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::RowRange;
using ui::ScrollAreaOutput;
using ui::Ui;
using ui::WidgetRole;

namespace {

// Draws the folder tree as a scrolling list and turns its clicks into changes of ShelfState.
// folder_tree gets the flat row list from tree_rows_of, which keeps it between frames, and hands
// the rows in view to tree_row. There the arrow changes expanded_folders, and the rest of the row
// changes the current folder. The list is settled before any row is drawn, so an opened or closed
// branch appears in the next frame. folder_tree_rows draws a given range through the same
// tree_row, without the scroll area or the kept list.
struct TreeColours {
    Color32 selection, accent, hover, strong, soft;
};
TreeColours tree_colours() {
    if (is_liquid_light())
        return {opaque(207, 232, 221), opaque(35, 115, 91), opaque(241, 246, 243), opaque(24, 61, 52),
                opaque(61, 95, 85)};
    return {opaque(42, 61, 47), opaque(219, 192, 124), opaque(22, 41, 34), opaque(242, 234, 214),
            opaque(169, 184, 173)};
}

// The counts come from the state's cache, and a folder missing there counts as 0. With 3 own and 2
// shared collections, mode 0 gives 3, mode 1 gives 2 and any other mode 5.
std::uint64_t tree_count(const ShelfState& state, std::uint32_t folder, std::uint8_t mode) {
    const auto it = state.collection_cache.folder_counts.find(folder);
    if (it == state.collection_cache.folder_counts.end()) return 0;
    const auto [own, shared] = it->second;
    return mode == 0 ? own : mode == 1 ? shared : own + shared;
}

void open_folder(ShelfState& state, std::uint32_t id, bool has_children) {
    state.folder = id;
    // The old page number belongs to another folder's list, so it goes back to 0, and a running
    // search is ended with its text and results together.
    state.page = 0;
    state.search_text.clear();
    state.search_results.reset();
    // Opening a folder also unfolds it but never folds it. A folder without children stays out of
    // the set.
    if (has_children) state.expanded_folders.insert(id);
}

// `has_children`: whether the folder has plain child folders, read from the library when
// the caller has not.
void tree_row(Ui& ui, const FolderTreeRow& row, Rect r, ShelfState& state, tsb::TsbLibrary& lib, std::uint8_t mode,
              std::optional<bool> known_children = std::nullopt) {
    const auto& folders = tsb::folder_cache(lib).folders;
    const auto found = folders.find(row.folder);
    if (found == folders.end()) return;  // left blank
    const std::string& name = found->second.name;
    const TreeColours c = tree_colours();
    const float mid = r.center().y;
    // Each level moves the row's contents 22 points to the right: at depth 2 the arrow's box
    // starts 50 points from the row's edge and the text 114.
    const float x = r.min.x + 6.0f + 22.0f * float(row.depth);
    const bool has_children = known_children ? *known_children : !app::list_child_folder_ids(lib, row.folder).empty();
    const bool expanded = state.expanded_folders.contains(row.folder);

    // The expander takes the pointer first: its hit area is added before the row's.
    bool toggled = false;
    const Rect expander = Rect::from_center_size({x + 10.0f, mid}, {30.0f, 30.0f});
    if (has_children)
        toggled = shelf_hit_area_id(ui, expander, "expand", row.folder, expanded ? "Thu gọn" : "Mở rộng").clicked;
    const Response hit = shelf_hit_area_id(ui, r, "tree", row.folder, name);

    Painter p = ui.painter();
    if (state.folder == row.folder) {
        p.rect_filled(r, CornerRadius::same(8), c.selection);
        p.rect_filled({r.min, {r.min.x + 3.0f, r.max.y}}, CornerRadius::same(1), c.accent);
    } else if (hit.hovered) {
        p.rect_filled(r, CornerRadius::same(8), c.hover);
    }
    if (has_children)
        paint_shelf_icon(p, expanded ? ShelfIcon::ChevronDown : ShelfIcon::ChevronRight, c.soft, x + 10.0f, mid, 14.0f);
    if (state.shelf_textures)
        p.image((*state.shelf_textures)[0].id(), Rect::from_center_size({x + 42.0f, mid}, {30.0f, 30.0f}),
                {{0, 0}, {1, 1}}, opaque(255, 255, 255));
    paint_shelf_text(p, {{x + 64.0f, r.min.y + 4.0f}, {r.max.x - 8.0f, mid + 3.0f}}, name, FontId{16.0f}, c.strong,
                     kShelfLeftCentre);
    paint_shelf_text(p, {{x + 64.0f, mid + 3.0f}, {r.max.x - 8.0f, r.max.y - 4.0f}},
                     fmt::format("{} tập", tree_count(state, row.folder, mode)), FontId{13.0f}, c.soft,
                     kShelfLeftCentre);

    // The arrow is asked first, so a click on it folds or unfolds without also opening the folder.
    // `expanded` still holds the value from before the click, which decides between erase and
    // insert.
    if (toggled) {
        if (expanded)
            state.expanded_folders.erase(row.folder);
        else
            state.expanded_folders.insert(row.folder);
    } else if (hit.clicked) {
        open_folder(state, row.folder, has_children);
    }
}

// The row list and which rows have children, kept in the toolkit's memory until the library,
// the mode or the expanded set changes: a folder of thousands of collections is not walked
// in every frame.
struct TreeMemory {
    app::ChangeStamp stamp{};
    std::uint8_t mode = 0;
    std::set<std::uint32_t> expanded;
    // False until the first build, so that the starting values of the fields above cannot pass for
    // a matching key.
    bool valid = false;
    std::vector<FolderTreeRow> rows;
    // Runs parallel to `rows`: entry i belongs to row i, so both must be rebuilt together.
    std::vector<bool> has_children;
};

const TreeMemory& tree_rows_of(Ui& ui, const ShelfState& state, tsb::TsbLibrary& lib, std::uint8_t mode) {
    TreeMemory& m = ui.ctx().data().get_or_insert_with<TreeMemory>(make_id("shelf-tree", "rows"),
                                                                   [] { return TreeMemory{}; });
    const app::ChangeStamp stamp = app::library_change_stamp(lib);
    if (!m.valid || m.stamp != stamp || m.mode != mode || m.expanded != state.expanded_folders) {
        // flatten_folder_tree only appends, so the old rows have to go first. The walk starts at
        // folder 0, the shelf's top, with depth 0.
        m.rows.clear();
        flatten_folder_tree(state, lib, 0, 0, mode, m.rows);
        m.has_children.clear();
        for (const FolderTreeRow& row : m.rows)
            m.has_children.push_back(!app::list_child_folder_ids(lib, row.folder).empty());
        m.stamp = stamp;
        m.mode = mode;
        m.expanded = state.expanded_folders;
        m.valid = true;
    }
    return m;
}

}  // namespace

void folder_tree_rows(Ui& ui, const std::vector<FolderTreeRow>& rows, RowRange range, Rect tree, ShelfState& state,
                      tsb::TsbLibrary& lib, std::uint8_t mode) {
    const float pitch = kFolderTreeRowHeight + ui.item_spacing().y;
    for (std::size_t i = range.first; i < std::min(range.last, rows.size()); ++i) {
        // The place follows from the row's index in the whole list, not in the range. With a
        // spacing of 8 the pitch is 60, and row 3 starts 180 points below the tree's top.
        const float top = tree.min.y + float(i) * pitch;
        tree_row(ui, rows[i], {{tree.min.x, top}, {tree.max.x, top + kFolderTreeRowHeight}}, state, lib, mode);
    }
}

ScrollAreaOutput folder_tree(Ui& ui, Rect rect, ShelfState& state, tsb::TsbLibrary& lib,
                             std::optional<float> set_offset) {
    const std::uint8_t mode = folder_tree_mode(state.tab);
    // A reference into the toolkit's memory, not a copy. Clicks during the drawing change the
    // state's set and not this list, so the indices stay valid until the end of the frame.
    const TreeMemory& tree = tree_rows_of(ui, state, lib, mode);
    const std::vector<FolderTreeRow>& rows = tree.rows;
    const std::vector<bool>& has_children = tree.has_children;
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // ImGui takes a size of 0 or less as relative to the space left, so both sides are held at 1
    // or more.
    ImGui::BeginChild("shelf-folder-tree", {std::max(1.0f, rect.width()), std::max(1.0f, rect.height())}, false,
                      ImGuiWindowFlags_NoBackground);
    if (set_offset) ImGui::SetScrollY(std::max(0.0f, *set_offset));
    Ui inner(ui.ctx());
    const float spacing = inner.item_spacing().y;
    fixed_height_rows(inner, kFolderTreeRowHeight, spacing, rows.size(), [&](Ui& row, std::size_t i, Rect r) {
        tree_row(row, rows[i], r, state, lib, mode, has_children[i]);
    });
    ScrollAreaOutput out;
    // Must be read before EndChild, while the child is still the current window. The content
    // height is calculated from the row count, so rows that were not drawn count too.
    out.offset = ImGui::GetScrollY();
    out.content_height = fixed_rows_height(rows.size(), kFolderTreeRowHeight + spacing, spacing);
    out.visible = rect;
    ImGui::EndChild();
    ui.ctx().note_widget({"Cây thư mục", WidgetRole::ScrollArea, rect, true, false, 0});
    return out;
}

}  // namespace velqa::screens
