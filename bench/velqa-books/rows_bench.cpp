// A million-row table shaped like an OBK book, made once by sqlite3 into the build tree, read
// from memory and walked into book rows (the import's path before the rows are stored).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "velqa-books/sqlite_file.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace {

using namespace velqa::books;
namespace fs = std::filesystem;

// Creates a large SQLite book through the command-line tool, keeps it on disk for later runs, and
// loads it into memory once per process. The benchmark then opens those bytes, reads the schema
// and turns each table row into a book row, all inside the timing. The rows are counted and
// dropped, not collected.
const std::vector<std::uint8_t>& book_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        const fs::path db = fs::path(VELQA_BINARY_DIR) / "bench-obk-1m.db";
        // An existing file is used as it is, so a change to the SQL below takes effect only after
        // the old database is deleted.
        if (!fs::exists(db)) {
            const fs::path tmp = db.string() + ".part";
            fs::remove(tmp);
            // The SQL stands in double quotes for the shell, so its own strings use single quotes.
            // Only every tenth row has a memo; the others hold NULL.
            const std::string cmd =
                "sqlite3 '" + tmp.string() +
                "' \"CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin "
                "INTEGER,"
                " vdraw INTEGER, vlost INTEGER, vvalid INTEGER, vmemo TEXT, vindex INTEGER);"
                " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
                " INSERT INTO bhobk SELECT NULL, (i * 2654435761) % 9223372036854775807, i % 8100, i % 300 - 150,"
                " i % 17, i % 5, i % 11, 1, CASE WHEN i % 10 = 0 THEN 'ghi chú' END, i % 7 FROM n;\"";
            // A failed command stops the program before the rename, so a partial table does not
            // get the final name.
            if (std::system(cmd.c_str()) != 0) std::abort();
            fs::rename(tmp, db);
        }
        std::ifstream in(db, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_WalkOneMillionBookRows(benchmark::State& state) {
    const auto& bytes = book_bytes();
    for (auto _ : state) {
        auto file = open_sqlite_file(bytes);
        auto tables = read_sqlite_schema(*file);
        // The database holds a single table, so the first entry is the one to walk.
        const SqliteTable& t = tables->front();
        const Cell source = CellText{column_names_json(t.columns)};
        std::size_t rows = 0;
        auto ok = walk_table_rows(*file, t.root_page, [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
            BookRow row = build_book_row(t.columns, id, std::move(v), source);
            benchmark::DoNotOptimize(row);
            ++rows;
            return {};
        });
        // The count also catches a walk that ends early without an error.
        if (!ok || rows != 1000000) state.SkipWithError("walk failed");
        state.counters["rows"] = static_cast<double>(rows);
    }
}
BENCHMARK(BM_WalkOneMillionBookRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
