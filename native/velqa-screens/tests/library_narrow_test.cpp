// The narrow arrangement's pieces on synthetic input: the toolbar, its menus and the folder
// sidebar through library_screen at 760 points, the selection bar, rows, pager and book menus
// each on a test Ui. Widgets are found and pressed by label.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui_test_support.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_narrow.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::InputEvent;
using ui::is_liquid_light;
using ui::kSecondary;
using ui::LabelledWidget;
using ui::menu_button;
using ui::menu_item;
using ui::PointerButton;
using ui::Rect;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::TextShape;
using ui::theme_text;
using ui::themed_button;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using Cmd = LibraryCommand;
using D = LibraryDialog;

// The first number of a ListScope is its kind, the second a folder id. Kinds 0, 2 and 3 leave the
// id at 0, while kind 4 needs one: {4, 2} is the folder with id 2 of folder_view(). A smart folder
// uses kind 4 as well, as in {4, 9}, so only the view's lists tell the two apart.
constexpr ListScope kAll{0, 0};
constexpr ListScope kTrash{3, 0};
constexpr ListScope kSuspected{2, 0};

// Holds the theme at 1, for which is_liquid_light() is true, during one test and puts the former
// value back at its end, so that a test leaves no theme behind for the next one in the process.
struct NarrowTheme {
    // Read by the member initializer, which runs before the constructor's body. Reading it after
    // set_ui_theme(1) would save the 1 and lose the theme to be put back.
    std::uint8_t saved = ui_theme();
    NarrowTheme() {
        set_ui_theme(1);
        set_wide_layout(true);
    }
    ~NarrowTheme() { set_ui_theme(saved); }
};

// Gives the command only if the list holds exactly one and it is a T. An empty list, a second
// command or another type all give nullopt, so a test that asserts a value also proves that
// nothing else was sent.
template <class T>
std::optional<T> single_command(const Commands& commands) {
    if (commands.size() != 1) return std::nullopt;
    if (const T* c = std::get_if<T>(&commands.front().value)) return *c;
    return std::nullopt;
}

// Counts the commands of type T and lets others stand beside them, for frames where single_command
// would be too strict.
template <class T>
std::size_t count_of(const Commands& commands) {
    return std::size_t(std::count_if(commands.begin(), commands.end(),
                                     [](const Cmd& c) { return std::holds_alternative<T>(c.value); }));
}

// Frames of one drawing function; `draw` appends to the frame's list.
struct NarrowFrames {
    // The first member, so the theme is set before the frames are built and goes back only after
    // the other members are destroyed.
    NarrowTheme theme;
    ui::testing::Frames f;
    LibraryScreenState state;
    LibraryView view;
    LibraryFilter filter;  // the applied filter through the screen, the working one for a piece
    std::function<void(Ui&, Commands&)> draw;

    // 760 points is the width of the narrow arrangement under test; a test that needs another size
    // sets f.screen before its first frame.
    NarrowFrames() { f.screen = {760.0f, 900.0f}; }
    // The whole screen, as the shell calls it; a SetFilter becomes the applied filter, as the
    // shell's handler makes it.
    void screen() {
        // The lambda keeps a pointer to this object, so the object must not be copied or moved
        // once screen() has run. The new filter is taken over after library_screen has returned,
        // and the next frame is drawn with it.
        draw = [this](Ui& ui, Commands& out) {
            out = library_screen(state, ui, view, filter);
            for (const Cmd& c : out)
                if (const auto* set = std::get_if<Cmd::SetFilter>(&c.value)) filter = set->filter;
        };
    }
    // Runs one frame and returns the commands of that frame alone. `draw` must be set before:
    // calling an empty std::function throws std::bad_function_call.
    Commands frame(std::vector<InputEvent> events = {}) {
        Commands out;
        f.frame([&](Ui& ui) { draw(ui, out); }, std::move(events));
        return out;
    }
    // The leading frame draws the state as the test has just changed it, so the label is there to
    // be activated. Its commands are dropped; only those of the activating frame are returned.
    Commands press(std::string_view label) {
        frame();
        return frame({InputEvent::activate(std::string(label))});
    }
    // Opens the menu behind `opener` and presses `entry` in it.
    Commands choose(std::string_view opener, std::string_view entry) {
        // The opener's own commands are dropped. The second press begins with a frame that draws
        // the open menu, and only then activates the entry in it.
        press(opener);
        return press(entry);
    }
    // Move, press and release arrive in one frame, and the commands of that frame are dropped. A
    // test that needs them uses click_widget.
    void click_at(Vec2 c, PointerButton button = PointerButton::Primary) {
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, button, true),
               InputEvent::pointer_button(c, button, false)});
    }
    // Clicks the field listed under `hint` and types `text` into it; the commands of the typing.
    Commands type_into(std::string_view hint, std::string text) {
        // Takes two steps after this frame: the click gives the field the keyboard, and the next
        // frame brings the text. The field keeps the keyboard, so a test can go on typing with a
        // plain typed event.
        frame();
        const LabelledWidget* w = widget(hint);
        EXPECT_NE(w, nullptr) << hint;
        // ASSERT_NE can't be used in a function that returns a value, so the failure is recorded
        // by EXPECT_NE and this line keeps the null pointer from being read.
        if (!w) return {};
        click_at(w->rect.center());
        return frame({InputEvent::typed(std::move(text))});
    }
    // Looks in the widgets of a frame already run. After a test changes the state or the view it
    // has to run another frame before this or shown() tells anything about the change. The whole
    // label has to match: "Khai cuộc" doesn't find the row "Khai cuộc (3)".
    const LabelledWidget* widget(std::string_view label) const { return f.ctx.find_widget(label); }
    bool shown(std::string_view label) const { return widget(label) != nullptr; }
    // False for a disabled widget and for one that isn't there at all, so a test that means "shown
    // but disabled" has to check shown() too.
    bool usable(std::string_view label) const {
        const LabelledWidget* w = widget(label);
        return w && w->enabled;
    }
    // Menu entries and selectables: the widget of that role, not a face showing the same text.
    const LabelledWidget* entry(std::string_view label) const {
        for (const LabelledWidget& w : f.ctx.last_widgets())
            if (w.label == label && (w.role == WidgetRole::MenuItem || w.role == WidgetRole::Selectable)) return &w;
        return nullptr;
    }
    // False also when there is no such entry. To prove that an entry is present but unmarked, a
    // test checks entry() as well.
    bool marked(std::string_view label) const {
        const LabelledWidget* w = entry(label);
        return w && w->selected;
    }
    // A pointer click on the menu entry `label` (where a check box of the same text comes first).
    Commands click_entry(std::string_view label) { return click_widget(label, true); }
    // A pointer click, which also takes the keyboard from a field being edited.
    Commands click_widget(std::string_view label, bool menu_entry = false) {
        // Draws the current state first, because the click goes to a position and needs the
        // rectangle the widget has now, not the one from before the test's last change.
        frame();
        const LabelledWidget* w = menu_entry ? entry(label) : widget(label);
        EXPECT_NE(w, nullptr) << label;
        if (!w) return {};
        const Vec2 c = w->rect.center();
        Commands out = frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
                              InputEvent::pointer_button(c, PointerButton::Primary, false)});
        // Adds the commands of two quiet frames after the click, so one that is sent a frame late
        // is still returned. With single_command around the result, the test also proves that
        // these frames add nothing further.
        for (int i = 0; i < 2; ++i) {
            Commands more = frame();
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    // The first widget with this role in the order they were listed, for a control that a test
    // can't find by a label of its own.
    const LabelledWidget* role(WidgetRole r) const {
        for (const LabelledWidget& w : f.ctx.last_widgets())
            if (w.role == r) return &w;
        return nullptr;
    }
};

// A row with fixed player names, which the expected texts of players_line below spell out.
// Everything not set here keeps GameRow's defaults: not in the trash, no tags, no folders.
GameRow game(std::string key, std::string title, std::uint8_t stars = 0) {
    GameRow r;
    r.key = std::move(key);
    r.title = std::move(title);
    r.red = "Hồ Vinh Hoa";
    r.black = "Dương Quan Lân";
    r.stars = stars;
    return r;
}

// Parent 0 with depth 0 means a top folder. The rows form a flat list, so the caller has to give
// parent and depth that agree and put each folder after its parent.
FolderRow folder(std::string name, std::uint32_t id, std::uint32_t parent, std::uint32_t depth,
                 std::uint64_t count = 0) {
    FolderRow r;
    r.name = std::move(name);
    r.id = id;
    r.parent = parent;
    r.depth = depth;
    r.count = count;
    return r;
}

