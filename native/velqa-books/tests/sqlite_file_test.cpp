// The SQLite reader against files made by sqlite3 (random tables compared with what sqlite3
// prints of them) and against hand-made pages for every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "sqlite_fixtures.hpp"
#include "velqa-books/sqlite_file.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace velqa::books {
namespace {

using namespace testing;

// Upper case, because sqlite3's quote() and hex() print it so and the results are compared as
// text.
std::string hex_upper(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// The cell as sqlite3's quote() prints it; reals are compared by value instead.
std::string quoted(const Cell& c) {
    // The numbers are positions in the Cell variant: null, integer, real, text, blob. type_name
    // relies on the same order, so changing the variant means changing both. Index 2, the real,
    // takes the default.
    switch (c.index()) {
        case 0: return "NULL";
        case 1: return std::get<CellInteger>(c).text;
        case 3: {
            std::string s = "'";
            for (char ch : std::get<CellText>(c).text) s += ch == '\'' ? std::string("''") : std::string(1, ch);
            return s + "'";
        }
        case 4: return "X'" + hex_upper(std::get<CellBlob>(c).bytes) + "'";
        default: return "real";
    }
}

const char* type_name(const Cell& c) {
    static const char* names[] = {"null", "integer", "real", "text", "blob"};
    return names[c.index()];
}

// A printed number too large for a double also ends as infinity here, because strtod returns
// HUGE_VAL for it.
double sqlite_real(const std::string& s) {
    if (s == "Inf") return INFINITY;
    if (s == "-Inf") return -INFINITY;
    return std::strtod(s.c_str(), nullptr);
}

// The length counts bytes, not characters. Pieces are added whole so the text stays valid UTF-8,
// which can overshoot: a four-byte piece added one byte short of the target ends three bytes past
// it. A piece with '|' or a newline would break the field splitting in the property test.
std::string random_text(std::mt19937_64& rng, std::size_t max_len) {
    static const char* pieces[] = {"a", "Z", "7", " ", "ệ", "ơ", "象", "棋", "'", "\"", "é", "😀", "_", "-"};
    std::string s;
    const std::size_t n = rng() % (max_len + 1);
    while (s.size() < n) s += pieces[rng() % std::size(pieces)];
    return s;
}

std::string random_value(std::mt19937_64& rng) {
    // The smallest and largest values of SQLite's integer widths of 1, 2, 3, 4, 6 and 8 bytes,
    // where a wrong width or sign would show. 0 and 1 have record types of their own without body
    // bytes.
    static const char* ints[] = {"0",
                                 "1",
                                 "-1",
                                 "127",
                                 "-128",
                                 "32767",
                                 "-32768",
                                 "8388607",
                                 "-8388608",
                                 "2147483647",
                                 "-2147483648",
                                 "140737488355327",
                                 "-140737488355328",
                                 "9223372036854775807",
                                 "-9223372036854775808"};
    // 9e999 is beyond a double, so SQLite stores infinity for it.
    static const char* reals[] = {"1.5", "-0.0", "0.1", "3.141592653589793", "1e300", "-2.5e-7", "9e999", "-9e999"};
    switch (rng() % 6) {
        case 0: return "NULL";
        case 1: return ints[rng() % std::size(ints)];
        // The shift by 0 to 63 bits spreads the sizes; unshifted random values would nearly all
        // need the full eight bytes.
        case 2: return std::to_string(static_cast<std::int64_t>(rng()) >> (rng() % 64));
        case 3: return reals[rng() % std::size(reals)];
        case 4: {
            // About one text in four may reach 6000 bytes, enough to spill out of the smaller
            // pages.
            std::string t = random_text(rng, rng() % 4 == 0 ? 6000 : 40), q = "'";
            for (char ch : t) q += ch == '\'' ? std::string("''") : std::string(1, ch);
            return q + "'";
        }
        default: {
            // About one blob in eight may reach 70000 bytes, more than the largest page, so
            // overflow chains can occur at any page size.
            const std::size_t n = rng() % 8 == 0 ? rng() % 70001 : rng() % 50;
            std::vector<std::uint8_t> b(n);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            return "X'" + hex_upper(b) + "'";
        }
    }
}

// One text line per row is built from the walk and one from sqlite3's output, and the two have to
// agree in content and order. Reals stand as the word "real" in both and are compared as numbers.
TEST(SqliteFileProperty, RandomTablesWalkToWhatSqlite3Prints) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    const unsigned sizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
    for (unsigned seed = 0; seed < 8; ++seed) {
        std::mt19937_64 rng(seed * 7919 + 1);
        // Odd seeds reserve 32 bytes at the end of each page, so page size and usable size differ
        // there: 1024 and 992 for seed 1.
        const unsigned page_size = sizes[seed], reserve = seed % 2 ? 32 : 0;
        // The two smallest page sizes get more rows, which makes their trees larger.
        const std::size_t rows = seed < 2 ? 1500 : 300;
        std::string sql = "BEGIN; CREATE TABLE t(c0, c1, c2);\n";
        std::int64_t rowid = -5;
        for (std::size_t i = 0; i < rows; ++i) {
            // Steps of at least 1 keep the rowids distinct, and starting from -5 lets the first
            // ones be negative.
            rowid += 1 + static_cast<std::int64_t>(rng() % 1000);
            // A rowid this large needs the full nine-byte varint.
            if (i == rows - 1) rowid = 9000000000000000000;
            sql += "INSERT INTO t(rowid, c0, c1, c2) VALUES(" + std::to_string(rowid) + "," + random_value(rng) + "," +
                   random_value(rng) + "," + random_value(rng) + ");\n";
        }
        // The smallest possible rowid is inserted last but has to come out first, so insertion
        // order cannot pass for key order.
        sql += "INSERT INTO t(rowid, c0) VALUES(-9223372036854775808, 1);\nCOMMIT;";
        const std::string name = "r" + std::to_string(seed) + ".db";
        auto bytes = make_db(dir, name, sql, page_size, reserve);
        const std::string printed = run("sqlite3 -separator '|' " + shell_quote((dir / name).string()) +
                                        " 'SELECT rowid, typeof(c0), quote(c0), typeof(c1), quote(c1), typeof(c2), "
                                        "quote(c2) FROM t ORDER BY rowid'");

        auto file = open_sqlite_file(bytes);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->page_size, page_size);
        EXPECT_EQ(file->usable_size, page_size - reserve);
        auto tables = read_sqlite_schema(*file);
        ASSERT_TRUE(tables) << tables.error();
        ASSERT_EQ(tables->size(), 1u);
        std::string mine;
        std::vector<double> my_reals, their_reals;
        auto walked = walk_table_rows(*file, tables->front().root_page, [&](std::int64_t id, std::vector<Cell> v) {
            // A record may hold fewer values than the table has columns; SQLite reads the missing
            // ones as NULL here, so the row is filled up before it is compared.
            v.resize(3, CellNull{});
            mine += std::to_string(id);
            for (const Cell& c : v) {
                mine += std::string("|") + type_name(c) + "|" + quoted(c);
                // Reals are gathered row by row and column by column, the same order in which the
                // printed lines are read below, so equal positions mean the same cell.
                if (const auto* r = std::get_if<CellReal>(&c)) my_reals.push_back(r->value);
            }
            mine += "\n";
            return SqlResult<void>{};
        });
        ASSERT_TRUE(walked) << walked.error();
        // Reals: sqlite3 prints them its own way; compare the values, then the rest as text.
        std::string theirs;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> parts;
            std::size_t start = 0;
            // Texts hold no '|' or newline, so the fields split cleanly.
            for (std::size_t at; (at = line.find('|', start)) != std::string::npos; start = at + 1)
                parts.push_back(line.substr(start, at - start));
            parts.push_back(line.substr(start));
            // One rowid and three pairs of type and value.
            ASSERT_EQ(parts.size(), 7u) << line;
            // Column f has its type in field 1 + 2f and its value in field 2 + 2f, so column 1
            // uses fields 3 and 4.
            for (int f = 0; f < 3; ++f)
                if (parts[1 + 2 * f] == "real") {
                    their_reals.push_back(sqlite_real(parts[2 + 2 * f]));
                    parts[2 + 2 * f] = "real";
                }
            theirs += parts[0];
            for (int f = 1; f < 7; ++f) theirs += "|" + parts[f];
            theirs += "\n";
        }
        EXPECT_EQ(mine, theirs) << "page size " << page_size;
        // Equal counts have to be certain before the loop uses one index for both lists. The
        // comparison then allows no tolerance.
        ASSERT_EQ(my_reals.size(), their_reals.size());
        for (std::size_t i = 0; i < my_reals.size(); ++i) EXPECT_EQ(my_reals[i], their_reals[i]);
    }
}

