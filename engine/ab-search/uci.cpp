/*
 * Answers the UCI text protocol for one engine session. uci_handle_line splits a line into tokens
 * and passes it to a handler; replies go out through the session's sink. A go starts a thread with
 * its own copies of board, limits and options, while the searcher with its table and networks is
 * shared behind a mutex. Option and new-game commands that change the searcher therefore stop and
 * join the search first and lock the mutex after that. A position that fails to parse is
 * remembered and makes a following go answer bestmove 0000.
 */
#include "ab-search/uci.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "ab-search/evaluate.hpp"
#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "ab-search/ordering.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/model_bundle.hpp"
#include "model-runtime/user_network.hpp"

namespace absearch {

namespace {

// Length of the Unicode white-space character at `s`, 0 when there is none.
size_t space_length(std::string_view s) {
    // Past the end this reads as 0, which matches no white-space byte, so a character cut off at
    // the end counts as none.
    const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // From here on the UTF-8 forms: U+0085 and U+00A0, then U+1680, U+2000 to U+200A with U+2028,
    // U+2029 and U+202F, U+205F and U+3000.
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

// Length of a white-space character ending at `s`'s end, 0 when there is none.
size_t trailing_space_length(std::string_view s) {
    // The match must be exactly n bytes long, so that it ends where the text ends. For C2 A0 the
    // lone A0 fails at n = 1 and both bytes match at n = 2.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_length(s.substr(s.size() - n)) == n) return n;
    return 0;
}

const char* bool_text(bool v) { return v ? "true" : "false"; }

// Builds the new position in a local board and commits it only when all moves have passed. On
// failure s.board keeps the earlier position, and position_error makes go refuse to search until a
// later position command succeeds.
void handle_position(EngineSession& s, const std::vector<std::string_view>& t) {
    stop_and_join(s);
    auto fail = [&](std::string message) {
        s.sink("info string error " + message);
        s.position_error = std::move(message);
    };
    EngineBoard board;
    size_t candidate = t.size();
    if (t.size() >= 2 && t[1] == "startpos") {
        board = start_board();
        candidate = 2;
    } else if (t.size() >= 2 && t[1] == "fen") {
        std::string fen;
        size_t i = 2;
        for (; i < t.size() && t[i] != "moves"; ++i) {
            if (!fen.empty()) fen += ' ';
            fen += t[i];
        }
        auto parsed = parse_engine_fen(fen);
        if (!parsed) return fail(parsed.error());
        board = std::move(*parsed);
        candidate = i;
    } else {
        return fail("position startpos|fen");
    }
    if (candidate < t.size() && t[candidate] == "moves") {
        for (size_t i = candidate + 1; i < t.size(); ++i) {
            const auto m = parse_move_text(t[i]);
            if (!m) return fail("bad move " + std::string(t[i]));
            // The legal moves are generated anew for each move, because each is judged on the
            // board the earlier ones left. engine_make_move sees only moves that passed.
            MoveList legal;
            generate_legal_moves(board, false, legal);
            if (!legal.contains(*m)) return fail("illegal move " + std::string(t[i]));
            engine_make_move(board, *m);
        }
    }
    s.board = std::move(board);
    s.position_error.reset();
}

void handle_setoption(EngineSession& s, std::string_view line, const std::vector<std::string_view>& t) {
    const std::string_view name = t.size() >= 3 ? t[2] : std::string_view{};
    std::string value;
    std::string_view raw;  // the line after "value" and one white-space character
    const auto v = std::find(t.begin() + 1, t.end(), std::string_view("value"));
    if (v != t.end()) {
        for (auto it = v + 1; it != t.end(); ++it) {
            if (!value.empty()) value += ' ';
            value += *it;
        }
        // The tokens are views into line, so this pointer difference is the offset just past
        // "value". It holds only while t was split from this same line.
        raw = line.substr(static_cast<size_t>(v->data() + v->size() - line.data()));
        raw.remove_prefix(space_length(raw));
    }
    SharedSearcher& shared = *s.shared_searcher;
    if (name == "MultiPV") {
        const auto n = parse_uci_number(value);
        // A bad number falls back to 1. No search needs stopping, as a running one has its own
        // copy of this value.
        s.multipv = static_cast<unsigned>(std::clamp<uint64_t>(n.value_or(1), 1, 128));
    } else if (name == "Threads") {
        const auto n = parse_uci_number(value);
        if (!n) return;
        // Joined before the lock: a search may hold the mutex while it runs, and locking first
        // would mean waiting for it to end by itself.
        stop_and_join(s);
        std::lock_guard lock(shared.mutex);
        shared.main.threads = std::clamp<uint64_t>(*n, 1, 64);
        // The main searcher counts as one thread, so 3 threads keep at most 2 helpers. A higher
        // count creates none here.
        if (shared.main.helpers.size() > shared.main.threads - 1) shared.main.helpers.resize(shared.main.threads - 1);
    } else if (name == "Hash") {
        const auto n = parse_uci_number(value);
        if (!n) return;
        stop_and_join(s);
        std::lock_guard lock(shared.mutex);
        // The old table and the helpers' memory go before the new table is made: holding both
        // would make the peak their sum (a hint's 1024 MB table over a game's 256 MB one).
        const uint64_t old_mb = shared.main.table ? shared.main.table->bucket_count() / 32768 : 0;
        shared.main.helpers.clear();
        shared.main.table.reset();
        auto fresh = new_engine_session(clamp_hash_mb(*n));
        if (!fresh) {
            // A table of the old size again, else the smallest: a search is better than none.
            s.sink("info string error " + fresh.error());
            for (uint64_t mb : {old_mb, uint64_t{1}})
                if (!fresh) fresh = new_engine_session(clamp_hash_mb(mb));
            if (!fresh) std::abort();  // not even 1 MB: nothing can search
        }
        // The table is new, but networks and options carry over; without these lines a Hash
        // command would drop a loaded user network and the chosen thread count.
        fresh->builtin_model = std::move(shared.main.builtin_model);
        fresh->user_network = std::move(shared.main.user_network);
        fresh->own_policy = shared.main.own_policy;
        fresh->threads = std::clamp<uint64_t>(shared.main.threads, 1, 64);
        shared.main = std::move(*fresh);
    } else if (name == "OwnPolicy") {
        stop_and_join(s);
        std::lock_guard lock(shared.mutex);
        shared.main.own_policy = value == "true";
        // The handler's own copy, which lets ownmodelinfo report the setting without the mutex.
        s.own_policy = shared.main.own_policy;
        clear_search_memory(shared.main);
    } else if (name == "UCI_AnalyseMode") {
        s.analyse_mode = value == "true";
    } else if (name == "UserEvalFile") {
        stop_and_join(s);
        // The raw text: a path may hold runs of spaces or tabs.
        const std::string path(raw);
        if (path.empty() || path == "<empty>") {
            std::lock_guard lock(shared.mutex);
            shared.main.user_network.reset();
            clear_search_memory(shared.main);
            return;
        }
        // The file is read before the lock is taken, so the searcher is not held during disk work.
        auto loaded = modelrt::load_user_network(path);
        std::lock_guard lock(shared.mutex);
        if (!loaded) {
            shared.main.user_network.reset();
            s.sink("info string error user network: " + loaded.error());
            return;
        }
        shared.main.user_network = std::make_shared<const modelrt::NnueNetwork>(std::move(*loaded));
        clear_search_memory(shared.main);
        s.sink("info string user network active");
    }
}

// The early exits and both catch blocks send bestmove 0000, since the caller waits for an answer
// even when the ticket is missing, the position is bad or the thread cannot start.
void handle_go(EngineSession& s, const std::vector<std::string_view>& t) {
    // The clock runs from the moment the line arrives.
    const auto received = std::chrono::steady_clock::now();
    stop_and_join(s);
    std::shared_ptr<std::atomic<bool>> ticket;
    if (s.ticket_slot) {
        {
            // Taking the ticket empties the slot, so one ticket starts at most one search. It then
            // serves as that search's stop flag.
            std::lock_guard lock(s.ticket_slot->mutex);
            ticket = std::move(s.ticket_slot->ticket);
            s.ticket_slot->ticket.reset();
        }
        if (!ticket) {
            s.sink("info string error missing scoped search ticket");
            s.sink("bestmove 0000");
            return;
        }
    }
    if (s.position_error) {
        s.sink("info string error invalid position: " + *s.position_error);
        s.sink("bestmove 0000");
        return;
    }
    GoLimits limits = parse_go_limits(t, s.board.side_to_move, s.shared_searcher->overhead_ms(), s.clock_base_ms);
    limits.received = received;
    // Keeps the largest clock seen since ucinewgame: after 300000, a go with 290000 left is still
    // budgeted against a base of 300000.
    s.clock_base_ms = std::max(s.clock_base_ms, limits.clock_ms);
    s.stop_flag = ticket ? ticket : std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread gets copies and shared ownership, not the session itself, so a later command
        // can change s.board or the options without touching the running search.
        s.search_thread = std::thread([shared = s.shared_searcher, sink = s.sink, board = s.board,
                                       limits = std::move(limits), multipv = s.multipv, analyse = s.analyse_mode,
                                       stop = s.stop_flag]() {
            // An exception that left the thread function would end the whole process through
            // std::terminate.
            try {
                run_search(*shared, sink, board, limits, multipv, analyse, stop);
            } catch (...) {
                // Out of memory inside the search: the caller still waits for its answer.
                sink("bestmove 0000");
            }
        });
    } catch (const std::system_error& e) {
        s.sink(std::string("info string error search thread: ") + e.what());
        s.sink("bestmove 0000");
    }
}

// The first search of a searcher sets up the network's evaluation state
// (3-30 ms, once): done at `isready`, before a clock runs, not at the first
// `go`. Never waits: while a search holds the searcher it has been done.
void prepare_first_search(EngineSession& s) {
    SharedSearcher& shared = *s.shared_searcher;
    std::unique_lock lock(shared.mutex, std::try_to_lock);
    if (!lock.owns_lock() || shared.main.evaluation) return;
    // A failure shows at the `go`, which sets the state up again.
    (void)reset_evaluation(shared.main, s.board);
}

void handle_ownmodelinfo(EngineSession& s) {
    // Answered from the handler's own references: the search may hold the lock for as long as it runs.
    s.sink(std::string("info string own models ") + bool_text(s.own_models != nullptr) + " policy " +
           bool_text(s.own_policy));
    if (!s.own_models) return;
    // Reads the network from s.own_models, so a loaded user network does not change this number.
    auto v = modelrt::evaluate_board_full(s.own_models->nnue, s.board.mailbox, s.board.side_to_move);
    if (v)
        s.sink("info string own nnue cp " + std::to_string(*v));
    else
        s.sink("info string error " + v.error());
}

}  // namespace

// The returned views point into line, which must outlive them. start is npos between tokens, so
// runs of white space give no empty tokens.
std::vector<std::string_view> split_uci_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t i = 0, start = std::string_view::npos;
    while (i < line.size()) {
        const size_t n = space_length(line.substr(i));
        if (n != 0) {
            if (start != std::string_view::npos) tokens.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            // Stepping by single bytes works inside a longer character too: its continuation
            // bytes, 80 to BF, never begin a white-space character.
            ++i;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(line.substr(start));
    return tokens;
}

std::string_view trim_uci(std::string_view line) {
    while (size_t n = space_length(line)) line.remove_prefix(n);
    while (size_t n = trailing_space_length(line)) line.remove_suffix(n);
    return line;
}

std::optional<uint64_t> parse_uci_number(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v * 10 + d cannot wrap: 18446744073709551615 passes and
        // 18446744073709551616 gives no value.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

GoLimits parse_go_limits(const std::vector<std::string_view>& t, uint8_t side, uint64_t overhead_ms,
                         uint64_t clock_base_ms) {
    GoLimits g;
    std::optional<uint64_t> wtime, btime, movestogo;
    uint64_t winc = 0, binc = 0;
    size_t i = 1;
    while (i < t.size()) {
        const std::string_view kw = t[i];
        const std::optional<uint64_t> n = i + 1 < t.size() ? parse_uci_number(t[i + 1]) : std::nullopt;
        if (kw == "infinite") {
            g.infinite = true;
            ++i;
            continue;
        }
        if (kw == "searchmoves") {
            ++i;
            while (i < t.size()) {
                // The first token that is not a move ends the list and is then read as a keyword.
                const auto m = parse_move_text(t[i]);
                if (!m) break;
                g.searchmoves.push_back(*m);
                ++i;
            }
            continue;
        }
        if (kw == "depth") {
            // Capped while still 64 bits wide, so a huge depth becomes 127 instead of being cut by
            // the cast.
            if (n) g.depth = static_cast<int32_t>(std::min<uint64_t>(*n, 127));
        } else if (kw == "nodes") {
            g.nodes = n;
        } else if (kw == "movetime") {
            g.movetime = n;
        } else if (kw == "wtime") {
            wtime = n;
        } else if (kw == "btime") {
            btime = n;
        } else if (kw == "movestogo") {
            movestogo = n;
        } else if (kw == "winc") {
            winc = n.value_or(0);
        } else if (kw == "binc") {
            binc = n.value_or(0);
        }
        i += 2;
    }
    const std::optional<uint64_t> time = side == RED ? wtime : btime;
    // The clock counts only when no movetime, nodes or depth was given: "go depth 5 wtime 1000"
    // sets no movetime.
    if (!g.movetime && !g.nodes && !g.depth && time) {
        const ClockBudget b = clock_budget(
            {*time, side == RED ? winc : binc, movestogo, overhead_ms, std::max(clock_base_ms, *time)});
        g.clock_ms = *time;
        g.movetime = b.movetime;
        g.soft_time = b.soft_time;
        // Tells a movetime that came from the budget from one written on the go line.
        g.from_clock = true;
    }
    return g;
}

void uci_handle_line(EngineSession& s, std::string_view line) {
    const std::vector<std::string_view> t = split_uci_tokens(line);
    // The handlers rely on at least one token: setoption looks for "value" from t.begin() + 1.
    if (t.empty()) return;
    const std::string_view cmd = t[0];
    if (cmd == "uci") {
        s.sink("id name " + s.name);
        s.sink("id author Velqa_3D");
        s.sink("option name MultiPV type spin default 1 min 1 max 128");
        s.sink("option name Hash type spin default 64 min 1 max 1024");
        s.sink("option name Threads type spin default 1 min 1 max 64");
        s.sink("option name OwnPolicy type check default true");
        s.sink("option name UCI_AnalyseMode type check default false");
        s.sink("option name UserEvalFile type string default <empty>");
        s.sink("uciok");
    } else if (cmd == "isready") {
        prepare_first_search(s);
        s.sink("readyok");
    } else if (cmd == "ucinewgame") {
        stop_and_join(s);
        s.clock_base_ms = 0;
        std::lock_guard lock(s.shared_searcher->mutex);
        clear_search_memory(s.shared_searcher->main);
    } else if (cmd == "position") {
        handle_position(s, t);
    } else if (cmd == "setoption") {
        // The raw line goes along with the tokens because a file path may hold runs of spaces that
        // the tokens have lost.
        handle_setoption(s, line, t);
    } else if (cmd == "go") {
        handle_go(s, t);
    } else if (cmd == "stop" || cmd == "quit") {
        stop_and_join(s);
    } else if (cmd == "ownmodelinfo") {
        handle_ownmodelinfo(s);
    }
}

}  // namespace absearch
