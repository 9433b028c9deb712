// Book files kept in a library: import by kind, the registry's listing and update, reading the
// kept bytes and probing, each checked again on the reopened library file.
#include "velqa-app/books/book_sources.hpp"

#include <gtest/gtest.h>

#include "book_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-tsb/sources.hpp"

namespace velqa::app {
namespace {

using namespace testing;
using books::BookKind;

// The span points into the caller's string without copying it, so that string has to outlive every
// use of the result. A temporary passed in directly lasts only until the full expression ends.
std::span<const std::uint8_t> source_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes the text under the raw key with no check of its content, which lets the tests plant
// entries that do not parse. It does not commit, so callers commit before they reopen. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void put_entry_text(tsb::TsbLibrary& lib, const std::string& key, const std::string& text) {
    ASSERT_TRUE(tsb::paged_tree_put(lib.container, kBooksTree, source_bytes(key), source_bytes(text)));
}

// The order is passed as text because the tests also store values that are not plain numbers.
// Fields not set here keep their defaults; the JSON expected in the first test shows enabled and
// supported as true and a row count of "0".
BookEntry entry_named(std::string id, std::string order) {
    BookEntry e;
    e.id = std::move(id);
    e.source = "s";
    e.name = e.id;
    e.order = std::move(order);
    return e;
}

std::vector<std::string> ids(const std::vector<BookEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

TEST(BookRegistry, JsonFormRoundTripsAndReadsTheArrayForm) {
    BookEntry e = entry_named("Obk/ab", "3");
    e.family = BookKind::IntellaBin;
    e.intella_flipped = true;
    e.diagnostics = {"a \"b\""};
    const std::string text = book_source_json_text(e);
    // Compared byte for byte, so the field order, the counts written as strings and the escaped
    // quotes are all part of the stored form.
    EXPECT_EQ(text,
              "{\"id\":\"Obk/ab\",\"source\":\"s\",\"name\":\"Obk/ab\",\"family\":\"intella-bin\",\"enabled\":true,"
              "\"order\":\"3\",\"intella_flipped\":true,\"row_count\":\"0\",\"diagnostics\":[\"a \\\"b\\\"\"],"
              "\"supported\":true}");
    EXPECT_EQ(parse_book_source_json(text), e);
    // The array form has no names, so each value is taken by its place, in the same sequence as
    // the object's keys above. White space around the value is accepted.
    EXPECT_EQ(parse_book_source_json(
                  " [\"Obk/ab\",\"s\",\"Obk/ab\",\"intella-bin\",true,\"3\",true,\"0\",[\"a \\\"b\\\"\"],true] "),
              e);
    // The keys come in another order, "extra" is unknown and its array value is skipped, and the
    // orientation is the one field left out. The parse must still succeed.
    auto no_flip = parse_book_source_json(
        "{\"supported\":true,\"diagnostics\":[],\"row_count\":\"0\",\"order\":\"0\",\"enabled\":true,\"family\":"
        "\"obk\","
        "\"name\":\"n\",\"source\":\"s\",\"id\":\"i\",\"extra\":[1]}");
    ASSERT_TRUE(no_flip) << no_flip.error();
    EXPECT_FALSE(no_flip->intella_flipped);

    // A duplicate is reported as soon as it is met: the second text also lacks `source`, yet the
    // error names `id`. A count has to be a string, so a bare 2 is refused, and kind names are
    // case-sensitive, so "Dat" is not "dat".
    struct Case {
        const char* text;
        const char* error_start;
    } cases[] = {
        {"{\"id\":\"i\"}", "missing field `source`"},
        {"{\"id\":\"i\",\"id\":\"j\"}", "duplicate field `id`"},
        {"{\"id\":\"i\",\"source\":\"s\",\"name\":\"n\",\"family\":\"obk\",\"enabled\":true,\"order\":\"0\",\"row_"
         "count\":2,"
         "\"diagnostics\":[],\"supported\":true}",
         "invalid type: integer `2`"},
        {"{\"id\":\"i\",\"source\":\"s\",\"name\":\"n\",\"family\":\"Dat\",\"enabled\":true,\"order\":\"0\",\"row_"
         "count\":\"2\","
         "\"diagnostics\":[],\"supported\":true}",
         "unknown variant `Dat`"},
        {"{\"id\":\"i\",\"source\":\"s\",\"name\":\"n\",\"family\":\"dat\",\"enabled\":true,\"order\":\"0\",\"row_"
         "count\":\"2\","
         "\"diagnostics\":[],\"supported\":true} x",
         "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = parse_book_source_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
}

TEST(BookRegistry, ListsInOrderKeepsUnreadableEntriesOutAndPagesThroughAll) {
    FileLibrary lib;
    EXPECT_TRUE(list_book_sources(*lib)->empty());  // no "books" tree yet
    // Orders are compared as numbers, and text that is no number counts as 0. So "x", "" and "+0"
    // tie with "0", and ties fall back to the id: c (-1), then a, ab, b, e (all 0), then d (2).
    for (const auto& [id, order] : std::vector<std::pair<std::string, std::string>>{
             {"d", "2"}, {"c", "-1"}, {"b", "x"}, {"a", ""}, {"ab", "0"}, {"e", "+0"}})
        put_entry_text(*lib, id, book_source_json_text(entry_named(id, order)));
    // The text also lacks fields, but the wrongly typed count is met while reading, so that is the
    // error the listing has to report for this key.
    const std::string bad = "{\"id\":\"z\",\"row_count\":3}";
    put_entry_text(*lib, "z", bad);
    ASSERT_TRUE(tsb::commit_tsb_library(*lib));
    lib.reopen();
    auto listing = list_book_sources_checked(*lib);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(ids(listing->entries), (std::vector<std::string>{"c", "a", "ab", "b", "e", "d"}));
    ASSERT_EQ(listing->unreadable.size(), 1u);
    EXPECT_EQ(listing->unreadable[0].key, "z");
    EXPECT_TRUE(listing->unreadable[0].message.starts_with("invalid type: integer `3`"))
        << listing->unreadable[0].message;

    // An update renumbers the readable entries and leaves the unreadable one's bytes alone.
    ASSERT_TRUE(update_book_source(*lib, "b", true, 0, std::nullopt));
    // Nothing commits between the update and this reopen, so the update itself has to leave its
    // result in the library file.
    lib.reopen();
    auto after = list_book_sources_checked(*lib);
    // Only b moves, to the front; the others keep their relative order. Every readable entry then
    // gets its index as its order, so the "x" stored for b becomes "0" and the ties are gone.
    EXPECT_EQ(ids(after->entries), (std::vector<std::string>{"b", "c", "a", "ab", "e", "d"}));
    for (std::size_t i = 0; i < after->entries.size(); ++i) EXPECT_EQ(after->entries[i].order, std::to_string(i));
    auto stored = tsb::paged_tree_get_named(lib->container, kBooksTree, source_bytes("z"));
    // The outer result says whether the read worked, the inner one whether the key exists. Both
    // are needed before the bytes may be used.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(std::string((*stored)->begin(), (*stored)->end()), bad);

    FileLibrary many;
    // The order runs against the keys: b000 gets 249 and b249 gets 0. A listing that stopped early
    // or simply followed key order would therefore show the wrong first and last entries.
    for (int i = 0; i < 250; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "b%03d", i);
        put_entry_text(*many, id, book_source_json_text(entry_named(id, std::to_string(249 - i))));
    }
    ASSERT_TRUE(tsb::commit_tsb_library(*many));
    many.reopen();
    auto all = list_book_sources(*many);
    ASSERT_EQ(all->size(), 250u);
    EXPECT_EQ(all->front().id, "b249");
    EXPECT_EQ(all->back().id, "b000");
}

TEST(BookRegistry, UpdateMovesEnablesAndRefuses) {
    FileLibrary lib;
    for (int i = 0; i < 5; ++i)
        put_entry_text(*lib, "e" + std::to_string(i),
                       book_source_json_text(entry_named("e" + std::to_string(i), std::to_string(i))));
    // An unsupported entry sorts behind the five others, so the moves below also show that it
    // takes part in the renumbering.
    BookEntry unsupported = entry_named("u", "9");
    unsupported.supported = false;
    unsupported.enabled = false;
    put_entry_text(*lib, "u", book_source_json_text(unsupported));
    ASSERT_TRUE(tsb::commit_tsb_library(*lib));
    // The position is the index the entry ends up at, held within the list: 99 puts e2 last, even
    // behind u, and -5 puts it first, the same as 0.
    struct Move {
        std::int64_t position;
        std::vector<std::string> order;
    } moves[] = {{0, {"e2", "e0", "e1", "e3", "e4", "u"}},
                 {99, {"e0", "e1", "e3", "e4", "u", "e2"}},
                 {-5, {"e2", "e0", "e1", "e3", "e4", "u"}}};
    for (const auto& m : moves) {
        ASSERT_TRUE(update_book_source(*lib, "e2", true, m.position, std::nullopt));
        lib.reopen();
        EXPECT_EQ(ids(*list_book_sources(*lib)), m.order) << m.position;
        // back to the third place for the next case
        ASSERT_TRUE(update_book_source(*lib, "e2", true, 2, std::nullopt));
    }
    EXPECT_EQ(update_book_source(*lib, "nope", true, 0, std::nullopt).error(), "Book không tồn tại");
    // An unsupported entry can still be moved while it stays disabled; only enabling it is
    // refused.
    EXPECT_TRUE(update_book_source(*lib, "u", false, 5, std::nullopt));
    // The whole tree is compared before and after, so the refusal must come before anything is
    // written, including the renumbering of other entries.
    const auto before = tree_entries(*lib, kBooksTree);
    EXPECT_EQ(update_book_source(*lib, "u", true, 5, std::nullopt).error(),
              "Profile book chưa được hỗ trợ; nguồn gốc vẫn được giữ");
    EXPECT_EQ(tree_entries(*lib, kBooksTree), before);
    // An orientation chosen for an OBK entry is stored and nothing is probed.
    ASSERT_TRUE(update_book_source(*lib, "e0", true, 0, true));
    lib.reopen();
    // The update asked for position 0, so the entry at the front is e0, the one whose orientation
    // was chosen.
    EXPECT_EQ(list_book_sources(*lib)->front().intella_flipped, true);
}

TEST(BookSourceBytes, LengthsAndPieces) {
    // Records the offset and size of each request, so the split into pieces can be checked and not
    // just the total length.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    auto reader = [&](std::uint64_t offset, std::uint64_t size) -> tsb::TsbResult<std::vector<std::uint8_t>> {
        asked.emplace_back(offset, size);
        return std::vector<std::uint8_t>(size, 7);
    };
    auto big = read_book_source_pieces("2500000", reader);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 2'500'000u);
    // 2,500,000 is two pieces of 1,048,576 and a rest of 402,848. The last request asks for
    // exactly that rest, never past the end.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                         {0, 1'048'576}, {1'048'576, 1'048'576}, {2'097'152, 402'848}}));
    // The length is decimal text that may start with a plus sign. Zero is valid and gives an empty
    // source, not an error.
    EXPECT_EQ(read_book_source_pieces("+12", reader)->size(), 12u);
    EXPECT_EQ(read_book_source_pieces("0", reader)->size(), 0u);
    // A sign without digits, trailing letters, empty text and negative numbers are refused. The
    // last value is above 18,446,744,073,709,551,615, the largest 64-bit number, so it must fail
    // instead of wrapping round.
    for (const char* bad : {"-12", "+", "12a", "", "-", "99999999999999999999"})
        EXPECT_EQ(read_book_source_pieces(bad, reader).error(), "Độ dài nguồn book") << bad;
    // A source cut short or empty would never reach its length.
    for (std::uint64_t got : {0u, 5u}) {
        // The reply ignores the size asked for. Answering a 12-byte length with 0 or 5 bytes has
        // to end in the length error, not in a short book.
        auto shorter = [&](std::uint64_t, std::uint64_t) -> tsb::TsbResult<std::vector<std::uint8_t>> {
            return std::vector<std::uint8_t>(got, 1);
        };
        EXPECT_EQ(read_book_source_pieces("12", shorter).error(), "Độ dài nguồn book") << got;
    }
    // The reader's own error comes back to the caller as it is and is not replaced by the length
    // message.
    auto failing = [](std::uint64_t, std::uint64_t) -> tsb::TsbResult<std::vector<std::uint8_t>> {
        return std::unexpected(tsb::TsbError::bad_schema("source range"));
    };
    EXPECT_EQ(read_book_source_pieces("12", failing).error(), "TSB-E16");

    FileLibrary lib;
    EXPECT_EQ(read_book_source(*lib, "missing").error(), "Nguồn book bị thiếu");
    // Longer than two of the pieces seen above, so reading it in those sizes takes a third one of
    // 902,848 bytes.
    std::vector<std::uint8_t> bytes(3'000'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    auto kept = tsb::store_kept_source(*lib, "x.dat", "book:Dat", bytes);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(tsb::commit_tsb_library(*lib));
    lib.reopen();
    // The kept source is found by the digest that storing it returned; the file name plays no part
    // in the lookup.
    EXPECT_EQ(read_book_source(*lib, kept->sha256), bytes);
}

// The start position after h2e2, with Black to move. The reply h9g7 is stored under it, which lets
// the test tell rows of two positions apart.
const std::string kAfterCannon = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 0 1";

TEST(BookImport, ObkRowsKeptByPositionAndProbedAfterReopening) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary lib;
    // Four rows with usable keys come first and one with the real number 1.5 as its key comes
    // last. Rows are counted from zero, so the diagnostic calls it row 4.
    const auto obk = make_db(lib.dir, "a.obk",
                             obk_schema() +
                                 obk_insert({{kStartFen, "h2e2", 30, 5, 2, 1},
                                             {kStartFen, "b2e2", 20},
                                             {kAfterCannon, "h9g7", 10},
                                             {kStartFen, "a0a5", 1}}) +
                                 "INSERT INTO bhobk VALUES(NULL, 1.5, 1, 0, 0, 0, 0, 1, NULL);");
    auto entry = import_book_file(*lib, "a.obk", obk, BookKind::Obk, std::nullopt);
    ASSERT_TRUE(entry) << entry.error();
    // The id is the kind, a slash and the source key. That is why the same bytes imported as
    // another kind further down become a separate entry.
    EXPECT_EQ(entry->id.substr(0, 4), "Obk/");
    EXPECT_EQ(entry->source, entry->id.substr(4));
    // The row with the unusable key is counted too, and it is stored: four good rows and one bad
    // one make 5.
    EXPECT_EQ(entry->row_count, "5");
    EXPECT_EQ(entry->diagnostics, (std::vector<std::string>{"row 4: vkey_REAL unsupported"}));
    EXPECT_TRUE(entry->enabled && entry->supported);
    lib.reopen();
    ASSERT_EQ(list_book_sources(*lib), std::vector<BookEntry>{*entry});
    const auto rows = tree_entries(*lib, kBookRowsTree);
    ASSERT_EQ(rows.size(), 5u);
    // The row that failed its key sorts under "unsupported".
    const auto unsupported = book_row_prefix(entry->id, source_bytes("unsupported"));
    EXPECT_EQ(std::count_if(
                  rows.begin(), rows.end(),
                  [&](const auto& kv) { return std::equal(unsupported.begin(), unsupported.end(), kv.first.begin()); }),
              1);

    auto probe = probe_book_source(*lib, *entry, kStartFen);
    ASSERT_TRUE(probe) << probe.error();
    // Three of the rows belong to the start position. The h9g7 row has the other position's key
    // and must not show up here.
    ASSERT_EQ(probe->accepted.size(), 3u);
    EXPECT_EQ(probe->accepted[0].uci, "h2e2");
    EXPECT_EQ(probe->accepted[0].index, "0");
    // The raw row travels with the accepted move, so its columns can still be read from the
    // probe's answer.
    EXPECT_EQ(books::book_row_integer(probe->accepted[0].raw, "VWIN"), 5u);
    // A move that is not legal is still returned, only marked, which is why the count above is 3
    // and not 2.
    EXPECT_FALSE(probe->accepted[2].legal);  // a0a5 is not a move
    EXPECT_EQ(probe->native, probe->accepted);
    EXPECT_EQ(probe_book_source(*lib, *entry, kAfterCannon)->accepted.size(), 1u);

    // The same bytes again: the same entry, nothing stored twice; as XQB: a second entry.
    EXPECT_EQ(import_book_file(*lib, "b.obk", obk, BookKind::Obk, std::nullopt), entry);
    // The entry returned for b.obk equals the first one in every field, so the new file name
    // changes nothing, and there are still five rows, not ten.
    EXPECT_EQ(tree_entries(*lib, kBookRowsTree).size(), 5u);
    auto as_xqb = import_book_file(*lib, "a.obk", obk, BookKind::Xqb, std::nullopt);
    ASSERT_TRUE(as_xqb);
    EXPECT_NE(as_xqb->id, entry->id);
    // A new entry is placed behind those already registered, here after the OBK entry with order
    // 0.
    EXPECT_EQ(as_xqb->order, "1");
    EXPECT_FALSE(as_xqb->supported);
    EXPECT_EQ(as_xqb->row_count, "0");
    EXPECT_EQ(probe_book_source(*lib, *as_xqb, kStartFen).error(), "Profile book chưa được hỗ trợ");
    EXPECT_EQ(update_book_source(*lib, as_xqb->id, true, 1, std::nullopt).error(),
              "Profile book chưa được hỗ trợ; nguồn gốc vẫn được giữ");
}

TEST(BookImport, RowsGoInBatchesAndAWalkCutShortKeepsTheFullOnes) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary lib;
    // The SQL stops after "x <= " so that each book below can add its own limit. The generator
    // always counts to 3000, and the limit picks how many rows are inserted.
    const std::string many = obk_schema() +
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
                             "INSERT INTO bhobk SELECT NULL, x, 0, 0, 0, 0, 0, 1, NULL FROM c WHERE x <= ";
    // Two full batches hold 2,048 rows, so 2,049 leaves a single row for a last, partly filled
    // batch that must be written as well.
    auto full = make_db(lib.dir, "n.obk", many + "2049;", 512);
    auto entry = import_book_file(*lib, "n.obk", full, BookKind::Obk, std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->row_count, "2049");
    lib.reopen();
    const auto rows = tree_entries(*lib, kBookRowsTree);
    ASSERT_EQ(rows.size(), 2049u);
    // The last key is that of row 2048, counted from zero, and a key ends in the low byte of its
    // row's position: 2048 & 0xff is 0.
    EXPECT_EQ(rows.back().first.back(), static_cast<std::uint8_t>(2048 & 0xff));

