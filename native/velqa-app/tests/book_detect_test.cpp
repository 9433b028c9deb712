// Book kind detection by content with the extension as tie-breaker, and the import report.
#include "velqa-app/books/book_detect.hpp"

#include <gtest/gtest.h>

#include "book_fixtures.hpp"

namespace velqa::app {
namespace {

using namespace testing;
using books::BookKind;

// Checks how book files are recognised from their bytes, with the file name giving a hint and
// settling a tie. The table-driven tests pass a name and made-up content to detect_book_file and
// compare the confidence number, the candidate kinds and the closing note. A hand-made byte block
// that fits two layouts supplies the ambiguous input. The last test sends such inputs through
// import_book_with_report into a library file, then reopens that file to count what was stored.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// 56 bytes read as seven DAT records or two Intella records, keys ascending both ways, the
// start position in neither.
Bytes two_layouts() {
    Bytes b(56, 0);
    // Byte 8 * i becomes i + 1, so the 8-byte records begin with 1 to 7. Read as 28-byte records,
    // the first begins with 1 and the second, from offset 28, has its first nonzero byte, 5, at
    // offset 32.
    for (int i = 0; i < 7; ++i) b[static_cast<std::size_t>(8 * i)] = static_cast<std::uint8_t>(i + 1);
    return b;
}

// The hint ignores case and looks at the end of the name, so a folder called dir.obk does not
// count. Plain .bin yields two kinds, the double ending .bookinfo.bin one, and an unknown or
// missing extension an empty list.
TEST(BookDetect, ExtensionHints) {
    struct Case {
        const char* name;
        std::vector<BookKind> hint;
    } cases[] = {{"a.DAT", {BookKind::Dat}},
                 {"dir.obk/a.xob", {BookKind::Xob}},
                 {"C:\\books\\A.Xqb", {BookKind::Xqb}},
                 {"a.obk", {BookKind::Obk}},
                 {"x.bin", {BookKind::IntellaBin, BookKind::BitstrongerBin}},
                 {"My.BookInfo.BIN", {BookKind::Bookinfo}},
                 {"a.book", {}},
                 {"noext", {}}};
    for (const auto& c : cases) EXPECT_EQ(book_extension_hint(c.name), c.hint) << c.name;
}

// Confidence 0 goes with content that settles the kind, 1 with a tie settled by the extension, 2
// with a tie left open and 3 with no kind at all.
TEST(BookDetect, ContentDecidesTheExtensionOnlyPicks) {
    using namespace books::testing;
    const auto start = books::parse_hash_board(kStartFen);
    // Holding the start position's key is what takes a hash book to confidence 0; two_layouts()
    // lacks that key and stays at 1 even when the extension agrees.
    const Bytes xob = xob_book({{books::xob_position_key(*start), 1}}, {});
    // A hint that contradicts the content adds a closing note. Where name and content agree, as
    // for d.dat, the last note is the rejection of another layout.
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t confidence;
        std::vector<BookKind> candidates;
        std::string last_note;
    } cases[] = {
        {"x.dat", two_layouts(), 1, {BookKind::Dat}, "Đuôi tệp chọn DAT (ElephantEye) trong các loại còn khớp."},
        {"x.bin", two_layouts(), 1, {BookKind::IntellaBin}, "Đuôi tệp chọn BIN Intella trong các loại còn khớp."},
        {"x.txt",
         two_layouts(),
         2,
         {BookKind::Dat, BookKind::IntellaBin},
         "Nhiều loại cùng khớp bố cục; cần người dùng chọn."},
        {"book.dat",
         xob,
         0,
         {BookKind::Xob},
         "Đuôi tệp gợi ý DAT (ElephantEye) nhưng nội dung là XOB MoonRiver; tin nội dung."},
        {"e.obk", {}, 3, {}, "Tệp rỗng."},
        {"g.bin",
         bookinfo_file({}),
         3,
         {},
         "Không khớp DAT, BIN Intella, BIN BitStronger, XOB, XQB, OBK hay bookinfo."},
        {"g.dat",
         bookinfo_file({{1, "A", {red_move("h2e2")}}}),
         0,
         {BookKind::Bookinfo},
         "Đuôi tệp gợi ý DAT (ElephantEye) nhưng nội dung là bookinfo; tin nội dung."},
        {"d.dat",
         dat_book({{books::dat_position_key(*start), dat_move("h2e2"), 1}}),
         0,
         {BookKind::Dat},
         "BIN BitStronger: loại (Book record boundary)."},
    };
    for (const auto& c : cases) {
        const auto d = detect_book_file(c.name, c.bytes);
        EXPECT_EQ(d.confidence, c.confidence) << c.name;
        EXPECT_EQ(d.candidates, c.candidates) << c.name;
        // back() on an empty vector is undefined, so the test stops here if there are no notes.
        ASSERT_FALSE(d.notes.empty()) << c.name;
        EXPECT_EQ(d.notes.back(), c.last_note) << c.name;
        EXPECT_EQ(d.chosen.has_value(), c.confidence < 2) << c.name;
    }
}

TEST(BookDetect, SqliteSchemas) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    // The column v is TEXT, so SQLite stores the number 1.0 of case c.xqb as the text '1.0', not
    // as the '1' that b.obk holds.
    const std::string info =
        "CREATE TABLE information(k TEXT, v TEXT); CREATE TABLE book(id INTEGER PRIMARY KEY, key BLOB, move, Score);";
    // The table name matches in any case, as BHOBK shows. A bhobk table with an unsupported schema
    // leaves no candidate, even with book and information tables beside it.
    struct Case {
        const char* name;
        std::string sql;
        std::vector<BookKind> candidates;
        std::string last_note;
    } cases[] = {
        {"a.obk",
         "CREATE TABLE BHOBK(id INTEGER PRIMARY KEY, VKEY, vmove, vscore, vwin, vdraw, vlost, vvalid, vmemo);",
         {BookKind::Obk},
         "Có bảng bhobk với cột vkey: OBK."},
        {"a.xqb",
         "CREATE TABLE bhobk(id, vkey, vmove, vscore, vwin, vdraw, vlost, vvalid);" + info,
         {},
         "Bảng bhobk có lược đồ không hỗ trợ."},
        {"b.obk",
         info + "INSERT INTO information VALUES('TYPE','XiangQi'),('version','1');",
         {BookKind::Xqb},
         "Đuôi tệp gợi ý OBK nhưng nội dung là XQB; tin nội dung."},
        {"c.xqb",
         info + "INSERT INTO information VALUES('type','xiangqi'),('version',1.0);",
         {},
         "Bảng information không hợp lệ: Unsupported XQB type/version"},
        {"d.xqb",
         "CREATE TABLE t1(a); CREATE TABLE t2(b);",
         {},
         "SQLite nhưng không có lược đồ book (bhobk | book+information); bảng hiện có: t1, t2."},
    };
    for (const auto& c : cases) {
        const auto bytes = make_db(dir, c.name, c.sql);
        const auto d = detect_book_file(c.name, bytes);
        EXPECT_EQ(d.notes.front(), "Đầu tệp là “SQLite format 3”.") << c.name;
        EXPECT_EQ(d.candidates, c.candidates) << c.name;
        EXPECT_EQ(d.notes.back(), c.last_note) << c.name;
    }
    Bytes cut = make_db(dir, "e.obk", cases[0].sql);
    // SQLite's file header is 100 bytes long, so the cut file keeps its opening text but loses the
    // rest of the first page. Detection has to report that as a note.
    cut.resize(100);
    EXPECT_TRUE(detect_book_file("e.obk", cut).notes.back().starts_with("Không đọc được cấu trúc SQLite: "));
}

