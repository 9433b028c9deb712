// The wide manager page and the wide opening-book page: their layout arithmetic at the
// boundaries, the book rules, and frames driven by label on synthetic input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ui_test_support.hpp"
#include "velqa-screens/library/library_book_page.hpp"
#include "velqa-screens/library/library_panels.hpp"
#include "velqa-screens/library/library_wide_layout.hpp"
#include "velqa-screens/library/library_wide_parts.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::dialog_window_rect;
using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;

namespace {

using Cmd = LibraryCommand;

// ---- layout ----

TEST(LibraryWideLayout, NavigationRoomByThemeAndWidth) {
    // Expected origin of the page once the theme's navigation has taken its room. With light set
    // the room comes off the left, otherwise off the top.
    struct Case {
        float width;
        bool light;
        float left, top;
    };
    // The widths sit on either side of each step: 699 leaves no side navigation, 700 gives 196
    // points and 1280 gives 232. Without light the top offset is 72 at both widths tried, so width
    // plays no part there.
    for (const Case& c : {Case{1279, true, 196, 0}, Case{1280, true, 232, 0}, Case{699, true, 0, 0},
                          Case{700, true, 196, 0}, Case{1600, false, 0, 72}, Case{699, false, 0, 72}}) {
        const Rect r = wide_page_rect({c.width, 800}, c.light);
        EXPECT_EQ(r.min.x, c.left) << c.width << " " << c.light;
        EXPECT_EQ(r.min.y, c.top) << c.width << " " << c.light;
        // The far corner stays at the window's own size, so navigation moves only the near edges.
        EXPECT_EQ(r.max, (Vec2{c.width, 800})) << c.width;
    }
}

TEST(LibraryWideLayout, ManagerPanelsAndTheFirstScreenfulOfRows) {
    // The page is 1368 wide, from x = 232 to 1600. A 14-point margin puts the filter at 246 and
    // ends the information panel at 1586. The filter takes 250, the information panel 0.27 * 1340
    // = 361.8, and the table gets what is left between two 12-point gaps.
    const ManagerGeometry g = manager_geometry({{232, 0}, {1600, 1000}});
    EXPECT_EQ(g.filter.min.x, 246.0f);
    EXPECT_EQ(g.filter.width(), 250.0f);
    EXPECT_EQ(g.filter.min.y, 204.0f);
    EXPECT_EQ(g.filter.max.y, 986.0f);
    EXPECT_FLOAT_EQ(g.info.width(), std::clamp(0.27f * (1368.0f - 28.0f), 300.0f, 400.0f));
    EXPECT_EQ(g.info.max.x, 1586.0f);
    EXPECT_EQ(g.table.min.x, g.filter.max.x + 12.0f);
    EXPECT_EQ(g.table.max.x, g.info.min.x - 12.0f);
    EXPECT_EQ(g.rows_bottom, 862.0f);  // B - 138
    // The information panel's width is held within 300..400.
    EXPECT_EQ(manager_geometry({{0, 72}, {900, 800}}).info.width(), 300.0f);
    // Unclamped, 0.27 * (3000 - 28) would be about 802. On the 900-point page above it would be
    // about 235, so the two cases reach both ends of the range.
    EXPECT_EQ(manager_geometry({{0, 72}, {3000, 800}}).info.width(), 400.0f);
}

TEST(LibraryWideLayout, PagerPageSizeAndTags) {
    // Page indexes count from zero and the text from one, so index 2 of 5 reads "3/5". An empty
    // result still reads as one page.
    EXPECT_EQ(table_pager_text(0, 0), "1/1");
    EXPECT_EQ(table_pager_text(2, 5), "3/5");
    EXPECT_EQ(previous_page(0), 0u);
    EXPECT_EQ(previous_page(3), 2u);
    // The last index of five pages is 4, so the step forward stays there. With zero pages the
    // result must be 0; a plain count - 1 on an unsigned number would wrap round.
    EXPECT_EQ(next_page(4, 5), 4u);
    EXPECT_EQ(next_page(0, 0), 0u);
    EXPECT_EQ(next_page(1, 5), 2u);
    // The inner width is the table's less 36: 640 shows no selector, 641 does.
    EXPECT_FALSE(shows_page_size_selector({{0, 0}, {676, 10}}));
    EXPECT_TRUE(shows_page_size_selector({{0, 0}, {677, 10}}));
    // With no tags a 10-point strip remains. Two tags add 140 points, but nine reach only 230, so
    // the height does not keep growing at the rate of the first tags.
    EXPECT_EQ(tag_area_height(0), 10.0f);
    EXPECT_EQ(tag_area_height(2), 150.0f);
    EXPECT_EQ(tag_area_height(9), 230.0f);
}

TEST(LibraryWideLayout, BoardPreviewNeedsRoomAndARow) {
    // This page is 1048 wide, so the information panel sits at its 300-point minimum, and the
    // board is limited by height: 800 - 152 - 394 = 254 points against 1.1 * 240 = 264 by width.
    const ManagerGeometry g = manager_geometry(wide_page_rect({1280, 800}, true));
    const auto r = board_preview_rect(g, false, false);
    ASSERT_TRUE(r.has_value());
    const float s = std::min(800.0f - 152.0f - (204.0f + 190.0f), 1.1f * (g.info.width() - 60.0f));
    EXPECT_FLOAT_EQ(r->height(), s);
    EXPECT_FLOAT_EQ(r->width(), s / 1.1f);
    EXPECT_EQ(r->max.y, 648.0f);
    EXPECT_FLOAT_EQ(r->center().x, g.info.center().x);
    // A suspected duplicate leaves 120 points for its note: here too little for 150.
    EXPECT_FALSE(board_preview_rect(g, true, false).has_value());
    // The third argument alone suppresses the board, although the same geometry gave 254 points of
    // height above.
    EXPECT_FALSE(board_preview_rect(g, false, true).has_value());
    // At 690 points of window height only 690 - 152 - 394 = 144 remain, just under the 150-point
    // minimum.
    EXPECT_FALSE(board_preview_rect(manager_geometry(wide_page_rect({1280, 690}, true)), false, false).has_value());
    // The fractions are relative to the whole window, not to the page or the panel, so multiplying
    // by the window size must give the rectangle back.
    const BoardPreviewRect f = board_preview_fractions(*r, {1280, 800});
    EXPECT_FLOAT_EQ(f.x * 1280.0f, r->min.x);
    EXPECT_FLOAT_EQ(f.height * 800.0f, r->height());
}

TEST(LibraryWideLayout, BookPagePanelsRowsAndPreviewBox) {
    const BookPageGeometry g = book_page_geometry(wide_page_rect({1600, 1000}, false));
    EXPECT_EQ(g.books.min.y, 72.0f + 142.0f);
    EXPECT_EQ(g.info.max.y, 986.0f);
    // Here 0.32 * 1252 is about 400.6, inside the allowed range. The 900 and 3000 cases further
    // down hit its ends, 320 and 460.
    EXPECT_FLOAT_EQ(book_page_geometry(wide_page_rect({1280, 800}, false)).info.width(), 0.32f * (1280.0f - 28.0f));
    EXPECT_EQ(g.info.min.x - g.books.max.x, 14.0f);
    EXPECT_EQ(g.import_auto.height(), 60.0f);
    EXPECT_EQ(g.import_kind.min.x - g.import_auto.max.x, 12.0f);
    EXPECT_EQ(g.search.width(), 300.0f);
    EXPECT_EQ(g.books.max.x - g.search.max.x, 22.0f);
    EXPECT_EQ(g.kind_list.height(), 320.0f);
    EXPECT_EQ(g.kind_list.width(), g.import_kind.width());
    EXPECT_EQ(book_page_geometry(wide_page_rect({900, 800}, false)).info.width(), 320.0f);
    EXPECT_EQ(book_page_geometry(wide_page_rect({3000, 800}, false)).info.width(), 460.0f);
    // The box keeps 316 points above it and 120 below it within the panel. Those 436 points mean
    // that a panel under 576 high cannot hold a 140-point box between them.
    EXPECT_EQ(g.preview_box.min.y, g.info.min.y + 316.0f);
    EXPECT_EQ(g.preview_box.max.y, g.info.max.y - 120.0f);
    // A short panel still gets a 140-point box.
    const BookPageGeometry low = book_page_geometry(wide_page_rect({1280, 600}, false));
    // A 600-point window has at most 528 points under the 72-point top room, so the minimum height
    // wins over the margins here.
    EXPECT_EQ(low.preview_box.height(), 140.0f);
    // Ten rows are offered, but 104 / 30 is rounded down to whole rows.
    EXPECT_EQ(preview_rows_fitting(low.preview_box, 10), 3u);  // (140 - 36) / 30
}

// ---- book rules ----

app::BookSource book(std::string id, std::string name, books::BookKind kind = books::BookKind::Obk) {
    // Fields not set here keep the defaults of app::BookSource; tests that need an order, a
    // disabled book or an unsupported one set those afterwards.
    app::BookSource b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.family = kind;
    return b;
}

TEST(LibraryBookRules, SearchTrimsAndIgnoresCaseButNotDiacritics) {
    const std::vector<app::BookSource> books{book("1", "sach.dat"), book("2", "book.obk"), book("3", "Mở đầu.xqb")};
    // Joins the ids of the matches, so one string checks both which books were found and that they
    // keep the list's order.
    const auto names = [&](std::string_view q) {
        std::string out;
        for (const app::BookSource* b : filtered_books(books, q)) out += b->id;
        return out;
    };
    EXPECT_EQ(names(""), "123");
    EXPECT_EQ(names(" OBK "), "2");
    // The plain o in "book.obk" does not match, nor does the differently marked "ở".
    EXPECT_EQ(names("ô"), "");
    // Case is folded for accented letters too, not only for ASCII.
    EXPECT_EQ(names("MỞ"), "3");
    EXPECT_EQ(names("o"), "2");  // "Mở" holds no plain o
}

// The rule is to keep a selection that is still in the list, otherwise take the first book, and
// hold nothing when the list is empty. The selection is changed in place, so each step starts from
// what the step before left.
TEST(LibraryBookRules, SelectionFollowsTheWholeList) {
    const std::vector<app::BookSource> books{book("a", "x.obk"), book("b", "y.obk")};
    std::optional<std::string> s;
    keep_book_selection(s, books);
    EXPECT_EQ(s, "a");
    s = "b";
    keep_book_selection(s, books);
    EXPECT_EQ(s, "b");
    s = "gone";
    keep_book_selection(s, books);
    EXPECT_EQ(s, "a");
    keep_book_selection(s, {});
    EXPECT_FALSE(s.has_value());
}

TEST(LibraryBookRules, TypeMarksAndKindLabels) {
    // The mark comes from what follows the last dot, in capitals: "a.b.xqb" gives XQB. A name
    // without a dot gets BOOK, a final dot gives an empty mark, and "bookinfo" shows as four
    // letters. Only the first element spells out std::pair; the braced ones take its type.
    for (auto [name, mark] : {std::pair{"khai.OBK", "OBK"}, {"ninewords", "BOOK"}, {"rows.json", "JSON"},
                              {"endsdot.", ""}, {"a.b.xqb", "XQB"}, {"x.bookinfo", "BOOK"}})
        EXPECT_EQ(book_type_mark(name), mark) << name;
    EXPECT_EQ(book_kind_chip(books::BookKind::Dat), "DAT");
    EXPECT_EQ(book_kind_chip(books::BookKind::Xob), "XOB MoonRiver");
    EXPECT_EQ(book_kind_chip(books::BookKind::Bookinfo), "bookinfo");
}

TEST(LibraryBookRules, PreviewRowTexts) {
    // The parse result is dereferenced unchecked, so every literal passed here must be valid JSON.
    const auto text = [](std::string_view json) { return book_preview_text(*base::parse_json(json)); };
    // A decoded key is cut to 14 characters. The ellipsis is added even when nothing was cut, as
    // the next check shows.
    EXPECT_EQ(text(R"({"decoded":{"key":"0123456789abcdefghi"}})"), "0123456789abcd…");
    EXPECT_EQ(text(R"({"decoded":{"key":"ngắn"}})"), "ngắn…");
    // The cut counts characters, not bytes: two whole words of five plus four letters of the third
    // make 14. Counting bytes would cut earlier and could split a letter.
    EXPECT_EQ(text(R"({"decoded":{"key":"đườngđườngđườngđường"}})"), "đườngđườngđườn…");
    // A decoding error wins over the move fields, so the row shows the failure even though a uci
    // value is present.
    EXPECT_EQ(text(R"({"decoded":{"error":"hỏng"},"uci":"h2e2"})"), "Lỗi: hỏng");
    // The next checks walk down the order of preference: move, uci, fen, then the outer key. Each
    // row also holds a lower choice that must lose.
    EXPECT_EQ(text(R"({"move":"m","uci":"u"})"), "m");
    EXPECT_EQ(text(R"({"uci":"u","fen":"f"})"), "u");
    EXPECT_EQ(text(R"({"fen":"f","key":"k"})"), "f");
    // A decoded value that is not an object is passed over, and the outer key is shown without an
    // ellipsis.
    EXPECT_EQ(text(R"({"key":"k","decoded":7})"), "k");
    EXPECT_EQ(text("42"), "42");
    // With none of the known fields the whole object is written out as JSON. Its names come out
    // sorted, so hex precedes index whatever the input order.
    EXPECT_EQ(text(R"({"index":3,"hex":"00ff"})"), R"({"hex":"00ff","index":3})");
    const std::optional<base::Json> doc = *base::parse_json(R"({"book":"b1","rows":[1,2]})");
    EXPECT_NE(book_preview_rows(doc, "b1"), nullptr);
    // Rows are given out only for the book the document names. Another book's document, an empty
    // row list and an absent document all give null, so a caller has one test to make.
    EXPECT_EQ(book_preview_rows(doc, "b2"), nullptr);
    EXPECT_EQ(book_preview_rows(*base::parse_json(R"({"book":"b1","rows":[]})"), "b1"), nullptr);
    EXPECT_EQ(book_preview_rows(std::nullopt, "b1"), nullptr);
}

// ---- frames ----

struct ThemeScope {
    // The member initializer runs before the constructor body, so this reads the theme in force
    // before the body replaces it. The destructor puts that value back, even if the test calls
    // set_ui_theme again in between.
    std::uint8_t saved = ui_theme();
    explicit ThemeScope(std::uint8_t t) {
        set_ui_theme(t);
        set_wide_layout(true);
    }
    ~ThemeScope() { set_ui_theme(saved); }
};

// The title is what tests use as the row's widget label, and the key is what appears in state and
// commands. Keep both distinct within a page, or a lookup by label becomes ambiguous.
GameRow wide_game(std::string key, std::string title, bool trash = false, bool suspected = false) {
    GameRow r;
    r.key = std::move(key);
    r.title = std::move(title);
    r.red = "Hồ Vinh Hoa";
    r.black = "Lý Lai Quần";
    r.plies = 40;
    r.in_trash = trash;
    r.suspected = suspected;
    return r;
}

// Runs the real library screen without a window. State persists from frame to frame, while view
// and applied are inputs that a test edits between frames. Nothing here carries out the returned
// commands, so a test must set their effect itself.
struct WideFrames {
    ThemeScope theme{1};
    ui::testing::Frames f;
    LibraryScreenState state;
    LibraryView view;
    LibraryFilter applied;

