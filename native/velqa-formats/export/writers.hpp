// Writers of the outside formats: XQF version 10 (one game), PGN text and CBL version 3
// libraries (any number). Each is pure, returns its first error text instead of partial
// bytes, and writes back the raw values its reader kept in source metadata, so a file read
// and written again keeps them.
#pragma once

#include "velqa-record/record.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

// Text cannot be encoded as GB18030
std::expected<std::string, std::string> encode_gb18030(std::string_view text);
// True when the FEN's second field is exactly "b".
bool fen_black_to_move(std::string_view fen);
std::expected<void, std::string> write_xqf_moves(std::string& out, const std::vector<record::RecordNode>& siblings,
                                                 std::size_t depth);
std::expected<std::string, std::string> export_xqf(const record::CanonicalRecord& record);

void write_pgn_tag(std::string& out, std::string_view name, std::string_view value);
std::string replace_byte_with_text(std::string_view text, char byte, std::string_view with);
std::expected<std::string, std::string> export_pgn(std::span<const record::CanonicalRecord> records);

// UTF-16LE at the start of the zero-filled field, cut at whole characters so that the
// text and a two-byte terminator fit.
void write_utf16_field(std::span<char> field, std::string_view text);
std::string hex_pairs(std::span<const std::uint8_t> bytes);
// The 16 bytes of a record GUID and its braced registry text.
using Guid = std::array<std::uint8_t, 16>;
Guid derived_guid(std::string_view text, std::uint64_t basis_xor_high, std::uint64_t basis_xor_low);
std::string guid_identity_text(const Guid& guid);
std::expected<std::string, std::string> export_cbl_library(std::span<const record::CanonicalRecord> records);

}  // namespace velqa::formats

namespace velqa::formats {

// The Vietnamese sentence for a writer's error text.
std::string export_error_user_text(std::string_view error);

}  // namespace velqa::formats
