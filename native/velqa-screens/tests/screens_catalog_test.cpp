// The catalog page's arithmetic and caches without a toolkit: the layout tables at the
// widths where they change, the kinds offered, the facet values and results and when they
// are rebuilt, the sheet's count cache and the suggestions.
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_search.hpp"
#include "velqa-screens/learn/catalog_state.hpp"

namespace velqa::screens {

using ui::Rect;
using ui::Vec2;

namespace {

using catalog_testing::ListingBuilder;

// Each limit is tested on both sides. 840 still gives one row and 839 does not, and a true first
// flag turns the single row off even at 1200.
TEST(CatalogLayout, HeaderSidebarAndTabs) {
    EXPECT_TRUE(catalog_header_one_row(false, 840.0f));
    EXPECT_FALSE(catalog_header_one_row(false, 839.0f));
    EXPECT_FALSE(catalog_header_one_row(true, 1200.0f));
    EXPECT_FLOAT_EQ(catalog_search_width(true, 1000.0f), 480.0f);
    EXPECT_FLOAT_EQ(catalog_search_width(false, 700.0f), 700.0f);

    // Here the limit itself is outside the range: 760 gives no sidebar and 761 does. Either flag
    // can also hide it at 1200.
    EXPECT_TRUE(catalog_shows_sidebar(false, true, 761.0f));
    EXPECT_FALSE(catalog_shows_sidebar(false, true, 760.0f));
    EXPECT_FALSE(catalog_shows_sidebar(false, false, 1200.0f));
    EXPECT_FALSE(catalog_shows_sidebar(true, true, 1200.0f));

    // The widths below the cap fit (width − 24) / tabs: (300 − 24) / 3 = 92 and (339 − 24) / 3 =
    // 105. At 600 the share would be 192, so the cap of 134 holds. A count of zero also gives 134,
    // so it must not reach a division.
    struct Tab {
        bool one_row;
        float width;
        std::size_t tabs;
        bool narrow;
        float tab_width, text;
    };
    const Tab tabs[] = {
        {false, 300.0f, 3, true, 92.0f, 10.5f},  {false, 600.0f, 3, true, 134.0f, 12.0f},
        {false, 600.0f, 3, false, 134.0f, 14.0f}, {true, 1200.0f, 3, false, 134.0f, 14.0f},
        {false, 300.0f, 1, true, 134.0f, 12.0f},  {false, 300.0f, 0, true, 134.0f, 12.0f},
        {false, 336.0f, 3, false, 104.0f, 10.5f}, {false, 339.0f, 3, false, 105.0f, 14.0f},
    };
    // The text size is asked for the width just computed, so both functions are checked as a pair.
    // In these rows a tab under 105 gets 10.5, narrow or not.
    for (const Tab& t : tabs) {
        const float w = catalog_tab_width(t.one_row, t.width, t.tabs);
        EXPECT_FLOAT_EQ(w, t.tab_width) << t.width << " " << t.tabs;
        EXPECT_FLOAT_EQ(catalog_tab_text_size(w, t.narrow), t.text) << t.width << " " << t.tabs;
    }
}

// The height does not rise steadily with the width: 359 gives 136, 360 drops to 112 and 640 jumps
// to 224. At 640 the title size, paragraph, top margin and text share switch together, so they
// have to stay in step.
TEST(CatalogLayout, BannerByWidth) {
    struct Case {
        float width, height, title;
        bool paragraph;
        float text_top, text_right;
    };
    const Case cases[] = {
        {359.0f, 136.0f, 19.0f, false, 10.0f, 359.0f * 0.77f},
        {360.0f, 112.0f, 19.0f, false, 10.0f, 360.0f * 0.77f},
        {639.0f, 112.0f, 19.0f, false, 10.0f, 639.0f * 0.77f},
        {640.0f, 224.0f, 32.0f, true, 30.0f, 640.0f * 0.59f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(catalog_banner_height(c.width), c.height) << c.width;
        // The rectangle starts at (100, 50), so text placed without adding the banner's own corner
        // fails. For width 640 the text runs from x 114 to 100 + 377.6 = 477.6 and from y 80 to 50
        // + 224 − 8 = 266.
        const CatalogBanner b = catalog_banner(Rect::from_min_size({100.0f, 50.0f}, {c.width, c.height}));
        EXPECT_FLOAT_EQ(b.title_size, c.title) << c.width;
        EXPECT_EQ(b.paragraph, c.paragraph) << c.width;
        EXPECT_FLOAT_EQ(b.text.min.x, 114.0f);
        EXPECT_FLOAT_EQ(b.text.min.y, 50.0f + c.text_top) << c.width;
        EXPECT_FLOAT_EQ(b.text.max.x, 100.0f + c.text_right) << c.width;
        EXPECT_FLOAT_EQ(b.text.max.y, 50.0f + c.height - 8.0f) << c.width;
    }
}

TEST(CatalogLayout, ColumnsRowsAndCards) {
    struct Cols {
        bool list, narrow;
        float width;
        std::size_t columns;
    };
    const Cols cols[] = {
        {false, false, 779.0f, 2}, {false, false, 780.0f, 3}, {false, false, 499.0f, 1}, {false, false, 500.0f, 2},
        {true, false, 1200.0f, 1}, {false, true, 1200.0f, 1}, {true, true, 1200.0f, 1},
    };
    for (const Cols& c : cols)
        EXPECT_EQ(catalog_columns(c.list, c.narrow, c.width), c.columns) << c.width << c.list << c.narrow;

    // The last row takes the remainder. An exact fit adds no empty row at the end, and no items
    // means no rows rather than one row of zero.
    EXPECT_EQ(catalog_row_sizes(7, 3), (std::vector<std::size_t>{3, 3, 1}));
    EXPECT_EQ(catalog_row_sizes(6, 3), (std::vector<std::size_t>{3, 3}));
    EXPECT_EQ(catalog_row_sizes(2, 1), (std::vector<std::size_t>{1, 1}));
    EXPECT_TRUE(catalog_row_sizes(0, 3).empty());

    EXPECT_FLOAT_EQ(catalog_card_height(259.0f), 226.0f);
    EXPECT_FLOAT_EQ(catalog_card_height(260.0f), 218.0f);
    // The cover is 43 % of a narrow card, never more than 118; the text column follows it.
    const CatalogCardCells narrow = catalog_card_cells(Rect::from_min_size({0, 0}, {200.0f, 226.0f}));
    // Traced for the 200 by 226 card: 0.43 × 200 = 86, so the cover spans x 9 to 95 and the text
    // starts 10 later at 105. At 400 the share would be 172, so the cap applies.
    EXPECT_FLOAT_EQ(narrow.cover.width(), 86.0f);
    EXPECT_EQ(narrow.cover.min, (Vec2{9.0f, 12.0f}));
    EXPECT_FLOAT_EQ(narrow.cover.height(), 202.0f);
    EXPECT_EQ(narrow.text, (Rect{{105.0f, 14.0f}, {190.0f, 214.0f}}));
    EXPECT_FLOAT_EQ(catalog_card_cells(Rect::from_min_size({0, 0}, {400.0f, 218.0f})).cover.width(), 118.0f);
}

// The sheet's lower limit wins over the space it is given: 200 still yields 220. 420 yields 364,
// which is 56 less, and 1000 stops at 480.
TEST(CatalogLayout, SheetAndPopup) {
    EXPECT_FLOAT_EQ(catalog_sheet_width(200.0f), 220.0f);
    EXPECT_FLOAT_EQ(catalog_sheet_width(420.0f), 364.0f);
    EXPECT_FLOAT_EQ(catalog_sheet_width(1000.0f), 480.0f);
    EXPECT_FLOAT_EQ(catalog_sheet_scroll_height(200.0f), 120.0f);
    EXPECT_FLOAT_EQ(catalog_sheet_scroll_height(1000.0f), 520.0f);
    EXPECT_FLOAT_EQ(catalog_popup_width(100.0f), 100.0f);
    EXPECT_FLOAT_EQ(catalog_popup_width(400.0f), 384.0f);
}

// A limit counted in bytes would cut this text too early and could split an accented letter, so
// the test counts decoded characters. The result is a plain prefix with no ellipsis added.
TEST(CatalogLayout, SummaryIsCutByCharacters) {
    std::string summary;
    for (int i = 0; i < 60; ++i) summary += "ướcờ ";  // five characters, 300 in all
    const std::string cut = catalog_cut_text(summary, 120);
    EXPECT_TRUE(base::is_valid_utf8(cut));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < cut.size(); ++chars) base::next_char(cut, i);
    EXPECT_EQ(chars, 120u);
    EXPECT_EQ(cut, summary.substr(0, cut.size()));
    EXPECT_EQ(catalog_cut_text("ngắn", 120), "ngắn");
    // A letter written with a combining mark stays whole.
    EXPECT_EQ(catalog_cut_text("a\xCC\x81" "bc", 1), "a\xCC\x81");
}

TEST(CatalogState, AvailableKinds) {
    // A wanted kind that is offered is kept. Otherwise an offered one replaces it, and VideoCourse
    // is taken here although RecordPack stands before it in the list. An empty list still yields a
    // kind.
    EXPECT_EQ(settle_catalog_kind(CatalogKind::VideoCourse, {}), CatalogKind::RecordPack);
    EXPECT_EQ(settle_catalog_kind(CatalogKind::VideoCourse, {CatalogKind::VideoBook}), CatalogKind::VideoBook);
    EXPECT_EQ(settle_catalog_kind(CatalogKind::VideoBook, {CatalogKind::RecordPack, CatalogKind::VideoCourse}),
              CatalogKind::VideoCourse);
    EXPECT_EQ(settle_catalog_kind(CatalogKind::RecordPack, {CatalogKind::RecordPack, CatalogKind::VideoBook}),
              CatalogKind::RecordPack);

    // The book is added first, yet RecordPack comes first in the result, so the order of insertion
    // does not decide. entries[1] is the group of courses: it stays empty here, and its kind is
    // not offered.
    ListingBuilder b;
    b.add_book("b1", "Sách một").add_pack("p1", "Gói một");
    const CatalogKinds k = catalog_kinds(b.listing);
    EXPECT_EQ(k.available, (std::vector<CatalogKind>{CatalogKind::RecordPack, CatalogKind::VideoBook}));
    EXPECT_TRUE(k.entries[1].empty());
}

// The facet values are kept while both the listing's generation and the entry ids stay the same; a
// change in either rebuilds them. The rebuild is also what clears results_valid, so
// refresh_catalog_facets has to run before refresh_catalog_results in a frame.
TEST(CatalogState, FacetsFollowTheGenerationAndTheIds) {
    ListingBuilder b;
    b.add_course("c1", "Pháo đầu", {.authors = {"Tarsu"}, .players = {"Lữ Khâm"}, .phases = {"opening"}});
    b.add_course("c2", "Bình phong mã",
                 {.topics = {"mã"}, .openings = {"Bình phong mã"}, .phases = {"endgame", "opening"},
                  .level = "beginner"});
    b.add_course("c3", "Không thẻ");
    b.listing.generation = 7;
    CatalogBrowseState s;
    auto entries = catalog_kinds(b.listing).entries[1];
    EXPECT_TRUE(refresh_catalog_facets(s, b.listing, entries));
    // "opening" is on two courses but appears once, and "endgame" comes before it although c1 was
    // added first. c3 adds no value, yet its id is recorded below.
    EXPECT_EQ(s.facet_values, (CatalogFacetValues{{0, {"endgame", "opening"}},
                                                  {1, {"mã"}},
                                                  {3, {"Lữ Khâm"}},
                                                  {4, {"Bình phong mã"}},
                                                  {5, {"beginner"}}}));  // no authors
    EXPECT_EQ(s.entry_ids, (std::vector<std::string>{"c1", "c2", "c3"}));

    // 100 frames over one listing: searched once.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(refresh_catalog_facets(s, b.listing, entries));
        refresh_catalog_results(s, b.listing, entries);
    }
    // The counter moves only when the results are really computed, which is what lets the sheet's
    // count use it to notice a change.
    EXPECT_EQ(s.results_generation, 1u);