    WideFrames() {
        // At this size the table is 446 points wide and the board preview 254 high, so the
        // page-size selector is absent and the preview present. Several tests depend on both.
        f.screen = {1280.0f, 800.0f};
        view.rows = {wide_game("k1", "Ván một"), wide_game("k2", "Ván hai"), wide_game("k3", "Ván ba")};
        view.total = 3;
        view.count_all = 3;
    }
    std::vector<Cmd> frame(std::vector<InputEvent> events = {}) {
        std::vector<Cmd> out;
        f.frame([&](Ui& ui) { out = library_screen(state, ui, view, applied); }, std::move(events));
        return out;
    }
    std::vector<Cmd> press(std::string_view label) {
        // The plain frame first lets the page settle on whatever the test has just changed. Its
        // commands are dropped; only those of the activation frame are returned.
        frame();
        return frame({InputEvent::activate(std::string(label))});
    }
    // Clicks the field, types into it, then lets the change through: the commands of the
    // frames after the typing.
    std::vector<Cmd> type_into(std::string_view label, std::string text) {
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        EXPECT_NE(w, nullptr) << label;
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // above and the early return avoids the null pointer.
        if (!w) return {};
        // The centre is copied out before the next frame runs, so the widget pointer is not needed
        // once the layout is rebuilt.
        const Vec2 c = w->rect.center();
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
               InputEvent::pointer_button(c, PointerButton::Primary, false)});
        std::vector<Cmd> out = frame({InputEvent::typed(std::move(text))});
        for (int i = 0; i < 3; ++i)
            for (Cmd& c2 : frame()) out.push_back(std::move(c2));
        return out;
    }
    // Found means laid out, not necessarily visible: the scrolling test finds by label a row that
    // lies below the visible area.
    bool shown(std::string_view label) const { return f.ctx.find_widget(label) != nullptr; }
};

