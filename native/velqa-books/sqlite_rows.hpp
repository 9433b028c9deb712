// Tables of a SQLite book file and their rows by column name: the schema read from page 1
// with our own CREATE TABLE parser (which also finds the rowid alias, stored as NULL in the
// records), the ordering of cells, and BookRow, one row as a sorted map from column name to
// cell with its JSON form as the library stores it. Pure; any thread.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-base/json.hpp"
#include "velqa-books/sqlite_file.hpp"

namespace velqa::books {

struct SqliteColumn {
    std::string name;
    bool integer_primary_key = false;  // the rowid alias
    friend bool operator==(const SqliteColumn&, const SqliteColumn&) = default;
};

struct SqliteTable {
    std::string name;
    std::vector<SqliteColumn> columns;  // empty when the CREATE TABLE text did not parse
    std::uint32_t root_page = 0;
    friend bool operator==(const SqliteTable&, const SqliteTable&) = default;
};

SqlResult<std::vector<SqliteTable>> read_sqlite_schema(const SqliteFile& file);
SqlResult<std::vector<SqliteColumn>> parse_create_table(std::string_view sql);

struct SqlName {
    std::string name;
    std::string_view rest;
    bool quoted = false;
};
// The leading name of a trimmed column definition.
SqlName take_sql_name(std::string_view text);

// The names as a compact JSON array of strings.
std::string column_names_json(const std::vector<SqliteColumn>& columns);

// Null < numbers (integers exactly, else as doubles in IEEE total order) < text < blob.
std::strong_ordering compare_cells(const Cell& a, const Cell& b);

// One table row: column name -> cell, in byte order of the names, with "_source_columns".
using BookRow = std::map<std::string, Cell>;

BookRow build_book_row(const std::vector<SqliteColumn>& columns, std::int64_t row_id, std::vector<Cell> values,
                       const Cell& source_columns);
std::string book_row_text(const BookRow& row);
base::Json book_row_to_json(const BookRow& row);
base::Json cell_to_json(const Cell& cell);
// A stored row. A Real stored as null (not finite when written) reads back as NaN.
SqlResult<BookRow> deserialize_book_row(std::string_view text);

SqlResult<Cell> book_row_column(const BookRow& row, std::string_view name);
SqlResult<std::int64_t> sql_integer_column(const BookRow& row, std::string_view name);
std::optional<std::uint64_t> book_row_integer(const base::Json& raw, std::string_view name);

// Decimal texts of the book formats: an optional "+" (and "-" for the signed form), one or
// more digits, nothing else, within range.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// Stable sort by the cells of one column, equal cells by rowid.
void sort_rows_by_column(std::vector<std::pair<std::int64_t, BookRow>>& rows, std::string_view column);

}  // namespace velqa::books
