// Lesson notes: what the learning index ("learn-index.tsb") stores under board positions.
// The notes of library games (every non-empty comment of every node, the game's own and the
// user's, under the position after the node's move and, as "b", the position before it)
// and the segments of lesson videos (each move a lesson's timeline plays, under the
// position it is played from), plus `read_position_references`, which gathers what one
// position holds into `PositionRef`s.
//
// Keys, in the "notes" tree (positions are normalize_fen text, 0 a zero byte):
//   "a" after 0 library-id 0 game-id 0 node-text 0 mine-byte   -> Note
//   "b" before 0 library-id 0 game-id 0 node-text 0 mine-byte  -> the same Note
//   "v" before 0 lesson-id 0 lesson-node-id 0 shown-ms         -> Segment
// and "games" / library-id 0 game-id -> GameState, "lessons" / lesson-id -> LessonState,
// which list the keys written, the only way to forget them. An empty value is an absent
// key. Values are compact JSON in a fixed member order, read strictly (a repeated, missing
// or mistyped member fails the read; unknown members are ignored).
//
// UI thread only, through the one open index handle; nothing here locks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-lesson/bundle.hpp"
#include "velqa-record/record.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"

namespace velqa::app {

inline constexpr std::string_view kLearnNotesTree = "notes";
inline constexpr std::string_view kLearnGamesTree = "games";
inline constexpr std::string_view kLearnLessonsTree = "lessons";
// At most this many segments, and notes of each letter, come back for one position.
inline constexpr std::size_t kPositionRefCap = 24;

struct Note {
    std::optional<std::string> before;  // none at the root
    std::string after;
    std::optional<std::string> uci;  // none at the root
    std::string name;
    std::string text;
    bool mine = false;
    std::uint32_t ply = 0;
    std::string label;
    std::string node;
    friend bool operator==(const Note&, const Note&) = default;
};

struct Segment {
    std::string after;
    std::string uci;
    std::string name;
    std::string title;
    std::string parent_id;
    std::string node_id;
    std::uint64_t t_shown_ms = 0;
    std::uint64_t t_move_end_ms = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

using IndexKey = std::vector<std::uint8_t>;

struct GameState {
    std::string revision;
    std::vector<IndexKey> keys;
    friend bool operator==(const GameState&, const GameState&) = default;
};

struct LessonState {
    std::string parent_id;
    std::vector<IndexKey> keys;
    friend bool operator==(const LessonState&, const LessonState&) = default;
};

std::string write_note(const Note& n);
std::string write_segment(const Segment& s);
std::string write_game_state(const GameState& s);
std::string write_lesson_state(const LessonState& s);
std::optional<Note> read_note(std::string_view text);
std::optional<Segment> read_segment(std::string_view text);
std::optional<GameState> read_game_state(std::string_view text);
std::optional<LessonState> read_lesson_state(std::string_view text);

// One reference of learning at a position: a tree node, a game note or a lesson segment.
struct PositionRef {
    struct Tree {
        std::string tree_id;
        std::string tree_title;
        record::NodeId node;
        friend bool operator==(const Tree&, const Tree&) = default;
    };
    struct Game {
        std::string library_id;
        std::string game_id;
        std::string node;
        std::string name;
        std::uint32_t ply = 0;
        bool mine = false;
        friend bool operator==(const Game&, const Game&) = default;
    };
    struct Video {
        std::string lesson_id;
        std::string parent_id;
        std::string title;
        std::string node_id;
        std::uint64_t t_shown_ms = 0;
        std::uint64_t t_move_end_ms = 0;
        friend bool operator==(const Video&, const Video&) = default;
    };

    std::string after;
    std::string move_text;
    std::optional<std::string> before;
    std::optional<std::string> uci;
    std::optional<std::string> note;
    std::variant<Tree, Game, Video> kind;

    const Tree* tree() const { return std::get_if<Tree>(&kind); }
    const Game* game() const { return std::get_if<Game>(&kind); }
    const Video* video() const { return std::get_if<Video>(&kind); }
    friend bool operator==(const PositionRef&, const PositionRef&) = default;
};

// One lesson whose segments are to be written (built when a lesson opens on its board).
struct LessonIndexJob {
    std::string lesson_id;
    std::string parent_id;  // empty when none or when the catalog does not list the lesson
    std::string title;      // empty when the catalog does not list the lesson
    lesson::LessonBundle bundle;
};

struct NoteNode {
    const record::RecordNode* node = nullptr;
    std::optional<std::string> before;
    std::string after;
    std::optional<std::string> uci;
    std::uint32_t ply = 0;
};

using LearnStatus = std::expected<void, std::string>;

// "NodeId([97, 48, ...])": the id's debug text, the node part of a note's key.
std::string node_debug_text(const record::NodeId& id);
// The first n Unicode scalar values (bad bytes count as one each), or the whole text.
std::string take_chars(std::string_view text, std::size_t n);
// "red – black", else the title; then the event and the year, joined by " · ".
std::string game_display_name(const record::RecordMeta& meta);
// The nodes that carry a comment, with their positions, depth first in child order; a
// branch whose move does not resolve is left out with everything below it.
std::vector<NoteNode> collect_note_nodes(const record::CanonicalRecord& record);

// Every entry whose key begins with the prefix, empty values included; none without the tree.
std::expected<std::vector<tsb::KeyValue>, std::string> scan_tree_prefix(tsb::TsbLibrary& index, std::string_view tree,
                                                                        std::string_view prefix);
// One entry; an empty value removes it.
LearnStatus learn_index_put_value(tsb::TsbLibrary& index, std::string_view tree, std::string_view key,
                                  std::string_view value);
// One entry's value; none when the tree or the key is absent.
std::expected<std::optional<std::string>, std::string> learn_index_get_value(tsb::TsbLibrary& index,
                                                                             std::string_view tree,
                                                                             std::string_view key);

LearnStatus forget_game_notes(tsb::TsbLibrary& index, std::string_view game_key, const GameState& state);
// Replaces the notes of one game (the whole record) and writes its GameState.
LearnStatus index_game_notes(tsb::TsbLibrary& index, std::string_view library_id, std::string_view game_id,
                             std::string_view revision, const record::CanonicalRecord& record,
                             const GameState& old_state);
LearnStatus forget_lesson_segments(tsb::TsbLibrary& index, std::string_view lesson_id);
// Replaces the segments of one lesson and commits.
LearnStatus write_lesson_segments(tsb::TsbLibrary& index, const LessonIndexJob& job);
// The segments (at most 24), then the notes at the position (24), then those of moves from
// it (24). A FEN that does not normalise fails with its "FEN: " text.
std::expected<std::vector<PositionRef>, std::string> read_position_references(tsb::TsbLibrary& index,
                                                                              std::string_view fen);

}  // namespace velqa::app
