// The trainer's small lists: the next-move chips of the editor and its run menu, and the tree
// list of the column trees page (its empty state and one card per tree with its buttons and
// its play-against-the-engine toggle). Each appends commands to the frame's list; none writes
// a store. Main thread, inside a frame.
#pragma once
#include <string>
#include <string_view>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

// The colour of branch index `i`, shared with the board arrows and the graph: six fixed
// colours, then golden-angle hues.
ui::Color32 branch_colour(std::size_t i);

// The chip text of a child: its written move when present, else its coordinate move.
std::string_view chip_label(const record::RecordNode& child);

// A row as wide as the available width, wrapping, with one chip per child of `current`.
void next_moves_row(ui::Ui& ui, const record::RecordNode& current, OpeningCommands& commands);
// The chips alone, or "Chưa có nhánh tiếp theo" without a child.
void next_move_chips(ui::Ui& ui, const record::RecordNode& current, OpeningCommands& commands);

// The rectangles of the run menu's four buttons from the practice and test slots: "Luyện tập"
// at `practice`, "Kiểm tra" at `test`, "Ôn hôm nay" 136 left of `test`, "Ôn ngẫu nhiên" 160
// further left and 24 wider.
struct RunMenuRects {
    ui::Rect practice, test, today, random;
};
RunMenuRects run_menu_rects(ui::Rect practice, ui::Rect test);
void training_mode_menu(ui::Ui& ui, ui::Rect practice, ui::Rect test, OpeningCommands& commands);

// Whether `tree_id` is played from against the engine: battle on, and mode All or the id selected.
bool tree_applied(const app::BattleSettings& battle, std::string_view tree_id);
// The apply toggle's command: that tree alone, the opposite of the shown state, mode Single.
app::SetBattle apply_toggle_command(const app::BattleSettings& battle, std::string_view tree_id);
// The number of moves of a tree: its nodes less the root.
std::size_t tree_move_count(const app::OpeningTree& tree);
// "{Đỏ|Đen} · Cấp {level} · {moves} nước".
std::string tree_card_line(const app::OpeningTree& tree);

void trees_empty_state(ui::Ui& ui, ui::Rect rect);
void tree_cards(ui::Ui& ui, const app::OpeningWorkspace& workspace, ui::Rect list, OpeningCommands& commands);
void tree_card(ui::Ui& ui, const app::OpeningTree& tree, const app::OpeningWorkspace& workspace, ui::Rect list,
               OpeningCommands& commands);
void tree_card_buttons(ui::Ui& ui, const app::OpeningTree& tree, OpeningCommands& commands);

}  // namespace velqa::screens
