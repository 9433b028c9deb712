/*
 * Builds the data behind the shelf's commentary tab and applies the viewer's small state changes:
 * bookmarks, note timing and the switch to another entry. commentary_view reads the open game from
 * ShelfState on each call and keeps nothing itself, so its result describes one moment only. The
 * other functions write to ShelfState directly, and a pending note leaves through the command
 * list.
 */
#include "velqa-screens/shelf/shelf_viewer.hpp"

#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-record/record.hpp"

#include <algorithm>

namespace velqa::screens {

// The result is filled in stages, so an early return still carries what was found before it. With
// no open game only the bookmark flag is set; with no path to the current node the error and the
// key idea are set and `step` stays 0.
CommentaryView commentary_view(const ShelfState& state) {
    CommentaryView v;
    v.bookmarked = shelf_entry_bookmarked(state);
    if (!state.open_game) return v;
    const record::CanonicalRecord& rec = state.open_game->record;
    const record::NodeId& current = state.open_game->current;
    const record::RecordNode* node = rec.root.id == current ? &rec.root : record::find_node_by_id(rec.root, current);
    if (node) {
        if (auto it = node->ext.find("validation.errors"); it != node->ext.end())
            v.branch_error = it->second;
        else if (auto b = node->ext.find("validation.blocked"); b != node->ext.end())
            v.branch_error = b->second;
    }
    v.key_idea = state.intro;
    const auto path = record::path_to_node(rec.root, current);
    if (!path || path->empty()) return v;
    v.step = path->size() - 1;
    // The root's comment already is the key idea unless the game carries a comment of its own.
    const bool root_counts = !base::trim_white_space(rec.meta.game_comment).empty();
    // Walks from the current node up to the root. With four nodes on the path and a comment on
    // index 1 alone, i runs 3, 2, 1 and the result is commentary_step 1, commentary_here false and
    // step 3.
    for (std::size_t i = path->size(); i-- > 0;) {
        if (i == 0 && !root_counts) break;
        const record::RecordNode* at = (*path)[i];
        if (!at->comment_external) continue;
        std::string text = app::strip_bbcode_tags(*at->comment_external);
        // A comment holding nothing but tags counts as no comment, so the search goes on to the
        // parent.
        if (text.empty()) continue;
        v.commentary = std::move(text);
        v.commentary_step = i;
        v.commentary_here = i + 1 == path->size();
        break;
    }
    return v;
}

bool shelf_entry_bookmarked(const ShelfState& state) {
    if (!state.reading) return false;
    const auto& b = state.reading->bookmarks;
    return std::find(b.begin(), b.end(), state.game_key) != b.end();
}

void shelf_toggle_bookmark(ShelfState& state, const ShelfLibrary& lib) {
    if (!state.reading) state.reading = app::load_reading_state(lib.data_dir);
    app::toggle_bookmark(*state.reading, state.game_key);
    state.reading_save_mark = 0.0;
}

void note_editor_timing(ShelfState& state, bool changed, bool lost_focus, double now) {
    if (changed) state.note_dirty = now;
    // Runs after the `changed` test, so an edit and a focus loss in the same frame at 103.0 leave
    // 93.0.
    if (lost_focus && state.note_dirty) state.note_dirty = now - 10.0;
}

void shelf_reopen_entry(ShelfState& state, const ShelfLibrary& lib, std::size_t position,
                        std::vector<ShelfCommand>& commands) {
    if (!state.open_game) return;
    // The note must be taken before the game is reset and the entry replaced, while the state
    // still describes the entry it was written for.
    if (auto note = shelf_take_pending_note(state)) commands.emplace_back(std::move(*note));
    state.open_game.reset();
    if (state.game_keys.empty()) return;
    const std::size_t index = std::min(position, state.game_keys.size() - 1);
    // The old viewer's collection is handed on whole; shelf_open_entry replaces every field.
    shelf_open_entry(state, lib, state.open_key, state.open_item, state.game_keys, state.sections, index, std::nullopt,
                     false, state.toc_panel_open, state.lesson_panel_open);
}

}  // namespace velqa::screens
