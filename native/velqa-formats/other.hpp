// Readers of the small move-list formats. TXT: an optional "position=" line of 64 digits
// (two per piece in a fixed piece order, "99" for a piece off the board) and moves as
// groups of four digits (file 0-8, row 0-9 from Black's side), split across lines at will.
#pragma once

#include "velqa-formats/provenance.hpp"
#include "velqa-formats/revision.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

inline constexpr std::string_view kTxtPieceOrder = "RNBAKABNRCCPPPPP";

// CCM (7-byte coordinate groups), CHE (white-space separated numbers) and MXQ
// (length-prefixed strings with a "Moves" section): one line of moves, with the raw parts
// kept as provenance. `family` is the lower-cased extension; `encoding` serves MXQ only.
// A CHE file whose groups fail or play an illegal move in the format's own layout is read
// again in the layout common programs write (rows 1-10 from Red's side, columns 1-9 from
// file a), and that reading is kept when its moves are legal. Where a CHE file's ply column
// (group offset 8) orders its groups as a tree in pre-order, as reviews with variations are
// written, the groups form that tree; otherwise one line.
std::expected<record::CanonicalRecord, std::string> parse_notation_family_record(std::string_view bytes,
                                                                                 std::string_view family,
                                                                                 SourceTextEncoding encoding);
// The earlier revision keeps no provenance, reads CHE in the format's own layout only and
// decodes MXQ fields as strict GB18030 (Invalid GB18030 otherwise); `encoding` counts only
// for the current one.
std::expected<record::CanonicalRecord, std::string> parse_notation_family_revision(std::string_view bytes,
                                                                                   std::string_view family,
                                                                                   SourceTextEncoding encoding,
                                                                                   ReaderRevision revision);
// A CHE coordinate: greatest minus the token's 8-bit number, or "CHE coordinate".
std::expected<unsigned, std::string> read_che_coordinate(const std::vector<std::string>& tokens, std::size_t index,
                                                         unsigned greatest);

// DhtmlXQ tags anywhere in a text (web page, forum post, text file): metadata, a set-up
// position, the main line, variations ("move_a_b_c", resolved as the lines they hang on
// appear) and comments. One record or the file's error text.
std::expected<record::CanonicalRecord, std::string> parse_dhtmlxq_record(std::string_view bytes);

// One record with a single line of moves, or the file's error text.
std::expected<record::CanonicalRecord, std::string> parse_txt_record(std::string_view bytes);
// Both characters digits, the first below 9, and the square they name holds a Black piece.
bool txt_first_move_is_black(std::string_view cells, char file, char row);

}  // namespace velqa::formats
