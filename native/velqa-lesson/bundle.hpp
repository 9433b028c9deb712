// Lesson bundles: the JSON that ties a lesson video to a tree of positions (roots and
// moves, with a main line) and to a timeline of events keyed to video time. Only a
// bundle that passes every check becomes a `LessonBundle`; the first failed check ends
// validation with one `LessonBundleError` and nothing partial is returned.
//
// The document: {"format": "tarsu-lesson-bundle", "schema_version": 1, "manifest":
// {lesson_key, revision, video: {sha256, duration_ms, frame_rate}, tree_sha256,
// timeline_sha256}, "tree": {roots, nodes}, "timeline": {initial_node_id, events}}. The
// digests are sha256_hex(canonical_json(...)) of the whole `tree` and `timeline` values;
// node ids are derived from the root position and the move path (`lesson_node_id`).
//
// Validation is linear in the bundle: ids go through hash maps, each node's id extends its
// parent's running SHA-256 by its move instead of rehashing the path, and each node
// replays one move (a relocation: how pieces move is not checked here). Pure functions;
// a `LessonBundle` is immutable and may be read from several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velqa-base/json.hpp"
#include "velqa-lesson/lesson_error.hpp"

namespace velqa::lesson {

struct LessonTreeNode {
    std::string node_id;
    std::string fen;                       // as written
    std::optional<std::string> parent_id;  // none for roots
    std::optional<std::string> uci;        // none for roots
    bool mainline = true;
};

enum class TimelineEventKind : std::uint8_t { Move, Reset, Arrow, Circle, Section, Card };

// The members of every kind; those of other kinds stay empty.
struct TimelineEvent {
    std::string event_id;
    TimelineEventKind kind = TimelineEventKind::Move;
    std::uint64_t seq = 0;
    std::uint64_t t_start_ms = 0;
    std::uint64_t t_end_ms = 0;
    std::string node_id;                      // Move, Reset, Arrow, Circle
    std::optional<std::string> from_node_id;  // Move (always), Reset (optional)
    std::string uci;                          // Move, Arrow
    std::string square;                       // Circle
    std::string section_id, label, title;     // Section
    std::string card;                         // Card: "logo_in", "logo_out" or "section"
    bool covers_board = false;                // Card
};

struct LessonBundle {
    std::string lesson_key;
    std::uint64_t revision = 0;
    std::string video_sha256;
    std::uint64_t duration_ms = 0;
    std::vector<LessonTreeNode> nodes;  // the roots in order, then the nodes in order
    std::vector<TimelineEvent> events;  // sorted strictly by (t_start_ms, seq)
    std::optional<std::string> initial_node_id;
    std::unordered_map<std::string, std::size_t> node_index;  // node_id -> position in nodes
};

// One position of the timeline in which the learner finds the move that follows.
struct LessonPosition {
    std::string from_node_id;
    std::string node_id;
    std::string uci;
    std::string fen;  // the from node's FEN
    std::uint64_t show_from_ms = 0;
    std::uint64_t t_start_ms = 0;
    std::uint64_t t_end_ms = 0;
};

// Reads the text as one JSON value (a reader error is "E_FORMAT" "không phải JSON: ..."),
// then validates it. `expected_video_sha256`, when given, must be the bundle's video digest.
std::expected<LessonBundle, LessonBundleError> parse_lesson_bundle(
    std::string_view text, std::optional<std::string_view> expected_video_sha256 = std::nullopt);

std::expected<LessonBundle, LessonBundleError> validate_lesson_bundle(
    const base::Json& value, std::optional<std::string_view> expected_video_sha256 = std::nullopt);

// The node with that id, or none.
const LessonTreeNode* lesson_bundle_find_node(const LessonBundle& bundle, std::string_view node_id);

// One position per move event whose from node is in the tree, in timeline order.
std::vector<LessonPosition> collect_timeline_positions(const LessonBundle& bundle);

// "n" and the first 16 hex digits of SHA-256 over fen_position_key(root_fen), "|" and the
// moves joined by single spaces.
std::string lesson_node_id(std::string_view root_fen, std::span<const std::string> moves);

}  // namespace velqa::lesson