// Khai cuộc (1) › Pháo đầu (2), Thuận pháo (3); Tàn cuộc (4); smart folder Lê (9).
LibraryView folder_view() {
    LibraryView v;
    v.folder_rows = {folder("Khai cuộc", 1, 0, 0, 3), folder("Pháo đầu", 2, 1, 1, 2), folder("Thuận pháo", 3, 1, 1),
                     folder("Tàn cuộc", 4, 0, 0, 1)};
    // Both flags are set: the sidebar then draws the "▾" chip on this row, and it is the only such
    // chip in the view, so a test can press it by its text.
    v.folder_rows[0].has_children = v.folder_rows[0].expanded = true;
    FolderRow smart = folder("Lê", 9, 0, 0, 5);
    // Smart folders go in a list of their own but share the id space of scope kind 4, which is why
    // 9 must not be the id of a regular folder.
    smart.smart = true;
    v.smart_folder_rows = {smart};
    // The counts appear in the row labels, "Tất cả (12)" for instance, so changing one here
    // changes the label that tests look for.
    v.count_all = 12;
    v.count_unfiled = 8;
    v.count_suspected = 1;
    v.count_trash = 2;
    return v;
}

// ---- toolbar ----

// The field never grows past 260 points, however much room is left (300 left gives 260).
TEST(LibraryToolbar, SearchWidthKeepsToItsClamp) {
    // The pairs fit the room left minus 16, held between 120 and 260. So 200 gives 184, 136 gives
    // exactly 120 and 276 exactly 260, while 100 would give 84 and is raised to 120.
    const std::pair<float, float> cases[] = {{300, 260}, {600, 260}, {100, 120}, {136, 120}, {200, 184}, {276, 260}};
    for (auto [left, width] : cases) EXPECT_EQ(toolbar_search_width(left), width) << left;
}

// Typing must not send a filter per letter. Each key starts the hold again, so the two letters go
// out together as "Ho".
TEST(LibraryToolbar, TwoLettersAreSentOnceAfterTheHoldWithPageZero) {
    NarrowFrames s;
    s.screen();
    // Any page but 0, so that the page 0 expected in the command below proves a reset and not just
    // a default.
    s.filter.page = 3;
    EXPECT_TRUE(s.type_into("Tìm (không cần dấu)…", "H").empty());
    EXPECT_TRUE(s.frame({InputEvent::typed("o")}).empty());
    ASSERT_TRUE(s.state.search_edited_at.has_value());
    std::vector<Commands> later;
    // Thirty quiet frames are half a second, well past the hold, and leave enough frames after the
    // command to notice a second one.
    for (int i = 0; i < 30; ++i) later.push_back(s.frame());
    // later.size() stands for "no command yet"; the loop sets `first` once, at the earliest frame
    // with a command, and leaves it alone after that.
    std::size_t first = later.size();
    for (std::size_t i = 0; i < later.size(); ++i)
        if (!later[i].empty() && first == later.size()) first = i;
    ASSERT_LT(first, later.size());
    // 0.2 s after the last key at 60 frames a second (the clock is the frames'), and once.
    const double held = (double(first) + 1.0) / 60.0;
    // later[0] is one frame after the last key, so index i lies (i + 1) / 60 seconds after it. A
    // hold of 0.2 s is 12 frames, index 11 at the earliest; the upper bound allows two frames
    // more. The 1e-9 absorbs rounding in the division.
    EXPECT_GE(held, kSearchHoldSeconds - 1e-9);
    EXPECT_LE(held, kSearchHoldSeconds + 2.0 / 60.0);
    const auto set = single_command<Cmd::SetFilter>(later[first]);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->filter.text, "Ho");
    EXPECT_EQ(set->filter.page, 0u);
    for (std::size_t i = first + 1; i < later.size(); ++i) EXPECT_TRUE(later[i].empty()) << i;
}

TEST(LibraryToolbar, SortChoiceMarksTheCurrentKeyAndResetsThePage) {
    NarrowFrames s;
    s.screen();
    s.filter.page = 2;
    // Key 5 belongs to none of the eight entries, so the menu's face falls back to its general
    // text and no entry may be marked.
    s.filter.sort_key = 5;
    s.frame();
    EXPECT_TRUE(s.shown("Sắp xếp"));  // the face of a key without a label
    s.press("Thứ tự sắp xếp");
    s.frame();
    const char* labels[] = {"Ngày", "Tiêu đề", "Đỏ", "Đen", "Giải", "Số nước", "Sửa gần nhất", "Sao"};
    // Presence is checked along with the mark, since marked() is also false for a missing entry.
    for (const char* l : labels) {
        EXPECT_NE(s.entry(l), nullptr) << l;
        EXPECT_FALSE(s.marked(l)) << l;
    }
    const auto set = single_command<Cmd::SetFilter>(s.press("Sao"));
    ASSERT_TRUE(set.has_value());
    // The key comes from the entry, not from its place in the list: "Sao" stands for key 8, and
    // the eight labels leave out 5.
    EXPECT_EQ(set->filter.sort_key, 8);
    EXPECT_EQ(set->filter.page, 0u);
    s.filter = set->filter;
    s.frame();
    EXPECT_TRUE(s.shown("Sao"));
    s.press("Thứ tự sắp xếp");
    s.frame();
    EXPECT_TRUE(s.marked("Sao"));
    EXPECT_FALSE(s.marked("Ngày"));
}