TEST(SqliteFile, HeaderChecks) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        const char* error;  // nullptr: opens
    };
    // The patches change single header bytes: 16 and 17 hold the page size with the high byte
    // first, 20 the reserved bytes per page, 59 the low byte of the text encoding. At 512 bytes a
    // page, 32 reserved leaves 480, the smallest usable size accepted; 33 leaves 479 and is
    // refused.
    const Case cases[] = {
        {"valid 512", [](auto&) {}, nullptr},
        {"511 bytes", [](auto& b) { b.resize(511); }, "Not a SQLite book"},
        {"magic without its zero", [](auto& b) { b[15] = ' '; }, "Not a SQLite book"},
        {"page size 1000",
         [](auto& b) {
             // 0x03E8 is 1000, within the allowed range but not a power of two.
             b[16] = 0x03;
             b[17] = 0xE8;
         },
         "SQLite page size"},
        {"page size 256",
         [](auto& b) {
             // 0x0100 is 256, a power of two but below the minimum of 512.
             b[16] = 0x01;
             b[17] = 0x00;
         },
         "SQLite page size"},
        {"page size 32768 larger than the file",
         [](auto& b) {
             // 0x8000 is 32768, a valid size, so the refusal comes from the file holding just 512
             // bytes.
             b[16] = 0x80;
             b[17] = 0;
         },
         "SQLite truncated"},
        {"reserved 32 leaves 480", [](auto& b) { b[20] = 32; }, nullptr},
        {"reserved 33", [](auto& b) { b[20] = 33; }, "SQLite reserved space"},
        {"encoding 0", [](auto& b) { b[59] = 0; }, nullptr},
        {"encoding 2", [](auto& b) { b[59] = 2; }, "SQLite text encoding other than UTF-8 is unsupported"},
    };
    for (const auto& c : cases) {
        PageWriter w(512);
        auto bytes = w.bytes();
        c.patch(bytes);
        auto f = open_sqlite_file(bytes);
        if (!c.error) {
            ASSERT_TRUE(f) << c.name << ": " << f.error();
            EXPECT_EQ(f->page_count, 1u) << c.name;
        } else {
            ASSERT_FALSE(f) << c.name;
            EXPECT_EQ(f.error(), c.error) << c.name;
        }
    }
    // 65536 does not fit in the two-byte size field; the format writes 1 for it, which the reader
    // has to turn back.
    PageWriter big(65536);
    auto f = open_sqlite_file(big.bytes());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->page_size, 65536u);
}

