// The table of contents: rows with chapters and folding, the filter and its cache, the
// visible range of a long collection, the one scroll to the entry, and what a click does.
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_toc.hpp"

namespace velqa::screens {
namespace {

using Kind = TocRow::Kind;
using shelf_testing::ShelfFixture;

// Builds a state by hand with keys "g0", "g1" and so on, without opening a collection, so the row
// tests depend on nothing but the key count and the chapter ranges. The ranges are stored as
// given, and the caller must make them fit n.
ShelfState with_entries(std::size_t n, std::vector<app::SectionRange> sections = {}) {
    ShelfState s;
    for (std::size_t i = 0; i < n; ++i) s.game_keys.push_back(fmt::format("g{}", i));
    s.sections = std::move(sections);
    return s;
}

TEST(ShelfToc, ChaptersComeBeforeTheirEntriesAndFoldingHidesThem) {
    const TocSearch none;
    ShelfState flat = with_entries(3);
    EXPECT_EQ(toc_row_list(flat, none), (std::vector<TocRow>{{Kind::Entry, 0}, {Kind::Entry, 1}, {Kind::Entry, 2}}));

    // A range is title, first entry and count: "Giữa" with 1, 3 covers entries 1, 2 and 3. The
    // number in a row is a chapter index or an entry index depending on its kind, so 0 and 1
    // appear under both kinds.
    ShelfState s = with_entries(4, {{"Mở", 0, 1}, {"Giữa", 1, 3}});
    EXPECT_EQ(toc_row_list(s, none), (std::vector<TocRow>{{Kind::Chapter, 0},
                                                          {Kind::Entry, 0},
                                                          {Kind::Chapter, 1},
                                                          {Kind::Entry, 1},
                                                          {Kind::Entry, 2},
                                                          {Kind::Entry, 3}}));
    std::vector<ShelfCommand> commands;
    ShelfFixture fx;
    const ShelfLibrary lib = fx.context();
    // The same click folds and unfolds. Folding chapter 1 leaves its heading and drops its three
    // entries (6 rows to 3); the second click brings them back.
    apply_toc_click(s, lib, {TocClick::Kind::Chapter, 1}, commands);
    EXPECT_EQ(toc_row_list(s, none), (std::vector<TocRow>{{Kind::Chapter, 0}, {Kind::Entry, 0}, {Kind::Chapter, 1}}));
    apply_toc_click(s, lib, {TocClick::Kind::Chapter, 1}, commands);
    EXPECT_EQ(toc_row_list(s, none).size(), 6u);
}

TEST(ShelfToc, AFilterListsMatchesWithoutChaptersAndSearchesOnlyWhenTheQueryChanges) {
    ShelfState s = with_entries(5, {{"Mở", 0, 2}, {"Giữa", 2, 3}});
    // Both chapters start folded, which shows that matches are listed even when their chapter is
    // closed.
    s.collapsed_chapters = {0, 1};
    int searches = 0;
    const TocSearch search = [&](std::string_view q) {
        ++searches;
        EXPECT_EQ(q, "pháo");
        return std::vector<std::uint64_t>{4, 1};
    };
    s.toc_search_text = "  pháo ";
    // No cache yet: the filter runs (an absent cache is not "the same query").
    EXPECT_EQ(toc_row_list(s, search), (std::vector<TocRow>{{Kind::Entry, 4}, {Kind::Entry, 1}}));
    // The cache is keyed by the trimmed text, which is why "  pháo " and "pháo" later share one
    // search.
    EXPECT_EQ(s.toc_cache, (TocCache{"pháo", {4, 1}}));
    EXPECT_EQ(toc_row_list(s, search).size(), 2u);
    EXPECT_EQ(searches, 1);
    s.toc_search_text = "pháo";  // the same query once trimmed
    (void)toc_row_list(s, search);
    EXPECT_EQ(searches, 1);
    // Blank text trims to no query. Calling the search here would fail its check on q, so the two
    // rows must be the chapter headings alone.
    s.toc_search_text = " ";
    EXPECT_EQ(toc_row_list(s, search).size(), 2u);  // back to the folded chapters
}

TEST(ShelfToc, AFiveThousandEntryCollectionLaysOutOnlyTheVisibleRows) {
    ShelfState s = with_entries(5000);
    const std::vector<TocRow> rows = toc_row_list(s, {});
    ASSERT_EQ(rows.size(), 5000u);
    const float pitch = kTocRowHeight + 4.0f;
    const TocRowRange top = toc_visible_rows(0.0f, 600.0f, pitch, rows.size());
    EXPECT_EQ(top, (TocRowRange{0, 11}));
    // The window starts exactly on the top edge of row 2500, so no earlier row may be included.
    const TocRowRange deep = toc_visible_rows(pitch * 2500.0f, pitch * 2500.0f + 600.0f, pitch, rows.size());
    EXPECT_EQ(deep.first, 2500u);
    EXPECT_LE(deep.end - deep.first, 12u);
    // Here the window begins at the bottom edge of the last row. The range is half open and must
    // stop at 5000 rather than run past the rows.
    const TocRowRange end = toc_visible_rows(pitch * 5000.0f, pitch * 5000.0f + 600.0f, pitch, rows.size());
    EXPECT_EQ(end.end, 5000u);
    EXPECT_LE(end.end - end.first, 12u);
}

TEST(ShelfToc, TheEntryBeingReadSitsAThirdOfTheWayDown) {
    ShelfState s = with_entries(400, {{"A", 0, 200}, {"B", 200, 200}});
    const std::vector<TocRow> rows = toc_row_list(s, {});
    // Headings shift the rows: chapter A is row 0, entries 0 to 199 are rows 1 to 200, chapter B
    // is row 201, and entry 300 lands on 202 + 100 = 302.
    const auto row = toc_row_of_entry(rows, 300);
    ASSERT_EQ(row, std::optional<std::size_t>(302));
    // A third of the 600-point view is 200, so the row's top at 19932 gives a scroll of 19732. Row
    // 1 would give 66 - 200 = -134, which is held at 0.
    EXPECT_FLOAT_EQ(toc_scroll_to_entry(*row, 66.0f, 600.0f), 302.0f * 66.0f - 200.0f);
    EXPECT_FLOAT_EQ(toc_scroll_to_entry(1, 66.0f, 600.0f), 0.0f);
    EXPECT_EQ(toc_row_of_entry(rows, 999), std::nullopt);
}

TEST(ShelfToc, CoversByTitle) {
    // The cases cover a trailing space, capitals with Vietnamese marks, longer titles that contain
    // a known name, and a title matching none, which gets the fallback cover.
    const std::pair<const char*, const char*> cases[] = {
        {"Pháo đầu ", "phao-dau"},           {"BÌNH PHONG MÃ", "binh-phong-ma"}, {"tàn cuộc thực dụng", "tan-cuoc"},
        {"Danh cuộc chọn lọc", "danh-cuoc"}, {"Khai cuộc căn bản", "khai-cuoc"}, {"Tập khác", "tap-cua-toi"},
    };
    for (const auto& [title, cover] : cases) EXPECT_EQ(toc_cover_name(title), cover) << title;
}

TEST(ShelfToc, TheCurrentEntryClosesThePanelAnotherOpensWithTheFilterCleared) {
    ShelfFixture fx;
    const std::uint32_t set = fx.collection(0, "Tập");
    for (int i = 0; i < 3; ++i) fx.game({.n = i, .folders = {set}});
    fx.commit();
    const ShelfLibrary lib = fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, set, false, 0, true);
    ASSERT_TRUE(s.open_game && s.toc_open);
    std::vector<ShelfCommand> commands;
    s.toc_search_text = "E2";
    s.collapsed_chapters = {0};
    // Entry 0 is already open. Opening an entry clears the filter, so the surviving "E2" shows
    // that the click did no more than close the panel.
    apply_toc_click(s, lib, {TocClick::Kind::Entry, 0}, commands);
    EXPECT_FALSE(s.toc_open);
    EXPECT_EQ(s.toc_search_text, "E2");  // not reopened
    s.toc_open = true;
    (void)toc_row_list(s, library_toc_search(s, lib));
    ASSERT_TRUE(s.toc_cache);
    // The cache was filled just before, so finding it empty after this click shows that it was
    // dropped together with the filter text and the folded chapters.
    apply_toc_click(s, lib, {TocClick::Kind::Entry, 2}, commands);
    EXPECT_EQ(s.index, 2u);
    EXPECT_FALSE(s.toc_open);
    EXPECT_TRUE(s.toc_search_text.empty());
    EXPECT_TRUE(s.collapsed_chapters.empty());
    EXPECT_FALSE(s.toc_cache);
    s.toc_open = true;
    apply_toc_click(s, lib, {TocClick::Kind::Continue, 0}, commands);
    EXPECT_FALSE(s.toc_open);
}

}  // namespace
}  // namespace velqa::screens
