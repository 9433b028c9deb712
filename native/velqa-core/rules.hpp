// Xiangqi rules on a piece list: pieces, positions, move generation, the
// own-General test and applying moves.
//
// A position is a short list of pieces scanned from the front, never a board
// array. "The piece on a square" is always the first piece in list order
// standing there, so the order of the list is behaviour: callers that compare
// positions compare placements (side, kind, file, rank), not ids. None of
// these functions fails; lists that break the usual invariants (distinct ids,
// one piece per square, one General per side) still give deterministic
// results. The engine has its own board; here the checks are cheap enough for an import
// to check every move (a table of the squares, which answers as the scan of the list).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velqa::core {

// Files 0-8 (a-i), ranks 0-9 counted from Black's back rank.
inline constexpr int kFiles = 9;
inline constexpr int kRanks = 10;

enum class Side : std::uint8_t { Red = 0, Black = 1 };

// The order is fixed: FEN letters "kabnrcp", notation letters "KAEHRCP".
enum class PieceKind : std::uint8_t {
    General = 0,
    Advisor = 1,
    Elephant = 2,
    Horse = 3,
    Rook = 4,
    Cannon = 5,
    Soldier = 6,
};

inline constexpr int kPieceKinds = 7;

constexpr Side opponent(Side s) noexcept { return s == Side::Red ? Side::Black : Side::Red; }

// 5 bytes; id is the piece's identity for the whole game.
struct Piece {
    Side side = Side::Red;
    PieceKind kind = PieceKind::General;
    std::uint8_t id = 0;
    std::uint8_t file = 0;
    std::uint8_t rank = 0;

    friend bool operator==(const Piece&, const Piece&) = default;
};

// The origin is not stored: it is the current square of the piece with that id.
struct Move {
    std::uint8_t to_file = 0;
    std::uint8_t to_rank = 0;
    std::uint8_t piece_id = 0;

    friend bool operator==(const Move&, const Move&) = default;
};

// A destination square.
struct Square {
    std::uint8_t file = 0;
    std::uint8_t rank = 0;

    friend bool operator==(const Square&, const Square&) = default;
};

struct Position {
    std::vector<Piece> pieces;  // creation order
    Side side_to_move = Side::Red;

    friend bool operator==(const Position&, const Position&) = default;
};

// The 32 pieces of the start position: Black ids 0-15, Red ids 16-31. Red moves first.
std::vector<Piece> initial_position_pieces();

// First piece in list order on the square, or nullptr.
const Piece* piece_on(std::span<const Piece> pieces, int file, int rank) noexcept;

// Destinations by the movement rules alone, in generation order.
std::vector<Square> pseudo_legal_destinations(std::span<const Piece> pieces, const Piece& piece);

// True when the first General of `side` exists and no enemy piece can reach its square.
bool general_safe(std::span<const Piece> pieces, Side side);

// Pseudo-legal destinations that leave the mover's General safe, same order.
std::vector<Square> legal_destinations(std::span<const Piece> pieces, const Piece& piece);

bool is_legal_move(std::span<const Piece> pieces, const Piece& piece, int to_file, int to_rank);

// Every legal move of `side`: pieces in list order, destinations in generation order.
std::vector<Move> legal_moves(std::span<const Piece> pieces, Side side);

// Look-ahead form: removes every other piece on the destination, moves every piece with the id.
std::vector<Piece> apply_move_to_copy(std::span<const Piece> pieces, std::uint8_t piece_id, int to_file, int to_rank);

// Played form: removes the first other piece on the destination, then moves the first piece
// with the id (the capture happens even when the id is absent).
void apply_move_in_place(std::vector<Piece>& pieces, const Move& move);

// apply_move_in_place on a copy.
std::vector<Piece> with_move_applied(std::span<const Piece> pieces, const Move& move);

}  // namespace velqa::core