TEST(LibraryToolbar, DirectionReadsTheOrderAndFlipsIt) {
    NarrowFrames s;
    s.screen();
    // 0 reads as ascending, 1 as descending. The button's text states the order in force, not the
    // one a press would give, so the press on "Tăng ↑" sends 1 and the text turns to "Giảm ↓".
    s.filter.sort_descending = 0;
    s.filter.page = 1;
    s.frame();
    EXPECT_TRUE(s.shown("Tăng ↑"));
    const auto set = single_command<Cmd::SetFilter>(s.press("Tăng ↑"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->filter.sort_descending, 1);
    EXPECT_EQ(set->filter.page, 0u);
    s.filter = set->filter;
    s.frame();
    EXPECT_TRUE(s.shown("Giảm ↓"));
}

TEST(LibraryToolbar, EncodingIsSentOnlyWhenItChanges) {
    NarrowFrames s;
    s.screen();
    s.frame();
    EXPECT_TRUE(s.shown("Bảng mã tự động"));
    // With no encoding set, the import works automatically, and choosing that again changes
    // nothing, so no command may be sent.
    EXPECT_TRUE(s.choose("Bảng mã nhập", "Tự động").empty());
    const auto set = single_command<Cmd::SetImportEncoding>(s.choose("Bảng mã nhập", "Big5"));
    ASSERT_TRUE(set.has_value());
    // The choice is both sent and kept in the screen's state. The kept value is what the next
    // choice is compared with, so "Big5" chosen twice sends one command.
    EXPECT_EQ(set->encoding, std::optional<std::uint8_t>(2));
    EXPECT_EQ(s.state.import_encoding, std::optional<std::uint8_t>(2));
    s.frame();
    EXPECT_TRUE(s.shown("Big5"));
    EXPECT_TRUE(s.choose("Bảng mã nhập", "Big5").empty());
    const auto automatic = single_command<Cmd::SetImportEncoding>(s.choose("Bảng mã nhập", "Tự động"));
    ASSERT_TRUE(automatic.has_value());
    // Automatic is the absence of a value, not a number of its own.
    EXPECT_FALSE(automatic->encoding.has_value());
}

TEST(LibraryToolbar, ButtonsToggleImportAndReplaceThePendingDialog) {
    NarrowFrames s;
    s.screen();
    // Showing the sidebar is the screen's own state, so the press sends no command. The button's
    // text changes with it, and the next press has to use "Ẩn thư mục".
    EXPECT_TRUE(s.press("Thư mục").empty());
    EXPECT_TRUE(s.state.folders_visible);
    s.frame();
    EXPECT_TRUE(s.shown("Ẩn thư mục"));
    EXPECT_TRUE(s.shown("THƯ MỤC"));
    EXPECT_TRUE(single_command<Cmd::ImportGames>(s.press("Nhập")).has_value());
    // There is room for one dialog. A button that opens another replaces the one waiting instead
    // of queueing behind it.
    s.state.dialog = D::EmptyTrash{};
    s.press("Thông tin");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_TRUE(std::holds_alternative<D::LibraryInformation>(s.state.dialog->value));
}

// The shell draws the manager in an overlay window that keeps itself in front: a menu opened
// from it has to stay in front of it and take the pointer, also over the overlay's buttons.
TEST(LibraryToolbar, MenusStayInFrontOfTheOverlayTheyOpenFrom) {
    // Draws its own small overlay instead of the library screen: a menu and, under it, a button
    // that the open menu has to cover.
    NarrowFrames s;
    bool entry = false, behind = false;
    s.draw = [&](Ui& ui, Commands&) {
        overlay_window(ui, "library-manager", {{0.0f, 0.0f}, {760.0f, 900.0f}}, [&](Ui& o) {
            // menu_item stands on the left of || on purpose: it must be called in every frame for
            // the entry to be drawn. With the flag on the left, the call would be skipped once the
            // flag is true. The flag keeps a press seen in any frame.
            menu_button(o, "Menu", [&](Ui& m) { entry = menu_item(m, "Mục trong menu") || entry; });
            behind = themed_button(o, "Nút phía sau", kSecondary, true, false) || behind;
        });
    };
    s.press("Menu");
    s.frame();
    const LabelledWidget* item = s.entry("Mục trong menu");
    const LabelledWidget* button = s.widget("Nút phía sau");
    ASSERT_TRUE(item && button);
    // The rectangle shared by entry and button: the larger of the two minima and the smaller of
    // the two maxima. If they don't overlap, its width or height is zero or less and the test
    // stops, as a click there would prove nothing about which one lies in front.
    const Rect both{{std::max(item->rect.min.x, button->rect.min.x), std::max(item->rect.min.y, button->rect.min.y)},
                    {std::min(item->rect.max.x, button->rect.max.x), std::min(item->rect.max.y, button->rect.max.y)}};
    ASSERT_TRUE(both.width() > 0.0f && both.height() > 0.0f);  // the entry lies over the button
    s.click_at(both.center());
    s.frame();
    EXPECT_TRUE(entry);
    EXPECT_FALSE(behind);
}

// ---- filter panel ----

TEST(LibraryFilterPanel, FieldsEditTheWorkingFilterAndSendItWithPageZero) {
    // Follows one panel through several edits without closing it. Each step checks the one command
    // it causes, and the later steps build on the filter left by the earlier ones.
    NarrowFrames s;
    s.screen();
    s.filter.page = 4;
    s.press("Lọc");
    auto ticked = single_command<Cmd::SetFilter>(s.press("Hòa"));
    ASSERT_TRUE(ticked.has_value());
    // Index 2 is the draw, the same number that result_text(2) turns into "Hòa".
    EXPECT_EQ(ticked->filter.results, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(ticked->filter.page, 0u);
    s.filter = ticked->filter;
    EXPECT_TRUE(s.shown("Xóa bộ lọc"));  // the menu stays open while it is edited
    // The typed text is in the working filter at once and sent at the end of the frame.
    const auto year = single_command<Cmd::SetFilter>(s.type_into("từ", "2001"));
    ASSERT_TRUE(year.has_value());
    EXPECT_EQ(year->filter.date_from, "2001");
    s.filter = year->filter;
    const auto ecco = single_command<Cmd::SetFilter>(s.type_into("C4", "c4"));
    ASSERT_TRUE(ecco.has_value());
    // Sent as typed, in lower case; the widget is found by its hint "C4", which has nothing to do
    // with the value.
    EXPECT_EQ(ecco->filter.ecco_prefix, "c4");
    s.filter = ecco->filter;
    s.press("Loại ván đã chọn");
    // A result check box reads "Chưa rõ" too and is listed before the menu entry, so pressing by
    // label would tick the result. click_entry looks for menu entries and selectables only.
    const auto unknown = single_command<Cmd::SetFilter>(s.click_entry("Chưa rõ"));
    ASSERT_TRUE(unknown.has_value());
    // Type 0 is a real choice, the games of unknown type, and must not be mixed up with "Tất cả",
    // which leaves record_type without a value.
    EXPECT_EQ(unknown->filter.record_type, std::optional<std::uint8_t>(0));
    s.filter = unknown->filter;
    s.frame();
    EXPECT_TRUE(s.shown("Xóa bộ lọc"));  // choosing a type leaves the panel open
    const auto any = single_command<Cmd::SetFilter>(s.choose("Loại ván đã chọn", "Tất cả"));
    ASSERT_TRUE(any.has_value());
    EXPECT_FALSE(any->filter.record_type.has_value());
    s.filter = any->filter;
    // The slider's right end is five stars.
    s.frame();
    // The slider is found by its role. The point pressed lies 121 points inside the right edge of
    // the widget's rectangle, and the drag spans three frames: press, hold, release. The result is
    // then read from the working filter in the state, not from a command.
    const LabelledWidget* slider = s.role(WidgetRole::Slider);
    ASSERT_NE(slider, nullptr);
    const Vec2 end{slider->rect.max.x - 121.0f, slider->rect.center().y};
    s.frame({InputEvent::pointer_moved(end), InputEvent::pointer_button(end, PointerButton::Primary, true)});
    s.frame();
    s.frame({InputEvent::pointer_button(end, PointerButton::Primary, false)});
    EXPECT_EQ(s.state.edited_filter->min_stars, 5);
}

TEST(LibraryFilterPanel, ClearKeepsTextScopeAndSortAndSetsFiftyRows) {
    // Each field is given a value that differs from the cleared one, so a field that is wrongly
    // kept or wrongly dropped shows up in the comparison.
    LibraryFilter f;
    f.text = "Hồ";
    f.scope = {4, 7};
    f.sort_key = 8;
    f.sort_descending = 0;
    f.results = {true, false, true, false};
    f.date_from = "2001";
    f.date_to = "2003";
    f.ecco_prefix = "C4";
    f.record_type = 4;
    f.min_stars = 3;
    f.position = "9/9/9/9/9/9/9/9/9/4K4 w";
    f.page = 4;
    f.page_size = 20;
    // Starts from a default LibraryFilter and copies over just the fields that survive clearing.
    // The page size of 20 isn't among them and goes back to the default.
    LibraryFilter want;
    want.text = "Hồ";
    want.scope = {4, 7};
    want.sort_key = 8;
    want.sort_descending = 0;
    EXPECT_EQ(cleared_filter(f), want);

    NarrowFrames s;
    s.screen();
    s.filter = f;
    s.press("Lọc");
    // The button must send the same filter that cleared_filter computes, in one command, and leave
    // the panel open.
    const auto set = single_command<Cmd::SetFilter>(s.press("Xóa bộ lọc"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->filter, want);
    EXPECT_TRUE(s.shown("Xóa bộ lọc"));
}

TEST(LibraryFilterPanel, PositionLineSendsTheFenAndHoldsBackTheSmartFolder) {
    // A full FEN with its side to move; it has to reach the filter unchanged, spaces and capitals
    // included.
    const std::string fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    NarrowFrames s;
    s.screen();
    s.press("Lọc");
    EXPECT_TRUE(s.shown("Thế cờ (FEN)"));
    const auto set = single_command<Cmd::SetFilter>(s.type_into("FEN", fen));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->filter.position, fen);
    EXPECT_EQ(set->filter.page, 0u);
    s.filter = set->filter;
    s.frame();
    // While a position is set the entry stays in view but disabled, with the reason beside it.
    // Pressing it anyway must have no effect at all: no command and no dialog.
    EXPECT_FALSE(s.usable("Lưu thành thư mục thông minh…"));
    EXPECT_TRUE(s.shown(kSmartFolderPositionRefusal));
    EXPECT_TRUE(s.press("Lưu thành thư mục thông minh…").empty());
    EXPECT_FALSE(s.state.dialog.has_value());
    // "Xóa bộ lọc" takes the position away with the rest; then the folder can be saved.
    const auto cleared = single_command<Cmd::SetFilter>(s.click_widget("Xóa bộ lọc"));
    // A pointer click is used because the FEN field still has the keyboard and the click takes it
    // away. Exactly one SetFilter may come of this, also in the two frames after the click, so
    // ending the edit must not send the old position again.
    ASSERT_TRUE(cleared.has_value());
    EXPECT_TRUE(cleared->filter.position.empty());
    s.filter = cleared->filter;
    s.press("Lưu thành thư mục thông minh…");
    ASSERT_TRUE(s.state.dialog.has_value());
    const auto* smart = std::get_if<D::SaveSmartFolder>(&s.state.dialog->value);
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(smart->name.empty());
    s.frame();
    EXPECT_FALSE(s.shown("Xóa bộ lọc"));  // the menu closed
}

// ---- folder sidebar ----

TEST(LibrarySidebar, AnEmptyLibraryStillShowsEveryFixedScope) {
    // The view is left as built by default: no folders and all counts zero. The fixed scopes are
    // drawn with "(0)" and each folder section still has its heading or hint, so the user can see
    // where to start.
    NarrowFrames s;
    s.screen();
    s.state.folders_visible = true;
    s.frame();
    for (const char* l : {"Tất cả (0)", "Chưa phân loại (0)", "Nghi trùng (0)", "Thùng rác (0)", "Chưa có thư mục",
                          "Lọc rồi \"Lưu thành thư mục thông minh\"", "THƯ MỤC THÔNG MINH",
                          "Chuột phải / nhấn giữ thư mục để sửa"})
        EXPECT_TRUE(s.shown(l)) << l;
}

// The sidebar's panel is dark in both themes: in the light one its rows are drawn in the dark
// palette, and the theme is back for what follows.
TEST(LibrarySidebar, RowsOnTheDarkPanelReadInTheLightTheme) {
    NarrowFrames s;
    s.screen();
    s.state.folders_visible = true;
    s.frame();
    s.frame();
    std::optional<Color32> row;
    // Colours aren't part of the widget list, so the row is looked up among the shapes the frame
    // painted, by the text of the first line of each text shape.
    for (const auto& [layer, shape] : s.f.ctx.recorded_shapes())
        if (const auto* t = std::get_if<TextShape>(&shape))
            if (!t->galley.rows.empty() && t->galley.rows[0].text == "Chưa phân loại (0)") row = t->color;
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, theme_text.dark);
    // Guards the check before it: if both themes had the same text colour, equality with the dark
    // one would say nothing about which palette was used.
    EXPECT_NE(*row, theme_text.light);
    EXPECT_TRUE(is_liquid_light());
}

TEST(LibrarySidebar, ScopeClicksAreSentInTheSameFrameWithPageZero) {
    NarrowFrames s;
    s.screen();
    s.state.folders_visible = true;
    s.view = folder_view();
    // A page other than 0, so that the first press has something to reset even though the scope
    // stays the same.
    s.filter.page = 2;
    s.frame();
    EXPECT_TRUE(s.marked("Tất cả (12)"));
    // The scope already shown: back to the first page, nothing else.
    const auto same = single_command<Cmd::SetFilter>(s.press("Tất cả (12)"));
    ASSERT_TRUE(same.has_value());
    LibraryFilter want = s.filter;
    want.page = 0;
    EXPECT_EQ(same->filter, want);
    const auto deep = single_command<Cmd::SetFilter>(s.press("Pháo đầu (2)"));
    ASSERT_TRUE(deep.has_value());
    // The second number is the folder's id, 2, and not its place in the list. The smart folder
    // below is sent the same way, as {4, 9}.
    EXPECT_EQ(deep->filter.scope, (ListScope{4, 2}));
    EXPECT_EQ(deep->filter.page, 0u);
    const auto smart = single_command<Cmd::SetFilter>(s.press("Lê (5)"));
    ASSERT_TRUE(smart.has_value());
    EXPECT_EQ(smart->filter.scope, (ListScope{4, 9}));
    // Subfolders stand 14 points further in than their parent.
    s.frame();
    // Compares a row of depth 1 with "Tàn cuộc", a top folder: one level gives 14 points. Half a
    // point is allowed for rounding.
    EXPECT_NEAR(s.widget("Pháo đầu (2)")->rect.min.x - s.widget("Tàn cuộc (1)")->rect.min.x, 14.0f, 0.5f);
}

TEST(LibrarySidebar, ChipExpandsWithoutSelectingAndPlusMakesATopFolder) {
    NarrowFrames s;
    s.screen();
    s.state.folders_visible = true;
    s.view = folder_view();
    // The chip lies in the row of folder 1, so a press on it must not count as a press on the row.
    // The scope of the working filter, checked below, would otherwise have become {4, 1}.
    const auto toggle = single_command<Cmd::ToggleFolderExpanded>(s.press("▾"));
    ASSERT_TRUE(toggle.has_value());
    EXPECT_EQ(toggle->folder, 1u);
    EXPECT_EQ(s.state.edited_filter->scope, kAll);
    s.press("+");
    ASSERT_TRUE(s.state.dialog.has_value());
    const auto* made = std::get_if<D::NewFolder>(&s.state.dialog->value);
    ASSERT_NE(made, nullptr);
    // No parent means a top folder; "Tạo thư mục con" in a folder's menu opens the same dialog
    // with the folder's id as parent.
    EXPECT_FALSE(made->parent.has_value());
}

// The whole screen with the sidebar open on folder_view(). Tests build a fresh one for each menu
// action, so no open menu, dialog or selection carries over from the one before.
struct FolderMenu : NarrowFrames {
    FolderMenu() {
        screen();
        state.folders_visible = true;
        view = folder_view();
    }
    // A secondary click on the row that reads `label`.
    void open(std::string_view label) {
        // The secondary click needs the row's current position, hence this frame; the one after
        // the click draws the menu, so the caller can check its entries at once. A failed ASSERT
        // leaves only this function and the test goes on.
        frame();
        const LabelledWidget* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        click_at(w->rect.center(), PointerButton::Secondary);
        frame();
    }
};

TEST(LibrarySidebar, FolderMenuFilesTheSelectionAndTheScreenEmptiesIt) {
    FolderMenu none;
    none.open("Tàn cuộc (1)");
    EXPECT_TRUE(none.shown("Tạo thư mục con"));
    EXPECT_TRUE(none.shown("Đổi tên"));
    // Without a selection the entry is left out altogether, rather than offered for 0 games.
    EXPECT_FALSE(none.shown("Đưa 0 ván đã chọn vào đây"));
    FolderMenu s;
    s.state.selected = {"c", "a", "b"};
    s.open("Tàn cuộc (1)");
    const auto move = single_command<Cmd::MoveGamesToFolder>(s.press("Đưa 3 ván đã chọn vào đây"));
    ASSERT_TRUE(move.has_value());
    // The keys come out sorted whatever order they were ticked in. Row 4 is the target because its
    // menu was opened, not because it is the scope shown.
    EXPECT_EQ(move->keys, (GameKeys{"a", "b", "c"}));
    EXPECT_EQ(move->folder, 4u);
    EXPECT_TRUE(s.state.selected.empty());
    FolderMenu sub;
    sub.open("Pháo đầu (2)");
    sub.press("Tạo thư mục con");
    ASSERT_TRUE(sub.state.dialog.has_value());
    const auto* child = std::get_if<D::NewFolder>(&sub.state.dialog->value);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, std::optional<std::uint32_t>(2));
    FolderMenu del;
    del.open("Pháo đầu (2)");
    del.press("Xóa thư mục…");
    ASSERT_TRUE(del.state.dialog.has_value());
    const auto* gone = std::get_if<D::DeleteFolder>(&del.state.dialog->value);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->name, "Pháo đầu");
    // Dialog values take the bare folder name, "Pháo đầu", not the row's label with its count.
    EXPECT_EQ(gone->folder, 2u);
}

