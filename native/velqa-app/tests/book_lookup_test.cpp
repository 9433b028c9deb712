// Private books found, opened and installed, and the book-move lookup's order of sources:
// registered books, private books, then the games of the libraries.
#include "velqa-app/books/book_lookup.hpp"

#include <gtest/gtest.h>

#include "book_fixtures.hpp"
#include "velqa-app/books/book_detect.hpp"
#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/write_record.hpp"

namespace velqa::app {
namespace {

using namespace testing;
using books::BookKind;

// Tests private book files on disk and the lookup that gathers book moves from several sources.
// Most tests give the sources different moves for the start position, so the move that comes back
// tells which source answered. The longest test adds sources from the lowest rank to the highest
// and then disables the top one to see the next answer again. The last two go through a
// LibraryReadCell, whose scope callback supplies the libraries and books for a lookup. This text
// leaves out the move counters that kStartFen has, and the lookups still find positions stored
// from kStartFen.
const std::string kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// Keeps order and duplicates, so comparing the result also checks the sequence of the books.
std::vector<std::string> names(const std::vector<PrivateBook>& books) {
    std::vector<std::string> out;
    for (const auto& b : books) out.push_back(b.name);
    return out;
}

std::vector<std::string> ucis(const std::vector<BookMove>& moves) {
    std::vector<std::string> out;
    for (const auto& m : moves) out.push_back(m.uci);
    return out;
}

// The two filters differ. Book files match .tbk in any case but not when hidden; record files
// match lower-case .tsm and may be hidden. A name that is nothing but the extension passes
// neither.
TEST(PrivateBooks, FolderFilters) {
    TempDir dir;
    for (const char* n : {"OLD.TBK", ".hidden.tbk", "x.tbk.part", "a.tsm", "old.tsm", ".hidden.tsm", "OLD.TSM", ".tsm",
                          ".tbk", "b.tbkx"})
        write_file(dir / "f" / n, Bytes{});
    std::vector<std::string> books, records;
    // Each function advances the iterator it is given, so the two scans need one apiece. Directory
    // order is unspecified, hence the sorting before the comparison.
    std::filesystem::directory_iterator a(dir / "f"), b(dir / "f");
    while (auto p = next_private_book_path(a)) books.push_back(p->filename());
    while (auto p = next_tsm_file_path(b)) records.push_back(p->filename());
    std::sort(books.begin(), books.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(books, (std::vector<std::string>{"OLD.TBK"}));
    EXPECT_EQ(records, (std::vector<std::string>{".hidden.tsm", "a.tsm", "old.tsm"}));
}

TEST(PrivateBooks, ReloadOrderHidingAndNotices) {
    TempDir dir;
    const PrivateBookFolders folders{dir / "data", dir / "assets"};
    // Both books hold the same position with different moves, so the move found shows which file
    // was loaded.
    const auto h2e2 = private_book_file({{kStart, {{"h2e2", 10}}}});
    const auto b2e2 = private_book_file({{kStart, {{"b2e2", 10}}}});
    std::vector<PrivateBook> books;
    std::optional<std::string> notice;
    // No private-books folder: no notice, the asset books still open.
    write_file(dir / "assets" / "Main.TBK", h2e2);
    reload_private_books(folders, books, notice);
    EXPECT_EQ(names(books), (std::vector<std::string>{"Main"}));
    EXPECT_FALSE(notice);

    write_file(dir / "data" / "private-books" / "Main.tbk", b2e2);  // hides the asset book
    // This name and the next differ in case alone, so the test needs a file system that tells them
    // apart.
    write_file(dir / "data" / "private-books" / "a.TBK", b2e2);
    write_file(dir / "data" / "private-books" / "a.tbk", h2e2);  // after a.TBK in byte order
    write_file(dir / "data" / "private-books" / "0bad.tbk", Bytes{1, 2, 3});
    write_file(dir / "data" / "private-books" / "deep.line.tbk", h2e2);
    reload_private_books(folders, books, notice);
    // The order is by bytes: 'M' (0x4D) comes before 'a' (0x61). The name drops just the last
    // extension, which leaves deep.line whole. The list is rebuilt on reload, as Main from the
    // first call does not appear twice.
    EXPECT_EQ(names(books), (std::vector<std::string>{"Main", "a", "deep.line"}));
    ASSERT_TRUE(notice);
    // A file that cannot be opened is left out and reported, while the others still load.
    EXPECT_TRUE(notice->starts_with("Không mở được book riêng “0bad”: TSB-E")) << *notice;
    BookLookupScope scope;
    scope.private_books = private_book_handles(books);
    EXPECT_EQ(ucis(lookup_book_moves(scope, kStart)), (std::vector<std::string>{"b2e2"}));  // the installed Main
    std::vector<PrivateBook> only_a;
    // Index 1 is "a" in the order checked above. It has to be looked up alone, because Main comes
    // first and would give the same b2e2.
    only_a.push_back(std::move(books[1]));
    scope.private_books = private_book_handles(only_a);
    EXPECT_EQ(ucis(lookup_book_moves(scope, kStart)), (std::vector<std::string>{"b2e2"}));  // a.TBK, not a.tbk
}

TEST(PrivateBooks, Install) {
    TempDir dir;
    const PrivateBookFolders folders{dir / "data", std::nullopt};
    std::vector<PrivateBook> books;
    std::optional<std::string> notice;
    // The metadata says 42 although the file holds one position, which shows that the message
    // quotes the metadata and does not count.
    write_file(dir / "pick" / "deep.line.tbk", private_book_file({{kStart, {{"h2e2", 1}}}}, {{"positions", "42"}}));
    EXPECT_EQ(install_private_book(folders, books, notice, dir / "pick" / "deep.line.tbk"),
              "Đã cài book riêng “deep.line”: 42 thế cờ");
    EXPECT_EQ(names(books), (std::vector<std::string>{"deep.line"}));
    const auto perms = std::filesystem::status(dir / "data" / "private-books" / "deep.line.tbk").permissions();
    // The installed copy may be read and written by its owner and by nobody else.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // With no "positions" entry the message shows a question mark. The extension in capitals still
    // replaces the installed deep.line instead of adding a second book of that name.
    write_file(dir / "pick" / "deep.line.TBK", private_book_file({{kStart, {{"b0c2", 1}}}}, {}));
    EXPECT_EQ(install_private_book(folders, books, notice, dir / "pick" / "deep.line.TBK"),
              "Đã cài book riêng “deep.line”: ? thế cờ");
    BookLookupScope scope;
    scope.private_books = private_book_handles(books);
    EXPECT_EQ(ucis(lookup_book_moves(scope, kStart)), (std::vector<std::string>{"b0c2"}));  // the new book replaced it

    // Parentheses make 100 bytes of value 7; braces would make the two bytes 100 and 7.
    write_file(dir / "pick" / "junk.tbk", Bytes(100, 7));
    auto bad = install_private_book(folders, books, notice, dir / "pick" / "junk.tbk");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("“junk” không phải book riêng của Tarsu hoặc không mở được: TSB-E"))
        << bad.error();
    // A refused book leaves neither the temporary .part copy nor a file under its final name.
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "private-books" / ".junk.tbk.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "private-books" / "junk.tbk"));
    EXPECT_TRUE(install_private_book(folders, books, notice, dir / "pick" / "none.tbk")
                    .error()
                    .starts_with("Không chép được book: "));
    // Failed installs report through their return value and leave the notice alone.
    EXPECT_FALSE(notice);
}

// The cases fit 101 minus a tenth of the distance to the best score, rounded up and kept within 1
// to 101. A distance of 5 gives 101 - 1 = 100, 11 gives 101 - 2 = 99, and 1100 would give -9 and
// so becomes 1. A score above the best stays at 101.
TEST(BookLookup, PrivateBookWeights) {
    struct Case {
        std::int32_t best, score;
        std::uint64_t weight;
    } cases[] = {{500, 500, 101}, {500, 495, 100}, {500, 490, 100}, {500, 489, 99}, {500, 480, 99},
                 {500, -600, 1},  {500, -500, 1},  {500, 600, 101}, {120, 100, 99}};
    for (const auto& c : cases) EXPECT_EQ(private_book_weight(c.best, c.score), c.weight) << c.score;
    TempDir dir;
    // The file stores the distances 0, 5, 20 and 1100; the lookup turns them back into scores and
    // weights, keeping the stored order.
    write_file(dir / "b.tbk",
               private_book_file({{kStart, {{"h2e2", 500}, {"b2e2", 495}, {"h0g2", 480}, {"b0c2", -600}}}}));
    std::vector<PrivateBook> books;
    books.push_back({"b", std::move(*open_private_book_file(dir / "b.tbk"))});
    BookLookupScope scope;
    scope.private_books = private_book_handles(books);
    const auto moves = lookup_book_moves(scope, kStart);
    ASSERT_EQ(moves.size(), 4u);
    std::vector<std::uint64_t> weights;
    for (const auto& m : moves) {
        weights.push_back(m.weight);
        EXPECT_EQ(m.origin, BookMoveOrigin::FromPrivateBook);
    }
    EXPECT_EQ(weights, (std::vector<std::uint64_t>{101, 100, 99, 1}));
    EXPECT_EQ(moves[0].score, 500);
    // Files are counted from the right of the side to move, so for Red h is 2 and e is 5.
    EXPECT_EQ(moves[0].notation, "C2=5");
}

// Builds the games found for one move from triples of id, whether the game reaches it in a
// variation, and result rank. Rank 1 is a win for Red; rank 0 is an unknown result.
tsb::MoveGames games(std::string move, std::vector<std::tuple<std::uint8_t, bool, std::uint8_t>> hits) {
    tsb::MoveGames m;
    m.move_uci = std::move(move);
    for (const auto& [id, var, result] : hits) {
        tsb::PositionGame g;
        // Only the last id byte is set, so equal numbers in two lists mean the same game.
        g.game_id[15] = id;
        g.is_var = var;
        g.result_rank = result;
        m.games.push_back(g);
    }
    return m;
}

TEST(BookLookup, GroupsCountEachGameOnceAndRankByWinRate) {
    // Game 1 is in both libraries, in a variation in the first: it counts once, in the main line.
    const std::vector<std::vector<tsb::MoveGames>> lists = {
        {games("h2e2", {{1, true, 1}, {2, false, 1}, {3, false, 1}, {4, false, 1}, {5, false, 0}}),
         games("b2e2", {{6, false, 1}, {7, false, 1}, {8, true, 0}, {9, true, 0}, {10, true, 0}}),
         games("c3c4", {{11, true, 0}, {12, true, 0}, {13, true, 0}, {14, true, 0}, {15, true, 0}})},
        {games("h2e2", {{1, false, 2}}), games("g3g4", {{20, false, 3}})}};
    const auto groups = group_position_games(lists, 0);
    // The total, variations included, ranks first: three moves have 5 and g3g4 has 1, so it comes
    // last. Among the equals the win rate decides: b2e2 has 2 / 2 = 1, h2e2 has 3 / 4 = 0.75 and
    // c3c4 has -1.
    ASSERT_EQ(groups.size(), 4u);
    // h2e2: 5 games, Red won 3 of 4 known; b2e2: 2 games and 3 in variations, Red won 2 of 2.
    EXPECT_EQ(groups[0].uci, "b2e2");
    EXPECT_EQ(groups[0].games, 2u);
    EXPECT_EQ(groups[0].variation_games, 3u);
    // Game 1 takes its result from the main-line entry: rank 2 gives the single loss for Red, and
    // the rank 1 of its variation entry is dropped. Games 2 to 4 are the three wins and game 5 the
    // unknown one.
    EXPECT_EQ(groups[1], (GameMoveGroup{"h2e2", 5, 0, 3, 1, 0, 1}));
    EXPECT_EQ(groups[2].uci, "c3c4");  // only variations: rate -1 after moves of the same total
    EXPECT_EQ(groups[3], (GameMoveGroup{"g3g4", 1, 0, 0, 0, 1, 0}));
}

// A game of the given moves stored and indexed in the library.
void add_game(tsb::TsbLibrary& lib, std::vector<std::string> moves, record::GameResult result, std::uint64_t index) {
    record::CanonicalRecord r;
    r.start_fen = kStartFen;
    r.meta.title = "Ván " + std::to_string(index);
    r.meta.result = result;
    // Points at the end of the line being built. Every node gets a single child, so no children
    // vector grows again and the pointer stays valid.
    record::RecordNode* at = &r.root;
    std::uint64_t id = 0;
    // The root takes id 0 and the moves 1, 2 and so on, which keeps the ids unique within the
    // record.
    at->id = record::node_id_from_number(id++);
    for (const auto& m : moves) {
        record::RecordNode n;
        n.id = record::node_id_from_number(id++);
        n.move_uci = m;
        at->children.push_back(std::move(n));
        at = &at->children.back();
    }
    auto written = tsb::write_record_v3(lib.container, record::flatten_record_tree(r), std::nullopt, index);
    ASSERT_TRUE(written) << tsb::to_text(written.error());
    tsb::StoredRecord e = written->entry;
    // The hash text comes from the index alone: 0 gives 32 times 'a', 1 gives 32 times 'b'. It has
    // to be set before the calls below, which store and index this entry.
    e.extra["tsb.record_hash"] = base::Json(std::string(32, static_cast<char>('a' + index)));
    ASSERT_TRUE(tsb::put_stored_record(lib.container, e));
    ASSERT_TRUE(tsb::update_record_query_index(lib, e));
    // Position lookups depend on this index; storing the record alone would not make its moves
    // findable by position.
    auto indexed = tsb::index_record_positions(lib, e, r);
    ASSERT_TRUE(indexed) << tsb::to_text(indexed.error());
    // Two of the writes above take the container and not the library, so the change flag is set
    // here, before the caller commits.
    lib.changed = true;
}

// All sources hold the same start position, so each stage has to mask the ones set up before it:
// games first, then private books, then registered books.
TEST(BookLookup, SourcesAnswerAloneInTheirOrder) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary active, other;
    BookLookupScope scope;
    scope.active = &*active;
    // An empty library gives an empty list, not an error.
    EXPECT_TRUE(lookup_book_moves(scope, kStart).empty());

