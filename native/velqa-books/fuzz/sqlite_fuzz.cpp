// libFuzzer target: a whole book file through the SQLite reader, the schema and every table's
// rows as book rows; each stored row must read back equal. Seeds: fuzz/seeds/*.db.
#include <cstdlib>

#include "velqa-books/sqlite_file.hpp"
#include "velqa-books/sqlite_rows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::books;
    auto file = open_sqlite_file(ByteView(data, size));
    if (!file) return 0;
    auto tables = read_sqlite_schema(*file);
    if (!tables) return 0;
    for (const auto& t : *tables) {
        const Cell source = CellText{column_names_json(t.columns)};
        (void)walk_table_rows(*file, t.root_page, [&](std::int64_t id, std::vector<Cell> values) -> SqlResult<void> {
            BookRow row = build_book_row(t.columns, id, std::move(values), source);
            auto back = deserialize_book_row(book_row_text(row));
            if (!back || *back != row) std::abort();
            return {};
        });
    }
    return 0;
}
