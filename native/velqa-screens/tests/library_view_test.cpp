// The library view model: the filter as a query, paging, folder tree and counts, tags, rows,
// the position filter and the counts kept between builds.
#include "library_fixture.hpp"

#include "velqa-app/library/header_cache.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/library/library_view.hpp"
#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_facts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace velqa::screens::testing {
namespace {

// Two conversions are pinned down: free year text to a number, and a whole filter to a library
// query. Year text may have blanks around it and a leading plus, and only 1 to 9999 is accepted;
// anything else gives no year rather than an error.
TEST(LibraryFilterQuery, YearsEccoResultsAndScopes) {
    struct Year {
        const char* text;
        std::optional<std::uint32_t> year;
    } years[] = {{"1999", 1999}, {" +2001 ", 2001}, {"0", std::nullopt},  {"10000", std::nullopt},
                 {"+", std::nullopt}, {"-", std::nullopt}, {"-5", std::nullopt}, {"19x9", std::nullopt},
                 {"", std::nullopt},  {"4294967296", std::nullopt}, {"9999", 9999}};
    for (const Year& y : years) EXPECT_EQ(parse_year(y.text), y.year) << y.text;

    // Every field of the filter that takes typed text gets something untidy here, so the trimming
    // and upper-casing belong to view_to_query and not to its callers.
    LibraryFilter f;
    f.date_from = "1999";
    f.date_to = "2001";
    f.ecco_prefix = " c3 ";
    f.text = "  ";
    // The four flags stand for results by position: with the first and third set, the query must
    // list Red and then Draw, in flag order.
    f.results = {true, false, true, false};
    f.min_stars = 2;
    tsb::Query q = view_to_query(f);
    // A year becomes a bound in yyyymmdd form. The lower one has month and day zero, 1999 * 10000
    // = 19990000, which sorts below every date of that year; the upper one ends on 31 December,
    // 2001 * 10000 + 1231 = 20011231. Both years are therefore included in full.
    EXPECT_EQ(q.date_from, 19990000u);
    EXPECT_EQ(q.date_to, 20011231u);
    EXPECT_EQ(q.ecco_prefix, "C3");
    // Text of blanks alone must leave the condition unset; an empty string set as a condition
    // would be a different query.
    EXPECT_FALSE(q.text.has_value());
    EXPECT_EQ(q.result, (std::vector<record::GameResult>{record::GameResult::Red, record::GameResult::Draw}));
    EXPECT_EQ(q.min_stars, 2);
    EXPECT_TRUE(q.tags_all.empty());
    EXPECT_FALSE(q.player.has_value());

    f = {};
    f.date_from = "năm";
    f.date_to = "0";
    q = view_to_query(f);
    // Unusable years, no result flag and zero stars each leave their field unset, so an untouched
    // filter restricts nothing.
    EXPECT_FALSE(q.date_from || q.date_to || q.result || q.min_stars);
    struct Scope {
        std::uint32_t kind;
        tsb::FolderScope folder;
        bool suspects;
    } scopes[] = {{0, tsb::FolderScope::all(), false},         {1, tsb::FolderScope::unfiled(), false},
                  {2, tsb::FolderScope::all(), true},          {3, tsb::FolderScope::trash(), false},
                  {4, tsb::FolderScope::folder(7, true), false}, {9, tsb::FolderScope::all(), false}};
    // Folder 7 is put into every scope, not only kind 4, which shows that the other kinds ignore
    // the folder number. Kind 2 searches all folders and narrows by the suspect flag instead, and
    // an unknown kind such as 9 falls back to all games.
    for (const Scope& s : scopes) {
        f.scope = {s.kind, 7};
        q = view_to_query(f);
        EXPECT_EQ(q.folder, s.folder) << s.kind;
        EXPECT_EQ(q.suspect_dup_only, s.suspects) << s.kind;
    }
}

// GoogleTest makes a new object of this type for each TEST_F, so edits to the library stay within
// one test. Inside a test, fx.view lives on from build to build, and the tests of kept counts and
// written-back pages depend on that.
struct LibraryViewBuild : ::testing::Test {
    FixtureLibrary fx;
};

TEST_F(LibraryViewBuild, PagesClampAndAreWrittenBack) {
    const LibraryView all = fx.build();
    // The page sizes below are worked out from this total. With very few games a third rounded up
    // need not give three pages: 4 games would give size 2 and only two pages.
    ASSERT_GE(all.total, 9u);
    struct Case {
        // The first case rounds a third of the total up, so 10 games give size 4 and pages of 4, 4
        // and 2. Pages count from 0, which makes 2 the last one. With size 0 each game has a page
        // of its own, so the last page is total - 1.
        std::uint64_t size, page, want_page, want_count;
    } cases[] = {
        {all.total / 3 + (all.total % 3 ? 1 : 0), 9, 2, 3},  // page 9 of 3 shows page 2
        {0, 0, 0, all.total},                              // size 0 counts as 1
        {0, all.total + 5, all.total - 1, all.total},
    };
    for (const Case& c : cases) {
        fx.view.filter.page_size = c.size;
        fx.view.filter.page = c.page;
        const LibraryView v = fx.build();
        EXPECT_EQ(v.page, c.want_page);
        // The clamped page has to reach the filter as well as the result, or the next build would
        // start again from a page that does not exist.
        EXPECT_EQ(fx.view.filter.page, c.want_page);
        EXPECT_EQ(v.page_count, c.want_count);
        // Size 0 is treated as 1, so the limit on rows is never below one.
        EXPECT_LE(v.rows.size(), std::max<std::uint64_t>(c.size, 1));
    }
    // Nothing matches: one empty page.
    fx.view.filter = {};
    fx.view.filter.text = "không có ván nào như thế";
    fx.view.filter.page = 4;
    const LibraryView none = fx.build();
    EXPECT_EQ(none.total, 0u);
    // An empty result still has one page. That keeps page < page_count true with page 0, and the
    // page 4 asked for above is clamped to it.
    EXPECT_EQ(none.page_count, 1u);
    EXPECT_EQ(none.page, 0u);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(LibraryViewBuild, FolderTreeCountsTagsAndRows) {
    LibraryView v = fx.build();
    // Collapsed: the two top-level folders in their order, with direct counts.
    ASSERT_EQ(v.folder_rows.size(), 2u);
    EXPECT_EQ(v.folder_rows[0].name, "Khai cuộc");
    EXPECT_EQ(v.folder_rows[0].count, 1u);
    // A collapsed folder still reports that it has children, since its subfolders have no rows of
    // their own from which this could be told.
    EXPECT_TRUE(v.folder_rows[0].has_children);
    EXPECT_FALSE(v.folder_rows[0].expanded);
    EXPECT_EQ(v.folder_rows[1].name, "Tàn cuộc");
    EXPECT_FALSE(v.folder_rows[1].has_children);

    // Showing a subfolder opens the path to it.
    fx.view.filter.scope = {4, fx.folder["Pháo đầu"]};
    v = fx.build();
    // The build itself adds the parent to the expanded set in the view state; nothing in the test
    // opens it. The list then grows from two rows to four.
    EXPECT_TRUE(fx.view.expanded_folders.contains(fx.folder["Khai cuộc"]));
    ASSERT_EQ(v.folder_rows.size(), 4u);
    EXPECT_EQ(v.folder_rows[1].name, "Pháo đầu");
    EXPECT_EQ(v.folder_rows[1].depth, 1u);
    EXPECT_EQ(v.folder_rows[1].parent, fx.folder["Khai cuộc"]);
    // The parent showed a count of 1 above while this subfolder holds 2, so a folder's count does
    // not include the games of the folders below it.
    EXPECT_EQ(v.folder_rows[1].count, 2u);
    EXPECT_EQ(v.folder_rows[2].name, "Thuận pháo");
    EXPECT_EQ(v.total, 2u);

    // Tags c (3), then a and b with one each, by text among equals.
    ASSERT_GE(v.tags.size(), 3u);
    EXPECT_EQ(v.tags[0], (std::pair<std::string, std::uint64_t>{"c", 3}));
    EXPECT_EQ(v.tags[1].first, "a");
    EXPECT_EQ(v.tags[2].first, "b");

    // Rows carry the date text, players and source marks.
    std::map<std::string, GameRow> rows;
    // Rows are looked up by key so that the checks do not depend on the sort order of the list.
    for (const GameRow& r : v.rows) rows[r.key] = r;
    // Indexing the map with an absent key would quietly create a default row, so the game is
    // required to be listed before its fields are read.
    ASSERT_TRUE(rows.contains(fx.game["own-1"]));
    EXPECT_EQ(rows[fx.game["own-1"]].date, "1999.05.07");
    EXPECT_EQ(rows[fx.game["own-1"]].plies, 3u);
    EXPECT_FALSE(rows[fx.game["own-1"]].has_source);
    // A date known only to the month is shown without a day part, where own-1 above has all three
    // parts.
    EXPECT_EQ(rows[fx.game["own-3"]].date, "2005.11");

    fx.view.filter.scope = {};
    // The page is made large enough for the game taken from a file to be on it; on a smaller page
    // the search below could miss a row that is merely further on.
    fx.view.filter.page_size = 100;
    v = fx.build();
    bool sourced = false;
    // The mark is only looked for on this one game, and the flag stays false both when the row is
    // absent and when it has no mark.
    for (const GameRow& r : v.rows) sourced = sourced || (r.key == fx.game["hai-van.pgn#0"] && r.has_source);
    EXPECT_TRUE(sourced);
    EXPECT_EQ(v.count_trash, 1u);
    EXPECT_GE(v.count_all, v.total);
    EXPECT_EQ(v.protection, "Không mã hóa");
    EXPECT_FALSE(v.password_protected);
    EXPECT_GT(v.file_size, 0u);
    EXPECT_EQ(v.books.size() >= 2, true);
    EXPECT_EQ(v.library_name, fx.state.active.info.name);
}

// A row's "Nguồn" mark is read from its stored record once and kept; a change to the library
// drops what was kept, so a game given a source since shows it.
TEST_F(LibraryViewBuild, SourceMarksAreKeptUntilTheLibraryChanges) {
    fx.view.filter.page_size = 100;
    const std::string own1 = fx.game["own-1"];
    // Builds the view anew on each call and picks out one row. The empty optional means that the
    // game was not listed at all, which keeps a missing row from passing as a row without a mark.
    auto mark = [&] {
        std::optional<bool> out;
        for (const GameRow& r : fx.build().rows)
            if (r.key == own1) out = r.has_source;
        return out;
    };
    ASSERT_EQ(mark(), std::optional<bool>(false));
    // A game without a source is kept too: the answer false is stored under its key, so it need
    // not be read from the record a second time.
    EXPECT_TRUE(fx.view.cache.has_source.contains(own1));
    EXPECT_EQ(mark(), std::optional<bool>(false));  // the page again, from what was kept
    auto stored = tsb::get_stored_record(fx.state.active.container, own1);
    // Two things are tested: that the read succeeded, and that it found a record. Only then may
    // the double dereference below be made.
    ASSERT_TRUE(stored && *stored);
    tsb::StoredRecord e = **stored;
    e.meta.extra.insert_or_assign("source.sha256", base::Json(std::string(64, 'a')));
    // The record is written straight to the container, past the commands of the screen, so nothing
    // has told the view about it yet.
    ASSERT_TRUE(tsb::put_stored_record(fx.state.active.container, e));
    // This flag is what makes the view drop its kept marks. Without it the build below could go on
    // answering false from the cache.
    fx.state.active.changed = true;  // as the library's writers mark what they write
    EXPECT_EQ(mark(), std::optional<bool>(true));
}

// While the trash is shown the view knows every game in it, on other pages and outside the
// filter too, so the trash's actions can tell the selected games they would touch.
TEST_F(LibraryViewBuild, TheShownTrashKnowsEveryGameInIt) {
    ASSERT_TRUE(fx.run(LibraryCommand::TrashGames{{fx.game["own-1"], fx.game["own-2"]}}).has_value());
    fx.view.filter.scope = {3, 0};
    fx.view.filter.page_size = 100;
    // The expected keys come from an unfiltered list with all the trash on one page. They are
    // sorted because trash_keys is compared as a sequence, not as a set.
    std::vector<std::string> every;
    for (const GameRow& r : fx.build().rows) every.push_back(r.key);
    std::sort(every.begin(), every.end());
    ASSERT_EQ(every.size(), 3u);  // the fixture's trashed game and these two
    // One row per page and a text that narrows the list leave a single row visible, while the keys
    // must still name all three games.
    fx.view.filter.page_size = 1;
    fx.view.filter.text = "Phạm C";
    const LibraryView narrowed = fx.build();
    EXPECT_EQ(narrowed.rows.size(), 1u);
    ASSERT_TRUE(narrowed.trash_keys);
    EXPECT_EQ(*narrowed.trash_keys, every);
    fx.view.filter.scope = {};
    EXPECT_FALSE(fx.build().trash_keys);  // other lists have no trash actions
    ASSERT_TRUE(fx.run(LibraryCommand::RestoreGames{{fx.game["own-1"]}}).has_value());
    fx.view.filter.scope = {3, 0};
    // The text and the page size of 1 are still in force here, so the two remaining keys cannot
    // have been gathered from the visible rows.
    std::erase(every, fx.game["own-1"]);
    const LibraryView restored = fx.build();
    ASSERT_TRUE(restored.trash_keys);
    EXPECT_EQ(*restored.trash_keys, every);  // read again after the change
}

// The folder is deleted below the level of the screen's commands, so the view state still names it
// when the next build starts. The build must notice this, reset the scope in the filter itself and
// list all games, not return an empty list for a folder that is gone.
TEST_F(LibraryViewBuild, DeletedShownFolderFallsBackToAllGames) {
    fx.view.filter.scope = {4, fx.folder["Tàn cuộc"]};
    ASSERT_TRUE(tsb::delete_library_folder(fx.state.active, fx.folder["Tàn cuộc"], false));
    const LibraryView v = fx.build();
    EXPECT_EQ(fx.view.filter.scope, ListScope{});
    EXPECT_GE(v.total, 9u);
}

// The builds counter in the cache is the measure here: it must stay put both when only the filter
// changes and when a single record is edited through a command.
TEST_F(LibraryViewBuild, CountsAndTagsAreReadAgainOnlyAfterAChange) {
    fx.build();
    const std::uint64_t builds = fx.view.cache.builds;
    // Only two games match the text below, so page 1 may be past the end; the clamping must not
    // cause the counts to be read again either.
    fx.view.filter.page = 1;
    fx.view.filter.text = "Lê";
    const LibraryView filtered = fx.build();
    EXPECT_EQ(fx.view.cache.builds, builds);  // a filter or page change reads no counts
    EXPECT_EQ(filtered.total, 2u);
    ASSERT_TRUE(fx.run(LibraryCommand::AddTag{{fx.game["own-2"]}, "mới"}).has_value());
    const LibraryView after = fx.build();
    EXPECT_EQ(fx.view.cache.builds, builds);  // the edit's own record is read again, no other
    bool tagged = false;
    // The count must be exactly 1: the edited record is to be counted once under its new tag, not
    // added a second time to what was kept.
    for (const auto& [t, n] : after.tags) tagged = tagged || (t == "mới" && n == 1);
    EXPECT_TRUE(tagged);
}

// The counts as the library answers them record by record: the folder counts over the whole
// listing, the counting queries and the newest 5,000 records' tags.
struct FullCounts {
    // Holds only folders with at least one game. One side never creates an entry for an empty
    // folder and the other leaves out its zeros, so that the maps can be compared directly.
    std::map<std::uint32_t, std::uint64_t> folders;
    std::uint64_t unfiled = 0, suspected = 0;
    std::vector<std::pair<std::string, std::uint64_t>> tags;
    // Totals and pages are stored in the order of count_filters, so entry i on both sides answers
    // the same filter.
    std::vector<std::uint64_t> totals;
    std::vector<std::vector<std::string>> pages;  // the keys of each filter's first page
    // The defaulted comparison covers all the fields, so a field added here later is compared
    // without further change.
    bool operator==(const FullCounts&) const = default;
};

// Builds the fixed set of filters that both ways of counting are asked. The folder numbers come
// from the fixture's map, not from the library, so a folder deleted during a test is still asked
// for.
std::vector<LibraryFilter> count_filters(FixtureLibrary& fx) {
    std::vector<LibraryFilter> out(12);
    out[1].scope = {1, 0};
    out[2].scope = {2, 0};
    out[3].scope = {3, 0};
    out[4].scope = {4, fx.folder["Khai cuộc"]};
    out[5].results = {true, false, false, false};
    out[6].min_stars = 3;
    out[7].results = {false, false, true, true};
    out[7].scope = {4, fx.folder["Pháo đầu"]};
    out[8].text = "Lê";
    out[9].text = "tran";  // folds onto "Trần"
    out[9].scope = {4, fx.folder["Khai cuộc"]};
    out[10].text = "mới";  // a tag
    out[11].text = "\u0301";  // folds to nothing: every game
    // The vector starts with the twelve entries indexed above and this adds a thirteenth. It must
    // come before the loop, which gives every filter its page size and order.
    out.emplace_back().scope = {4, fx.folder["Tàn cuộc"]};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].page_size = 4;
        // The index spreads the filters over sort keys 0 to 8 and both directions. Entry 10, for
        // example, sorts by key 1 ascending, and entry 11 by key 2 descending.
        out[i].sort_key = static_cast<std::uint8_t>(i % 9);
        out[i].sort_descending = i % 2;
    }
    return out;
}

