// The rules' two-field FEN (board, then "w" or "b"): reading, writing, the
// normal form used as a lookup key, and the one-General-per-side check.
// Pieces read from FEN are numbered in reading order (row 0 left to right,
// then row 1, ...), which is not the numbering of initial_position_pieces.
// Error names are English and quoted verbatim in messages ("FEN: BadChar('x')").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velqa-core/rules.hpp"

namespace velqa::core {

enum class FenErrorKind : std::uint8_t { BadRankCount, BadRowWidth, BadChar, MissingSideToMove };

struct FenError {
    FenErrorKind kind = FenErrorKind::BadRankCount;
    char32_t character = 0;  // the offending character of BadChar, as written

    friend bool operator==(const FenError&, const FenError&) = default;
};

// "BadRankCount", "BadRowWidth", "MissingSideToMove", or BadChar('x') with the
// escapes of a quoted character literal.
std::string fen_error_text(const FenError& error);

// Further fields after the side are read over. The first failing test decides:
// side field, then the row count, then rows in order.
std::expected<Position, FenError> parse_fen_position(std::string_view text);

// Board field, a space and "w" or "b"; nothing else. Only the first piece on a square is written.
std::string write_fen(std::span<const Piece> pieces, Side side_to_move);

// Read and written again; failure is "FEN: " followed by the error text.
std::expected<std::string, std::string> normalize_fen(std::string_view text);

// The list stored under the normal form of `fen` in an ordered map keyed by normal-form FEN,
// or an empty list (also when `fen` does not read).
template <class Map>
typename Map::mapped_type lookup_by_fen_key(const Map& map, std::string_view fen) {
    auto key = normalize_fen(fen);
    if (!key) return {};
    auto it = map.find(*key);
    if (it == map.end()) return {};
    return it->second;
}

// Succeeds when the FEN reads and each side has exactly one General.
std::expected<void, std::string> parse_fen_one_general_each(std::string_view text);

}  // namespace velqa::core
