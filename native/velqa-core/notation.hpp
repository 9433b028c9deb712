// Moves as text: coordinate text (h2e2: file letter and rank digit counted
// from Red's back rank), WXF (C2=5) and Vietnamese descriptive text
// (Pháo 2 bình 5), and reading coordinate text back into a checked Move.
// Files are numbered from each player's right: Red 9 - file, Black file + 1.
// In every formatter the moving piece is the first piece with the move's id
// and the list is the position before the move.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-core/rules.hpp"

namespace velqa::core {

// The mover's side and kind on its file, most advanced first (list order on a tie):
// the order tandem pieces are named in.
std::vector<const Piece*> tandem_pieces(std::span<const Piece> pieces, const Piece& mover);

// The piece must be on the list (a caller error otherwise; gives empty text).
std::string format_move_uci(std::span<const Piece> pieces, const Move& move);

// Errors are Vietnamese texts quoting the input: "Nước không hợp lệ: ",
// "Không có quân đúng bên: ", "Nước trái luật: ". Upper case is not accepted.
std::expected<Move, std::string> parse_uci_move(std::span<const Piece> pieces, Side side, std::string_view text);

// The engine's coordinate text ("h2e2": file letter a-i, rank digit 0-9 from Red's back
// rank, origin then destination) as the board's move of the first piece on the origin,
// whatever its side; none for any other text or an empty origin. No legality check.
std::optional<Move> move_from_coordinates(std::string_view text, std::span<const Piece> pieces);

// The piece must be on the list (a caller error otherwise; gives empty text).
std::string format_move_wxf(std::span<const Piece> pieces, const Move& move);

// Empty text when the piece is not on the list.
std::string format_move_vietnamese(std::span<const Piece> pieces, const Move& move);

// Book-move tests: the first piece of `side` on the origin of a coordinate text,
// and whether its destination is pseudo-legal for `piece`. Texts must have 4 bytes.
std::optional<Piece> notation_find_piece_at(std::span<const Piece> pieces, Side side, std::string_view text);
bool uci_destination_reachable(std::span<const Piece> pieces, const Piece& piece, std::string_view text);

}  // namespace velqa::core
