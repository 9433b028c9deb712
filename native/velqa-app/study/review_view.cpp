/*
 * Turns the engine's review of a game into what the review screen shows. map_review_chain flattens
 * the engine result, review_move_explanations builds texts, explanation lines and turning points
 * from it, and complete_review_analysis then adds engine lines, suggestions and the opening name
 * to that same ReviewAnalysis, so it has to run last. Moves count from ply 1 but positions from 0,
 * so move n is judged from position n - 1 throughout. Advantages stay Red's until a loss or a
 * MoveReview is worked out, where they are turned to the mover's side.
 */
#include "velqa-app/study/review_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "velqa-app/study/ecco.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"

namespace velqa::app {
namespace {

// With no known human side the moves of both players count as the user's.
bool is_user_move(const ChainMove& m, std::optional<bool> human_red) {
    if (!human_red) return true;
    return (m.side == core::Side::Red) == *human_red;
}

// A ply past the end of the curve reads the same as a ply without a value, so callers test one
// condition.
std::optional<double> at(const std::vector<std::optional<double>>& v, std::size_t i) {
    return i < v.size() ? v[i] : std::nullopt;
}

const char* kind_label(std::uint8_t kind) {
    switch (kind) {
        case 0: return "cây";
        case 1: return "book";
        default: return "engine";
    }
}

// Returns one more entry than there are moves: entry 0 is the start and entry n the position after
// n moves. A move that cannot be read puts an empty string in its slot instead of shortening the
// list, so later indices still line up with plies.
std::vector<std::string> fen_list(std::string_view start_fen, const std::vector<std::string>& moves) {
    std::vector<std::string> fens{std::string(start_fen)};
    std::string current(start_fen);
    for (const auto& m : moves) {
        std::string next;
        if (auto p = core::parse_fen_position(current)) {
            if (auto mv = core::parse_uci_move(p->pieces, p->side_to_move, m)) {
                core::apply_move_in_place(p->pieces, *mv);
                next = core::write_fen(p->pieces, core::opponent(p->side_to_move));
            }
        }
        fens.push_back(next);
        current = std::move(next);
    }
    return fens;
}

// The pointer leads into the map, so it holds only while the answers are left unchanged. Null
// means no stored answer or no lines; a found line may itself be empty.
const std::vector<std::string>* first_line(const std::map<std::uint64_t, SavedEval>& answers, std::uint64_t ply) {
    auto it = answers.find(ply);
    if (it == answers.end() || it->second.lines.empty()) return nullptr;
    return &it->second.lines.front().pv;
}

}  // namespace

ReviewChainResult map_review_chain(const engine::ReviewResult& result,
                                   const std::map<std::uint64_t, SavedEval>& answers) {
    ReviewChainResult out;
    out.advantages = result.curve;
    for (const auto& m : result.moves) {
        ChainMove c;
        c.uci = m.played;
        c.ply = m.ply;
        c.side = m.mover;
        // The cast relies on the enumerators having the numbers that theory documents (0 tree, 1
        // book, 2 neither). The candidates' source below is cast the same way, so reordering
        // either enum would change the meaning here without a compile error.
        c.theory = static_cast<std::uint8_t>(m.status);
        for (const auto& a : m.alternatives) c.candidates.push_back({a.move, static_cast<std::uint8_t>(a.source)});
        // The suggestion is the first move of the line shown with it, so the two agree.
        if (m.ply >= 1)
            if (auto it = answers.find(m.ply - 1); it != answers.end()) {
                // Answers are keyed by position, so the suggestion for move 5 comes from answer 4.
                // Without a usable line the answer's separate best move stands in.
                const SavedEval& e = it->second;
                c.engine_best = !e.lines.empty() && !e.lines.front().pv.empty() ? e.lines.front().pv.front() : e.best;
            }
        // A book move with no recorded distance to the best one gets gap 0; whether it is best
        // comes from its rank alone.
        if (m.book) {
            c.has_book_data = true;
            c.book_rank = BookRank{m.book->candidate.below_best.value_or(0), m.book->rank == 1};
        }
        out.moves.push_back(std::move(c));
    }
    return out;
}

std::int32_t advantage_thousandths(double v) { return static_cast<std::int32_t>(std::round(1000.0 * v)); }

std::string advantage_text(std::optional<double> v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as a
    // dash.
    if (!v || !(*v >= -1.0 && *v <= 1.0)) return "—";
    // For example -0.004 rounds to minus zero, which compares equal to 0, is replaced by plain 0
    // and prints as "+0.00".
    double r = std::round(100.0 * *v) / 100.0;
    if (r == 0) r = 0;  // no "-0.00"
    return fmt::format("{:+.2f}", r);
}

// The index is that of the position before the move and must lie inside fens, since at() throws
// otherwise. An unreadable position or move falls back to the raw move string.
std::string review_move_text(const std::vector<std::string>& fens, std::size_t ply_index, std::string_view uci) {
    auto p = core::parse_fen_position(fens.at(ply_index));
    if (!p) return std::string(uci);
    auto mv = core::parse_uci_move(p->pieces, p->side_to_move, uci);
    if (!mv) return std::string(uci);
    return core::format_move_vietnamese(p->pieces, *mv);
}

std::vector<std::string> line_move_texts(std::string_view fen, const std::vector<std::string>& ucis) {
    std::vector<std::string> out;
    auto p = core::parse_fen_position(fen);
    if (!p) return out;
    for (const auto& u : ucis) {
        auto mv = core::parse_uci_move(p->pieces, p->side_to_move, u);
        // A line that breaks off keeps the texts made so far, so the result can be shorter than
        // the input.
        if (!mv) break;
        // The text has to be made before the move is applied, because it describes the move on the
        // board it starts from. The side is flipped by hand afterwards, as applying a move changes
        // just the pieces.
        out.push_back(core::format_move_vietnamese(p->pieces, *mv));
        core::apply_move_in_place(p->pieces, *mv);
        p->side_to_move = core::opponent(p->side_to_move);
    }
    return out;
}

// A move already accepted keeps its earlier source, so a tree or book answer is not relabelled as
// the engine's.
void add_engine_accepted(std::vector<AcceptedAnswer>& accepted, std::string_view uci) {
    if (std::none_of(accepted.begin(), accepted.end(), [&](const AcceptedAnswer& a) { return a.uci == uci; }))
        accepted.push_back({std::string(uci), "engine"});
}

// Keeps the candidates' order and drops repeats. Engine candidates are skipped here: the engine
// contributes just its best move, at the end. With tree h2e2, book h2e2 and engine best b2e2 the
// result is h2e2 from the tree, then b2e2 from the engine.
std::vector<AcceptedAnswer> accepted_answers(const ChainMove& move) {
    std::vector<AcceptedAnswer> out;
    for (const auto& c : move.candidates) {
        if (c.kind == 2) continue;
        if (std::any_of(out.begin(), out.end(), [&](const AcceptedAnswer& a) { return a.uci == c.uci; })) continue;
        out.push_back({c.uci, kind_label(c.kind)});
    }
    if (move.engine_best) add_engine_accepted(out, *move.engine_best);
    return out;
}

// Resumes where the cursor stopped. The returned pointer leads into the chain's moves, so the
// chain must outlive the candidate.
std::optional<TurningPointCandidate> next_turning_point_candidate(TurningPointCursor& cursor) {
    const auto& moves = cursor.result->moves;
    while (cursor.next < moves.size()) {
        // The cursor advances before the tests, so a skipped move cannot be met again.
        const ChainMove& m = moves[cursor.next++];
        if (!is_user_move(m, cursor.human_red) || m.theory != 2 || m.ply == 0) continue;
        const auto accepted = accepted_answers(m);
        if (std::any_of(accepted.begin(), accepted.end(), [&](const AcceptedAnswer& a) { return a.uci == m.uci; }))
            continue;
        const auto before = at(cursor.result->advantages, m.ply - 1), after = at(cursor.result->advantages, m.ply);
        if (!before || !after) continue;
        // The curve is Red's, so a rise is a loss for Black: from +0.10 to +0.40 after a Black
        // move gives a loss of 0.30.
        const double loss = m.side == core::Side::Red ? *before - *after : *after - *before;
        if (loss > 0) return TurningPointCandidate{&m, loss};
    }
    return std::nullopt;
}

// Runs in three passes: theory and book remarks, the choice of turning points, then one MoveReview
// per chain move. The turning points must be known before the last pass, which flags and copies
// them.
ReviewAnalysis review_move_explanations(const ReviewChainResult& chain, std::string_view start_fen,
                                        const std::vector<std::string>& moves, std::optional<bool> human_red) {
    ReviewAnalysis a;
    for (const auto& v : chain.advantages)
        a.curve.push_back(v ? std::optional<std::int32_t>(advantage_thousandths(*v)) : std::nullopt);
    const auto fens = fen_list(start_fen, moves);
    auto text_of = [&](const ChainMove& m, std::string_view uci) {
        return m.ply >= 1 && m.ply - 1 < fens.size() ? review_move_text(fens, m.ply - 1, uci) : std::string(uci);
    };

    // in_theory tells whether the user's previous move was in theory, so returning to theory and
    // leaving again gives another line. tree_before is not reset: after one tree move, later exits
    // name the tree.
    bool in_theory = false, tree_before = false;
    for (const auto& m : chain.moves) {
        if (!is_user_move(m, human_red)) continue;
        // Both players' moves share a number: plies 1 and 2 give 1, plies 3 and 4 give 2.
        const std::uint32_t n = (m.ply + 1) / 2;
        if (m.theory <= 1) {
            in_theory = true;
            if (m.theory == 0) tree_before = true;
            continue;
        }
        const std::string text = text_of(m, m.uci);
        if (in_theory) {
            a.lines.push_back(fmt::format("Nước {} ({}): ra khỏi {} của bạn.", n, text,
                                          tree_before ? "cây binh pháp" : "book khai cuộc"));
            if (!a.left_theory) a.left_theory = n;
        }
        if (m.has_book_data && m.book_rank && !m.book_rank->is_best) {
            ++a.poor_book;
            a.lines.push_back(
                fmt::format("Nước {} ({}): book xếp hạng kém, kém nước tốt nhất của book {} điểm (thang của book).", n,
                            text, m.book_rank->gap));
        }
        in_theory = false;
    }

    std::vector<TurningPointCandidate> found;
    TurningPointCursor cursor{&chain, human_red, 0};
    while (auto c = next_turning_point_candidate(cursor)) found.push_back(*c);
    // Costliest first, the earlier move on equal loss. Losses of 0.30 at ply 15, 0.12 at ply 9,
    // 0.30 at ply 7 and 0.05 at ply 21 select plies 7, 15 and 9.
    std::stable_sort(found.begin(), found.end(), [](const TurningPointCandidate& x, const TurningPointCandidate& y) {
        if (std::strong_order(x.loss, y.loss) != 0) return std::strong_order(x.loss, y.loss) > 0;
        return x.move->ply < y.move->ply;
    });
    std::set<std::uint32_t> turning;
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) turning.insert(found[i].move->ply);