// Gives the rowids in walk order, or the error of whichever step failed first. Ids seen before a
// failure are dropped, so a refusal test sees the message alone.
SqlResult<std::vector<std::int64_t>> rowids(const std::vector<std::uint8_t>& bytes, std::uint32_t root) {
    auto f = open_sqlite_file(bytes);
    if (!f) return std::unexpected(f.error());
    std::vector<std::int64_t> ids;
    auto ok = walk_table_rows(*f, root, [&](std::int64_t id, std::vector<Cell>) {
        ids.push_back(id);
        return SqlResult<void>{};
    });
    if (!ok) return std::unexpected(ok.error());
    return ids;
}

TEST(SqliteFile, WalkShapesAndRefusals) {
    const auto row = [](std::int64_t id) { return std::make_pair(id, record({int_field(id)})); };
    {  // an interior root with no cells walks only its right-most child; a partial last page
        PageWriter w(512, 3);
        w.interior(2, {}, 3);
        w.leaf(3, {row(7), row(8)});
        auto bytes = w.bytes();
        // The extra 100 bytes are less than a page and do not count as one, which is why page 4 is
        // out of range below.
        bytes.resize(bytes.size() + 100);
        EXPECT_EQ(*rowids(bytes, 2), (std::vector<std::int64_t>{7, 8}));
        EXPECT_TRUE(rowids(bytes, 1)->empty());  // an empty leaf
        EXPECT_EQ(rowids(bytes, 4).error(), "SQLite page out of range");
        // Pages are numbered from 1, so 0 names none.
        EXPECT_EQ(rowids(bytes, 0).error(), "SQLite page out of range");
    }
    {  // left children before the right-most one
        PageWriter w(512, 4);
        w.interior(2, {3}, 4);
        w.leaf(3, {row(1), row(2)});
        w.leaf(4, {row(3)});
        EXPECT_EQ(*rowids(w.bytes(), 2), (std::vector<std::int64_t>{1, 2, 3}));
        w.interior(4, {}, 2);  // back to an ancestor
        EXPECT_EQ(rowids(w.bytes(), 2).error(), "SQLite b-tree revisits a page");
        w.interior(4, {3}, 3);  // one page through two parents
        // Page 3 was already walked as the left child of page 2. This is no loop, but a page
        // reached twice is refused all the same, which bounds the walk by the number of pages.
        EXPECT_EQ(rowids(w.bytes(), 2).error(), "SQLite b-tree revisits a page");
        w.bytes()[w.header(4)] = 2;  // an index page
        EXPECT_EQ(rowids(w.bytes(), 2).error(), "SQLite page is not a table b-tree");
        // 10 marks an index leaf as 2 marks an interior index page; both are valid SQLite pages
        // but hold no table rows.
        w.bytes()[w.header(4)] = 10;
        EXPECT_EQ(rowids(w.bytes(), 2).error(), "SQLite page is not a table b-tree");
        // Makes page 4 a proper leaf again, so that the page kind is no longer what refuses it.
        w.leaf(4, {row(3)});
        w.u16(w.header(4) + 8, 508);  // a cell pointer past the usable size... still inside
        w.bytes()[20] = 32;           // with 32 reserved bytes it lies beyond the usable 480
        EXPECT_EQ(rowids(w.bytes(), 2).error(), "SQLite cell pointer");
    }
    // Pages 2 to depth + 1 are interior and page depth + 2 is the leaf. With 64 interior pages
    // above it the leaf is still reached; one more is refused although no page repeats.
    for (std::size_t depth : {64u, 65u}) {  // a straight chain of interior pages
        PageWriter w(512, depth + 2);
        for (std::size_t p = 2; p < depth + 2; ++p) w.interior(p, {}, static_cast<std::uint32_t>(p + 1));
        w.leaf(depth + 2, {row(42)});
        auto ids = rowids(w.bytes(), 2);
        if (depth == 64)
            EXPECT_EQ(*ids, (std::vector<std::int64_t>{42}));
        else
            EXPECT_EQ(ids.error(), "SQLite b-tree too deep");
    }
}

