// The adapters that turn what a binary hash book stores for a position into move candidates:
// DAT (the position, else its left-right mirror), Intella (two board orientations, known or
// detected from the start position), BitStronger (every row; the first eight offered) and
// XOB (positions, not moves: the position reached by each legal move is looked up).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velqa-books/hash_book.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::books {

SqlResult<BookProbe> probe_hash_book(const HashBook& book, std::string_view fen);
SqlResult<IntellaOrientation> detect_intella_orientation(const HashBook& book);

BookCandidate make_hash_candidate(std::string_view fen, ByteView book_bytes, std::uint64_t record_offset,
                                  std::size_t record_size, std::string key, std::string transform,
                                  std::optional<std::string> uci, std::optional<std::int64_t> score,
                                  std::optional<std::uint16_t> weight);

// The FEN (board and side) after a coordinate move, checked by the rules.
SqlResult<std::string> apply_uci_to_fen(std::string_view fen, std::string_view uci);
SqlResult<std::string> apply_uci_to_position(core::Position position, std::string_view uci);

inline constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

}  // namespace velqa::books
