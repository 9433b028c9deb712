/*
 * Checks build_shelf_search_results against a small library that SearchShelf sets up. Each test
 * takes a ShelfState from state(), which loads the collection cache and the library stamp, then
 * sets its text, tab, folder or page count and passes the current time as a plain number, so no
 * test has to wait. The state carries cached results from one call to the next, so the tests drop
 * search_results where they must force a fresh answer. The last test sends the same queries
 * through the kept texts and through the query and expects equal results.
 */
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"

namespace velqa::screens {
namespace {

using shelf_testing::ShelfFixture;

// An own collection of 120 sample games, a shared (imported, unplaced) one with two
// matches, one own match, and a folder with a subfolder of a similar name.
struct SearchShelf {
    ShelfFixture fx;
    // Ids are handed out by the fixture at run time, so they are kept here for tests that open a
    // folder or build an expected key from one.
    std::uint32_t samples = 0, middle = 0, middle_inner = 0, imported_set = 0, own_set = 0;
    SearchShelf() {
        samples = fx.collection(0, "Mẫu");
        // Titles run from 0 to 119, so the sample query has more hits than a page of 50 holds: two
        // full pages and 20 entries on a third.
        for (int i = 0; i < 120; ++i) fx.game({.n = i, .folders = {samples}, .title = fmt::format("Ván mẫu {}", i)});
        middle = fx.folder(0, "Trung cục");
        middle_inner = fx.folder(middle, "Trung cục hay");
        // This collection sits two folders deep and its own title lacks the word "Trung", so a
        // search for that word can reach it only through its path.
        own_set = fx.collection(middle_inner, "Tập nhà");
        fx.game({.n = 200, .folders = {own_set}, .title = "Trận nhà"});
        // Apart from names, the src.format property is what sets this folder and its collection
        // apart from the own ones. The tests rely on it to put them on the Shared tab and keep
        // them off the own shelf.
        const std::uint32_t imported = fx.folder(0, "Nhập", {{"src.format", "pgn"}});
        imported_set = fx.collection(imported, "Giải nhập", {{"src.format", "pgn"}});
        fx.game({.n = 201, .folders = {imported_set}, .title = "Trận một"});
        // The empty title makes the caption fall back to the two players, and a search for "lý" or
        // "hồ" can match only through their names.
        fx.game({.n = 202, .folders = {imported_set}, .red = "Lý", .black = "Hồ", .title = ""});
        fx.commit();
    }
    // The stamp and the loaded collections come from the same library state. With the default edit
    // time of 0, a search at 1.0 is already past the typing pause, so tests that don't care about
    // the pause leave edited out.
    ShelfState state(std::string text, double edited = 0.0) {
        ShelfState s;
        s.search_text = std::move(text);
        s.search_edit_time = edited;
        s.library_revision = app::library_change_stamp(fx.lib());
        load_folder_collections(s, fx.library());
        return s;
    }
};

TEST(ShelfSearch, NothingRunsUntilTypingPauses) {
    SearchShelf t;
    ShelfState s = t.state("mẫu", 0.0);
    EXPECT_FALSE(build_shelf_search_results(s, t.fx.lib(), 0.1));
    EXPECT_FALSE(build_shelf_search_results(s, t.fx.lib(), 0.2));
    EXPECT_FALSE(s.search_results);
    // The pause ends somewhere after 0.2 and no later than 0.25. The total counts all 120 hits
    // while entries holds just the first page, and the collection is an item of its own because
    // its title matches too.
    auto first = build_shelf_search_results(s, t.fx.lib(), 0.25);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total_entries, 120u);
    EXPECT_EQ(first->entries.size(), 50u);
    ASSERT_EQ(first->items.size(), 1u);
    EXPECT_EQ(first->items[0].title, "Mẫu");

    // An unchanged query answers from the cache.
    s.search_results->results.total_entries = 7;
    // The planted 7 can come only from the cache, as a fresh count would give 120 again. The same
    // trick is used below to tell a kept answer from a new one.
    EXPECT_EQ(build_shelf_search_results(s, t.fx.lib(), 9.0)->total_entries, 7u);
    // While the next query is typed the old results stay, then the new ones come.
    s.search_text = "trận";
    s.search_edit_time = 10.0;
    // Only 0.1 has passed since the edit at 10.0, so the answer for the previous text is still
    // returned instead of nothing, and the list does not blink empty while typing.
    EXPECT_EQ(build_shelf_search_results(s, t.fx.lib(), 10.1)->total_entries, 7u);
    EXPECT_EQ(build_shelf_search_results(s, t.fx.lib(), 10.25)->total_entries, 1u);  // the own shelf's one
    // A changed library recomputes after the pause too.
    s.search_results->results.total_entries = 7;
    // Only the stamp in the state moves; the library is the same. The total going from the planted
    // 7 back to 1 therefore shows that the stamp alone makes the cached answer stale.
    s.library_revision.second += 1;
    EXPECT_EQ(build_shelf_search_results(s, t.fx.lib(), 10.3)->total_entries, 1u);