// Gives the reference answer without using the view: it walks the records, runs the library's own
// queries and collects the results in the form that read_by_view also produces.
FullCounts read_in_full(FixtureLibrary& fx) {
    tsb::TsbLibrary& lib = fx.state.active;
    FullCounts c;
    tsb::RecordCursor cursor = tsb::open_record_cursor(lib);
    while (auto rec = tsb::next_listed_record(cursor)) {
        if (rec->trashed || rec->purged) continue;
        // A record that names the same folder twice must count once in it: folders {5, 5} add 1 to
        // folder 5, not 2.
        std::set<std::uint32_t> once(rec->folders.begin(), rec->folders.end());
        for (std::uint32_t f : once) ++c.folders[f];
    }
    tsb::Query unfiled;
    unfiled.folder = tsb::FolderScope::unfiled();
    c.unfiled = tsb::count_library_records(lib, unfiled);
    tsb::Query suspected;
    suspected.suspect_dup_only = true;
    c.suspected = tsb::count_library_records(lib, suspected);
    std::map<std::string, std::uint64_t> tags;
    for (const auto& s : tsb::query_records_page(lib, tsb::Query{}, tsb::SortField::Modified, true, 0, kTagSampleRecords))
        for (const auto& t : s.tags) ++tags[t];
    c.tags.assign(tags.begin(), tags.end());
    // The map hands over the tags in text order, and the stable sort keeps that order among equal
    // counts. With a:1, b:1 and c:3 the result is c, a, b, the order the view promises; a plain
    // sort could swap a and b.
    std::stable_sort(c.tags.begin(), c.tags.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (LibraryFilter f : count_filters(fx)) {
        // The view shows all games in place of a folder that is gone.
        if (auto at = tsb::get_library_folder(lib, f.scope.folder); f.scope.kind == 4 && !(at && *at)) f.scope = {};
        // Total and first page come from the same converted filter, so both are judged by the
        // conditions that the view itself uses.
        c.totals.push_back(tsb::count_library_records(lib, view_to_query(f)));
        std::vector<std::string> keys;
        for (const auto& r : tsb::query_records_page(lib, view_to_query(f), tsb::SortField(f.sort_key),
                                                     f.sort_descending != 0, 0, f.page_size))
            keys.push_back(r.game_id);
        c.pages.push_back(std::move(keys));
    }
    return c;
}

// Asks the view the same questions as read_in_full. The totals and keys come from one build per
// filter; the folder, tag and other counts are taken from the cache afterwards, as they do not
// depend on the filter.
FullCounts read_by_view(FixtureLibrary& fx) {
    FullCounts c;
    // The filter is saved because the loop replaces it and a build may also rewrite its page and
    // scope. It is put back and built once more at the end, so the caller goes on with the view it
    // had.
    const LibraryFilter shown = fx.view.filter;
    for (const LibraryFilter& f : count_filters(fx)) {
        fx.view.filter = f;
        const LibraryView v = fx.build();
        c.totals.push_back(v.total);
        std::vector<std::string> keys;
        for (const GameRow& r : v.rows) keys.push_back(r.key);
        c.pages.push_back(std::move(keys));
    }
    fx.view.filter = shown;
    fx.build();
    for (const auto& [id, n] : fx.view.cache.folder_counts)
        if (n) c.folders[id] = n;
    c.unfiled = fx.view.cache.count_unfiled;
    c.suspected = fx.view.cache.count_suspected;
    c.tags = fx.view.cache.tags;
    return c;
}

// Runs a chain of edits on one library, and after each compares the counts the view carried
// forward with a complete reading and with a view state that starts empty.
TEST_F(LibraryViewBuild, KeptCountsEqualAFullReadAfterEachEdit) {
    const auto key = [&](const char* label) { return GameKeys{fx.game[label]}; };
    const auto own1 = *tsb::uuid_from_text(fx.game["own-1"]);
    // The edits build on one another and their order matters: own-1 is trashed before it is
    // restored, and its filing goes through the library directly, without a commit, so the view
    // must also see changes that are not yet saved. A new edit should suit the state left by those
    // before it.
    std::vector<std::pair<std::string, std::function<bool()>>> edits = {
        {"stars", [&] { return fx.run(LibraryCommand::SetStars{key("own-1"), 3}).has_value(); }},
        {"tag added", [&] { return fx.run(LibraryCommand::AddTag{key("own-2"), "mới"}).has_value(); }},
        {"tag removed", [&] { return fx.run(LibraryCommand::RemoveTag{key("own-1"), "b"}).has_value(); }},
        {"moved", [&] { return fx.run(LibraryCommand::MoveGamesToFolder{key("own-3"), fx.folder["Tàn cuộc"]}).has_value(); }},
        {"unfiled", [&] {
             return fx.run(LibraryCommand::RemoveGamesFromFolder{key("own-2"), fx.folder["Khai cuộc"]}).has_value();
         }},
        {"filed, not committed",
         [&] { return tsb::set_folder_membership(fx.state.active, {&own1, 1}, fx.folder["Thuận pháo"], true).has_value(); }},
        {"trashed", [&] { return fx.run(LibraryCommand::TrashGames{key("own-1")}).has_value(); }},
        {"restored", [&] { return fx.run(LibraryCommand::RestoreGames{key("own-1")}).has_value(); }},
        {"duplicated", [&] { return fx.run(LibraryCommand::DuplicateGame{fx.game["own-2"]}).has_value(); }},
        {"purged", [&] {
             // The game goes to the trash first, and the purge is only tried if that worked; a
             // failure of either makes the whole edit fail.
             return fx.run(LibraryCommand::TrashGames{key("own-3")}).has_value() &&
                    fx.run(LibraryCommand::PurgeGames{key("own-3")}).has_value();
         }},
        {"folder moved", [&] {
             return fx.run(LibraryCommand::MoveFolder{fx.folder["Thuận pháo"], fx.folder["Tàn cuộc"]}).has_value();
         }},
        {"folder deleted", [&] { return fx.run(LibraryCommand::DeleteFolder{fx.folder["Pháo đầu"], false}).has_value(); }},
    };
    // Both sides must agree before the first edit, or a later difference would be blamed on the
    // wrong step.
    ASSERT_EQ(read_by_view(fx), read_in_full(fx));
    // Taken after the first full reading, so the check at the end of the test concerns the edits
    // alone.
    const std::uint64_t builds = fx.view.cache.builds;
    for (const auto& [what, edit] : edits) {
        ASSERT_TRUE(edit()) << what;
        const FullCounts kept = read_by_view(fx);
        EXPECT_EQ(kept, read_in_full(fx)) << what;
        // An empty view state has no counts to carry forward. The maps are compared as they are,
        // including zeros that read_by_view leaves out, so a stale folder entry in the kept counts
        // would show here.
        LibraryViewState fresh;
        fresh.filter = fx.view.filter;
        library_view_build(fresh, fx.state);
        EXPECT_EQ(fresh.cache.folder_counts, fx.view.cache.folder_counts) << what;
        EXPECT_EQ(fresh.cache.tags, fx.view.cache.tags) << what;
    }
    EXPECT_EQ(fx.view.cache.builds, builds);  // no edit read every record again
}

// The header cache in the data directory answers only for the state it was made from: a library
// edited behind its back, a damaged file and a cut write all give what a full read gives.
TEST_F(LibraryViewBuild, TheHeaderCacheNeverAnswersForAnotherState) {
    const fs::path folder = fx.data() / std::string(app::kHeaderCacheFolderName);
    const fs::path file = app::header_cache_file(folder, fx.state.active);
    // Reads the facts of the records from the library itself, in the form the cache file stores,
    // and so is the measure for what the file should contain. It uses EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    const auto all_facts = [&] {
        std::vector<app::CachedHeader> rows;
        EXPECT_TRUE(tsb::for_each_header_facts(fx.state.active, true, [&](const tsb::Key& k, tsb::HeaderFacts&& f) {
            rows.push_back(app::cached_header(k, std::move(f)));
        }));
        return rows;
    };
    const auto read_file = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The stream closes when the lambda returns, so the bytes are on disk before any later step
    // opens the library.
    const auto write_file = [&](const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    const auto reopen_workspace = [&] {
        // The old state is dropped before the new one is opened. Assigning the opened workspace
        // directly would open the library a second time while the first was still held. The view
        // goes too, as its kept counts belong to the old state.
        fx.state = app::LibraryState{};
        fx.view = LibraryViewState{};
        fx.state = app::open_library_workspace(fx.data());
        // A failed ASSERT leaves only this lambda, not the test that called it.
        ASSERT_TRUE(fx.state.active_path.has_value());
    };

    fx.build();
    ASSERT_TRUE(fs::exists(file));
    // On POSIX this is mode 0600: the file repeats facts about the games, and only its owner may
    // read or write it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto key = app::header_cache_key(fx.state.active);
    ASSERT_TRUE(key);
    // The rows must match in content and in order, since the two lists are compared as sequences.
    EXPECT_EQ(app::decode_header_cache(read_file(), *key), all_facts());

    // The cache is what a fresh opening reads: a file forged under the right key shows through.
    reopen_workspace();
    auto forged = all_facts();
    ASSERT_FALSE(forged.empty());
    // Five stars on every row is something the records themselves do not say. If the filter for
    // five stars then finds all live rows, the answer came from the file and not from the library.
    for (auto& row : forged) row.facts.user_stars = 5;
    write_file(app::encode_header_cache(*key, forged));
    fx.view.filter.min_stars = 5;
    EXPECT_EQ(fx.build().total, std::count_if(forged.begin(), forged.end(), [](const app::CachedHeader& r) {
                                    return r.facts.live();
                                }));

    // Each of these leaves a file that must not be believed.
    const std::string good = app::encode_header_cache(*key, all_facts());
    // Each entry names a way of spoiling the file and the action that does it. The loop below runs
    // them one after another on the same library, so the edits of the first entry are still there
    // for the rest.
    std::vector<std::pair<std::string, std::function<void()>>> doubts = {
        {"edited behind its back", [&] {
             write_file(good);
             // The library is let go before a second workspace opens it; the inner block then
             // closes that one before the test goes on.
             fx.state = app::LibraryState{};
             {
                 app::LibraryState other = app::open_library_workspace(fx.data());
                 LibraryViewState other_view;
                 ASSERT_TRUE(handle_library_command(other_view, other,
                                                    LibraryCommand::SetStars{{fx.game["own-2"]}, 4}));
                 ASSERT_TRUE(handle_library_command(other_view, other, LibraryCommand::TrashGames{{fx.game["own-3"]}}));
             }
         }},
        {"a byte flipped", [&] {
             std::string bytes = read_file();
             // Flips a single bit in the middle of the file; its length stays the same, so a check
             // of the size alone would not notice.
             bytes[bytes.size() / 2] ^= 0x20;
             write_file(bytes);
         }},
        {"the write cut short", [&] {
             const std::string bytes = read_file();
             // Keeps the first two thirds: of 900 bytes, 600 remain, and the digest at the end is
             // lost with the rest.
             write_file(bytes.substr(0, bytes.size() * 2 / 3));
         }},
        {"another state's key", [&] { write_file(app::encode_header_cache("file 0 generation 1", all_facts())); }},
        {"emptied", [&] { write_file(""); }},
        {"the earlier layout's mark", [&] {
             // The same rows, sealed as a file of the first layout would be.
             std::string body = good.substr(0, good.size() - sizeof(tsb::Blake3Digest));
             // The digest was cut from the end of the file above. The exact mark is required
             // first, because the next line overwrites the character right after its name, and
             // after a change of layout that would no longer be the right test.
             ASSERT_TRUE(body.starts_with("tarsu-header-cache 2\n"));
             body[std::string_view("tarsu-header-cache ").size()] = '1';
             tsb::Blake3 h;
             h.update(body);
             const tsb::Blake3Digest d = h.finalize();
             // The digest is worked out again over the altered body, so it fits. The layout number
             // is then the only thing left by which the file can be refused.
             write_file(body + std::string(reinterpret_cast<const char*>(d.data()), d.size()));
         }},
    };
    for (const auto& [what, damage] : doubts) {
        reopen_workspace();
        // Building first leaves a file that fits the library as it now is, including after an
        // entry that edited it. The damage is thus done to a good file each time.
        fx.build();
        damage();
        // Needed because the running view already holds its rows in memory; only a new opening has
        // to read the damaged file.
        reopen_workspace();
        EXPECT_EQ(read_by_view(fx), read_in_full(fx)) << what;
        // Refused, then made again for the state as it is.
        const auto now = app::header_cache_key(fx.state.active);
        ASSERT_TRUE(now) << what;
        EXPECT_EQ(app::decode_header_cache(read_file(), *now), all_facts()) << what;
    }
}

// A file large enough to have its digest checked beside the reading of its rows: read whole
// when it holds, refused for a flipped byte in its rows or in its digest.
TEST(HeaderCacheFile, ALargeFileIsBelievedOnlyWhenItsDigestHolds) {
    std::vector<app::CachedHeader> rows;
    // Each row differs from its neighbours in several fields with different periods, so rows that
    // were swapped or shifted while decoding would not compare equal.
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        tsb::HeaderFacts f;
        f.game_id = fmt::format("{:08x}-0000-7000-8000-{:012x}", i, i);
        f.ordinal = std::to_string(i + 1);
        f.modified_at = std::to_string(1'700'000'000'000ull + i);
        f.folders = {i % 7, 100 + i % 3};
        f.tags = {"khai cuộc"};
        f.texts = {fmt::format("Ván {} · Lê Văn A · Trần Văn B", i)};
        f.index_gen = i % 4;
        f.record_hash = i % 5 != 0;
        tsb::Key key(16, 0);
        // Writes i into the last four bytes with the highest byte first, so the keys sort in the
        // order of i. For 12,345, which is 0x3039, bytes 12 to 15 are 00 00 30 39.
        for (int b = 0; b < 4; ++b) key[12 + b] = static_cast<std::uint8_t>(i >> (24 - 8 * b));
        rows.push_back(app::cached_header(key, std::move(f)));
    }
    const std::string bytes = app::encode_header_cache("k", rows);
    // Holds the sample above 1 MiB. If the rows were ever encoded more tightly, this would fail
    // instead of letting the test run quietly on a small file.
    ASSERT_GT(bytes.size(), std::size_t{1} << 20);
    const auto table = app::decode_header_table(bytes, "k");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows.size(), rows.size());
    // A row from the middle is read directly: 12,345 % 4 is 1.
    EXPECT_EQ(table->rows[12'345].index_gen, 12'345u % 4);
    EXPECT_EQ(app::decode_header_cache(bytes, "k"), rows);
    // The middle byte lies among the rows and the last byte in the digest that ends the file. A
    // change to either must refuse the whole table, not only the row concerned.
    for (const std::size_t at : {bytes.size() / 2, bytes.size() - 1}) {
        std::string damaged = bytes;
        damaged[at] ^= 0x01;
        EXPECT_EQ(app::decode_header_table(damaged, "k"), nullptr) << at;
    }
}

