/*
 * Plays one game between two players and turns the result into text and statistics. The opening is
 * replayed first, then the loop asks the side to move for an answer, charges its clock, checks the
 * move and plays it. Game holds the shared state: play() changes the board and appends one history
 * entry, and ended() reads that history, so it has to run after each move and before the next
 * request. The remaining functions stand apart: they write the training line, supply openings,
 * parse clock text and turn scores into an Elo interval.
 */
#include "match_game.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "velqa-core/notation.hpp"
#include "velqa-core/repetition.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-world/world.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::match {
namespace {

using core::Piece;
using core::Side;

// The result points into the given pieces, so it must not be used after that vector changes. Null
// means the id is no longer on the board.
const Piece* find_id(std::span<const Piece> pieces, std::uint8_t id) {
    for (const Piece& p : pieces)
        if (p.id == id) return &p;
    return nullptr;
}

Outcome win_for(Side s) { return s == Side::Red ? Outcome::RedWins : Outcome::BlackWins; }

// history has one entry more than moves: entry 0 is the start position and entry k the position
// after k plies. Change the board through play() alone, or the two lists fall out of step.
struct Game {
    std::vector<Piece> pieces = core::initial_position_pieces();
    Side side_to_move = Side::Red;
    std::vector<core::RepetitionEntry> history;
    std::uint32_t quiet_plies = 0;
    std::vector<std::string> moves;

    Game() {
        history.push_back(
            {world::position_key(pieces, side_to_move), world::side_in_check(pieces, side_to_move), false});
    }

    // Check and chase flags as the board world sets them for the move just played.
    void play(const core::Move& mv, std::string text) {
        // The mover's kind has to be read now, because applying the move changes the vector this
        // pointer looks into.
        const Piece* mover = find_id(pieces, mv.piece_id);
        const bool soldier_moved = mover != nullptr && mover->kind == core::PieceKind::Soldier;
        const std::vector<Piece> before = pieces;
        const std::size_t count_before = pieces.size();
        core::apply_move_in_place(pieces, mv);
        const bool captured = pieces.size() < count_before;
        // Soldier moves and captures restart the count: after 7 quiet plies another quiet move
        // gives 8, a soldier move 0.
        quiet_plies = soldier_moved || captured ? 0 : quiet_plies + 1;
        side_to_move = core::opponent(side_to_move);
        moves.push_back(std::move(text));

        // side_to_move has already flipped, so this asks whether the move just played gives check.
        const bool in_check = world::side_in_check(pieces, side_to_move);
        bool chase = false;
        if (!in_check && !captured) {
            // A chase is a threat this move created against a non-General piece. Attackers include
            // pieces that did not move, so an uncovered line counts too.
            for (const Piece& t : pieces) {
                if (t.side != side_to_move || t.kind == core::PieceKind::General) continue;
                const Piece* t_before = find_id(before, t.id);
                if (t_before == nullptr) continue;
                for (const Piece& a : pieces) {
                    if (a.side == side_to_move || !world::is_real_threat(pieces, a, t)) continue;
                    const Piece* a_before = find_id(before, a.id);
                    // Comparing with the board before the move leaves out old threats: a piece
                    // already attacked there by the same attacker is not chased anew.
                    if (a_before == nullptr || !world::is_real_threat(before, *a_before, *t_before)) {
                        chase = true;
                        break;
                    }
                }
                if (chase) break;
            }
        }
        history.push_back({world::position_key(pieces, side_to_move), in_check, chase});
    }