TEST(SqliteFile, OverflowChains) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    TempDir dir;
    // One blob column: payload = 3 header bytes + the blob. 4061 stays local, 4062 overflows.
    auto bytes = make_db(
        dir, "o.db",
        "CREATE TABLE t(b); INSERT INTO t VALUES(zeroblob(4058)); INSERT INTO t VALUES(randomblob(4059));"
        "INSERT INTO t VALUES(randomblob(9997));",
        4096);
    auto f = open_sqlite_file(bytes);
    ASSERT_TRUE(f);
    auto tables = read_sqlite_schema(*f);
    ASSERT_TRUE(tables);
    std::vector<std::size_t> sizes;
    ASSERT_TRUE(walk_table_rows(*f, tables->front().root_page, [&](std::int64_t, std::vector<Cell> v) {
        sizes.push_back(std::get<CellBlob>(v[0]).bytes.size());
        return SqlResult<void>{};
    }));
    // The largest blob has type 12 + 2 * 9997 = 20006, which takes a three-byte varint, so its
    // record is 10001 bytes long. Of these 1817 stay in the cell and 8184 fill exactly two
    // overflow pages of 4092 bytes.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4058, 4059, 9997}));
    // Row 2 is the first that overflows. Its length alone would not show bytes joined in the wrong
    // order, so the contents are compared as well.
    const std::string hex = run("sqlite3 " + shell_quote((dir / "o.db").string()) +
                                " 'SELECT hex(b) FROM t WHERE rowid=2'");
    std::vector<Cell> second;
    walk_table_rows(*f, tables->front().root_page, [&](std::int64_t id, std::vector<Cell> v) {
        if (id == 2) second = std::move(v);
        return SqlResult<void>{};
    });
    EXPECT_EQ(hex_upper(std::get<CellBlob>(second[0]).bytes) + "\n", hex);

    // Hand-made chains: an early zero link, and a link to itself that never ends. With 32
    // reserved bytes a page carries 476 overflow bytes, so a payload as long as the file
    // needs more overflow pages than the file has.
    constexpr std::size_t kPages = 20, U = 480;
    PageWriter w(512, kPages);
    auto& b = w.bytes();
    b[20] = 32;
    // The blob is 10236 bytes long and its type needs a three-byte varint, so the header takes
    // four bytes and the record comes to 10240, the size of the file. That is the largest payload
    // the size check lets through.
    std::vector<std::uint8_t> payload = record(
        {{12 + 2 * (512 * kPages - 4), std::vector<std::uint8_t>(512 * kPages - 4, 0xAB)}});
    ASSERT_EQ(payload.size(), 512 * kPages);
    // The format's rule for how much of a payload stays in the cell. Here X is 445, M is 35 and K
    // is 35 + 10205 % 476 = 244, so 244 bytes stay and 9996 overflow: 21 pages of 476 bytes, in a
    // file of 20.
    const std::size_t X = U - 35, M = ((U - 12) * 32 / 255) - 23;
    const std::size_t P = payload.size(), K = M + ((P - M) % (U - 4)), local = K <= X ? K : M;
    std::vector<std::uint8_t> cell;
    put_varint(cell, P);
    put_varint(cell, 1);
    cell.insert(cell.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(local));
    // The cell ends with the number of its first overflow page, 3, high byte first.
    cell.insert(cell.end(), {0, 0, 0, 3});
    // The cell is 2 + 1 + 244 + 4 = 251 bytes long and ends where the reserved bytes begin, so it
    // starts at 229.
    const std::size_t cell_at = U - cell.size();
    w.leaf(2, {});
    // The leaf was written empty, so the cell count and the first cell pointer are set by hand, 3
    // and 8 bytes into the page header.
    w.u16(w.header(2) + 3, 1);
    w.u16(w.header(2) + 8, static_cast<std::uint16_t>(cell_at));
    std::copy(cell.begin(), cell.end(), b.begin() + 512 + static_cast<std::ptrdiff_t>(cell_at));
    // Page 3 starts at offset 1024, and its first four bytes are the link to the next overflow
    // page.
    w.u32(1024, 0);  // page 3 ends the chain though bytes are still missing
    EXPECT_EQ(rowids(b, 2).error(), "SQLite overflow chain");
    // Twenty rounds through this page give 9520 bytes, 476 short of what is needed, so the limit
    // on the page count is reached before the payload is complete.
    w.u32(1024, 3);  // links to itself: more than page_count pages
    EXPECT_EQ(rowids(b, 2).error(), "SQLite overflow chain");
    w.u32(1024, 99);
    EXPECT_EQ(rowids(b, 2).error(), "SQLite page out of range");

    // A payload size larger than the file is refused before anything is reserved.
    PageWriter huge(512, 2);
    std::vector<std::uint8_t> liar;
    put_varint(liar, 1ull << 40);
    put_varint(liar, 1);
    huge.leaf(2, {});
    huge.u16(huge.header(2) + 3, 1);
    // The two varints take seven bytes from offset 400, well inside the page, so nothing but the
    // claimed size of 2^40 is wrong.
    huge.u16(huge.header(2) + 8, 400);
    std::copy(liar.begin(), liar.end(), huge.bytes().begin() + 512 + 400);
    EXPECT_EQ(rowids(huge.bytes(), 2).error(), "SQLite payload larger than file");
}

