// Our side of the UCI conversation with the built-in engine: the lines we
// send, what we wait for and what we read from the answers. Every failure of
// a handshake or a search ends the engine (after "quit"), so the next request
// starts a fresh one. All operations run on the thread that owns the slot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velqa-engine/driver_own.hpp"
#include "velqa-engine/level.hpp"

namespace velqa::engine {

struct EngineSlot {
    std::optional<EngineHandle> handle;
    EngineConfig config;
    std::optional<std::string> user_eval_file;
    // The tested content of user_eval_file; a file that no longer has it is
    // not loaded.
    std::optional<std::string> user_eval_sha256;
    std::optional<std::string> last_error;
};

EngineSlot new_engine_slot(std::shared_ptr<SearchTicketCell> search_ticket);
EngineSlot new_engine_slot(std::shared_ptr<SearchTicketCell> search_ticket, std::shared_ptr<const DriverClock> clock);

struct PositionHistory {
    std::string root_fen;
    std::vector<std::string> moves;  // 4-character coordinate moves
};

struct PvLine {
    std::string first_move;
    std::vector<std::string> pv;
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
    std::optional<std::uint32_t> depth;
    friend bool operator==(const PvLine&, const PvLine&) = default;
};

struct SearchOutcome {
    std::vector<PvLine> lines;
    std::optional<std::string> bestmove;
    std::optional<std::int32_t> cp;  // never set together with mate
    std::optional<std::int32_t> mate;
    std::optional<std::uint32_t> depth;
    friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

inline constexpr std::size_t UCI_WAIT_LINES = 4096;
inline constexpr std::size_t HISTORY_MAX_MOVES = 4096;
inline constexpr std::size_t ROOT_FEN_MAX_BYTES = 256;

std::expected<void, std::string> engine_write_line(EngineHandle& handle, std::string_view text);
void engine_send_quit(EngineSlot& slot);
std::expected<void, std::string> read_engine_until(EngineHandle& handle, std::string_view token);
// A start, and a change of hash size or threads before a search, must finish within 30 s.
inline constexpr std::uint64_t UCI_START_DEADLINE_MS = 30000;
std::expected<void, std::string> uci_handshake_in_process(EngineSlot& slot, const SearchLimits& limits);
std::expected<void, std::string> load_user_network_uci(EngineHandle& handle, std::string_view path);

// The FEN sent to the engine is always one we wrote from a parsed position,
// so no text of a request reaches the engine unread.
std::expected<std::string, std::string> validate_uci_history(const PositionHistory& history);
// A bare FEN read and written again; failure is "FEN: <error>".
std::expected<std::string, std::string> engine_position_fen(std::string_view fen);

SearchOutcome uci_search_request(EngineSlot& slot, const std::string& position, const SearchLimits& limits);
// Gives a table larger than `hash_mb` back: the engine is set to that size and waited for.
// A failed conversation ends the engine, as a failed search does.
void uci_shrink_hash(EngineSlot& slot, std::uint16_t hash_mb);

// Exposed for tests: the go command and the read deadline of some limits.
std::string uci_go_command(const SearchLimits& limits);
// 0: no deadline.
std::uint64_t uci_search_deadline_ms(const SearchLimits& limits);
bool is_coordinate_move(std::string_view text);

}  // namespace velqa::engine
