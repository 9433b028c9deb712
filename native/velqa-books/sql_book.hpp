// OBK and XQB books: SQLite files mapping a position key to candidate moves. Which table a
// file must have, the key of a position for each family, how a stored move becomes a
// coordinate move of the asked position, the candidates of the rows stored under one key,
// and the inspection object of one stored row. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-books/hash_book.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace velqa::books {

SqlResult<SqliteTable> select_sql_book_table(BookKind kind, const SqliteFile& file,
                                             const std::vector<SqliteTable>& tables);
using TextPairs = std::vector<std::pair<std::string, std::string>>;
SqlResult<TextPairs> read_xqb_information(const SqliteFile& file, const std::vector<SqliteTable>& tables);
SqlResult<void> check_xqb_information(const TextPairs& pairs);

SqlResult<std::uint64_t> sql_key_to_u64(const Cell& cell);
SqlResult<std::int64_t> obk_integer_column(const BookRow& row, std::size_t position, std::string_view name);

std::uint64_t obk_position_key(const HashBoard& board);
struct XqbKey {
    std::vector<std::uint8_t> bytes;
    bool mirrored = false;
};
XqbKey xqb_position_key(const HashBoard& board);
SqlResult<std::string> decode_xqb_move(std::int64_t move, bool black_to_move, bool mirrored);

SqlResult<BookProbe> probe_sql_rows(BookKind kind, const std::vector<BookRow>& rows, std::string_view fen);
base::Json decode_sql_book_row(const BookRow& row, BookKind kind);

}  // namespace velqa::books
