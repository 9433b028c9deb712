// The collection view drawn headless, clicked by label: header actions, the contents panel
// and its overlay, and the board placement it reports.
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/shelf/shelf_collection.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::Rect;
using ui::set_ui_theme;
using ui::Ui;
using ui::ui_theme;

namespace {

using shelf_testing::ShelfFixture;

// Draws the collection screen over a committed library, one call of frame() at a time. The theme
// is global, so saved_theme is read as the first member, before the constructor's body sets its
// own.
struct View {
    std::uint8_t saved_theme = ui_theme();
    ShelfFixture fx;
    ui::testing::Frames f;
    ShelfLibrary lib = fx.context();
    ShelfState s;
    std::uint32_t set = 0;
    std::vector<ShelfCommand> commands;
    explicit View(std::vector<std::string> tags = {"Của tôi"}, int games = 3) {
        set_ui_theme(1);
        set = fx.collection(0, "Pháo đầu");
        for (int i = 0; i < games; ++i)
            fx.game({.n = i, .folders = {set}, .title = fmt::format("Thế {}", i + 1), .tags = tags});
        fx.commit();
        shelf_open_collection(s, lib, 0, set, false, 0, false);
        f.screen = {1280.0f, 800.0f};
    }
    // Runs also when an ASSERT leaves a test early, so the next test finds the theme it expects.
    ~View() { set_ui_theme(saved_theme); }
    void frame(std::vector<InputEvent> events = {}) {
        // Set anew for each frame because tests change f.screen after construction, and the
        // reported board placement is measured against this rectangle.
        s.screen_rect = {0.0f, 0.0f, f.screen.x, f.screen.y};
        f.frame(
            [&](Ui& ui) {
                shelf_collection_screen(s, ui, lib, Rect{{0, 0}, f.screen}, true, commands, f.time);
            },
            std::move(events));
    }
    // Looks the label up among the widgets the context knows, so a row scrolled out of view counts
    // as not shown.
    bool shown(std::string_view label) const { return f.ctx.find_widget(label) != nullptr; }
};

TEST(ShelfCollectionView, HeaderActionsByLabel) {
    View v;
    v.frame();
    ASSERT_TRUE(v.shown("Phân tích"));  // the user's own game with moves
    v.s.reading->bookmarks = {"khác"};
    v.frame({InputEvent::activate("Đánh dấu bài")});
    EXPECT_EQ(v.s.reading->bookmarks.front(), v.s.game_key);
    // The toggle changes the button's label, so a frame without input draws the new one before the
    // next click looks for it.
    v.frame();
    v.frame({InputEvent::activate("Bỏ đánh dấu")});
    EXPECT_EQ(v.s.reading->bookmarks, std::vector<std::string>{"khác"});
    v.frame({InputEvent::activate("Phân tích")});
    // The click leaves a request on the state for the caller to act on.
    EXPECT_TRUE(v.s.review_requested);
    // "Thêm" replaces a pending notice with the collection's actions.
    v.s.dialog = shelf_notice("Đã xuất tập");
    v.frame({InputEvent::activate("Thêm")});
    ASSERT_TRUE(v.s.dialog.has_value());
    EXPECT_EQ(v.s.dialog->kind, ShelfDialog::Kind::Actions);
    // The text carries the collection's key, "f:" and the folder id, the same form ShareCollection
    // takes.
    EXPECT_EQ(v.s.dialog->text, fmt::format("f:{}", v.set));
    // The board goes to the scene as fractions of the screen.
    ASSERT_TRUE(v.s.board_viewport.has_value());
    // Recomputes the placement with the layout functions: both columns open, and an aspect of 0,
    // which counts as 1.14.
    const WideColumns cols = wide_columns(Rect{{0, 0}, {1280, 800}}, true, true);
    const WideBoard b = wide_board_layout(cols.board, 0.0f);
    EXPECT_EQ(*v.s.board_viewport, board_viewport_fractions(b.board, v.s.screen_rect));
}

// The contents' search hint is never clipped mid-word by its field: whole where it fits,
// its short form where the panel is narrow.
TEST(ShelfCollectionView, TheContentsSearchHintFitsItsField) {
    // At these widths the contents column is 177, 192 and 210 points, the last being its upper
    // bound.
    for (const float width : {1180.0f, 1280.0f, 1600.0f}) {
        View v;
        v.f.screen = {width, 800.0f};
        v.frame();
        v.frame();
        std::string_view hint;
        const LabelledWidget* field = nullptr;
        // The field's label is the hint it shows, so finding one of the two labels also tells
        // which form was chosen.
        for (const std::string_view h : {"Tìm bài trong tập...", "Tìm bài..."})
            if (const LabelledWidget* w = v.f.ctx.find_widget(h)) field = w, hint = h;
        ASSERT_TRUE(field) << width;
        float need = 0.0f;
        // Text can be measured only while a frame is being drawn. The font size must be the one
        // the field uses, or the comparison below means nothing.
        v.f.frame([&](Ui& ui) { need = ui.painter().layout(hint, ui::FontId{15.5f}, 0.0f, ui::TextWrap::None).size.x; });
        EXPECT_LE(need, field->rect.width()) << width << " " << hint;
    }
}

TEST(ShelfCollectionView, AnOwnGameWithoutMovesOffersShare) {
    View v;
    v.s.open_game->record.root.children.clear();
    v.frame();
    EXPECT_FALSE(v.shown("Phân tích"));
    v.frame({InputEvent::activate("Chia sẻ")});
    // The click queues a command and does not run it; the key names the open collection, not the
    // game.
    ASSERT_EQ(v.commands.size(), 1u);
    EXPECT_EQ(v.commands[0], ShelfCommand(ShareCollection{fmt::format("f:{}", v.set)}));
}

TEST(ShelfCollectionView, TheNarrowContentsSheetOpensAndTheCurrentEntryClosesIt) {
    View v;
    // 800 is under the 900 bound, so the narrow layout is drawn.
    v.f.screen = {800.0f, 900.0f};
    v.frame();
    EXPECT_FALSE(v.shown("Thu gọn mục lục"));  // the narrow layout has no contents column
    v.frame({InputEvent::activate("Mục lục")});
    EXPECT_TRUE(v.s.toc_open);
    v.frame();
    v.frame();
    const LabelledWidget* row = v.f.ctx.find_widget("Thế 1");
    ASSERT_NE(row, nullptr) << "the current entry's row";
    // Choosing the entry already open still has to close the sheet, though the index stays at 0.
    v.frame({InputEvent::activate("Thế 1")});
    EXPECT_FALSE(v.s.toc_open);
    EXPECT_EQ(v.s.index, 0u);
    v.frame({InputEvent::activate("Mục lục")});
    v.frame();
    v.frame({InputEvent::activate("Thế 3")});
    EXPECT_FALSE(v.s.toc_open);
    EXPECT_EQ(v.s.index, 2u);
}

TEST(ShelfCollectionView, TheContentsScrollOnceToAnEntryFarDown) {
    View v({}, 60);
    // Index 50 counts from zero, so the entry opened is "Thế 51".
    shelf_open_collection(v.s, v.lib, 0, v.set, true, 50, false);
    // Several frames give the list time to scroll to the entry; "Thế 1" then has to be out of
    // view.
    for (int i = 0; i < 4; ++i) v.frame();
    EXPECT_TRUE(v.shown("Thế 51"));
    EXPECT_FALSE(v.shown("Thế 1"));
    // Then the scrolling is the user's: back to the top it stays there.
    v.frame({InputEvent::pointer_moved({100.0f, 400.0f})});
    for (int i = 0; i < 6; ++i) v.frame({InputEvent::scrolled({0.0f, 100.0f})});
    // Idle frames after the scrolling: if the jump to the current entry were repeated, "Thế 51"
    // would come back into view here.
    for (int i = 0; i < 3; ++i) v.frame();
    EXPECT_FALSE(v.shown("Thế 51"));
}

}  // namespace
}  // namespace velqa::screens