// Returns a copy, so the result outlives the temporary vector that press() hands over. Later
// commands of the same type are ignored.
template <class T>
std::optional<T> first_command(const std::vector<Cmd>& commands) {
    for (const Cmd& c : commands)
        if (const T* t = std::get_if<T>(&c.value)) return *t;
    return std::nullopt;
}

TEST(LibraryManagerPage, ToolbarButtonsByLabel) {
    WideFrames s;
    EXPECT_TRUE(first_command<Cmd::ImportGames>(s.press("Nhập kỳ phổ")).has_value());
    s.press("Về thư viện");
    EXPECT_TRUE(s.state.leave_requested);
    s.press("Thông tin thư viện");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<LibraryDialog::LibraryInformation>(s.state.dialog->value));
    // The test closes the dialog itself, so that the next press meets the bare page again.
    s.state.dialog.reset();
    s.press("Xuất");
    EXPECT_TRUE(s.state.export_open);
    // The press sets the flag; one more frame is run before looking for the window that the flag
    // opens.
    s.frame();
    EXPECT_TRUE(dialog_window_rect(s.f.ctx, "lib-export").has_value());
    s.state.export_open = false;
    s.press("Book khai cuộc");
    EXPECT_TRUE(s.state.book_page_open);
    s.frame();
    EXPECT_TRUE(s.shown("Nhập book · Tự nhận diện"));
}

