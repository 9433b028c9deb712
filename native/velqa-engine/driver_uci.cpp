/*
 * Holds the UCI conversation with the in-process engine: start and handshake, option changes, one
 * search at a time, and shutdown. uci_handshake_in_process must have filled the slot before
 * uci_search_request can search; the search then syncs the options, sends position and go, and
 * reads info lines until bestmove. The option cache in the handle records what the engine has
 * confirmed, so unchanged options are not sent again. A failed search conversation stores its
 * error in the slot and ends the engine, and the next handshake starts a fresh one.
 */
#include "velqa-engine/driver_uci.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "ab-search/uci.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-engine/network_digest.hpp"

namespace velqa::engine {

namespace {

bool has_control(std::string_view s) {
    // The length is given explicitly because the set begins with a NUL, at which a plain literal
    // would end.
    return s.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

// The whole token must be a number: "12x" gives none. A leading plus is removed first because
// from_chars does not accept one.
std::optional<std::int32_t> parse_i32(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view t) {
    auto v = absearch::parse_uci_number(t);
    // A value too large for T gives none instead of wrapping: 70000 is refused for a 16-bit field.
    if (!v || *v > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*v);
}

struct InfoFigures {
    std::optional<std::int32_t> cp, mate;
    std::optional<std::uint32_t> depth;
    std::uint16_t multipv = 1;
    std::vector<std::string> pv;
};

// Picks the known fields out of an info line wherever they stand and ignores the rest. For "depth
// 12 multipv 2 score cp -35 pv h2e2 h9g7" it gives depth 12, multipv 2, cp -35 and two moves.
// Missing or unreadable figures stay empty, except multipv, which falls back to 1.
InfoFigures parse_info(const std::vector<std::string_view>& tok) {
    InfoFigures f;
    auto find = [&](std::string_view name) { return std::find(tok.begin(), tok.end(), name); };
    if (auto it = find("multipv"); it != tok.end() && it + 1 != tok.end())
        f.multipv = parse_unsigned<std::uint16_t>(*(it + 1)).value_or(1);
    // The moves end at the first token that is not a coordinate move, so fields after the
    // variation are not taken for moves. They are copied, as the tokens only view the line.
    if (auto it = find("pv"); it != tok.end())
        for (++it; it != tok.end() && is_coordinate_move(*it); ++it) f.pv.emplace_back(*it);
    // Both the kind and the number must follow "score" before they are read.
    if (auto it = find("score"); it != tok.end() && tok.end() - it > 2) {
        if (*(it + 1) == "cp")
            f.cp = parse_i32(*(it + 2));
        else if (*(it + 1) == "mate")
            f.mate = parse_i32(*(it + 2));
    }
    if (auto it = find("depth"); it != tok.end() && it + 1 != tok.end())
        f.depth = parse_unsigned<std::uint32_t>(*(it + 1));
    return f;
}

// Sort key, higher is better for the side to move. Mate in 3 gives 999997 and beats mate in 5 at
// 999995; being mated in 2 gives -999998 and ranks below being mated in 10 at -999990. A line
// without a score gets -900000, under ordinary centipawn scores but above being mated.
std::int64_t score_key(const PvLine& l) {
    if (l.mate)
        return *l.mate > 0 ? 1000000 - static_cast<std::int64_t>(*l.mate)
                           : -1000000 - static_cast<std::int64_t>(*l.mate);
    if (l.cp) return *l.cp;
    return -900000;
}

// A round trip: once readyok is back, the engine has taken in the commands sent before it.
std::expected<void, std::string> ready_check(EngineHandle& h) {
    if (auto r = engine_write_line(h, "isready"); !r) return r;
    return read_engine_until(h, "readyok");
}

// Opens the conversation in UCI order, with options sent after uciok. A hash or thread value of 0
// is not sent and leaves the engine's own setting, yet the pair is recorded as given, so
// sync_options sees no difference while the limits stay the same.
std::expected<void, std::string> handshake_steps(EngineHandle& h, const SearchLimits& limits) {
    if (auto r = engine_write_line(h, "uci"); !r) return r;
    if (auto r = read_engine_until(h, "uciok"); !r) return r;
    if (auto r = ready_check(h); !r) return r;
    if (limits.hash_mb != 0)
        if (auto r = engine_write_line(h, fmt::format("setoption name Hash value {}", limits.hash_mb)); !r) return r;
    if (limits.threads != 0)
        if (auto r = engine_write_line(h, fmt::format("setoption name Threads value {}", limits.threads)); !r) return r;
    if (auto r = ready_check(h); !r) return r;
    h.options.hash_threads = std::make_pair(limits.hash_mb, limits.threads);
    h.options.ready = true;
    return {};
}

// Sends only the options that differ from the cache. Each cache entry is updated after readyok, so
// a failure part-way does not leave it claiming a value the engine has not confirmed.
std::expected<void, std::string> sync_options(EngineHandle& h, const SearchLimits& limits) {
    if (h.options.hash_threads) {
        auto [hash, threads] = *h.options.hash_threads;
        if (hash != limits.hash_mb || threads != limits.threads) {
            if (hash != limits.hash_mb)
                if (auto r = engine_write_line(h, fmt::format("setoption name Hash value {}", limits.hash_mb)); !r)
                    return r;
            if (threads != limits.threads)
                if (auto r = engine_write_line(h, fmt::format("setoption name Threads value {}", limits.threads)); !r)
                    return r;
            if (auto r = ready_check(h); !r) return r;
            h.options.hash_threads = std::make_pair(limits.hash_mb, limits.threads);
        }
    }
    // Zero lines means one, which is also the cache's initial value, so a plain search sends no
    // MultiPV command.
    const std::uint16_t m = std::max<std::uint16_t>(limits.multipv, 1);
    if (m != h.options.multipv) {
        if (auto r = engine_write_line(h, fmt::format("setoption name MultiPV value {}", m)); !r) return r;
        if (auto r = ready_check(h); !r) return r;
        h.options.multipv = m;
    }
    if (limits.analyse != h.options.analyse) {
        if (auto r = engine_write_line(
                h, fmt::format("setoption name UCI_AnalyseMode value {}", limits.analyse ? "true" : "false"));
            !r)
            return r;
        if (auto r = ready_check(h); !r) return r;
        h.options.analyse = limits.analyse;
    }
    return {};
}

// The search's own deadline starts at "go": a new hash table or thread count is set up first,
// under the start's bound, so a slow set-up on a loaded machine does not eat the search's time.
std::expected<SearchOutcome, std::string> converse(EngineHandle& h, EngineConfig& config, const std::string& position,
                                                   const SearchLimits& limits) {
    set_engine_deadline(config, UCI_START_DEADLINE_MS);
    if (auto r = sync_options(h, limits); !r) return std::unexpected(r.error());
    set_engine_deadline(config, uci_search_deadline_ms(limits));
    if (auto r = engine_write_line(h, "position fen " + position); !r) return std::unexpected(r.error());
    if (auto r = engine_write_line(h, uci_go_command(limits)); !r) return std::unexpected(r.error());
    SearchOutcome out;
    std::map<std::string, PvLine> table;
    for (;;) {
        auto raw = engine_read_line(h.reader);
        if (!raw) return std::unexpected(raw.error());
        // A blank output line still carries its newline, so an empty text here can only be end of
        // stream.
        if (raw->empty()) return std::unexpected(std::string("engine EOF khi chờ bestmove"));
        const std::string_view line = absearch::trim_uci(*raw);
        if (line.size() < 4) continue;
        if (line.starts_with("info")) {
            const auto tok = absearch::split_uci_tokens(line.substr(4));
            InfoFigures f = parse_info(tok);
            // The overall score and depth follow the best line, or info without moves; figures of
            // the second and later variations go only into the table.
            if (f.pv.empty() || f.multipv == 1) {
                if (f.cp) {
                    // A score is either centipawns or mate, so setting one clears the other left
                    // by an earlier info line.
                    out.cp = f.cp;
                    out.mate.reset();
                } else if (f.mate) {
                    out.mate = f.mate;
                    out.cp.reset();
                }
                if (f.depth) out.depth = f.depth;
            }
            if (!f.pv.empty()) {
                PvLine pl{f.pv.front(), f.pv, f.cp, f.cp ? std::nullopt : f.mate, f.depth};
                // Keyed by first move, so a deeper report of the same move replaces the earlier
                // one. A move that later drops out of the reported lines keeps its last entry.
                table[pl.first_move] = std::move(pl);
            }
        } else if (line.starts_with("bestmove")) {
            const auto tok = absearch::split_uci_tokens(line.substr(8));
            // "0000" and "(none)" stand for no move and leave bestmove empty; the search still
            // counts as completed.
            if (!tok.empty() && tok.front() != "0000" && tok.front() != "(none)")
                out.bestmove = std::string(tok.front());
            break;
        }
    }
    for (auto& [_, l] : table) out.lines.push_back(std::move(l));
    // The map yields the lines in order of their first move, and the stable sort keeps that order
    // for equal scores, so the result does not depend on when each line arrived.
    std::stable_sort(out.lines.begin(), out.lines.end(),
                     [](const PvLine& a, const PvLine& b) { return score_key(a) > score_key(b); });
    return out;
}

}  // namespace

EngineSlot new_engine_slot(std::shared_ptr<SearchTicketCell> search_ticket) {
    return new_engine_slot(std::move(search_ticket), steady_driver_clock());
}

// Prepares the configuration only; the engine starts with uci_handshake_in_process.
EngineSlot new_engine_slot(std::shared_ptr<SearchTicketCell> search_ticket, std::shared_ptr<const DriverClock> clock) {
    EngineSlot slot;
    slot.config = new_engine_config(std::move(clock));
    slot.config.search_ticket = std::move(search_ticket);
    return slot;
}

// Checks the form for a board of files a to i and ranks 0 to 9, not whether the move is legal:
// "h2e2" passes, "j0a0" and "a10b9" do not.
bool is_coordinate_move(std::string_view t) {
    auto file = [](char c) { return c >= 'a' && c <= 'i'; };
    auto rank = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 4 && file(t[0]) && rank(t[1]) && file(t[2]) && rank(t[3]);
}

// The added newline is what makes the writer hand the command over. Text with a line break inside
// would become two commands, so callers check outside text with has_control first.
std::expected<void, std::string> engine_write_line(EngineHandle& h, std::string_view text) {
    std::string line(text);
    line += '\n';
    auto r = engine_input_write(h.writer, line);
    if (!r) return std::unexpected(r.error());
    return {};
}

void engine_send_quit(EngineSlot& slot) {
    if (!slot.handle) return;
    std::optional<EngineHandle> h = std::move(slot.handle);
    // Moving from an optional leaves it engaged, so the slot is emptied explicitly. The engine
    // handle itself is released when this function returns, whether or not quit could be written.
    slot.handle.reset();
    (void)engine_write_line(*h, "quit");
}

// Skips other output, such as the id and option lines before uciok, until a line begins with the
// token. The line count bounds a talkative engine, the deadline a silent one.
std::expected<void, std::string> read_engine_until(EngineHandle& h, std::string_view token) {
    for (std::size_t i = 0; i < UCI_WAIT_LINES; ++i) {
        auto line = engine_read_line(h.reader);
        if (!line) return std::unexpected(line.error());
        if (line->empty()) return std::unexpected(fmt::format("engine EOF trước khi gặp `{}`", token));
        std::string_view s = *line;
        // Leading white space only; trim_uci also takes the end, which a prefix test ignores.
        auto trimmed = absearch::trim_uci(s);
        if (trimmed.starts_with(token)) return {};
    }
    return std::unexpected(fmt::format("quá {} dòng vẫn không gặp `{}`", UCI_WAIT_LINES, token));
}

namespace {

// Without a recorded digest the file is accepted as it is. The digests are compared as text, so
// both must use the same spelling.
std::expected<void, std::string> check_user_network(const std::string& path, const std::optional<std::string>& sha256) {
    if (!sha256) return {};
    auto digest = network_file_sha256(path);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != *sha256)
        return std::unexpected(std::string("tệp mạng đã thay đổi sau lần tự kiểm, cần chọn và kiểm lại"));
    return {};
}

}  // namespace

std::expected<void, std::string> uci_handshake_in_process(EngineSlot& slot, const SearchLimits& limits) {
    // An engine that is already running is kept and the limits are not applied here; the next
    // search brings its options into line.
    if (slot.handle) return {};
    slot.last_error.reset();
    auto started = start_builtin_engine(slot.config);
    if (!started) return std::unexpected(started.error());
    EngineHandle h = std::move(*started);
    // Set after the start, so the time spent loading the built-in networks does not count against
    // the handshake.
    set_engine_deadline(slot.config, UCI_START_DEADLINE_MS);
    h.options = OptionCache{};
    if (auto r = handshake_steps(h, limits); !r) {
        (void)engine_write_line(h, "quit");
        return std::unexpected("handshake UCI (in-process) thất bại: " + r.error());
    }
    if (slot.user_eval_file) {
        // The digest is checked before the engine is told to open the file, so a file changed
        // since its digest was taken is refused.
        if (auto r = check_user_network(*slot.user_eval_file, slot.user_eval_sha256); !r) {
            (void)engine_write_line(h, "quit");
            return std::unexpected("Không nạp được mạng NNUE đã chọn: " + r.error());
        }
        if (auto r = load_user_network_uci(h, *slot.user_eval_file); !r) {
            (void)engine_write_line(h, "quit");
            return std::unexpected("Không nạp được mạng NNUE đã chọn: " + r.error());
        }
    }
    // The slot receives the handle last, so a filled slot means that the handshake and any chosen
    // network succeeded.
    slot.handle = std::move(h);
    return {};
}

// The engine reports a bad file as an info string, not as a failed command. The error is therefore
// held back until readyok, which keeps the stream in step, and is then returned.
std::expected<void, std::string> load_user_network_uci(EngineHandle& h, std::string_view path) {
    if (has_control(path)) return std::unexpected(std::string("đường dẫn tệp mạng chứa ký tự điều khiển"));
    if (auto r = engine_write_line(h, fmt::format("setoption name UserEvalFile value {}", path)); !r) return r;
    if (auto r = engine_write_line(h, "isready"); !r) return r;
    std::optional<std::string> pending;
    for (std::size_t i = 0; i < UCI_WAIT_LINES; ++i) {
        auto raw = engine_read_line(h.reader);
        if (!raw) return std::unexpected(raw.error());
        if (raw->empty()) return std::unexpected(std::string("engine EOF khi nạp mạng"));
        const std::string_view line = absearch::trim_uci(*raw);
        constexpr std::string_view error_prefix = "info string error ";
        if (line.starts_with(error_prefix))
            pending = std::string(line.substr(error_prefix.size()));
        else if (line.starts_with("readyok")) {
            if (pending) return std::unexpected(*pending);
            return {};
        }
    }
    return std::unexpected(std::string("engine không xác nhận đã nạp mạng"));
}

// Turns a history into the text after "position fen". Size and control characters are checked
// before parsing, and the FEN is written anew from the parsed position instead of being passed on.
// Moves are checked for form only, not replayed.
std::expected<std::string, std::string> validate_uci_history(const PositionHistory& history) {
    if (history.root_fen.size() > ROOT_FEN_MAX_BYTES || has_control(history.root_fen) ||
        history.moves.size() > HISTORY_MAX_MOVES)
        return std::unexpected(std::string("UCI history bounds/control characters"));
    auto pos = core::parse_fen_position(history.root_fen);
    if (!pos) return std::unexpected("invalid root FEN: " + core::fen_error_text(pos.error()));
    for (const auto& m : history.moves)
        if (!is_coordinate_move(m)) return std::unexpected(std::string("invalid history UCI move"));
    std::string text = core::write_fen(pos->pieces, pos->side_to_move);
    // With the moves h2e2 and h9g7 the text ends in " moves h2e2 h9g7"; without moves the word is
    // left out.
    if (!history.moves.empty()) {
        text += " moves";
        for (const auto& m : history.moves) (text += ' ') += m;
    }
    return text;
}

std::expected<std::string, std::string> engine_position_fen(std::string_view fen) {
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected("FEN: " + core::fen_error_text(pos.error()));
    return core::write_fen(pos->pieces, pos->side_to_move);
}

// A movetime of 0 asks for an open-ended search, while an absent one sets no time limit. Depth 12
// with 1500 ms gives "go depth 12 movetime 1500"; with neither limit set the search is held to
// depth 1.
std::string uci_go_command(const SearchLimits& l) {
    if (l.depth) {
        if (!l.movetime) return fmt::format("go depth {}", *l.depth);
        if (*l.movetime == 0) return fmt::format("go infinite depth {}", *l.depth);
        return fmt::format("go depth {} movetime {}", *l.depth, *l.movetime);
    }
    if (!l.movetime) return "go depth 1";
    if (*l.movetime == 0) return "go infinite";
    return fmt::format("go movetime {}", *l.movetime);
}

// Adds two seconds of grace to the search time, so 1500 ms gives 3500. An infinite search returns
// 0, which set_engine_deadline takes as no deadline; a search without a movetime gets 17 seconds.
std::uint64_t uci_search_deadline_ms(const SearchLimits& l) {
    if (!l.movetime) return 17000;
    if (*l.movetime == 0) return 0;
    return *l.movetime + 2000;
}

// Failures come back as an empty outcome with the reason in last_error. With no engine in the slot
// the outcome is also empty, but last_error is left as it was.
SearchOutcome uci_search_request(EngineSlot& slot, const std::string& position, const SearchLimits& limits) {
    set_engine_deadline(slot.config, uci_search_deadline_ms(limits));
    if (!slot.handle) return {};
    // A line break would start a second command: the position is not sent
    // and, as after any failed conversation, the engine is ended.
    if (has_control(position)) {
        slot.last_error = "UCI history bounds/control characters";
        engine_send_quit(slot);
        return {};
    }
    auto out = converse(*slot.handle, slot.config, position, limits);
    if (!out) {
        slot.last_error = out.error();
        // After a failure the engine may still be searching or have output queued, which the next
        // request would read as its own answer, so the conversation is not reused.
        engine_send_quit(slot);
        return {};
    }
    return std::move(*out);
}

// Lowers the hash size between searches and does not raise it: 256 with a bound of 16 sends 16,
// while 8 is left alone. A later search whose limits ask for more grows it again through
// sync_options.
void uci_shrink_hash(EngineSlot& slot, std::uint16_t hash_mb) {
    if (!slot.handle || !slot.handle->options.hash_threads) return;
    auto& [hash, threads] = *slot.handle->options.hash_threads;
    if (hash <= hash_mb) return;
    set_engine_deadline(slot.config, UCI_START_DEADLINE_MS);
    auto r = engine_write_line(*slot.handle, fmt::format("setoption name Hash value {}", hash_mb));
    if (r) r = ready_check(*slot.handle);
    if (!r) {
        slot.last_error = r.error();
        engine_send_quit(slot);
        // engine_send_quit has emptied the slot, so hash now refers to a destroyed handle and must
        // not be written.
        return;
    }
    hash = hash_mb;
}

}  // namespace velqa::engine
