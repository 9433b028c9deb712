// OBK and XQB books: table choice, keys, stored moves, probes and the row inspection, on
// files written by sqlite3.
#include <gtest/gtest.h>

#include "sqlite_fixtures.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/sql_book.hpp"

namespace velqa::books {
namespace {

using namespace testing;

const std::string kSqlStart(kStartFen);

struct SqlBook {
    std::vector<std::uint8_t> bytes;
    SqliteFile file;
    std::vector<SqliteTable> tables;
};

// The SQL has to give a readable database, since both results are dereferenced unchecked. The
// order is fixed too: the schema is read from the opened file.
SqlBook make_book(const TempDir& dir, const std::string& name, const std::string& sql) {
    SqlBook b;
    b.bytes = make_db(dir, name, sql);
    b.file = *open_sqlite_file(b.bytes);
    b.tables = *read_sqlite_schema(b.file);
    return b;
}

// Rows come in walk order, which is rowid order, so rows[0] in the tests below is the row inserted
// first. The probe's index values count along this same list.
std::vector<BookRow> rows_of(const SqlBook& b, const SqliteTable& t) {
    std::vector<BookRow> rows;
    const Cell src = CellText{column_names_json(t.columns)};
    walk_table_rows(b.file, t.root_page, [&](std::int64_t id, std::vector<Cell> v) {
        rows.push_back(build_book_row(t.columns, id, std::move(v), src));
        return SqlResult<void>{};
    });
    return rows;
}

std::string blob_literal(const std::vector<std::uint8_t>& b) { return "X'" + hex_lower(b) + "'"; }

TEST(SqlBook, TableChoice) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    struct Case {
        BookKind kind;
        const char* sql;
        // The expected refusal, or nullptr where a table has to be chosen.
        const char* error;
    };
    // The accepted cases show that letter case does not matter in table names, column names or the
    // type value, and that an information row with a non-text name is passed over. The columns k
    // and v have no declared type, so version 1 without quotes stays an integer and counts as
    // missing, while the text '1.0' is found but unsupported.
    const Case cases[] = {
        {BookKind::Obk,
         "CREATE TABLE BHOBK(id INTEGER PRIMARY KEY, VKEY INTEGER, vmove, vscore, vwin, vdraw, vlost, vvalid, vmemo);",
         nullptr},
        {BookKind::Obk, "CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey, vmove, vscore, vwin, vdraw, vlost, vvalid);",
         "Unsupported OBK schema"},
        {BookKind::Obk, "CREATE TABLE bhobk(id, key, vmove, vscore, vwin, vdraw, vlost, vvalid, vmemo);",
         "Unsupported OBK schema"},
        {BookKind::Obk, "CREATE TABLE other(a);", "Missing or unsupported bhobk table"},
        {BookKind::Xqb,
         "CREATE TABLE information(k, v); INSERT INTO information VALUES('TYPE', 'XiangQi'), ('version', '1'), (5, "
         "'x');"
         "CREATE TABLE Book(key BLOB, move INTEGER, Score INTEGER);",
         nullptr},
        {BookKind::Xqb,
         "CREATE TABLE information(k, v); INSERT INTO information VALUES('type', 'xiangqi'), ('version', '1.0');"
         "CREATE TABLE book(key);",
         "Unsupported XQB type/version"},
        {BookKind::Xqb,
         "CREATE TABLE information(k, v); INSERT INTO information VALUES('type', 'xiangqi'), ('version', 1);"
         "CREATE TABLE book(key);",
         "Missing XQB type/version"},
        {BookKind::Xqb, "CREATE TABLE information(k, v); CREATE TABLE book(key);", "Missing XQB type/version"},
        {BookKind::Xqb, "CREATE TABLE book(key);", "Missing XQB information table"},
        {BookKind::Xqb,
         "CREATE TABLE information(k, v); INSERT INTO information VALUES('type', 'xiangqi'), ('version', '1');"
         "CREATE TABLE book(a, b) WITHOUT ROWID;",
         "Missing or unsupported book table"},
        {BookKind::Dat, "CREATE TABLE t(a);", "Not a SQL book family"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string sql = c.sql;
        // SQLite refuses a WITHOUT ROWID table that has no primary key, so the ten characters
        // "book(a, b)" are swapped for a declaration with one before the SQL runs.
        if (sql.find("WITHOUT ROWID") != std::string::npos)
            sql.replace(sql.find("book(a, b)"), 10, "book(a PRIMARY KEY, b)");
        // A new file name per case keeps one case's tables out of the next case's database.
        auto b = make_book(dir, "t" + std::to_string(n++) + ".db", sql);
        auto t = select_sql_book_table(c.kind, b.file, b.tables);
        if (c.error) {
            // This has to stop the test, because error() may not be read from a result that holds
            // a value.
            ASSERT_FALSE(t) << c.sql;
            EXPECT_EQ(t.error(), c.error) << c.sql;
        } else {
            ASSERT_TRUE(t) << c.sql << ": " << t.error();
        }
    }
}

TEST(SqlBook, KeysAndMoves) {
    // A key may be written signed or unsigned: -1 and 18446744073709551615 are the same 64 bits
    // and have to give the same key.
    EXPECT_EQ(*sql_key_to_u64(CellInteger{"-1"}), ~0ull);
    EXPECT_EQ(*sql_key_to_u64(CellText{"18446744073709551615"}), ~0ull);
    EXPECT_EQ(*sql_key_to_u64(CellText{"+5"}), 5u);
    EXPECT_EQ(sql_key_to_u64(CellText{""}).error(), "Invalid 64-bit key");
    EXPECT_EQ(sql_key_to_u64(CellText{"-"}).error(), "Invalid 64-bit key");
    // A REAL is refused even when it is whole, as 1.0 is here.
    EXPECT_EQ(sql_key_to_u64(CellReal{1.0}).error(), "vkey_REAL unsupported");
    EXPECT_EQ(sql_key_to_u64(CellNull{}).error(), "Unsupported key type");
    EXPECT_EQ(sql_key_to_u64(CellBlob{{1}}).error(), "Unsupported key type");

    // An XQB move has the origin in its high byte and the destination in its low byte, each with
    // the row from the top in the high digit and the file in the low one. 0x77 is row 7, file 7,
    // so h2, and 0x74 is e2. The last flag mirrors files (7 becomes 8 - 7 = 1, so b2); the one
    // before it turns the board by half, so row 7 becomes 2 and h2 becomes b7.
    EXPECT_EQ(*decode_xqb_move(0x7774, false, false), "h2e2");
    EXPECT_EQ(*decode_xqb_move(0x7774, false, true), "b2e2");
    EXPECT_EQ(*decode_xqb_move(0x7774, true, false), "b7e7");
    // 70000 does not fit in 16 bits. The next two do fit but name file 9 and row 10, one past the
    // last file (8) and the last row (9).
    EXPECT_EQ(decode_xqb_move(70000, false, false).error(), "XQB move range");
    EXPECT_EQ(decode_xqb_move(0x7974, false, false).error(), "XQB move bounds");
    EXPECT_EQ(decode_xqb_move(0xA774, false, false).error(), "XQB move bounds");

    // The start key, then a position, its mirror and its colour-swapped half-turn.
    const auto start = xqb_position_key(*parse_hash_board(kSqlStart));
    EXPECT_EQ(hex_lower(start.bytes), "ceb7cef37ac801e079f7df7df00002ebaebaeb02c004653a56939440");
    // The start position is its own mirror image, so there is nothing to flip.
    EXPECT_FALSE(start.mirrored);
    // The start position after h2e2 and h9g7, which is no longer symmetric; a symmetric one could
    // not show the mirrored flag changing.
    const std::string fen = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w";
    const std::string mirror = "r1bakabnr/9/1cn4c1/p1p1p1p1p/9/9/P1P1P1P1P/4C2C1/9/RNBAKABNR w";
    // The side to move changes along with the colours, so the mover sees the same position as
    // before.
    const std::string swapped = "rnbakabnr/9/4c2c1/p1p1p1p1p/9/9/P1P1P1P1P/1CN4C1/9/R1BAKABNR b";
    const auto a = xqb_position_key(*parse_hash_board(fen)), b = xqb_position_key(*parse_hash_board(mirror)),
               c = xqb_position_key(*parse_hash_board(swapped));
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.bytes, c.bytes);
    // The two boards share one stored form, so exactly one of them had to be flipped to reach it.
    EXPECT_NE(a.mirrored, b.mirrored);
    EXPECT_EQ(obk_position_key(*parse_hash_board(kSqlStart)),
              intella_position_keys(*parse_hash_board(kSqlStart))->plain);
}

TEST(SqlBook, ObkProbe) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    const std::uint64_t key = obk_position_key(*parse_hash_board(kSqlStart));
    // OBK moves: high byte the origin, low byte the destination, row 3 is rank 9.
    auto mb = [](const char* u) {
        // Squares lie on a board 16 wide with a border of 3. For h2 this gives (3 + 7) * 16 + 3 +
        // 7 = 170 and for e2 it gives 167, so h2e2 is stored as 170 * 256 + 167 = 43687.
        auto sq = [](char f, char r) { return (3 + (9 - (r - '0'))) * 16 + 3 + (f - 'a'); };
        return std::to_string(sq(u[0], u[1]) * 256 + sq(u[2], u[3]));
    };
    // SQLite integers are signed 64-bit. An unsigned key of 2^63 or more would be taken as a REAL,
    // which the key reader refuses, so the key is written as its signed twin.
    const std::string k = std::to_string(static_cast<std::int64_t>(key));
    auto b = make_book(
        dir, "o.db",
        "CREATE TABLE bhobk(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin INTEGER,"
        " vdraw INTEGER, vlost INTEGER, vvalid INTEGER, vmemo TEXT);"
        "INSERT INTO bhobk VALUES(NULL, " +
            k + ", " + mb("h2e2") +
            ", 12, 3, 1, 0, 1, NULL),"
            "(NULL, 'junk', 1, 0, 0, 0, 0, 1, NULL),"
            "(NULL, " +
            k +
            ", 70000, 5, 0, 0, 0, 1, NULL),"
            "(NULL, " +
            k + ", " + mb("a9a8") +
            ", 1, 0, 0, 0, 1, NULL),"
            "(NULL, 99, " +
            mb("b2e2") + ", 1, 0, 0, 0, 1, NULL);");
    auto t = select_sql_book_table(BookKind::Obk, b.file, b.tables);
    ASSERT_TRUE(t) << t.error();
    const auto rows = rows_of(b, *t);
    auto probe = probe_sql_rows(BookKind::Obk, rows, kSqlStart);
    ASSERT_TRUE(probe) << probe.error();
    // Rows 0, 2 and 3 carry the key asked for. The 'junk' key turns up as a note, and the row
    // under key 99 is left out without one.
    ASSERT_EQ(probe->accepted.size(), 3u);
    EXPECT_EQ(probe->accepted[0].uci, "h2e2");
    EXPECT_EQ(probe->accepted[0].score, 12);
    EXPECT_TRUE(probe->accepted[0].legal);
    EXPECT_EQ(probe->accepted[0].key, hex64(key));
    EXPECT_EQ(probe->accepted[0].index, "0");
    EXPECT_EQ(book_row_integer(probe->accepted[0].raw, "VWIN"), 3u);
    // A row whose key matches stays in the list even if its move cannot be decoded: it carries the
    // error and has no move or score. Its index is 2 because the row with the junk key is counted
    // too.
    EXPECT_EQ(probe->accepted[1].error, "OBK move range");
    EXPECT_FALSE(probe->accepted[1].uci);
    EXPECT_FALSE(probe->accepted[1].score);
    EXPECT_FALSE(probe->accepted[1].legal);
    EXPECT_EQ(probe->accepted[1].index, "2");
    EXPECT_EQ(probe->accepted[2].uci, "a9a8");
    EXPECT_FALSE(probe->accepted[2].legal);  // a Black move with Red to move
    EXPECT_EQ(probe->notes, (std::vector<std::string>{"Invalid 64-bit key"}));
    EXPECT_EQ(probe->native, probe->accepted);

