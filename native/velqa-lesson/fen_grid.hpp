// The small board reader of lesson content: a FEN read into a 10 x 9 grid of piece letters
// with the side to move, written back, a move replayed by relocating one piece, and whether
// a square holds a piece. It knows nothing of how pieces move, of check or of piece counts:
// a lesson may show any arrangement. Failures are "E_FEN" and "E_EDGE" errors.
//
// Squares are a file "a".."i" (the first cell of each FEN row is file a) and a rank
// "0".."9"; rank r is FEN row 9 - r. Moves are two squares, origin first.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velqa-lesson/lesson_error.hpp"

namespace velqa::lesson {

struct FenGrid {
    // cells[row * 9 + file]: 0 for empty, else the letter as written ("rnbakcpRNBAKCP").
    std::array<char, 90> cells{};
    char side = 'w';  // 'w' (Red, upper case) or 'b'

    char at(int row, int file) const { return cells[std::size_t(row * 9 + file)]; }
    friend bool operator==(const FenGrid&, const FenGrid&) = default;
};

std::expected<FenGrid, LessonBundleError> parse_fen_grid(std::string_view fen);

// The board field: runs of empty cells as one count ("2", never "11"), rows joined by "/".
std::string fen_grid_board_text(const FenGrid& grid);

// The first two whitespace-separated fields joined by one space; empty with fewer than two.
std::string fen_position_key(std::string_view fen);

// The board after the move, one space and the side to move next. The move must have the
// move form (is_uci_move_text); only the origin's piece and its colour are checked.
std::expected<std::string, LessonBundleError> apply_uci_to_fen(std::string_view fen, std::string_view uci);

// Whether a piece stands on the square (which must have the square form).
std::expected<bool, LessonBundleError> piece_at_square(std::string_view fen, std::string_view square);

// Exactly four bytes: file "a".."i", rank "0".."9", file, rank (lower case only).
bool is_uci_move_text(std::string_view text);
// Exactly two bytes: file "a".."i", rank "0".."9".
bool is_square_text(std::string_view text);

// Cell index of a square in the square form.
inline std::size_t square_cell(std::string_view square) {
    return std::size_t(('9' - square[1]) * 9 + (square[0] - 'a'));
}

}  // namespace velqa::lesson