    // A leaf of the table broken past the 2,100th row: two full batches stay, the rest is dropped.
    auto cut = make_db(lib.dir, "cut.obk", many + "3000;", 512);
    // Lists the table's leaf pages in tree order as "page|cells", which is the order the rows are
    // walked in.
    const std::string listing = run(
        "sqlite3 " + shell_quote((lib.dir / "cut.obk").string()) +
        " \"SELECT pageno, ncell FROM dbstat WHERE name='bhobk' AND pagetype='leaf' ORDER BY path\"");
    std::istringstream in(listing);
    std::string line;
    std::uint64_t before = 0, page = 0;
    // before holds the number of rows in the leaves already passed. The first leaf reached with
    // more than 2,100 rows behind it is chosen, so the damage lies beyond row 2,048 and inside the
    // third batch.
    while (std::getline(in, line)) {
        const auto bar = line.find('|');
        const std::uint64_t cells = std::stoull(line.substr(bar + 1));
        if (before > 2100) {
            page = std::stoull(line.substr(0, bar));
            break;
        }
        before += cells;
    }
    // If the listing gave no usable page, page would still be 0 and the subtraction in the next
    // step would wrap to a huge offset.
    ASSERT_GT(page, 0u);
    // SQLite counts pages from 1, so page p starts at (p - 1) * 512 with the page size given to
    // make_db; page 3, for example, starts at byte 1,024. The first byte there holds the page
    // type.
    cut[(page - 1) * 512] = 0x42;  // not a b-tree page type
    FileLibrary second;
    auto broken = import_book_file(*second, "cut.obk", cut, BookKind::Obk, std::nullopt);
    // A broken table is not a failed import: the source is registered with a diagnostic, but
    // disabled and unsupported.
    ASSERT_TRUE(broken) << broken.error();
    EXPECT_FALSE(broken->enabled || broken->supported);
    // The entry reports 0 rows although 2,048 remain in the rows tree, so the count does not tell
    // how many rows are stored.
    EXPECT_EQ(broken->row_count, "0");
    ASSERT_EQ(broken->diagnostics.size(), 1u);
    second.reopen();
    EXPECT_EQ(tree_entries(*second, kBookRowsTree).size(), 2048u);
    EXPECT_EQ(list_book_sources(*second)->size(), 1u);
}

