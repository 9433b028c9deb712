/*
 * Draws the shelf's rows, cards, shelves and search results one at a time over a small real
 * library and checks their texts, their geometry and what a click changes in ShelfState. Most
 * interactive tests start from ReadShelf, whose collection has a known reading position, and wrap
 * the widget in a draw function that reports whether the click took effect. That function is run
 * frame after frame by the click helper, so it has to cope with being called again after the
 * click. Text is checked through the shapes recorded by the frame, and pure functions such as
 * sorting and subtitles are called directly without a library.
 */
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/shelf/shelf_results.hpp"
#include "velqa-screens/shelf/shelf_rows.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::screens {

using ui::GalleyRow;
using ui::LabelledWidget;
using ui::Rect;
using ui::TextShape;
using ui::Ui;
using ui::testing::Frames;

namespace {

using shelf_testing::ShelfFixture;
using ui::testing::Frames;

// Each item gets the same key and no path, which is enough for subtitles and sorting but not for
// tests that look a collection up by its key.
app::ShelfItem item_of(std::string title, std::uint64_t count = 1, std::int64_t updated = 0) {
    app::ShelfItem i;
    i.key = "f:1";
    i.title = std::move(title);
    i.unit = "ván";
    i.game_count = count;
    i.last_modified = updated;
    return i;
}

std::vector<std::string> titles(const std::vector<app::ShelfItem>& items) {
    std::vector<std::string> out;
    for (const app::ShelfItem& i : items) out.push_back(i.title);
    return out;
}

// Collects the text row by row, so a text that wraps appears as several strings and its whole
// wording is not found.
std::vector<std::string> painted_texts(const Frames& f) {
    std::vector<std::string> out;
    for (const auto& [layer, shape] : f.ctx.recorded_shapes())
        if (const auto* t = std::get_if<TextShape>(&shape))
            for (const GalleyRow& r : t->galley.rows) out.push_back(r.text);
    return out;
}

// Matches a whole row exactly: "13 tập" does not count as "3 tập".
bool painted(const Frames& f, std::string_view text) {
    for (const std::string& t : painted_texts(f))
        if (t == text) return true;
    return false;
}

// A collection "Khai cuộc" of five games inside the folder "Mở đầu", its reading position
// at the fourth game, and a second folder beside it.
struct ReadShelf {
    ShelfFixture fx;
    std::uint32_t folder = 0, other = 0, set = 0;
    std::vector<std::string> games;
    ShelfState state;
    Frames frames;
    // The steps depend on each other: the collection needs its folder's id, the games need the
    // collection's, and the cache is loaded only after the commit. The reading position comes last
    // because key() would give "f:0" before set is assigned.
    ReadShelf() {
        folder = fx.folder(0, "Mở đầu");
        other = fx.folder(0, "Tàn cuộc");
        set = fx.collection(folder, "Khai cuộc");
        for (int i = 0; i < 5; ++i)
            games.push_back(fx.game({.n = i, .folders = {set}, .title = fmt::format("Pháo đầu {}", i + 1)}));
        fx.commit();
        // item() and the widgets look collections up in this cache, not in the library alone. A
        // test that changes the library afterwards has to load it again, as the bookmark test
        // does.
        load_folder_collections(state, fx.library());
        app::Reading reading;
        // Index 3 counts from zero and the total is 5, so the fourth game is current and progress
        // shows as 4 / 5 = 80%.
        reading.collections[key()] = app::ReadPos{games[3], "", 3, 5, 0, 1'000};
        state.reading = reading;
        frames.screen = {760.0f, 800.0f};
    }
    std::string key() const { return fmt::format("f:{}", set); }
    // Both optionals are dereferenced unchecked, so the key must parse and the collection must be
    // in the cache when this is called.
    app::ShelfItem item() {
        return *app::build_shelf_item(state.collection_cache, fx.lib(), *base::parse_shelf_key(key()));
    }
};

// --- rows ----------------------------------------------------------------------------------

TEST(ShelfRows, SubtitlesByPartsAndBySearch) {
    app::ShelfItem full = item_of("Tập", 12);
    full.unit = "bài";
    full.author = "Hồ Vinh Hoa";
    full.section_count = 3;
    EXPECT_EQ(shelf_set_subtitle(full), "12 bài  ·  Hồ Vinh Hoa  ·  3 chương");
    // Without an author or chapters their parts vanish together with the separators, leaving no
    // trailing dot.
    EXPECT_EQ(shelf_set_subtitle(item_of("Tập", 7)), "7 ván");

    ShelfState idle, searching;
    // A search of blanks alone counts as no search, so the row keeps its plain subtitle.
    idle.search_text = " \t";
    searching.search_text = "pháo";
    app::ShelfItem top = item_of("Tập", 7), nested = item_of("Tập", 7);
    // While searching, the row names only the innermost folder of the path, here the second of
    // two; an empty path reads as the library itself.
    nested.path = {"Khai cuộc", "Pháo đầu"};
    EXPECT_EQ(shelf_set_row_subtitle(idle, nested), "7 ván");
    EXPECT_EQ(shelf_set_row_subtitle(searching, top), "7 ván · trong Thư viện");
    EXPECT_EQ(shelf_set_row_subtitle(searching, nested), "7 ván · trong Pháo đầu");
}

// The fraction is (index + 1) / total, so index 9 of 40 gives 10 / 40 = 25%. A total of 0 gives 0%
// without dividing. The long collections here, of 150, show a count in place of a percentage,
// since one entry would be less than 1%.
TEST(ShelfRows, ProgressAndChapterLines) {
    struct Case {
        std::uint64_t index, total;
        float fraction;
        std::string text;
    } cases[] = {
        {0, 0, 0.0f, "0%"},       {9, 40, 0.25f, "25%"},  {0, 150, 1.0f / 150.0f, "1/150"},
        {98, 99, 1.0f, "100%"},   {0, 3, 1.0f / 3.0f, "33%"}, {1, 8, 0.25f, "25%"},
        // A position past the end (entries deleted since) stays on the last entry.
        {12, 10, 1.0f, "100%"},   {400, 150, 1.0f, "150/150"},
    };
    for (const Case& c : cases) {
        const ReadingProgress p = reading_progress(c.index, c.total);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.index << "/" << c.total;
        EXPECT_EQ(p.text, c.text) << c.index << "/" << c.total;
    }
    // Only the first " · " turns into a colon, later ones stay, and a caption without one is left
    // as it is. The chapter index counts from zero, so 1 reads "Chương 2".
    EXPECT_EQ(continue_chapter_line(std::nullopt, "Ván 3 · Pháo đầu · biến 2"), "Ván 3: Pháo đầu · biến 2");
    EXPECT_EQ(continue_chapter_line(1, "Bài 4 · Thí tốt"), "Chương 2  •  Bài 4: Thí tốt");
    EXPECT_EQ(continue_chapter_line(std::nullopt, "Ván 3"), "Ván 3");

    // On the wide card the track ends 196 short of the right edge, which at 200 would be x = 4,
    // left of its own start at 92. The minimum length puts the end at 92 + 20 = 112.
    const ContinueCardLayout narrow = continue_card_layout(Rect::from_min_size({0.0f, 0.0f}, {200.0f, 98.0f}));
    EXPECT_FLOAT_EQ(narrow.track.max.x, 112.0f);  // the track keeps 20 points however narrow
    const ContinueCardLayout wide = continue_card_layout(Rect::from_min_size({0.0f, 0.0f}, {700.0f, 98.0f}));
    EXPECT_EQ(wide.track, (Rect{{92.0f, 74.0f}, {504.0f, 81.0f}}));
    EXPECT_EQ(wide.button, (Rect{{566.0f, 25.0f}, {684.0f, 71.0f}}));
}

TEST(ShelfRows, ACollectionRowOpensAtTheReadingPositionAndItsButtonOpensActions) {
    ReadShelf t;
    const app::ShelfItem item = t.item();
    const ShelfLibrary lib = t.fx.context();
    const Rect row = Rect::from_min_size({16.0f, 40.0f}, {728.0f, kShelfSetRowHeight});
    auto draw = [&](Ui& ui) {
        // Once a collection is open the row is no longer drawn, so later frames of the same click
        // cannot act on it again.
        if (!t.state.open_game) shelf_set_row(t.state, ui, lib, row, item);
        return t.state.open_game.has_value() || t.state.dialog.has_value();
    };
    ASSERT_TRUE(t.frames.click_label(draw, "Thao tác tập Khai cuộc"));
    ASSERT_TRUE(t.state.dialog);
    EXPECT_EQ(t.state.dialog->kind, ShelfDialog::Kind::Actions);
    EXPECT_EQ(t.state.dialog->text, t.key());
    EXPECT_FALSE(t.state.open_game);  // the actions button does not open the collection

    // The draw function reports true as long as a dialog is set, so the old dialog has to go or
    // the second click would seem to work at once.
    t.state.dialog.reset();
    ASSERT_TRUE(t.frames.click_label(draw, "Khai cuộc"));
    ASSERT_TRUE(t.state.open_game);
    // The index and the game both come from the stored reading position, not from the start of the
    // collection.
    EXPECT_EQ(t.state.index, 3u);
    EXPECT_EQ(t.state.game_key, t.games[3]);
}

TEST(ShelfRows, ContinueReadingOpensTheCollectionWhereReadingStopped) {
    ReadShelf t;
    const app::ShelfItem item = t.item();
    const ShelfLibrary lib = t.fx.context();
    const app::ReadPos pos = t.state.reading->collections.at(t.key());
    const Rect card = Rect::from_min_size({16.0f, 40.0f}, {728.0f, kContinueCardHeight});
    auto draw = [&](Ui& ui) {
        if (!t.state.open_game) continue_reading_card(t.state, ui, lib, card, item, pos);
        return t.state.open_game.has_value();
    };
    // A frame without input comes first, because the texts must be checked while the card is still
    // drawn; after the click the draw function skips it.
    t.frames.frame([&](Ui& ui) { draw(ui); });
    EXPECT_TRUE(painted(t.frames, "80%"));
    EXPECT_TRUE(painted(t.frames, "Bài 4: Pháo đầu 4"));
    ASSERT_TRUE(t.frames.click_label(draw, "Tiếp tục  ›"));
    EXPECT_EQ(t.state.index, 3u);

    // A key that does not parse: an empty chapter line and a button that does nothing.
    ShelfState lost;
    // Only the key differs from the working item: "f:x" has no number after the prefix, so no
    // collection can be found for it.
    app::ShelfItem gone = item;
    gone.key = "f:x";
    bool opened = false;
    auto lost_draw = [&](Ui& ui) {
        continue_reading_card(lost, ui, lib, card, gone, pos);
        // The result is latched, so an opening or a dialog in any frame would be caught even if a
        // later frame cleared it.
        opened = lost.open_game.has_value() || lost.dialog.has_value() || opened;
        return opened;
    };
    EXPECT_FALSE(t.frames.click_label(lost_draw, "Tiếp tục  ›"));
    // The same text was painted by the earlier card, so this also relies on the recorded shapes
    // being those of the latest frames and not a running total.
    EXPECT_FALSE(painted(t.frames, "Bài 4: Pháo đầu 4"));
}

TEST(ShelfRows, AnEntryRowOpensItsCollectionAtTheEntry) {
    ReadShelf t;
    const ShelfLibrary lib = t.fx.context();
    // The entry is at position 1 while the stored reading position is 3, so an index of 1 after
    // the click shows that the entry wins over the reading position.
    ShelfEntryRef entry{1, t.games[1], t.key(), "Khai cuộc", "Ván 2 · Pháo đầu 2", "Mở đầu / Khai cuộc"};
    const Rect row = Rect::from_min_size({16.0f, 40.0f}, {728.0f, kShelfEntryRowHeight});
    auto draw = [&](Ui& ui) {
        if (!t.state.open_game) shelf_entry_row(t.state, ui, lib, row, entry);
        return t.state.open_game.has_value();
    };
    ASSERT_TRUE(t.frames.click_label(draw, "Ván 2 · Pháo đầu 2"));
    EXPECT_EQ(t.state.index, 1u);
}

TEST(ShelfRows, TheHeaderLinkIsTheOnlyClick) {
    Frames f;
    bool with_link = false, without = false;
    auto draw = [&](Ui& ui) {
        // The call stands before the latch on purpose: with the operands swapped, || would skip
        // the call once the flag is true and the header would stop being drawn.
        with_link = shelf_section_header(ui, ShelfIcon::Clock, "Gần đây", "Xem tất cả", 16.0f, 600.0f) || with_link;
        without = shelf_section_header(ui, ShelfIcon::Book, "Tập kỳ phổ", std::nullopt, 16.0f, 600.0f) || without;
        return with_link;
    };
    EXPECT_TRUE(f.click_label(draw, "Xem tất cả"));
    EXPECT_FALSE(without);
    // The hit area is flush with the header's right edge, 16 + 600 = 616, and 44 high, centred in
    // the 52 of the row. The title ends at 412, well before it starts at 486.
    const ShelfHeaderLayout at = shelf_header_layout(Rect::from_min_size({16.0f, 0.0f}, {600.0f, 52.0f}));
    EXPECT_EQ(at.title, (Rect{{52.0f, 0.0f}, {412.0f, 52.0f}}));
    EXPECT_EQ(at.link_hit, (Rect{{486.0f, 4.0f}, {616.0f, 48.0f}}));
}

// --- shelves -------------------------------------------------------------------------------

TEST(ShelfShelves, SortsAreStableAndFoldTitles) {
    // Three titles fold to the same "duong" and pairs share a date or a count, so each order has
    // ties that show whether equal items keep their input order.
    const std::vector<app::ShelfItem> items = {item_of("Đường", 3, 5), item_of("duong", 9, 0), item_of("Ái", 1, 7),
                                               item_of("DƯỜNG", 9, -4), item_of("bé", 2, 7)};
    EXPECT_EQ(titles(sort_shelf_items(0, items)),
              (std::vector<std::string>{"Ái", "bé", "Đường", "duong", "DƯỜNG"}));
    // Newest first: the two items at 7 stay in input order, then 5, 0 and -4. An item without a
    // date sorts by its plain number, ahead of a negative one.
    EXPECT_EQ(titles(sort_shelf_items(1, items)),
              (std::vector<std::string>{"Ái", "bé", "Đường", "duong", "DƯỜNG"}));
    // Largest count first: 9, 9, 3, 2, 1, with the two nines in input order.
    EXPECT_EQ(titles(sort_shelf_items(2, items)),
              (std::vector<std::string>{"duong", "DƯỜNG", "Đường", "bé", "Ái"}));
    // A sort number outside the known ones leaves the order untouched.
    EXPECT_EQ(titles(sort_shelf_items(9, items)), titles(items));
    EXPECT_EQ(titles(sort_shelf_items(0, {item_of("z")})), (std::vector<std::string>{"z"}));
    EXPECT_EQ(shelf_sort_label(1), "Cập nhật");
}

TEST(ShelfShelves, EmptyNoticeTextsByCase) {
    struct Case {
        ShelfTab tab;
        bool running, started;
        std::string_view title;
    } cases[] = {
        {ShelfTab::Shared, true, false, "Đang nhập tập kỳ phổ…"},
        {ShelfTab::MyShelf, false, true, "Đang nhập tập kỳ phổ…"},
        {ShelfTab::Shared, false, false, "Chưa có tập được chia sẻ"},
        {ShelfTab::MyShelf, false, false, "Thư mục trống"},
        {ShelfTab::Recent, false, false, "Thư mục trống"},
    };
    // A running import and one just started from the shelf give the same text, and both take
    // precedence over the tab's own.
    for (const Case& c : cases) {
        ShelfState s;
        s.tab = c.tab;
        s.import_started = c.started;
        EXPECT_EQ(empty_shelf_texts(s, c.running).title, c.title) << int(c.tab) << c.running << c.started;
    }
    ShelfState s;
    EXPECT_EQ(empty_shelf_texts(s, false).hint,
              "Bấm \"+\" ở góc trên rồi chọn \"Nhập tập kỳ phổ\" (CBL, CBR, XQF, PGN, TSB), \"Soạn kỳ phổ mới\" hoặc "
              "\"Thư mục mới\".");
}

TEST(ShelfShelves, AFolderTileEntersAndItsButtonOpensTheFolderActions) {
    Frames f;
    ShelfState s;
    // The page and both flags start away from their defaults, so the checks can tell a reset from
    // a value that was never touched.
    s.page = 4;
    s.show_all_collections = s.show_all_folders = true;
    const Rect tile = Rect::from_min_size({16.0f, 40.0f}, {358.0f, 72.0f});
    auto draw = [&](Ui& ui) {
        shelf_folder_tile(s, ui, tile, 12, "Tàn cuộc", 3);
        return s.dialog.has_value() || s.folder != 0;
    };
    ASSERT_TRUE(f.click_label(draw, "Thao tác thư mục Tàn cuộc"));
    ASSERT_TRUE(s.dialog);
    EXPECT_EQ(s.dialog->kind, ShelfDialog::Kind::Actions);
    // Folders are addressed with the prefix "d:" and collections with "f:", so one actions dialog
    // can serve both.
    EXPECT_EQ(s.dialog->text, "d:12");
    EXPECT_EQ(s.folder, 0u);
    EXPECT_EQ(s.page, 4u);
    EXPECT_TRUE(painted(f, "3 tập"));

    s.dialog.reset();
    ASSERT_TRUE(f.click_label(draw, "Tàn cuộc"));
    // Entering a folder also goes back to the first page and folds both "show all" lists, since
    // these belonged to the folder just left.
    EXPECT_EQ(s.folder, 12u);
    EXPECT_EQ(s.page, 0u);
    EXPECT_FALSE(s.show_all_collections);
    EXPECT_FALSE(s.show_all_folders);
    EXPECT_FALSE(s.dialog);
}

TEST(ShelfShelves, RecentShowsCardsOfCollectionsStillThere) {
    ReadShelf t;
    const ShelfLibrary lib = t.fx.context();
    // A second reading of a collection that no longer exists is left out.
    t.state.reading->collections["f:999"] = app::ReadPos{t.games[0], "", 0, 5, 0, 2'000};
    t.frames.frame([&](Ui& ui) { recent_shelf_view(t.state, ui, lib, 16.0f, 728.0f); });
    EXPECT_TRUE(painted(t.frames, "Thư viện  /  Gần đây"));
    int continues = 0;
    // Each matching label adds 1, so the sum is the number of cards drawn: two readings are
    // stored, but only one collection still exists.
    for (const LabelledWidget& w : t.frames.ctx.last_widgets()) continues += w.label == "Tiếp tục  ›";
    EXPECT_EQ(continues, 1);

    ShelfState fresh;  // nothing read: the reading file is empty, the empty text shows
    t.frames.frame([&](Ui& ui) { recent_shelf_view(fresh, ui, lib, 16.0f, 728.0f); });
    // The state began without reading data, so the view itself has to fill it in before it can
    // decide that nothing was read.
    ASSERT_TRUE(fresh.reading);
    EXPECT_TRUE(painted(t.frames, app::kNoRecentReading));
}

TEST(ShelfShelves, BookmarksOfDeletedGamesAreNotListed) {
    ReadShelf t;
    const ShelfLibrary lib = t.fx.context();
    // Bookmarks hold game ids alone. The collection, position and caption are looked up each time
    // the entries are built.
    t.state.reading->bookmarks = {t.games[2], t.games[4]};
    std::vector<ShelfEntryRef> entries = shelf_bookmark_entries(t.state, lib);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, t.games[2]);
    // The position is the game's zero-based place in its collection, the value that becomes the
    // opened index.
    EXPECT_EQ(entries[0].position, std::optional<std::size_t>(2));
    EXPECT_EQ(entries[0].key, t.key());
    const Rect column = Rect::from_min_size({16.0f, 0.0f}, {728.0f, 600.0f});
    auto view = [&](Ui& ui) {
        if (!t.state.open_game) bookmark_shelf_view(t.state, ui, lib, column, entries);
        return t.state.open_game.has_value();
    };
    // A bookmark opens its collection at the bookmarked entry.
    ASSERT_TRUE(t.frames.click_label(view, entries[1].caption));
    EXPECT_EQ(t.state.index, 4u);
    // The view is not drawn while a collection is open, so this must be cleared before the helper
    // is used again.
    t.state.open_game.reset();

    // Deleted: trashed, then purged for good.
    const std::vector<tsb::Uuid> gone = {*tsb::uuid_from_text(t.games[2]), *tsb::uuid_from_text(t.games[4])};
    ASSERT_TRUE(tsb::change_trash_state(t.fx.lib(), gone, tsb::TrashOp::Trash));
    ASSERT_TRUE(tsb::change_trash_state(t.fx.lib(), gone, tsb::TrashOp::Purge));
    t.fx.commit();
    // The purge and commit change the library but not the cache or the entries built earlier, so
    // both are rebuilt here, in this order. The ids are still in the bookmarks; it is the lookup
    // that drops them.
    load_folder_collections(t.state, t.fx.library());
    entries = shelf_bookmark_entries(t.state, lib);
    EXPECT_TRUE(entries.empty());
    t.frames.frame([&](Ui& ui) {
        bookmark_shelf_view(t.state, ui, lib, Rect::from_min_size({16.0f, 0.0f}, {728.0f, 600.0f}), entries);
    });
    EXPECT_TRUE(painted(t.frames, "Chưa đánh dấu bài nào. Bấm biểu tượng đánh dấu khi đọc bài."));
}

// --- search results ------------------------------------------------------------------------

TEST(ShelfResults, SectionsCountAndTheMoreButton) {
    ReadShelf t;
    const ShelfLibrary lib = t.fx.context();
    ShelfSearchResults r;
    for (std::uint32_t i = 1; i <= 3; ++i) r.folders.push_back({fmt::format("Thư mục {}", i), i, 100 + i, false});
    for (std::size_t i = 0; i < 10; ++i)
        r.entries.push_back({i, fmt::format("id{}", i), t.key(), "Khai cuộc", fmt::format("Ván {} · x", i + 1), "p"});
    // The total covers all matches while entries holds only those loaded. The heading counts
    // folders plus the total, 3 + 25 = 28, and the button counts what is still to come, 25 - 10 =
    // 15.
    r.total_entries = 25;
    EXPECT_EQ(shelf_result_count(r), 28u);
    EXPECT_EQ(shelf_results_remaining(r), 15u);
    // The state gets its own copy of the results, so the click can clear the cache while the draw
    // function goes on using r.
    t.state.search_results = ShelfSearchCache{.query = "x", .results = r};
    t.state.search_pages = 1;
    auto draw = [&](Ui& ui) {
        ui.with_max_width(728.0f, [&](Ui& column) { shelf_search_results(t.state, column, lib, r, 16.0f, 728.0f); });
        return !t.state.search_results.has_value();
    };
    // The screen is tall enough to have the button under the thirteen results in view, where a
    // click can reach it.
    t.frames.screen = {760.0f, 2400.0f};
    t.frames.frame([&](Ui& ui) { draw(ui); });
    EXPECT_TRUE(painted(t.frames, "28 kết quả"));
    EXPECT_TRUE(painted(t.frames, "Thư mục"));
    EXPECT_TRUE(painted(t.frames, "Bài / ván"));
    EXPECT_FALSE(painted(t.frames, "Tập kỳ phổ"));
    ASSERT_TRUE(t.frames.click_label(draw, "Xem thêm (15 còn lại)"));
    // The button does not load anything itself: it asks for one more page and drops the cached
    // results, which leaves the search to be run again.
    EXPECT_EQ(t.state.search_pages, 2u);
    EXPECT_FALSE(t.state.search_results);
}

TEST(ShelfResults, NothingLoadedShowsTheEmptyCardWhateverTheTotal) {
    ReadShelf t;
    const ShelfLibrary lib = t.fx.context();
    // With a total of 40 and nothing loaded, the heading still says 40, but the empty card is
    // shown and no button offers the rest.
    for (std::uint64_t total : {std::uint64_t(0), std::uint64_t(40)}) {
        ShelfSearchResults r;
        r.total_entries = total;
        EXPECT_TRUE(shelf_results_empty(r));
        t.frames.frame([&](Ui& ui) { shelf_search_results(t.state, ui, lib, r, 16.0f, 728.0f); });
        EXPECT_TRUE(painted(t.frames, "Không tìm thấy. Thử từ khóa khác (không cần dấu)."));
        EXPECT_TRUE(painted(t.frames, fmt::format("{} kết quả", total)));
        EXPECT_EQ(t.frames.ctx.find_widget(fmt::format("Xem thêm ({} còn lại)", total)), nullptr);
    }
}

}  // namespace
}  // namespace velqa::screens