TEST(BookDetect, ImportReports) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary lib;
    const auto obk = obk_book(lib.dir, "main.obk", {{kStartFen, "h2e2", 9}, {kStartFen, "h0g2", 3}});
    EXPECT_EQ(import_book_with_report(*lib, "main.obk", obk, std::nullopt), "Book main.obk đã nhận diện OBK · 2 hàng");
    // A tie that the extension cannot settle returns advice as a value, not an error, and stores
    // nothing; the count of 1 below confirms it.
    EXPECT_EQ(import_book_with_report(*lib, "x.txt", two_layouts(), std::nullopt),
              "Tệp “x.txt” khớp nhiều loại book (DAT (ElephantEye), BIN Intella); chưa nhập. Dùng “Nhập theo loại chỉ "
              "định” để chọn.");
    EXPECT_EQ(list_book_sources(*lib)->size(), 1u);
    // The 56 bytes make 7 rows as 8-byte records here and 2 rows as 28-byte records in the next
    // import.
    EXPECT_EQ(import_book_with_report(*lib, "x.dat", two_layouts(), std::nullopt),
              "Book x.dat nhiều khả năng là (chưa xác nhận bằng thế khởi đầu) DAT (ElephantEye) · 7 hàng");
    // An explicit kind skips detection, even for a file detection calls ambiguous.
    EXPECT_EQ(import_book_with_report(*lib, "x.txt", two_layouts(), BookKind::IntellaBin),
              "Đã giữ nguồn book x.txt · 2 hàng");
    EXPECT_EQ(import_book_with_report(*lib, "e.obk", {}, std::nullopt).error(),
              "Không nhận ra định dạng book “e.obk”. Tệp rỗng.");
    const auto info = books::testing::bookinfo_file({{1, "A", {books::testing::red_move("h2e2")}}});
    EXPECT_EQ(import_book_with_report(*lib, "g.bookinfo", info, std::nullopt),
              "Book g.bookinfo đã nhận diện bookinfo · 1 hàng · chưa dùng được, xem chẩn đoán");
    // The test makes no commit of its own, so the reopened file shows what the imports committed:
    // main.obk, x.dat, x.txt and g.bookinfo. The equal bytes of x.dat and x.txt remain two
    // sources.
    lib.reopen();
    EXPECT_EQ(list_book_sources(*lib)->size(), 4u);
    (void)bytes_of;
}

}  // namespace
}  // namespace velqa::app