// The header's breadcrumb does what it says: "Trang chủ" home, "Thư viện" back to the shelf.
TEST(LibraryManagerPage, BreadcrumbLeadsHomeAndToTheLibrary) {
    WideFrames s;
    s.press("Trang chủ");
    EXPECT_TRUE(s.state.home_requested);
    EXPECT_FALSE(s.state.leave_requested);
    // Cleared by hand so that the last check can tell whether the second press raised it again.
    s.state.home_requested = false;
    s.press("Thư viện");
    EXPECT_TRUE(s.state.leave_requested);
    EXPECT_FALSE(s.state.home_requested);
}

TEST(LibraryManagerPage, FocusPreviewAndTheBoardRectangle) {
    WideFrames s;
    s.frame();
    // With no input at all, the first frame focuses the first row and starts its preview.
    EXPECT_EQ(s.state.focused_game, "k1");
    EXPECT_EQ(s.state.preview_game, "k1");
    EXPECT_TRUE(s.state.preview_changed);
    ASSERT_TRUE(s.state.board_preview.has_value());
    s.frame();
    // The change flag lasts a single frame. Because press() runs a plain frame before the click,
    // the flag seen after the click below comes from the click itself.
    EXPECT_FALSE(s.state.preview_changed);
    // A click on a row focuses it and the board follows in the same frame.
    s.press("Ván ba");
    EXPECT_EQ(s.state.focused_game, "k3");
    EXPECT_EQ(s.state.preview_game, "k3");
    EXPECT_TRUE(s.state.preview_changed);
    // A page without the focused key moves the focus to its first row.
    s.view.rows = {wide_game("k7", "Ván bảy")};
    s.frame();
    EXPECT_EQ(s.state.focused_game, "k7");
    // Too short for a 150-point board: no preview and the preview game goes.
    s.f.screen = {1280.0f, 680.0f};
    // The height left for the board is 680 - 152 - 394 = 134 points.
    s.frame();
    EXPECT_FALSE(s.state.board_preview.has_value());
    EXPECT_FALSE(s.state.preview_game.has_value());
    // Losing the preview counts as a change too, so whoever follows this flag learns that the
    // board has gone.
    EXPECT_TRUE(s.state.preview_changed);
    // An empty page: nothing focused, "Không có ván nào".
    s.f.screen = {1280.0f, 800.0f};
    s.view.rows.clear();
    s.frame();
    EXPECT_FALSE(s.state.focused_game.has_value());
    EXPECT_FALSE(s.state.board_preview.has_value());
}

