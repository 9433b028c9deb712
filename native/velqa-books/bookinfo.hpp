// Bookinfo files: lists of whole games (a title in GBK, a result byte, mailbox moves) kept as
// a book source. They carry no position key: games replay from a start position the caller
// gives. A format error fails the whole parse; an undecodable title or move only adds a
// diagnostic to its game. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velqa-base/json.hpp"
#include "velqa-books/sqlite_file.hpp"
#include "velqa-record/record.hpp"

namespace velqa::books {

struct BookInfoGame {
    std::string title;
    std::string title_raw;  // the title bytes in lower-case hex
    std::uint8_t result_raw = 0;
    std::optional<std::string> start_fen;
    std::vector<std::string> moves;  // the moves that decoded
    std::vector<base::Json> move_rows;
    std::vector<std::string> diagnostics;
    std::string offset;  // decimal offset of the record
    friend bool operator==(const BookInfoGame&, const BookInfoGame&) = default;
};

SqlResult<std::vector<BookInfoGame>> parse_bookinfo_games(ByteView bytes, const std::optional<std::string>& start_fen);
base::Json bookinfo_game_to_json(const BookInfoGame& game);
base::Json bookinfo_games_to_json(std::span<const BookInfoGame> games);
// A JSON array of game objects as bookinfo_games_to_json writes them.
SqlResult<std::vector<BookInfoGame>> deserialize_bookinfo_game(std::string_view text);

record::CanonicalRecord new_bookinfo_record(record::RecordNode root, std::string start_fen, record::RecordMeta meta);

}  // namespace velqa::books