TEST(BookImport, TextIdsSortAndMissingIdColumn) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary lib;
    const std::string k = obk_key_sql(kStartFen);
    // The rows go in as b, a, c with scores 2, 1, 3. The expected answer a, b, c is thus neither
    // insertion order nor highest score first.
    auto text_ids = make_db(
        lib.dir, "t.obk",
        "CREATE TABLE bhobk(id TEXT, vkey INTEGER, vmove INTEGER, vscore INTEGER, vwin, vdraw, vlost,"
        " vvalid, vmemo); INSERT INTO bhobk VALUES('b'," +
            k + "," + obk_move("h2e2") +
            ",2,0,0,0,1,NULL),"
            "('a'," +
            k + "," + obk_move("b2e2") + ",1,0,0,0,1,NULL),('c'," + k + "," + obk_move("h0g2") + ",3,0,0,0,1,NULL);");
    auto entry = import_book_file(*lib, "t.obk", text_ids, BookKind::Obk, std::nullopt);
    ASSERT_TRUE(entry);
    auto probe = probe_book_source(*lib, *entry, kStartFen);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->accepted.size(), 3u);
    EXPECT_EQ(probe->accepted[0].uci, "b2e2");  // id "a" first
    EXPECT_EQ(probe->accepted[1].uci, "h2e2");
    EXPECT_EQ(probe->accepted[2].uci, "h0g2");

    // The information table is what an XQB book needs, so the import gets as far as the book table
    // and fails only on its missing id column.
    auto no_id = make_db(lib.dir, "x.xqb",
                         "CREATE TABLE information(k TEXT, v TEXT); INSERT INTO information VALUES('type','xiangqi'),"
                         "('version','1'); CREATE TABLE book(key BLOB, move INTEGER, Score INTEGER);");
    auto xqb = import_book_file(*lib, "x.xqb", no_id, BookKind::Xqb, std::nullopt);
    ASSERT_TRUE(xqb);
    EXPECT_FALSE(xqb->supported);
    EXPECT_EQ(xqb->diagnostics, (std::vector<std::string>{"Book table has no id column"}));
    EXPECT_EQ(xqb->row_count, "0");
    // Even bytes that are no database give an entry with a diagnostic instead of an error.
    auto not_sqlite = import_book_file(*lib, "y.obk", source_bytes("not a database at all"), BookKind::Obk,
                                       std::nullopt);
    EXPECT_EQ(not_sqlite->diagnostics, (std::vector<std::string>{"Not a SQLite book"}));
}

