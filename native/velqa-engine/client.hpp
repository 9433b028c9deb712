// The shell's engine client: the main thread's side of the engine worker.
// One request is in flight at a time; every cancellation raises the shared
// generation so that a reply already on its way is dropped as stale. No
// operation waits.
//
// Threads: used on the main thread only. Shared with the worker: the
// generation counter, the cancel tokens, stop_requested and the waker cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-engine/worker_thread.hpp"

namespace velqa::engine {

struct HintLine {
    std::string move_text;
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
    std::optional<std::uint32_t> depth;
    friend bool operator==(const HintLine&, const HintLine&) = default;
};

inline constexpr std::uint8_t PENDING_NONE = 255;
// A failed move request is asked again once in the same position.
inline constexpr std::uint8_t CLIENT_MOVE_TRIES = 2;

// The game as the client sees it: the position, how it was reached, and
// whether the engine is to move now (the caller's rule: a game against the
// engine, nothing paused, replaying or moving, the engine's side to move).
struct EnginePosition {
    std::vector<core::Piece> pieces;
    core::Side side_to_move = core::Side::Red;
    PositionHistory history;  // the start position and the coordinate moves since
    bool engine_to_move = false;
};

struct EngineClient {
    std::optional<std::uint64_t> clock_ms;
    std::shared_ptr<CommandChannel> commands;
    std::shared_ptr<ReplyChannel> replies;
    std::string status_text = "Tarsu B";
    std::vector<PvLine> lines;
    std::optional<std::string> last_error;
    CustomSearch search_settings;
    std::shared_ptr<WakerCell> waker;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
    CancelToken cancel;
    std::optional<std::uint8_t> threads_sent;
    bool busy = false;
    std::uint8_t level = 1;
    std::optional<std::string> pending_fen;
    std::optional<std::vector<HintLine>> hints;
    std::optional<core::Move> hint_move;
    std::uint8_t pending_kind = PENDING_NONE;
    // The position of the failed move requests and how many failed there.
    std::optional<std::string> error_fen;
    std::uint8_t error_tries = 0;

    EngineClient() = default;
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;
    EngineClient(EngineClient&&) = default;
    // Stops the request in flight and sends Shutdown.
    ~EngineClient();
};

EngineClient new_engine_client(std::shared_ptr<CommandChannel> commands, std::shared_ptr<ReplyChannel> replies,
                               std::shared_ptr<std::atomic<std::uint64_t>> generation,
                               std::shared_ptr<WakerCell> waker);
EngineClient new_engine_client(const EngineWorkerHandle& worker);

void engine_send_request(EngineClient& client, const std::string& fen, std::optional<PositionHistory> history,
                         SearchPurpose purpose);
std::optional<std::optional<std::string>> engine_poll_reply(EngineClient& client);
void engine_cancel_pending(EngineClient& client);
void engine_set_level(EngineClient& client, std::uint8_t level);
// The level of the next requests, the engine left unloaded: at start-up its networks and
// table wait for the first game or hint.
void engine_note_level(EngineClient& client, std::uint8_t level);
// Loads the engine now, ahead of the game's first request.
void engine_prepare(EngineClient& client);
// Unloads the engine when no request is in flight; the next request loads it again.
void engine_release(EngineClient& client);
void engine_set_threads(EngineClient& client, std::uint8_t threads);
void engine_set_user_network(EngineClient& client, std::optional<std::string> path,
                             std::optional<std::string> sha256 = std::nullopt);
void engine_move_now(EngineClient& client, const EnginePosition& position);
void engine_request_ai_move(EngineClient& client, const EnginePosition& position, bool practice);
void engine_request_hint(EngineClient& client, const EnginePosition& position, std::optional<PositionHistory> history);
// The engine's move once its reply is in and legal in the position: the caller
// plays it. The reply's status line and the errors are appended to the log lines.
std::optional<core::Move> engine_handle_reply(EngineClient& client, const EnginePosition& position,
                                              std::vector<std::string>& log_lines);
void engine_collect_hints(EngineClient& client, const EnginePosition& position);

}  // namespace velqa::engine