TEST(LibraryManagerPage, HeaderCheckBoxKeepsOtherPagesKeys) {
    WideFrames s;
    // A key that is not among the rows of this page, standing for a selection made on another one.
    s.state.selected = {"other-page"};
    s.press("Chọn cả trang");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{"k1", "k2", "k3", "other-page"}));
    // All three rows are selected by now, so the same box removes them. It must take out just this
    // page's keys, not clear the set.
    s.press("Chọn cả trang");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{"other-page"}));
    s.press("Chọn Ván hai");
    EXPECT_EQ(s.state.selected, (std::set<std::string>{"k2", "other-page"}));
}

TEST(LibraryManagerPage, PagerStaysWithinThePages) {
    WideFrames s;
    s.view.page_count = 3;
    // On page 0 the button is still found by its label, but pressing it sends no filter.
    EXPECT_FALSE(first_command<Cmd::SetFilter>(s.press("‹")).has_value());
    const auto next = first_command<Cmd::SetFilter>(s.press("›"));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->filter.page, 1u);
    // Index 2 is the last of three pages. The edited filter persists in the state between frames,
    // so it is dropped to make the page start from the applied one.
    s.applied.page = 2;
    s.state.edited_filter.reset();
    EXPECT_FALSE(first_command<Cmd::SetFilter>(s.press("›")).has_value());
    // The page size: no selector at 1280 (the table's inner width is under 641), one at 1600.
    s.frame();
    EXPECT_FALSE(s.shown("100"));
    s.f.screen = {1600.0f, 1000.0f};
    // At 1600 the table is about 704 wide, 668 inside, which passes the 641 limit. The applied
    // page is still 2, so the check for page 0 shows that a new size returns to the start.
    const auto sized = first_command<Cmd::SetFilter>(s.press("100"));
    ASSERT_TRUE(sized.has_value());
    EXPECT_EQ(sized->filter.page_size, 100u);
    EXPECT_EQ(sized->filter.page, 0u);
}

TEST(LibraryManagerPage, InformationPanelButtonsFollowTheFocusedGame) {
    WideFrames s;
    s.frame();
    EXPECT_TRUE(s.shown("Mở"));
    EXPECT_TRUE(s.shown("Dọn sạch Thùng rác"));
    const auto open = first_command<Cmd::OpenGame>(s.press("Mở"));
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->key, "k1");
    EXPECT_TRUE(first_command<Cmd::EditGame>(s.press("Soạn")).has_value());
    const auto trash = first_command<Cmd::TrashGames>(s.press("Đưa vào Thùng rác"));
    ASSERT_TRUE(trash.has_value());
    // Nothing is ticked, so the command carries the focused game alone.
    EXPECT_EQ(trash->keys, GameKeys{"k1"});
    s.press("Gắn thẻ");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<LibraryDialog::TagGames>(s.state.dialog->value));
    s.state.dialog.reset();

    s.view.rows = {wide_game("t1", "Ván rác", true)};
    s.applied.scope = {3, 0};
    // The edited filter is set to match the applied one, so that both describe the same scope when
    // the frame runs.
    s.state.edited_filter = s.applied;
    s.state.trash_dismissed = true;  // the trash dialog was closed: the page shows
    s.frame();
    EXPECT_TRUE(s.shown("Khôi phục"));
    EXPECT_TRUE(s.shown("Xóa vĩnh viễn"));
    // For a game in the trash the restore and delete buttons take the place of the open button,
    // while the button that empties the trash is there in both cases.
    EXPECT_FALSE(s.shown("Mở"));
    EXPECT_TRUE(s.shown("Dọn sạch Thùng rác"));
    const auto restore = first_command<Cmd::RestoreGames>(s.press("Khôi phục"));
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->keys, GameKeys{"t1"});
    s.press("Dọn sạch Thùng rác");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<LibraryDialog::EmptyTrash>(s.state.dialog->value));
}

