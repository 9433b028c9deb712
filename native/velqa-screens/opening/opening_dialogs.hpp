// The bodies of the trainer's dialogs, each drawn inside the dialog layer (trainer_dialog, or
// the shell's frame for the battle settings) after the trainer's dialog look: the battle
// settings, the engine's branch suggestions, adding a branch, the tree's information sheet.
// Each edits only the screen's state and appends commands; a body clears its own open flag
// when it closes. Main thread, inside a frame.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

// ---- battle settings ----

// Whether "Áp dụng" may apply `edit`: always when off; with trees, Single with exactly one
// id, All, Merged with at least two; never when on without trees.
bool battle_apply_allowed(const app::BattleSettings& edit, bool has_trees);
// A mode chosen: All empties the selection; the others keep it.
void set_battle_mode(app::BattleSettings& edit, app::BattleMode mode);
// Merged: every occurrence of `id` removed, then appended when `checked`.
void set_merged_tree(app::BattleSettings& edit, const std::string& id, bool checked);

// The body of "Cây dùng khi đấu máy": `wide` from the host, the list's height limit, the
// working copy in `state.battle_edit`; sets `close` when a control closes the dialog.
void battle_settings_body(ui::Ui& ui, bool wide, float height_limit, OpeningScreenState& state,
                          const app::OpeningWorkspace& workspace, OpeningCommands& commands, bool& close);

// ---- engine lines ----

// "chiếu hết 3" (the side to move mates), "bị chiếu hết 2" (it is mated, 0 included), else the
// score in pawns with its sign and two decimals ("+0.35", "-1.20", "+0.00"), else "—".
std::string engine_score_text(const app::EngineBranchSuggestion& s);
// A centipawn score in pawns with its sign and two decimals.
std::string signed_pawns(std::int32_t centipawns);
// "{i}. {text}   {score}" and "   · đã có" for a move already in the tree.
std::string engine_line_caption(std::size_t number, const app::EngineBranchSuggestion& s);
// The moves "Thêm nhánh đã chọn" sends: those not in the tree whose move is marked, in list order.
std::vector<std::string> chosen_engine_lines(const std::vector<app::EngineBranchSuggestion>& suggestions,
                                             const std::set<std::string>& marks);
// The coordinate moves "Chọn 3 nước đầu" (count 3) or "Chọn tất cả" marks: the first ones not
// in the tree, in list order.
std::vector<std::string> first_new_suggestions(const std::vector<app::EngineBranchSuggestion>& suggestions,
                                               std::size_t count);
void engine_lines_body(ui::Ui& ui, const std::vector<app::EngineBranchSuggestion>& suggestions,
                       std::set<std::string>& marks, OpeningCommands& commands, bool& open);
void engine_empty_body(ui::Ui& ui, bool& open);

// ---- add branch and the tree's information ----

// A book move's row: "{text} · {+0.35}" with a score, else "{text} · {games} ván".
std::string book_move_caption(const app::BookMove& move);
void add_branch_body(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                     const TrainerBookLookup& books, OpeningCommands& commands);
// The current node's caption: its written move, else its coordinate move, "Gốc" at the root.
std::string current_move_label(const app::OpeningWorkspace& workspace);
void tree_information_body(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                           bool engine_busy, OpeningCommands& commands);

}  // namespace velqa::screens