// A table large enough to be walked in two halves on two threads: its counts and a query's
// matches are those of all its rows (the cache file forged with many more rows after the
// fixture's, as the view believes a file of the right key).
TEST_F(LibraryViewBuild, ALargeTablesTwoHalvesCountAsOne) {
    fx.build();
    const auto key = app::header_cache_key(fx.state.active);
    ASSERT_TRUE(key);
    std::vector<app::CachedHeader> rows;
    ASSERT_TRUE(tsb::for_each_header_facts(fx.state.active, true, [&](const tsb::Key& k, tsb::HeaderFacts&& f) {
        rows.push_back(app::cached_header(k, std::move(f)));
    }));
    const std::uint32_t filed_in = fx.folder["Tàn cuộc"];
    // The remainders mix the properties so that they overlap. Row 35 is named (35 % 5 = 0), has
    // five stars (35 % 6 = 5) and is suspect (35 % 7 = 0), and is neither filed nor trashed; row
    // 55 is trashed and must be missing from every count.
    for (std::uint32_t i = 0; i < 40'000; ++i) {
        tsb::HeaderFacts f;
        f.game_id = fmt::format("ff{:06x}-0000-7000-8000-{:012x}", i, i);
        f.ordinal = std::to_string(1'000'000 + i);
        f.modified_at = std::to_string(1'800'000'000'000ull + i);
        if (i % 3 == 0) f.folders = {filed_in};
        f.texts = {i % 5 == 0 ? "Nguyễn Văn A" : "Trần Văn B"};
        f.user_stars = static_cast<std::uint8_t>(i % 6);
        f.suspect = i % 7 == 0;
        f.trashed = i % 11 == 0;
        tsb::Key k(16, 0xFF);
        for (int b = 0; b < 4; ++b) k[12 + b] = static_cast<std::uint8_t>(i >> (24 - 8 * b));
        rows.push_back(app::cached_header(k, std::move(f)));
    }
    std::map<std::uint32_t, std::uint64_t> folders;
    std::uint64_t live = 0, starred = 0, named = 0, unfiled = 0, suspected = 0;
    // The expected numbers come from one plain loop over all the rows, with no splitting, and are
    // then compared with what the view reports.
    for (const app::CachedHeader& r : rows) {
        if (!r.facts.live()) continue;
        for (std::uint32_t f : std::set<std::uint32_t>(r.facts.folders.begin(), r.facts.folders.end())) ++folders[f];
        ++live;
        starred += r.facts.user_stars >= 5;
        // search_texts holds the folded form of the texts, so the plain spelling finds the name
        // written with its accents.
        named += r.search_texts.find("nguyen") != std::string::npos;
        unfiled += r.facts.folders.empty();
        suspected += r.facts.suspect;
    }
    // The path, like the key above, is worked out while the library is still open. The forged file
    // is written after the state is dropped and before the library is opened again, so the next
    // build cannot answer from rows it already holds.
    const fs::path file = app::header_cache_file(fx.data() / std::string(app::kHeaderCacheFolderName), fx.state.active);
    fx.state = app::LibraryState{};
    fx.view = LibraryViewState{};
    {
        // The inner block closes the stream, so the whole file is written before the library is
        // opened.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << app::encode_header_cache(*key, rows);
    }
    fx.state = app::open_library_workspace(fx.data());
    ASSERT_TRUE(fx.state.active_path.has_value());
    EXPECT_EQ(fx.build().total, live);
    // Copied into an ordered map so that it can be compared with the expected counts.
    const std::map<std::uint32_t, std::uint64_t> counted(fx.view.cache.folder_counts.begin(),
                                                         fx.view.cache.folder_counts.end());
    EXPECT_EQ(counted, folders);
    EXPECT_EQ(fx.view.cache.count_unfiled, unfiled);
    EXPECT_EQ(fx.view.cache.count_suspected, suspected);
    fx.view.filter.min_stars = 5;
    EXPECT_EQ(fx.build().total, starred);
    // The star condition is cleared first; otherwise the text would be counted only among games
    // with five stars.
    fx.view.filter = {};
    fx.view.filter.text = "nguyen";
    EXPECT_EQ(fx.build().total, named);
}

