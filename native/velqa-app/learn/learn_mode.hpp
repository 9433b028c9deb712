// Learning mode: beside a game (usually against the machine) it keeps where each of the
// machine's moves on the current line came from (a tree, the book, the engine), and builds
// the panel for the current position: the trees being followed, whether the learner's last
// move left one (and what the tree plays), the library games' notes here and the lesson
// video segments that play a move from exactly here.
//
// UI thread. The tracker does nothing while the node stays; the panel is cached in the
// `LearnContext` under the line of moves and rebuilt only when the line changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-app/learn/learn_index.hpp"
#include "velqa-record/session.hpp"

namespace velqa::app {

// Machine move sources.
inline constexpr std::uint8_t kSourceTree = 0, kSourceBook = 1, kSourceEngine = 2;
// The move picker's codes.
inline constexpr std::uint8_t kPickerTree = 0, kPickerBook = 1, kPickerLibraryGame = 2;

struct LearnModeTracker {
    std::optional<std::string> last_move;  // announced, not yet seen played
    record::NodeId last_move_node;
    std::uint8_t last_move_source = kSourceTree;
    std::map<record::NodeId, std::uint8_t> sources;  // nodes reached by a machine move
    std::uint32_t tree_moves = 0, book_moves = 0, engine_moves = 0;  // on the current line
    bool has_record = false;
    record::NodeId record_root;
    bool has_node = false;
    record::NodeId current_node;
    bool red_starts = false;
};

void learn_mode_track_node(LearnModeTracker& tracker, const record::Session& session);
void learn_mode_note_move(LearnModeTracker& tracker, const record::Session& session, std::string_view move,
                          std::uint8_t picker_code);
void learn_mode_note_engine_move(LearnModeTracker& tracker, const record::Session& session, std::string_view move);
// "Máy vừa đi theo …" for the panel of the line that will have `ply` moves.
void learn_mode_machine_move_text(LearnContext& context, std::size_t ply, std::uint8_t picker_code,
                                  std::optional<std::string_view> tree_name);
// The panel of the session's position (none when its line does not replay), cached.
const LearnPanel* learn_mode_position_info(LearnContext& context, const record::Session& session);
LearnPanelChip learn_panel_chip(const PositionRef& ref, std::string_view prefix);
// The line the panel (and anything keyed like it) belongs to: the coordinate moves from
// the start to the current node joined by single spaces.
std::string learn_line_key(const record::Session& session);
// A video time as "mm:ss", or "h:mm:ss" from one hour on.
std::string learn_video_time_text(std::uint64_t ms);

}  // namespace velqa::app
