// Readers of the text formats people exchange. PGN: many games per file, tag pairs,
// movetext with comments, variations (at most 512 open), NAGs and a result token; the
// moves are kept as written (ICCS h2-e2 becomes h2e2), not checked against the position.
#pragma once

#include "velqa-formats/revision.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

inline constexpr std::size_t kPgnMaxOpenVariations = 512;

// One result per game, in file order. UTF-16 after a mark, else UTF-8, else strict
// GB18030 (then every record gets "pgn.encoding" = "gb18030").
std::vector<std::expected<record::CanonicalRecord, std::string>> parse_pgn(std::string_view bytes);
// The earlier revision keeps a FEN tag's value as written and reads on past a result token
// (a later one replaces the result); no "pgn.trailing_text".
std::vector<std::expected<record::CanonicalRecord, std::string>> parse_pgn(std::string_view bytes,
                                                                           ReaderRevision revision);

}  // namespace velqa::formats
