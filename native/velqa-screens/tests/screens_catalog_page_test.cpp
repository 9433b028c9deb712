// The catalog page on synthetic input: kinds, search, results, filters, the sheet and the
// cards, each found and pressed by label as a user would.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/learn/catalog_browse.hpp"
#include "velqa-screens/learn/catalog_filters.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_search.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::GalleyRow;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::TextShape;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using catalog_testing::ListingBuilder;

// Draws the catalog page alone and keeps what has to outlast a frame: the listing, the browse
// states, the chosen kind and the last opened item. Helpers act by label and draw the frames
// around each action, so a test can check the widget list right after them.
struct Page {
    ui::testing::Frames f;
    app::CatalogListing listing;
    CatalogBrowseStates states;
    CatalogKind kind = CatalogKind::VideoCourse;
    // Cover requests of the latest frame alone, as the set is emptied before each drawing.
    std::set<std::string> covers;
    // Holds the last item opened and is not reset by later frames, so compare it with a specific
    // item after a press.
    std::optional<CatalogOpenItem> opened;
    bool narrow = false;

    explicit Page(app::CatalogListing l, Vec2 screen = {1280.0f, 900.0f}) : listing(std::move(l)) { f.screen = screen; }

    void frame(std::vector<InputEvent> events = {}) {
        f.frame(
            [&](Ui& ui) {
                // The hub is rebuilt for each frame but points at the members, so a change of kind
                // or state made by the page carries over to the next one.
                CatalogPageHub hub{&states, &kind, nullptr, nullptr, {}};
                hub.cards.requested_covers = &covers;
                covers.clear();
                catalog_browse_page(ui, hub, listing, narrow);
                // Copied out here because the hub ends with this lambda.
                if (hub.cards.open) opened = hub.cards.open;
            },
            std::move(events));
    }
    // Activates by label, without a pointer position. The frame before it refreshes the widget
    // list, the one after shows the result.
    void press(std::string_view label) {
        frame();
        // A failed ASSERT leaves this helper but not the calling test, which continues with its
        // own checks.
        ASSERT_NE(widget(label), nullptr) << label;
        frame({InputEvent::activate(std::string(label))});
        frame();
    }
    void click_at(Vec2 c) {
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
               InputEvent::pointer_button(c, PointerButton::Primary, false)});
    }
    // Clicks the field to give it the keyboard, then types. Text already there is not cleared, so
    // a second call adds to the search.
    void type(std::string_view field, std::string text) {
        frame();
        const LabelledWidget* w = widget(field);
        ASSERT_NE(w, nullptr) << field;
        click_at(w->rect.center());
        frame({InputEvent::typed(std::move(text))});
        frame();
    }
    const LabelledWidget* widget(std::string_view label) const { return f.ctx.find_widget(label); }
    // For labels that may occur more than once, where finding one widget does not show how many
    // there are.
    std::size_t count_of(std::string_view label) const {
        const auto& ws = f.ctx.last_widgets();
        return std::size_t(std::count_if(ws.begin(), ws.end(), [&](const LabelledWidget& w) { return w.label == label; }));
    }
    // Clicks the last widget listed under `label`: the one drawn on top.
    void click_last(std::string_view label) {
        // Goes by position rather than by label, since activating a label cannot tell two widgets
        // with the same one apart.
        frame();
        const LabelledWidget* last = nullptr;
        for (const auto& w : f.ctx.last_widgets())
            if (w.label == label) last = &w;
        ASSERT_NE(last, nullptr) << label;
        click_at(last->rect.center());
        frame();
    }
    // Tells apart widgets that share a label, such as a scroll area and the heading above it, by
    // their role.
    const LabelledWidget* widget(std::string_view label, WidgetRole role) const {
        for (const auto& w : f.ctx.last_widgets())
            if (w.label == label && w.role == role) return &w;
        return nullptr;
    }
    std::size_t cards() const {
        std::size_t n = 0;
        for (const auto& w : f.ctx.last_widgets()) n += is_card(w.label);
        return n;
    }
    // Cards are recognised by their title, so fixture titles must begin with one of these prefixes
    // to be counted. The tab "Khóa học" begins the same way and is left out by name.
    static bool is_card(std::string_view label) {
        return (label.starts_with("Khóa ") && label != "Khóa học") || label.starts_with("Gói ");
    }
    // Looks up the state of the current kind on each call, so after a switch of tabs it refers to
    // another state than before.
    CatalogBrowseState& state() { return browse_state(states, kind); }
};

