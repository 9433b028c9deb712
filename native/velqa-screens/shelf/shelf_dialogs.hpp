// The bodies of the shelf's eleven dialogs (naming, notebook, rename, move, tags, delete,
// the folder, collection and library menus, the add menu, notices, naming old games),
// run every frame inside the shelf dialog frame. A body never changes the library: it
// writes the dialog back (what is typed is part of the value), replaces it with another,
// or closes it, and appends ShelfCommands that the shell applies after the frame.
//
// The move and delete dialogs remember their choice per folder in the toolkit's memory
// (`dialog_memory_id`), so reopening them for the same folder finds it again.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/storage.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

// What the frame hands a dialog body. `next` receives the dialog of the next frame.
struct ShelfDialogContext {
    ShelfDialog& dialog;
    bool& close;
    std::vector<ShelfCommand>& commands;
    const ShelfLibrary& lib;
    ShelfState& state;
    std::optional<ShelfDialog>& next;
};

void shelf_dialog_body(ShelfDialogContext& cx, ui::Ui& ui);

// Comma-separated topics, each trimmed, empty ones dropped, order and duplicates kept.
std::vector<std::string> split_topics(std::string_view text);
std::string join_topics(const app::ShelfItem& item);

struct MoveTarget {
    std::uint64_t depth = 0;  // 0: the root row
    std::uint32_t folder = 0;
    std::string name;
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};
// The rows below `folder` depth first; an excluded folder is left out with its subtree.
void collect_move_targets(tsb::TsbLibrary& lib, std::uint32_t folder, std::uint64_t depth, std::uint32_t excluded,
                          std::vector<MoveTarget>& out);
// The root row, then every folder but the moved one and those below it.
std::vector<MoveTarget> move_targets(tsb::TsbLibrary& lib, std::uint32_t moved);
// Indices of the rows not folded away: a row is hidden while it is deeper than the nearest
// folded row above it.
std::vector<std::size_t> unfolded_move_rows(const std::vector<MoveTarget>& rows, const std::set<std::uint32_t>& folded);

void push_shelf_command(std::vector<ShelfCommand>& list, ShelfCommand command);
ui::Id dialog_memory_id(std::string_view key, std::uint32_t folder);

// "d:<u32>" (an optional '+'): the folder of a folder-actions key; none otherwise.
std::optional<std::uint32_t> parse_folder_action_key(std::string_view key);

// The add menu's "Thư mục mới": at the top, or where the folder is missing or no collection.
bool shelf_folder_accepts_subfolders(tsb::TsbLibrary& lib, std::uint32_t folder);

}  // namespace velqa::screens