// Edits made in a session are laid over the cache when the library is left, so the next opening
// reads no header and still counts as a full read does.
// The shelf takes the table the view decoded (no second read of the cache), and files the
// same records as an index read without it.
// A folder of more games than are read whole, listed newest first or last, on each page and
// after edits that move games in that order: the rows the full query gives.
TEST_F(LibraryViewBuild, AFoldersRowsByModifiedEqualTheQuerysPages) {
    GameKeys filed;
    // Nine first moves with ten replies give 90 different games. At 25 a page that fills pages 0
    // to 2 and leaves at least 15 for page 3, so the last page asked for is never empty.
    for (const char* red : {"h2e2", "b2e2", "c3c4", "g3g4", "h2d2", "b2d2", "b0c2", "h0g2", "a0a1"})
        for (const char* black : {"h9g7", "b9c7", "c6c5", "g6g5", "h7e7", "b7e7", "a9a8", "i9i8", "h7d7", "b7d7"}) {
            auto id = app::save_session_game_to_library(fx.state, "",
                                                        fixture_game("G", {red, black}, "Lê", "Trần", "2001", {}));
            ASSERT_TRUE(id.has_value()) << id.error();
            filed.push_back(*id);
        }
    const std::uint32_t folder = fx.folder["Tàn cuộc"];
    ASSERT_TRUE(fx.run(LibraryCommand::MoveGamesToFolder{filed, folder}).has_value());
    // Compares the keys shown by the view with those of the library's own query, for both
    // directions and for the first, second and fourth page. Page 3 starts at offset 25 * 3 = 75.
    auto agree = [&](const char* what) {
        for (bool desc : {true, false})
            for (std::uint64_t page : {0u, 1u, 3u}) {
                // The filter is set up anew on each round, as a build may write a clamped page
                // back into it.
                fx.view.filter = {};
                fx.view.filter.scope = {4, folder};
                fx.view.filter.sort_key = static_cast<std::uint8_t>(tsb::SortField::Modified);
                fx.view.filter.sort_descending = desc;
                fx.view.filter.page_size = 25;
                fx.view.filter.page = page;
                std::vector<std::string> shown, wanted;
                for (const GameRow& r : fx.build().rows) shown.push_back(r.key);
                for (const auto& r : tsb::query_records_page(fx.state.active, view_to_query(fx.view.filter),
                                                             tsb::SortField::Modified, desc, 25 * page, 25))
                    wanted.push_back(r.game_id);
                EXPECT_EQ(shown, wanted) << what << " desc " << desc << " page " << page;
                // Two empty lists would also be equal, so the page must really contain rows.
                EXPECT_FALSE(shown.empty()) << what;
            }
    };
    agree("filed");
    auto nth = [&](std::size_t n) { return GameKeys{filed[n]}; };
    ASSERT_TRUE(fx.run(LibraryCommand::SetStars{nth(40), 4}).has_value());
    agree("starred");
    // Removing a game near the start of the filing order shifts the others by one, so page borders
    // kept from before the edit would now be wrong.
    ASSERT_TRUE(fx.run(LibraryCommand::TrashGames{nth(7)}).has_value());
    agree("trashed");
}

