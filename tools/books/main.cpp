// books: a developer probe for opening-book files.
//   books tables FILE         the tables of a SQLite book: name, root page, columns (* marks the rowid alias)
//   books rows FILE TABLE     one line per row: the rowid, then the row as the library stores it
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velqa-books/sqlite_file.hpp"
#include "velqa-books/sqlite_rows.hpp"

using namespace velqa::books;

namespace {

int usage() {
    std::fputs("cách dùng: books tables FILE | books rows FILE TABLE\n", stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "[books] lỗi: không đọc được sách: %s\n", message.c_str());
    return 1;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if ((cmd == "tables" && argc != 3) || (cmd == "rows" && argc != 4) || (cmd != "tables" && cmd != "rows"))
        return usage();
    std::vector<std::uint8_t> bytes;
    if (!read_file(argv[2], bytes)) {
        std::fprintf(stderr, "[books] lỗi: không mở được tệp %s\n", argv[2]);
        return 1;
    }
    auto file = open_sqlite_file(bytes);
    if (!file) return fail(file.error());
    auto tables = read_sqlite_schema(*file);
    if (!tables) return fail(tables.error());
    if (cmd == "tables") {
        for (const auto& t : *tables) {
            std::string cols;
            for (const auto& c : t.columns) cols += (cols.empty() ? "" : ", ") + c.name + (c.integer_primary_key ? "*" : "");
            fmt::print("{} root {} columns {}\n", t.name, t.root_page, t.columns.empty() ? "(không hỗ trợ)" : cols);
        }
        return 0;
    }
    for (const auto& t : *tables) {
        if (t.name != argv[3]) continue;
        if (t.columns.empty()) return fail("bảng " + t.name + " không có cột đọc được");
        const Cell source = CellText{column_names_json(t.columns)};
        auto ok = walk_table_rows(*file, t.root_page, [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
            fmt::print("{} {}\n", id, book_row_text(build_book_row(t.columns, id, std::move(v), source)));
            return {};
        });
        if (!ok) return fail(ok.error());
        return 0;
    }
    std::fprintf(stderr, "[books] lỗi: không có bảng %s\n", argv[3]);
    return 1;
}