TEST(SqliteFile, RecordsDecodeEveryType) {
    auto one = [](std::vector<std::uint8_t> payload) { return decode_sqlite_record(payload); };
    // Types 8 and 9 mean 0 and 1 and have no body. The integers are big-endian and sign-extended
    // from their own width: FF is -1, six bytes ending in FE are -2, and 7FFFFF stays positive.
    // Type 7 is a double, with 3FF8 followed by zeros being 1.5, and type 12 is a blob of length
    // 0, which is not the same as NULL.
    auto v = one(record({{8, {}},
                         {9, {}},
                         {1, {0xFF}},
                         {5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
                         {3, {0x7F, 0xFF, 0xFF}},
                         {7, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
                         {12, {}},
                         {0, {}}}));
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->size(), 8u);
    EXPECT_EQ(std::get<CellInteger>((*v)[0]).text, "0");
    EXPECT_EQ(std::get<CellInteger>((*v)[1]).text, "1");
    EXPECT_EQ(std::get<CellInteger>((*v)[2]).text, "-1");
    EXPECT_EQ(std::get<CellInteger>((*v)[3]).text, "-2");
    EXPECT_EQ(std::get<CellInteger>((*v)[4]).text, "8388607");
    EXPECT_EQ(std::get<CellReal>((*v)[5]).value, 1.5);
    EXPECT_TRUE(std::get<CellBlob>((*v)[6]).bytes.empty());
    EXPECT_TRUE(std::holds_alternative<CellNull>((*v)[7]));

    struct Case {
        std::vector<std::uint8_t> payload;
        const char* error;
    };
    // The first header byte is the header's length including itself, so 0 is impossible. In 02 81
    // 01 the header ends after 81, whose high bit asks for another byte. Type 6 needs eight body
    // bytes and gets two. Types 15 and 17 are texts of one and two bytes: FF cannot begin a UTF-8
    // sequence, while E1 begins one of three bytes that is cut off.
    const Case cases[] = {
        {record({{10, {}}}), "SQLite reserved serial type"},
        {record({{11, {}}}), "SQLite reserved serial type"},
        {{0x00}, "SQLite record header"},
        {{0x05, 0x01}, "SQLite record header"},        // header longer than the payload
        {{0x02, 0x81, 0x01}, "SQLite record header"},  // the type varint runs past H
        {{}, "SQLite truncated varint"},
        {{0x02, 0x06, 1, 2}, "SQLite record body"},
        {record({{15, {0xFF}}}), "invalid utf-8 sequence of 1 bytes from index 0"},
        {record({{17, {'a', 0xE1}}}), "incomplete utf-8 byte sequence from index 1"},
    };
    for (const auto& c : cases) {
        auto r = decode_sqlite_record(c.payload);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // Bytes after the last body are ignored.
    auto extra = record({int_field(5)});
    extra.push_back(0x99);
    EXPECT_EQ(std::get<CellInteger>(decode_sqlite_record(extra)->at(0)).text, "5");
}

TEST(SqliteFile, Varints) {
    std::vector<std::uint8_t> nine;
    // As an unsigned number -5 has its top bits set and needs all nine bytes: eight carry seven
    // bits each and the ninth carries eight, 64 in all.
    put_varint(nine, static_cast<std::uint64_t>(-5));
    ASSERT_EQ(nine.size(), 9u);
    auto v = read_sqlite_varint(nine, 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(static_cast<std::int64_t>(v->value), -5);
    EXPECT_EQ(v->length, 9u);
    // Offset 9 is just past the last byte, and has to give an error, not a read beyond the buffer.
    EXPECT_EQ(read_sqlite_varint(nine, 9).error(), "SQLite truncated varint");
    // The eight bytes left all announce another one, so the value is cut off.
    nine.pop_back();
    EXPECT_EQ(read_sqlite_varint(nine, 0).error(), "SQLite truncated varint");
    // The low seven bits of 81 are 1, shifted up by seven for the next byte: 128.
    const std::vector<std::uint8_t> small = {0x81, 0x00};
    EXPECT_EQ(read_sqlite_varint(small, 0)->value, 128u);
    // One byte is left at offset 1 where two are needed; the next read needs four and has two.
    EXPECT_EQ(read_be_u16(small, 1).error(), "SQLite truncated");
    EXPECT_EQ(read_be_u32(small, 0).error(), "SQLite truncated");
}

}  // namespace
}  // namespace velqa::books
