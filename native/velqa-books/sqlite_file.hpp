// A read-only reader of SQLite 3 database files, enough for book databases: the header,
// table b-trees walked in rowid order, leaf cells with overflow chains and the record
// format. No database engine is linked.
//
// A SqliteFile views the caller's bytes and copies nothing: they must stay alive and
// unchanged while it is used. Walks are bounded on any input: 65 levels, each page entered
// at most once, overflow chains at most page_count pages, a payload reserved only after its
// size is checked against the file. Errors are short English messages (they are stored in
// book diagnostics). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velqa::books {

using ByteView = std::span<const std::uint8_t>;
template <class T>
using SqlResult = std::expected<T, std::string>;

// One record field. Integers travel as their decimal text ("-5", "0").
struct CellNull {
    friend bool operator==(const CellNull&, const CellNull&) = default;
};
struct CellInteger {
    std::string text;
    friend bool operator==(const CellInteger&, const CellInteger&) = default;
};
struct CellReal {
    double value = 0;
    friend bool operator==(const CellReal& a, const CellReal& b) {
        return a.value == b.value || (a.value != a.value && b.value != b.value);
    }
};
struct CellText {
    std::string text;
    friend bool operator==(const CellText&, const CellText&) = default;
};
struct CellBlob {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const CellBlob&, const CellBlob&) = default;
};
using Cell = std::variant<CellNull, CellInteger, CellReal, CellText, CellBlob>;

struct SqliteFile {
    ByteView bytes;
    std::uint64_t length = 0;
    std::uint32_t page_size = 0;
    std::uint32_t usable_size = 0;
    std::uint64_t page_count = 0;  // whole pages; a partial last page is not addressable
};

struct Varint {
    std::uint64_t value = 0;
    std::size_t length = 0;
};

// Called with each row in ascending rowid order; an error text stops the walk.
using RowHandler = std::function<SqlResult<void>(std::int64_t rowid, std::vector<Cell> values)>;

SqlResult<SqliteFile> open_sqlite_file(ByteView bytes);
SqlResult<void> walk_table_rows(const SqliteFile& file, std::uint32_t root_page, const RowHandler& handler);

struct LeafCell {
    std::int64_t rowid = 0;
    std::vector<Cell> values;
};
SqlResult<LeafCell> read_table_leaf_cell(const SqliteFile& file, std::uint64_t page, std::size_t offset);
SqlResult<std::vector<Cell>> decode_sqlite_record(ByteView payload);
SqlResult<Varint> read_sqlite_varint(ByteView bytes, std::size_t position);
SqlResult<std::uint16_t> read_be_u16(ByteView bytes, std::size_t position);
SqlResult<std::uint32_t> read_be_u32(ByteView bytes, std::size_t position);

}  // namespace velqa::books