TEST(BookImport, BinaryBooksBookinfoAndIntellaOrientation) {
    using namespace books::testing;
    FileLibrary lib;
    const auto start = books::parse_hash_board(kStartFen);
    const auto keys = books::intella_position_keys(*start);
    // Both records use the start position's primary key, which gives the detection something to
    // recognise and the probe two moves to return.
    const auto intella = intella_book(
        {{keys->primary, red_move("h2e2"), 0, 0, 0, 0, 10}, {keys->primary, red_move("b2e2"), 0, 0, 0, 0, 5}});
    auto entry = import_book_file(*lib, "i.bin", intella, BookKind::IntellaBin, std::nullopt);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->row_count, "2");
    EXPECT_EQ(entry->intella_flipped, false);  // detected on the start position
    EXPECT_TRUE(entry->supported);
    lib.reopen();
    auto probe = probe_book_source(*lib, *entry, kStartFen);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->native.size(), 2u);

    // Again with the flipped choice: the orientation is updated and the book left disabled.
    auto flipped = import_book_file(*lib, "i.bin", intella, BookKind::IntellaBin, true);
    ASSERT_TRUE(flipped) << flipped.error();
    EXPECT_EQ(flipped->intella_flipped, true);
    EXPECT_FALSE(flipped->enabled);
    // Without a choice, a repeated import returns the entry as it was stored. It neither detects
    // the orientation again nor undoes the flipped choice.
    EXPECT_EQ(import_book_file(*lib, "i.bin", intella, BookKind::IntellaBin, std::nullopt), flipped);

    // Undetectable orientation: registered, disabled, with the detection's message.
    const auto stray = intella_book({{12345, red_move("h2e2")}});
    auto undetected = import_book_file(*lib, "s.bin", stray, BookKind::IntellaBin, std::nullopt);
    ASSERT_TRUE(undetected);
    EXPECT_FALSE(undetected->enabled || undetected->supported);
    EXPECT_EQ(undetected->diagnostics.size(), 1u);
    EXPECT_NE(undetected->diagnostics[0].find("Intella mode undetected"), std::string::npos);
    // Choosing an orientation whose re-check fails, disabled: stored with one diagnostics line.
    ASSERT_TRUE(update_book_source(*lib, undetected->id, false, 0, false));
    lib.reopen();
    auto listed = list_book_sources(*lib);
    // Looked up by id because the update moved it: it was registered after the first book and now
    // has to be at position 0.
    const auto it = std::find_if(listed->begin(), listed->end(),
                                 [&](const BookEntry& e) { return e.id == undetected->id; });
    ASSERT_NE(it, listed->end());
    EXPECT_EQ(it->intella_flipped, false);
    EXPECT_EQ(it->order, "0");

    const auto dat = dat_book({{books::dat_position_key(*start), dat_move("h2e2"), 3}});
    auto d = import_book_file(*lib, "d.dat", dat, BookKind::Dat, std::nullopt);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->row_count, "1");
    EXPECT_EQ(probe_book_source(*lib, *d, kStartFen)->native.size(), 1u);

    // One game with two moves. The row count below is 1, so it counts games, not moves.
    const auto list = bookinfo_file({{1, "Van mot", {red_move("h2e2"), red_move("h9g7")}}});
    auto info = import_book_file(*lib, "bookinfo.bin", list, BookKind::Bookinfo, std::nullopt);
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(info->enabled || info->supported);
    EXPECT_EQ(info->row_count, "1");
    EXPECT_EQ(info->diagnostics.back(), "Chưa có FEN gốc: chỉ giữ dữ liệu phụ trợ, không tự gán thế xuất phát");
    EXPECT_EQ(probe_book_source(*lib, *info, kStartFen).error(), "Profile book chưa được hỗ trợ");
    // The stored entry is unsupported, and that refusal comes first. A changed copy, which is not
    // saved, gets past it and reaches the refusal that concerns bookinfo itself.
    BookEntry supported_info = *info;
    supported_info.supported = true;
    EXPECT_EQ(probe_book_source(*lib, supported_info, kStartFen).error(),
              "Bookinfo cần FEN gốc rõ ràng, không phải hash book");
    lib.reopen();
    // The games are kept as one JSON array under the entry's id, apart from the book rows, and are
    // there even though the entry is unsupported.
    auto games = tsb::paged_tree_get_named(lib->container, kBookinfoTree, source_bytes(info->id));
    ASSERT_TRUE(games && *games);
    auto json = base::parse_json(std::string((*games)->begin(), (*games)->end()));
    ASSERT_TRUE(json && json->if_array());
    EXPECT_EQ(json->if_array()->size(), 1u);
}