    // Games: the active library and another one the catalog suggests.
    add_game(*active, {"h2e2", "h9g7"}, record::GameResult::Red, 0);
    add_game(*active, {"b0c2"}, record::GameResult::Black, 1);
    add_game(*other, {"b0c2", "b9c7"}, record::GameResult::Red, 0);
    add_game(*other, {"h2e2", "h9g7"}, record::GameResult::Red, 0);  // the same game as the active one's
    ASSERT_TRUE(tsb::commit_tsb_library(*active));
    ASSERT_TRUE(tsb::commit_tsb_library(*other));
    // Being listed here is not enough for a library's games to count: its catalog entry, found by
    // the file id, must also have suggest set. It starts out false.
    scope.others = {&*other};
    scope.libraries_dir = active.dir / "libraries";
    std::filesystem::create_directories(scope.libraries_dir);
    CatalogFile catalog;
    catalog.libraries.push_back(
        {tsb::uuid_to_text(other->container.header.file_id), "k.tsb", "k", "user", false, "app"});
    ASSERT_TRUE(save_catalog_file(scope.libraries_dir, catalog));
    auto from_games = lookup_book_moves(scope, kStart);
    EXPECT_EQ(ucis(from_games), (std::vector<std::string>{"h2e2", "b0c2"}));  // 1 game each; Black's win ranks lower
    catalog.libraries[0].suggest = true;
    // The catalog is written anew, so the old file is removed and source is set to say that none
    // exists; the two must agree for the save.
    std::filesystem::remove(scope.libraries_dir / "catalog.json");
    catalog.source = CatalogAbsent{};
    ASSERT_TRUE(save_catalog_file(scope.libraries_dir, catalog));
    from_games = lookup_book_moves(scope, kStart);
    // Now b0c2 has two games, one from each library, and h2e2 has one, so the order turns round.
    ASSERT_EQ(ucis(from_games), (std::vector<std::string>{"b0c2", "h2e2"}));
    EXPECT_EQ(from_games[0].weight, 2u);
    EXPECT_EQ(from_games[1].weight, 1u);  // the game both libraries hold counts once
    EXPECT_EQ(from_games[0].origin, BookMoveOrigin::FromLibraryGames);
    // Counted from Red's right, file b is 8 and file c is 7.
    EXPECT_EQ(from_games[0].notation, "H8+7");

