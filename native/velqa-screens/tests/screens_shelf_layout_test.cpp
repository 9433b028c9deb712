// The library home's arithmetic at the widths, counts and times where it changes.
#include <gtest/gtest.h>

#include "velqa-screens/shelf/folder_browser.hpp"
#include "velqa-screens/shelf/shelf_body.hpp"
#include "velqa-screens/shelf/shelf_home.hpp"

namespace velqa::screens {
namespace {

// Up to the cap the sort control takes the width minus 542: 700 gives 158, 731 gives 189, and 746
// reaches 204, where it stops. The "Sắp xếp:" prefix needs a control at least 190 wide, which is
// why the text changes between 731 and 732.
TEST(ShelfBodyLayout, ToolbarBreaksBelow700AndTheSortControlGrowsTo204) {
    struct Case {
        float width;
        bool two_rows;
        float sort_width;
        float content_top;  // below the content origin
        const char* text;
    } cases[] = {
        {699, true, 204, 136 + 120, "Sắp xếp:  Tên tập"}, {700, false, 158, 136 + 64, "Tên tập"},
        {731, false, 189, 136 + 64, "Tên tập"},           {732, false, 190, 136 + 64, "Sắp xếp:  Tên tập"},
        {746, false, 204, 136 + 64, "Sắp xếp:  Tên tập"}, {1200, false, 204, 136 + 64, "Sắp xếp:  Tên tập"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The origin is off zero on both axes, so a layout that forgot to add x or y would fail
        // the edge checks below.
        const ShelfToolbarLayout t = shelf_toolbar_layout(100.0f, 50.0f, c.width);
        EXPECT_EQ(t.two_rows, c.two_rows);
        EXPECT_FLOAT_EQ(t.sort.width(), c.sort_width);
        EXPECT_FLOAT_EQ(t.content_top - 50.0f, c.content_top);
        EXPECT_EQ(shelf_sort_text(0, t.sort.width()), c.text);
        // The view switch ends at the content's right edge, on the sort control's row.
        EXPECT_FLOAT_EQ(t.grid_button.max.x, 100.0f + c.width);
        EXPECT_FLOAT_EQ(t.grid_button.min.y, t.sort.min.y);
        if (c.two_rows) {
            EXPECT_FLOAT_EQ(t.sort.min.x, 100.0f);
        } else {
            // The 128 points on the right belong to the view switch and its gap. From 700 to 746
            // the control's left edge stays 414 from the origin (572 - 158, 618 - 204), so it
            // grows to the right; past 746 it keeps its width and moves with the edge.
            EXPECT_FLOAT_EQ(t.sort.max.x, 100.0f + c.width - 128.0f);
        }
    }
    // The second row costs 120 - 64 = 56 points of list height at the break.
    EXPECT_FLOAT_EQ(shelf_toolbar_layout(0, 0, 699).content_top - shelf_toolbar_layout(0, 0, 700).content_top, 56.0f);
    EXPECT_EQ(shelf_sort_text(1, 200), "Sắp xếp:  Cập nhật");
    EXPECT_EQ(shelf_sort_text(2, 120), "Số bài");
}

// A list page holds (H - 48) / 72 rows but at least three, so seven items make three pages. The
// requested page is clamped before the range is taken, so a page index left over from a longer
// list still gives a valid range.
TEST(ShelfBodyLayout, PagesClampAndHoldTheirShare) {
    // A list area fitting three rows: (H - 48) / 72 = 3.
    const float three_rows = 48.0f + 3 * 72.0f;
    struct Case {
        std::size_t n;
        float height;
        bool grid;
        std::size_t page;
        // Pages count from zero and the range is half-open: seven items at page 2 give first 6 and
        // last 7, one item. With no items first and last are both 0.
        std::size_t per_page, pages, clamped, first, last;
    } cases[] = {
        {7, three_rows, false, 0, 3, 3, 0, 0, 3}, {7, three_rows, false, 2, 3, 3, 2, 6, 7},  // the last page holds one
        {7, three_rows, false, 5, 3, 3, 2, 6, 7},                                            // clamped to the last page
        {7, 40.0f, false, 0, 3, 3, 0, 0, 3},       // never fewer than three a page
        {0, three_rows, false, 4, 3, 1, 0, 0, 0},  // nothing still has one page
        {10, 310.0f, true, 0, 2 * 3, 2, 0, 0, 6},  // two rows of 150 by three columns of 220 (W 660)
        {10, 100.0f, true, 1, 3, 4, 1, 3, 6},      // at least one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " " << c.height << " " << c.grid << " " << c.page);
        const ShelfPaging p = shelf_body_paging(c.n, c.height, 660.0f, c.grid, c.page);
        EXPECT_EQ(p.per_page, c.per_page);
        EXPECT_EQ(p.pages, c.pages);
        EXPECT_EQ(p.page, c.clamped);
        EXPECT_EQ(p.first, c.first);
        EXPECT_EQ(p.last, c.last);
    }
}

// The window starts two pages before the current one, then is pushed back inside the range: of
// nine pages, page 7 would start at 5 but the last five start at 4. With fewer than five pages
// each has its button, as 3 pages give 0 and 3.
TEST(ShelfBodyLayout, PageButtonsShowFiveAroundTheCurrentPage) {
    struct Case {
        std::size_t pages, page, first, count;
    } cases[] = {{9, 7, 4, 5}, {9, 0, 0, 5}, {9, 4, 2, 5}, {9, 8, 4, 5}, {3, 2, 0, 3}, {1, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages << " " << c.page);
        const ShelfPagerButtons b = shelf_pager_buttons(c.pages, c.page);
        EXPECT_EQ(b.first, c.first);
        EXPECT_EQ(b.count, c.count);
    }
}

TEST(ShelfBodyLayout, UpdateDatesCountVietnameseDays) {
    // Times are milliseconds since 1970, so an hour is 3'600'000 and whole days can be added
    // directly.
    constexpr std::int64_t hour = 3'600'000, day = 24 * hour;
    // 2024-01-05 00:30 UTC is 07:30 on the fifth in Vietnam; that day began at 17:00 UTC on the fourth.
    const std::int64_t jan4 = 19'726 * day;  // 2024-01-04 00:00 UTC
    const std::int64_t now = jan4 + day + hour / 2;
    // Midnight in Vietnam, UTC+7, is 17:00 UTC the day before. The cases step one millisecond to
    // either side of such midnights, where a day counted in UTC or as 24 hours back from now would
    // give another text.
    const std::int64_t today = jan4 + 17 * hour;
    struct Case {
        const char* name;
        // An update time of 0 means that no time is known and gives the dash, so the earliest time
        // that yields a day here is 1.
        std::int64_t updated, now;
        const char* text;
    } cases[] = {
        {"no time", 0, now, "—"},
        {"start of today", today, now, "Hôm nay"},
        {"23:30 UTC the evening before is already today", jan4 + 23 * hour + hour / 2, now, "Hôm nay"},
        {"a millisecond before today", today - 1, now, "Hôm qua"},
        {"start of yesterday", today - day, now, "Hôm qua"},
        {"before yesterday", today - day - 1, now, "03/01/2024"},
        {"23:30 UTC dates the next day", jan4 + 23 * hour + hour / 2, now + 5 * day, "05/01/2024"},
        {"the second day of 1970", day + hour, 400 * day, "02/01/1970"},
        {"a clock before 1970 reads 0", 1, -5, "Hôm nay"},
    };
    for (const Case& c : cases) EXPECT_EQ(shelf_update_date_text(c.updated, c.now), c.text) << c.name;
}

// From 1280 on the expected right widths fit a quarter of the window held between 330 and 400: 320
// rises to 330, 1500 gives 375, 500 falls to 400. Both side columns widen at the break, so the
// middle drops from 731 points at 1279 to 612 at 1280.
TEST(ShelfHomeLayout, ColumnsAt1279And1280And2000) {
    struct Case {
        float width, left, right;
    } cases[] = {{1279, 230, 270}, {1280, 290, 330}, {2000, 290, 400}, {1500, 290, 375}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const ShelfHomeColumns cols = shelf_home_columns({{0, 0}, {c.width, 800}});
        EXPECT_FLOAT_EQ(cols.left.width(), c.left);
        EXPECT_FLOAT_EQ(cols.right.width(), c.right);
        EXPECT_FLOAT_EQ(cols.left.min.x, 12.0f);
        EXPECT_FLOAT_EQ(cols.right.max.x, c.width - 12.0f);
        EXPECT_FLOAT_EQ(cols.middle.min.x, cols.left.max.x + 12.0f);
        EXPECT_FLOAT_EQ(cols.middle.max.x, cols.right.min.x - 12.0f);
        EXPECT_FLOAT_EQ(cols.middle.min.y, 80.0f);
        EXPECT_FLOAT_EQ(cols.middle.max.y, 788.0f);
    }
}

// The room above the fixed parts is shared out: the note takes 66, the topics 40, the cover the
// rest up to 224. With 226 the cover gets 226 - 106 = 120; with 225 it would get 119, so the note
// goes and the cover grows to 225 - 40 = 185.
TEST(ShelfHomeLayout, AShortCardDropsTheNoteThenTopicsThenTheCover) {
    // Fixed parts without a detail: 206 + 8 + 66 + 222 = 502.
    struct Case {
        const char* name;
        float card;
        bool detail, note;
        bool shows_note, shows_topics;
        float cover;
    } cases[] = {
        {"tall: everything, the cover capped at 224", 1000, false, true, true, true, 224},
        {"note and topics need 226 above the fixed parts", 502 + 226, false, true, true, true, 120},
        {"a point less drops the note first", 502 + 225, false, true, false, true, 185},
        {"without a note the topics need 160", 502 + 160, false, false, false, true, 120},
        {"topics go below 140", 502 + 139, false, false, false, false, 139},
        {"the cover needs 90", 502 + 89, false, false, false, false, 0},
        {"a detail takes 32 more", 534 + 89, true, false, false, false, 0},
        {"a detail with room", 534 + 160, true, false, false, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A detail raises the fixed parts from 502 to 534, so equal room above them must give the
        // same cover with or without it: 160 leaves 120 both times.
        const ShelfInfoBudget b = shelf_info_budget(c.card, c.detail, c.note);
        EXPECT_EQ(b.note, c.shows_note);
        EXPECT_EQ(b.topics, c.shows_topics);
        EXPECT_FLOAT_EQ(b.cover, c.cover);
    }
}

TEST(ShelfHomeLayout, TopicChipsStopAtFourOrAtTheEdge) {
    // Chips are laid from x = 132 with 8 between them, so they start at 132, 180 and 228. With the
    // edge at 221 the second ends at 220 and fits.
    const float five[] = {40, 40, 40, 40, 40};
    EXPECT_EQ(shelf_topic_chip_count(five, 132, 2000), 4u);
    EXPECT_EQ(shelf_topic_chip_count(five, 132, 132 + 48 + 41), 2u);  // the third would reach the edge
    // One chip would end at 432, past the edge at 400. No chip is forced in, so the count may be
    // 0.
    const float wide[] = {300};
    EXPECT_EQ(shelf_topic_chip_count(wide, 132, 400), 0u);
}

TEST(ShelfHomeLayout, ReadingLineNamesTheEntryAndItsChapter) {
    app::ShelfItem item;
    item.key = "f:4";
    item.unit = "ván";
    app::Reading reading;
    EXPECT_EQ(shelf_reading_text(item, reading, {}), "Chưa đọc");
    // The stored index counts from zero and the text from one, so 11 reads as 12. The entry is
    // looked up by the item's key; without one the text is "Chưa đọc".
    reading.collections["f:4"].index = 11;
    EXPECT_EQ(shelf_reading_text(item, reading, {}), "Ván 12");
    // Each range is a title, a start and a length. Index 11 lies in the gap after B, which covers
    // 5 to 9, and still counts as chapter 2: the last chapter that starts at or before the index
    // wins.
    const app::SectionRange chapters[] = {{"A", 0, 5}, {"B", 5, 5}, {"C", 12, 5}};
    EXPECT_EQ(shelf_reading_text(item, reading, chapters), "Chương 2  •  Ván 12");
    item.unit = "bài";
    // The only chapter starts at 20, after index 11, so the chapter part is left out.
    const app::SectionRange later[] = {{"A", 20, 5}};
    EXPECT_EQ(shelf_reading_text(item, reading, later), "Bài 12");
}

// Negative ids mark crumbs that are not folders of the path: -1 is the root and -2 the ellipsis,
// while 0 is the top of the tab. Three folders would make five crumbs, so the tab and the first
// folder give way to "…" and the parent and current folder stay.
TEST(FolderBrowserLayout, CrumbsElideFromFive) {
    using Path = std::vector<std::pair<std::string, std::uint32_t>>;
    EXPECT_EQ(shelf_crumbs(ShelfTab::MyShelf, {}), (std::vector<Crumb>{{-1, "Thư viện"}, {0, "Của tôi"}}));
    EXPECT_EQ(shelf_crumbs(ShelfTab::Shared, {}), (std::vector<Crumb>{{-1, "Thư viện"}, {0, "Được chia sẻ"}}));
    EXPECT_EQ(shelf_crumbs(ShelfTab::MyShelf, Path{{"A", 3}, {"B", 7}}),
              (std::vector<Crumb>{{-1, "Thư viện"}, {0, "Của tôi"}, {3, "A"}, {7, "B"}}));
    EXPECT_EQ(shelf_crumbs(ShelfTab::MyShelf, Path{{"A", 3}, {"B", 7}, {"C", 9}}),
              (std::vector<Crumb>{{-1, "Thư viện"}, {-2, "…"}, {7, "B"}, {9, "C"}}));
    EXPECT_FLOAT_EQ(shelf_crumb_width(500, 100, 400), 270);  // cut to the room left minus 30
    EXPECT_FLOAT_EQ(shelf_crumb_width(500, 390, 400), 20);   // never below 20
    EXPECT_FLOAT_EQ(shelf_crumb_width(60, 100, 400), 60);
}

// Titles are compared without outer spaces and without regard to case, Vietnamese letters
// included. "Pháo đầu" must be the whole title: with more words after it the fallback picture is
// used, and in these cases only the fallback has a plate.
TEST(FolderBrowserLayout, CoverByTheTitlesTopic) {
    struct Case {
        const char* title;
        const char* cover;
        bool plate;
    } cases[] = {
        {" Pháo đầu ", "phao-dau", false},
        {"BÌNH PHONG MÃ", "binh-phong-ma", false},
        {"Tàn cuộc thực dụng", "tan-cuoc", false},
        {"danh cuộc chọn lọc", "danh-cuoc", false},
        {"Khai cuộc căn bản", "khai-cuoc", false},
        {"Pháo đầu phản công", "tap-cua-toi", true},
        {"", "tap-cua-toi", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shelf_cover_name(c.title), c.cover) << c.title;
        EXPECT_EQ(shelf_cover_has_plate(c.title), c.plate) << c.title;
    }
}

}  // namespace
}  // namespace velqa::screens