// A kept binary book is read and opened once per library file; each probe still applies
// its own orientation and needs the source kept in the library it asks.
TEST(BookImport, KeptBinaryBooksOpenOnceAndAnswerEachProbeAsGiven) {
    using namespace books::testing;
    FileLibrary lib;
    const auto start = books::parse_hash_board(kStartFen);
    const auto keys = books::intella_position_keys(*start);
    // One record under each key of the start position, so that the two orientations find different
    // moves.
    const auto intella = intella_book(
        {{keys->primary, red_move("h2e2"), 0, 0, 0, 0, 10}, {keys->mirrored, red_move("b2e2"), 0, 0, 0, 0, 5}});
    auto entry = import_book_file(*lib, "i.bin", intella, BookKind::IntellaBin, std::nullopt);
    ASSERT_TRUE(entry) << entry.error();
    // Opens the book anew from the original bytes for each call, so the expected answers owe
    // nothing to the library or to an earlier probe.
    auto direct = [&](books::IntellaOrientation o) {
        auto book = books::open_hash_book(BookKind::IntellaBin, intella);
        book->intella_orientation = o;
        return books::probe_hash_book(*book, kStartFen);
    };
    const auto primary = direct(books::IntellaOrientation::Primary);
    const auto flipped = direct(books::IntellaOrientation::Flipped);
    ASSERT_TRUE(primary && flipped);
    // With equal answers the checks below would pass even if the orientation were ignored.
    ASSERT_NE(*primary, *flipped);
    // The copy differs only in its orientation and is never saved, so the probe has to follow the
    // entry it is given, not the registered one.
    BookEntry other = *entry;
    other.intella_flipped = true;
    // Both orientations are asked in turn of the same open library, so neither probe may leave its
    // setting behind for the next. The second round repeats this on the reopened file.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(probe_book_source(*lib, *entry, kStartFen), primary);
        EXPECT_EQ(probe_book_source(*lib, other, kStartFen), flipped);
        lib.reopen();
    }
    // The entry is valid, but its source was never stored here. A book opened for the first
    // library must not answer for this one.
    FileLibrary without;
    EXPECT_EQ(probe_book_source(*without, *entry, kStartFen).error(), "Nguồn book bị thiếu");
}

TEST(BookImport, ReadOnlyLibraryRefuses) {
    FileLibrary lib;
    // Set on the open container only; no file permission is changed. The error expected is the
    // library's refusal, not a complaint about the eight bytes.
    lib->container.read_only = true;
    EXPECT_EQ(import_book_file(*lib, "a.dat", source_bytes("12345678"), BookKind::Dat, std::nullopt).error(),
              "TSB-E19");
}

}  // namespace
}  // namespace velqa::app
