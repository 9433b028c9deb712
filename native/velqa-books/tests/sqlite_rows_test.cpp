// Table lists, the CREATE TABLE parser, cell ordering, book rows and their JSON, book kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sqlite_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-books/lib.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace velqa::books {
namespace {

using namespace testing;

// Folds name and rowid flag into one string, so a single vector comparison checks both: a column
// id with the flag set becomes "id*".
std::vector<std::string> names(const std::vector<SqliteColumn>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name + (c.integer_primary_key ? "*" : ""));
    return out;
}

// Errors are compared as whole strings, so rewording a parser message breaks this test. An alias
// needs the exact type INTEGER, in any letter case, as the sole key column: INT, a two-column key
// and INTEGER PRIMARY KEY DESC give plain columns.
TEST(SqliteSchema, CreateTableTexts) {
    struct Case {
        const char* sql;
        std::vector<std::string> columns;  // "*" marks the rowid alias
        const char* error = nullptr;
    };
    // The list splits at top-level commas, so those inside DECIMAL(10,2) or a quoted default do
    // not start a column, and a trailing comma adds none. The case with "--" splits into "a", "--
    // x" and "y\n b"; the first word of each piece is its name, and b is taken as part of y's
    // declaration.
    const Case cases[] = {
        {"CREATE TABLE t(id integer primary key, vkey INTEGER, v TEXT)", {"id*", "vkey", "v"}},
        {"CREATE TABLE t(id INTEGER, k BLOB, PRIMARY KEY(id))", {"id*", "k"}},
        {"CREATE TABLE t(id INTEGER PRIMARY KEY DESC, x)", {"id", "x"}},
        {"CREATE TABLE t(id INT PRIMARY KEY)", {"id"}},
        {"CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", {"a", "b"}},
        {"CREATE TABLE t(a, b) WITHOUT ROWID", {}, "WITHOUT ROWID tables are unsupported"},
        {"CREATE TABLE t(a, b) without   rowid", {"a", "b"}},  // one space only
        {"CREATE TABLE [a(b] (x)", {"x"}},
        {"CREATE TABLE t(amount DECIMAL(10,2), y)", {"amount", "y"}},
        {"CREATE TABLE t(note TEXT DEFAULT 'a,b', z)", {"note", "z"}},
        {"CREATE TABLE t([My Col], \"say \"\"hi\"\"\", `back`)", {"My Col", "say \"hi\"", "back"}},
        {"CREATE TABLE t(\"check\" INTEGER, CHECK (1))", {"check"}},
        {"CREATE TABLE t(a integer not null primary key)", {"a*"}},
        {"CREATE TABLE t(a, b,)", {"a", "b"}},
        {"CREATE TABLE t(id Integer, CONSTRAINT pk PRIMARY KEY ( ID ))", {"id*"}},
        {"CREATE TABLE t(a, -- x, y\n b)", {"a", "--", "y"}},  // comments are not recognised
        {"CREATE TABLE t)", {}, "SQLite schema parentheses"},
        {"CREATE TABLE t", {}, "SQLite schema without column list"},
        {"CREATE TABLE t(UNIQUE(a))", {}, "SQLite schema without columns"},
        {"CREATE TABLE t(a", {}, "SQLite schema without column list"},
    };
    // An ASSERT leaves the whole test at the first bad case, while an EXPECT goes on to the next.
    // The streamed r.error() is evaluated only when the assertion fails, so it is not read from a
    // successful result.
    for (const auto& c : cases) {
        auto r = parse_create_table(c.sql);
        if (c.error) {
            ASSERT_FALSE(r) << c.sql;
            EXPECT_EQ(r.error(), c.error) << c.sql;
        } else {
            ASSERT_TRUE(r) << c.sql << ": " << r.error();
            EXPECT_EQ(names(*r), c.columns) << c.sql;
        }
    }
}

// The rest keeps its leading white space, and a doubled quote inside a quoted name collapses to
// one. An unclosed quote takes the text to its end; an unclosed bracket gives that text less its
// last character, so "[abc" yields "ab".
TEST(SqliteSchema, LeadingNames) {
    struct Case {
        const char* text;
        const char* name;
        const char* rest;
        bool quoted;
    };
    const Case cases[] = {
        {"", "", "", false},
        {"abc INTEGER", "abc", " INTEGER", false},
        {"abc(5)", "abc", "(5)", false},
        {"'it''s' x", "it's", " x", true},
        {"`a b`", "a b", "", true},
        {"\"open", "open", "", true},
        {"[x y] INT", "x y", " INT", true},
        {"[abc", "ab", "", true},
        {"[", "", "", true},
        {"tên\u3000TEXT", "tên", "\u3000TEXT", false},  // ideographic space is white space
    };
    for (const auto& c : cases) {
        auto n = take_sql_name(c.text);
        EXPECT_EQ(n.name, c.name) << c.text;
        EXPECT_EQ(n.rest, c.rest) << c.text;
        EXPECT_EQ(n.quoted, c.quoted) << c.text;
    }
    EXPECT_EQ(column_names_json({{"id", true}, {"a\"b\\c", false}, {"t\x01\tn", false}, {"象", false}}),
              R"(["id","a\"b\\c","t\u0001\tn","象"])");
    EXPECT_EQ(column_names_json({}), "[]");
}