    for (const auto& m : chain.moves) {
        MoveReview r;
        r.ply = m.ply;
        r.mover_red = m.side == core::Side::Red;
        r.fen_before = m.ply >= 1 && m.ply - 1 < fens.size() ? fens[m.ply - 1] : std::string();
        r.move_text = text_of(m, m.uci);
        for (const auto& c : m.candidates)
            if (c.kind == 2) {
                r.engine_moves.push_back(c.uci);
                break;
            }
        auto mover_view = [&](std::optional<double> v) -> std::optional<double> {
            if (!v) return std::nullopt;
            return r.mover_red ? *v : -*v;
        };
        const auto before = m.ply >= 1 ? mover_view(at(chain.advantages, m.ply - 1)) : std::nullopt;
        r.before_text = advantage_text(before);
        r.after_text = advantage_text(mover_view(at(chain.advantages, m.ply)));
        if (before) r.before_milli = advantage_thousandths(*before);
        for (const auto& c : m.candidates) r.candidates.push_back({text_of(m, c.uci), kind_label(c.kind)});
        r.accepted = accepted_answers(m);
        if (m.engine_best) r.best_text = text_of(m, *m.engine_best);
        r.turning_point = turning.contains(m.ply);
        // Stored before the path is added, so the copy in moves has none; r is moved away just
        // after. Because this loop follows the chain, turning points come out in chain order, not
        // by loss.
        a.moves.push_back(r);
        if (r.turning_point) {
            // For a turning point at ply 5 these are the first four moves, which lead to
            // fen_before.
            r.path.assign(moves.begin(), moves.begin() + std::min<std::size_t>(m.ply - 1, moves.size()));
            a.turning_points.push_back(std::move(r));
        }
    }
    return a;
}

