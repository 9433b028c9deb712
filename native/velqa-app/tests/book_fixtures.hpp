// Books for the opening-book tests: libraries in files (reopened to check what was committed),
// OBK and XQB databases made by Debian's sqlite3, private book containers, and recorded games.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "velqa-books/hash_book.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-books/tests/book_writers.hpp"
#include "velqa-books/tests/sqlite_fixtures.hpp"
#include "velqa-tsb/book.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/position_key.hpp"
#include "velqa-tsb/tests/grec_test_writer.hpp"
#include "velqa-tsb/tests/v1_test_writer.hpp"

namespace velqa::app::testing {

namespace fs = std::filesystem;
using books::testing::have_sqlite3;
using books::testing::make_db;
using books::testing::read_bytes;
using books::testing::run;
using books::testing::shell_quote;
using books::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Builds the inputs of the opening-book tests: a library in a temporary file, OBK databases and
// private book containers. The OBK helpers turn readable positions and moves into SQL text, which
// make_db turns into file bytes. private_book_file computes position keys and writes one block of
// records with a directory pointing at it. The results are plain bytes, so a test can pass them
// straight to an import or put them on disk with write_file.
inline constexpr const char* kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// A library in a file of its own.
struct FileLibrary {
    // Declared first because path is built from it. Members are destroyed in reverse order, so the
    // library is closed before its folder goes.
    TempDir dir;
    fs::path path = dir / "kho.tsb";
    std::optional<tsb::TsbLibrary> lib;

    explicit FileLibrary(std::string name = "kho sách") {
        auto storage = tsb::open_file_storage(path, true);
        EXPECT_TRUE(storage);
        auto made = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new(name), tsb::KeySlotSpec::none());
        EXPECT_TRUE(made) << tsb::to_text(made.error());
        lib.emplace(std::move(*made));
    }
    tsb::TsbLibrary& operator*() { return *lib; }
    tsb::TsbLibrary* operator->() { return &*lib; }
    // Drops the open library (and whatever it did not commit) and opens the file again.
    void reopen() {
        // The old library must be gone before the file is opened again; otherwise two handles
        // would share it.
        lib.reset();
        auto storage = tsb::open_file_storage(path, false);
        ASSERT_TRUE(storage);
        auto opened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Auto, false);
        ASSERT_TRUE(opened) << tsb::to_text(opened.error());
        lib.emplace(std::move(*opened));
    }
};

// OBK moves: high byte the origin, low byte the destination (mailbox rows from Black's side).
inline std::string obk_move(const char* u) {
    // Rank 9 is row 3 and rank 0 row 12; file a is column 3. For h2e2 the origin is 10 * 16 + 10 =
    // 170 and the destination 10 * 16 + 7 = 167, giving 170 * 256 + 167 = 43687.
    auto sq = [](char f, char r) { return (3 + (9 - (r - '0'))) * 16 + 3 + (f - 'a'); };
    return std::to_string(sq(u[0], u[1]) * 256 + sq(u[2], u[3]));
}
inline std::string obk_key_sql(std::string_view fen) {
    // SQLite integers are signed 64-bit, so a key with its top bit set is written as a negative
    // number. Written unsigned, it would become a floating-point value and lose low bits.
    return std::to_string(static_cast<std::int64_t>(books::obk_position_key(*books::parse_hash_board(fen))));
}
inline std::string obk_schema() {
    return "CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin INTEGER,"
           " vdraw INTEGER, vlost INTEGER, vvalid INTEGER, vmemo TEXT);";
}
struct ObkRow {
    std::string fen;
    const char* move;
    int score;
    int win = 0, draw = 0, lost = 0;
};
// The rows must not be empty, since VALUES with nothing after it is a syntax error. The values
// follow the column order of obk_schema; the NULL id lets SQLite number the rows itself.
inline std::string obk_insert(const std::vector<ObkRow>& rows) {
    std::string sql = "INSERT INTO bhobk VALUES";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        sql += (i ? ",(" : "(") + std::string("NULL, ") + obk_key_sql(r.fen) + ", " + obk_move(r.move) + ", " +
               std::to_string(r.score) + ", " + std::to_string(r.win) + ", " + std::to_string(r.draw) + ", " +
               std::to_string(r.lost) + ", 1, NULL)";
    }
    return sql + ";";
}
inline Bytes obk_book(const TempDir& dir, const std::string& name, const std::vector<ObkRow>& rows) {
    return make_db(dir, name, obk_schema() + obk_insert(rows));
}

// A private book container holding the given positions' moves (best first).
struct PrivatePosition {
    std::string fen;
    std::vector<std::pair<std::string, std::int32_t>> moves;
};
// Needs at least one position, and at least one move in each. The meta text is stored as given:
// "positions" is not counted from the list.
inline Bytes private_book_file(const std::vector<PrivatePosition>& positions,
                               std::vector<std::pair<std::string, std::string>> meta = {{"positions", "1"}}) {
    using namespace tsb::testing;
    std::vector<tsb::testing::BookRecordIn> records;
    for (const auto& p : positions) {
        auto board = tsb::parse_fen_to_board(p.fen);
        const tsb::PositionKey k = tsb::tsb_position_key(board->board, true);
        std::uint64_t key = 0;
        // Reads the first eight digest bytes as a little-endian number, byte 7 going in first: 01
        // 02 followed by zeros gives 0x0201 = 513.
        for (int i = 7; i >= 0; --i) key = (key << 8) | k.digest[static_cast<std::size_t>(i)];
        BookRecordIn r{key, p.moves.front().second, {}};
        // A move is stored as its distance below the first one: 500 then 480 gives 0 and 20. A
        // later move with a higher score would wrap to a huge unsigned value.
        for (const auto& [uci, score] : p.moves)
            r.moves.push_back({tsb::testing::mv(uci), static_cast<std::uint64_t>(p.moves.front().second - score)});
        records.push_back(std::move(r));
    }
    // Sorting puts the smallest key first, and that key is the one the directory entry below names
    // for the block.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    TopLevelFile f(3);
    f.manifest.features = {"book1"};
    // The block goes in before the directory, which needs the number returned here.
    const std::uint64_t seg = f.add(tsb::FrameKind::BookBlock, book_block_payload(records));
    f.add(tsb::FrameKind::BookDir, book_dir_payload({{records.front().key, seg, 0}}, meta));
    f.commit();
    return f.bytes();
}

inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Entries of a tree, in key order.
inline std::vector<tsb::KeyValue> tree_entries(tsb::TsbLibrary& lib, std::string_view tree) {
    std::vector<tsb::KeyValue> out;
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(lib.container, tree, {}, after, 1000);
        EXPECT_TRUE(page);
        if (!page || page->empty()) return out;
        // The last key is copied before the loop moves the entries out, as the next page resumes
        // after it. With 2500 entries the scans return 1000, 1000, 500 and 0, and the empty page
        // ends the loop.
        after = page->back().first;
        for (auto& kv : *page) out.push_back(std::move(kv));
    }
}

}  // namespace velqa::app::testing