TEST(LibrarySidebar, MovePickerLeavesOutTheFolderAndItsParent) {
    const LibraryView v = folder_view();
    const auto names = [&](const FolderRow& f) {
        std::vector<std::string> out;
        for (const FolderRow* r : folder_move_targets(f, v)) out.push_back(indented_folder_name(*r));
        return out;
    };
    // For a top folder only the folder itself drops out, so its own subfolders 2 and 3 remain as
    // targets. Folder 2 also loses its parent 1, where it already lies. Names are indented by two
    // spaces for each level.
    EXPECT_EQ(names(v.folder_rows[0]), (std::vector<std::string>{"  Pháo đầu", "  Thuận pháo", "Tàn cuộc"}));
    EXPECT_EQ(names(v.folder_rows[1]), (std::vector<std::string>{"  Thuận pháo", "Tàn cuộc"}));

    FolderMenu top;
    top.open("Khai cuộc (3)");
    top.press("Chuyển vào");
    top.frame();
    // A top folder is already at the root, so the root isn't offered; the subfolder below gets it.
    EXPECT_FALSE(top.shown("(gốc)"));
    EXPECT_FALSE(top.shown("Khai cuộc"));
    EXPECT_FALSE(top.shown("Lê"));  // smart folders are no targets
    // The label has to include the two spaces of indentation, as the entries are named by
    // indented_folder_name.
    const auto into = single_command<Cmd::MoveFolder>(top.press("  Pháo đầu"));
    ASSERT_TRUE(into.has_value());  // into its own subtree: the library refuses it when it runs
    EXPECT_EQ(into->folder, 1u);
    EXPECT_EQ(into->parent, std::optional<std::uint32_t>(2));

    FolderMenu sub;
    sub.open("Thuận pháo (0)");
    sub.press("Chuyển vào");
    sub.frame();
    EXPECT_FALSE(sub.shown("Khai cuộc"));
    const auto root = single_command<Cmd::MoveFolder>(sub.press("(gốc)"));
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->folder, 3u);
    // Moving to the root is sent as a move without a parent, the counterpart of the missing
    // "(gốc)" for a top folder.
    EXPECT_FALSE(root->parent.has_value());
}