// The information panel's labels stay clear of their buttons' frames (a 10-point border) at
// the page's narrowest and widest, in both themes: "Đưa vào Thùng rác" ran into its frame.
TEST(LibraryManagerPage, InformationButtonLabelsClearTheirFrames) {
    for (const std::uint8_t theme : {std::uint8_t(0), std::uint8_t(1)})
        for (const float width : {900.0f, 1280.0f, 1920.0f}) {
            SCOPED_TRACE(::testing::Message() << int(theme) << " " << width);
            WideFrames s;
            // Must come after the fixture is built, because its constructor selects theme 1. The
            // fixture's destructor still restores the theme from before the test.
            set_ui_theme(theme);
            s.f.screen = {width, 800.0f};
            s.frame();
            s.frame();
            for (const std::string_view label : {"Mở", "Soạn", "Gắn thẻ", "Đưa vào Thùng rác"}) {
                const LabelledWidget* b = s.f.ctx.find_widget(label);
                ASSERT_NE(b, nullptr) << label;
                const ui::TextShape* text = nullptr;
                // The same words may be painted elsewhere, so a text counts only if its first row
                // equals the label and it starts inside the button's rectangle.
                for (const auto& [layer, shape] : s.f.ctx.recorded_shapes())
                    if (const auto* t = std::get_if<ui::TextShape>(&shape);
                        t && !t->galley.rows.empty() && t->galley.rows[0].text == label && b->rect.contains(t->pos))
                        text = t;
                ASSERT_NE(text, nullptr) << label;
                EXPECT_GE(text->pos.x, b->rect.min.x + 10.0f) << label;
                EXPECT_LE(text->pos.x + text->galley.size.x, b->rect.max.x - 10.0f) << label;
            }
        }
}

TEST(LibraryManagerPage, ScopeRowsTagsAndThePositionField) {
    WideFrames s;
    s.view.tags = {{"a", 2}, {"b", 1}};
    s.applied.text = "a";
    s.applied.scope = {4, 9};
    s.applied.page = 2;
    // The applied text is already this tag, so pressing it switches the tag off. The scope and the
    // page go back to zero along with the text.
    const auto cleared = first_command<Cmd::SetFilter>(s.press("a"));
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->filter.text, "");
    EXPECT_EQ(cleared->filter.scope, (ListScope{0, 0}));
    EXPECT_EQ(cleared->filter.page, 0u);

    // Each fixture saves the theme it finds. Being destroyed in reverse order, the three hand back
    // the theme from before the test.
    WideFrames t;
    t.applied.page = 1;
    const auto unfiled = first_command<Cmd::SetFilter>(t.press("Chưa phân loại"));
    ASSERT_TRUE(unfiled.has_value());
    EXPECT_EQ(unfiled->filter.scope, (ListScope{1, 0}));
    EXPECT_EQ(unfiled->filter.page, 0u);

    WideFrames u;
    const auto position = first_command<Cmd::SetFilter>(u.type_into("Thế cờ (FEN)", "4k4/9/9/9/9/9/9/9/9/4K4 w"));
    ASSERT_TRUE(position.has_value());
    // What is typed here goes to the position field of the filter, and the free-text search stays
    // empty.
    EXPECT_EQ(position->filter.position, "4k4/9/9/9/9/9/9/9/9/4K4 w");
    EXPECT_EQ(position->filter.text, "");
}

TEST(LibraryManagerPage, RowsBeyondTheFirstScreenfulScrollIntoView) {
    WideFrames s;
    s.view.rows.clear();
    for (int i = 0; i < 12; ++i) s.view.rows.push_back(wide_game("r" + std::to_string(i), "Ván số " + std::to_string(i)));
    s.frame();
    s.frame();
    const ManagerGeometry g = manager_geometry(wide_page_rect(s.f.screen, true));
    // Whole rows of the first screenful; the rest scroll into it.
    const auto fit = std::size_t((g.rows_bottom - g.rows_top) / kTableRowHeight);
    // There must be at least one row beyond the first screenful, otherwise the label looked up for
    // index fit would not exist.
    ASSERT_LT(fit, 12u);
    const LabelledWidget* last_fitting = s.f.ctx.find_widget("Ván số " + std::to_string(fit - 1));
    const LabelledWidget* first_hidden = s.f.ctx.find_widget("Ván số " + std::to_string(fit));
    ASSERT_NE(last_fitting, nullptr);
    ASSERT_NE(first_hidden, nullptr);
    EXPECT_LE(last_fitting->rect.max.y, g.rows_bottom + 0.5f);
    // The first row that does not fit is still laid out, but its lower edge passes the end of the
    // row area.
    EXPECT_GT(first_hidden->rect.max.y, g.rows_bottom);
    // The wheel over the rows brings the last one up.
    const Vec2 over{(g.table.min.x + g.table.max.x) / 2.0f, g.rows_top + 20.0f};
    // A negative vertical amount moves down the list. The pointer is placed over the rows in every
    // frame, so the wheel reaches the table rather than another panel.
    for (int i = 0; i < 6; ++i) s.frame({InputEvent::pointer_moved(over), InputEvent::scrolled({0.0f, -5.0f})});
    s.frame();
    const LabelledWidget* last = s.f.ctx.find_widget("Ván số 11");
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->rect.max.y, g.rows_bottom + 1.0f);
}

