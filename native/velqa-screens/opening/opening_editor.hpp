// The tree editor of the opening trainer: the open tree over the 3D board, its branch graph,
// the next moves, the note of the current position, the list of trees, the toolbars, the
// engine's suggestion states and the two questions (leave the editor, delete a branch).
//
// The typed note belongs to one node of one tree: it is committed as a `SetComment` at the
// front of the frame's list before anything that changes the current node, the tree or the
// screen (never before `Undo`/`Redo`, which restore notes of their own), and the shell's board
// input commits it before a board move the same way. A changed note counts as unsaved.
// Main thread, inside a frame.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

// The current node of the open tree (the root taken directly), none when it is not found.
const record::RecordNode* editor_current_node(const app::OpeningWorkspace& ws);
// The open tree's title: the record's title, else the store's description of the tree.
std::string editor_tree_title(const app::OpeningWorkspace& ws);
// The position caption: the current node's move text, "Gốc" at the root; and the path line.
std::string editor_position_caption(const record::RecordNode* node);
std::string editor_path_line(const record::RecordNode* node);

// "+" and "−": ×1.2 up to 300 %, ÷1.2 down to 25 %.
float editor_zoom_in(float zoom);
float editor_zoom_out(float zoom);

// The rows of the tree list: trees whose title holds the search text, lower-cased.
std::vector<std::size_t> editor_tree_rows(const std::vector<app::OpeningTree>& trees, std::string_view search);

// The edit buffers follow the tree and the node: reloaded when either changed.
void load_edit_buffers(OpeningScreenState& state, const app::OpeningWorkspace& ws);
// The typed note differs from the current node's (a missing note is empty).
bool editor_note_changed(const OpeningScreenState& state, const app::OpeningWorkspace& ws);
bool editor_has_unsaved(const OpeningScreenState& state, const app::OpeningWorkspace& ws);
// Commands before which the typed note is committed.
bool commits_note(const app::OpeningTreeCommand& command);
// Puts `SetComment` with the typed note at the front when the list holds a command that
// commits it and the note changed; forgets the buffers when the list opens, makes or leaves
// a tree.
void commit_note_before(OpeningScreenState& state, const app::OpeningWorkspace& ws, OpeningCommands& commands);
// For the shell's board input: the `SetComment` to apply before a board move, if any.
std::optional<app::OpeningTreeCommand> board_move_note_commit(const OpeningScreenState& state,
                                                              const app::OpeningWorkspace& ws);

// One frame of the engine suggestion states (idle, pending, lines or empty).
void engine_suggestion_step(OpeningScreenState& state, bool have_suggestions, bool engine_busy);

// The questions of the editor. Leaving: "Lưu và rời đi", "Không lưu bản nháp", "Tiếp tục chỉnh".
// A tree waiting behind the question (a row of the tree list) is opened instead of leaving.
void leave_editor_body(ui::Ui& ui, OpeningScreenState& state, OpeningCommands& commands);
void delete_branch_body(ui::Ui& ui, OpeningScreenState& state, OpeningCommands& commands);

}  // namespace velqa::screens
