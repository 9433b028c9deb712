// tools/books' library commands from the outside: detect, import, list, set, moves, install.
#include <gtest/gtest.h>

#include "book_fixtures.hpp"

namespace velqa::app {
namespace {

using namespace testing;

// Runs the built program on one library file from start to end, so each step relies on what the
// earlier ones stored. Output is mostly compared whole, which makes every printed word part of the
// check.
TEST(BooksToolLibrary, ImportListSetMovesInstall) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/books/books";
    if (!fs::exists(tool) || !have_sqlite3()) GTEST_SKIP() << "books or sqlite3 missing";
    TempDir dir;
    // The second move has the higher number, 12 against 9, and the moves command has to print it
    // first.
    obk_book(dir, "main.obk", {{kStartFen, "h2e2", 9}, {kStartFen, "b2e2", 12}});
    const std::string lib = shell_quote((dir / "data" / "libraries" / "kho.tsb").string());
    fs::create_directories(dir / "data" / "libraries");
    const std::string obk = shell_quote((dir / "main.obk").string());
    const std::string fen = shell_quote(kStartFen);

    EXPECT_EQ(run(tool + " detect " + obk),
              "confidence 0 candidates obk chosen obk\nnote Đầu tệp là “SQLite format 3”.\n"
              "note Có bảng bhobk với cột vkey: OBK.\n");
    EXPECT_EQ(run(tool + " lib " + lib + " import " + obk), "Book main.obk đã nhận diện OBK · 2 hàng\n");
    // The same file under another kind is kept as a second entry with no rows; its diagnostic is
    // looked for in the listing below.
    EXPECT_EQ(run(tool + " lib " + lib + " import " + obk + " --kind xqb"), "Đã giữ nguồn book main.obk · 0 hàng\n");
    const std::string listed = run(tool + " lib " + lib + " list");
    EXPECT_NE(listed.find("order 0 family obk enabled yes supported yes rows 2 flipped - name main.obk"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("  diagnostic Missing XQB information table"), std::string::npos) << listed;
    EXPECT_EQ(run(tool + " lib " + lib + " moves " + fen),
              "b2e2 C8=5 weight 0 score - from book\n"
              "h2e2 C2=5 weight 0 score - from book\n");
    // The first line of the listing starts with the id of the entry at order 0, the OBK one, and
    // the id ends at the first space.
    const std::string id = listed.substr(0, listed.find(' '));
    EXPECT_EQ(run(tool + " lib " + lib + " set " + id + " off 1"), "ok\n");
    int status = 0;
    // Error output is folded into the normal output, and only the exit status is checked.
    run(tool + " lib " + lib + " set nope on 0 2>&1", &status);
    EXPECT_NE(status, 0);

    write_file(dir / "p.tbk", private_book_file({{kStartFen, {{"h0g2", 3}}}}, {{"positions", "1"}}));
    const std::string data = shell_quote((dir / "data").string());
    EXPECT_EQ(run(tool + " install " + data + " " + shell_quote((dir / "p.tbk").string())),
              "Đã cài book riêng “p”: 1 thế cờ\n");
    // The library's OBK book was switched off above, so the installed private book is the only one
    // left to answer.
    EXPECT_EQ(run(tool + " lib " + lib + " moves " + fen + " --data " + data),
              "h0g2 H2+3 weight 101 score 3 from private\n");
}

}  // namespace
}  // namespace velqa::app