// The column titles and every result read whole beside the navigation at the window widths
// from 1280 up, in both themes.
TEST(LibraryManagerPage, ColumnTitlesAndResultsReadWhole) {
    for (const std::uint8_t theme : {std::uint8_t(0), std::uint8_t(1)})
        for (const float width : {1280.0f, 1366.0f, 1600.0f, 1920.0f}) {
            WideFrames s;
            set_ui_theme(theme);
            s.f.screen = {width, 800.0f};
            s.view.rows.clear();
            // One row for each result value from 0 to 3, so that all four result texts are painted
            // and can be looked for below.
            for (std::uint8_t result = 0; result < 4; ++result) {
                s.view.rows.push_back(wide_game("k" + std::to_string(result), "Ván " + std::to_string(result)));
                s.view.rows.back().result = result;
            }
            s.frame();
            s.frame();
            // Collects painted rows, not whole texts. A title that was shortened or wrapped onto
            // two lines therefore fails to match its full wording.
            std::vector<std::string> painted;
            for (const auto& [layer, shape] : s.f.ctx.recorded_shapes())
                if (const auto* t = std::get_if<ui::TextShape>(&shape))
                    for (const auto& row : t->galley.rows) painted.push_back(row.text);
            for (const std::string_view whole :
                 {"Tên ván", "Đỏ", "Xanh", "Kết quả", "Nước", "Nguồn", "Đỏ thắng", "Đen thắng", "Hòa", "Chưa rõ"})
                EXPECT_TRUE(std::find(painted.begin(), painted.end(), whole) != painted.end())
                    << "theme " << int(theme) << " at " << width << ": \"" << whole << "\" is cut";
        }
}

// A name in a row with a character outside the baked common set gets its glyph on a still
// screen: frames are drawn only while the page asks for them, as the window loop does.
TEST(LibraryManagerPage, ACharacterOutsideTheBakedSetIsBakedOnAStillScreen) {
    WideFrames s;
    s.f.ctx.set_fonts(ui::testing::shared_font_definitions(), ui::testing::small_bake());
    s.view.rows[0].red = "聂小明";
    // Two text sizes are checked, as a glyph is looked up per size; one of them alone does not
    // count as done.
    const auto baked = [&] {
        for (const float size : {14.0f, 15.0f})
            if (!s.f.ctx.fonts().has_glyph(ui::FontId{size}, U'聂')) return false;
        return true;
    };
    // Holds the delay until the next frame the page asked for; no value means it asked for none,
    // which ends the loop. The starting 0 lets the first frame run at once.
    std::optional<double> again = 0.0;
    for (int i = 0; i < 3000 && again; ++i) {
        // The wait is capped at 0.1 s, so a long requested delay cannot stall the test, and the
        // loop is bounded at 3000 frames.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(*again, 0.1)));
        // Calls the frame runner directly because the fixture's own frame() returns the commands
        // and drops the repaint request.
        again = s.f.frame([&](Ui& ui) { (void)library_screen(s.state, ui, s.view, s.applied); }).repaint_after;
        if (i == 0) {
            // If the glyph were there after the first frame, the final check would pass without
            // showing anything.
            ASSERT_FALSE(baked()) << "the fixture's character is in the common set already";
        }
    }
    EXPECT_TRUE(baked()) << "the screen went still with the fallback mark";
}

// ---- book page ----

struct BookFrames : WideFrames {
    // The three books cover the cases the rows must handle: a plain one, a disabled one whose
    // order is not a number, and an unsupported one.
    BookFrames() {
        state.book_page_open = true;
        app::BookSource a = book("b1", "khai.obk");
        a.order = "0";
        app::BookSource b = book("b2", "sach.dat", books::BookKind::Dat);
        b.order = "x";
        b.enabled = false;
        app::BookSource c = book("b3", "la.bin", books::BookKind::IntellaBin);
        c.order = "2";
        c.supported = false;
        view.books = {a, b, c};
    }
};