TEST(CatalogPage, NoKindAvailable) {
    Page p(app::CatalogListing{});
    p.frame();
    p.frame();
    // The page starts on courses; with nothing listed it falls back to record packs, and no tabs
    // are offered.
    EXPECT_EQ(p.kind, CatalogKind::RecordPack);
    EXPECT_NE(p.widget(kCatalogEmptyText), nullptr);
    EXPECT_NE(p.widget(kCatalogSearchHint), nullptr);
    for (const char* tab : {"Kỳ phổ", "Khóa học", "Sách video cờ"}) EXPECT_EQ(p.widget(tab), nullptr) << tab;
}

TEST(CatalogPage, KindMovesToTheLastAvailableAndTabsSwitch) {
    ListingBuilder b;
    b.add_book("b1", "Khóa sách").add_pack("p1", "Gói một");
    Page p(b.listing);
    p.frame();
    // Courses are the starting kind but there are none, so the page moves on. Books and packs are
    // both available here, and books win.
    EXPECT_EQ(p.kind, CatalogKind::VideoBook);
    EXPECT_NE(p.widget("1 sách video cờ"), nullptr);
    EXPECT_EQ(p.widget("Khóa học"), nullptr);
    p.press("Kỳ phổ");
    EXPECT_EQ(p.kind, CatalogKind::RecordPack);
    EXPECT_NE(p.widget("1 học liệu"), nullptr);
    // A record pack's first entry is no group row: no banner.
    EXPECT_EQ(p.widget("Khám phá học liệu  ›"), nullptr);
    p.press("Gói một");
    // The flag is true for a record pack and false for the book opened below.
    EXPECT_EQ(p.opened, (CatalogOpenItem{true, "p1"}));
    p.press("Sách video cờ");
    p.press("Khám phá học liệu  ›");
    EXPECT_EQ(p.opened, (CatalogOpenItem{false, "b1"}));
}

TEST(CatalogPage, MoreResultsTypingAndTheViewSwitch) {
    ListingBuilder b;
    b.courses(30);
    Page p(b.listing);
    p.frame();
    p.frame();
    // The first 24 of 30 are shown. One press raises the limit by 24 to 48, which covers the
    // remaining six, so the button disappears.
    EXPECT_EQ(p.cards(), 24u);
    EXPECT_EQ(p.count_of("Xem thêm học liệu"), 1u);
    p.press("Xem thêm học liệu");
    EXPECT_EQ(p.cards(), 30u);
    EXPECT_EQ(p.widget("Xem thêm học liệu"), nullptr);

    // The list/grid switch keeps the count; typing starts again at 24.
    p.press("Danh sách");
    EXPECT_TRUE(p.state().list_view);
    // This is the limit and not the number of cards, so it may exceed the 30 courses.
    EXPECT_EQ(p.state().visible_count, 48u);
    p.press("Lưới");
    EXPECT_FALSE(p.state().list_view);
    EXPECT_EQ(p.state().visible_count, 48u);
    p.type(kCatalogSearchHint, "khoa");
    EXPECT_EQ(p.state().query, "khoa");
    EXPECT_EQ(p.state().visible_count, 24u);
    // The 30 courses still match, so a limit that had stayed at 48 would show 30 cards here.
    EXPECT_EQ(p.cards(), 24u);
    p.type(kCatalogSearchHint, " 17");
    EXPECT_EQ(p.cards(), 1u);
    EXPECT_NE(p.widget("1 học liệu"), nullptr);
}

