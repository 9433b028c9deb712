/*
 * Runs the row list, the text block editor and the hover helpers through frames built without a
 * real window, and checks what they report. Each test owns a Frames object, whose context carries
 * widget state from one frame to the next, so the order of the frame calls is part of the test.
 * The draw lambdas write into captured locals, which the assertions read once a frame has
 * returned. Input arrives as the event list given to a frame.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/hover_hints.hpp"
#include "velqa-ui/row_list.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

// The range is half-open and clamped to the row count. For top 45, bottom 100 and pitch 30, the
// first row is floor(1.5) = 1 and the end is ceil(3.33) + 1 = 5. With top 250 and bottom 400 the
// raw range is 8 to 15, seven rows, which slides back to 3 to 10. No rows or a zero pitch gives an
// empty range, and a negative top counts as row 0.
TEST(RowList, VisibleRangeAtTheEdges) {
    struct Case {
        float top, bottom, pitch;
        std::size_t count;
        RowRange range;
    } cases[] = {
        {0.0f, 100.0f, 30.0f, 10, {0, 5}},     // ceil(3.33) + 1
        {45.0f, 100.0f, 30.0f, 10, {1, 5}},
        {0.0f, 90.0f, 30.0f, 10, {0, 4}},      // a bottom on a row edge
        {250.0f, 400.0f, 30.0f, 10, {3, 10}},  // past the end: the range keeps its length
        {0.0f, 1000.0f, 30.0f, 10, {0, 10}},
        {0.0f, 100.0f, 30.0f, 0, {0, 0}},
        {0.0f, 100.0f, 0.0f, 10, {0, 0}},
        {-50.0f, 20.0f, 30.0f, 10, {0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible_row_range(c.top, c.bottom, c.pitch, c.count), c.range) << c.top << ".." << c.bottom;
    // The second argument is the pitch, gap included, and the last row has no gap after it: 10 *
    // 30 - 4 = 296. Zero rows must give 0, not -4.
    EXPECT_FLOAT_EQ(fixed_rows_height(10, 30.0f, 4.0f), 296.0f);
    EXPECT_FLOAT_EQ(fixed_rows_height(0, 30.0f, 4.0f), 0.0f);
}

TEST(RowList, OnlyRowsInViewAreDrawnAndTheListKeepsItsHeight) {
    Frames f;
    std::vector<std::size_t> drawn;
    ScrollAreaOutput out;
    float after = 0.0f;
    auto draw = [&](Ui& ui) {
        // Cleared on each pass, so the checks see the rows of the last frame alone.
        drawn.clear();
        out = scroll_area(ui, "rows", 200.0f, std::nullopt, [&](Ui& inner) {
            fixed_height_rows(inner, 26.0f, 4.0f, 1000, [&](Ui& row, std::size_t i, Rect r) {
                drawn.push_back(i);
                (void)row.interact(r, row.id_of(std::to_string(i)), Sense::clicks(), std::to_string(i));
            });
            after = inner.cursor().y;
        });
    };
    f.frame(draw);
    f.frame(draw);
    // The list and the item gap after it.
    EXPECT_NEAR(out.content_height, 1000 * 30.0f - 4.0f + f.ctx.visuals().item_spacing.y, 1.0f);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 0u);
    // A 200 high view at pitch 30 needs ceil(6.67) + 1 = 8 rows; the bound leaves room for one
    // more.
    EXPECT_LE(drawn.size(), 9u);
    EXPECT_GT(after, out.visible.min.y + 29000.0f);  // the layout goes on below the whole list
    // Scrolled to row 500: the rows around it, none of the first.
    auto scrolled = [&](Ui& ui) {
        drawn.clear();
        // The fourth argument now sets the scroll offset: 15000 / 30 = row 500.
        out = scroll_area(ui, "rows", 200.0f, 15000.0f, [&](Ui& inner) {
            fixed_height_rows(inner, 26.0f, 4.0f, 1000, [&](Ui&, std::size_t i, Rect) { drawn.push_back(i); });
        });
    };
    f.frame(scrolled);
    f.frame(scrolled);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 500u);
    EXPECT_LE(drawn.back(), 508u);
}

TEST(TextEditors, AFixedIdKeepsTheCaretWhileTheHintChangesAndLostFocusEndsEditing) {
    Frames f;
    std::string note = "Nước hay";
    std::string hint = "Ghi chú";
    Response r;
    bool lost = false;
    auto draw = [&](Ui& ui) {
        TextEditorLook look{15.0f, opaque(24, 61, 52), opaque(70, 98, 90), 0.0f};
        r = text_block_editor(ui, note, "note", Rect::from_min_size({20.0f, 20.0f}, {300.0f, 120.0f}), hint, look);
        // r is overwritten in each frame, so a focus loss reported in a single frame is latched
        // here.
        lost = lost || r.lost_focus;
        (void)ui.interact(Rect::from_min_size({20.0f, 300.0f}, {100.0f, 40.0f}), ui.id_of("elsewhere"),
                          Sense::clicks(), "elsewhere");
    };
    f.frame(draw);
    // Taken before any input, to compare with the id after the hint has changed.
    const std::uint32_t id = r.id;
    const Vec2 c = r.rect.center();
    f.frame(draw, {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_TRUE(r.has_focus);
    hint = "Ghi chú của tôi";  // the hint changes; the editor stays the same widget
    // The click at the centre placed the caret, so End moves it behind the text. If the new hint
    // reset the caret, the line break and "!" would land elsewhere in the note.
    f.frame(draw, {InputEvent::key_event(Key::End, true, Modifiers{true})});
    f.frame(draw, {InputEvent::key_event(Key::End, false), InputEvent::key_event(Key::Enter, true)});
    f.frame(draw, {InputEvent::key_event(Key::Enter, false), InputEvent::typed("!")});
    EXPECT_EQ(r.id, id);
    EXPECT_TRUE(r.has_focus);
    EXPECT_EQ(note, "Nước hay\n!");
    EXPECT_FALSE(lost);
    // Inside the "elsewhere" widget (x 20 to 120, y 300 to 340) and outside the editor, which ends
    // at y 140.
    const Vec2 away{70.0f, 320.0f};
    f.frame(draw, {InputEvent::pointer_moved(away), InputEvent::pointer_button(away, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(away, PointerButton::Primary, false)});
    f.frame(draw);
    EXPECT_TRUE(lost);
    EXPECT_FALSE(r.has_focus);
    // The editor is found under the new hint, so its label follows the hint although its id does
    // not.
    const LabelledWidget* w = f.ctx.find_widget("Ghi chú của tôi");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, WidgetRole::TextInput);
}

TEST(HoverHints, TooltipWhileHoveredAndDoubleClicks) {
    Frames f;
    const Rect target = Rect::from_min_size({40.0f, 40.0f}, {80.0f, 40.0f});
    int doubles = 0;
    auto draw = [&](Ui& ui) {
        const Response r = ui.interact(target, ui.id_of("đích"), Sense::clicks(), "đích");
        hover_tooltip(ui, r, "Thêm vào thư viện");
        doubles += double_clicked(ui, r);
    };
    // Searches the text shapes of the context for a row equal to the whole hint, so a hint wrapped
    // over two rows would not be found.
    auto tooltip_shown = [&] {
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (const auto* t = std::get_if<TextShape>(&shape))
                for (const GalleyRow& row : t->galley.rows)
                    if (row.text == "Thêm vào thư viện") return true;
        return false;
    };
    f.frame(draw, {InputEvent::pointer_moved({300.0f, 300.0f})});
    EXPECT_FALSE(tooltip_shown());
    const Vec2 c = target.center();
    f.frame(draw, {InputEvent::pointer_moved(c)});
    f.frame(draw);  // a tooltip window shows from its second frame
    EXPECT_TRUE(tooltip_shown());
    // Two presses close together make one double click; one press alone makes none.
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(doubles, 0);
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(doubles, 1);
    // Moves the clock on so that the next press is too late to pair with the previous one; the
    // running total then stays at 1.
    f.time += 2.0;
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true)});
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(doubles, 1);
}

}  // namespace
}  // namespace velqa::ui