    // The board world's end-of-move decision, in the same order.
    std::optional<std::pair<Outcome, std::string>> ended() const {
        const Side to_move = side_to_move, mover = core::opponent(side_to_move);
        // Having no legal move loses with or without check; the check only picks the reason text.
        // This goes before repetition, so a mating move wins even if the position has repeated.
        if (core::legal_moves(pieces, to_move).empty())
            return std::pair{win_for(mover), std::string(world::side_in_check(pieces, to_move) ? "mate" : "stalemate")};
        // The constructor's entry keeps n at 1 or more, so n - 1 cannot wrap.
        const std::size_t n = history.size(), i = n - 1;
        if (n >= 2 && (history[i].gave_check || history[i].chased)) {
            // The last mover at i - 1 is the side now to move, so its opponent there is the player
            // who has just moved. If the verdict already stood against that player and it checked
            // or chased again, it loses at once.
            const auto before = core::adjudicate_repetition(history, i - 1);
            if (before && before->opponent_loses) return std::pair{win_for(to_move), std::string("repetition")};
        }
        const auto verdict = core::adjudicate_repetition(history, i);
        if (!verdict) {
            if (quiet_plies >= world::kQuietPlyLimit) return std::pair{Outcome::Draw, std::string("quiet moves")};
        } else if (verdict->last_mover_loses) {
            return std::pair{win_for(to_move), std::string("repetition")};
        } else if (verdict->opponent_loses) {
            // The side to move is at fault here but may still deviate, so the game goes on until
            // this position has occurred four times, the present one included.
            const auto count = std::count_if(history.begin(), history.end(),
                                             [&](const auto& e) { return e.position_key == history[i].position_key; });
            if (count >= 4) return std::pair{win_for(mover), std::string("repetition")};
        } else {
            return std::pair{Outcome::Draw, std::string("repetition")};
        }
        return std::nullopt;
    }
};

}  // namespace