TEST(CatalogPage, GridRowsInThreeColumns) {
    ListingBuilder b;
    b.courses(7);
    Page p(b.listing, {1000.0f, 1400.0f});
    p.frame();
    p.frame();
    // Top edges in list order. Equal values form a row, so seven cards in three columns give
    // three, three and one, each row below the one before.
    std::vector<float> tops;
    for (const auto& w : p.f.ctx.last_widgets())
        if (Page::is_card(w.label)) tops.push_back(w.rect.min.y);
    ASSERT_EQ(tops.size(), 7u);
    EXPECT_EQ(std::count(tops.begin(), tops.end(), tops[0]), 3);
    EXPECT_EQ(std::count(tops.begin(), tops.end(), tops[3]), 3);
    EXPECT_EQ(std::count(tops.begin(), tops.end(), tops[6]), 1);
    EXPECT_LT(tops[0], tops[3]);
    EXPECT_LT(tops[3], tops[6]);
}

// One course for each case: c1 is beginner and middlegame, c2 advanced and opening, c3 endgame
// without a level. The expected counts below depend on this spread.
ListingBuilder tagged() {
    ListingBuilder b;
    b.add_course("c1", "Khóa Pháo đầu", {.players = {"Nguyễn Văn A"}, .phases = {"middlegame"}, .level = "beginner"});
    b.add_course("c2", "Khóa Bình phong", {.players = {"Lữ Khâm"}, .phases = {"opening"}, .level = "advanced"});
    b.add_course("c3", "Khóa Thuận pháo", {.phases = {"endgame"}});
    return b;
}

TEST(CatalogPage, SidebarCheckboxesChipsAndSort) {
    Page p(tagged().listing);
    p.frame();
    p.frame();
    // Codes shown in Vietnamese.
    ASSERT_NE(p.widget("Cơ bản"), nullptr);
    EXPECT_NE(p.widget("Trung cuộc"), nullptr);
    EXPECT_NE(p.widget("Cơ bản", WidgetRole::Checkbox), nullptr);
    p.press("Cơ bản");
    // The selection maps a facet's number to the chosen codes; 5 is the level. It stores the code,
    // while the label on screen is its Vietnamese name.
    EXPECT_EQ(p.state().selection, (CatalogFacetFilter{{5, {"beginner"}}}));
    EXPECT_EQ(p.cards(), 1u);
    EXPECT_NE(p.widget("Cơ bản ×"), nullptr);

    // Choosing the current sort keeps the count; another one resets it.
    p.state().visible_count = 48;
    // The count was set to 48 by hand, so keeping it and falling back to 24 can be told apart.
    p.press("Sắp xếp");
    p.press("Phù hợp nhất");
    EXPECT_EQ(p.state().visible_count, 48u);
    p.press("Sắp xếp");
    p.press("Tên A–Z");
    EXPECT_EQ(p.state().sort, CatalogSortOrder::Title);
    EXPECT_EQ(p.state().visible_count, 24u);

    // The last chip removed: the chips row is gone on the next frame.
    p.state().visible_count = 48;
    p.press("Cơ bản ×");
    EXPECT_TRUE(p.state().selection.empty());
    EXPECT_EQ(p.state().visible_count, 24u);
    EXPECT_EQ(p.widget("Cơ bản ×"), nullptr);
    EXPECT_EQ(p.count_of("Xóa bộ lọc"), 1u);  // only the sidebar's
    // With the filter gone the three courses are back, including c3, which has no level at all.
    EXPECT_EQ(p.cards(), 3u);
}

TEST(CatalogPage, PlayerFilterAndScrolledValueLists) {
    ListingBuilder b;
    std::vector<std::string> players = {"Nguyễn Văn A", "Lữ Khâm", "Hồ Vinh Hoa", "Lý Lai Quần", "Hứa Ngân Xuyên",
                                        "Tưởng Xuyên"};
    b.add_course("c1", "Khóa một", {.players = players, .openings = {"a", "b", "c", "d", "e", "f", "g"}});
    Page p(b.listing);
    p.frame();
    p.frame();
    // Six players without a scroll area; seven openings within 160.
    EXPECT_EQ(p.widget("Kỳ thủ", WidgetRole::ScrollArea), nullptr);
    const LabelledWidget* openings = p.widget("Khai cuộc", WidgetRole::ScrollArea);
    ASSERT_NE(openings, nullptr);
    EXPECT_LE(openings->rect.height(), 160.0f);
    // Typed without accents and in lower case, yet it has to find "Nguyễn".
    p.type("Tìm kỳ thủ…", "nguyen");
    EXPECT_NE(p.widget("Nguyễn Văn A"), nullptr);
    EXPECT_EQ(p.widget("Lữ Khâm"), nullptr);
    p.click_at({1270.0f, 890.0f});  // the field lets go of the keyboard
    // Spaces alone count as no filter, so the names hidden before have to return.
    p.state().player_filter = "   ";  // blank: every player
    p.frame();
    p.frame();
    EXPECT_NE(p.widget("Lữ Khâm"), nullptr);
}