TEST(SqliteSchema, TablesFromSqlite3Files) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    // Creates four schema objects, of which the index and the view must be left out of the table
    // list.
    auto bytes = make_db(dir, "s.db",
                         "CREATE TABLE book(id INTEGER PRIMARY KEY, vkey INTEGER, vmove INTEGER);"
                         "CREATE INDEX k ON book(vkey); CREATE VIEW v AS SELECT * FROM book;"
                         "CREATE TABLE odd(a PRIMARY KEY, b) WITHOUT ROWID;");
    auto f = open_sqlite_file(bytes);
    ASSERT_TRUE(f);
    auto tables = read_sqlite_schema(*f);
    ASSERT_TRUE(tables) << tables.error();
    // Fatal on purpose: the lines below index elements 0 and 1.
    ASSERT_EQ(tables->size(), 2u);
    EXPECT_EQ((*tables)[0].name, "book");
    EXPECT_EQ(names((*tables)[0].columns), (std::vector<std::string>{"id*", "vkey", "vmove"}));
    EXPECT_EQ((*tables)[1].name, "odd");
    // parse_create_table reports an error for such a statement, but reading the schema must not
    // fail because of it; the table stays in the list with no columns.
    EXPECT_TRUE((*tables)[1].columns.empty());  // listed, but unsupported
}

// A plain cast to 32 bits would turn 4294967296 into 0 and -1 into 4294967295, the one value
// accepted here, so the range has to be checked on the 64-bit value. The accepted root lies far
// beyond this one-page file, which shows that listing tables does not require the root page to
// exist.
TEST(SqliteSchema, RootPageMustFitThirtyTwoBits) {
    for (std::int64_t root : {-1LL, 4294967296LL, 4294967295LL}) {
        PageWriter w(512);
        // The fields follow the schema table's column order: type, name, table name, root page,
        // SQL. The record takes 38 bytes (6 of header, 32 of body) and its cell 40, so the cell
        // starts at offset 472 of the 512, clear of the page header at 100 and the cell pointer at
        // 108.
        w.leaf(1, {{1, record({text_field("table"), text_field("t"), text_field("t"), int_field(root),
                               text_field("CREATE TABLE t(a)")})}});
        auto f = open_sqlite_file(w.bytes());
        ASSERT_TRUE(f);
        auto tables = read_sqlite_schema(*f);
        if (root == 4294967295LL) {
            ASSERT_TRUE(tables) << tables.error();
            EXPECT_EQ(tables->front().root_page, 4294967295u);
        } else {
            ASSERT_FALSE(tables);
            EXPECT_EQ(tables.error(), "SQLite root page");
        }
    }
}

// Integer cells hold their value as text, which is why a non-number such as "junk" can be built
// below.
Cell I(const char* t) { return CellInteger{t}; }
Cell R(double d) { return CellReal{d}; }
Cell T(const char* t) { return CellText{t}; }

TEST(BookRows, CellOrderAndSorting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each pair is strictly ascending: null, then numbers, text and blobs. Integers compare by
    // value, so 2 comes before 10 although "10" is the smaller string. Reals need a total order,
    // since NaN is unordered under the built-in operators: negative NaN goes below minus infinity,
    // positive NaN above plus infinity, and -0.0 before 0.0.
    const std::vector<std::pair<Cell, Cell>> less = {
        {CellNull{}, I("-5")},
        {I("2"), I("10")},
        {I("-9223372036854775808"), I("9223372036854775807")},
        {R(-INFINITY), I("-3")},
        {R(-0.0), R(0.0)},
        {I("1"), R(1.5)},
        {R(INFINITY), R(nan)},
        {R(-nan), R(-INFINITY)},
        {R(nan), T("")},
        {T("a"), T("ab")},
        {T("ab"), T("b")},
        {T("z"), CellBlob{{0}}},
        {CellBlob{{}}, CellBlob{{0}}},
        {I("junk"), R(0.5)},  // unreadable integer text counts as 0.0
    };
    // Checking both directions catches a comparison that answers less whichever way round its
    // arguments are.
    for (const auto& [a, b] : less) {
        EXPECT_EQ(compare_cells(a, b), std::strong_ordering::less);
        EXPECT_EQ(compare_cells(b, a), std::strong_ordering::greater);
    }
    EXPECT_EQ(compare_cells(CellNull{}, CellNull{}), std::strong_ordering::equal);

    const Cell src = T("[]");
    std::vector<std::pair<std::int64_t, BookRow>> rows;
    const std::vector<SqliteColumn> cols = {{"v", false}};
    const Cell vals[] = {I("10"), T("x"), I("2"), CellNull{}, I("2"), R(2.5)};
    // Row ids run down from 10 to 5 while the values are taken in order, so the two rows holding 2
    // enter as 8 then 6. A stable sort on the value alone would keep that order; the expected 6
    // before 8 needs the row id as tie-breaker.
    for (std::int64_t i = 0; i < 6; ++i) rows.emplace_back(10 - i, build_book_row(cols, 10 - i, {vals[i]}, src));
    sort_rows_by_column(rows, "v");
    std::vector<std::int64_t> order;
    for (const auto& r : rows) order.push_back(r.first);
    EXPECT_EQ(order, (std::vector<std::int64_t>{7, 6, 8, 5, 10, 9}));  // null, 2 (rowid 6 before 8), 2.5, 10, text
}

