// The game review chain: grades a finished game move by move. Moves from the
// user's opening trees or endorsed by the opening books pass as they are;
// every other move is graded by the engine's evaluations before and after it
// (winning chances, an accuracy 1..100 and a class 0..6), with a sacrifice
// test, and weak moves get up to three alternatives. It also gives the
// advantage curve of the game and one accuracy figure per side.
//
// The chain never talks to the engine: evaluations come from the caller's
// lookup, and a missing one ends the run with the lookup's error text (the
// caller asks the engine for that position and runs the chain again). A run
// is a pure function of its inputs and the answers of the callables, which
// are called synchronously on the caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"
#include "velqa-engine/driver_uci.hpp"

namespace velqa::engine {

struct ReviewGame {
    std::string root_fen;
    std::vector<std::string> moves;  // 4-character coordinate moves
    bool from_start = false;         // handed to the lookup unchanged
};

inline constexpr std::uint32_t REVIEW_SCORE_CP = 0;
inline constexpr std::uint32_t REVIEW_SCORE_MATE = 1;

// One evaluation, from the side to move; a mate distance is positive when the
// side to move mates, 0 when it is mated now.
struct ReviewEval {
    std::vector<PvLine> lines;
    std::optional<std::string> bestmove;
    std::uint32_t score_kind = REVIEW_SCORE_CP;
    std::int32_t score = 0;
};

// (root FEN, the first k moves, k, from_start) -> the evaluation after k moves.
using ReviewEvalLookup = std::function<std::expected<ReviewEval, std::string>(
    const std::string& root_fen, std::span<const std::string> moves, std::size_t k, bool from_start)>;
// True when the review must stop; may read a flag set from another thread.
using ReviewCancelCheck = std::function<bool()>;

// The user's opening trees, keyed by normal-form FEN; entries with a non-zero
// flag are left out.
struct OpeningTreeEntry {
    std::string move;
    std::uint8_t flag = 0;
};
using OpeningTreeIndex = std::map<std::string, std::vector<OpeningTreeEntry>>;

// The books as the caller reaches them: the library's opening book (moves
// with a score and a flag byte, best first) and the enabled book sources.
struct OpeningBookMove {
    std::string move;
    std::int32_t score = 0;
    std::uint8_t flag = 0;
};
using OpeningBookLookup =
    std::function<std::expected<std::vector<OpeningBookMove>, std::string>(const std::string& fen)>;

enum class BookFamily : std::uint8_t { Xqb, Obk, Other };

struct BookSourceRow {
    std::string move;
    // An integer column by name, compared without regard to ASCII case.
    std::function<std::optional<std::int64_t>(std::string_view column)> integer;
};

struct ReviewBookSource {
    BookFamily family = BookFamily::Other;
    std::function<std::optional<std::vector<BookSourceRow>>(const std::string& fen)> probe;
};

struct ReviewBookContext {
    OpeningBookLookup opening_book;  // empty when the library has none
    std::vector<ReviewBookSource> sources;
};

struct BookCounts {
    std::int64_t wins = 0, draws = 0, losses = 0;
    friend bool operator==(const BookCounts&, const BookCounts&) = default;
};

// One per distinct move text of a position.
struct BookCandidate {
    std::string move;
    bool from_opening_book = false;
    BookFamily family = BookFamily::Other;   // of a book source
    std::optional<BookCounts> counts;        // book sources with all three counts
    std::optional<std::int32_t> score;       // opening book
    std::optional<std::int32_t> below_best;  // opening book: best score - this one, at least 0
    std::uint8_t flag = 0;                   // opening book
    bool endorsed = true;                    // false for an opening-book move with flag 0
};

struct BookStatus {
    BookCandidate candidate;
    std::uint32_t rank = 0;   // 1-based among the candidates
    std::uint32_t count = 0;  // number of candidates
};

enum class AltScoreKind : std::uint8_t { Cp = 0, Mate = 1, None = 2 };
enum class AltSource : std::uint8_t { Tree = 0, Book = 1, Engine = 2 };

struct Alternative {
    std::string move;
    AltScoreKind score_kind = AltScoreKind::None;
    std::int32_t value = 0;
    AltSource source = AltSource::Engine;
    friend bool operator==(const Alternative&, const Alternative&) = default;
};

enum class MoveStatus : std::uint8_t { Tree = 0, Book = 1, Graded = 2 };

// Class 0 is a sacrifice, 1 the best, 6 the worst.
inline constexpr std::size_t REVIEW_CLASSES = 7;

struct MoveReview {
    std::uint32_t ply = 0;  // move i is ply i + 1
    core::Side mover = core::Side::Red;
    std::string played;
    std::optional<BookStatus> book;
    MoveStatus status = MoveStatus::Graded;
    std::optional<std::uint32_t> accuracy;  // graded moves
    std::optional<std::uint8_t> klass;      // graded moves
    std::vector<Alternative> alternatives;  // classes 4-6, at most 3
};

struct SideReview {
    std::uint32_t tree_moves = 0;
    std::uint32_t book_moves = 0;
    std::uint32_t graded_moves = 0;
    std::array<std::uint32_t, REVIEW_CLASSES> classes{};
    std::vector<std::uint32_t> accuracies;
    double accuracy = 0;  // harmonic mean, 2 decimals; 0 without graded moves
};

struct ReviewResult {
    std::vector<MoveReview> moves;
    std::array<SideReview, 2> sides;           // indexed by core::Side
    std::vector<std::optional<double>> curve;  // positions 0..n, Red's view, -1..1
};

inline constexpr std::string_view REVIEW_CANCELLED = "Đã hủy phân tích.";

// Errors: "FEN: <error>", "Nước <n>: <move> không hợp lệ.", "Đã hủy phân tích."
// or the lookup's own text; no partial result.
std::expected<ReviewResult, std::string> run_review_chain(const ReviewGame& game, const OpeningTreeIndex& trees,
                                                          const ReviewBookContext& books,
                                                          const ReviewEvalLookup& lookup,
                                                          const ReviewCancelCheck& cancel);

// The pieces of the grading, exposed for tests.
double review_scaled_score(std::uint32_t score_kind, std::int32_t score);
double review_winning_chance(double scaled);
std::uint32_t review_accuracy_from_loss(double loss);
std::uint8_t review_class_from_accuracy(std::uint32_t accuracy);
// The accuracy of a move between two decisive evaluations (both beyond 5000
// in size), or none; the after-evaluation is turned to the mover's view first.
std::optional<std::uint32_t> review_decisive_accuracy(const ReviewEval& before, const ReviewEval& after);
double review_accuracy_figure(std::span<const std::uint32_t> accuracies);
// Sacrifice test value of a piece where it stands; the General has none.
std::int32_t review_piece_value(const core::Piece& piece);
// What `side` can win by capturing on the square, the value `stake` standing there.
std::int32_t exchange_on_square(std::span<const core::Piece> pieces, core::Side side, core::Square square, int depth,
                                std::int32_t stake);

}  // namespace velqa::engine