TEST(CatalogPage, NarrowSheetAppliesOnlyWhenAsked) {
    Page p(tagged().listing, {420.0f, 800.0f});
    p.narrow = true;
    p.frame();
    p.frame();
    EXPECT_EQ(p.widget("Cơ bản"), nullptr);  // no sidebar
    // The number on the button counts the filter values in force: 0 here, 2 after the sheet has
    // been applied.
    p.press("Bộ lọc · 0");
    ASSERT_TRUE(p.state().sheet_open);
    EXPECT_NE(p.widget("Lọc học liệu"), nullptr);
    EXPECT_NE(p.widget("Xem 3 kết quả"), nullptr);
    // Choices in the sheet go to a working copy. Its result count follows at once, from 3 to 1,
    // while the selection in force stays empty.
    p.press("Cơ bản");  // a chip in the sheet
    EXPECT_EQ(p.state().sheet_selection, (CatalogFacetFilter{{5, {"beginner"}}}));
    EXPECT_TRUE(p.state().selection.empty());
    EXPECT_NE(p.widget("Xem 1 kết quả"), nullptr);
    EXPECT_EQ(p.widget("1 học liệu"), nullptr);  // the results behind are unchanged
    // Closing with the cross drops the working copy, so nothing reaches the page.
    p.press("×");
    EXPECT_FALSE(p.state().sheet_open);
    EXPECT_TRUE(p.state().selection.empty());

    // Reopened: the working copy starts from the choice in force.
    p.press("Bộ lọc · 0");
    EXPECT_TRUE(p.state().sheet_selection.empty());
    p.press("Nâng cao");
    EXPECT_NE(p.widget("Xem 1 kết quả"), nullptr);
    // Different facets must match together: the advanced course is an opening and the endgame
    // course has no level, so none is left.
    p.press("Tàn cuộc");  // advanced and in the endgame: none
    EXPECT_NE(p.widget("Xem 0 kết quả"), nullptr);
    p.state().visible_count = 48;
    // This button applies: it takes over the working copy, closes the sheet and sets the count
    // back to 24, even when there are no results.
    p.press("Xem 0 kết quả");
    EXPECT_FALSE(p.state().sheet_open);
    EXPECT_EQ(p.state().visible_count, 24u);
    EXPECT_NE(p.widget("Chưa tìm thấy học liệu phù hợp"), nullptr);
    EXPECT_NE(p.widget("Bộ lọc · 2"), nullptr);

    // Escape closes it too, without applying.
    p.press("Bộ lọc · 2");
    // The chips row behind the sheet has a "Xóa bộ lọc" too; the pointer reaches the sheet's.
    p.click_last("Xóa bộ lọc");
    EXPECT_TRUE(p.state().sheet_selection.empty());
    // Clearing inside the sheet empties the working copy alone; the two values in force remain
    // until the sheet is applied.
    EXPECT_EQ(p.state().selection.size(), 2u);
    p.frame({InputEvent::key_event(Key::Escape, true), InputEvent::key_event(Key::Escape, false)});
    p.frame();
    EXPECT_FALSE(p.state().sheet_open);
    EXPECT_EQ(p.state().selection.size(), 2u);
}

TEST(CatalogPage, NarrowWithoutFacetsHasNoFilterButton) {
    ListingBuilder b;
    b.courses(3);
    Page p(b.listing, {420.0f, 800.0f});
    p.narrow = true;
    p.frame();
    p.frame();
    // Without facet values there is nothing to filter by, so the button is left out while sorting
    // stays.
    EXPECT_EQ(p.widget("Bộ lọc · 0"), nullptr);
    EXPECT_NE(p.widget("Sắp xếp"), nullptr);
}