TEST(LibrarySidebar, SmartFolderMenuRenamesAndDeletesWithoutAsking) {
    FolderMenu s;
    s.open("Lê (5)");
    EXPECT_FALSE(s.shown("Chuyển vào"));
    // Deleting a smart folder goes straight to the command with trash_orphans false, and no dialog
    // opens. A regular folder's "Xóa thư mục…" opens the DeleteFolder dialog first.
    const auto del = single_command<Cmd::DeleteFolder>(s.press("Xóa"));
    ASSERT_TRUE(del.has_value());
    EXPECT_EQ(del->folder, 9u);
    EXPECT_FALSE(del->trash_orphans);
    EXPECT_FALSE(s.state.dialog.has_value());
    FolderMenu r;
    r.open("Lê (5)");
    r.press("Đổi tên");
    ASSERT_TRUE(r.state.dialog.has_value());
    const auto* rename = std::get_if<D::RenameFolder>(&r.state.dialog->value);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->name, "Lê");
    EXPECT_EQ(rename->folder, 9u);
}

// The screen's rule on a frame's commands: moving away clears the selection, tagging keeps it.
TEST(LibrarySidebar, TaggingTheSelectionKeepsIt) {
    // Goes through the whole screen, since it is library_screen that decides what happens to the
    // selection after a command; selection_bar alone wouldn't show it.
    NarrowFrames s;
    s.screen();
    s.state.selected = {"a", "b"};
    // The dialog is put in place directly, with its keys and tag filled in, so that the only step
    // left is its confirming button.
    s.state.dialog = D::TagGames{{"a", "b"}, "khai cuộc"};
    const Commands tagged = s.press("Gắn");
    ASSERT_EQ(count_of<Cmd::AddTag>(tagged), 1u);
    EXPECT_EQ(s.state.selected, (Selection{"a", "b"}));
}

// ---- selection bar ----

struct Piece : NarrowFrames {
    // Filled anew in each frame from the selection. The bar gets this sorted copy to put in its
    // commands and the selection itself to empty, so clearing the selection while drawing doesn't
    // touch the keys in use.
    GameKeys keys;
    // A base for tests that draw one piece instead of the screen. Nothing here applies a SetFilter
    // or clears the selection after a command; a test sees exactly what the piece itself did.
    explicit Piece(float width = 760.0f) { f.screen = {width, 900.0f}; }
    void bar() {
        draw = [this](Ui& ui, Commands& out) {
            keys.assign(state.selected.begin(), state.selected.end());
            // The caller decides whether there is a bar: with nothing selected it isn't called,
            // and the last part of the next test finds no "Bỏ chọn".
            if (!keys.empty()) selection_bar(ui, keys, filter.scope, out, state.selected, state.dialog, view);
        };
    }
};

TEST(LibrarySelectionBar, OffersTheActionsOfTheScope) {
    const std::vector<const char*> trash{"Khôi phục", "Xóa hẳn…", "Bỏ chọn"};
    const std::vector<const char*> elsewhere{"Chuyển vào thư mục", "Gắn tag", "Xóa", "Bỏ chọn"};
    struct Case {
        const char* name;
        ListScope scope;
        std::vector<const char*> shown;
        bool take_out;
    } cases[] = {
        {"trash", kTrash, trash, false},
        {"all", kAll, elsewhere, false},
        {"suspected", kSuspected, elsewhere, false},
        {"regular folder, deep", {4, 2}, elsewhere, true},
        {"smart folder", {4, 9}, elsewhere, false},
    };
    // Each case goes through all six labels and compares presence with the table, so an action
    // that shows up in the wrong scope fails as well as one that is missing. The string_view makes
    // find compare the texts and not the addresses of the literals.
    for (const Case& c : cases) {
        Piece s;
        s.bar();
        s.view = folder_view();
        s.filter.scope = c.scope;
        s.state.selected = {"b", "a"};
        s.frame();
        EXPECT_TRUE(s.shown("Đã chọn 2")) << c.name;
        for (const char* l : {"Khôi phục", "Xóa hẳn…", "Chuyển vào thư mục", "Gắn tag", "Xóa", "Bỏ chọn"})
            EXPECT_EQ(s.shown(l), std::find(c.shown.begin(), c.shown.end(), std::string_view(l)) != c.shown.end())
                << c.name << ": " << l;
        // Taking games out needs a regular folder. {4, 2} and {4, 9} have the same kind, so the
        // bar has to look in the view to learn that 9 is a smart folder, which has no such action.
        EXPECT_EQ(s.shown("Gỡ khỏi thư mục"), c.take_out) << c.name;
    }
    Piece none;
    none.bar();
    none.frame();
    EXPECT_FALSE(none.shown("Bỏ chọn"));
}

// In a low window with many folders shown, the sidebar scrolls in its share: the selection bar
// and the first rows stay above the window's bottom (they sat below it, out of reach).
TEST(LibrarySelectionBar, StaysInTheLowWindowUnderALongSidebar) {
    // The sidebar gets the window's height less 244 points, or less 316 when the second argument
    // is true, but no less than 100: 300 - 316 is negative and gives 100.
    EXPECT_FLOAT_EQ(narrow_sidebar_height(1000.0f, true), 1000.0f - 316.0f);
    EXPECT_FLOAT_EQ(narrow_sidebar_height(1000.0f, false), 1000.0f - 244.0f);
    EXPECT_FLOAT_EQ(narrow_sidebar_height(300.0f, true), 100.0f);
    for (const float h : {504.0f, 668.0f}) {  // a 600 and a 760 window less the top band and margins
        SCOPED_TRACE(h);
        NarrowFrames s;
        s.f.screen = {796.0f, h};
        s.screen();
        s.view = folder_view();
        // Twelve more top folders with ids from 10 to 21, clear of those in folder_view(), make
        // the sidebar longer than its share of the window.
        for (std::uint32_t i = 0; i < 12; ++i)
            s.view.folder_rows.push_back(folder(fmt::format("Thư mục {}", i), 10 + i, 0, 0));
        for (int i = 0; i < 20; ++i) s.view.rows.push_back(game(fmt::format("g{}", i), fmt::format("Ván {}", i)));
        s.view.total = 20;
        s.state.folders_visible = true;
        s.state.selected = {"g0"};
        s.frame();
        s.frame();
        const LabelledWidget* bar = s.widget("Bỏ chọn");
        const LabelledWidget* rows = s.widget("library-game-list");
        ASSERT_TRUE(bar && rows);
        EXPECT_LE(bar->rect.max.y, h);
        // It isn't enough for the list to begin inside the window: 80 points below its top edge
        // must still fit.
        EXPECT_LE(rows->rect.min.y + 80.0f, h);
        EXPECT_NE(s.widget("library-folder-sidebar"), nullptr);
    }
}

TEST(LibrarySelectionBar, CommandsCarryTheSortedSelection) {
    Piece s;
    s.bar();
    s.view = folder_view();
    s.filter.scope = {4, 2};
    // Given out of order on purpose; each command and the dialog below have to carry the sorted
    // keys.
    const Selection picked{"c", "a", "b"};
    const GameKeys sorted{"a", "b", "c"};
    s.state.selected = picked;
    const auto trash = single_command<Cmd::TrashGames>(s.press("Xóa"));
    ASSERT_TRUE(trash.has_value());
    EXPECT_EQ(trash->keys, sorted);
    const auto out = single_command<Cmd::RemoveGamesFromFolder>(s.press("Gỡ khỏi thư mục"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->keys, sorted);
    EXPECT_EQ(out->folder, 2u);
    // The bar sends its commands without changing the selection, so the same three games serve the
    // next presses too.
    EXPECT_EQ(s.state.selected, picked);
    const auto move = single_command<Cmd::MoveGamesToFolder>(s.choose("Chuyển vào thư mục", "  Thuận pháo"));
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->keys, sorted);
    EXPECT_EQ(move->folder, 3u);
    s.press("Gắn tag");
    const auto* tag = std::get_if<D::TagGames>(&s.state.dialog->value);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->keys, sorted);
    EXPECT_TRUE(tag->tag.empty());
    // Dropping the selection is done in the state at once and sends nothing.
    EXPECT_TRUE(s.press("Bỏ chọn").empty());
    EXPECT_TRUE(s.state.selected.empty());

    Piece bare;
    bare.bar();
    // A view without folders: the menu still opens and says that there are none.
    bare.state.selected = {"a"};
    bare.press("Chuyển vào thư mục");
    bare.frame();
    EXPECT_TRUE(bare.shown("Chưa có thư mục"));
}

