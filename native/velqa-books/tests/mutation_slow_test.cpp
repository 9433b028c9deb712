// Damaged book files: the reader gives messages only, in bounded time, and what it accepts
// stores and reads back equal.
#include <gtest/gtest.h>

#include <random>

#include "sqlite_fixtures.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace velqa::books {
namespace {

TEST(SqliteMutationSlow, DamagedFilesGiveMessages) {
    const std::string seeds = std::string(VELQA_SOURCE_DIR) + "/native/velqa-books/fuzz/seeds/";
    std::mt19937_64 rng(88);
    int opened = 0, refused = 0, rows = 0, walk_errors = 0;
    for (const char* name : {"obk.db", "deep.db"}) {
        const auto original = testing::read_bytes(seeds + name);
        ASSERT_FALSE(original.empty()) << name;
        for (int i = 0; i < 3000; ++i) {
            auto bytes = original;
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % bytes.size();
                switch (rng() % 5) {
                    case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    case 1: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                    case 2: bytes[at] = (rng() % 2) ? 0xFF : 0x00; break;
                    case 3: bytes.resize(std::max<std::size_t>(at, 1)); break;
                    default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                }
            }
            auto file = open_sqlite_file(bytes);
            if (!file) {
                ++refused;
                continue;
            }
            ++opened;
            auto tables = read_sqlite_schema(*file);
            if (!tables) {
                ++walk_errors;
                continue;
            }
            for (const auto& t : *tables) {
                const Cell source = CellText{column_names_json(t.columns)};
                auto ok = walk_table_rows(*file, t.root_page, [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
                    BookRow row = build_book_row(t.columns, id, std::move(v), source);
                    auto back = deserialize_book_row(book_row_text(row));
                    EXPECT_TRUE(back && *back == row);
                    ++rows;
                    return {};
                });
                if (!ok) ++walk_errors;
            }
        }
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(rows, 0);
    EXPECT_GT(walk_errors, 0);
}

}  // namespace
}  // namespace velqa::books