    // Same ids, a new generation: rebuilt, and the results recomputed once.
    b.listing.generation = 8;
    EXPECT_TRUE(refresh_catalog_facets(s, b.listing, entries));
    EXPECT_FALSE(s.results_valid);
    EXPECT_TRUE(refresh_catalog_results(s, b.listing, entries));
    EXPECT_FALSE(refresh_catalog_results(s, b.listing, entries));
    EXPECT_EQ(s.results_generation, 2u);

    // Same generation, other ids: rebuilt too.
    b.add_course("c4", "Mới");
    entries = catalog_kinds(b.listing).entries[1];
    EXPECT_TRUE(refresh_catalog_facets(s, b.listing, entries));
    EXPECT_EQ(s.entry_ids.size(), 4u);
    // An entry the listing holds no tags for adds nothing.
    b.listing.discovery_by_item.erase("c1");
    // The ids have not changed, so it takes a new generation to make the loss of c1's tags
    // visible. c1 was the one course with a player, and facet 3 disappears instead of staying with
    // an empty list.
    b.listing.generation = 9;
    refresh_catalog_facets(s, b.listing, entries);
    EXPECT_FALSE(s.facet_values.contains(3));
}

TEST(CatalogState, ResultsFollowQuerySelectionAndSort) {
    ListingBuilder b;
    b.add_course("c1", "Pháo đầu", {.players = {"Nguyễn Văn A"}});
    b.add_course("c2", "Bình phong mã", {.phases = {"middlegame"}});
    b.add_course("c3", "Thuận pháo");
    const auto entries = catalog_kinds(b.listing).entries[1];
    CatalogBrowseState s;
    refresh_catalog_facets(s, b.listing, entries);
    EXPECT_TRUE(refresh_catalog_results(s, b.listing, entries));
    // Results are positions in entries, not ids, so they mean something only together with the
    // list they were computed from.
    EXPECT_EQ(s.result_indices, (std::vector<std::uint64_t>{0, 1, 2}));
    s.query = "phao";
    EXPECT_TRUE(refresh_catalog_results(s, b.listing, entries));
    EXPECT_EQ(s.result_indices, (std::vector<std::uint64_t>{0, 2}));
    s.sort = CatalogSortOrder::Title;
    EXPECT_TRUE(refresh_catalog_results(s, b.listing, entries));
    EXPECT_EQ(s.result_indices, (std::vector<std::uint64_t>{0, 2}));  // "phao dau" before "thuan phao"
    s.query.clear();
    s.selection = {{0, {"middlegame"}}};
    EXPECT_TRUE(refresh_catalog_results(s, b.listing, entries));
    EXPECT_EQ(s.result_indices, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(s.results_generation, 4u);

    // Stale positions are skipped; a repeated id takes its later position.
    s.result_indices = {2, 9, 0};
    const auto shown = catalog_result_entries(s, entries);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(app::catalog_entry_id(shown[0]), "c3");
    const std::vector<CatalogEntryRef> twice{entries[0], entries[1], entries[0]};
    // Clearing the flag by hand does what refresh_catalog_facets does for a new generation, since
    // that call is skipped here. c1 stands at 0 and 2, and both of its results come out as 2.
    s.results_valid = false;
    s.sort = CatalogSortOrder::Relevance;
    s.selection.clear();
    refresh_catalog_results(s, b.listing, twice);
    EXPECT_EQ(s.result_indices, (std::vector<std::uint64_t>{2, 1, 2}));
}

// The cached count belongs to one pair of sheet selection and results generation. The planted 99
// shows which path was taken: it comes back from the cache, while a new count gives the real
// number.
TEST(CatalogState, SheetCountIsCachedPerSelectionAndResults) {
    ListingBuilder b;
    b.add_course("c1", "Pháo đầu", {.level = "beginner"});
    b.add_course("c2", "Bình phong mã", {.level = "advanced"});
    const auto entries = catalog_kinds(b.listing).entries[1];
    CatalogBrowseState s;
    refresh_catalog_facets(s, b.listing, entries);
    refresh_catalog_results(s, b.listing, entries);
    s.sheet_selection = {{5, {"beginner"}}};
    EXPECT_EQ(catalog_sheet_count(s, b.listing, entries), 1u);
    s.sheet_count = 99;  // read from the cache while nothing moved on
    EXPECT_EQ(catalog_sheet_count(s, b.listing, entries), 99u);
    s.sheet_selection = {{5, {"mixed"}}};
    EXPECT_EQ(catalog_sheet_count(s, b.listing, entries), 0u);
    s.sheet_count = 99;
    s.query = "binh";
    refresh_catalog_results(s, b.listing, entries);  // the results' generation moves on
    // With no sheet selection the query alone decides: "binh" leaves only c2, hence 1.
    s.sheet_selection.clear();
    EXPECT_EQ(catalog_sheet_count(s, b.listing, entries), 1u);
}

TEST(CatalogSearch, Suggestions) {
    const CatalogFacetValues values{{0, {"middlegame", "opening"}},
                                    {1, {"pháo đầu", "tốt đen", "xe"}},
                                    {3, {"Nguyễn Hoàng Lâm", "Nguyễn Thành Bảo"}},
                                    {4, {"Pháo đầu đối bình phong mã"}},
                                    {5, {"beginner"}}};
    // The caller folds the query, and the values keep their accents but are matched without them.
    // That is how "PHAO" finds "pháo đầu".
    auto labels = [&](std::string_view q) {
        std::vector<std::string> out;
        for (const auto& s : facet_suggestions(values, app::fold_search_text(q))) out.push_back(catalog_suggestion_label(s));
        return out;
    };
    EXPECT_EQ(labels("nguyen"),
              (std::vector<std::string>{"Kỳ thủ · Nguyễn Hoàng Lâm", "Kỳ thủ · Nguyễn Thành Bảo"}));
    // Phases match as stored codes, not by their Vietnamese names.
    EXPECT_TRUE(labels("Trung cuộc").empty());
    EXPECT_EQ(labels("middle"), std::vector<std::string>{"Giai đoạn · middlegame"});
    // Six values hold "n": the first four, in facet order.
    EXPECT_EQ(labels("N"), (std::vector<std::string>{"Giai đoạn · opening", "Chủ đề · tốt đen",
                                                     "Kỳ thủ · Nguyễn Hoàng Lâm", "Kỳ thủ · Nguyễn Thành Bảo"}));
    EXPECT_EQ(labels("PHAO"), (std::vector<std::string>{"Chủ đề · pháo đầu", "Khai cuộc · Pháo đầu đối bình phong mã"}));
}

}  // namespace
}  // namespace velqa::screens