TEST(BookRows, BuildWriteAndReadBack) {
    const std::vector<SqliteColumn> cols = {{"id", true}, {"vkey", false}, {"vmove", false}};
    const Cell src = T(column_names_json(cols).c_str());
    // Two values for three columns: the missing last one is filled with null.
    BookRow short_row = build_book_row(cols, 42, {CellNull{}, I("-3")}, src);
    EXPECT_EQ(std::get<CellInteger>(short_row.at("id")).text, "42");  // the rowid, not the stored NULL
    EXPECT_TRUE(std::holds_alternative<CellNull>(short_row.at("vmove")));
    // Three values for two columns: the surplus one is dropped, so neither its text nor an extra
    // key shows up in the JSON below.
    BookRow long_row = build_book_row({{"id", true}, {"vkey", false}}, 1, {CellNull{}, I("-3"), T("dropped")},
                                      T(R"(["id","vkey"])"));
    // Keys come out in byte order, not column order, and the underscore (0x5F) sorts before
    // lower-case letters. Integers are written as strings, which keeps all 64 bits through JSON
    // readers that use doubles.
    EXPECT_EQ(book_row_text(long_row),
              R"({"_source_columns":{"type":"text","value":"[\"id\",\"vkey\"]"},"id":{"type":"integer","value":"1"},)"
              R"("vkey":{"type":"integer","value":"-3"}})");

    BookRow all = build_book_row(
        {{"A", false}, {"b", false}, {"c", false}, {"d", false}, {"e", false}}, 7,
        {I("-9223372036854775808"), R(2.5), T("Pháo \"đầu\""), CellBlob{{}}, CellBlob{{0, 255}}}, T("[]"));
    // Covers the smallest 64-bit integer, escaped quotes, and an empty blob, which must come back
    // as a blob and not as null.
    auto back = deserialize_book_row(book_row_text(all));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, all);
    EXPECT_NE(book_row_text(all).find(R"("d":{"type":"blob","value":[]})"), std::string::npos);
    EXPECT_EQ(all.begin()->first, "A");  // upper case sorts before "_source_columns"
    EXPECT_EQ(std::next(all.begin())->first, "_source_columns");

    // Not finite when written: null, and read back as NaN.
    BookRow inf = build_book_row({{"r", false}}, 1, {R(INFINITY)}, T("[]"));
    const std::string inf_text = book_row_text(inf);
    EXPECT_NE(inf_text.find(R"("r":{"type":"real","value":null})"), std::string::npos);
    auto inf_back = deserialize_book_row(inf_text);
    ASSERT_TRUE(inf_back) << inf_back.error();
    // JSON has no infinity, so this row does not survive the round trip unchanged. isnan is needed
    // because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(std::get<CellReal>(inf_back->at("r")).value));
}

