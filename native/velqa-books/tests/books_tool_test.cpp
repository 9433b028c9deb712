// tools/books from the outside, against what sqlite3 prints of the same file.
#include <gtest/gtest.h>

#include <sstream>

#include "book_writers.hpp"
#include "sqlite_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/sql_book.hpp"

namespace velqa::books {
namespace {

using namespace testing;

TEST(BooksTool, TablesAndRowsMatchSqlite3) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/books/books";
    if (!fs::exists(tool) || !have_sqlite3()) GTEST_SKIP() << "books or sqlite3 missing";
    const std::string db = std::string(VELQA_SOURCE_DIR) + "/native/velqa-books/fuzz/seeds/obk.db";
    // The star follows id, the column that must equal the rowid in the loop below.
    EXPECT_EQ(run(tool + " tables " + shell_quote(db)),
              "bhobk root 2 columns id*, vkey, vmove, vscore, vwin, vdraw, vlost, vvalid, vmemo, vindex\n"
              "info root 3 columns k, v\n");

    std::istringstream ours(run(tool + " rows " + shell_quote(db) + " bhobk"));
    // quote() prints text in single quotes, integers bare and a missing value as NULL, so one
    // printed line tells the three apart. ORDER BY fixes the order in which the tool must list its
    // rows.
    std::istringstream theirs(
        run("sqlite3 -separator ' ' " + shell_quote(db) +
            " 'SELECT rowid, quote(vkey), quote(vmove), quote(vmemo) FROM bhobk ORDER BY rowid'"));
    std::string a, b;
    int lines = 0;
    while (std::getline(theirs, b)) {
        ASSERT_TRUE(std::getline(ours, a)) << b;
        // A line is the rowid, one space and the row's JSON. Only the first space separates, since
        // the JSON may hold more.
        const auto space = a.find(' ');
        auto row = base::parse_json(a.substr(space + 1));
        ASSERT_TRUE(row) << a;
        const auto& o = *row->if_object();
        // Rebuilds the quote() form from a cell, whose JSON gives the type and, unless that is
        // null, the value as a string even for numbers.
        auto value = [&](const char* col) -> std::string {
            const auto& cell = *o.at(col).if_object();
            if (*cell.at("type").if_string() == "null") return "NULL";
            const std::string& v = *cell.at("value").if_string();
            return *cell.at("type").if_string() == "text" ? "'" + v + "'" : v;
        };
        EXPECT_EQ(a.substr(0, space) + " " + value("vkey") + " " + value("vmove") + " " + value("vmemo"), b);
        EXPECT_EQ(value("id"), a.substr(0, space));  // the rowid alias carries the rowid
        ++lines;
    }
    // Without the count, two empty outputs would pass the loop; the next check catches extra rows
    // from the tool.
    EXPECT_EQ(lines, 2);
    EXPECT_FALSE(std::getline(ours, a));

    int status = 0;
    run(tool + " rows " + shell_quote(db) + " missing 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    // The message goes to stderr, so it is merged into the captured output. /dev/null reads as an
    // empty file, which has no SQLite header.
    const std::string err = run(tool + " tables /dev/null 2>&1", &status);
    EXPECT_EQ(err, "[books] lỗi: không đọc được sách: Not a SQLite book\n");
}

TEST(BooksTool, ProbesAFixtureOfEachFamily) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/books/books";
    if (!fs::exists(tool) || !have_sqlite3()) GTEST_SKIP() << "books or sqlite3 missing";
    TempDir dir;
    const std::string start(kStartFen);
    const auto board = *parse_hash_board(start);
    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is handed to another process.
    auto put = [&](const std::string& name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
        return (dir / name).string();
    };
    const auto keys = *intella_position_keys(board);
    // An XOB record holds no move: its key is that of the position the move leads to. The book
    // below therefore stores the position after h2e2, in the black section because Black is then
    // to move.
    auto after = [&](const char* m) { return xob_position_key(*parse_hash_board(*apply_uci_to_fen(start, m))); };
    // SQLite integers are signed, so a key of 2^63 or more has to be written as its negative two's
    // complement value. The move has its from square in the high byte: h2 is (3 + 7) * 16 + 3 + 7
    // = 170 and e2 is 167, giving 170 * 256 + 167 = 43687. The NULL id lets SQLite assign the
    // rowid.
    const std::string obk_sql =
        "CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin, vdraw, vlost, "
        "vvalid, vmemo);"
        "INSERT INTO bhobk VALUES(NULL, " +
        std::to_string(static_cast<std::int64_t>(obk_position_key(board))) + ", " +
        std::to_string(((3 + 7) * 16 + 3 + 7) * 256 + (3 + 7) * 16 + 3 + 4) + ", 5, 0, 0, 0, 1, NULL);";
    // Here the key is a blob, written as a hex literal, where the obk table has an integer.
    const std::string xqb_sql =
        "CREATE TABLE information(k, v); INSERT INTO information VALUES('type', 'xiangqi'), ('version', '1');"
        "CREATE TABLE book(key BLOB, move INTEGER, Score INTEGER);"
        "INSERT INTO book VALUES(X'" +
        hex_lower(xqb_position_key(board).bytes) + "', " + std::to_string(0x7774) + ", 3);";
    make_db(dir, "b.obk", obk_sql);
    make_db(dir, "b.xqb", xqb_sql);
    struct Case {
        std::string file, kind;
    };
    // Each book holds a single record for the start position, and h2e2 is the answer expected from
    // all six, so one set of checks serves every kind.
    const Case cases[] = {
        {put("b.dat", dat_book({{dat_position_key(board), dat_move("h2e2"), 9}})), "dat"},
        {put("i.bin", intella_book({{keys.primary, red_move("h2e2")}})), "intella-bin"},
        {put("s.bin", bitstronger_book({{bitstronger_position_key(board), 0, "h2e2"}})), "bitstronger-bin"},
        {put("b.xob", xob_book({}, {{after("h2e2"), 4}})), "xob"},
        {(dir / "b.obk").string(), "obk"},
        {(dir / "b.xqb").string(), "xqb"},
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string out = run(
            tool + " probe " + shell_quote(c.file) + " " + shell_quote(start) + " --kind " + c.kind, &status);
        EXPECT_EQ(status, 0) << c.kind;
        EXPECT_NE(out.find("accepted index"), std::string::npos) << c.kind << ": " << out;
        EXPECT_NE(out.find("uci h2e2"), std::string::npos) << c.kind << ": " << out;
        EXPECT_NE(out.find("legal yes"), std::string::npos) << c.kind << ": " << out;
    }
    int status = 0;
    // The given kind decides how the file is read, so a DAT file opened as xob is refused by its
    // signature and not recognised as DAT.
    const std::string err = run(
        tool + " probe " + shell_quote(cases[0].file) + " " + shell_quote(start) + " --kind xob 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(err, "[books] lỗi: không đọc được sách: Invalid XOB signature\n");
    const std::string games = run(tool + " games " +
                                  shell_quote(put("g.bin", bookinfo_file({{1, "ab", {red_move("h2e2")}}}))));
    EXPECT_NE(games.find("\"h2e2\""), std::string::npos) << games;
    // One 8-byte record is the whole DAT file, so its hex is that of the complete book, at index 0
    // and offset 0.
    EXPECT_EQ(run(tool + " records " + shell_quote(cases[0].file) + " --kind dat"),
              "{\"hex\":\"" + hex_lower(dat_book({{dat_position_key(board), dat_move("h2e2"), 9}})) +
                  "\",\"index\":\"0\",\"offset\":\"0\"}\n");
}

}  // namespace
}  // namespace velqa::books