// Builds the shelf index twice, once with the table the view already decoded and once without it,
// and requires the same content from both.
TEST_F(LibraryViewBuild, TheShelfSharesTheViewsHeaderTable) {
    fx.build();
    app::HeaderCacheMark* mark = app::header_cache_of(fx.state);
    ASSERT_TRUE(mark);
    ASSERT_TRUE(mark->table);
    // With the cache folder gone, neither index can read the file. The shared one has to use the
    // table in memory and the other has to do without.
    fs::remove_all(fx.data() / std::string(app::kHeaderCacheFolderName));
    app::ShelfIndex shared, alone;
    app::build_shelf_index(shared, fx.state.active, mark);
    app::build_shelf_index(alone, fx.state.active);
    // Compares the table pointers themselves: the index must hold the very same table, not an
    // equal copy.
    EXPECT_EQ(shared.table, mark->table);
    using Filed = std::map<tsb::Uuid, std::tuple<std::int64_t, std::vector<std::uint32_t>, std::string, bool>>;
    // Turns an index into a map of plain values, copying the folders and texts, so that two
    // indexes can be compared by content and not by where their data lies.
    auto filed = [](const app::ShelfIndex& index) {
        Filed out;
        for (const auto& [id, r] : index.records)
            out[id] = {r.time, {r.folders.begin(), r.folders.end()}, std::string(r.texts), r.odd};
        return out;
    };
    EXPECT_FALSE(shared.records.empty());
    EXPECT_EQ(filed(shared), filed(alone));
    EXPECT_EQ(shared.loose_groups, alone.loose_groups);
    EXPECT_TRUE(shared.texts_ready && alone.texts_ready);
}