// The trash actions take the selected games of the trash, those ticked on its other pages
// too, never a live game still selected from another list.
TEST(LibrarySelectionBar, TrashActsOnTheSelectedGamesOfTheTrash) {
    Piece s;
    s.bar();
    s.filter.scope = kTrash;
    s.view.rows = {GameRow{.key = "t", .title = "Ván T", .in_trash = true}};
    // trash_keys names each game in the trash, while rows holds only the page shown. "t-page-1" is
    // in the first and not in the second, so the bar has to go by the keys.
    s.view.trash_keys = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"t", "t-page-1"});
    s.state.selected = {"live", "live-2"};
    s.frame();
    EXPECT_TRUE(s.shown("Đã chọn 2"));
    for (const char* label : {"Khôi phục", "Xóa hẳn…"}) {
        EXPECT_TRUE(s.shown(label)) << label;
        // With live games alone selected there is nothing to act on. The buttons stay in view,
        // disabled, and a press must neither send a command nor open the dialog.
        EXPECT_FALSE(s.usable(label)) << label;
        EXPECT_TRUE(s.press(label).empty()) << label;
        EXPECT_FALSE(s.state.dialog.has_value()) << label;
    }
    s.state.selected = {"live", "t-page-1", "t"};
    const GameKeys both{"t", "t-page-1"};
    const auto restore = single_command<Cmd::RestoreGames>(s.press("Khôi phục"));
    // The bar still counts all three selected games, although the command takes just the two that
    // lie in the trash.
    EXPECT_TRUE(s.shown("Đã chọn 3"));
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->keys, both);
    EXPECT_TRUE(s.press("Xóa hẳn…").empty());
    ASSERT_TRUE(s.state.dialog.has_value());
    const auto* purge = std::get_if<D::PurgeGames>(&s.state.dialog->value);
    ASSERT_NE(purge, nullptr);
    EXPECT_EQ(purge->keys, both);
    // The confirmation the dialog host shows names those two and purges them.
    s.draw = [&s](Ui& ui, Commands& out) { library_dialog_host(s.state, ui.ctx(), s.view, out); };
    // From this frame on only the dialog host is drawn, on the state the bar left behind, so what
    // it shows comes from the PurgeGames dialog opened above.
    s.frame();
    EXPECT_TRUE(s.shown("Xóa vĩnh viễn 2 ván. Thao tác này không thể hoàn tác."));
    const auto purged = single_command<Cmd::PurgeGames>(s.press("Xóa vĩnh viễn"));
    ASSERT_TRUE(purged.has_value());
    EXPECT_EQ(purged->keys, both);
}

// ---- rows, list body and pager ----

TEST(LibraryRows, TextsOfARow) {
    // A title of blanks counts as none, and a missing player becomes "?". Further down the blanks
    // around "Ván 1" are trimmed, and the date is added to the players only when there is one.
    GameRow r = game("k", "   ");
    r.red.clear();
    EXPECT_EQ(row_title(r), "(không tên)");
    EXPECT_EQ(players_line(r), "? – Dương Quan Lân");
    r.date = "1999.05.07";
    r.title = "  Ván 1 ";
    EXPECT_EQ(row_title(r), "Ván 1");
    EXPECT_EQ(players_line(r), "? – Dương Quan Lân · 1999.05.07");
    EXPECT_EQ(star_text(3), "★★★☆☆");
    // The first number is the present rating, the second the star clicked. Clicking the third star
    // of three gives 0, any other star gives its own number.
    EXPECT_EQ(star_click_value(3, 3), 0);
    EXPECT_EQ(star_click_value(3, 5), 5);
    // Two moves share a number, so five moves make three groups and the last one holds a single
    // move.
    EXPECT_EQ(preview_moves_text({"a", "b", "c", "d", "e"}), "1. a b   2. c d   3. e");
    EXPECT_EQ(preview_moves_text({}), "(chưa có nước)");
    EXPECT_EQ(result_text(2), "Hòa");
    // A number with no result of its own falls back to the unknown text instead of failing.
    EXPECT_EQ(result_text(9), "Chưa rõ");
    record::RecordMeta meta;
    meta.title = "bỏ qua";
    meta.red = "Đỏ";
    meta.annotator = "Bình";
    meta.result = record::GameResult::Draw;
    const Info info = clone_library_record_row(meta);
    EXPECT_EQ(info.red, "Đỏ");
    EXPECT_EQ(info.annotator, "Bình");
    EXPECT_EQ(info.result, record::GameResult::Draw);
}

// Header, rows and pager in one frame on the same view and filter, without the screen around them.
// The view never changes by itself, so after a command the rows are still those the test put in.
struct Rows : Piece {
    explicit Rows(float width = 760.0f) : Piece(width) {
        draw = [this](Ui& ui, Commands& out) {
            game_list_header(ui, view, filter, state);
            game_list_body(state, ui, view, filter, out);
            list_pager(ui, view, filter);
        };
    }
};

TEST(LibraryRows, StarsRateTheSelectionAndClickingTheCurrentClears) {
    struct Case {
        const char* name;
        Selection selected;
        std::string star;
        GameKeys keys;
        std::uint8_t stars;
    } cases[] = {
        {"selected row rates the selection", {"a", "b"}, "5 sao", {"a", "b"}, 5},
        {"the current rating clears", {"a", "b"}, "3 sao", {"a", "b"}, 0},
        {"an unselected row alone", {"b", "c"}, "1 sao", {"a"}, 1},
    };
    for (const Case& c : cases) {
        Rows s;
        s.view.rows = {game("a", "Ván A", 3)};
        s.state.selected = c.selected;
        const auto set = single_command<Cmd::SetStars>(s.press(c.star));
        ASSERT_TRUE(set.has_value()) << c.name;
        EXPECT_EQ(set->keys, c.keys) << c.name;
        EXPECT_EQ(set->stars, c.stars) << c.name;
    }
    Rows trashed;
    trashed.view.rows = {game("a", "Ván A", 3)};
    trashed.view.rows[0].in_trash = true;
    trashed.frame();
    // A game in the trash can't be rated: its stars are a plain text, and the single star buttons
    // are gone.
    EXPECT_TRUE(trashed.shown("★★★☆☆"));
    EXPECT_FALSE(trashed.shown("3 sao"));
    EXPECT_TRUE(trashed.press("3 sao").empty());
}

TEST(LibraryRows, RowMenuActsOnTheTargets) {
    // Suspected, with a source, with tags and filed in folder 2, so that every menu entry used in
    // the table is offered for this one row.
    GameRow a = game("a", "Ván A");
    a.suspected = a.has_source = true;
    a.tags = {"khai", "cuộc"};
    a.folders = {2};
    struct Case {
        const char* name;
        ListScope scope;
        Selection selected;
        std::string entry;
        Cmd want;
    } cases[] = {
        {"trash takes the selection", kAll, {"a", "b"}, "Đưa vào Thùng rác", Cmd::TrashGames{{"a", "b"}}},
        {"this copy alone", kAll, {"a", "b"}, "Xóa bản này", Cmd::TrashGames{{"a"}}},
        {"keep both, this copy alone", kAll, {"a", "b"}, "Giữ cả hai", Cmd::KeepBothDuplicates{{"a"}}},
        {"copy alone", kAll, {"a", "b"}, "Nhân bản", Cmd::DuplicateGame{"a"}},
        {"source evidence", kAll, {}, "Bằng chứng nguồn", Cmd::InspectGameSource{"a", 0}},
        {"unselected row alone", kAll, {"b", "c"}, "Đưa vào Thùng rác", Cmd::TrashGames{{"a"}}},
        {"out of the shown folder", {4, 2}, {"a", "b"}, "Gỡ khỏi thư mục này",
         Cmd::RemoveGamesFromFolder{{"a", "b"}, 2}},
    };
    for (const Case& c : cases) {
        Rows s;
        s.view.rows = {a};
        s.filter.scope = c.scope;
        s.state.selected = c.selected;
        const Commands got = s.choose("⋯", c.entry);
        ASSERT_EQ(got.size(), 1u) << c.name;
        // Compares the kind of command first, then the game keys it carries.
        EXPECT_EQ(got[0].tag(), c.want.tag()) << c.name;
        const auto keys = [](const Cmd& cmd) {
            return std::visit(
                [](const auto& v) -> GameKeys {
                    // Commands name their games in different ways. The requires checks pick the
                    // member at compile time: a list `keys` is taken as it is, a single `key`
                    // becomes a list of one, and a command with neither gives an empty list.
                    if constexpr (requires { v.keys; }) return v.keys;
                    else if constexpr (requires { v.key; }) return {v.key};
                    else return {};
                },
                cmd.value);
        };
        EXPECT_EQ(keys(got[0]), keys(c.want)) << c.name;
    }
    // "Gỡ tag" takes the targets too; "Gỡ khỏi thư mục này" only where the game is filed.
    Rows tags;
    // "z" isn't on the page and its tags aren't known here, but "a" is selected, so the tag is
    // removed from the whole selection. The menu goes two levels deep: "⋯", then "Gỡ tag", then
    // the tag itself.
    tags.view.rows = {a};
    tags.state.selected = {"a", "z"};
    tags.press("⋯");
    tags.press("Gỡ tag");
    const auto removed = single_command<Cmd::RemoveTag>(tags.press("cuộc"));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->keys, (GameKeys{"a", "z"}));
    EXPECT_EQ(removed->tag, "cuộc");
    // None of these scopes is a folder the game is filed in: its only folder is 2, so even {4, 9}
    // doesn't offer the entry. "Nhân bản" is checked beside it to prove that the menu was open.
    for (ListScope scope : {kAll, ListScope{1, 0}, kSuspected, ListScope{4, 9}}) {
        Rows s;
        s.view.rows = {a};
        s.filter.scope = scope;
        s.press("⋯");
        s.frame();
        EXPECT_TRUE(s.shown("Nhân bản")) << scope.kind;
        EXPECT_FALSE(s.shown("Gỡ khỏi thư mục này")) << scope.kind << "/" << scope.folder;
    }
}