std::expected<GameResult, std::string> play_game(Player& red, Player& black, std::span<const std::string> opening,
                                                 const GameOptions& options) {
    Game g;
    // A bad opening is an error of the caller and not a loss for either player, so it is settled
    // before a player is contacted.
    for (const std::string& text : opening) {
        auto mv = core::parse_uci_move(g.pieces, g.side_to_move, text);
        if (!mv) return std::unexpected("opening: " + mv.error());
        g.play(*mv, text);
        if (g.ended()) return std::unexpected("opening ends the game: " + text);
    }
    // This moves the move list out of g, so it may run only once, as part of a return.
    auto finish = [&](Outcome o, std::string reason) { return GameResult{o, std::move(reason), std::move(g.moves)}; };
    // Red is started first; if that fails Black wins without having been started.
    for (Player* p : {&red, &black}) {
        if (auto r = p->new_game(); !r) return finish(win_for(p == &red ? Side::Black : Side::Red), r.error());
    }
    const auto now = options.now_ms ? options.now_ms : [] {
        return std::int64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    MoveRequest request{options.movetime_ms, std::nullopt};
    if (options.clock || options.side_clock[0] || options.side_clock[1]) {
        const TimeControl none{};
        // A side's own clock goes before the common one.
        const TimeControl red = options.side_clock[0].value_or(options.clock.value_or(none));
        const TimeControl black = options.side_clock[1].value_or(options.clock.value_or(none));
        request.clock = ClockState{red.base_ms, black.base_ms, red.inc_ms, black.inc_ms};
    }
    while (true) {
        if (auto end = g.ended()) return finish(end->first, std::move(end->second));
        // The cap is tested after ended(), so a mate on the last permitted ply still counts as
        // mate.
        if (static_cast<int>(g.moves.size()) >= options.max_plies) return finish(Outcome::Draw, "ply cap");
        const Side s = g.side_to_move;
        Player& p = s == Side::Red ? red : black;
        const std::size_t side = s == Side::Red ? 0 : 1;
        request.movetime_ms = options.side_movetime[side].value_or(options.movetime_ms);
        request.depth = options.side_depth[side].or_else([&] { return options.depth; });
        const Outcome loss = win_for(core::opponent(s));
        const std::int64_t asked = now();
        auto text = p.best_move(g.moves, request);
        if (request.clock) {
            std::int64_t& left = s == Side::Red ? request.clock->red_ms : request.clock->black_ms;
            const std::int64_t used = now() - asked;
            // Using exactly what is left is allowed, and the increment comes only after this test.
            // With 100 ms left, 60 used and 50 added, the side goes on with 90.
            if (used > left)
                return finish(loss, "time: " + std::to_string(used) + " ms used of " + std::to_string(left));
            left -= used;
            left += s == Side::Red ? request.clock->red_inc_ms : request.clock->black_inc_ms;
        }
        // Looked at after the clock, so a player that fails late loses on time and not with its
        // own error text.
        if (!text) return finish(loss, text.error());
        auto mv = core::parse_uci_move(g.pieces, s, *text);
        if (!mv) return finish(loss, "illegal move " + *text);
        g.play(*mv, *text);
    }
}

// A draw of h2e2 h9g7 with opening_plies 1 becomes "D h2e2:x h9g7:?".
std::string training_game_line(const GameResult& game, std::size_t opening_plies) {
    std::string line = game.outcome == Outcome::RedWins ? "R" : game.outcome == Outcome::BlackWins ? "B" : "D";
    for (std::size_t i = 0; i < game.moves.size(); ++i) line += " " + game.moves[i] + (i < opening_plies ? ":x" : ":?");
    return line;
}

// The static table lives until the program ends, so the returned span stays valid. Each line has
// an even number of plies, which leaves Red to move.
std::span<const std::vector<std::string>> builtin_openings() {
    static const std::vector<std::vector<std::string>> kOpenings = {
        {"h2e2", "h9g7"},
        {"h2e2", "h7e7"},
        {"h2e2", "b9c7", "h0g2", "h9g7"},
        {"c3c4", "g6g5"},
        {"c3c4", "b9c7"},
        {"g3g4", "c6c5"},
        {"b0c2", "h9g7"},
        {"b0c2", "c6c5"},
        {"c0e2", "h7e7"},
        {"c0e2", "b9c7"},
        {"b2d2", "h9g7"},
        {"h2f2", "b9c7"},
        {"h0g2", "b9c7"},
        {"h2e2", "h9g7", "h0g2", "i9h9"},
        {"b2e2", "b9c7"},
        {"g0e2", "h9g7"},
    };
    return kOpenings;
}

std::optional<TimeControl> parse_time_control(std::string_view text) {
    // Whole milliseconds from "S" or "S.FFF" seconds.
    auto ms = [](std::string_view t) -> std::optional<int> {
        const std::size_t dot = t.find('.');
        const std::string_view whole = t.substr(0, dot);
        const std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
        // ".5" passes but "3." does not, and a fourth decimal is refused because it is finer than
        // a millisecond.
        if ((whole.empty() && frac.empty()) || frac.size() > 3 || (dot != std::string_view::npos && frac.empty()))
            return std::nullopt;
        long long v = 0;
        for (char c : whole) {
            if (c < '0' || c > '9' || v > 1'000'000) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        v *= 1000;
        // The first decimal is worth 100 ms, the next 10, then 1: "0.05" gives 0 + 5 * 10 = 50.
        int scale = 100;
        for (char c : frac) {
            if (c < '0' || c > '9') return std::nullopt;
            v += (c - '0') * scale;
            scale /= 10;
        }
        return static_cast<int>(v);
    };
    // Without a plus the whole text is the base and the increment is 0. "3+" fails, since its
    // increment is empty.
    const std::size_t plus = text.find('+');
    const auto base = ms(text.substr(0, plus));
    const auto inc = plus == std::string_view::npos ? std::optional<int>(0) : ms(text.substr(plus + 1));
    if (!base || !inc || *base == 0) return std::nullopt;
    return TimeControl{*base, *inc};
}

// The ends are handled apart because the formula would take the logarithm of zero or divide by
// zero. A score of 0.75 gives 400 * log10(3), about 190.85.
double elo_from_score(double score) {
    if (score <= 0.0) return -std::numeric_limits<double>::infinity();
    if (score >= 1.0) return std::numeric_limits<double>::infinity();
    return 400.0 * std::log10(score / (1.0 - score)) + 0.0;
}

ScoreSummary summarize(std::span<const double> scores) {
    ScoreSummary s;
    s.games = static_cast<int>(scores.size());
    // No games leaves the zeros in place and avoids dividing by zero below.
    if (s.games == 0) return s;
    double sum = 0.0;
    for (double x : scores) {
        sum += x;
        // These exact compares work because 1, 0.5 and 0 have exact double values. Another value
        // would still enter the mean but none of the three counts.
        s.wins += x == 1.0;
        s.draws += x == 0.5;
        s.losses += x == 0.0;
    }
    s.score = sum / s.games;
    double var = 0.0;
    for (double x : scores) var += (x - s.score) * (x - s.score);
    var /= s.games;
    // For 1, 0, 0.5, 0.5 the variance is 0.125 and the error 1.96 * 0.3536 / 2, about 0.35. Equal
    // scores throughout give an error of 0.
    s.error = 1.96 * std::sqrt(var) / std::sqrt(static_cast<double>(s.games));
    s.elo = elo_from_score(s.score);
    s.elo_low = elo_from_score(s.score - s.error);
    s.elo_high = elo_from_score(s.score + s.error);
    return s;
}

}  // namespace velqa::match
