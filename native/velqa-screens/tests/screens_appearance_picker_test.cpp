/*
 * Tests the picker of board and piece styles: first its layout arithmetic, then the drawn cards. A
 * fake thumbnail source is installed for the length of a test and counts its calls, while a small
 * driver draws the picker frame by frame and collects the actions it reports. Tests then read the
 * widget list, the texture cache and the recorded shapes of the last frame. The fake source is
 * created before the driver in each test that uses both, so it is still installed while the driver
 * draws and goes away after it.
 */
#include <gtest/gtest.h>

#include <webp/encode.h>

#include <map>

#include "ui_test_support.hpp"
#include "velqa-screens/settings/appearance_picker.hpp"
#include "velqa-ui/textures.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::kFontTexture;
using ui::LabelledWidget;
using ui::MeshShape;
using ui::PointerButton;
using ui::Rect;
using ui::TextShape;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// A tiny valid WebP for every card, counting how often each is asked for.
struct FakeThumbnails {
    // The source hands out a span over this buffer, so it must stay unchanged while the source is
    // installed.
    std::vector<std::uint8_t> webp;
    std::map<std::pair<int, std::size_t>, int> asked;
    bool broken = false;
    ThumbnailSource previous;
    FakeThumbnails() {
        // 24 x 16 pixels of three bytes, 1152 in all, in an even grey; the stride passed below is
        // one row, 72 bytes.
        std::vector<std::uint8_t> rgb(24 * 16 * 3, 128);
        std::uint8_t* out = nullptr;
        const std::size_t n = WebPEncodeRGB(rgb.data(), 24, 16, 24 * 3, 80.0f, &out);
        // The encoder allocates the output itself, so the bytes are copied out before WebPFree
        // releases them.
        webp.assign(out, out + n);
        WebPFree(out);
        // The lambda captures this and is installed globally, so the object must stay at its
        // address until the destructor puts the previous source back.
        previous = set_thumbnail_source([this](PickerKind k, std::size_t i) -> std::span<const std::uint8_t> {
            ++asked[{int(k), i}];
            // Static, because the returned span outlives the call. The bytes begin like a WebP
            // container but stop after seven, so they cannot be decoded.
            static const std::uint8_t junk[] = {'R', 'I', 'F', 'F', 1, 2, 3};
            if (broken) return junk;
            return webp;
        });
    }
    ~FakeThumbnails() { set_thumbnail_source(std::move(previous)); }
};

struct Picker {
    Frames f;
    // Declared after f and therefore destroyed before it, so the textures held here are released
    // while the context in f still exists.
    ThumbnailCache cache;
    std::size_t board = 1, pieces = 1;
    // Corners, not a size: 700 wide and 1160 high.
    Rect rect{{20.0f, 20.0f}, {720.0f, 1180.0f}};

    Picker() { f.screen = {1700.0f, 1200.0f}; }
    std::vector<UiAction> frame(std::vector<InputEvent> events = {}) {
        std::vector<UiAction> got;
        f.frame([&](Ui& ui) { appearance_picker(ui, rect, board, pieces, cache, appearance_page_colours(), got); },
                std::move(events));
        return got;
    }
    std::vector<const LabelledWidget*> cards() {
        std::vector<const LabelledWidget*> out;
        // Keeps the order of the widget list, which the tests index: boards are 0 to 6 and pieces
        // 7 to 14.
        for (const auto& w : f.ctx.last_widgets())
            if (w.role == WidgetRole::Selectable) out.push_back(&w);
        return out;
    }
    std::vector<UiAction> click(const LabelledWidget& w) {
        const Vec2 c = w.rect.center();
        // Move, press and release arrive in one frame; the two empty frames after it collect
        // actions that are reported late.
        auto got = frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
                          InputEvent::pointer_button(c, PointerButton::Primary, false)});
        for (int i = 0; i < 2; ++i)
            for (auto& a : frame()) got.push_back(a);
        return got;
    }
};

TEST(AppearanceLayout, ColumnsCellsAndRows) {
    // The pairs sit on both sides of each limit: 800 still gives three columns and 801 gives four.
    const std::pair<float, std::size_t> columns[] = {{500, 3},  {800, 3},  {801, 4}, {1100, 4},
                                                     {1101, 5}, {1500, 5}, {1501, 6}};
    for (auto [w, n] : columns) EXPECT_EQ(picker_columns(w), n) << w;
    const GridCell c = grid_cell(800.0f, 3);
    EXPECT_FLOAT_EQ(c.width, 261.0f);  // floor((800 - 16) / 3)
    // The thumbnail is 8 narrower than the cell and has a 3:2 shape: 253 * 2 / 3 is about 168.7,
    // and the label strip adds 30.
    EXPECT_FLOAT_EQ(c.thumb_height, (261.0f - 8.0f) * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.height, c.thumb_height + 30.0f);
    EXPECT_EQ(grid_rows(7, 3), (std::vector<std::size_t>{3, 3, 1}));
    EXPECT_EQ(grid_rows(8, 3), (std::vector<std::size_t>{3, 3, 2}));
    EXPECT_EQ(grid_rows(8, 6), (std::vector<std::size_t>{6, 2}));
}

