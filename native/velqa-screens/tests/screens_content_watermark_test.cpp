/*
 * Checks how a watermark line is shortened, placed and painted over a lesson's content area. The
 * shortening and the placement are tested as plain functions, with a fake measure and hand-worked
 * coordinates. The painting runs through a test frame: a frame is drawn, then the shapes the
 * context recorded and the frame's output are read back for text, font, colour, position, clipping
 * and the repaint delay. Shapes must be read before the next frame is drawn, so the tests fetch
 * them again after painting.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "ui_test_support.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-screens/lesson/content_watermark.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align;
using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::FontFamily;
using ui::FontId;
using ui::FullOutput;
using ui::Rect;
using ui::text_size;
using ui::TextShape;
using ui::Ui;
using ui::Vec2;
using ui::testing::Frames;

namespace content_watermark_test {

using ui::testing::Frames;

// Ten points a character, so the steps of the shortening can be followed by hand.
float ten_per_char(std::string_view t) {
    float n = 0.0f;
    for (std::size_t i = 0; i < t.size();) {
        // next_char moves i past one whole UTF-8 character, which is why the loop header has no
        // increment. Counting bytes instead would make "Bình" wider than 40.
        base::next_char(t, i);
        n += 10.0f;
    }
    return n;
}

// The corner comes before the refresh time here but after it in the returned struct, so the braces
// below swap the two.
app::ContentWatermark watermark(std::string text, std::uint8_t corner, std::uint64_t refresh_ms = 30'000) {
    return {std::make_shared<const std::string>(std::move(text)), refresh_ms, corner};
}

// The pointers lead into the context's own shape list, so they are good for the frame just drawn
// and no longer.
std::vector<const TextShape*> texts(const Context& ctx) {
    std::vector<const TextShape*> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s)) out.push_back(t);
    return out;
}

// A command without elements draws nothing, so its clip rectangle does not count. The edges are
// compared exactly because the area should reach the draw list unchanged.
bool drawn_clipped_to(const FullOutput& out, Rect r) {
    for (const ImDrawList* l : out.draw.lists)
        for (const ImDrawCmd& c : l->CmdBuffer)
            if (c.ElemCount > 0 && c.ClipRect.x == r.min.x && c.ClipRect.y == r.min.y && c.ClipRect.z == r.max.x &&
                c.ClipRect.w == r.max.y)
                return true;
    return false;
}

TEST(ScreensContentWatermark, OnlyTheFirstPieceShortensInTheMiddle) {
    struct Case {
        const char* name;
        std::string text;
        float fits;  // widest line that fits, 0.86 of the area
        std::string want;
    };
    // With a limit of 100, "abcdefgh · XY" starts at 130. The steps leave 7, 6, 5 and then 4
    // letters beside the ellipsis, giving 130, 120, 110 and 100, and the last one fits. When one
    // letter is left it is the first of the piece and stands after the ellipsis. Text without a
    // separator, or with a first piece of at most one character, comes back whole however wide it
    // is.
    const Case cases[] = {
        {"fits", "abcdefgh · XY", 130.0f, "abcdefgh · XY"},
        {"no separator", "abcdefghijklmnop", 10.0f, "abcdefghijklmnop"},
        {"one-character first piece", "a · MNPQRS", 10.0f, "a · MNPQRS"},
        {"empty first piece", " · MNPQRS", 10.0f, " · MNPQRS"},
        {"four steps", "abcdefgh · XY", 100.0f, "ab…gh · XY"},
        // The first step only swaps a letter for the ellipsis: the width is unchanged.
        {"two steps", "abcdefgh · XY", 125.0f, "abc…fgh · XY"},
        {"down to one character, rest kept", "abcd · XYZ", 10.0f, "…a · XYZ"},
        {"Vietnamese letters", "Bình · XY", 10.0f, "…B · XY"},
        {"only the first separator splits", "abcdef · g · h", 100.0f, "…a · g · h"},
    };
    // The function takes the width of the area, so the limit is divided by 0.86 to make the line
    // limit come out at the number in the table.
    for (const Case& c : cases)
        EXPECT_EQ(shortened_watermark_text(c.text, c.fits / 0.86f, ten_per_char), c.want) << c.name;
}

TEST(ScreensContentWatermark, PlacementByCorner) {
    const Rect area{{100.0f, 200.0f}, {600.0f, 500.0f}};  // 500 x 300
    struct Case {
        std::uint8_t corner;
        Vec2 anchor;
        Align2 align;
    };
    // The insets differ by side: left 8 % of 500 gives 140, right 6 % gives 570, top 8 % of 300
    // gives 224 and bottom 10 % gives 470. Corners run clockwise from the top left, and numbers
    // above 3 are placed like 3.
    const Case cases[] = {
        {0, {140.0f, 224.0f}, {Align::Min, Align::Min}}, {1, {570.0f, 224.0f}, {Align::Max, Align::Min}},
        {2, {570.0f, 470.0f}, {Align::Max, Align::Max}}, {3, {140.0f, 470.0f}, {Align::Min, Align::Max}},
        {7, {140.0f, 470.0f}, {Align::Min, Align::Max}}, {255, {140.0f, 470.0f}, {Align::Min, Align::Max}},
    };
    // The corner is cast to int in the messages because a uint8_t would be printed as a character.
    for (const Case& c : cases) {
        const WatermarkPlacement p = watermark_placement(area, c.corner);
        EXPECT_FLOAT_EQ(p.anchor.x, c.anchor.x) << int(c.corner);
        EXPECT_FLOAT_EQ(p.anchor.y, c.anchor.y) << int(c.corner);
        EXPECT_EQ(p.align.x, c.align.x) << int(c.corner);
        EXPECT_EQ(p.align.y, c.align.y) << int(c.corner);
    }
}

TEST(ScreensContentWatermark, PaintedFaintlyWithTheMeasuredFont) {
    const Rect area{{100.0f, 100.0f}, {600.0f, 400.0f}};
    Frames f;
    f.frame([](Ui&) {});
    const FontId font{kWatermarkTextSize, FontFamily::proportional()};
    // Measures with the same font id that the painted text is checked for, so these widths can be
    // compared with the drawn ones.
    const auto measure = [&](std::string_view t) { return text_size(f.ctx.fonts(), t, font).x; };

    // Top right: the text ends 6 % of the width from the right edge, 8 % of the height down.
    FullOutput out = f.frame([&](Ui& ui) { content_watermark_text(ui, area, watermark("Nguyễn Văn An · MNPQRS", 1, 12'500)); });
    auto shown = texts(f.ctx);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->galley.rows.at(0).text, "Nguyễn Văn An · MNPQRS");
    EXPECT_EQ(shown[0]->galley.font, font);
    EXPECT_EQ(shown[0]->color, (Color32{46, 46, 46, 46}));
    EXPECT_NEAR(shown[0]->pos.x + shown[0]->galley.size.x, 570.0f, 0.01f);
    EXPECT_NEAR(shown[0]->pos.y, 124.0f, 0.01f);
    // The refresh time is given in milliseconds and the repaint delay in seconds: 12'500 becomes
    // 12.5.
    ASSERT_TRUE(out.repaint_after);
    EXPECT_NEAR(*out.repaint_after, 12.5, 1e-9);
    EXPECT_TRUE(drawn_clipped_to(out, area));

    // Too narrow: the name shortens until the line fits 0.86 of the width.
    const std::string long_name = "Nguyễn Thị Minh Khai Phương Thảo · MNPQRS";
    // The line may take 0.86 of 0.6, about 0.52 of its full width, so it cannot fit without being
    // shortened.
    const float narrow_w = measure(long_name) * 0.6f;
    const Rect narrow{{100.0f, 100.0f}, {100.0f + narrow_w, 300.0f}};
    f.frame([&](Ui& ui) { content_watermark_text(ui, narrow, watermark(long_name, 0)); });
    shown = texts(f.ctx);
    ASSERT_EQ(shown.size(), 1u);
    // A reference into the recorded shape, so it is used up before the next frame is drawn.
    const std::string& cut = shown[0]->galley.rows.at(0).text;
    EXPECT_NE(cut.find("…"), std::string::npos) << cut;
    EXPECT_TRUE(cut.ends_with(" · MNPQRS")) << cut;
    EXPECT_LE(measure(cut), 0.86f * narrow_w) << cut;

    // No separator, wider than the area: whole, and clipped by the area.
    const std::string plain = "Bài học có bản quyền của người học";
    // The area is half as wide as the text, so the line must overflow and the clip rectangle is
    // what holds it in.
    const Rect tight{{50.0f, 50.0f}, {50.0f + measure(plain) * 0.5f, 150.0f}};
    out = f.frame([&](Ui& ui) { content_watermark_text(ui, tight, watermark(plain, 2)); });
    shown = texts(f.ctx);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->galley.rows.at(0).text, plain);
    EXPECT_TRUE(drawn_clipped_to(out, tight));

    // The rest is never cut: a one-character name still too wide is painted as it is.
    const Rect tiny{{0.0f, 0.0f}, {20.0f, 20.0f}};
    // The limit is 0.86 of 20, or 17.2 points, which the part after the name exceeds by itself.
    f.frame([&](Ui& ui) { content_watermark_text(ui, tiny, watermark("Bình · MNPQRS", 3)); });
    shown = texts(f.ctx);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->galley.rows.at(0).text, "…B · MNPQRS");
}

TEST(ScreensContentWatermark, AnEmptyAreaPaintsNothingAndAsksNoRepaint) {
    // No width, no height, and a right edge left of the left one: the last has a negative width,
    // so a test for zero alone would let it through.
    const Rect empty_areas[] = {{{100.0f, 100.0f}, {100.0f, 300.0f}},
                                {{100.0f, 100.0f}, {300.0f, 100.0f}},
                                {{300.0f, 100.0f}, {100.0f, 300.0f}}};
    Frames f;
    f.frame([](Ui&) {});
    for (const Rect& r : empty_areas) {
        // The refresh time of 500 ms is a real one, so a missing repaint request can come only
        // from the empty area.
        const FullOutput out = f.frame([&](Ui& ui) { content_watermark_text(ui, r, watermark("An · MNPQRS", 0, 500)); });
        EXPECT_TRUE(texts(f.ctx).empty());
        EXPECT_FALSE(out.repaint_after);
    }
}

}  // namespace content_watermark_test
}  // namespace velqa::screens
