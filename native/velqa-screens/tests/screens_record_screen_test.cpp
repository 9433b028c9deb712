/*
 * Checks the record screen in two ways: layout and text helpers are called directly with sizes
 * around their breakpoints, and whole screens are driven frame by frame with scripted input. The
 * helpers main_line and layout build the records and layouts the tests compare against.
 * RecordScreen draws the full screen and Sheet the sheet form; both hold the state, the record and
 * the flags that a test changes between frames, and both hand back the actions of the last frame
 * drawn. Opening a dialog or a menu shows in the state instead of among the actions, so several
 * tests check both.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-screens/record/record_screen.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::set_ui_theme;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using record::RecordNode;
using ui::testing::Frames;

// The children are taken by value and moved in, so a ready-made subtree can be handed over without
// a copy. main_line builds its root with id 0 and an empty move.
RecordNode screen_move(std::uint64_t id, std::string uci, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    return n;
}

// A main line of `plies` moves (ids 1..plies), current node `current`.
OpenRecord main_line(std::uint64_t plies, std::uint64_t current = 0) {
    OpenRecord open;
    open.record.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    open.record.root = screen_move(0, "");
    // The pointer stays valid while the line grows because each children vector gets a single
    // push_back: the next move goes into the node just added, not beside it. A second push_back on
    // the same vector could reallocate it and leave the pointer dangling.
    RecordNode* at = &open.record.root;
    for (std::uint64_t i = 1; i <= plies; ++i) {
        at->children.push_back(screen_move(i, "m" + std::to_string(i)));
        at = &at->children.back();
    }
    // The id is not checked against plies. main_line(3, 77) therefore gives a current node that
    // the tree does not hold, a case the counter and the sheet have to survive.
    open.current_node = record::node_id_from_number(current);
    return open;
}

// Keeps the order of the actions and drops their payload, for tests where it matters which action
// came out but not its value.
std::vector<KifuTag> screen_tags_of(const std::vector<KifuAction>& a) {
    std::vector<KifuTag> out;
    for (const auto& x : a) out.push_back(x.kind);
    return out;
}

// The order of the flags differs from the aggregate: here setup comes before play_setup, while the
// initializer takes play_setup first. Swapping them in a call still compiles, since both are bool.
// The top offset is fixed at 0, so tests of that offset build the aggregate themselves.
RecordScreenLayout layout(float w, float h, bool light = false, bool setup = false, bool play_setup = false,
                          std::uint8_t tab = 0) {
    return record_screen_layout({Rect{{0, 0}, {w, h}}, light, true, 0, play_setup, setup, tab});
}

// ---- layout arithmetic ----

TEST(ScreensRecordScreen, LeftInsetAndCompactHeader) {
    // Each breakpoint is tested by the last width below it and the first width on it: 699 and 700,
    // then 1279 and 1280. The dark rows show that the inset belongs to the light theme alone.
    struct Case {
        float width;
        bool light;
        float inset;
    };
    const Case cases[] = {{699, true, 0},  {700, true, 196}, {1279, true, 196}, {1280, true, 232},
                          {699, false, 0}, {700, false, 0},  {1280, false, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(record_left_inset(c.width, c.light, true), c.inset) << c.width;
    // With the third argument false even a wide light window gets no inset.
    EXPECT_FLOAT_EQ(record_left_inset(1280, true, false), 0);
    // jade-dark: the top offset moves everything down; liquid-light ignores it.
    const RecordScreenLayout dark = record_screen_layout({Rect{{0, 0}, {1600, 900}}, false, true, 72, false, false, 0});
    EXPECT_FLOAT_EQ(dark.top, 72);
    EXPECT_FLOAT_EQ(record_screen_layout({Rect{{0, 0}, {1600, 900}}, true, true, 72, false, false, 0}).top, 0);
    // The compact header: max x - L < 1000, never with play_setup.
    EXPECT_TRUE(layout(999, 900).compact_header);
    // The limit itself already counts as roomy: 999 is compact, 1000 is not. The compact header is
    // 120 high and puts its buttons at 68, below the 20 they have in the single-row form.
    EXPECT_FALSE(layout(1000, 900).compact_header);
    EXPECT_FLOAT_EQ(layout(999, 900).header_height, 120);
    EXPECT_FLOAT_EQ(layout(999, 900).buttons_y, 68);
    EXPECT_FLOAT_EQ(layout(1000, 900).buttons_y, 20);
    EXPECT_FALSE(layout(999, 900, false, false, true).compact_header);
    EXPECT_TRUE(layout(1195, 900, true).compact_header);  // 1195 - 196 = 999
}

TEST(ScreensRecordScreen, WideAndNarrowPanels) {
    // Jade-dark: W = width - 28.
    const RecordScreenLayout narrow = layout(1467, 1000);
    // 1467 - 28 = 1439 falls one short of the 1440 that the wide form needs. The tree and the
    // information then share one place, and the tab index picks which of them gets a rectangle.
    EXPECT_FALSE(narrow.wide);
    ASSERT_TRUE(narrow.tab_row && narrow.tree_panel);
    EXPECT_FALSE(narrow.info_panel);
    EXPECT_FLOAT_EQ(narrow.tab_row->width(), 320);
    EXPECT_FLOAT_EQ(narrow.tab_row->height(), 42);
    // The panel starts 48 below y0, which is the tab row's height of 42 plus 6.
    EXPECT_FLOAT_EQ(narrow.tree_panel->min.y, narrow.y0 + 48);
    const RecordScreenLayout info = layout(1467, 1000, false, false, false, 1);
    ASSERT_TRUE(info.info_panel);
    EXPECT_FALSE(info.tree_panel);
    EXPECT_FLOAT_EQ(info.info_panel->min.y, info.y0 + 48);

    const RecordScreenLayout wide = layout(1468, 1000);
    EXPECT_TRUE(wide.wide);
    ASSERT_TRUE(wide.tree_panel && wide.info_panel);
    EXPECT_FALSE(wide.tab_row);
    const float W = 1440;
    // At W = 1440 neither clamp is reached: 0.26 x 1440 = 374.4 and 0.27 x 1440 = 388.8. Both
    // panels are laid out from the right edge inwards with gaps of 14, and the board gets what is
    // left.
    EXPECT_FLOAT_EQ(wide.info_panel->width(), std::clamp(0.26f * W, 300.0f, 400.0f));
    EXPECT_FLOAT_EQ(wide.tree_panel->width(), std::clamp(0.27f * W, 280.0f, 400.0f));
    EXPECT_FLOAT_EQ(wide.info_panel->max.x, wide.x1);
    EXPECT_FLOAT_EQ(wide.tree_panel->max.x, wide.info_panel->min.x - 14);
    EXPECT_FLOAT_EQ(wide.board_right, wide.tree_panel->min.x - 14);
    EXPECT_FLOAT_EQ(wide.tree_panel->max.y, wide.y1);
}

TEST(ScreensRecordScreen, SetupPanelKeepsA28PointMargin) {
    // Set-up replaces the tree, the information and the tab row by one panel. 0.24 x 1572 = 377.28
    // is above the upper limit, so the panel is 340 wide, runs from 1232 to 1572 and leaves the
    // board's right edge at 1218.
    const RecordScreenLayout l = layout(1600, 900, false, true);
    ASSERT_TRUE(l.setup_panel);
    EXPECT_FALSE(l.tree_panel || l.info_panel || l.tab_row);
    EXPECT_FLOAT_EQ(l.setup_panel->max.x, 1600 - 28);
    EXPECT_FLOAT_EQ(l.setup_panel->width(), std::clamp(0.24f * (1600 - 28), 280.0f, 340.0f));
    EXPECT_FLOAT_EQ(l.board_right, l.setup_panel->min.x - 14);
}

TEST(ScreensRecordScreen, NavigationHeightBoundaries) {
    // Narrow layout at width >= 828: PW = 320, so BW = width - 28 - 334; compact header below 1000.
    struct Case {
        // bw and nh are the expected board width and navigation height. The rows change one
        // dimension by a single point, so a failing row tells which limit moved.
        float width, height;
        float bw, nh;
        RecordNavKind kind;
    };
    const Case cases[] = {
        {922, 1000, 560, 112, RecordNavKind::Wide},
        {921, 1000, 559, 138, RecordNavKind::Narrow},
        // y1 - y0 = height - 134 against BW x 1.1 + 140 = 756 at BW 560.
        {922, 890, 560, 112, RecordNavKind::Wide},
        {922, 889, 560, 56, RecordNavKind::Compact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.width) + "x" + ::testing::PrintToString(c.height));
        const RecordScreenLayout l = layout(c.width, c.height);
        // The first pair tests the width: 922 - 28 - 334 = 560 still gets the wide row, 559 the
        // taller narrow one. The second pair tests the height: 890 - 134 = 756 just meets the
        // limit, 889 gives 755 and falls back to the compact row of 56.
        EXPECT_FLOAT_EQ(l.board_width, c.bw);
        EXPECT_FLOAT_EQ(l.nav_height, c.nh);
        EXPECT_EQ(l.nav, c.kind);
        // The navigation hangs from the bottom edge y1, so a taller row moves its top up and
        // shortens the board, which ends 8 above it.
        EXPECT_FLOAT_EQ(l.nav_top, l.y1 - c.nh);
        EXPECT_FLOAT_EQ(l.board.max.y, l.nav_top - 8);
    }
}

TEST(ScreensRecordScreen, BoardViewportFractions) {
    // The viewport is given as fractions of the whole screen, not of the content area. The left
    // edge at 14 points becomes 14 / 1600 = 0.00875; in the light theme the inset of 232 is added
    // before dividing, which gives 246 / 1600.
    const RecordScreenLayout l = layout(1600, 1000);
    EXPECT_FLOAT_EQ(l.viewport.min.x, 14.0f / 1600);
    EXPECT_FLOAT_EQ(l.viewport.min.y, 80.0f / 1000);
    EXPECT_FLOAT_EQ(l.viewport.width(), l.board_width / 1600);
    EXPECT_FLOAT_EQ(l.viewport.height(), (l.nav_top - 8 - 80) / 1000);
    const RecordScreenLayout light = layout(1600, 1000, true);
    EXPECT_FLOAT_EQ(light.viewport.min.x, (232.0f + 14) / 1600);
}

TEST(ScreensRecordScreen, HeaderSlotsAndExportMenu) {
    // The slots are laid out leftwards from the right edge passed in: 140 + 12 + 204 + 12 + 156 =
    // 524. A change to one width has to show up in that sum, or the last slot no longer ends at
    // 1586.
    const auto slots = record_header_slots(1586, 20);
    EXPECT_FLOAT_EQ(slots[0].min.x, 1586 - 524);
    EXPECT_FLOAT_EQ(slots[0].width(), 140);
    EXPECT_FLOAT_EQ(slots[1].min.x, slots[0].max.x + 12);
    EXPECT_FLOAT_EQ(slots[1].width(), 204);
    EXPECT_FLOAT_EQ(slots[2].min.x, slots[1].max.x + 12);
    EXPECT_FLOAT_EQ(slots[2].max.x, 1586);
    for (const Rect& s : slots) EXPECT_FLOAT_EQ(s.height(), 44);
    const Rect card = record_export_menu_card(slots[2]);
    EXPECT_FLOAT_EQ(card.min.y, slots[2].max.y + 6);
    EXPECT_FLOAT_EQ(card.max.y, slots[2].max.y + 202);
    EXPECT_FLOAT_EQ(card.width(), 156);
    // The rows are 46 apart and 42 high, which leaves 4 between them. The last one starts 12 + 3 x
    // 46 = 150 below the button and ends at 192, inside the card that ends at 202.
    for (std::size_t i = 0; i < 4; ++i) {
        const Rect row = record_export_menu_row(slots[2], i);
        EXPECT_FLOAT_EQ(row.min.x, slots[2].min.x + 8);
        EXPECT_FLOAT_EQ(row.min.y, slots[2].max.y + 12 + 46 * float(i));
        EXPECT_FLOAT_EQ(row.width(), 140);
        EXPECT_FLOAT_EQ(row.height(), 42);
        EXPECT_LE(row.max.y, card.max.y);
    }
}

TEST(ScreensRecordScreen, NavigationPlacements) {
    const RecordScreenLayout wl = layout(1600, 1100);
    ASSERT_EQ(wl.nav, RecordNavKind::Wide);
    const RecordNavPlacement wide = record_nav_placement(wl);
    // Here the upper limit decides. Both side panels are at their maximum of 400, the board is 744
    // wide, and (744 - 160) / 4 - 8 = 138 is cut to 130. The buttons form two pairs at the outer
    // edges, with the counter centred in the gap between them.
    const float bw = std::clamp((wl.board_width - 160) / 4 - 8, 80.0f, 130.0f);
    EXPECT_FLOAT_EQ(wide.buttons[0].width(), bw);
    EXPECT_FLOAT_EQ(wide.buttons[3].max.x, wl.board_right);
    EXPECT_FLOAT_EQ(wide.counter.x, (wide.buttons[1].max.x + wide.buttons[2].min.x) / 2);
    ASSERT_TRUE(wide.hint);
    EXPECT_FLOAT_EQ(wide.hint->min.y, wl.nav_top + 64);
    const RecordNavPlacement narrow = record_nav_placement(layout(921, 1000));
    // In the narrow form the buttons start 30 below the top of the navigation and the hint at 92,
    // against 64 for the hint in the wide form.
    EXPECT_FLOAT_EQ(narrow.buttons[0].min.y, layout(921, 1000).nav_top + 30);
    EXPECT_FLOAT_EQ(narrow.hint->min.y, layout(921, 1000).nav_top + 92);
    const RecordNavPlacement compact = record_nav_placement(layout(922, 889));
    // The compact form has no hint rectangle, so callers must test the optional before reading it.
    EXPECT_FALSE(compact.hint);
    EXPECT_FLOAT_EQ(compact.buttons[1].min.x, layout(922, 889).x0 + 52);
}

TEST(ScreensRecordScreen, CounterAndHint) {
    // The total counts the moves of the line, while a current node outside the tree gives 0 / 0
    // and not 0 / 3. That makes a missing node look the same as a record without moves.
    EXPECT_EQ(record_move_counter(main_line(12)), "Nước 0 / 12");
    EXPECT_EQ(record_move_counter(main_line(0)), "Nước 0 / 0");
    EXPECT_EQ(record_move_counter(main_line(12, 5)), "Nước 5 / 12");
    EXPECT_EQ(record_move_counter(main_line(3, 77)), "Nước 0 / 0");  // not in the tree
    // The order of precedence is status text, set-up, editing, viewing. The bool in the pair marks
    // a status text, and here the status wins although both flags are set.
    EXPECT_EQ(record_hint_text(std::string("Đã lưu"), true, true), (std::pair<std::string_view, bool>{"Đã lưu", true}));
    EXPECT_EQ(record_hint_text(std::nullopt, true, true).first,
              "Kéo quân từ khay vào bàn · thả ra ngoài để bỏ lại vào khay");
    EXPECT_EQ(record_hint_text(std::nullopt, false, true).first, "Đi quân trên bàn để thêm nước hoặc tạo nhánh");
    EXPECT_EQ(record_hint_text(std::nullopt, false, false).first, "Dùng ← → hoặc các nút để xem từng nước");
}

// ---- scripted frames of the whole screen ----

struct RecordScreen {
    // The theme is global to the process. This member is initialised before the constructor body
    // switches to theme 0, so the destructor can put the earlier theme back for the tests that
    // follow.
    std::uint8_t saved_theme = ui_theme();
    Frames f;
    KifuScreenState state;
    // The current node is move 3 of 12, so there are moves both before and after it.
    OpenRecord open = main_line(12, 3);
    bool editing = true, dirty = false;
    std::optional<std::string> status;

    RecordScreen() {
        f.screen = {1600, 1000};
        set_ui_theme(0);
    }
    ~RecordScreen() { set_ui_theme(saved_theme); }
    // The lambda passes the members by reference, so the screen may change state, and a test's
    // changes to editing, dirty or status take effect in the next frame. The returned actions are
    // those of this one frame.
    std::vector<KifuAction> frame(std::vector<InputEvent> events = {}) {
        std::vector<KifuAction> out;
        f.frame([&](Ui& ui) { out = record_screen(state, ui, open, editing, dirty, status); }, std::move(events));
        return out;
    }
    // Two frames without input come first, so that the widgets are laid out before an event
    // addresses one by its label or position. Actions raised in those two frames are dropped.
    std::vector<KifuAction> settled(std::vector<InputEvent> events = {}) {
        frame();
        frame();
        return frame(std::move(events));
    }
};

InputEvent key(Key k, bool down = true) { return InputEvent::key_event(k, down); }

TEST(ScreensRecordScreen, ArrowKeys) {
    RecordScreen s;
    // Both keys go down in one frame, and the actions come out in the order of the events. Nothing
    // in the test moves the record on, so the screen only reports what was asked for.
    EXPECT_EQ(s.settled({key(Key::Left), key(Key::Right)}),
              (std::vector<KifuAction>{kifu_of(KifuTag::Prev), kifu_next(0)}));
    // Releases raise nothing themselves, but they are needed here: without them the next press of
    // Right would count as a repeat of a held key.
    EXPECT_EQ(s.frame({key(Key::Left, false), key(Key::Right, false)}), std::vector<KifuAction>{});
    // A held key: its repeats give one action a frame.
    EXPECT_EQ(screen_tags_of(s.frame({key(Key::Right)})), std::vector<KifuTag>{KifuTag::Next});
    EXPECT_EQ(screen_tags_of(s.frame({key(Key::Right), key(Key::Right), key(Key::Right)})),
              std::vector<KifuTag>{KifuTag::Next});
    EXPECT_TRUE(s.frame().empty());  // held without repeats: nothing
    // A press released before the frame still counts once.
    EXPECT_EQ(screen_tags_of(s.frame({key(Key::Right, false), key(Key::End), key(Key::End, false)})),
              std::vector<KifuTag>{KifuTag::Last});
    EXPECT_EQ(screen_tags_of(s.frame({key(Key::Home)})), std::vector<KifuTag>{KifuTag::First});
}

TEST(ScreensRecordScreen, KeysIgnoredBehindConfirmationsAndInSetUp) {
    // set changes the fresh state before the first frame; ignored says whether Left must then stay
    // without effect. The last row is the exception: the confirmation for a new set-up does not
    // block the keys.
    struct Case {
        const char* name;
        std::function<void(KifuScreenState&)> set;
        bool ignored;
    };
    const std::vector<Case> cases = {
        {"delete branch", [](KifuScreenState& k) { k.confirm_delete_branch = true; }, true},
        {"leave", [](KifuScreenState& k) { k.confirm_leave = true; }, true},
        {"set-up", [](KifuScreenState& k) { k.setup = KifuSetupView{}; }, true},
        {"new set-up", [](KifuScreenState& k) { k.confirm_new_setup = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case keeps flags and held keys of one case out of the next.
        RecordScreen s;
        c.set(s.state);
        const auto got = s.settled({key(Key::Left)});
        EXPECT_EQ(got.empty(), c.ignored) << got.size();
    }
}

TEST(ScreensRecordScreen, KeysIgnoredWhileAFieldHasFocus) {
    RecordScreen s;
    s.settled();
    const LabelledWidget* field = nullptr;
    // The role is compared too, because a caption with the same text would otherwise match and a
    // click on it would not focus the field.
    for (const LabelledWidget& w : s.f.ctx.last_widgets())
        if (w.label == "Tên ván" && w.role == WidgetRole::TextInput) field = &w;
    ASSERT_NE(field, nullptr);
    // The centre is copied out now, since field points into the widget list of the last frame and
    // more frames follow.
    const Vec2 c = field->rect.center();
    // Move, press and release at one point in a single frame make a click. The two idle frames
    // after it let the focus settle before the key is sent.
    s.frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
             InputEvent::pointer_button(c, PointerButton::Primary, false)});
    s.frame();
    s.frame();
    EXPECT_TRUE(s.frame({key(Key::Left)}).empty());
}

TEST(ScreensRecordScreen, LibraryButtonAndSave) {
    RecordScreen s;
    EXPECT_EQ(screen_tags_of(s.settled({InputEvent::activate("Thư viện")})), std::vector<KifuTag>{KifuTag::Back});
    s.dirty = true;
    // With unsaved changes the same button raises no action and only sets the confirmation flag;
    // leaving is then up to the dialog.
    EXPECT_TRUE(s.settled({InputEvent::activate("Thư viện")}).empty());
    EXPECT_TRUE(s.state.confirm_leave);
    s.state.confirm_leave = false;
    s.state.comment_edit = "c";
    s.state.title_edit = "t";
    s.state.tags_edit = "x,y";
    // Saving first sends the pending edits and puts Save last, so whoever applies the actions in
    // order saves the edited record. The tag text is split at the comma, \"x,y\" giving two tags.
    EXPECT_EQ(s.settled({InputEvent::activate("Lưu vào thư viện")}),
              (std::vector<KifuAction>{kifu_text(KifuTag::Annotate, "c"), kifu_text(KifuTag::Title, "t"),
                                       kifu_tags({"x", "y"}), kifu_of(KifuTag::Save)}));
    // The information dialog applied in the same frame: its Info comes before Save.
    s.state.info_dialog = Info{"R"};
    // The events come in the opposite order, Save before the dialog's button, yet Info is placed
    // ahead of Save. The other edits appear again, which shows that the earlier save did not clear
    // them from the state.
    EXPECT_EQ(screen_tags_of(s.settled({InputEvent::activate("Lưu vào thư viện"), InputEvent::activate("Áp dụng")})),
              (std::vector<KifuTag>{KifuTag::Annotate, KifuTag::Title, KifuTag::Tags, KifuTag::Info, KifuTag::Save}));
}

// Composed from the navigation the screen goes back to the menu: the back button says so, the
// sheet's too, and it still raises Back.
TEST(ScreensRecordScreen, BackButtonNamesTheMenuWhenNotOverTheLibrary) {
    RecordScreen s;
    s.state.back_to_library = false;
    s.settled();
    EXPECT_EQ(s.f.ctx.find_widget("Thư viện"), nullptr);
    // The first slot is computed with the same layout as the screen, so the search below can
    // demand a button that lies at this spot and not merely one with the same label.
    const Rect slot = record_header_slots(layout(1600, 1000).x1, layout(1600, 1000).buttons_y)[0];
    const LabelledWidget* back = nullptr;
    for (const LabelledWidget& w : s.f.ctx.last_widgets())
        if (w.label == "Trang chủ" && w.role == WidgetRole::Button && w.rect.contains(slot.center())) back = &w;
    ASSERT_NE(back, nullptr);
    const Vec2 c = slot.center();
    // Press and release are split over two frames; Back is expected from the frame with the
    // release.
    s.frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
    EXPECT_EQ(screen_tags_of(s.frame({InputEvent::pointer_button(c, PointerButton::Primary, false)})),
              std::vector<KifuTag>{KifuTag::Back});
    // The sheet gets its own frame driver and is drawn through record_screen_body directly, but
    // shares the state and with it back_to_library.
    Frames sheet;
    sheet.frame([&](Ui& ui) {
        std::vector<KifuAction> out;
        record_screen_body(ui, s.state, s.open, true, false, std::nullopt, out);
    });
    EXPECT_NE(sheet.ctx.find_widget("← Trang chủ"), nullptr);
    EXPECT_EQ(sheet.ctx.find_widget("← Thư viện"), nullptr);
}

TEST(ScreensRecordScreen, ModesAndCounter) {
    RecordScreen s;
    s.open = main_line(12);
    // Viewing mode changes the title and takes the save button away; the counter stays.
    s.editing = false;
    s.settled();
    EXPECT_NE(s.f.ctx.find_widget("Nước 0 / 12"), nullptr);
    EXPECT_NE(s.f.ctx.find_widget("Xem kỳ phổ"), nullptr);
    EXPECT_EQ(s.f.ctx.find_widget("Lưu vào thư viện"), nullptr);
    s.open = main_line(0);
    s.settled();
    EXPECT_NE(s.f.ctx.find_widget("Nước 0 / 0"), nullptr);
    // play_setup: no back, save or export button.
    s.state.play_setup = true;
    s.state.setup = KifuSetupView{};
    s.settled();
    EXPECT_NE(s.f.ctx.find_widget("Xếp thế để chơi"), nullptr);
    for (const char* hidden : {"Thư viện", "Lưu vào thư viện", "Xuất kỳ phổ", "Nước 0 / 0"})
        EXPECT_EQ(s.f.ctx.find_widget(hidden), nullptr) << hidden;
    // The status text replaces the set-up hint (a screen tall enough for the hint line).
    s.f.screen = {1100, 1100};
    s.status = "Không dán được FEN: x";
    s.settled();
    EXPECT_NE(s.f.ctx.find_widget("Không dán được FEN: x"), nullptr);
}

// Without a hint line (compact navigation, most window sizes) the status text still shows:
// under the counter, between the two pairs of buttons, in both themes.
TEST(ScreensRecordScreen, CompactNavigationStillShowsTheStatusText) {
    // The loop sets the theme after the screen is built, because the constructor of RecordScreen
    // switches to theme 0. The light flag given to layout has to follow the theme, or the expected
    // button positions would lack the inset.
    for (const std::uint8_t theme : {std::uint8_t(0), std::uint8_t(1)}) {
        RecordScreen s;
        set_ui_theme(theme);
        s.f.screen = {1280, 800};
        const RecordScreenLayout lay = layout(1280, 800, theme != 0);
        ASSERT_EQ(lay.nav, RecordNavKind::Compact);
        s.settled();
        // The text must be absent first; otherwise finding it later would not prove that it came
        // from status.
        EXPECT_EQ(s.f.ctx.find_widget("Có thay đổi chưa lưu"), nullptr);
        s.status = "Có thay đổi chưa lưu";
        s.settled();
        const LabelledWidget* shown = s.f.ctx.find_widget("Có thay đổi chưa lưu");
        ASSERT_NE(shown, nullptr) << "theme " << int(theme) << ": the status text is not shown";
        const LabelledWidget* counter = s.f.ctx.find_widget("Nước 3 / 12");
        ASSERT_NE(counter, nullptr);
        const RecordNavPlacement nav = record_nav_placement(lay);
        // The text has to fit between the second and the third button and in the band from 36 to
        // 56 below the top of the navigation. 56 is the full height of the compact row.
        EXPECT_GT(shown->rect.min.x, nav.buttons[1].max.x);
        EXPECT_LT(shown->rect.max.x, nav.buttons[2].min.x);
        EXPECT_GE(shown->rect.min.y, lay.nav_top + 36.0f) << "over the counter";
        EXPECT_LE(shown->rect.max.y, lay.nav_top + 56.0f) << "below the navigation row";
    }
}

TEST(ScreensRecordScreen, ExportMenu) {
    RecordScreen s;
    // Opening the menu is a matter of the state alone. Choosing a row raises the export action and
    // closes the menu again.
    EXPECT_TRUE(s.settled({InputEvent::activate("Xuất kỳ phổ")}).empty());
    EXPECT_TRUE(s.state.export_menu_open);
    EXPECT_EQ(s.settled({InputEvent::activate(".xqf")}), std::vector<KifuAction>{kifu_exported(ExportFormat::Xqf)});
    EXPECT_FALSE(s.state.export_menu_open);
}

TEST(ScreensRecordScreen, PublishesTheBoardViewport) {
    RecordScreen s;
    // A leftover video rectangle is planted to show that the screen clears it. The board's
    // viewport is compared exactly, so the screen has to use the same layout as the helper with
    // the same arguments.
    s.state.video_rect = Rect{{1, 1}, {2, 2}};
    s.settled();
    EXPECT_FALSE(s.state.video_rect);
    ASSERT_TRUE(s.state.board_viewport);
    EXPECT_EQ(*s.state.board_viewport, layout(1600, 1000).viewport);
}

// ---- the sheet form ----

struct Sheet {
    Frames f;
    KifuScreenState state;
    // The current node is the first of two moves, so root.children[0] is the node whose comment
    // the sheet shows.
    OpenRecord open = main_line(2, 1);
    bool editing = false, dirty = false;
    std::optional<std::string> status;
    Sheet() { f.screen = {420, 1200}; }
    std::vector<KifuAction> settled(std::vector<InputEvent> events = {}) {
        std::vector<KifuAction> out;
        auto draw = [&](Ui& ui) {
            // The sheet writes its actions into a vector that outlives the single frame. Clearing
            // it at each draw leaves just the actions of the last one, the frame that received the
            // events.
            out.clear();
            record_screen_body(ui, state, open, editing, dirty, status, out);
        };
        f.frame(draw);
        f.frame(draw);
        f.frame(draw, std::move(events));
        return out;
    }
    bool shown(std::string_view label) const { return f.ctx.find_widget(label) != nullptr; }
};

TEST(ScreensRecordScreen, SheetRootOnlyAndTwoNodeLine) {
    Sheet s;
    s.open = main_line(0);
    s.settled();
    // A slider needs at least two positions. The root alone is one position, so the slider is
    // hidden; a single move makes it appear with the counter at 0 / 1.
    EXPECT_FALSE(s.shown("kifu-line"));
    EXPECT_TRUE(s.shown("Nước 0 / 0"));
    EXPECT_FALSE(s.shown("Biến:"));
    s.open = main_line(1);
    s.settled();
    EXPECT_TRUE(s.shown("kifu-line"));
    EXPECT_TRUE(s.shown("Nước 0 / 1"));
    // A current node that is not in the tree: no slider, 0 of 0, no comment line.
    s.open = main_line(3, 40);
    s.settled();
    EXPECT_FALSE(s.shown("kifu-line"));
    EXPECT_TRUE(s.shown("Nước 0 / 0"));
    EXPECT_FALSE(s.shown("Nút này chưa có chú thích."));
}

TEST(ScreensRecordScreen, SheetModeSwitch) {
    Sheet s;
    s.editing = true;
    // Choosing the mode that is already on raises nothing. Choosing the other one only asks for
    // the change through SetEdit; the test flips editing itself, as the caller would.
    EXPECT_TRUE(s.settled({InputEvent::activate("Soạn")}).empty());
    EXPECT_EQ(s.settled({InputEvent::activate("Xem")}), std::vector<KifuAction>{kifu_flag(KifuTag::SetEdit, false)});
    s.editing = false;
    EXPECT_EQ(s.settled({InputEvent::activate("Soạn")}), std::vector<KifuAction>{kifu_flag(KifuTag::SetEdit, true)});
    EXPECT_EQ(screen_tags_of(s.settled({InputEvent::activate("← Thư viện")})), std::vector<KifuTag>{KifuTag::Back});
}

TEST(ScreensRecordScreen, SheetCommentsPracticeAndStatus) {
    Sheet s;
    s.state.practice_available = true;
    s.status = "trạng thái";
    s.settled();
    EXPECT_TRUE(s.shown("Nút này chưa có chú thích."));
    EXPECT_TRUE(s.shown("Tự luyện từ đây"));
    EXPECT_FALSE(s.shown("trạng thái"));  // the status text is shown only in edit mode
    // Without player names the line keeps its dash and separator, and the result part gives the
    // text for an unknown result.
    EXPECT_TRUE(s.shown(" –  · Chưa rõ"));
    s.editing = true;
    s.settled();
    EXPECT_FALSE(s.shown("Nút này chưa có chú thích."));
    EXPECT_FALSE(s.shown("Tự luyện từ đây"));
    EXPECT_TRUE(s.shown("trạng thái"));
    // A white-space source comment shows no "Nguyên văn" section.
    s.editing = false;
    RecordNode& n = s.open.record.root.children[0];
    n.comment_external = "ngoài";
    n.extra.insert_or_assign("i18n.src.comment", base::Json(" \u3000 "));
    s.settled();
    EXPECT_TRUE(s.shown("ngoài"));
    EXPECT_FALSE(s.shown("Nguyên văn"));
}

TEST(ScreensRecordScreen, SheetEditButtonsOpenTheDialogs) {
    Sheet s;
    s.editing = true;
    s.open.record.meta.red = "Đỏ";
    EXPECT_TRUE(s.settled({InputEvent::activate("Thông tin kỳ phổ")}).empty());
    ASSERT_TRUE(s.state.info_dialog);
    // The dialog starts from the values in the record. It holds them in the state, so opening it
    // raises no action and the record is left as it was.
    EXPECT_EQ(s.state.info_dialog->red, "Đỏ");
    s.settled({InputEvent::activate("Vị trí đầu…")});
    EXPECT_EQ(s.state.start_fen_dialog, s.open.record.start_fen);
}

}  // namespace
}  // namespace velqa::screens