TEST(CatalogPage, SuggestionsWhileTyping) {
    ListingBuilder b;
    b.add_course("c1", "Khóa một", {.players = {"Nguyễn Văn A", "Nguyễn Thị B"}});
    b.courses(60);
    Page p(b.listing);
    p.type(kCatalogSearchHint, "   ");
    EXPECT_EQ(p.widget("Kỳ thủ · Nguyễn Văn A"), nullptr);  // blank: no popup
    p.state().visible_count = 48;
    // The field still has the keyboard from the blank entry, so the text goes straight in without
    // another click.
    p.frame({InputEvent::typed("nguyen")});
    p.frame();
    ASSERT_NE(p.widget("Kỳ thủ · Nguyễn Văn A"), nullptr);
    EXPECT_NE(p.widget("Kỳ thủ · Nguyễn Thị B"), nullptr);
    // The same letters do not match the author, so no author suggestion appears.
    EXPECT_EQ(p.widget("Tác giả · Tarsu"), nullptr);
    // Raised again, so that the 24 expected below can be put down to the choice of the suggestion
    // and not to the typing.
    p.state().visible_count = 48;
    // A real click: the press takes the keyboard from the field before the click ends.
    p.click_at(p.widget("Kỳ thủ · Nguyễn Văn A")->rect.center());
    p.frame();
    p.frame();
    // The suggestion replaces the typed text, blanks included, and the search then finds the one
    // course with this player.
    EXPECT_EQ(p.state().query, "Nguyễn Văn A");
    EXPECT_EQ(p.state().visible_count, 24u);
    EXPECT_EQ(p.widget("Kỳ thủ · Nguyễn Văn A"), nullptr);
    EXPECT_EQ(p.cards(), 1u);
}

TEST(CatalogPage, CardsAskForTheirCoversAndCutTheirSummary) {
    ListingBuilder b;
    b.courses(30);
    std::string summary;
    // Each repeat is five characters but more than five bytes, 300 characters in all, well beyond
    // the limit of 120.
    for (int i = 0; i < 60; ++i) summary += "ướcờ ";
    b.listing.courses[0].summary = summary;
    Page p(b.listing, {1280.0f, 700.0f});
    p.f.ctx.set_recording(true);
    p.frame();
    p.frame();
    // Only the cards on screen ask.
    std::set<std::string> on_screen;
    // The widget list also holds cards below the screen, so the top edge decides. A card that is
    // partly visible counts as on screen.
    for (const auto& w : p.f.ctx.last_widgets())
        if (Page::is_card(w.label) && w.rect.min.y < 700.0f)
            for (const auto& c : b.listing.courses)
                if (c.title == w.label) on_screen.insert(*c.cover_url);
    // The bounds keep the comparison below meaningful: an empty set, or one with nearly the full
    // page of 24 cards, would prove nothing.
    EXPECT_GE(on_screen.size(), 3u);
    EXPECT_LT(on_screen.size(), 23u);
    EXPECT_EQ(p.covers, on_screen);
    EXPECT_TRUE(p.covers.contains(*b.listing.courses[0].cover_url));
    // Wrapping into rows may drop the spaces at the breaks, so both sides are compared without
    // them.
    auto no_spaces = [](std::string t) {
        std::erase(t, ' ');
        return t;
    };
    // The expected text comes from the page's own cutting function, so this checks that the card
    // draws the summary cut at 120, not how the cut is made.
    const std::string cut = no_spaces(catalog_cut_text(summary, 120));
    bool drawn = false;
    for (const auto& [layer, shape] : p.f.ctx.recorded_shapes())
        if (const auto* t = std::get_if<TextShape>(&shape)) {
            std::string all;
            // A wrapped summary is spread over several rows, which are joined before comparing.
            for (const GalleyRow& row : t->galley.rows) all += row.text;
            drawn = drawn || no_spaces(all) == cut;
        }
    EXPECT_TRUE(drawn);
    EXPECT_NE(p.widget("Khóa 0"), nullptr);
}

}  // namespace
}  // namespace velqa::screens