TEST(AppearanceLayout, LabelShrinksButNotBelowNine) {
    // The size starts at 12.5, where a width of 50 fits. At ten times the size 12.5 would need
    // 125, so 10 is used. The last case would need size 1 and stops at 9, accepting the overflow.
    EXPECT_FLOAT_EQ(fitted_label_size([](float s) { return s * 4; }, 100.0f), 12.5f);
    EXPECT_FLOAT_EQ(fitted_label_size([](float s) { return s * 10; }, 100.0f), 10.0f);
    EXPECT_FLOAT_EQ(fitted_label_size([](float s) { return s * 100; }, 100.0f), 9.0f);
}

TEST(AppearancePicker, GridsOfCardsInRowsWithAccessibleItems) {
    FakeThumbnails thumbs;
    Picker p;  // 700 wide: three columns
    // Board 4 is card 4, while piece 1 comes after the seven boards and is card 8; these are the
    // two selected cards checked below.
    p.board = 4;
    p.frame();
    p.frame();
    const auto cards = p.cards();
    ASSERT_EQ(cards.size(), 15u);
    std::vector<std::size_t> rows;
    float y = -1;
    for (const auto* c : cards) {
        // A changed top edge starts a new row. The comparison is exact, so cards of one row must
        // share the very same y. Seven boards give 3, 3, 1 and eight pieces 3, 3, 2.
        if (c->rect.min.y != y) rows.push_back(0), y = c->rect.min.y;
        ++rows.back();
    }
    EXPECT_EQ(rows, (std::vector<std::size_t>{3, 3, 1, 3, 3, 2}));
    EXPECT_EQ(cards[0]->label, "Cổ điển");
    EXPECT_EQ(cards[7]->label, "Cổ điển");
    EXPECT_EQ(cards[14]->label, "Hoàng gia · Bạch ngọc");
    for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->selected, i == 4 || i == 8) << i;
    EXPECT_FLOAT_EQ(cards[1]->rect.min.x - cards[0]->rect.max.x, 8.0f);
}

TEST(AppearancePicker, ClicksReportOnlyNewChoices) {
    FakeThumbnails thumbs;
    Picker p;
    p.frame();
    p.frame();
    auto cards = p.cards();
    EXPECT_TRUE(p.click(*cards[1]).empty());  // the selected board
    // Card 9 is piece 9 - 7 = 2; the action carries the index within its own grid, not the
    // position in the list.
    EXPECT_EQ(p.click(*cards[9]), (std::vector<UiAction>{UiAction::index(UiKind::SetPieceStyle, 2)}));
    cards = p.cards();
    EXPECT_EQ(p.click(*cards[6]), (std::vector<UiAction>{UiAction::index(UiKind::SetBoardStyle, 6)}));
}

TEST(AppearancePicker, ThumbnailsDecodeOnceAndABrokenOneIsRetried) {
    FakeThumbnails thumbs;
    {
        // The scope ends this picker and its cache, so the broken source below meets an empty
        // cache.
        Picker p;
        for (int i = 0; i < 3; ++i) p.frame();
        EXPECT_EQ(thumbs.asked.size(), 15u);
        for (const auto& [key, n] : thumbs.asked) EXPECT_EQ(n, 1);
        ASSERT_EQ(p.cache.board.size(), 7u);
        ASSERT_EQ(p.cache.pieces.size(), 8u);
        EXPECT_EQ(*p.f.ctx.textures().name_of(p.cache.board[0].id()), "appearance-Board-classic");
        EXPECT_EQ(*p.f.ctx.textures().name_of(p.cache.pieces[1].id()), "appearance-Pieces-ivory");
    }
    thumbs.asked.clear();
    thumbs.broken = true;
    Picker p;
    p.frame();
    p.frame();
    for (const auto& slot : p.cache.board) EXPECT_FALSE(slot);
    EXPECT_EQ((thumbs.asked[{0, 3}]), 2);  // tried again on the next frame
    std::size_t images = 0;
    // Glyphs are drawn from the font texture, so a mesh with a higher texture id counts as a
    // picture.
    for (const auto& [layer, s] : p.f.ctx.recorded_shapes())
        if (auto* m = std::get_if<MeshShape>(&s); m && m->texture > kFontTexture) ++images;
    EXPECT_EQ(images, 0u);
    EXPECT_EQ(p.cards().size(), 15u);  // the cards are still there, with their labels
}

TEST(AppearancePicker, LongNameShrinksInANarrowCell) {
    FakeThumbnails thumbs;
    Picker p;
    p.rect = {{0.0f, 0.0f}, {300.0f, 1100.0f}};  // cells of about 90 points
    p.frame();
    p.frame();
    // Stays 0 if the name is not found as one unbroken row, and the lower bound of 9 then fails,
    // so a missing or wrapped label cannot pass.
    float size = 0;
    for (const auto& [layer, s] : p.f.ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s);
            t && !t->galley.rows.empty() && t->galley.rows[0].text == "Hoàng gia · Bạch ngọc")
            size = t->galley.font.size;
    EXPECT_LT(size, 12.5f);
    EXPECT_GE(size, 9.0f);
}

}  // namespace
}  // namespace velqa::screens
