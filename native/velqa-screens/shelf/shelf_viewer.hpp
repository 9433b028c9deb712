// The record viewer of the open collection entry: the three tabs of the side panel
// ("Lời giảng" the commentary nearest the current move, "Nước đi" the move tree, "Ghi chú
// của tôi" the personal note with its editor) and the switch to another entry of the same
// collection. The tabs change only ShelfState; a note for the library leaves as SaveNote.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

// What the commentary tab shows for the current node.
struct CommentaryView {
    std::optional<std::string> branch_error;  // "validation.errors", else "validation.blocked"
    std::optional<std::string> key_idea;
    std::optional<std::string> commentary;  // the nearest comment at or above the current node
    std::size_t commentary_step = 0;        // its index on the path, the root 0
    bool commentary_here = false;           // it is the current node's own
    std::size_t step = 0;                   // the current node's ply
    bool bookmarked = false;
};
CommentaryView commentary_view(const ShelfState& state);

// The bookmark toggle of the entry ("Đánh dấu bài" / "Bỏ đánh dấu"): the reading state
// loaded if absent, the key removed or put first, and the reading state marked for saving.
void shelf_toggle_bookmark(ShelfState& state, const ShelfLibrary& lib);
bool shelf_entry_bookmarked(const ShelfState& state);

// The editor's timing: an edit moves `note_dirty` to now; losing the focus with an edit
// pending moves it 10 s back, so the next frame's save rule stores it.
void note_editor_timing(ShelfState& state, bool changed, bool lost_focus, double now);

// Switches the viewer to entry `position` (clamped to the last) of the open collection,
// keeping the panel flags; a pending note is sent first. Nothing without an open game.
void shelf_reopen_entry(ShelfState& state, const ShelfLibrary& lib, std::size_t position,
                        std::vector<ShelfCommand>& commands);

void shelf_commentary_tab(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect, bool with_actions,
                          std::vector<ShelfCommand>& commands);
void shelf_moves_tab(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect,
                     std::vector<ShelfCommand>& commands);
void shelf_notes_tab(ShelfState& state, ui::Ui& ui, ui::Rect rect, double now);
void shelf_note_editor(ShelfState& state, ui::Ui& ui, ui::Rect rect, double now);

}  // namespace velqa::screens