TEST(LibraryRows, TrashedRowsOnlyRestoreOrPurge) {
    Rows s;
    s.view.rows = {game("a", "Ván A")};
    s.view.rows[0].in_trash = true;
    s.view.rows[0].tags = {"x"};
    s.filter.scope = kTrash;
    // "b" lies in the trash on another page; "live" was ticked in another list.
    s.view.trash_keys = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    // The row "a" is ticked, so its menu takes the selection, but cut down to the games in the
    // trash: "b" is kept though it has no row here, "live" is dropped.
    s.state.selected = {"a", "b", "live"};
    s.frame();
    EXPECT_FALSE(s.shown("Sửa"));
    EXPECT_FALSE(s.shown("Mở"));
    s.press("⋯");
    s.frame();
    for (const char* l : {"Nhân bản", "Gắn tag…", "Gỡ tag", "Đưa vào Thùng rác"}) EXPECT_FALSE(s.shown(l)) << l;
    const auto restore = single_command<Cmd::RestoreGames>(s.press("Khôi phục"));
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->keys, (GameKeys{"a", "b"}));
    s.choose("⋯", "Xóa hẳn…");
    ASSERT_TRUE(s.state.dialog.has_value());
    // std::get throws if the dialog is of another type, so this checks the type along with the
    // keys.
    EXPECT_EQ(std::get<D::PurgeGames>(s.state.dialog->value).keys, (GameKeys{"a", "b"}));
    // Unticked, the row takes itself alone.
    s.state.dialog.reset();
    // The dialog from the step before was cleared first, as nothing here closes it; otherwise the
    // checks below could pass on the old one.
    s.state.selected = {"b", "live"};
    s.choose("⋯", "Xóa hẳn…");
    ASSERT_TRUE(s.state.dialog.has_value());
    EXPECT_EQ(std::get<D::PurgeGames>(s.state.dialog->value).keys, (GameKeys{"a"}));
}

TEST(LibraryRows, BelowSixHundredFortyTheActionsTakeASecondLine) {
    for (float width : {600.0f, 760.0f}) {
        Rows s(width);
        s.view.rows = {game("a", "Ván A")};
        s.frame();
        s.frame();
        const LabelledWidget* title = s.widget("Ván A");
        const LabelledWidget* open = s.widget("Mở");
        ASSERT_TRUE(title && open) << width;
        // On a second line the button's top lies more than 20 points under the title's bottom
        // edge. The difference tells a line of its own from a small offset within one line. Both
        // widths must still offer both actions.
        const bool below = open->rect.min.y > title->rect.max.y + 20.0f;
        EXPECT_EQ(below, width == 600.0f) << width;
        EXPECT_TRUE(single_command<Cmd::OpenGame>(s.press("Mở")).has_value());
        EXPECT_TRUE(single_command<Cmd::EditGame>(s.press("Sửa")).has_value());
    }
}

TEST(LibraryRows, EmptyPagesSayWhy) {
    struct Case {
        ListScope scope;
        std::uint64_t count_all;
        const char* text;
    } cases[] = {
        {kAll, 0, "Thư viện trống — bấm Nhập để thêm kỳ phổ"},
        {ListScope{4, 2}, 0, "Thư viện trống — bấm Nhập để thêm kỳ phổ"},
        {kTrash, 0, "Thùng rác trống"},
        {kSuspected, 5, "Không có ván nghi trùng"},
        {kAll, 5, "Không có ván khớp"},
    };
    for (const Case& c : cases) {
        Rows s;
        s.view.count_all = c.count_all;
        s.filter.scope = c.scope;
        s.frame();
        EXPECT_TRUE(s.shown(c.text)) << c.text;
        EXPECT_FALSE(s.shown("Chọn cả trang")) << c.text;
    }
}

// A source inspected from a row's menu shows above a full page of rows, inside the window:
// after the rows it lay below the window's bottom, out of reach.
TEST(LibraryRows, AnInspectedSourceShowsInTheWindowAboveAFullPage) {
    // Needs both a full page of rows and a document too tall for the window. With either one
    // short, the close button could be in reach wherever the panel was drawn.
    NarrowFrames s;
    s.f.screen = {760.0f, 800.0f};  // the window's first height
    s.screen();
    for (int i = 0; i < 50; ++i) s.view.rows.push_back(game(fmt::format("g{}", i), fmt::format("Ván {}", i)));
    s.view.total = s.view.count_all = 50;
    base::JsonObject doc;
    doc["game_id"] = base::Json("g0");
    doc["sha"] = base::Json(std::string(64, 'a'));
    doc["inventory"] = base::Json(base::JsonArray(40, base::Json("mục")));  // a document taller than the window
    s.view.inspector = base::Json(std::move(doc));
    s.frame();
    const LabelledWidget* close = s.widget("Đóng dữ liệu nguồn");
    ASSERT_NE(close, nullptr);
    // The whole button has to be inside the window, not just its top edge; the click that follows
    // then has to send one CloseInspector and nothing more.
    EXPECT_LE(close->rect.max.y, s.f.screen.y);
    EXPECT_TRUE(single_command<Cmd::CloseInspector>(s.click_widget("Đóng dữ liệu nguồn")).has_value());
}

TEST(LibraryRows, PagerStepsWithinThePages) {
    // Pages count from 0 in the view and the filter and from 1 in the text: page 2 of 3 reads
    // "Trang 3 / 3" and has no next page.
    for (std::uint64_t page : {0u, 1u, 2u}) {
        Rows s;
        s.view.total = 120;
        s.view.page = page;
        s.view.page_count = 3;
        s.filter.page = page;
        s.frame();
        EXPECT_TRUE(s.shown(fmt::format("Trang {} / 3", page + 1))) << page;
        EXPECT_EQ(s.usable("◀"), page > 0) << page;
        EXPECT_EQ(s.usable("▶"), page < 2) << page;
        if (page < 2) {
            s.press("▶");
            // The pager sends no command of its own; it writes the new page into the filter it is
            // given.
            EXPECT_EQ(s.filter.page, page + 1);
        }
    }
    Rows none;
    // No pages at all still reads as page 1 of 1, with no step forward.
    none.view.page_count = 0;
    none.frame();
    EXPECT_TRUE(none.shown("Trang 1 / 1"));
    EXPECT_FALSE(none.usable("▶"));
}