    // "Xem thêm": the cache is dropped and the next frame builds one more page.
    s.search_text = "mẫu";
    // search_pages counts pages beyond the first, so 1 gives (1 + 1) × 50 = 100 entries, while the
    // total stays 120.
    s.search_pages = 1;
    s.search_results.reset();
    auto more = build_shelf_search_results(s, t.fx.lib(), 10.3);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->entries.size(), 100u);
    EXPECT_EQ(more->total_entries, 120u);
}

TEST(ShelfSearch, BlankAndFoldedAwayQueries) {
    SearchShelf t;
    ShelfState blank = t.state(" \t ");
    // A query text that no search here produces is planted in the cache, so the check below would
    // notice if a blank search replaced or cleared it.
    blank.search_results = ShelfSearchCache{.query = "cũ"};
    EXPECT_FALSE(build_shelf_search_results(blank, t.fx.lib(), 5.0));
    EXPECT_EQ(blank.search_results->query, "cũ");  // untouched

    // Unlike blank text, this counts as a query, but nothing is left of it once accents are folded
    // away. The answer is present and empty, not absent, and it must not match everything.
    ShelfState marks = t.state("\xCC\x81\xCC\x83");  // combining marks only
    const auto empty = build_shelf_search_results(marks, t.fx.lib(), 5.0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ShelfSearchResults{});
}

// Each row pairs a query with a tab and a folder. "giai" finds "Giải nhập" because accents are
// ignored, and "trung" lists "Tập nhà" because the folders above a collection count as part of its
// text.
TEST(ShelfSearch, ScopeAndTabs) {
    SearchShelf t;
    struct Case {
        const char* name;
        std::string query;
        ShelfTab tab;
        std::uint32_t folder;
        bool everywhere;
        std::vector<std::string> folders, items;
        std::uint64_t entries;
    } cases[] = {
        {"own shelf", "trận", ShelfTab::MyShelf, 0, false, {}, {}, 1},
        {"shared shelf", "trận", ShelfTab::Shared, 0, false, {}, {}, 1},
        {"recent: both kinds", "trận", ShelfTab::Recent, 0, false, {}, {}, 2},
        {"players match", "lý", ShelfTab::Bookmarks, 0, false, {}, {}, 1},
        {"shared collections by title", "giai", ShelfTab::Shared, 0, false, {}, {"Giải nhập"}, 0},
        {"own shelf hides shared collections", "giai", ShelfTab::MyShelf, 0, false, {}, {}, 0},
        {"a collection by a folder above it", "trung", ShelfTab::MyShelf, 0, false,
         {"Trung cục", "Trung cục hay"}, {"Tập nhà"}, 0},
        {"inside a folder: never the folder itself", "trung", ShelfTab::MyShelf, 0, false, {"Trung cục hay"},
         {"Tập nhà"}, 0},
        {"everywhere from inside a folder", "mẫu", ShelfTab::MyShelf, 0, true, {}, {"Mẫu"}, 120},
        {"inside a folder, entries of the subtree", "trận", ShelfTab::MyShelf, 0, false, {}, {}, 1},
    };
    // Rows 7 to 9 are written with folder 0 and get their real folder here by position, so a row
    // inserted above them means these indexes must move too.
    cases[7].folder = t.middle;
    cases[8].folder = t.middle;
    cases[9].folder = t.middle;
    for (const Case& c : cases) {
        ShelfState s = t.state(c.query);
        s.tab = c.tab;
        s.folder = c.folder;
        s.search_everywhere = c.everywhere;
        const auto r = build_shelf_search_results(s, t.fx.lib(), 1.0);
        ASSERT_TRUE(r) << c.name;
        std::vector<std::string> folders, items;
        for (const auto& f : r->folders) folders.push_back(f.name);
        for (const auto& i : r->items) items.push_back(i.title);
        EXPECT_EQ(folders, c.folders) << c.name;
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(r->total_entries, c.entries) << c.name;
    }
}

