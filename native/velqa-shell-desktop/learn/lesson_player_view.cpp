/*
 * Turns plain facts about an open lesson into the values the player window draws, and picks the
 * cue that governs the board. Neither function keeps state, so equal inputs give equal results.
 * The view asks for a cue through the callback it is given, and only when no first owner is set.
 */
#include "velqa-shell-desktop/learn/lesson_player_view.hpp"

#include <fmt/format.h>

#include "velqa-shell-desktop/hosts/appearance_actions.hpp"

namespace velqa::shell {

BoardCue lesson_board_cue_for_node(const LessonCueFacts& f, std::string_view node, LessonClock::time_point now) {
    if (f.idle) {
        // A scene that is present decides alone: if it is invalid, expired or without a cue, the
        // answer is no cue, and the practice origin and lesson view are not consulted.
        if (f.scene) {
            const bool expired = f.scene_deadline && *f.scene_deadline <= now;
            if (f.scene->valid && !expired && f.scene->cue) return *f.scene->cue;
            return kNoCue;
        }
        if (f.practice && f.current_node == node && f.practice_node == node) {
            if (f.practice->valid && f.practice->cue) return *f.practice->cue;
            return kNoCue;
        }
    }
    if (f.lesson_view && f.view && f.view->valid && f.view->cue) return *f.view->cue;
    return kNoCue;
}

LessonPlayerView lesson_player_view(const LessonSessionFacts& s, const PlayerViewFacts& a,
                                    const std::function<BoardCue(std::string_view)>& cue_for_node) {
    LessonPlayerView v;
    v.owner = a.owner_first ? a.owner_first : a.owner_second;
    v.further = a.further;
    std::optional<std::string> heading;
    std::size_t number = 0;
    std::optional<std::size_t> current;
    bool walking = true;  // chapters up to the playback position
    for (const TimelineEvent& e : s.events) {
        if (e.kind == 4) {
            // The heading stays in force for the chapters that follow until the next section;
            // chapters before the first section have none. Chapter numbers run on across sections.
            heading = e.text_a + " · " + e.text_b;
            v.section_marks.emplace_back(e.start_ms, e.text_a);
        } else if (e.kind == 0) {
            ++number;
            const auto title = s.chapter_titles.find(e.key);
            v.chapters.push_back({fmt::format("{}. {}", number, title == s.chapter_titles.end() ? "" : title->second),
                                  e.key, heading, e.start_ms, false});
            if (e.start_ms > s.position_ms) walking = false;
            // The index is overwritten by later matches, so when several started chapters share
            // the node the last one wins. With chapters at 0, 60000 and 120000 ms and the position
            // at 60000, the second still qualifies and the third ends the walk.
            if (walking && s.current_node && e.key == *s.current_node) current = v.chapters.size() - 1;
        }
    }
    if (current) v.chapters[*current].current = true;
    if (s.title) v.title_line = s.title->first + " · " + s.title->second;
    if (s.current_node)
        if (auto it = s.node_positions.find(*s.current_node); it != s.node_positions.end()) {
            const std::string& fen = it->second;
            const auto space = fen.find(' ');
            if (space != std::string::npos) {
                const auto end = fen.find(' ', space + 1);
                // The second field is the side to move. Without a second space the count is npos
                // and the rest is taken, so a position ending right after "w" also gives true.
                v.red_to_move = fen.substr(space + 1, end == std::string::npos ? end : end - space - 1) == "w";
            }
        }
    if (!a.owner_first) {
        if (cue_for_node) v.cue = cue_for_node(s.current_node.value_or(""));
    } else if (a.scene_running && a.scene_guard_deadline) {
        v.session_deadline = a.scene_guard_deadline;
    }
    v.board_style = std::uint8_t(board_style_index(a.settings));
    v.piece_style = std::uint8_t(piece_style_index(a.settings));
    v.playing = a.playing;
    return v;
}

}  // namespace velqa::shell
