// What the XQF, PGN and CCBridge writers share: the board of a start FEN, the family's
// result code, a node's comment with the personal note, the move-text check, the CCBridge
// move records and the tree signature that derived GUIDs hash. Pure functions; errors are
// short English texts the writers return unchanged.
#pragma once

#include "velqa-record/record.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

inline constexpr std::size_t kExportMaxDepth = 512;
inline constexpr std::string_view kExportTreeTooDeep = "Export tree too deep";
inline constexpr std::string_view kPersonalNoteLabel = "[Ghi chú cá nhân]";

// 90 cells row by row from Black's back rank, column 0 file a; '.' or a FEN piece letter.
using ExportBoard = std::array<char, 90>;

// Missing FEN / Bad FEN ranks / Bad FEN width / Bad FEN piece. Only the board field is read.
std::expected<ExportBoard, std::string> export_board_from_fen(std::string_view fen);

// The FEN's whitespace-separated field `index` (0 the board, 1 the side, 5 the move number);
// empty when the FEN has fewer fields.
std::string_view export_fen_field(std::string_view fen, std::size_t index);

// An optional "+" then decimal digits only, at most `max`; anything else is absent.
std::optional<std::uint32_t> parse_export_unsigned(std::string_view text, std::uint32_t max);
// The same in hexadecimal digits of either case.
std::optional<std::uint32_t> parse_export_hex(std::string_view text, std::uint32_t max);
// The value of a key read as an unsigned 8-bit number; absent when missing or malformed.
std::optional<std::uint8_t> export_u8_key(const record::TextMap& map, std::string_view key);

// 0 none, 1 Red won, 2 Black won, 3 draw, 4 the second draw code, 5+ kept from a file;
// `prefix` names the raw key ("xqf" reads "xqf.result_raw").
std::uint8_t export_result_code(const record::RecordMeta& meta, std::string_view prefix);

struct ExportSquares {
    unsigned from_file, from_rank, to_file, to_rank;  // rank 0 on Red's side
};
// Bad UCI in export: {move}
std::expected<ExportSquares, std::string> check_export_uci(std::string_view move_uci);

// The external comment, the personal note, or both joined by the label line; empty texts
// count as absent.
std::string export_comment_text(const record::RecordNode& node);

// UTF-16LE bytes of UTF-8 text; a malformed byte becomes U+FFFD.
std::string utf8_to_utf16le(std::string_view text);

// Appends the siblings' CCBridge move records and subtrees in pre-order.
std::expected<void, std::string> write_cbr_moves(std::string& out, const std::vector<record::RecordNode>& siblings,
                                                 std::size_t depth);

// Each child's move and its own signature, then ")": a root with the single move h2e2
// gives "h2e2))".
void move_tree_signature(const record::RecordNode& node, std::string& text);

// The UTF-8 length of the longest prefix of whole characters whose encoded size, by
// `units` per character, fits `limit`. One pass; the text is assumed valid UTF-8.
std::size_t utf8_prefix_fitting(std::string_view text, std::size_t limit,
                                std::size_t (*size_of)(std::string_view character));
// Length in bytes of the UTF-8 sequence starting at text[i] (1 for a stray byte).
std::size_t utf8_char_length(std::string_view text, std::size_t i);

}  // namespace velqa::formats