    // A private book holding the position answers before the games.
    TempDir dir;
    write_file(dir / "p.tbk", private_book_file({{kStart, {{"c3c4", 1}}}}));
    std::vector<PrivateBook> books;
    books.push_back({"p", std::move(*open_private_book_file(dir / "p.tbk"))});
    scope.private_books = private_book_handles(books);
    EXPECT_EQ(ucis(lookup_book_moves(scope, kStart)), (std::vector<std::string>{"c3c4"}));
    // A private book holding the position with no playable move answers alone, with nothing.
    write_file(dir / "q.tbk", private_book_file({{kStart, {{"a0a5", 1}}}}));
    std::vector<PrivateBook> blocked;
    // q has to come before p: p could answer with c3c4, and the empty result shows that neither p
    // nor the games are asked once q holds the position. The chariot's a0a5 is illegal because
    // Red's own pawn stands on a3.
    blocked.push_back({"q", std::move(*open_private_book_file(dir / "q.tbk"))});
    blocked.push_back({"p", std::move(*open_private_book_file(dir / "p.tbk"))});
    scope.private_books = private_book_handles(blocked);
    EXPECT_TRUE(lookup_book_moves(scope, kStart).empty());
    // Restores the book that can answer, so that the last check of this test has something to fall
    // back on.
    scope.private_books = private_book_handles(books);