// Can be run again as answers arrive: the lines, label and stale flag are rebuilt rather than
// added to.
void complete_review_analysis(ReviewAnalysis& a, const std::map<std::uint64_t, SavedEval>& answers,
                              std::string_view start_fen, const std::vector<std::string>& moves,
                              std::optional<bool> human_red, bool answers_stale) {
    // Static, because line_of returns a reference and needs something lasting to refer to when
    // there is no line.
    static const std::vector<std::string> kNone;
    auto line_of = [&](std::uint32_t ply) -> const std::vector<std::string>& {
        const auto* l = ply >= 1 ? first_line(answers, ply - 1) : nullptr;
        return l ? *l : kNone;
    };
    for (auto& t : a.turning_points) t.line_texts = line_move_texts(t.fen_before, line_of(t.ply));
    a.ply_lines.clear();
    // Entry i belongs to moves[i] and starts from the position before that move; the workspace
    // looks it up by the board's ply.
    for (const auto& m : a.moves) a.ply_lines.push_back(line_of(m.ply));
    // The suggestion follows the line; a move with no line of its own (one from the
    // tree or the book) suggests its first accepted answer.
    auto suggest = [](MoveReview& m) {
        if (!m.line_texts.empty()) {
            m.best_text = m.line_texts.front();
        } else if (!m.best_text && !m.accepted.empty()) {
            if (auto t = line_move_texts(m.fen_before, {m.accepted.front().uci}); !t.empty()) m.best_text = t.front();
        }
    };
    // Turning points are separate copies of their moves, so they need their own line texts and
    // suggestion.
    for (auto& t : a.turning_points) suggest(t);
    for (std::size_t i = 0; i < a.moves.size(); ++i) {
        a.moves[i].line_texts = line_move_texts(a.moves[i].fen_before, a.ply_lines[i]);
        suggest(a.moves[i]);
    }
    a.stale = answers_stale;
    a.opening_label.reset();
    if (auto e = ecco_classify_game(start_fen, moves)) {
        std::string label = fmt::format("{} — máy tự nhận theo ECCO 2004", fmt::format("{} · {}", e->code, e->name));
        if (human_red) label += *human_red ? "; bạn cầm Đỏ" : "; bạn cầm Đen";
        if (e->mirrored) label += "; tên tính theo hướng chuẩn, trái/phải là vị trí tương đối giữa hai bên";
        a.opening_label = std::move(label);
    }
}

}  // namespace velqa::app
