/*
 * Runs the game's side of the engine: it sends commands to a worker over one channel and polls
 * replies from another, without waiting. Each search takes a new number from the shared generation
 * counter, and a finished reply counts only while its number is current, so raising the counter
 * discards an abandoned search. pending_kind and pending_fen record what was asked and for which
 * position. The request functions set them, and the caller then calls engine_handle_reply()
 * repeatedly until it returns a move, fills in the hints or records an error.
 */
#include "velqa-engine/client.hpp"

#include <algorithm>
#include <utility>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::engine {

namespace {

void send_command(EngineClient& c, EngineCommand command) {
    if (c.commands) (void)c.commands->send(std::move(command));
}

// Drops only the client's hold on the token; the request carries its own copy, through which the
// flag is seen.
void set_and_release(CancelToken& token) {
    if (token) token->store(true);
    token.reset();
}

// What every cancellation shares: stop the running search and make its
// answer stale.
void abandon_request(EngineClient& c) {
    set_and_release(c.cancel);
    c.generation->fetch_add(1);
    c.busy = false;
    c.stop_requested->store(false, std::memory_order_release);
}

std::string position_fen(const EnginePosition& p) { return core::write_fen(p.pieces, p.side_to_move); }

// The text counts ranks from Red's side while the model counts from Black's, so (4,9) becomes "e0"
// and (0,0) becomes "a9".
std::string square_text(std::uint8_t file, std::uint8_t rank) {
    return std::string{static_cast<char>('a' + file), static_cast<char>('0' + (9 - rank))};
}

std::optional<core::Move> hint_best_move(const EnginePosition& w, const std::optional<std::string>& best) {
    if (!best) return std::nullopt;
    auto move = core::move_from_coordinates(*best, w.pieces);
    if (!move) return std::nullopt;
    // Sends the move through UCI text and back, so that it is also read against the side to move;
    // a move that does not survive this gives no hint.
    const std::string text = core::format_move_uci(w.pieces, *move);
    auto parsed = core::parse_uci_move(w.pieces, w.side_to_move, text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

bool move_is_legal(const EnginePosition& w, const core::Move& m) {
    auto it = std::find_if(w.pieces.begin(), w.pieces.end(), [&](const core::Piece& p) { return p.id == m.piece_id; });
    if (it == w.pieces.end() || it->side != w.side_to_move) return false;
    const auto dests = core::legal_destinations(w.pieces, *it);
    return std::find(dests.begin(), dests.end(), core::Square{m.to_file, m.to_rank}) != dests.end();
}

}  // namespace

EngineClient::~EngineClient() {
    // Moving a client leaves its shared pointers null, and abandon_request() would dereference the
    // generation.
    if (!generation) return;  // moved from
    abandon_request(*this);
    send_command(*this, CmdShutdown{});
}

EngineClient new_engine_client(std::shared_ptr<CommandChannel> commands, std::shared_ptr<ReplyChannel> replies,
                               std::shared_ptr<std::atomic<std::uint64_t>> generation,
                               std::shared_ptr<WakerCell> waker) {
    EngineClient c;
    c.commands = std::move(commands);
    c.replies = std::move(replies);
    c.generation = std::move(generation);
    c.waker = std::move(waker);
    return c;
}

EngineClient new_engine_client(const EngineWorkerHandle& worker) {
    return new_engine_client(worker.commands, worker.replies, worker.generation, worker.waker);
}

void engine_send_request(EngineClient& c, const std::string& fen, std::optional<PositionHistory> history,
                         SearchPurpose purpose) {
    // A request made during a search is dropped, not queued. Callers that want to replace the
    // search must cancel it first.
    if (c.busy) return;
    c.generation->fetch_add(1);
    c.cancel = new_cancel_token();
    EngineRequest r;
    r.clock_ms = c.clock_ms;
    r.fen = fen;
    r.history = std::move(history);
    r.search_settings = c.search_settings;
    r.cancel = c.cancel;
    // Read after the increment above, so the request carries the number its reply must show to be
    // accepted.
    r.generation = c.generation->load(std::memory_order_acquire);
    r.tier = 1;
    r.purpose = purpose;
    r.level = c.level >= 1 && c.level <= 20 ? c.level : 1;
    send_command(c, CmdSearch{std::move(r)});
    c.busy = true;
    c.status_text = "engine đang nghĩ…";
}

// The outer optional tells whether the current search has finished, the inner one whether it gave
// a move. The loop empties the queue, taking in status updates and skipping outdated answers on
// the way.
std::optional<std::optional<std::string>> engine_poll_reply(EngineClient& c) {
    std::optional<std::optional<std::string>> result;
    if (!c.replies) return result;
    while (auto reply = c.replies->try_receive()) {
        if (auto* s = std::get_if<ReplyStatus>(&*reply)) {
            c.status_text = std::move(s->text);
            c.last_error = std::move(s->error);
            continue;
        }
        auto& f = std::get<ReplyFinished>(*reply);
        if (f.generation != c.generation->load(std::memory_order_acquire)) continue;
        c.busy = false;
        c.cancel.reset();
        c.stop_requested->store(false, std::memory_order_release);
        c.status_text = std::move(f.status);
        c.last_error = std::move(f.error);
        c.lines = std::move(f.lines);
        result.emplace(std::move(f.bestmove));  // present even when the engine gave no move
    }
    return result;
}

void engine_cancel_pending(EngineClient& c) {
    c.hint_move.reset();
    c.hints.reset();
    c.pending_fen.reset();
    c.pending_kind = PENDING_NONE;
    abandon_request(c);
}

void engine_set_level(EngineClient& c, std::uint8_t level) {
    const std::uint8_t l = level == 0 ? 1 : std::min<std::uint8_t>(level, 20);
    const std::uint8_t previous = c.level;
    c.level = l;
    // Setting the same level again must not interrupt a running search. The comparison uses the
    // clamped value, so 25 after 20 changes nothing.
    if (l == previous) return;
    abandon_request(c);
    c.last_error.reset();
    c.error_fen.reset();
    c.error_tries = 0;
    send_command(c, CmdSetLevel{1, l});
}

// Records the level only: unlike engine_set_level(), it neither stops a search nor tells the
// worker.
void engine_note_level(EngineClient& c, std::uint8_t level) {
    c.level = level == 0 ? 1 : std::min<std::uint8_t>(level, 20);
}

void engine_prepare(EngineClient& c) { send_command(c, CmdSetLevel{1, c.level}); }

void engine_release(EngineClient& c) {
    // Does nothing while a search runs or an answer is still waiting to be collected.
    if (c.busy || c.pending_kind != PENDING_NONE) return;
    send_command(c, CmdRelease{});
}

void engine_set_threads(EngineClient& c, std::uint8_t n) {
    if (c.threads_sent == n) return;
    c.threads_sent = n;
    send_command(c, CmdSetThreads{n});
}

void engine_set_user_network(EngineClient& c, std::optional<std::string> path, std::optional<std::string> sha256) {
    abandon_request(c);
    send_command(c, CmdSetUserNetwork{std::move(path), std::move(sha256)});
}

void engine_move_now(EngineClient& c, const EnginePosition& position) {
    if (!position.engine_to_move || !c.busy) return;
    // Sets the cancel flag but keeps the generation and busy as they are, so the reply to the
    // shortened search is still accepted. The exchange makes repeated calls do nothing until the
    // flag is cleared.
    if (!c.stop_requested->exchange(true) && c.cancel) c.cancel->store(true);
}

void engine_request_ai_move(EngineClient& c, const EnginePosition& position, bool practice) {
    if (!position.engine_to_move || c.busy) return;
    const std::string fen = position_fen(position);
    // A new game or position forgets the failures; the same position is
    // asked once more, then left alone.
    if (c.error_fen != fen) {
        c.error_fen.reset();
        c.error_tries = 0;
    } else if (c.error_tries >= CLIENT_MOVE_TRIES) {
        return;
    }
    c.last_error.reset();
    if (core::legal_moves(position.pieces, position.side_to_move).empty()) return;
    c.pending_fen = fen;
    c.pending_kind = practice ? 1 : 0;
    engine_send_request(c, fen, position.history, practice ? SearchPurpose::Practice : SearchPurpose::Play);
}

void engine_request_hint(EngineClient& c, const EnginePosition& position, std::optional<PositionHistory> history) {
    // Clears busy as well, without which engine_send_request() would ignore the new request.
    engine_cancel_pending(c);
    if (core::legal_moves(position.pieces, position.side_to_move).empty()) {
        // An empty list, not an absent one, shows that the question was answered and there is
        // nothing to suggest.
        c.hints = std::vector<HintLine>{};
        return;
    }
    c.pending_fen = position_fen(position);
    c.pending_kind = static_cast<std::uint8_t>(SearchPurpose::Candidates);
    engine_send_request(c, *c.pending_fen, std::move(history), SearchPurpose::Candidates);
}

void engine_collect_hints(EngineClient& c, const EnginePosition& position) {
    if (c.pending_kind != static_cast<std::uint8_t>(SearchPurpose::Candidates)) return;
    // Hints belong to the position they were asked for; once the board has changed they are
    // cancelled instead of shown.
    if (c.pending_fen && *c.pending_fen != position_fen(position)) {
        engine_cancel_pending(c);
        return;
    }
    auto reply = engine_poll_reply(c);
    if (!reply) return;
    c.pending_kind = PENDING_NONE;
    c.hint_move = hint_best_move(position, *reply);
    std::vector<PvLine> lines = std::exchange(c.lines, {});
    std::vector<HintLine> hints;
    for (PvLine& l : lines) hints.push_back(HintLine{std::move(l.first_move), l.cp, l.mate, l.depth});
    // With a best move but no lines, a single hint is built from its squares, such as "b0c2" for
    // (1,9) to (2,7), with no score or depth.
    if (hints.empty() && c.hint_move) {
        auto it = std::find_if(position.pieces.begin(), position.pieces.end(),
                               [&](const core::Piece& p) { return p.id == c.hint_move->piece_id; });
        if (it != position.pieces.end())
            hints.push_back(
                HintLine{square_text(it->file, it->rank) + square_text(c.hint_move->to_file, c.hint_move->to_rank),
                         std::nullopt, std::nullopt, std::nullopt});
    }
    c.hints = std::move(hints);
}

std::optional<core::Move> engine_handle_reply(EngineClient& c, const EnginePosition& position,
                                              std::vector<std::string>& log_lines) {
    if (c.pending_kind == static_cast<std::uint8_t>(SearchPurpose::Candidates)) {
        engine_collect_hints(c, position);
        if (!c.busy && c.last_error) log_lines.push_back("Lỗi gợi ý Tarsu: " + *c.last_error);
        return std::nullopt;
    }
    // Returns before polling, so a Review reply stays in the queue.
    if (c.pending_kind == static_cast<std::uint8_t>(SearchPurpose::Review)) return std::nullopt;
    const std::string fen = position_fen(position);
    if (c.pending_fen && *c.pending_fen != fen) {
        engine_cancel_pending(c);
        return std::nullopt;
    }
    if (!position.engine_to_move) return std::nullopt;
    auto reply = engine_poll_reply(c);
    if (!reply) return std::nullopt;
    c.pending_kind = PENDING_NONE;
    if (*reply) {
        // The reply is only text, so the move must name a piece of the side to move and one of its
        // legal destinations; anything else is handled below as a failure.
        if (auto move = core::move_from_coordinates(**reply, position.pieces); move && move_is_legal(position, *move)) {
            c.error_fen.reset();
            c.error_tries = 0;
            if (!c.status_text.empty()) log_lines.push_back(c.status_text);
            return move;
        }
    }
    // Recorded as an error so that the request is not sent again every frame.
    if (!c.last_error) c.last_error = "Tarsu không trả nước hợp lệ";
    log_lines.push_back(*c.last_error);
    // Failures are counted per position: a different one starts again from zero, and
    // engine_request_ai_move() stops asking once the count reaches CLIENT_MOVE_TRIES.
    if (c.error_fen != fen) c.error_tries = 0;
    c.error_fen = fen;
    ++c.error_tries;
    return std::nullopt;
}

}  // namespace velqa::engine
