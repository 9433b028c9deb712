/*
 * Draws the form controls through a frame harness and checks them from outside, by the widgets
 * each frame lists and the values bound to them. Input is queued as activations by label or as raw
 * pointer events, and the draw function is run again for each frame. Bound values, responses and
 * outputs sit outside the draw functions because the controls keep writing to them from frame to
 * frame. Menus and scroll areas get extra frames before they are checked, as an opened list or a
 * measured size is looked for in a later frame.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-ui/form_controls.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

// Label and role must both match, so a control listed under the wrong role counts as absent. The
// result points into the context's list for the last frame; read it before drawing another.
const LabelledWidget* listed(const Frames& f, std::string_view label, WidgetRole role) {
    for (const LabelledWidget& w : f.ctx.last_widgets())
        if (w.label == label && w.role == role) return &w;
    return nullptr;
}

TEST(FormControls, EachControlIsListedUnderItsRole) {
    Frames f;
    std::string secret = "abc";
    bool ticked = false;
    std::size_t chosen = 0;
    std::uint64_t number = 5;
    int level = 3;
    const std::string_view options[] = {"Một", "Hai"};
    auto draw = [&](Ui& ui) {
        masked_field(ui, secret, "Mật khẩu", "pw");
        masked_field(ui, secret, "", "no-hint");
        check_box(ui, ticked, "Nhớ");
        radio_row(ui, options, chosen);
        drop_down(ui, "kiểu", options, chosen);
        number_field(ui, "số", number, 0, 10);
        int_slider(ui, "Mức", level, 0, 10, "");
        scroll_area(ui, "vùng", 50.0f, std::nullopt, [](Ui& s) { s.allocate_exact_size({10.0f, 200.0f}); });
    };
    f.frame(draw);
    EXPECT_NE(listed(f, "Mật khẩu", WidgetRole::TextInput), nullptr);
    // The first field is listed under its third argument, this one under its fourth.
    EXPECT_NE(listed(f, "no-hint", WidgetRole::TextInput), nullptr);
    EXPECT_NE(listed(f, "Nhớ", WidgetRole::Checkbox), nullptr);
    EXPECT_NE(listed(f, "Hai", WidgetRole::Radio), nullptr);
    EXPECT_NE(listed(f, "kiểu", WidgetRole::ComboBox), nullptr);
    EXPECT_NE(listed(f, "số", WidgetRole::NumberInput), nullptr);
    EXPECT_NE(listed(f, "Mức", WidgetRole::Slider), nullptr);
    EXPECT_NE(listed(f, "vùng", WidgetRole::ScrollArea), nullptr);
    // The masked text is never drawn.
    for (const auto& [layer, shape] : f.ctx.recorded_shapes()) {
        // Looks at each laid-out row of text, whatever drew it, so the secret is caught outside
        // the field as well.
        if (auto* t = std::get_if<TextShape>(&shape)) {
            for (const auto& row : t->galley.rows) EXPECT_EQ(row.text.find("abc"), std::string::npos);
        }
    }
}

TEST(FormControls, PressesChangeTheirValues) {
    Frames f;
    bool ticked = false;
    std::size_t radio = 0, pick = 0;
    const std::string_view options[] = {"Một", "Hai", "Ba"};
    const std::string_view sides[] = {"Đỏ", "Đen", "Hòa"};
    bool changed = false;
    auto draw = [&](Ui& ui) {
        check_box(ui, ticked, "Nhớ");
        radio_row(ui, options, radio);
        // The call stands on the left of the ||, since the other way round a change already seen
        // would skip drawing the drop-down. Accumulating keeps a change reported in just one of
        // several frames.
        changed = drop_down(ui, "kiểu", sides, pick) || changed;
    };
    f.frame(draw);
    // Both activations go into one frame: two different controls must each pick out their own.
    f.frame(draw, {InputEvent::activate("Nhớ"), InputEvent::activate("Ba")});
    EXPECT_TRUE(ticked);
    EXPECT_EQ(radio, 2u);
    // The drop-down's list opens on its press; its entries are menu items.
    f.frame(draw, {InputEvent::activate("kiểu")});
    f.frame(draw);
    ASSERT_NE(listed(f, "Đen", WidgetRole::MenuItem), nullptr);
    f.frame(draw, {InputEvent::activate("Đen")});
    EXPECT_TRUE(changed);
    EXPECT_EQ(pick, 1u);
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(listed(f, "Đen", WidgetRole::MenuItem), nullptr);  // chosen: the list closed
}

TEST(FormControls, MenusSubmenusAndTheContextMenu) {
    Frames f;
    std::vector<std::string> chosen;
    // Filled anew by each draw, so the row's rectangle can be read after the frame has ended.
    Response target;
    auto draw = [&](Ui& ui) {
        menu_button(ui, "Thêm", [&](Ui& m) {
            if (menu_item(m, "Mục")) chosen.emplace_back("Mục");
            submenu(m, "Loại", [&](Ui& s) {
                if (menu_item(s, "Con")) chosen.emplace_back("Con");
            });
        });
        target = ui.allocate_response({200.0f, 40.0f}, Sense::clicks(), "Hàng", WidgetRole::Selectable);
        context_menu(ui, target, "hàng", [&](Ui& m) {
            if (menu_item(m, "Xóa")) chosen.emplace_back("Xóa");
        });
    };
    f.frame(draw);
    f.frame(draw, {InputEvent::activate("Thêm")});
    f.frame(draw, {InputEvent::activate("Loại")});
    f.frame(draw);
    ASSERT_NE(listed(f, "Con", WidgetRole::MenuItem), nullptr);
    f.frame(draw, {InputEvent::activate("Con")});
    // Comparing the whole vector also shows that opening the menu and the submenu chose nothing
    // and that the entry fired once.
    EXPECT_EQ(chosen, (std::vector<std::string>{"Con"}));
    // Secondary click on the row.
    f.frame(draw);
    // Copied once and used for both the secondary click and the long press; the row stays in place
    // between them.
    const Vec2 c = target.rect.center();
    f.frame(draw, {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Secondary, true),
                   InputEvent::pointer_button(c, PointerButton::Secondary, false)});
    f.frame(draw);
    EXPECT_NE(listed(f, "Xóa", WidgetRole::MenuItem), nullptr);
    f.frame(draw, {InputEvent::activate("Xóa")});
    EXPECT_EQ(chosen.back(), "Xóa");
    // Press and hold: half a second with the primary button down opens it too.
    f.frame(draw);
    f.frame(draw);
    // The menu must be gone before the hold begins, or the later checks would find the old one.
    EXPECT_EQ(listed(f, "Xóa", WidgetRole::MenuItem), nullptr);
    // No release is sent, so the button stays down through the frames that follow.
    f.frame(draw, {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
    for (int i = 0; i < 15; ++i) f.frame(draw);
    EXPECT_EQ(listed(f, "Xóa", WidgetRole::MenuItem), nullptr);  // a quarter second: not yet
    // At 60 frames a second the first 15 make 0.25 s; 25 more bring the hold to about 0.67 s, past
    // the half second.
    for (int i = 0; i < 25; ++i) f.frame(draw);
    EXPECT_NE(listed(f, "Xóa", WidgetRole::MenuItem), nullptr);
}

// A still screen draws only while a frame asks for another. A menu opened by the last input
// must then stand where it settles (kept on screen), not where its first measuring frames put
// it: a menu opened at the right edge lies whole inside the window once frames stop.
TEST(FormControls, AMenuOpenedOnAStillScreenSettlesInsideTheWindow) {
    Frames f;
    auto draw = [&](Ui& ui) {
        ui.horizontal([&](Ui& row) {
            // An empty spacer pushes the button to the last 90 units of the window, where a menu
            // opening to the right has too little room.
            row.allocate_exact_size({f.screen.x - 90.0f, 1.0f});
            menu_button(row, "⋯", [&](Ui& m) {
                (void)menu_item(m, "Đưa vào Thùng rác");
                (void)menu_item(m, "Gỡ khỏi thư mục này");
            });
        });
    };
    f.frame(draw);
    f.frame(draw);
    const LabelledWidget* button = f.ctx.find_widget("⋯");
    ASSERT_NE(button, nullptr);
    // The centre is copied out before the next frame, because the button pointer refers to the
    // context's list of widgets.
    const Vec2 c = button->rect.center();
    int frames = 0;
    // Plays the part of a window that redraws only on request: after the click, another frame is
    // drawn only while the last one asked for it at once. The limit of 20 stops a menu that never
    // settles from hanging the test.
    for (FullOutput out = f.frame(draw, {InputEvent::pointer_moved(c),
                                         InputEvent::pointer_button(c, PointerButton::Primary, true),
                                         InputEvent::pointer_button(c, PointerButton::Primary, false)});
         out.repaint_after == 0.0 && frames < 20; out = f.frame(draw))
        ++frames;
    // Reaching the limit means that frames were still being requested, so the position would not
    // be final.
    ASSERT_LT(frames, 20);
    const LabelledWidget* entry = listed(f, "Gỡ khỏi thư mục này", WidgetRole::MenuItem);
    ASSERT_NE(entry, nullptr) << "the menu did not open";
    EXPECT_LE(entry->rect.max.x, f.screen.x) << "the still menu runs off the window's right edge";
}

TEST(FormControls, ScrollAreaHeightOffsetAndNumberClamp) {
    Frames f;
    ScrollAreaOutput out;
    // A set value forces the scroll position for that frame; when empty, the area uses the one it
    // has kept.
    std::optional<float> offset;
    auto draw = [&](Ui& ui) {
        out = scroll_area(ui, "vùng", 120.0f, offset, [](Ui& s) { s.allocate_exact_size({10.0f, 400.0f}); });
    };
    f.frame(draw);
    f.frame(draw);
    EXPECT_FLOAT_EQ(out.visible.height(), 120.0f);
    EXPECT_FLOAT_EQ(out.content_height, 400.0f);
    // Content of 400 in a view of 120 can scroll by 280, so 100 is in range. It is passed for one
    // frame only, and the next must still report it.
    offset = 100.0f;
    f.frame(draw);
    offset.reset();
    f.frame(draw);
    EXPECT_FLOAT_EQ(out.offset, 100.0f);
    // Short content: the area is only as tall as it.
    auto short_draw = [&](Ui& ui) {
        out = scroll_area(ui, "ngắn", 120.0f, std::nullopt, [](Ui& s) { s.allocate_exact_size({10.0f, 30.0f}); });
    };
    f.frame(short_draw);
    f.frame(short_draw);
    EXPECT_FLOAT_EQ(out.visible.height(), 30.0f);

    std::uint64_t n = 50;
    Response r;
    // No input is sent: 50 lies outside 0 to 10, so drawing alone pulls it to 10 and must report
    // that as a change.
    f.frame([&](Ui& ui) { r = number_field(ui, "số", n, 0, 10); });
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(r.changed);
}

}  // namespace
}  // namespace velqa::ui
