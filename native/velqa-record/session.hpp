// The game in play: one record tree, the node on the board, the settings it
// runs under, its clocks, and an undo/redo history of whole-record snapshots.
//
// Every edit of the record pushes a snapshot first (session_push_undo). The
// history is bounded: at most 100 undo snapshots and about 100,000 nodes over
// them (the newest is always kept). New node ids come from a SplitMix64
// generator whose state is saved with the session. A Session belongs to one
// thread (the main thread); nothing here locks.
//
// session.json is the compact JSON object written by write_session_json. A
// saved file that cannot be used is moved aside as "<file>.corrupt" by
// restore_session, so the next save never overwrites a game that may still be
// rescued.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record.hpp"
#include "velqa-record/session_settings.hpp"

namespace velqa::record {

struct SessionSnapshot {
    CanonicalRecord record;
    NodeId current;
};

struct Session {
    CanonicalRecord record;
    NodeId current;  // always names a node of `record`
    SessionSettings settings;
    double elapsed_s = 0;
    std::array<double, 2> clock_spent_s{0, 0};  // red, black
    std::optional<bool> timeout_red;            // true: red ran out of time; false: black
    bool paused = false;
    std::optional<std::string> library_key;
    std::uint64_t seed = 0;  // node-id generator state
    // Runtime only, never saved.
    std::vector<SessionSnapshot> undo;  // oldest first
    std::vector<SessionSnapshot> redo;  // newest last
    std::size_t undo_nodes = 0;         // sum over `undo` of (nodes - 1)
};

inline constexpr std::size_t kSessionUndoLimit = 100;
inline constexpr std::size_t kSessionUndoNodeBudget = 100'000;
inline constexpr std::size_t kSessionMaxPlies = 512;
inline constexpr std::size_t kSessionMaxNodes = 100'000;

// Advances the generator state and spells the next id from it.
NodeId session_next_node_id(std::uint64_t& seed);

// A fresh game at the standard start position, the generator seeded from the wall clock.
Session new_session(const SessionSettings& settings);
// The same with the generator's starting state given (the clock reading in nanoseconds).
Session new_session(const SessionSettings& settings, std::uint64_t clock_ns);

// New start position (checked: one General each), all moves dropped, vs_ai cleared.
// On failure the session is untouched.
std::expected<void, std::string> session_reset_to_fen(Session& session, std::string_view fen);

// Plays a move at the current node, reusing a child with the same coordinate text. The
// caller vouches for the move. Refused, with nothing changed, when a new node would go
// past 512 plies or 100,000 nodes, which a saved game could not be reopened with.
std::expected<void, std::string> session_play_move(Session& session, std::string_view move_uci,
                                                   std::optional<std::string> move_san);

void session_push_undo(Session& session);
void session_undo(Session& session);
void session_redo(Session& session);

// The compact session.json text.
std::string write_session_json(const Session& session);
void json_write_clock_spent(base::JsonWriter& writer, const std::array<double, 2>& clock_spent_s);

// Parses a session.json text; errors are the reader's, with line and column. `max_depth`
// is the reader's nesting limit: only a caller on a large stack may pass nullopt.
std::expected<Session, base::JsonError> read_session(std::string_view text, std::optional<std::size_t> max_depth = 193);

inline constexpr std::size_t kSessionFileMaxBytes = 64u * 1024u * 1024u;

// Reads and checks a saved session file; the error is the text to show after
// "Ván đã lưu không đọc được: ".
std::expected<Session, std::string> load_session_file(const std::filesystem::path& file);

struct RestoredSession {
    Session session;
    std::optional<std::string> status;                 // shown to the user when set
    std::optional<std::filesystem::path> moved_aside;  // where a refused file now lies
};

// The start-up restore: the saved session when it is usable, else a new game with
// `fallback` settings; a refused file is moved aside (replacing an older ".corrupt").
RestoredSession restore_session(const std::filesystem::path& file, const SessionSettings& fallback);

}  // namespace velqa::record