// The view is built before the edits, so there is a table for them to be laid over. The file
// written afterwards must equal one made from a full reading, and a new opening must count
// correctly from it.
TEST_F(LibraryViewBuild, TheHeaderCacheFollowsTheSessionsEdits) {
    const fs::path file = app::header_cache_file(fx.data() / std::string(app::kHeaderCacheFolderName), fx.state.active);
    fx.build();
    ASSERT_TRUE(fx.run(LibraryCommand::SetStars{{fx.game["own-1"]}, 2}));
    ASSERT_TRUE(fx.run(LibraryCommand::AddTag{{fx.game["own-2"]}, "mới"}));
    ASSERT_TRUE(fx.run(LibraryCommand::TrashGames{{fx.game["own-3"]}}));
    ASSERT_TRUE(fx.run(LibraryCommand::DuplicateGame{fx.game["own-1"]}));
    // This build takes the edits into the view before the cache is written out; the four edits
    // cover a changed, a tagged, a trashed and an added record.
    fx.build();
    ASSERT_TRUE(app::header_cache_of(fx.state));
    ASSERT_TRUE(app::refresh_header_cache(fx.state.active, fx.state.header_cache));
    // The key is taken after the edits and the refresh, since it stands for one state of the
    // library and the one from before would no longer fit.
    const auto key = app::header_cache_key(fx.state.active);
    ASSERT_TRUE(key);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<app::CachedHeader> full;
    ASSERT_TRUE(tsb::for_each_header_facts(fx.state.active, true, [&](const tsb::Key& k, tsb::HeaderFacts&& f) {
        full.push_back(app::cached_header(k, std::move(f)));
    }));
    EXPECT_EQ(app::decode_header_cache(bytes, *key), full);
    fx.state = app::LibraryState{};
    fx.view = LibraryViewState{};
    fx.state = app::open_library_workspace(fx.data());
    EXPECT_EQ(read_by_view(fx), read_in_full(fx));
}