TEST(ShelfSearch, EntryCaptionsAndPaths) {
    SearchShelf t;
    ShelfState s = t.state("trận");
    s.tab = ShelfTab::Recent;
    const auto r = build_shelf_search_results(s, t.fx.lib(), 1.0);
    ASSERT_TRUE(r);
    std::map<std::string, ShelfEntryRef> by_caption;
    // Captions serve as keys so that the checks don't depend on the order in which the two hits
    // are listed.
    for (const auto& e : r->entries) by_caption[e.caption] = e;
    ASSERT_TRUE(by_caption.contains("Ván 1 · Trận một")) << r->entries.size();
    const ShelfEntryRef& imported = by_caption["Ván 1 · Trận một"];
    EXPECT_EQ(imported.position, 0u);
    // The key is "f:" and the folder id, the same form the reading positions use. The position
    // counts from 0 while the number in the caption counts from 1.
    EXPECT_EQ(imported.key, fmt::format("f:{}", t.imported_set));
    EXPECT_EQ(imported.collection, "Giải nhập");
    EXPECT_EQ(imported.path, "Nhập / Giải nhập");
    ASSERT_TRUE(by_caption.contains("Bài 1 · Trận nhà"));
    EXPECT_EQ(by_caption["Bài 1 · Trận nhà"].path, "Trung cục / Trung cục hay / Tập nhà");

    ShelfState players = t.state("hồ");
    const auto named = build_shelf_search_results(players, t.fx.lib(), 1.0);
    // Only the tab changes here and the cache is not dropped, yet the answer goes from 0 entries
    // to 1, so a cached answer must not outlive a change of tab.
    players.tab = ShelfTab::Shared;
    const auto shared = build_shelf_search_results(players, t.fx.lib(), 1.0);
    ASSERT_TRUE(named && shared);
    EXPECT_EQ(named->total_entries, 0u);  // on the own shelf the imported game is not listed
    ASSERT_EQ(shared->entries.size(), 1u);
    EXPECT_EQ(shared->entries[0].caption, "Ván 2 · Lý – Hồ");
    EXPECT_EQ(shared->entries[0].position, 1u);
}

// The texts the shelf index keeps answer a search as reading every header through the query
// does: the same entries, totals and order, before and after edits the index follows.
TEST(ShelfSearch, TheIndexAnswersAsTheQueryDoes) {
    SearchShelf t;
    // A failed ASSERT leaves only this lambda, not the test, so the steps after a call to compare
    // still run.
    const auto compare = [&](const char* when) {
        struct Case {
            std::string query;
            ShelfTab tab;
            std::uint32_t folder;
            std::uint32_t pages;
        } cases[] = {{"mẫu", ShelfTab::MyShelf, 0, 0}, {"mau 1", ShelfTab::Recent, 0, 1},
                     {"trận", ShelfTab::Recent, 0, 0}, {"trận", ShelfTab::Shared, 0, 0},
                     {"trận", ShelfTab::MyShelf, t.middle, 0}, {"lý", ShelfTab::Bookmarks, 0, 0},
                     {"tag", ShelfTab::Recent, 0, 0},  {"không có", ShelfTab::Recent, 0, 0},
                     {"mẫu", ShelfTab::MyShelf, t.samples, 2}};
        for (const Case& c : cases) {
            ShelfState s = t.state(c.query);
            s.tab = c.tab;
            s.folder = c.folder;
            s.search_pages = c.pages;
            ASSERT_TRUE(s.collection_cache.texts_ready) << when;
            const auto by_index = build_shelf_search_results(s, t.fx.lib(), 1.0);
            // Both lines are needed before the second call: without the reset it would return the
            // cached answer and compare it with itself, and with texts_ready still set it would
            // use the kept texts again.
            s.search_results.reset();
            s.collection_cache.texts_ready = false;
            const auto by_query = build_shelf_search_results(s, t.fx.lib(), 1.0);
            ASSERT_TRUE(by_index && by_query) << when << " " << c.query;
            EXPECT_EQ(*by_index, *by_query) << when << " " << c.query;
        }
    };
    compare("opened");
    // Edits the kept index follows through the journal: a retitled game, one trashed, one added.
    ShelfState kept = t.state("x");
    // Finds some sample game to trash. The test needs one hit to disappear, not a particular one,
    // so the first result is taken.
    tsb::Query seven;
    seven.text = "Ván mẫu 7";
    auto cursor = tsb::query_records_page(t.fx.lib(), seven, tsb::SortField::Modified, true, 0, 20);
    ASSERT_FALSE(cursor.empty());
    const tsb::Uuid gone = *tsb::uuid_from_text(cursor[0].game_id);
    ASSERT_TRUE(tsb::change_trash_state(t.fx.lib(), {&gone, 1}, tsb::TrashOp::Trash));
    t.fx.game({.n = 300, .folders = {t.samples}, .title = "Trận mẫu mới"});
    t.fx.commit();
    // The same state is loaded a second time after the commit, so its cache has to catch up with
    // the edits instead of starting from nothing as a new state does.
    load_folder_collections(kept, t.fx.library());
    // Taken after the reload, so the check at the end shows that the searches themselves cause no
    // full read.
    const auto before = kept.collection_cache.full_reads;
    for (const char* q : {"mẫu", "trận"}) {
        kept.search_text = q;
        kept.search_results.reset();
        kept.library_revision = app::library_change_stamp(t.fx.lib());
        const auto by_index = build_shelf_search_results(kept, t.fx.lib(), 1.0);
        kept.search_results.reset();
        kept.collection_cache.texts_ready = false;
        const auto by_query = build_shelf_search_results(kept, t.fx.lib(), 1.0);
        // Set back so that the next round of the loop starts with the kept texts again.
        kept.collection_cache.texts_ready = true;
        ASSERT_TRUE(by_index && by_query);
        EXPECT_EQ(*by_index, *by_query) << q;
    }
    EXPECT_EQ(kept.collection_cache.full_reads, before);
    compare("after edits");
}

}  // namespace
}  // namespace velqa::screens