TEST(BookRows, ReadingStoredRows) {
    struct Case {
        const char* text;
        const char* error;  // prefix; nullptr: reads
    };
    // Inside a cell the order of type and value is free, unknown keys are skipped, and null needs
    // no value. A repeated type or value is an error, yet a repeated column name is accepted and
    // the last one wins. Blob elements must fit a byte, so 256 is refused.
    const Case cases[] = {
        {R"({"a":{"value":null,"type":"null"},"b":{"value":"5","type":"integer","x":[1]}})", nullptr},
        {R"({"a":{"type":"null"},"a":{"type":"text","value":"last"}})", nullptr},
        {R"({"a":{"value":"5"}})", "missing field `type`"},
        {R"({"a":{"type":"integer"}})", "missing field `value`"},
        {R"({"a":{"type":"integer","type":"integer","value":"1"}})", "duplicate field `type`"},
        {R"({"a":{"type":"text","value":"x","value":"y"}})", "duplicate field `value`"},
        {R"({"a":{"type":"date","value":"x"}})", "unknown variant `date`"},
        {R"({"a":{"type":"integer","value":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"a":{"type":"blob","value":[256]}})", "invalid type"},
        {R"({"a":5})", "invalid type"},
        {R"([1])", "invalid type"},
        {R"({"a":{"type":"null"}} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = deserialize_book_row(c.text);
        if (!c.error) {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.text;
            // Only the start of the message is compared; whatever follows it may change freely.
            EXPECT_TRUE(r.error().starts_with(c.error)) << c.text << " -> " << r.error();
        }
    }
    // Refers to the duplicate-column case by position, so keep that case second in the table.
    EXPECT_EQ(std::get<CellText>(deserialize_book_row(cases[1].text)->at("a")).text, "last");
}

TEST(BookRows, ColumnsByName) {
    BookRow row = build_book_row({{"vkey", false}, {"n", false}, {"r", false}, {"s", false}, {"sp", false}}, 1,
                                 {I("-3"), CellNull{}, R(1.0), T("+12"), T(" 12")}, T("[]"));
    // Lookup ignores letter case but needs the full name, so "vke" does not find vkey. Errors
    // repeat the caller's spelling, hence "SP" for the column sp.
    EXPECT_TRUE(book_row_column(row, "VKEY"));
    EXPECT_EQ(book_row_column(row, "vke").error(), "Missing SQL column vke");
    EXPECT_EQ(*sql_integer_column(row, "VKey"), -3);
    // Null reads as 0. Text is parsed with an optional sign but without trimming, so "+12" works
    // and " 12" fails; a real is refused even when it is whole.
    EXPECT_EQ(*sql_integer_column(row, "n"), 0);
    EXPECT_EQ(*sql_integer_column(row, "s"), 12);
    EXPECT_EQ(sql_integer_column(row, "SP").error(), "Invalid integer SP");
    EXPECT_EQ(sql_integer_column(row, "r").error(), "Noninteger r");
    EXPECT_EQ(sql_integer_column(row, "gone").error(), "Missing SQL column gone");

    const base::Json raw = *base::parse_json(
        R"({"vwin":{"type":"integer","value":"7"},"vdraw":{"type":"text","value":" -1"},"vlost":{"type":"null"},)"
        R"("bare":5,"sp":{"type":"text","value":"\u3000+9 "},"big":{"type":"integer","value":"18446744073709551616"},)"
        R"("r":{"type":"real","value":1.0}})");
    // Unlike sql_integer_column, this lookup trims white space around text, refuses negative
    // numbers and answers nullopt instead of an error message. Null still counts as 0, whereas an
    // absent column gives nullopt.
    EXPECT_EQ(book_row_integer(raw, "VWIN"), 7u);
    EXPECT_EQ(book_row_integer(raw, "vdraw"), std::nullopt);
    EXPECT_EQ(book_row_integer(raw, "vlost"), 0u);
    EXPECT_EQ(book_row_integer(raw, "bare"), std::nullopt);
    EXPECT_EQ(book_row_integer(raw, "sp"), 9u);
    EXPECT_EQ(book_row_integer(raw, "big"), std::nullopt);
    EXPECT_EQ(book_row_integer(raw, "r"), std::nullopt);
    EXPECT_EQ(book_row_integer(raw, "none"), std::nullopt);
    EXPECT_EQ(book_row_integer(base::Json(base::Json::Object{}), "vwin"), std::nullopt);
    // A value that is not an object at all also gives nullopt.
    EXPECT_EQ(book_row_integer(base::Json(5), "vwin"), std::nullopt);
}

TEST(BookKinds, NamesLabelsAndRefusals) {
    // Relies on the kinds being numbered from 0 to kBookKinds - 1 without gaps; each name must
    // parse back to its own kind.
    for (std::size_t i = 0; i < kBookKinds; ++i) {
        const auto kind = static_cast<BookKind>(i);
        EXPECT_EQ(*parse_book_kind(book_kind_name(kind)), kind);
    }
    EXPECT_EQ(*parse_book_kind("intella-bin"), BookKind::IntellaBin);
    EXPECT_EQ(book_kind_label(BookKind::Dat), "DAT (ElephantEye)");
    EXPECT_EQ(book_kind_label(BookKind::Xob), "XOB MoonRiver");
    // Names match by exact case. The message lists the accepted names in order, so adding or
    // renaming a kind means updating this text too.
    EXPECT_EQ(parse_book_kind("Dat").error(),
              "unknown variant `Dat`, expected one of `dat`, `intella-bin`, `bitstronger-bin`, `xob`, `xqb`, `obk`, "
              "`bookinfo`");
}

}  // namespace
}  // namespace velqa::books