// Walks through a position filter one game at a time. With one row per page, collecting the keys
// shows whether paging skips or repeats a game.
TEST_F(LibraryViewBuild, PositionFilterListsGamesThatReachIt) {
    // After h2e2 h9g7, one game a page.
    fx.view.filter.position = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1";
    fx.view.filter.page_size = 1;
    LibraryView v = fx.build();
    ASSERT_GE(v.total, 2u);
    EXPECT_EQ(v.page_count, v.total);
    std::set<std::string> keys;
    for (std::uint64_t p = 0; p < v.page_count; ++p) {
        fx.view.filter.page = p;
        const LibraryView page = fx.build();
        ASSERT_EQ(page.rows.size(), 1u);
        keys.insert(page.rows[0].key);
    }
    // Every page gave one key, so as many different keys as pages means that no game came up twice
    // and none was left out.
    EXPECT_EQ(keys.size(), v.total);
    EXPECT_TRUE(keys.contains(fx.game["own-1"]));
    EXPECT_TRUE(keys.contains(fx.game["hai-van.pgn#0"]));
    EXPECT_FALSE(keys.contains(fx.game["own-2"]));
    // A text that is no FEN leaves the ordinary listing.
    fx.view.filter.position = "không phải FEN";
    fx.view.filter.page_size = 100;
    v = fx.build();
    EXPECT_GE(v.total, 9u);
}