TEST(LibraryBookPage, RowsSendUpdatesAndInspections) {
    BookFrames s;
    s.frame();
    EXPECT_EQ(s.state.selected_book, "b1");
    const auto up = first_command<Cmd::UpdateBook>(s.press("∧ khai.obk"));
    ASSERT_TRUE(up.has_value());
    // The new position is the book's order less one and is not held at zero, so the first book
    // asks for -1.
    EXPECT_EQ(up->position, -1);
    EXPECT_TRUE(up->enabled);
    // An order that is not a number counts as 0.
    const auto on = first_command<Cmd::UpdateBook>(s.press("Bật/Tắt sach.dat"));
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->book, "b2");
    EXPECT_EQ(on->position, 0);
    // The book was disabled, so the switch sends the opposite state and leaves the position as it
    // was.
    EXPECT_TRUE(on->enabled);
    EXPECT_EQ(first_command<Cmd::UpdateBook>(s.press("∨ sach.dat"))->position, 1);
    // An unsupported book's switch ignores clicks; its other buttons work.
    EXPECT_TRUE(s.press("Bật/Tắt la.bin").empty());
    // The order "2" plus one. Being unsupported blocks only the switch.
    EXPECT_EQ(first_command<Cmd::UpdateBook>(s.press("∨ la.bin"))->position, 3);
    const auto inspect = first_command<Cmd::InspectBook>(s.press("··· la.bin"));
    ASSERT_TRUE(inspect.has_value());
    EXPECT_EQ(inspect->book, "b3");
    EXPECT_FALSE(inspect->cursor.has_value());
    // Inspecting a row also selects its book.
    EXPECT_EQ(s.state.selected_book, "b3");
    s.press("khai.obk");
    EXPECT_EQ(s.state.selected_book, "b1");
    const auto source = first_command<Cmd::InspectBook>(s.press("Xem dữ liệu nguồn"));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->book, "b1");
    // On this page the arrow closes the page and sends no command, unlike the arrow of the same
    // label in the manager's pager.
    EXPECT_TRUE(s.press("‹").empty());
    EXPECT_FALSE(s.state.book_page_open);
}

TEST(LibraryBookPage, ImportButtonsAndTheKindList) {
    BookFrames s;
    const auto automatic = first_command<Cmd::ImportBook>(s.press("Nhập book · Tự nhận diện"));
    ASSERT_TRUE(automatic.has_value());
    EXPECT_FALSE(automatic->kind.has_value());
    s.press("Nhập theo loại chỉ định");
    EXPECT_EQ(s.state.book_popup, "kind");
    // The list is already laid out in the frame of the press, as no further frame is run before
    // this check.
    EXPECT_TRUE(s.shown("XOB MoonRiver"));
    // The auto button leaves the list open; choosing a kind closes it.
    s.press("Nhập book · Tự nhận diện");
    EXPECT_EQ(s.state.book_popup, "kind");
    const auto kind = first_command<Cmd::ImportBook>(s.press("XOB MoonRiver"));
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->kind, std::optional<std::uint8_t>(3));
    EXPECT_FALSE(s.state.book_popup.has_value());
    s.press("Nhập theo loại chỉ định");
    // The second press closes the list that the first one opened. The plain frame inside press()
    // comes between them and must leave it open.
    s.press("Nhập theo loại chỉ định");
    EXPECT_FALSE(s.state.book_popup.has_value());
}

// The information panel's texts stay inside it, also at its narrowest (320 points, and 326
// beside the light theme's navigation at 1280), whatever the book's status.
TEST(LibraryBookPage, InformationTextsStayInsideTheirPanel) {
    for (const std::uint8_t theme : {std::uint8_t(0), std::uint8_t(1)})
        for (const float width : {900.0f, 1279.0f, 1280.0f, 1920.0f})
            for (const std::string_view id : {"b1", "b2", "b3"}) {
                BookFrames s;
                set_ui_theme(theme);
                s.f.screen = {width, 800.0f};
                s.state.selected_book = std::string(id);
                s.frame();
                s.frame();
                const Rect info = book_page_geometry(wide_page_rect(s.f.screen, theme != 0)).info;
                for (const auto& [layer, shape] : s.f.ctx.recorded_shapes()) {
                    const auto* t = std::get_if<ui::TextShape>(&shape);
                    // Only texts that begin inside the panel are judged; those of the table and
                    // the header are skipped.
                    if (!t || t->pos.x <= info.min.x || t->pos.x >= info.max.x || t->pos.y <= info.min.y) continue;
                    for (const auto& row : t->galley.rows)
                        EXPECT_LE(t->pos.x + t->galley.size.x, info.max.x)
                            << "theme " << int(theme) << " at " << width << ", book " << id << ": \"" << row.text
                            << "\" runs out of the panel";
                }
            }
}

TEST(LibraryBookPage, SearchSelectionAndEmptyTables) {
    BookFrames s;
    s.state.selected_book = "b3";
    s.state.book_search = "zzz";
    s.frame();
    EXPECT_FALSE(s.shown("khai.obk"));
    // The selection is checked against the library, not against the filtered rows.
    EXPECT_EQ(s.state.selected_book, "b3");  // kept though the search hides it
    // Emptied first so that the typed text is the whole search, not an addition to the old one.
    s.state.book_search.clear();
    s.type_into("Tìm trong danh sách…", " OBK ");
    // The search is stored as typed, spaces included; trimming happens only when the list is
    // filtered.
    EXPECT_EQ(s.state.book_search, " OBK ");
    EXPECT_TRUE(s.shown("khai.obk"));
    EXPECT_FALSE(s.shown("sach.dat"));
    // The selected book leaves the library: the first book is selected.
    s.view.books.erase(s.view.books.begin() + 2);
    // The erased entry, at index 2, was the selected b3.
    s.frame();
    EXPECT_EQ(s.state.selected_book, "b1");
    s.view.books.clear();
    s.frame();
    EXPECT_FALSE(s.state.selected_book.has_value());
    EXPECT_FALSE(s.shown("Xem dữ liệu nguồn"));
}

}  // namespace
}  // namespace velqa::screens