    // Registered books answer first: an enabled unsupported one and one with only illegal
    // moves are passed over; a move given twice is offered once, best first, weight 0.
    const auto illegal = obk_book(active.dir, "bad.obk", {{kStart, "a0a5", 9}});
    // The rows have scores 1, 7 and 5. The two h0g2 rows merge into one move that ranks below
    // g3g4.
    const auto good = obk_book(active.dir, "good.obk", {{kStart, "h0g2", 1}, {kStart, "g3g4", 7}, {kStart, "h0g2", 5}});
    auto e1 = import_book_file(*active, "bad.obk", illegal, BookKind::Obk, std::nullopt);
    auto e2 = import_book_file(*active, "good.obk", good, BookKind::Obk, std::nullopt);
    ASSERT_TRUE(e1 && e2);
    // The entry is written straight into the tree under its own id. The length 13 covers
    // "X/unsupported" without the terminating zero.
    ASSERT_TRUE(tsb::paged_tree_put(active->container, kBooksTree,
                                    std::span(reinterpret_cast<const std::uint8_t*>("X/unsupported"), 13), [] {
                                        BookEntry u;
                                        u.id = "X/unsupported";
                                        u.order = "-1";
                                        u.supported = false;
                                        const auto t = book_source_json_text(u);
                                        return Bytes(t.begin(), t.end());
                                    }()));
    ASSERT_TRUE(tsb::commit_tsb_library(*active));
    active.reopen();
    // Reopening destroyed the library object the scope pointed to, so the pointer is taken again.
    scope.active = &*active;
    const auto from_book = lookup_book_moves(scope, kStart);
    EXPECT_EQ(ucis(from_book), (std::vector<std::string>{"g3g4", "h0g2"}));
    for (const auto& m : from_book) {
        EXPECT_EQ(m.origin, BookMoveOrigin::FromLibraryBook);
        EXPECT_EQ(m.weight, 0u);
        // The rows do have scores, but for registered books these serve for ordering and are not
        // passed on.
        EXPECT_FALSE(m.score);
    }
    // Disabled, the book leaves the answer to the private book.
    ASSERT_TRUE(update_book_source(*active, e2->id, false, 5, std::nullopt));
    // bad.obk and the unsupported entry are still there and are passed over again, so the lookup
    // reaches p.tbk.
    EXPECT_EQ(ucis(lookup_book_moves(scope, kStart)), (std::vector<std::string>{"c3c4"}));
}

TEST(BookLookup, MachinePlaysTheTopStartMoveThroughTheInstalledSource) {
    if (!have_sqlite3()) GTEST_SKIP() << "sqlite3 is not installed";
    FileLibrary lib;
    // The best row, with score 40, is placed second, so taking the first row would not pass.
    const auto obk = obk_book(lib.dir, "m.obk",
                              {{kStartFen, "b2e2", 3}, {kStartFen, "h2e2", 40}, {kStartFen, "h0g2", 20}});
    ASSERT_TRUE(import_book_with_report(*lib, "m.obk", obk, std::nullopt));
    lib.reopen();
    auto cell = std::make_shared<LibraryReadCell>();
    // The scope is made by a callback that refers to lib, so lib must outlive every lookup through
    // the cell.
    cell->scope = [&] {
        BookLookupScope s;
        s.active = &*lib;
        return s;
    };
    OpeningWorkspace ws;
    ws.book_source = book_move_source(cell);
    BookMoveRandom random;
    // The choice receives a random generator, so a single h2e2 could be luck; five in a row make
    // that less likely.
    for (int i = 0; i < 5; ++i) {
        auto move = choose_book_move(ws, kStartFen, 16, false, random);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->uci, "h2e2");
    }
}