// Compares the games the view lists for a position with those of the library's own search, folder
// by folder, first on a settled library and then after a game's moves have been replaced.
TEST_F(LibraryViewBuild, PositionGamesFromTheHeldFactsAreTheSearchsGames) {
    // After 1. h2e2: own-1 and own-3 reach it; a game in the trash and one in "Tàn cuộc" too.
    const std::string fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1";
    tsb::TsbLibrary& lib = fx.state.active;
    auto add = [&](const char* title, std::vector<std::string> moves) {
        auto id = app::save_session_game_to_library(fx.state, "", fixture_game(title, std::move(moves), "X", "Y"));
        EXPECT_TRUE(id.has_value());
        return *tsb::uuid_from_text(*id);
    };
    const tsb::Uuid trashed = add("bỏ", {"h2e2", "h9g7"});
    const tsb::Uuid filed = add("tàn", {"h2e2", "c6c5"});
    // One game goes to the trash and one into a folder, which gives a game that must not be listed
    // and one that only some scopes may show. The commit follows once both are done.
    ASSERT_TRUE(tsb::change_trash_state(lib, std::vector<tsb::Uuid>{trashed}, tsb::TrashOp::Trash));
    ASSERT_TRUE(tsb::set_folder_membership(lib, std::vector<tsb::Uuid>{filed}, fx.folder["Tàn cuộc"], true));
    ASSERT_TRUE(app::commit_library_changes(fx.state));

    // The search's own answer: the games of its move groups, each once.
    auto searched = [&](const tsb::Query& q) {
        // Uses only the folder of the query. The search answers by next move, and a game may stand
        // under more than one, so a set keeps each game once.
        tsb::PositionFilter pf;
        pf.folder = q.folder;
        std::set<std::string> out;
        auto found = tsb::search_games_by_position(lib, fen, pf);
        EXPECT_TRUE(found.has_value());
        if (found)
            for (const auto& move : *found)
                for (const auto& g : move.games) out.insert(tsb::uuid_to_text(g.game_id));
        return out;
    };
    auto listed = [&](ListScope scope) {
        fx.view.filter = LibraryFilter{};
        fx.view.filter.position = fen;
        fx.view.filter.scope = scope;
        fx.view.filter.page_size = 100;
        const LibraryView v = fx.build();
        std::set<std::string> keys;
        for (const GameRow& r : v.rows) keys.insert(r.key);
        // The total must equal the number of different keys shown. This fails if a game is listed
        // twice, and also if the list no longer fits on the page of 100.
        EXPECT_EQ(v.total, keys.size());
        return keys;
    };
    const std::vector<ListScope> scopes = {{0, 0}, {1, 0}, {4, fx.folder["Pháo đầu"]}, {4, fx.folder["Khai cuộc"]},
                                           {4, fx.folder["Tàn cuộc"]}};
    auto same_as_the_search = [&](const char* when) {
        for (const ListScope& s : scopes) {
            LibraryFilter f;
            f.scope = s;
            EXPECT_EQ(listed(s), searched(view_to_query(f))) << when << " scope " << s.kind << "/" << s.folder;
        }
    };
    same_as_the_search("from the table");
    // Agreement alone could mean that both sides are wrong in the same way, so single games whose
    // answer is known are checked as well.
    EXPECT_TRUE(listed({0, 0}).contains(fx.game["own-3"]));
    EXPECT_FALSE(listed({0, 0}).contains(tsb::uuid_to_text(trashed)));
    EXPECT_EQ(listed({4, fx.folder["Tàn cuộc"]}), std::set<std::string>{tsb::uuid_to_text(filed)});

    // own-3 played again from another first move (not its mirror, b2e2, which positions
    // count as the same): its postings under the position are stale.
    ASSERT_TRUE(tsb::save_record_tree(lib, *tsb::uuid_from_text(fx.game["own-3"]),
                                      fixture_game("   ", {"c3c4", "c6c5"}, "Ngô D", "Trần B")));
    ASSERT_TRUE(app::commit_library_changes(fx.state));
    // The view has to judge own-3 by its new moves. An index entry left from the old game still
    // names it under this position, and must not bring it back into the list.
    same_as_the_search("after an edit");
    EXPECT_FALSE(listed({0, 0}).contains(fx.game["own-3"]));
    EXPECT_TRUE(listed({0, 0}).contains(fx.game["own-1"]));
}

}  // namespace
}  // namespace velqa::screens::testing