TEST(LibraryRows, HeaderSelectsThePageAndEmptiesTheTrashOnlyThere) {
    Rows s;
    s.view.rows = {game("a", "Ván A"), game("b", "Ván B")};
    s.view.total = 2;
    // "other-page" has no row here. Selecting the page must add its rows to what is already ticked
    // and not replace it.
    s.state.selected = {"b", "other-page"};
    s.frame();
    EXPECT_TRUE(s.shown("2 ván"));
    EXPECT_FALSE(s.shown("Dọn sạch Thùng rác"));
    s.press("Chọn cả trang");
    EXPECT_EQ(s.state.selected, (Selection{"a", "b", "other-page"}));
    // The button to empty the trash depends on two things: the trash must be the scope, and
    // count_trash must not be 0. The rows shown don't matter.
    s.filter.scope = kTrash;
    s.frame();
    EXPECT_FALSE(s.shown("Dọn sạch Thùng rác"));  // an empty trash
    s.view.count_trash = 2;
    // A dialog is already waiting, to show that the button replaces it.
    s.state.dialog = D::TagGames{};
    s.press("Dọn sạch Thùng rác");
    EXPECT_TRUE(std::holds_alternative<D::EmptyTrash>(s.state.dialog->value));
}

TEST(LibraryRows, PreviewClosesAndShowsItsMoves) {
    Piece s;
    const GamePreview preview{"a", "Ván A · Hồ – Dương", {"h2e2", "h9g7", "h0g2"}};
    // The lambda refers to the local preview, which outlives the frames drawn here.
    s.draw = [&](Ui& ui, Commands& out) { game_preview_panel(ui, preview, out); };
    s.frame();
    EXPECT_TRUE(s.shown("Ván A · Hồ – Dương"));
    EXPECT_TRUE(s.shown("1. h2e2 h9g7   2. h0g2"));
    EXPECT_TRUE(single_command<Cmd::ClosePreview>(s.press("Đóng")).has_value());
}

// ---- export menu ----

TEST(LibraryExportMenu, FormatsFollowTheSelection) {
    // An index in `enabled` is also the format's number in the command: .pgn stands at 1 and is
    // sent as format 1. With nothing selected no format is open; with two games just .pgn and .cbl
    // are.
    struct Case {
        Selection selected;
        std::array<bool, 4> enabled;  // .tsm .pgn .xqf .cbl
    } cases[] = {
        {{}, {false, false, false, false}},
        {{"a"}, {true, true, true, true}},
        {{"a", "b"}, {false, true, false, true}},
    };
    const char* labels[] = {".tsm", ".pgn", ".xqf", ".cbl"};
    for (const Case& c : cases) {
        NarrowFrames s;
        s.screen();
        s.state.selected = c.selected;
        s.press("Xuất");
        s.frame();
        EXPECT_TRUE(s.shown(fmt::format("Ván đang chọn ({})", c.selected.size())));
        // Exporting the whole store doesn't depend on the selection, so it is usable in each case,
        // also with nothing selected.
        EXPECT_TRUE(s.usable("Kho .tsb…"));
        for (std::uint8_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s.usable(labels[i]), c.enabled[i]) << c.selected.size() << labels[i];
            // The buttons have to agree with export_format_enabled, the rule on its own.
            EXPECT_EQ(export_format_enabled(i, c.selected.size()), c.enabled[i]);
        }
    }
    NarrowFrames s;
    s.screen();
    s.state.selected = {"b", "a"};
    const auto pgn = single_command<Cmd::ExportGames>(s.choose("Xuất", ".pgn"));
    ASSERT_TRUE(pgn.has_value());
    EXPECT_EQ(pgn->keys, (GameKeys{"a", "b"}));
    EXPECT_EQ(pgn->format, 1);
    EXPECT_TRUE(s.choose("Xuất", "Kho .tsb…").empty());
    EXPECT_TRUE(std::holds_alternative<D::ExportStore>(s.state.dialog->value));
}

// ---- opening books ----

app::BookSource book(std::string id, std::string name, books::BookKind kind, std::string order) {
    // The order is a text, like row_count below. The expected positions in the tests are this
    // number plus or minus one.
    app::BookSource b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.family = kind;
    b.order = std::move(order);
    return b;
}

TEST(LibraryBooks, CompactListShowsEachBookAndSendsItsCommands) {
    NarrowFrames empty;
    empty.screen();
    empty.state.book_page_open = true;
    empty.frame();
    EXPECT_TRUE(empty.shown("Chưa nhập book nào."));
    const auto kind = single_command<Cmd::ImportBook>(empty.choose("Nhập theo loại chỉ định", "OBK"));
    ASSERT_TRUE(kind.has_value());
    // A chosen kind is sent along as a number; the automatic import of the toolbar menu leaves it
    // without a value.
    EXPECT_EQ(kind->kind, std::optional<std::uint8_t>(5));

    NarrowFrames s;
    s.screen();
    s.state.book_page_open = true;
    // An unsupported book at order 3 and a supported one at order 4. The first tests what stays
    // possible for a book that can't be switched, the second its switch and its two-way choice.
    app::BookSource obk = book("obk/1", "mo.obk", books::BookKind::Obk, "3");
    obk.row_count = "12345";
    obk.supported = false;
    obk.diagnostics = {"Thiếu bảng bk"};
    app::BookSource intella = book("bin/2", "in.bin", books::BookKind::IntellaBin, "4");
    intella.intella_flipped = true;
    s.view.books = {obk, intella};
    s.frame();
    EXPECT_TRUE(s.shown("OBK · 12345 dòng"));
    EXPECT_TRUE(s.shown("Thiếu bảng bk"));
    EXPECT_FALSE(s.usable("mo.obk"));  // an unsupported book's switch
    EXPECT_TRUE(s.press("mo.obk").empty());
    // Its priority and information still work (the first book's buttons are found first).
    const auto up = single_command<Cmd::UpdateBook>(s.press("Ưu tiên hơn"));
    // The command carries position and switch together, so the one that isn't being changed goes
    // along as it is. From order 3, "Ưu tiên hơn" asks for 2 and "Ưu tiên sau" for 4; the view
    // isn't updated in between, so both count from 3.
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->book, "obk/1");
    EXPECT_EQ(up->position, 2);
    EXPECT_TRUE(up->enabled);
    EXPECT_EQ(single_command<Cmd::UpdateBook>(s.press("Ưu tiên sau"))->position, 4);
    EXPECT_EQ(single_command<Cmd::InspectBook>(s.press("Thông tin"))->book, "obk/1");
    EXPECT_TRUE(s.marked("Flipped"));
    EXPECT_FALSE(s.marked("Primary"));
    // "Flipped" is already the current choice, and pressing it sends the command all the same,
    // with 1; "Primary" is 0.
    const auto again = single_command<Cmd::SetBookFlipped>(s.press("Flipped"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->book, "bin/2");
    EXPECT_EQ(again->choice, 1);
    const auto off = single_command<Cmd::UpdateBook>(s.press("in.bin"));
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->position, 4);
}

TEST(LibraryBooks, ToolbarMenuMovesSwitchesAndInspects) {
    NarrowFrames empty;
    empty.screen();
    empty.press("Book khai cuộc");
    empty.frame();
    EXPECT_TRUE(empty.shown("Nhập book (tự nhận diện)"));
    EXPECT_TRUE(empty.shown("Nhập theo loại chỉ định"));
    const auto automatic = single_command<Cmd::ImportBook>(empty.press("Nhập book (tự nhận diện)"));
    ASSERT_TRUE(automatic.has_value());
    EXPECT_FALSE(automatic->kind.has_value());

    NarrowFrames s;
    s.screen();
    // "Primary" is offered for the IntellaBin book only, so pressing it by label reaches bin/2,
    // although the arrows and the information entry reach the first book.
    s.view.books = {book("dat/1", "a.dat", books::BookKind::Dat, "0"),
                    book("bin/2", "b.bin", books::BookKind::IntellaBin, "1")};
    const auto up = single_command<Cmd::UpdateBook>(s.choose("Book khai cuộc", "↑"));
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->book, "dat/1");
    // The first book has order 0, and moving it up asks for -1: the menu sends the plain
    // difference and doesn't hold it at 0.
    EXPECT_EQ(up->position, -1);
    s.frame();
    EXPECT_TRUE(s.shown("↓"));  // the menu stays open
    EXPECT_EQ(single_command<Cmd::UpdateBook>(s.press("↓"))->position, 1);
    const auto primary = single_command<Cmd::SetBookFlipped>(s.press("Primary"));
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->book, "bin/2");
    EXPECT_EQ(primary->choice, 0);
    EXPECT_FALSE(s.marked("Primary"));  // the menu shows no current choice
    const auto look = single_command<Cmd::InspectBook>(s.press("Xem dữ liệu nguồn"));
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->book, "dat/1");
    // No cursor: the inspection starts without a place to continue from. Unlike the arrows and the
    // choice, this entry closes the menu.
    EXPECT_FALSE(look->cursor.has_value());
    s.frame();
    EXPECT_FALSE(s.shown("↓"));  // closed
}

}  // namespace
}  // namespace velqa::screens
