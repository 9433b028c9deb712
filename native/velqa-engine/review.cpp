/*
 * Grades a game in one pass over its positions, which run_review_chain builds first by replaying
 * the moves from the root FEN, so a bad FEN or an illegal move ends the run before any evaluation
 * is asked for. Each move takes the first of three routes that fits: opening tree, endorsed book
 * move, or grading from the evaluations of the positions before and after it. Reviewer holds the
 * positions and a cache of evaluations that neighbouring moves and the curve share. Scores are
 * from the side to move, so the later one is turned round before comparison.
 */
#include "velqa-engine/review.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"

namespace velqa::engine {

namespace {

using core::Piece;
using core::PieceKind;
using core::Side;

struct ReviewPosition {
    std::vector<Piece> pieces;
    // Written by write_fen rather than taken from the caller, so tree and book lookups get the
    // same form of text for the root as for later positions.
    std::string fen;
    Side side = Side::Red;
};

// True when a pseudo-legal move of the other side ends on the General's square. A board without
// that General gives false.
bool general_attacked(std::span<const Piece> pieces, Side side) {
    const Piece* general = nullptr;
    for (const Piece& p : pieces)
        if (p.side == side && p.kind == PieceKind::General) {
            general = &p;
            break;
        }
    if (!general) return false;
    const core::Square target{general->file, general->rank};
    for (const Piece& p : pieces) {
        if (p.side == side) continue;
        for (const core::Square& s : core::pseudo_legal_destinations(pieces, p))
            if (s == target) return true;
    }
    return false;
}

// Finds a piece by id because its square changes when the move is applied. The pointer aims into
// the caller's pieces and lives only as long as they do.
const Piece* piece_with_id(std::span<const Piece> pieces, std::uint8_t id) {
    for (const Piece& p : pieces)
        if (p.id == id) return &p;
    return nullptr;
}

double logistic(double s) { return 1.0 / (1.0 + std::exp(-0.0011 * s)); }

// A mate counts as 50000 less its distance, with the sign of who mates; the
// side to move mated now is -50000.
std::int64_t decisive_value(const ReviewEval& e) {
    if (e.score_kind != REVIEW_SCORE_MATE) return e.score;
    const std::int64_t size = 50000 - std::llabs(static_cast<std::int64_t>(e.score));
    // Mate in 3 gives 49997 and being mated in 2 gives -49998, so a quicker mate weighs more.
    // Score 0 takes the negative arm and gives -50000.
    return e.score > 0 ? size : -size;
}

std::vector<std::string> tree_moves(const OpeningTreeIndex& trees, const std::string& fen) {
    std::vector<std::string> out;
    for (const OpeningTreeEntry& e : core::lookup_by_fen_key(trees, fen))
        if (e.flag == 0 && std::find(out.begin(), out.end(), e.move) == out.end()) out.push_back(e.move);
    return out;
}

std::vector<BookCandidate> book_candidates(const ReviewBookContext& books, const std::string& fen) {
    std::vector<BookCandidate> out;
    // The first entry for a move wins. The opening book is read before the sources, so a move it
    // lists with flag 0 stays unendorsed even if a source has it too.
    auto known = [&](const std::string& move) {
        return std::any_of(out.begin(), out.end(), [&](const BookCandidate& c) { return c.move == move; });
    };
    if (books.opening_book) {
        // A book that cannot answer leaves the move to the engine's grading.
        if (auto moves = books.opening_book(fen); moves && !moves->empty()) {
            // The distance is measured from the front entry, which relies on the book's best-first
            // order: with 40 in front, a move scored 25 is 15 below best.
            const std::int64_t best = moves->front().score;
            for (const OpeningBookMove& m : *moves) {
                if (known(m.move)) continue;
                BookCandidate c;
                c.move = m.move;
                c.from_opening_book = true;
                c.score = m.score;
                c.below_best = static_cast<std::int32_t>(std::max<std::int64_t>(0, best - m.score));
                c.flag = m.flag;
                c.endorsed = m.flag != 0;
                out.push_back(std::move(c));
            }
        }
    }
    for (const ReviewBookSource& source : books.sources) {
        if (!source.probe) continue;
        auto rows = source.probe(fen);
        if (!rows) continue;
        for (const BookSourceRow& row : *rows) {
            if (known(row.move)) continue;
            BookCandidate c;
            c.move = row.move;
            c.family = source.family;
            const char* const* names = nullptr;
            static constexpr const char* xqb[] = {"win", "draw", "lost"};
            static constexpr const char* obk[] = {"vwin", "vdraw", "vlost"};
            if (source.family == BookFamily::Xqb) names = xqb;
            if (source.family == BookFamily::Obk) names = obk;
            // Counts are set only when all three columns can be read; family Other has no column
            // names and so never gets counts.
            if (names && row.integer) {
                auto w = row.integer(names[0]), d = row.integer(names[1]), l = row.integer(names[2]);
                if (w && d && l) c.counts = BookCounts{*w, *d, *l};
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

class Reviewer {
public:
    // positions_ must stay declared before evals_: members are initialised in that order, and
    // evals_ takes its size from the vector just moved in. The other arguments are kept as
    // references, so they must outlive the reviewer.
    Reviewer(const ReviewGame& game, const ReviewEvalLookup& lookup, const ReviewCancelCheck& cancel,
             std::vector<ReviewPosition> positions)
        : game_(game), lookup_(lookup), cancel_(cancel), positions_(std::move(positions)), evals_(positions_.size()) {}

    bool cancelled() const { return cancel_ && cancel_(); }

    // Gives the evaluation after k moves, asking the lookup at most once per position that
    // succeeds. The returned pointer stays valid during later calls because evals_ is never
    // resized.
    std::expected<const ReviewEval*, std::string> eval(std::size_t k) {
        if (evals_[k]) return &*evals_[k];
        if (cancelled()) return std::unexpected(std::string(REVIEW_CANCELLED));
        const ReviewPosition& p = positions_[k];
        if (core::legal_moves(p.pieces, p.side).empty()) {
            // A side without a legal move has lost in xiangqi, in check or not, so the position
            // counts as mated now and the lookup is not asked.
            evals_[k] = ReviewEval{{}, std::nullopt, REVIEW_SCORE_MATE, 0};
        } else {
            if (!lookup_) return std::unexpected(fmt::format("thiếu kết quả engine cho thế sau {} nước", k));
            auto e = lookup_(game_.root_fen, std::span<const std::string>(game_.moves).first(k), k, game_.from_start);
            if (!e) return std::unexpected(e.error());
            evals_[k] = std::move(*e);
        }
        return &*evals_[k];
    }

    const std::vector<ReviewPosition>& positions() const { return positions_; }
    const std::vector<std::optional<ReviewEval>>& evals() const { return evals_; }

private:
    const ReviewGame& game_;
    const ReviewEvalLookup& lookup_;
    const ReviewCancelCheck& cancel_;
    std::vector<ReviewPosition> positions_;
    std::vector<std::optional<ReviewEval>> evals_;
};

// Compares what the move captures with what the opponent can then win on the target square. A Rook
// (9) that takes a guarded Horse (4) and cannot be avenged gives 4 - 9 = -5, a sacrifice. Only
// Horse, Rook and Cannon moves qualify.
bool sacrifice(const ReviewPosition& before, const core::Move& move) {
    const Piece* mover = piece_with_id(before.pieces, move.piece_id);
    if (!mover) return false;
    if (mover->kind != PieceKind::Horse && mover->kind != PieceKind::Rook && mover->kind != PieceKind::Cannon)
        return false;
    std::int32_t gain = 0;
    if (const Piece* taken = core::piece_on(before.pieces, move.to_file, move.to_rank)) {
        if (taken->kind == PieceKind::General) return false;
        gain = review_piece_value(*taken);
    }
    std::vector<Piece> after = core::with_move_applied(before.pieces, move);
    const Piece* moved = piece_with_id(after, move.piece_id);
    const std::int32_t stake = moved ? review_piece_value(*moved) : 0;
    const std::int32_t loss = exchange_on_square(after, core::opponent(before.side),
                                                 core::Square{move.to_file, move.to_rank}, 0, stake);
    return gain - loss < 0;
}

std::vector<Alternative> alternatives(const std::string& played, const std::vector<std::string>& tree,
                                      const std::vector<BookCandidate>& book, const ReviewEval& before) {
    std::vector<Alternative> out;
    auto add = [&](const std::string& move, AltScoreKind kind, std::int32_t value, AltSource source) {
        // Filled in order of trust: tree, endorsed book, engine. A move already listed keeps its
        // first source, so a tree move that is also an engine line appears without a score.
        if (out.size() >= 3 || move.empty() || move == played) return;
        for (const Alternative& a : out)
            if (a.move == move) return;
        out.push_back(Alternative{move, kind, value, source});
    };
    for (const std::string& m : tree) add(m, AltScoreKind::None, 0, AltSource::Tree);
    for (const BookCandidate& c : book)
        if (c.endorsed) add(c.move, AltScoreKind::None, 0, AltSource::Book);
    for (const PvLine& line : before.lines) {
        if (line.mate)
            add(line.first_move, AltScoreKind::Mate, *line.mate, AltSource::Engine);
        else if (line.cp)
            add(line.first_move, AltScoreKind::Cp, *line.cp, AltSource::Engine);
        else
            add(line.first_move, AltScoreKind::None, 0, AltSource::Engine);
    }
    return out;
}

}  // namespace

// Puts mates beyond the centipawn range: mate in 1 is 5900, in 3 is 5700, in 10 or more 5000,
// while mated now is -6000. Centipawn scores stop at 5000 either way, so none ranks above a mate
// for the same side.
double review_scaled_score(std::uint32_t score_kind, std::int32_t score) {
    if (score_kind != REVIEW_SCORE_MATE) return std::clamp<double>(score, -5000, 5000);
    const std::int64_t size = std::min<std::int64_t>(std::llabs(static_cast<std::int64_t>(score)), 10);
    return score > 0 ? 6000.0 - 100.0 * static_cast<double>(size) : 100.0 * static_cast<double>(size) - 6000.0;
}

// An even score gives 50, 100 gives about 52.7 and 1000 about 75.
double review_winning_chance(double scaled) { return 100.0 * logistic(scaled); }

std::uint32_t review_accuracy_from_loss(double loss) {
    // Adding 0.5 before floor rounds to the nearest whole number. A loss of 0 gives 100 and a loss
    // of 10 gives 64; very large losses fall below zero and are held at 1.
    const double raw = std::floor(103.1668 * std::exp(-0.04354 * loss) - 3.1669 + 0.5);
    return static_cast<std::uint32_t>(std::clamp(raw, 1.0, 100.0));
}

// Never returns 0: the sacrifice class is set by run_review_chain alone.
std::uint8_t review_class_from_accuracy(std::uint32_t a) {
    if (a >= 100) return 1;
    if (a >= 92) return 2;
    if (a >= 81) return 3;
    if (a >= 64) return 4;
    if (a >= 41) return 5;
    return 6;
}

std::optional<std::uint32_t> review_decisive_accuracy(const ReviewEval& before, const ReviewEval& after) {
    const std::int64_t v1 = decisive_value(before);
    const std::int64_t v2 = -decisive_value(after);
    if (std::llabs(v1) < 5001 || std::llabs(v2) < 5001) return std::nullopt;
    // Negative when the move made the result worse for the mover. Going from mate in 3 (49997) to
    // mate in 5 (49995) gives -2 and accuracy 92; dropping from mate in 3 to a plain 6000 gives
    // -43997 and 35.
    const std::int64_t d = v2 - v1;
    if (d >= 0) return 100;
    if (d >= -199) return 92;
    if (d >= -599) return 81;
    if (d >= -799) return 64;
    if (d >= -1199) return 41;
    return 35;
}

// The harmonic mean lets weak moves pull harder than a plain average: 100 and 50 give 66.67, not
// 75.
double review_accuracy_figure(std::span<const std::uint32_t> accuracies) {
    if (accuracies.empty()) return 0;
    double inverse = 0;
    for (const std::uint32_t a : accuracies) inverse += 1.0 / static_cast<double>(std::max<std::uint32_t>(a, 1));
    const double mean = static_cast<double>(accuracies.size()) / inverse;
    return std::floor(mean * 100 + 0.5) / 100;
}

std::int32_t review_piece_value(const Piece& p) {
    switch (p.kind) {
        case PieceKind::General: return 0;
        case PieceKind::Advisor:
        case PieceKind::Elephant: return 2;
        case PieceKind::Horse:
        case PieceKind::Cannon: return 4;
        case PieceKind::Rook: return 9;
        case PieceKind::Soldier: {
            // Rank 0 is Black's back row, so the river lies between ranks 4 and 5 and Red advances
            // towards lower ranks.
            const bool crossed = p.side == Side::Red ? p.rank <= 4 : p.rank >= 5;
            return crossed ? 2 : 1;
        }
    }
    return 0;
}

// Plays out the captures on one square, the sides taking turns, and returns the best net gain for
// `side`. A Rook that takes a Horse (4) and is retaken by a Soldier nets 4 - 9 = -5, so a free
// side declines and gets 0. A stake of 0, as for a General or a missing piece, ends the line, as
// does depth 16.
std::int32_t exchange_on_square(std::span<const Piece> pieces, Side side, core::Square square, int depth,
                                std::int32_t stake) {
    if (stake == 0 || depth >= 16) return 0;
    const std::vector<core::Move> moves = core::legal_moves(pieces, side);
    std::vector<core::Move> captures;
    for (const core::Move& m : moves)
        if (m.to_file == square.file && m.to_rank == square.rank) captures.push_back(m);
    if (captures.empty()) return 0;
    // Capturing is forced only when the side is in check and its legal moves are all captures on
    // this square; then a negative result stands.
    const bool may_decline = captures.size() != moves.size() || !general_attacked(pieces, side);
    std::optional<std::int32_t> best;
    for (const core::Move& m : captures) {
        std::vector<Piece> next = core::with_move_applied(pieces, m);
        const Piece* capturer = piece_with_id(next, m.piece_id);
        const std::int32_t next_stake = capturer ? review_piece_value(*capturer) : 0;
        const std::int32_t gain = stake - exchange_on_square(next, core::opponent(side), square, depth + 1, next_stake);
        if (!best || gain > *best) best = gain;
    }
    return may_decline ? std::max(0, *best) : *best;
}

std::expected<ReviewResult, std::string> run_review_chain(const ReviewGame& game, const OpeningTreeIndex& trees,
                                                          const ReviewBookContext& books,
                                                          const ReviewEvalLookup& lookup,
                                                          const ReviewCancelCheck& cancel) {
    auto root = core::parse_fen_position(game.root_fen);
    if (!root) return std::unexpected("FEN: " + core::fen_error_text(root.error()));

    std::vector<ReviewPosition> positions;
    std::vector<core::Move> moves;
    positions.reserve(game.moves.size() + 1);
    positions.push_back(
        ReviewPosition{root->pieces, core::write_fen(root->pieces, root->side_to_move), root->side_to_move});
    for (std::size_t i = 0; i < game.moves.size(); ++i) {
        const ReviewPosition& p = positions.back();
        auto m = core::parse_uci_move(p.pieces, p.side, game.moves[i]);
        if (!m) return std::unexpected(fmt::format("Nước {}: {} không hợp lệ.", i + 1, game.moves[i]));
        ReviewPosition next;
        next.pieces = core::with_move_applied(p.pieces, *m);
        next.side = core::opponent(p.side);
        next.fen = core::write_fen(next.pieces, next.side);
        moves.push_back(*m);
        positions.push_back(std::move(next));
    }

    Reviewer reviewer(game, lookup, cancel, std::move(positions));
    ReviewResult result;
    for (std::size_t i = 0; i < game.moves.size(); ++i) {
        // Checked here as well as in eval, because tree and book moves reach no evaluation and a
        // long run of them could not be stopped otherwise.
        if (reviewer.cancelled()) return std::unexpected(std::string(REVIEW_CANCELLED));
        const ReviewPosition& before = reviewer.positions()[i];
        const std::string& played = game.moves[i];
        SideReview& side = result.sides[static_cast<std::size_t>(before.side)];

        MoveReview mr;
        mr.ply = static_cast<std::uint32_t>(i + 1);
        mr.mover = before.side;
        mr.played = played;
        const std::vector<std::string> tree = tree_moves(trees, before.fen);
        const std::vector<BookCandidate> book = book_candidates(books, before.fen);
        // Filled in whichever route the move takes, so a tree move or a graded flag-0 move still
        // carries its book rank.
        const BookCandidate* match = nullptr;
        for (std::size_t r = 0; r < book.size(); ++r)
            if (book[r].move == played) {
                match = &book[r];
                mr.book = BookStatus{book[r], static_cast<std::uint32_t>(r + 1),
                                     static_cast<std::uint32_t>(book.size())};
                break;
            }

        if (std::find(tree.begin(), tree.end(), played) != tree.end()) {
            mr.status = MoveStatus::Tree;
            ++side.tree_moves;
        } else if (match && match->endorsed) {
            mr.status = MoveStatus::Book;
            ++side.book_moves;
        } else {
            mr.status = MoveStatus::Graded;
            auto e1 = reviewer.eval(i);
            if (!e1) return std::unexpected(e1.error());
            auto e2 = reviewer.eval(i + 1);
            if (!e2) return std::unexpected(e2.error());
            const ReviewEval& before_eval = **e1;
            const ReviewEval& after_eval = **e2;

            const double p1 = review_winning_chance(review_scaled_score(before_eval.score_kind, before_eval.score));
            // The later evaluation belongs to the opponent, hence 100 minus it. With +100 before
            // and +200 for the opponent after, the chances are 52.7 and 44.5; the loss of 8.2
            // gives accuracy 69 and class 4.
            const double p2 = 100.0 -
                              review_winning_chance(review_scaled_score(after_eval.score_kind, after_eval.score));
            std::uint32_t accuracy = review_accuracy_from_loss(std::max(0.0, p1 - p2));
            // Winning chances hardly differ at the extremes: giving up mate in 1 for a score of
            // 5001 would still rate 99, where the decisive table gives 35.
            if (auto decisive = review_decisive_accuracy(before_eval, after_eval)) accuracy = *decisive;
            std::uint8_t klass = review_class_from_accuracy(accuracy);
            // Only an already good move can become a sacrifice, and only if the opponent does not
            // stand better afterwards.
            if ((klass == 1 || klass == 2) && after_eval.score <= 0 && sacrifice(before, moves[i])) klass = 0;
            // The engine's own choice gets full accuracy whatever the two evaluations say, but
            // keeps class 0 if it was a sacrifice. This comes before the alternatives, so such a
            // move never gets any.
            if (before_eval.bestmove && *before_eval.bestmove == played) {
                accuracy = 100;
                if (klass != 0) klass = 1;
            }
            if (klass >= 4) mr.alternatives = alternatives(played, tree, book, before_eval);
            mr.accuracy = accuracy;
            mr.klass = klass;
            ++side.classes[klass];
            ++side.graded_moves;
            side.accuracies.push_back(accuracy);
        }
        result.moves.push_back(std::move(mr));
    }

    for (SideReview& s : result.sides) s.accuracy = review_accuracy_figure(s.accuracies);
    const auto& evals = reviewer.evals();
    result.curve.resize(evals.size());
    for (std::size_t k = 0; k < evals.size(); ++k) {
        // Positions that no graded move touched were never evaluated and leave a gap in the curve.
        if (!evals[k]) continue;
        // Stretches the chance from 0..1 to -1..1: even is 0 and a score of 1000 is about 0.5.
        // With Black to move the sign is turned to give Red's view.
        const double a = 2.0 * logistic(review_scaled_score(evals[k]->score_kind, evals[k]->score)) - 1.0;
        result.curve[k] = reviewer.positions()[k].side == Side::Black ? -a : a;
    }
    return result;
}

}  // namespace velqa::engine
