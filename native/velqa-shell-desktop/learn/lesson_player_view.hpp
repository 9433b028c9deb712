// What the native lesson player window and its notes panel show, rebuilt every redraw
// from the open lesson session and the application: the chapter list with the current
// chapter, the section marks, the title line, whose turn it is, the board cue or the
// session's deadline, and the player board's styles. Also the choice of the lesson cue
// that governs the board for a record node.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velqa-record/session_settings.hpp"

namespace velqa::shell {

using LessonClock = std::chrono::steady_clock;

// A lesson guard's cue: kind 255 is no cue.
struct BoardCue {
    std::uint8_t kind = 255;
    std::optional<LessonClock::time_point> deadline;
    friend bool operator==(const BoardCue&, const BoardCue&) = default;
};
inline constexpr BoardCue kNoCue{};

// One holder of a lesson position on the board, as its guard says.
struct CueSource {
    bool valid = false;  // the guard is still valid
    std::optional<BoardCue> cue;
};

struct LessonCueFacts {
    bool idle = true;                                       // the play state's idle test
    std::optional<CueSource> scene;                         // a running scene lesson session
    std::optional<LessonClock::time_point> scene_deadline;  // its deadline, if any
    std::optional<CueSource> practice;                      // a practice origin of a lesson
    std::string practice_node;                              // the origin's record node
    std::string current_node;                               // the current game's record node
    bool lesson_view = false;                               // a lesson view replaced the main game (both flags)
    std::optional<CueSource> view;
};
// Scene session, then practice origin (for `node` only), then the lesson view; else none.
BoardCue lesson_board_cue_for_node(const LessonCueFacts& facts, std::string_view node, LessonClock::time_point now);

struct TimelineEvent {
    std::uint8_t kind = 0;  // 0 chapter, 4 section
    std::string key, text_a, text_b, title;
    std::uint64_t start_ms = 0;
};

struct LessonSessionFacts {
    std::optional<std::string> current_node;
    std::map<std::string, std::string, std::less<>> node_positions;  // bundle node id -> position (FEN)
    std::vector<TimelineEvent> events;
    std::map<std::string, std::string, std::less<>> chapter_titles;
    std::uint64_t position_ms = 0;
    std::optional<std::pair<std::string, std::string>> title;
};

struct PlayerViewFacts {
    std::optional<std::string> owner_first, owner_second;
    std::string further;
    bool scene_running = false;
    std::optional<LessonClock::time_point> scene_guard_deadline;
    bool playing = false;
    record::SessionSettings settings;
};

struct ChapterEntry {
    std::string label, key;
    std::optional<std::string> heading;
    std::uint64_t start_ms = 0;
    bool current = false;
    friend bool operator==(const ChapterEntry&, const ChapterEntry&) = default;
};

struct LessonPlayerView {
    std::optional<std::string> owner;
    std::string further;
    std::vector<ChapterEntry> chapters;
    std::vector<std::pair<std::uint64_t, std::string>> section_marks;
    std::optional<std::string> title_line;
    bool red_to_move = false;
    std::optional<BoardCue> cue;                              // owner absent: the node's cue
    std::optional<LessonClock::time_point> session_deadline;  // otherwise
    std::uint8_t board_style = 1, piece_style = 1;
    bool playing = false;
};

// `cue_for_node` gives the board cue of a record node (lesson_board_cue_for_node over the app).
LessonPlayerView lesson_player_view(const LessonSessionFacts& session, const PlayerViewFacts& app,
                                    const std::function<BoardCue(std::string_view node)>& cue_for_node);

}  // namespace velqa::shell
