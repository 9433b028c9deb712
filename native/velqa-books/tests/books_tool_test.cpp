// tools/books from the outside, against what sqlite3 prints of the same file.
#include <gtest/gtest.h>

#include <sstream>

#include "sqlite_fixtures.hpp"
#include "velqa-base/json.hpp"

namespace velqa::books {
namespace {

using namespace testing;

TEST(BooksTool, TablesAndRowsMatchSqlite3) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/books/books";
    if (!fs::exists(tool) || !have_sqlite3()) GTEST_SKIP() << "books or sqlite3 missing";
    const std::string db = std::string(VELQA_SOURCE_DIR) + "/native/velqa-books/fuzz/seeds/obk.db";
    EXPECT_EQ(run(tool + " tables " + shell_quote(db)),
              "bhobk root 2 columns id*, vkey, vmove, vscore, vwin, vdraw, vlost, vvalid, vmemo, vindex\n"
              "info root 3 columns k, v\n");

    std::istringstream ours(run(tool + " rows " + shell_quote(db) + " bhobk"));
    std::istringstream theirs(run("sqlite3 -separator ' ' " + shell_quote(db) +
                                  " 'SELECT rowid, quote(vkey), quote(vmove), quote(vmemo) FROM bhobk ORDER BY rowid'"));
    std::string a, b;
    int lines = 0;
    while (std::getline(theirs, b)) {
        ASSERT_TRUE(std::getline(ours, a)) << b;
        const auto space = a.find(' ');
        auto row = base::parse_json(a.substr(space + 1));
        ASSERT_TRUE(row) << a;
        const auto& o = *row->if_object();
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
    EXPECT_EQ(lines, 2);
    EXPECT_FALSE(std::getline(ours, a));

    int status = 0;
    run(tool + " rows " + shell_quote(db) + " missing 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    const std::string err = run(tool + " tables /dev/null 2>&1", &status);
    EXPECT_EQ(err, "[books] lỗi: không đọc được sách: Not a SQLite book\n");
}

}  // namespace
}  // namespace velqa::books