TEST(BookLookup, OverTheLibraryWorkspaceState) {
    TempDir dir;
    FileLibrary lib;
    // The library is moved out of the fixture, so *lib must not be used afterwards, but lib has to
    // stay alive because its folder holds the file. The books are found in data/private-books,
    // next to the libraries folder given here.
    LibraryState state{dir / "data" / "libraries", std::move(*lib.lib)};
    write_file(dir / "data" / "private-books" / "a.tbk", private_book_file({{kStart, {{"h2e2", 3}}}}));
    write_file(dir / "data" / "private-books" / "bad.tbk", Bytes{9});
    reload_private_books(state, std::nullopt);
    EXPECT_EQ(state.private_books.size(), 1u);
    // The bad file does not stop the reload: a.tbk is loaded and the message is kept in the state.
    ASSERT_TRUE(state.private_books_error);
    EXPECT_TRUE(state.private_books_error->starts_with("Không mở được book riêng “bad”"));
    write_file(dir / "pick" / "b.tbk", private_book_file({{kStartFen, {{"b2e2", 3}}}}));
    // The count 1 is the default metadata of private_book_file.
    EXPECT_EQ(install_private_book(state, std::nullopt, dir / "pick" / "b.tbk"), "Đã cài book riêng “b”: 1 thế cờ");
    EXPECT_EQ(state.private_books.size(), 2u);

    auto cell = std::make_shared<LibraryReadCell>();
    // The scope is built from the state when a lookup asks for it, so the cell keeps no copy of
    // the book list.
    cell->scope = [&] { return book_lookup_scope(state); };
    const auto source = book_move_source(cell);
    EXPECT_EQ(ucis(source(kStart)), (std::vector<std::string>{"h2e2"}));  // a before b
    // A lookup while the state is held for writing is a programming error.
    const LibraryWriteHold writing(*cell);
    // EXPECT_DEATH runs the lookup in a child process, so the abort ends that process and not the
    // test. The normal lookup has to come before the hold, which lasts to the end of the test.
    EXPECT_DEATH((void)source(kStart), "held for writing");
}

}  // namespace
}  // namespace velqa::app