    // Inspection takes a single row and no position, so it decodes rows whatever board they belong
    // to.
    auto inspected = decode_sql_book_row(rows[0], BookKind::Obk);
    EXPECT_EQ(*inspected.if_object()->at("status").if_string(), "decoded");
    EXPECT_EQ(*inspected.if_object()->at("decoded").if_object()->at("move").if_string(), "h2e2");
    EXPECT_EQ(*decode_sql_book_row(rows[2], BookKind::Obk).if_object()->at("error").if_string(), "OBK move range");

    BookRow no_key = rows[0];
    no_key.erase("vkey");
    // A missing column, a bad FEN or the wrong book kind fails the whole probe, unlike a bad key
    // or move, which costs a single row.
    EXPECT_EQ(probe_sql_rows(BookKind::Obk, {no_key}, kSqlStart).error(), "Missing SQL column vkey");
    EXPECT_EQ(probe_sql_rows(BookKind::Obk, rows, "bad").error(), "Missing FEN side");
    EXPECT_EQ(probe_sql_rows(BookKind::Dat, rows, kSqlStart).error(), "Not a SQL book");
}

TEST(SqlBook, XqbProbeMirrorsBack) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    // The mirrored position is stored canonically; its moves come back mirrored.
    const std::string mirror = "r1bakabnr/9/1cn4c1/p1p1p1p1p/9/9/P1P1P1P1P/4C2C1/9/RNBAKABNR w";
    const auto key = xqb_position_key(*parse_hash_board(mirror));
    // If this position were the canonical one, no move would be mirrored and the test would prove
    // nothing.
    ASSERT_TRUE(key.mirrored);
    // The canonical board is the unmirrored one: its cannon b2b5 (rows 7 -> 4, file 1) is h2h5 here.
    auto b = make_book(
        dir, "x.db",
        "CREATE TABLE information(k, v); INSERT INTO information VALUES('type', 'xiangqi'), ('version', '1');"
        "CREATE TABLE book(key BLOB, move INTEGER, Score INTEGER, win, draw, lost);"
        "INSERT INTO book VALUES(" +
            blob_literal(key.bytes) + ", " + std::to_string(0x7141) +
            ", 8, 1, 2, 3),"
            "(X'00', 1, 1, 0, 0, 0);");
    auto t = select_sql_book_table(BookKind::Xqb, b.file, b.tables);
    ASSERT_TRUE(t) << t.error();
    const auto rows = rows_of(b, *t);
    auto probe = probe_sql_rows(BookKind::Xqb, rows, mirror);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->accepted.size(), 1u);
    EXPECT_EQ(probe->accepted[0].uci, "h2h5");
    EXPECT_EQ(probe->accepted[0].transform, "canonical-horizontal");
    EXPECT_EQ(probe->accepted[0].score, 8);
    EXPECT_EQ(probe->accepted[0].key, hex_lower(key.bytes));
    // The second row's one-byte key simply differs from the key sought, so it is skipped without a
    // note.
    EXPECT_TRUE(probe->notes.empty());

    auto inspected = decode_sql_book_row(rows[0], BookKind::Xqb);
    const auto& top = *inspected.if_object();
    ASSERT_EQ(*top.at("status").if_string(), "decoded") << base::write_json(inspected);
    const auto& d = *top.at("decoded").if_object();
    // Inspection has no FEN to tell it about the mirroring, so it shows the stored b2b5 where the
    // probe gave h2h5.
    EXPECT_EQ(*d.at("canonical_move").if_string(), "b2b5");
    const auto& p = *d.at("position").if_object();
    // 218 bits fill 27 bytes and two bits of a 28th, which leaves six padding bits at the end.
    EXPECT_EQ(*p.at("bits_used").if_string(), "218");
    // A position and its colour-swapped half-turn share one key, so the side that was really to
    // move cannot be recovered; the canonical FEN has White to move.
    EXPECT_TRUE(p.at("original_side").is_null());
    EXPECT_TRUE(p.at("canonical_fen").if_string()->ends_with(" w - - 0 1"));

    // Puts another key into a copy of the good row and returns the error text. at() throws if the
    // row decodes after all, so a missing refusal fails the test.
    auto bad = [&](std::vector<std::uint8_t> blob) {
        BookRow r = rows[0];
        r["key"] = CellBlob{std::move(blob)};
        return *decode_sql_book_row(r, BookKind::Xqb).if_object()->at("error").if_string();
    };
    auto extra = key.bytes;
    extra.push_back(0);
    EXPECT_EQ(bad(extra), "Extra bytes after XQB key");
    auto padded = key.bytes;
    // Sets the last of the six padding bits. The board bits are untouched, so the padding check
    // alone can refuse this key.
    padded.back() |= 1;
    EXPECT_EQ(bad(padded), "Nonzero XQB padding");
    EXPECT_EQ(bad({0x80}), "Truncated XQB key");
    // 0xC0 begins with the bits 1 1000: a set bit for an occupied square, then piece code 8. The
    // zero bytes after it keep the key from being refused as truncated first.
    EXPECT_EQ(bad({0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "Reserved XQB piece code 8");
    BookRow text_key = rows[0];
    text_key["key"] = CellText{"x"};
    EXPECT_EQ(*decode_sql_book_row(text_key, BookKind::Xqb).if_object()->at("error").if_string(),
              "XQB key must be BLOB");
}

TEST(SqlBook, ObkColumnsByDeclaredPosition) {
    // The names differ from the usual ones on purpose: vmove has to be found as column 2 of the
    // JSON name list, which here is MV.
    BookRow row = build_book_row({{"id", true}, {"k", false}, {"MV", false}, {"sc", false}}, 1,
                                 {CellNull{}, CellInteger{"1"}, CellText{"+7"}, CellReal{1.5}},
                                 CellText{R"(["id","k","MV","sc"])"});
    EXPECT_EQ(*obk_integer_column(row, 2, "vmove"), 7);
    EXPECT_EQ(obk_integer_column(row, 3, "vscore").error(), "OBK noninteger");
    // The list has four names, so index 9 lies outside it.
    EXPECT_EQ(obk_integer_column(row, 9, "x").error(), "OBK column index");
    row["MV"] = CellText{"7x"};
    EXPECT_EQ(obk_integer_column(row, 2, "vmove").error(), "OBK integer");
    // This row has no name list, so the column is found by the name given, and NULL counts as 0.
    BookRow plain;
    plain["vmove"] = CellNull{};
    EXPECT_EQ(*obk_integer_column(plain, 2, "vmove"), 0);
}

}  // namespace
}  // namespace velqa::books
